# Checks the manual pages as a reader and lintian meet them: each renders without a
# formatter's warning at 80 columns, mandoc finds nothing wrong, its NAME line makes a whatis
# entry for its program, and its options are the program's own: every option the program's
# --help names is in the page, and every option the page's OPTIONS list is one the program
# names. A page that drifts from its program fails here, not in a user's terminal.
#   cmake "-DPAGES=<page>=<program>|<page>=|..." -P check_man_pages.cmake
# An empty program skips the option check.
cmake_minimum_required(VERSION 3.25)
if(NOT PAGES)
  message(FATAL_ERROR "PAGES is not set")
endif()
find_program(MAN_PROGRAM man)
find_program(GROFF_PROGRAM groff)
find_program(MANDOC_PROGRAM mandoc)
find_program(LEXGROG_PROGRAM lexgrog)
if(NOT MAN_PROGRAM AND NOT GROFF_PROGRAM)
  message(FATAL_ERROR "neither man nor groff is installed: the pages cannot be checked")
endif()

set(failures "")
string(REPLACE "|" ";" PAGES "${PAGES}")
foreach(entry IN LISTS PAGES)
  string(REGEX REPLACE "=.*" "" page "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" program "${entry}")
  get_filename_component(page_name "${page}" NAME)
  string(REGEX REPLACE "\\.[1-8]$" "" name "${page_name}")

  # man-db's own run of the formatter, as lintian makes it.
  if(MAN_PROGRAM)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                            "${MAN_PROGRAM}" --warnings -E UTF-8 -l -Tutf8 -Z "${page}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaint)
  else()
    execute_process(COMMAND "${GROFF_PROGRAM}" -man -ww -z -Tutf8 "${page}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE complaint)
  endif()
  if(NOT result EQUAL 0 OR complaint)
    string(APPEND failures "${page_name} does not render cleanly (${result}):\n${complaint}")
  endif()

  if(MANDOC_PROGRAM)
    execute_process(COMMAND "${MANDOC_PROGRAM}" -T lint -W warning "${page}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE complaint ERROR_VARIABLE complaint)
    if(NOT result EQUAL 0 OR complaint)
      string(APPEND failures "mandoc finds fault with ${page_name}:\n${complaint}")
    endif()
  endif()

  if(LEXGROG_PROGRAM)
    execute_process(COMMAND "${LEXGROG_PROGRAM}" "${page}" OUTPUT_VARIABLE whatis ERROR_VARIABLE whatis)
    if(NOT whatis MATCHES ": \"${name} - [^\"]+\"")
      string(APPEND failures "${page_name} gives no whatis entry for ${name}: ${whatis}\n")
    endif()
  endif()

  if(NOT program)
    continue()
  endif()
  execute_process(COMMAND "${program}" --help RESULT_VARIABLE result OUTPUT_VARIABLE help ERROR_VARIABLE help)
  if(NOT result EQUAL 0)
    string(APPEND failures "${name} --help failed (${result}):\n${help}")
    continue()
  endif()
  file(READ "${page}" text)
  string(REPLACE "\\-" "-" text "${text}")
  string(REGEX MATCHALL "--[a-z][a-z0-9-]*" named_by_program "${help}")
  list(REMOVE_DUPLICATES named_by_program)
  foreach(option IN LISTS named_by_program)
    if(NOT text MATCHES "${option}([^a-z0-9-]|$)")
      string(APPEND failures "${page_name} does not describe ${option}, which ${name} --help names\n")
    endif()
  endforeach()
  # The OPTIONS section alone: examples elsewhere name other programs' options.
  set(options "")
  string(FIND "${text}" "\n.SH OPTIONS\n" start)
  if(start GREATER -1)
    string(SUBSTRING "${text}" ${start} -1 options)
    string(SUBSTRING "${options}" 1 -1 options)
    string(FIND "${options}" "\n.SH " end)
    string(SUBSTRING "${options}" 0 ${end} options)
  endif()
  string(REGEX MATCHALL "--[a-z][a-z0-9-]*" named_by_page "${options}")
  list(REMOVE_DUPLICATES named_by_page)
  foreach(option IN LISTS named_by_page)
    if(NOT help MATCHES "${option}([^a-z0-9-]|$)")
      string(APPEND failures "${page_name} describes ${option}, which ${name} --help does not name\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The manual pages are not right:\n${failures}")
endif()
message(STATUS "Every manual page renders cleanly and names its program's options")
