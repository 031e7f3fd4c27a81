velda_test(file_layer_test file_layer_test.cpp LIBS velda_files)
velda_test(self_check_test self_check_test.cpp LIBS velda_files)
