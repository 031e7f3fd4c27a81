velda_test(hex_text_test hex_text_test.cpp LIBS velda_text)
velda_test(settings_test settings_test.cpp LIBS velda_text)
