# Run by CPack on its staging folder before it packs it. CPack's strip keeps
# the compiler's .comment and .note sections; Debian's own packages drop
# them, and so does this.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_KESTRUNE_STRIP}" --remove-section=.comment
                            --remove-section=.note --strip-unneeded "${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip failed on ${program}")
    endif()
endforeach()
