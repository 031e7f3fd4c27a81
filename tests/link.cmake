velda_test(link_tests
  link_sequence_test.cpp
  link_device_test.cpp
  link_image_test.cpp
  LIBS velda_link)
