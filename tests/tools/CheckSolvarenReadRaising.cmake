# solvaren-read whose MicroPDF417 reader raises a range error on the first symbol it decodes (RaisingMicroPDF417.cpp):
# the read ends with 9014, the error's text goes to the read's log (stderr with --trace) and never to stdout, which
# holds the result lines of the files after it alone.
set(tab "\t")
set(tool ${TOOL})
include(${CMAKE_CURRENT_LIST_DIR}/CheckCommand.cmake)

set(error_text "MicroPDF417: row/column number out of range")
set(micro_read "MicroPDF417${tab}MicroPDF417${tab}100${tab}0,107 0,0 119,0 119,107\n")
set(internal_error "9014${tab}Internal Barcode recognition error.${tab}Internal error status of 9014 occurred.\n")

# Without a log the text goes nowhere; the second read of the same file decodes.
check("range error, then a read" 14 "${micro_read}" "${internal_error}" --types MICROPDF417 ${MICROPDF417}
      ${MICROPDF417})
# With --trace the log's lines go to stderr, the error's text among them.
execute_process(COMMAND ${TOOL} --types MICROPDF417 --trace ${MICROPDF417} ${MICROPDF417}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "14" OR NOT "${out}" STREQUAL "${micro_read}")
    message(SEND_ERROR "range error with --trace: exit code ${rc}, expected 14; stdout [${out}]")
endif()
string(FIND "${err}" "${error_text}\n" at)
if(at EQUAL -1)
    message(SEND_ERROR "range error with --trace: stderr [${err}] lacks [${error_text}]")
endif()
