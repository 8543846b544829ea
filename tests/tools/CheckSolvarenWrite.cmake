# solvaren-write over a table of command lines: exit code, stdout and stderr, and what solvaren-read, zbarimg and
# dmtxread read from the files it writes.
set(tab "\t")
set(tool ${WRITE})
include(${CMAKE_CURRENT_LIST_DIR}/CheckCommand.cmake)

# What solvaren-read prints for the file (with any further options) must start with the expected name and value.
function(check_read name file expected)
    execute_process(COMMAND ${READ} ${ARGN} ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${out}" "${expected}${tab}" at)
    if(NOT rc EQUAL 0 OR NOT at EQUAL 0)
        message(SEND_ERROR "${name}: solvaren-read gave ${rc} [${out}] [${err}], expected [${expected}]")
    endif()
endfunction()

# Usage errors exit 64 before anything is written.
check("no arguments" 64 "" "*")
check("unknown type" 64 "" "*" --type NOSUCH --text 1 -o ${DIR}/x.bmp)
check("no output" 64 "" "*" --type CODE128 --text 1)
check("no text" 64 "" "*" --type CODE128 -o ${DIR}/x.bmp)
check("odd hex" 64 "" "*" --type CODE128 --hex 414 -o ${DIR}/x.bmp)
check("bad hex digit" 64 "" "*" --type CODE128 --hex 4G -o ${DIR}/x.bmp)
check("number option without a number" 64 "" "*" --type CODE128 --text 1 --width x -o ${DIR}/x.bmp)
check("unknown option" 64 "" "*" --type CODE128 --text 1 --bogus -o ${DIR}/x.bmp)

# Written and read back.
check("EAN-13" 0 "0${tab}0${tab}0\n" "" --type EAN13 --text 590123412345 -o ${DIR}/ean.bmp)
check_read("EAN-13 read" ${DIR}/ean.bmp "EAN 13${tab}5901234123457")
execute_process(COMMAND ${ZBARIMG} -q --raw ${DIR}/ean.bmp OUTPUT_VARIABLE zbar RESULT_VARIABLE zbar_rc)
if(NOT zbar STREQUAL "5901234123457\n")
    message(SEND_ERROR "zbarimg read [${zbar}] (${zbar_rc}) from the EAN-13 file")
endif()
check("Code 128 from hex" 0 "0${tab}0${tab}0\n" "" --type CODE128 --hex 48454c4C4F -o ${DIR}/hex.bmp)
check_read("Code 128 read" ${DIR}/hex.bmp "Code 128${tab}HELLO")
check("DataMatrix" 0 "0${tab}18${tab}18\n" "" --type DATAMATRIX --text "Hello, World 123456" -o ${DIR}/dm.bmp)
check_read("DataMatrix read" ${DIR}/dm.bmp "DataMatrix${tab}Hello, World 123456" --types DATAMATRIX)
execute_process(COMMAND ${DMTXREAD} ${DIR}/dm.bmp OUTPUT_VARIABLE dmtx RESULT_VARIABLE dmtx_rc)
if(NOT dmtx STREQUAL "Hello, World 123456")
    message(SEND_ERROR "dmtxread read [${dmtx}] (${dmtx_rc}) from the DataMatrix file")
endif()
check("QR Code" 0 "0${tab}21${tab}21\n" "" --type QRCODE --text "HELLO WORLD" --error-correction-level 2
      -o ${DIR}/q.bmp)
check_read("QR Code read" ${DIR}/q.bmp "QR Code${tab}HELLO WORLD" --types QRCODE)
execute_process(COMMAND ${ZBARIMG} -q --raw ${DIR}/q.bmp OUTPUT_VARIABLE zbar RESULT_VARIABLE zbar_rc)
if(NOT zbar STREQUAL "HELLO WORLD\n")
    message(SEND_ERROR "zbarimg read [${zbar}] (${zbar_rc}) from the QR Code file")
endif()
check("patch code with its options" 0 "0${tab}0${tab}0\n" "" --type PATCHCODE --text 3 --minimum-bar-width 8
      --horizontal-white-space 100 --vertical-white-space 100 -o ${DIR}/patch.bmp)
check("PDF417" 0 "0${tab}6${tab}4\n" "" --type PDF417 --text "Hello, World 123456" -o ${DIR}/pdf417.bmp)
check_read("PDF417 read" ${DIR}/pdf417.bmp "PDF417${tab}Hello, World 123456" --types PDF417)

# Failures print their entries and the status, and exit 1.
set(internal "Internal Barcode recognition error.")
check("type without a writer" 1 "9005${tab}0${tab}0\n"
      "9005${tab}${internal}${tab}Internal error status of 9005 occurred.\n" --type CODE32 --text 1 -o ${DIR}/x.bmp)
check("too wide without AutoSize" 1 "9008${tab}0${tab}0\n"
      "9008${tab}${internal}${tab}Internal error status of 9008 occurred.\n" --type CODE128
      --text "A TEXT TOO WIDE FOR ONE HUNDRED PIXELS" --width 100 --no-auto-size -o ${DIR}/x.bmp)
check("PDF417 with two rows" 1 "9101${tab}0${tab}0\n"
      "9101${tab}${internal}${tab}Internal error status of 9101 occurred.\n" --type PDF417 --text 1 --rows 2
      -o ${DIR}/x.bmp)
check("folder that does not exist" 1 "9001${tab}0${tab}0\n"
      "9001${tab}Invalid Path. The path pointer is NULL or file is invalid.${tab}The path must be valid.\n"
      --type CODE128 --text 1 -o ${DIR}/no/such/folder/x.bmp)
