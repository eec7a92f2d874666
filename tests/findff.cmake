# FFmpeg check, pick, download and install: a real HTTPS server on loopback
# (certificates made with openssl at test time), real ZIP and 7-Zip archives.
add_unit_test(test_findff SOURCES test_findff.cpp https_test_server.cpp
    LIBS kestrune_window Qt5::Network TIMEOUT 600)
set_target_properties(test_findff PROPERTIES AUTOUIC OFF)
add_dependencies(test_findff resources)
