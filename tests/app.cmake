add_unit_test(test_app SOURCES test_app.cpp LIBS kestrune_window)
# The form header comes from the window library.
set_target_properties(test_app PROPERTIES AUTOUIC OFF)
add_dependencies(test_app resources)
