# The whole program loading 128 KB of Intel HEX, against srec_cat converting the same file.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_custom_target(bench_load
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/compare_load.py $<TARGET_FILE:velda>
    DEPENDS velda
    USES_TERMINAL)
endif()
