add_unit_test(test_cli_runs SOURCES test_cli_runs.cpp LIBS kestrune_core TIMEOUT 900)
add_dependencies(test_cli_runs kestrune-cli resources)
