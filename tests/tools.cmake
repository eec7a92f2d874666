add_unit_test(test_tools SOURCES test_tools.cpp LIBS kestrune_jobs kestrune_core)
