add_unit_test(test_analysis SOURCES test_analysis.cpp LIBS kestrune_window TIMEOUT 900)
set_target_properties(test_analysis PROPERTIES AUTOUIC OFF)
add_dependencies(test_analysis resources)
