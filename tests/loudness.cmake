add_unit_test(test_loudness SOURCES test_loudness.cpp LIBS kestrune_jobs kestrune_core)
