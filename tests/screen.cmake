velda_test(screen_tests
  screen_cp437_test.cpp
  screen_full_screen_console_test.cpp
  screen_text_screen_test.cpp
  screen_line_console_test.cpp
  LIBS velda_screen)

velda_test(result_tests
  result_test.cpp
  LIBS velda_screen)
