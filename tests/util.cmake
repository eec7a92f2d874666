add_unit_test(test_util SOURCES test_util.cpp LIBS kestrune_core)
