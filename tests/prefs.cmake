add_unit_test(test_prefs SOURCES test_prefs.cpp LIBS kestrune_core)
