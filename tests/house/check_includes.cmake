# The house rules of the source tree, checked on every test run: the rooms stand in one order,
# and a file includes only its own room and the rooms below it. Rooms on one level are
# siblings and include neither each other nor anything above. platform/ and ipc/ know
# nothing of the system; state/ is the ground every subsystem stands on; app/ is the roof.
# Nothing in the house includes the folders that stand on it (tools, tests, bench, fuzz),
# nor a folder the order does not name: a new room gets its level here first.
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# From the ground up; siblings share a level, written with commas. docs/architecture.md
# draws the same order.
set(levels
  platform
  ipc
  state
  res
  link
  settings
  logging
  archive
  weather
  memory,dde,barograph
  station
  app)

# room -> the level it stands on
set(rooms "")
set(level 0)
foreach(siblings IN LISTS levels)
  string(REPLACE "," ";" siblings "${siblings}")
  foreach(room IN LISTS siblings)
    set(level_of_${room} ${level})
    list(APPEND rooms ${room})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(violations "")
foreach(room IN LISTS rooms)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${room}/*.h" "${SOURCE_DIR}/${room}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" target "${line}")
      if(target STREQUAL room)
        continue()
      endif()
      if(DEFINED level_of_${target} AND level_of_${target} LESS level_of_${room})
        continue()
      endif()
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${file}")
      string(STRIP "${line}" line)
      if(NOT DEFINED level_of_${target})
        string(APPEND violations "  ${where}: ${line} (not a room of the house)\n")
      elseif(level_of_${target} EQUAL level_of_${room})
        string(APPEND violations "  ${where}: ${line} (a sibling of ${room}/)\n")
      else()
        string(APPEND violations "  ${where}: ${line} (above ${room}/)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN levels " < " order)
  string(REPLACE "," ", " order "${order}")
  message(FATAL_ERROR "These includes break the order of the rooms (${order}):\n${violations}")
endif()
message(STATUS "Every include keeps the order of the rooms.")
