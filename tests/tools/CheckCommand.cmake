# check(NAME RC OUT ERR ARGS...): runs ${tool} ARGS and compares its exit code, stdout and stderr exactly
# (ERR "*" takes any stderr). The including script sets tool.
function(check name expected_rc expected_out expected_err)
    execute_process(COMMAND ${tool} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc STREQUAL expected_rc)
        message(SEND_ERROR "${name}: exit code ${rc}, expected ${expected_rc}\nstderr: ${err}")
    endif()
    if(NOT "${out}" STREQUAL "${expected_out}")
        message(SEND_ERROR "${name}: stdout [${out}], expected [${expected_out}]")
    endif()
    if(NOT "${expected_err}" STREQUAL "*" AND NOT "${err}" STREQUAL "${expected_err}")
        message(SEND_ERROR "${name}: stderr [${err}], expected [${expected_err}]")
    endif()
endfunction()
