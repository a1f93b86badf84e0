# The house rules of the source tree, checked on every test run: each room includes only the
# rooms below it. app/ is the roof and may include anything; nothing else includes app/;
# state/ is the ground every subsystem stands on; platform/ knows nothing of the system.
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(subsystems link logging memory dde settings)
# room -> the rooms whose headers it must not include
set(forbidden_platform app state res tools ${subsystems})
set(forbidden_state app res tools ${subsystems})
set(forbidden_res app tools ${subsystems})
foreach(room IN LISTS subsystems)
  set(forbidden_${room} app tools)
endforeach()

set(violations "")
foreach(room platform state res ${subsystems})
  file(GLOB_RECURSE files "${SOURCE_DIR}/${room}/*.h" "${SOURCE_DIR}/${room}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" target "${line}")
      if(target IN_LIST forbidden_${room})
        file(RELATIVE_PATH where "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        string(APPEND violations "  ${where}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "These includes climb against the house rules:\n${violations}")
endif()
message(STATUS "No include climbs.")
