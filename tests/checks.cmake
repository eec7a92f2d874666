add_unit_test(test_checks SOURCES test_checks.cpp LIBS kestrune_core)
