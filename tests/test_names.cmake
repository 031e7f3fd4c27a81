# Every test's name as ctest lists it is a name to type and to compare between runs: gtest's own
# characters only (letters, digits, '_', '.', '/'), at most 120 of them, and a parameterised
# case named by what it is, not by its place in the table nor by bytes that differ from one
# build to the next.
#   cmake -DBUILD=<build folder> -P test_names.cmake
cmake_minimum_required(VERSION 3.20)

# The names are read from the build's test files as ctest reads them, its commands standing in:
# ctest -N itself would write a new log over the one of the run this test is part of.
function(add_test name)
  # A list item ends at ';' and brackets change how it does: keep all three out of the list.
  string(REPLACE ";" "<semicolon>" name "${name}")
  string(REPLACE "[" "<open>" name "${name}")
  string(REPLACE "]" "<close>" name "${name}")
  set_property(GLOBAL APPEND PROPERTY listed "${name}")
endfunction()
function(set_tests_properties)
endfunction()
function(subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/${dir}/CTestTestfile.cmake")
      include("${CMAKE_CURRENT_LIST_DIR}/${dir}/CTestTestfile.cmake")
    endif()
  endforeach()
endfunction()
include("${BUILD}/CTestTestfile.cmake")
get_property(names GLOBAL PROPERTY listed)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no tests listed")
endif()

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
