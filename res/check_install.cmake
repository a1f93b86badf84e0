# Installs the build into a fresh prefix and checks that the program, the simulator, the
# publishing client, the MQTT bridge and the web page's server and their user services, the
# logger and its user and system services, the help file beside the program, the desktop
# entries and the icons (the program's and the barograph's) are where a desktop and the service managers look.
# The build folder's copies of the services keep naming the build's programs.
# cmake -DBUILD_DIR=<build folder> -DPREFIX=<empty folder to use> -DBUILD_BRIDGE=<the build's vt310-mqtt>
#       -DBUILD_LOGGER=<the build's vt310d> -DBUILD_WEB=<the build's vt310-web> -P check_install.cmake
foreach(variable BUILD_DIR PREFIX BUILD_BRIDGE BUILD_LOGGER BUILD_WEB)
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
foreach(program bin/vt310 bin/vt310-sim bin/vt310-dde bin/vt310-mqtt bin/vt310-web bin/vt310-barograph bin/vt310-ports bin/vt310d)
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
             share/icons/hicolor/48x48/apps/vt310.png share/applications/vt310-barograph.desktop
             share/icons/hicolor/scalable/apps/vt310-barograph.svg share/icons/hicolor/48x48/apps/vt310-barograph.png
             share/systemd/user/vt310-mqtt.service share/systemd/user/vt310-web.service
             share/systemd/user/vt310d.service lib/systemd/system/vt310d.service lib/sysusers.d/vt310.conf)
  if(NOT EXISTS "${PREFIX}/${file}")
    string(APPEND failures "missing ${file}\n")
  endif()
endforeach()

# Every program installed has its manual page, compressed, and no page is left without its
# program: a reader's `man` must answer for whatever is on PATH.
file(GLOB installed_programs RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
list(FILTER installed_programs EXCLUDE REGEX "\\.HLP$")
foreach(program IN LISTS installed_programs)
  file(GLOB page "${PREFIX}/share/man/man[18]/${program}.[18].gz")
  if(NOT page)
    string(APPEND failures "bin/${program} has no manual page in share/man/man1 or man8\n")
  endif()
endforeach()
file(GLOB installed_pages RELATIVE "${PREFIX}/share/man" "${PREFIX}/share/man/*/*")
foreach(page IN LISTS installed_pages)
  string(REGEX REPLACE "^man[1-8]/(.*)\\.[1-8]\\.gz$" "\\1" program "${page}")
  if(program STREQUAL page)
    string(APPEND failures "share/man/${page} is not a compressed page of section 1 to 8\n")
  else()
    list(FIND installed_programs "${program}" found)
    if(found EQUAL -1)
      string(APPEND failures "share/man/${page} describes a program that is not installed\n")
    endif()
  endif()
endforeach()

# The help file must be the one the program reads, not a stray copy.
if(EXISTS "${PREFIX}/bin/vt310.HLP")
  file(STRINGS "${PREFIX}/bin/vt310.HLP" topic_one REGEX "^#1 ")
  if(NOT topic_one)
    string(APPEND failures "bin/vt310.HLP has no topic 1\n")
  endif()
endif()

# Each desktop entry starts its program under the icon installed for it, and passes
# desktop-file-validate where that is installed.
set(entries "vt310" "Name=Vorazare VT-310" "vt310-barograph" "Name=Barograf VT-310")
while(entries)
  list(POP_FRONT entries program name)
  set(desktop "${PREFIX}/share/applications/${program}.desktop")
  if(NOT EXISTS "${desktop}")
    continue()
  endif()
  file(STRINGS "${desktop}" entry)
  foreach(line "[Desktop Entry]" "Type=Application" "${name}" "Exec=${program}" "Icon=${program}"
               "Categories=Utility;Science;")
    list(FIND entry "${line}" found)
    if(found EQUAL -1)
      string(APPEND failures "${program}.desktop lacks the line ${line}\n")
    endif()
  endforeach()
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${desktop}"
                    RESULT_VARIABLE invalid OUTPUT_VARIABLE complaint ERROR_VARIABLE complaint)
    if(invalid)
      string(APPEND failures "desktop-file-validate refuses ${program}.desktop:\n${complaint}")
    endif()
  endif()
endwhile()

