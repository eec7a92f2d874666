add_unit_test(test_delivery SOURCES test_delivery.cpp LIBS kestrune_window TIMEOUT 1200)
set_target_properties(test_delivery PROPERTIES AUTOUIC OFF)
add_dependencies(test_delivery resources)
