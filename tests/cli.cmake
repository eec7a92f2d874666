add_unit_test(test_cli SOURCES test_cli.cpp LIBS kestrune_cli kestrune_window TIMEOUT 1200)
set_target_properties(test_cli PROPERTIES AUTOUIC OFF)
add_dependencies(test_cli kestrune-cli resources)
