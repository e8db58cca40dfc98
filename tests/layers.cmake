# Each room includes only from itself and the rooms it links, as the
# libraries of src/ link them: the console's four rooms nothing above them,
# the screen kit only the console itself. The flow and the screens call each
# other, and only where the design says so: the menus hand control to the
# screens, and the info panel runs the info menu.
# Run as a test: cmake -DSOURCE_DIR=<top of the tree> -P layers.cmake
set(rooms console/core console/speaker console/process console/terminal screenkit screens flow)
set(allowed_console/core console/core)
set(allowed_console/speaker console/core console/speaker)
set(allowed_console/process console/core console/process)
set(allowed_console/terminal console/core console/speaker console/process console/terminal)
set(allowed_screenkit console/core screenkit)
set(allowed_screens console/core screenkit screens)
set(allowed_flow console/core screenkit screens flow)
# The one include upward, by file, and the entry point, which puts the flow
# on the terminal device.
set(upward_allowed "screens/info_panel.cpp:flow/menus.h"
  "flow/main.cpp:console/terminal/terminal_device.h"
  "flow/main.cpp:console/process/standard_streams.h")

set(faults "")
set(count 0)
foreach(room IN LISTS rooms)
  file(GLOB room_files "${SOURCE_DIR}/src/${room}/*")
  foreach(path IN LISTS room_files)
    math(EXPR count "${count} + 1")
    file(RELATIVE_PATH relative "${SOURCE_DIR}/src" "${path}")
    file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      set(from_room "")
      foreach(candidate IN LISTS rooms)
        string(FIND "${header}" "${candidate}/" at)
        if(at EQUAL 0)
          set(from_room ${candidate})
        endif()
      endforeach()
      if(from_room STREQUAL "")
        continue()
      endif()
      list(FIND allowed_${room} ${from_room} found)
      list(FIND upward_allowed "${relative}:${header}" excepted)
      if(found EQUAL -1 AND excepted EQUAL -1)
        string(APPEND faults "\n  ${relative}: ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/src")
endif()
if(faults)
  message(FATAL_ERROR "includes from a room not below:${faults}")
endif()
message(STATUS "${count} files include only from the rooms they build on")
