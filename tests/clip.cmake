add_unit_test(test_clip SOURCES test_clip.cpp LIBS kestrune_jobs kestrune_core)
