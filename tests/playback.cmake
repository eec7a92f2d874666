add_unit_test(test_playback SOURCES test_playback.cpp LIBS kestrune_window TIMEOUT 600)
set_target_properties(test_playback PROPERTIES AUTOUIC OFF)
add_dependencies(test_playback resources)
