add_unit_test(test_resources SOURCES test_resources.cpp ../src/app/theme.cpp LIBS Qt5::Widgets)
add_dependencies(test_resources resources)
target_compile_definitions(test_resources PRIVATE
    KESTRUNE_MONO_BOLD_FONT="${KESTRUNE_MONO_BOLD_FONT}")
