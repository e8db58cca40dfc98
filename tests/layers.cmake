# Each room includes only from itself and the rooms it links, as the
# libraries of src/ link them: the console's rooms nothing above them,
# the screen kit only the console itself. The flow and the screens call each
# other, and only where the design says so: the menus hand control to the
# screens, and the info panel runs the info menu.
#
# The tests of a room include by the same rule, with the test support of
# their level: a test of the core includes neither the screens nor the
# fixture that zeroes the screens' DrawState. The device's tests run the
# screens on the real device, and link and include the layers above; the
# screens' tests run the flow that the screens call.
# The end-to-end tests drive the built program from outside and are not
# checked.
#
# A room's private/ folder holds what it keeps to itself: only the room's
# own files and its tests include from it, and nothing else anywhere in the
# tree, benchmarks and end-to-end tests included.
# Run as a test: cmake -DSOURCE_DIR=<top of the tree> -P layers.cmake
set(rooms console/core console/speaker console/speaker/private console/process
  console/terminal console/input console/output console/device screenkit screens flow)
set(private_rooms console/speaker/private)
set(allowed_console/core console/core)
set(allowed_console/speaker console/core console/speaker console/speaker/private)
set(allowed_console/speaker/private ${allowed_console/speaker})
set(allowed_console/process console/process)
set(allowed_console/terminal console/core console/terminal)
set(allowed_console/input console/core console/process console/terminal console/input)
set(allowed_console/output console/core console/process console/terminal console/input
  console/output)
set(allowed_console/device console/core console/speaker console/process console/terminal
  console/input console/output console/device)
set(allowed_screenkit console/core screenkit)
set(allowed_screens console/core screenkit screens)
set(allowed_flow console/core screenkit screens flow)
# The one include upward, by file, and the entry point, which puts the flow
# on the terminal device.
set(upward_allowed "screens/info_panel.cpp:flow/menus.h"
  "flow/main.cpp:console/device/terminal_device.h"
  "flow/main.cpp:console/process/standard_streams.h")

# What each test folder may include, where it differs from its room's: the
# screens' tests run the screens with the flow they call, as they link them.
set(test_allowed_console/device ${allowed_console/device} screenkit screens flow)
set(test_allowed_screens ${allowed_screens} flow)
# The test support, each header at the level of what it builds on. A header
# not listed here is a fault: give it its level.
# Helpers that use no code of the program (the names of rows, waits, the
# bytes of terminal input) stand below every room.
set(level_support/test_names.h nothing)
set(level_support/waits.h nothing)
set(level_support/terminal_bytes.h nothing)
set(level_support/test_device.h console/core)
set(level_support/device_fixture.h console/core)
set(level_support/screen_check.h console/core)
set(level_support/expected_screen.h console/core)
set(level_e2e/expected_screens.h console/core)  # cells and their checks, no code of the program
set(level_support/fixture.h screenkit)
set(level_support/frames.h screenkit)

set(faults "")
set(count 0)

# Checks the includes of `path` (named `relative` in faults, `name` in the
# upward exceptions) against the rooms in `allowed`.
function(check_includes path relative name allowed)
  file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    # The room whose folder holds the header most closely: a private/
    # folder, not the room around it.
    set(from_room "")
    foreach(candidate IN LISTS rooms)
      string(FIND "${header}" "${candidate}/" at)
      string(LENGTH "${candidate}" candidate_length)
      string(LENGTH "${from_room}" from_length)
      if(at EQUAL 0 AND candidate_length GREATER from_length)
        set(from_room ${candidate})
      endif()
    endforeach()
    if(header MATCHES "^(support|e2e)/")
      if(NOT DEFINED level_${header})
        string(APPEND faults "\n  ${relative}: ${header} (test support without a level)")
        continue()
      endif()
      set(from_room ${level_${header}})
      if(from_room STREQUAL "nothing")
        set(from_room "")
      endif()
    endif()
    if(from_room STREQUAL "")
      continue()
    endif()
    list(FIND allowed ${from_room} found)
    list(FIND upward_allowed "${name}:${header}" excepted)
    if(found EQUAL -1 AND excepted EQUAL -1)
      string(APPEND faults "\n  ${relative}: ${header}")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

foreach(room IN LISTS rooms)
  file(GLOB room_files LIST_DIRECTORIES false "${SOURCE_DIR}/src/${room}/*")
  foreach(path IN LISTS room_files)
    math(EXPR count "${count} + 1")
    file(RELATIVE_PATH relative "${SOURCE_DIR}/src" "${path}")
    check_includes("${path}" "src/${relative}" "${relative}" "${allowed_${room}}")
  endforeach()

  if(DEFINED test_allowed_${room})
    set(test_allowed ${test_allowed_${room}})
  else()
    set(test_allowed ${allowed_${room}})
  endif()
  file(GLOB test_files LIST_DIRECTORIES false "${SOURCE_DIR}/tests/${room}/*")
  foreach(path IN LISTS test_files)
    math(EXPR count "${count} + 1")
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
    check_includes("${path}" "${relative}" "${relative}" "${test_allowed}")
  endforeach()
endforeach()

# The support files, each at the level of its header.
file(GLOB support_files LIST_DIRECTORIES false "${SOURCE_DIR}/tests/support/*")
foreach(path IN LISTS support_files)
  math(EXPR count "${count} + 1")
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
  get_filename_component(stem "${path}" NAME_WE)
  set(header support/${stem}.h)
  if(NOT DEFINED level_${header})
    string(APPEND faults "\n  ${relative}: test support without a level")
    continue()
  endif()
  check_includes("${path}" "${relative}" "${relative}" "${allowed_${level_${header}}}")
endforeach()

# A private folder's headers, from anywhere in the tree outside its room
# and the room's tests.
foreach(private_room IN LISTS private_rooms)
  get_filename_component(owner "${private_room}" DIRECTORY)
  file(GLOB_RECURSE tree_files LIST_DIRECTORIES false "${SOURCE_DIR}/src/*"
    "${SOURCE_DIR}/tests/*" "${SOURCE_DIR}/bench/*" "${SOURCE_DIR}/companion/*")
  foreach(path IN LISTS tree_files)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
    if(relative MATCHES "^(src|tests)/${owner}/")
      continue()
    endif()
    file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${private_room}/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      string(APPEND faults "\n  ${relative}: ${header} (private to ${owner})")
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
