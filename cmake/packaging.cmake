# Install rules and the Debian package.
#
#   cmake --install build [--prefix P] [--strip]
#   cpack --config build/CPackConfig.cmake     # tgp_<version>-1_<arch>.deb
#
# The program goes to bin/. Its companion HNTRUN.COM is an executable that
# users do not start themselves, so it goes to libexec/tgp/ rather than to
# share/, which holds only files that do not depend on the architecture; the
# program runs ./HNTRUN.COM from the current directory, and the manual page
# says how to copy or link this one into a folder.

include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)

# The manual page and the Debian changelog take the version from project().
configure_file(${PROJECT_SOURCE_DIR}/docs/tgp.1.in ${PROJECT_BINARY_DIR}/tgp.1 @ONLY)

# Every time in the package (the changelog's date, each file's time) is
# SOURCE_DATE_EPOCH: the caller's where it is set, else the time of the
# commit the sources are at, so that two builds of one commit give the same
# package. Sources with no history keep the time of the build.
find_package(Git QUIET)
function(tgp_commit_time out)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed
      ERROR_QUIET)
    if(NOT failed AND time MATCHES "^[0-9]+$")
      set(${out} ${time} PARENT_SCOPE)
    endif()
  endif()
endfunction()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  tgp_commit_time(commit_time)
  if(DEFINED commit_time)
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endif()
set(TGP_PACKAGE_CONTACT "The TGP developers <tgp-developers@example.invalid>"
  CACHE STRING "Maintainer of the Debian package, as \"name <address>\"")
string(TIMESTAMP TGP_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian CONTENT
"tgp (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Version ${PROJECT_VERSION}, built with CPack from the install rules.

 -- ${TGP_PACKAGE_CONTACT}  ${TGP_PACKAGE_DATE}
")

# Debian wants both compressed, without a name or time stamp inside.
set(TGP_COMPRESSED_DOCS)
foreach(doc tgp.1 changelog.Debian)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${doc}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${doc}
    DEPENDS ${PROJECT_BINARY_DIR}/${doc}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
  list(APPEND TGP_COMPRESSED_DOCS ${PROJECT_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(tgp_docs ALL DEPENDS ${TGP_COMPRESSED_DOCS})

install(TARGETS tgp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS hntrun RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tgp)
# A stripped install (--strip, and the package) drops the compilers' notes
# in .comment as well, as Debian's own strip step does.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary \"${CMAKE_INSTALL_BINDIR}/tgp\" \"${CMAKE_INSTALL_LIBEXECDIR}/tgp/HNTRUN.COM\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${PROJECT_BINARY_DIR}/tgp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian reports that is meant so, each with its reason.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME tgp)

# cpack reads this when it runs, and so takes the commit's time then.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CPackTimes.cmake CONTENT
"if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND EXISTS \"@GIT_EXECUTABLE@\")
  execute_process(COMMAND \"@GIT_EXECUTABLE@\" -C \"@PROJECT_SOURCE_DIR@\" log -1 --format=%ct
    OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND time MATCHES \"^[0-9]+$\")
    set(ENV{SOURCE_DATE_EPOCH} \${time})
  endif()
endif()
" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackTimes.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tgp)
set(CPACK_PACKAGE_VENDOR "The TGP developers")
set(CPACK_PACKAGE_CONTACT "${TGP_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode front end in DOS-style colour text")
set(CPACK_PACKAGE_DESCRIPTION
"tgp draws an 80x25 screen of DOS colour text with code page 437 glyphs in
a Linux terminal and plays PC-speaker tones through SDL's sound system. It
plays a short intro, then shows a title screen with an info panel (release
information and animated credits), the hint viewer HNTRUN.COM, and quit.
The colours are those of a VGA card on 256-colour and direct-colour
terminals, whatever the terminal's theme.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are those dpkg-shlibdeps finds in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
