# The console and the screen kit build on nothing above them: no file under
# src/console/ or src/screenkit/ includes one from src/flow/ or src/screens/.
# Run as a test: cmake -DSOURCE_DIR=<top of the tree> -P layers.cmake
file(GLOB_RECURSE lower_files "${SOURCE_DIR}/src/console/*" "${SOURCE_DIR}/src/screenkit/*")
set(upward "")
foreach(path IN LISTS lower_files)
  file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*(flow|screens)/")
  foreach(line IN LISTS lines)
    string(APPEND upward "\n  ${path}: ${line}")
  endforeach()
endforeach()
list(LENGTH lower_files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/src")
endif()
if(upward)
  message(FATAL_ERROR "includes from a layer above:${upward}")
endif()
message(STATUS "${count} files of the console and the screen kit include nothing above them")
