add_unit_test(test_form SOURCES test_form.cpp ../src/app/mainwindow.ui ../src/app/downloadinfo.ui
    LIBS Qt5::Widgets)
# The forms live with the code that uses them; let uic find them from here.
set_property(TARGET test_form PROPERTY AUTOUIC_SEARCH_PATHS
    ${CMAKE_CURRENT_LIST_DIR}/../src/app)
