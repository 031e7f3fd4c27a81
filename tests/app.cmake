velda_test(app_tests app_command_line_test.cpp LIBS velda_app)

velda_test(e2e_cli_tests e2e/cli_test.cpp)
target_compile_definitions(e2e_cli_tests PRIVATE VELDA_EXE="$<TARGET_FILE:velda>")
add_dependencies(e2e_cli_tests velda)

velda_test(e2e_terminal_tests e2e/terminal_test.cpp)
target_compile_definitions(e2e_terminal_tests PRIVATE VELDA_EXE="$<TARGET_FILE:velda>")
add_dependencies(e2e_terminal_tests velda)
target_compile_definitions(e2e_cli_tests PRIVATE FAKE_PPDEV_LIB="$<TARGET_FILE:fake_ppdev>")
add_dependencies(e2e_cli_tests fake_ppdev)
