# ctest entries for a GoogleTest executable, one per test suite.
#
#   radio_add_test_suites(TARGET PREFIX PROPERTIES... LIST_ENVIRONMENT...
#                         HEAVY_SUITES...)
#
# Each suite runs as one process (`<PREFIX>.<Suite>`, the program with
# --gtest_filter=<Suite>.*): a sanitizer test program's start and exit
# (the sanitizer's own start, the board models' set-up) cost more than most
# of its cases, and one process per case spent most of the test run there.
# The list is read from the program itself (--gtest_list_tests) when ctest
# starts, after every build that changes the program, as
# gtest_discover_tests does in its PRE_TEST mode.
#
# The included script (CMAKE_SCRIPT_MODE_FILE unset, ctest including the
# file) writes the entries; the function (configure time) registers it.

if(DEFINED RADIO_SUITES_EXECUTABLE)
  # ---- run by ctest: list the suites and write the entries
  # The listing runs with the entries' environment; ctest's own is put
  # back after it (the other programs' entries inherit it).
  set(restore "")
  foreach(assignment IN LISTS RADIO_SUITES_ENV)
    if(assignment MATCHES "^([^=]+)=(.*)$")
      set(var "${CMAKE_MATCH_1}")
      set(value "${CMAKE_MATCH_2}")
      if(DEFINED ENV{${var}})
        list(APPEND restore "${var}=$ENV{${var}}")
      else()
        list(APPEND restore "${var}")
      endif()
      set(ENV{${var}} "${value}")
    endif()
  endforeach()
  execute_process(COMMAND "${RADIO_SUITES_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${RADIO_SUITES_WORKDIR}"
                  TIMEOUT 60 OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  foreach(assignment IN LISTS restore)
    if(assignment MATCHES "^([^=]+)=(.*)$")
      set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
    else()
      unset(ENV{${assignment}})
    endif()
  endforeach()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${RADIO_SUITES_EXECUTABLE} --gtest_list_tests failed (${rc}):\n${listing}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # A suite line starts in the first column and ends its name with a
    # dot; a typed or parameterised suite's line adds a comment after it.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${RADIO_SUITES_PREFIX}.${suite}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${RADIO_SUITES_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${RADIO_SUITES_WORKDIR}]==]"
        " ${RADIO_SUITES_PROPERTIES})\n")
      # (list(FIND): ctest reads this file with no policies set)
      list(FIND RADIO_SUITES_HEAVY "${suite}" heavy_at)
      if(NOT heavy_at EQUAL -1)
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES LABELS heavy)\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${RADIO_SUITES_CTEST_FILE}" "${script}")
  return()
endif()

set(RADIO_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# PROPERTIES: ctest properties of every entry (as set_tests_properties
# takes them); ENVIRONMENT values must not contain blanks or semicolons.
# HEAVY_SUITES: suites whose entries get the label `heavy` (the test
# command leaves them to another build with `ctest -LE heavy`).
function(radio_add_test_suites target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PROPERTIES;LIST_ENVIRONMENT;HEAVY_SUITES")
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites)
  set(ctest_file ${base}_tests.cmake)
  # Properties are written into the generated file as they are given:
  # quote each so that a value with blanks stays one argument.
  set(props "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND props " [=[${p}]=]")
  endforeach()
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${ctest_file}\" OR\n"
    "     NOT \"${ctest_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${ctest_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(RADIO_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(RADIO_SUITES_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(RADIO_SUITES_PREFIX [==[${prefix}]==])\n"
    "    set(RADIO_SUITES_ENV [==[${arg_LIST_ENVIRONMENT}]==])\n"
    "    set(RADIO_SUITES_PROPERTIES [==[${props}]==])\n"
    "    set(RADIO_SUITES_HEAVY [==[${arg_HEAVY_SUITES}]==])\n"
    "    set(RADIO_SUITES_CTEST_FILE [==[${ctest_file}]==])\n"
    "    include([==[${RADIO_SUITES_SCRIPT}]==])\n"
    "    unset(RADIO_SUITES_EXECUTABLE)\n"
    "  endif()\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