# systemd-analyze checks the units where it is installed. A user's manager needs a runtime
# folder, which a build machine may lack.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  file(MAKE_DIRECTORY "${PREFIX}/runtime")
  file(CHMOD "${PREFIX}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()

# Each copy of a user service (the bridge's, the web page's) starts its own program: the
# installed one where it was installed, the build folder's one the build's. A user's manager has no
# network-online.target, so a unit that names it waits for nothing.
set(units "${PREFIX}/share/systemd/user/vt310-mqtt.service" "${PREFIX}/bin/vt310-mqtt"
          "${BUILD_DIR}/vt310-mqtt.service" "${BUILD_BRIDGE}"
          "${PREFIX}/share/systemd/user/vt310-web.service" "${PREFIX}/bin/vt310-web"
          "${BUILD_DIR}/vt310-web.service" "${BUILD_WEB}")
while(units)
  list(POP_FRONT units unit bridge)
  if(NOT EXISTS "${unit}")
    string(APPEND failures "missing ${unit}\n")
    continue()
  endif()
  file(STRINGS "${unit}" exec_start REGEX "^ExecStart=")
  if(NOT exec_start STREQUAL "ExecStart=${bridge}")
    string(APPEND failures "${unit} starts \"${exec_start}\", not ${bridge}\n")
  endif()
  file(STRINGS "${unit}" network REGEX "network-online")
  if(network)
    string(APPEND failures "${unit} names network-online.target, which a user's manager lacks\n")
  endif()
  # It warns of what it cannot use and still exits 0, so anything it says is a failure.
  if(SYSTEMD_ANALYZE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_RUNTIME_DIR=${PREFIX}/runtime"
                            "${SYSTEMD_ANALYZE}" --user verify "${unit}"
                    OUTPUT_VARIABLE complaint ERROR_VARIABLE complaint)
    if(complaint)
      string(APPEND failures "systemd-analyze finds fault with ${unit}:\n${complaint}")
    endif()
  endif()
endwhile()

# The logger's units, user and system, name the logger beside them in the same way, pass the
# options of a drop-in on, and satisfy systemd-analyze. The system unit keeps its sandbox:
# its exposure stays at most 1.0 of 10 ("SAFE"), the serial ports still allowed.
set(units "${PREFIX}/share/systemd/user/vt310d.service" "${PREFIX}/bin/vt310d" "--user"
          "${BUILD_DIR}/vt310d.service" "${BUILD_LOGGER}" "--user"
          "${PREFIX}/lib/systemd/system/vt310d.service" "${PREFIX}/bin/vt310d" "--system"
          "${BUILD_DIR}/vt310d-system.service" "${BUILD_LOGGER}" "--system")
while(units)
  list(POP_FRONT units unit logger manager)
  if(NOT EXISTS "${unit}")
    string(APPEND failures "missing ${unit}\n")
    continue()
  endif()
  file(STRINGS "${unit}" exec_start REGEX "^ExecStart=")
  if(NOT exec_start STREQUAL "ExecStart=${logger} $VT310D_OPTIONS")
    string(APPEND failures "${unit} starts \"${exec_start}\", not ${logger}\n")
  endif()
  file(STRINGS "${unit}" type REGEX "^Type=notify$")
  file(STRINGS "${unit}" watchdog REGEX "^WatchdogSec=[1-9]")
  if(NOT type OR NOT watchdog)
    string(APPEND failures "${unit} is not a notify service with a watchdog\n")
  endif()
  if(manager STREQUAL "--system")
    # The user that sysusers.d makes, whose group reads the state folder; the drivers of both
    # kinds of USB serial device loaded before DeviceAllow= looks their groups up.
    foreach(line "User=vt310" "Group=vt310" "StateDirectoryMode=0750" "UMask=0027" "SupplementaryGroups=dialout"
                 "StateDirectory=vt310" "DeviceAllow=char-ttyUSB rw" "DeviceAllow=char-ttyACM rw"
                 "After=modprobe@usbserial.service modprobe@cdc_acm.service")
      file(STRINGS "${unit}" found REGEX "^${line}$")
      if(NOT found)
        string(APPEND failures "${unit} lacks the line ${line}\n")
      endif()
    endforeach()
    file(STRINGS "${unit}" dynamic_user REGEX "^DynamicUser=(yes|true)")
    if(dynamic_user)
      string(APPEND failures "${unit} keeps its state in /var/lib/private with DynamicUser=, closed to the group vt310\n")
    endif()
    file(STRINGS "${PREFIX}/lib/sysusers.d/vt310.conf" makes_user REGEX "^u vt310 ")
    if(NOT makes_user)
      string(APPEND failures "lib/sysusers.d/vt310.conf does not make the user vt310 that ${unit} runs as\n")
    endif()
    file(STRINGS "${unit}" private_devices REGEX "^PrivateDevices=(yes|true)")
    if(private_devices)
      string(APPEND failures "${unit} hides the serial ports with PrivateDevices=\n")
    endif()
  endif()
  if(SYSTEMD_ANALYZE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_RUNTIME_DIR=${PREFIX}/runtime"
                            "${SYSTEMD_ANALYZE}" ${manager} verify "${unit}"
                    OUTPUT_VARIABLE complaint ERROR_VARIABLE complaint)
    if(complaint)
      string(APPEND failures "systemd-analyze finds fault with ${unit}:\n${complaint}")
    endif()
    if(manager STREQUAL "--system")
      execute_process(COMMAND "${SYSTEMD_ANALYZE}" security --offline=true --threshold=10 "${unit}"
                      RESULT_VARIABLE exposed OUTPUT_VARIABLE score ERROR_VARIABLE score)
      if(exposed)
        string(REGEX MATCH "Overall exposure level[^\n]*" score "${score}")
        string(APPEND failures "${unit} is exposed beyond 1.0: ${score}\n")
      endif()
    endif()
  endif()
endwhile()

file(REMOVE_RECURSE "${PREFIX}")
if(failures)
  message(FATAL_ERROR "Install into ${PREFIX} is incomplete:\n${failures}")
endif()
message(STATUS "Install into a temporary prefix: every file in place")
