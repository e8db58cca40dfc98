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

# The changelog's date honours SOURCE_DATE_EPOCH, so that a package built
# again from the same sources is the same.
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
install(FILES ${PROJECT_BINARY_DIR}/tgp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
