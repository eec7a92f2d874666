add_unit_test(test_render SOURCES test_render.cpp LIBS kestrune_core kestrune_jobs TIMEOUT 900)
