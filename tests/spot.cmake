add_unit_test(test_spot SOURCES test_spot.cpp LIBS kestrune_core)
