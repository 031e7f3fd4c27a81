# The ppdev stand-in: ppdev's system calls answered by an EmulatorDevice, loaded into the test
# process with LD_PRELOAD so PpdevPort runs its real open/ioctl/close without hardware.
add_library(fake_ppdev SHARED
  fake_ppdev/fake_ppdev.cpp
  ${CMAKE_SOURCE_DIR}/platform/emulator_device.cpp)
target_include_directories(fake_ppdev PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fake_ppdev PRIVATE ${CMAKE_DL_LIBS})
# Only the interposed calls and the fake_ppdev_* controls are exported; the device model inside
# must not bind to (or replace) the test program's own copy.
set_target_properties(fake_ppdev PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

velda_test(ports_test
  ports_ppdev_test.cpp
  ports_table_test.cpp
  LIBS velda_ports ${CMAKE_DL_LIBS}
  ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:fake_ppdev>")
add_dependencies(ports_test fake_ppdev)
