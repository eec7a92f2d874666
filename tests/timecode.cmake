add_unit_test(test_timecode SOURCES test_timecode.cpp LIBS kestrune_core)
