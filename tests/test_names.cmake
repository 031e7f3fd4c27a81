# Every test's name as ctest lists it is a name to type and to compare between runs: gtest's own
# characters only (letters, digits, '_', '.', '/'), at most 120 of them, and a parameterised
# case named by what it is, not by its place in the table nor by bytes that differ from one
# build to the next.
#   cmake -DCTEST=<ctest> -DBUILD=<build folder> -P test_names.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CTEST} -N --test-dir ${BUILD}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed: ${status}")
endif()

# A list item ends at ';' and brackets change how it does: keep all three out of the list.
string(REPLACE ";" "<semicolon>" listing "${listing}")
string(REPLACE "[" "<open>" listing "${listing}")
string(REPLACE "]" "<close>" listing "${listing}")
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" lines "${listing}")
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "no tests listed")
endif()

set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
  list(APPEND names "${name}")
endforeach()

set(bad 0)
foreach(name IN LISTS names)
  string(LENGTH "${name}" length)
  if(NOT name MATCHES "^[A-Za-z0-9_./]+$")
    message("characters other than gtest's: ${name}")
    math(EXPR bad "${bad} + 1")
  elseif(length GREATER 120)
    message("${length} characters long: ${name}")
    math(EXPR bad "${bad} + 1")
  elseif(name MATCHES "^(.*)/1$")
    # A case's text may well be a number, but gtest's own names count 0, 1, 2...
    set(first "${CMAKE_MATCH_1}/0")
    if(first IN_LIST names)
      message("cases named by their numbers: ${CMAKE_MATCH_1}/...")
      math(EXPR bad "${bad} + 1")
    endif()
  endif()
endforeach()
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} of ${count} test names are not plain, short and readable")
endif()
message("${count} test names, all plain, short and readable")
