# run(COMMAND...): runs the command and stops the script with its exit code and stderr when it fails.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN}: exit code ${rc}\n${err}")
    endif()
endfunction()
