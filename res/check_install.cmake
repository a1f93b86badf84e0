# Installs the build into a fresh prefix and checks that the program, the simulator, the
# publishing client, the MQTT bridge and its user service, the help file beside the program,
# the desktop entry and the icon are where a desktop looks.
# cmake -DBUILD_DIR=<build folder> -DPREFIX=<empty folder to use> -P check_install.cmake
foreach(variable BUILD_DIR PREFIX)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(failures "")
foreach(program bin/vt310 bin/vt310-sim bin/vt310-dde bin/vt310-mqtt)
  if(NOT EXISTS "${PREFIX}/${program}" OR IS_DIRECTORY "${PREFIX}/${program}")
    string(APPEND failures "missing ${program}\n")
  else()
    execute_process(COMMAND test -x "${PREFIX}/${program}" RESULT_VARIABLE not_executable)
    if(not_executable)
      string(APPEND failures "${program} is not executable\n")
    endif()
  endif()
endforeach()

foreach(file bin/vt310.HLP share/applications/vt310.desktop share/icons/hicolor/scalable/apps/vt310.svg
             share/icons/hicolor/48x48/apps/vt310.png share/systemd/user/vt310-mqtt.service)
  if(NOT EXISTS "${PREFIX}/${file}")
    string(APPEND failures "missing ${file}\n")
  endif()
endforeach()

# The help file must be the one the program reads, not a stray copy.
if(EXISTS "${PREFIX}/bin/vt310.HLP")
  file(STRINGS "${PREFIX}/bin/vt310.HLP" topic_one REGEX "^#1 ")
  if(NOT topic_one)
    string(APPEND failures "bin/vt310.HLP has no topic 1\n")
  endif()
endif()

if(EXISTS "${PREFIX}/share/applications/vt310.desktop")
  file(STRINGS "${PREFIX}/share/applications/vt310.desktop" entry)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=Vorazare VT-310" "Exec=vt310" "Icon=vt310"
               "Categories=Utility;Science;")
    list(FIND entry "${line}" found)
    if(found EQUAL -1)
      string(APPEND failures "vt310.desktop lacks the line ${line}\n")
    endif()
  endforeach()
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/share/applications/vt310.desktop"
                    RESULT_VARIABLE invalid OUTPUT_VARIABLE complaint ERROR_VARIABLE complaint)
    if(invalid)
      string(APPEND failures "desktop-file-validate refuses vt310.desktop:\n${complaint}")
    endif()
  endif()
endif()

# The user service starts the bridge where it was installed.
if(EXISTS "${PREFIX}/share/systemd/user/vt310-mqtt.service")
  file(STRINGS "${PREFIX}/share/systemd/user/vt310-mqtt.service" exec_start REGEX "^ExecStart=")
  if(NOT exec_start STREQUAL "ExecStart=${PREFIX}/bin/vt310-mqtt")
    string(APPEND failures "vt310-mqtt.service starts \"${exec_start}\", not ${PREFIX}/bin/vt310-mqtt\n")
  endif()
  # It warns of what it cannot use and still exits 0, so anything it says is a failure. A
  # user's manager needs a runtime folder, which a build machine may lack.
  find_program(SYSTEMD_ANALYZE systemd-analyze)
  if(SYSTEMD_ANALYZE)
    file(MAKE_DIRECTORY "${PREFIX}/runtime")
    file(CHMOD "${PREFIX}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_RUNTIME_DIR=${PREFIX}/runtime"
                            "${SYSTEMD_ANALYZE}" --user verify "${PREFIX}/share/systemd/user/vt310-mqtt.service"
                    OUTPUT_VARIABLE complaint ERROR_VARIABLE complaint)
    if(complaint)
      string(APPEND failures "systemd-analyze finds fault with vt310-mqtt.service:\n${complaint}")
    endif()
  endif()
endif()

file(REMOVE_RECURSE "${PREFIX}")
if(failures)
  message(FATAL_ERROR "Install into ${PREFIX} is incomplete:\n${failures}")
endif()
message(STATUS "Install into a temporary prefix: every file in place")
