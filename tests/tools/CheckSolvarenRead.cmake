# Runs solvaren-read over a table of command lines and compares exit code, stdout and stderr exactly.
set(tab "\t")
set(load_failed "9004${tab}Invalid Path. The path pointer is NULL or file is invalid.${tab}The path must be valid.\n")
set(failures 0)

set(tool ${TOOL})
include(${CMAKE_CURRENT_LIST_DIR}/CheckCommand.cmake)

# The lines must appear on stderr in this order, one after another; stdout is as expected.
function(check_trace_and_output name expected_rc expected_out lines)
    execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc STREQUAL expected_rc OR NOT "${out}" STREQUAL "${expected_out}")
        message(SEND_ERROR "${name}: exit code ${rc}, expected ${expected_rc}; stdout [${out}]")
    endif()
    string(FIND "${err}" "${lines}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "${name}: stderr [${err}] lacks [${lines}]")
    endif()
endfunction()

# The same with stdout empty.
function(check_trace name expected_rc lines)
    check_trace_and_output("${name}" "${expected_rc}" "" "${lines}" ${ARGN})
endfunction()

# Usage errors exit 64 before anything is read; their usage text is not compared.
check("no file" 64 "" "*")
check("unknown type name" 64 "" "*" --types NOSUCH ${IMAGE})
check("empty name in the type list" 64 "" "*" --types CODE128, ${IMAGE})
check("option value not a number" 64 "" "*" --orientation two ${IMAGE})
check("option without its value" 64 "" "*" ${IMAGE} --scan-distance)
check("empty type list" 64 "" "*" --types "" ${IMAGE})
check("unknown option" 64 "" "*" --bogus ${IMAGE})
check("area of three values" 64 "" "*" --area 1,2,3 ${QR})
check("area of five values" 64 "" "*" --area 1,2,3,4,5 ${QR})
check("area value not a number" 64 "" "*" --area 1,2,x,4 ${QR})

# A failed call prints its error entries and exits with status - 9000. A file that does not load gets the tool's
# own line first, naming the cause: the system's error, or the format the identifier finds in it.
check("missing file" 4 "" "/nonexistent/solvaren.bmp: no such file\n${load_failed}" --types CODE128,EAN13
      /nonexistent/solvaren.bmp)
check("one line per failing file" 4 ""
      "/nonexistent/a.bmp: no such file\n${load_failed}/nonexistent/b.bmp: no such file\n${load_failed}"
      /nonexistent/a.bmp /nonexistent/b.bmp)
file(WRITE ${TEXT} "not an image\n")
check("PNG file" 4 ""
      "${PNG}: a PNG image (solvaren-read reads BMP files; ImageMagick's `convert ${PNG} BMP3:out.bmp` makes one)\n${load_failed}"
      ${PNG})
check("text file" 4 "" "${TEXT}: not an image format this build knows (solvaren-read reads BMP files)\n${load_failed}"
      ${TEXT})
check("directory" 4 "" "${DIR}: a directory\n${load_failed}" ${DIR})
# zint's Code 128 BMP: name, the value without its counted NUL, confidence and the corners. The same file cut to
# 200 bytes cannot be loaded.
check("zint image" 0 "Code 128${tab}HELLO123${tab}100${tab}19,-1 266,-1 266,100 19,100\n" "" ${IMAGE})
check("truncated zint image" 4 ""
      "${TRUNCATED}: a BMP image the reader cannot load (damaged, or a kind it does not read)\n${load_failed}"
      ${TRUNCATED})
# A postal symbol: name, the value without its counted NUL, confidence and the corners in reading order.
check("Intelligent Mail image" 0
      "IntelligentMail${tab}0123456709498765432101234567891${tab}100${tab}-2,0 516,0 516,31 -2,31\n" ""
      --types INTELLIGENTMAIL ${IMAIL})
# A QR Code symbol: decoded by the row sampler, with its corners A, B, D, C clockwise. An area whose left equals
# its right is refused by the QR reader (9001).
check_trace_and_output("QR Code trace" 0 "QR Code${tab}HELLO${tab}100${tab}32,32 199,32 199,199 32,199\n"
            "Entering QR Code recognition.\nFound 3 locator patterns.\nFound candidate QRcode and attempting to decode\nSuccessfully decoded.\nExit QR Code recognition.\n"
            --types QRCODE --trace ${QR})
check("QR Code image" 0 "QR Code${tab}HELLO${tab}100${tab}32,32 199,32 199,199 32,199\n" "" --types QRCODE ${QR})
check_trace("QR Code empty area" 1 "Entering QR Code recognition.\n" --types QRCODE --trace --area 10,0,10,50 ${QR})
# A 32 x 32 DataMatrix symbol (ink from 4,4 to 131,131): read, framed two or three pixels outside the ink, also
# when undecoded results are asked for.
set(dm_read "DataMatrix${tab}A10${tab}100${tab}2,2 134,2 134,134 2,134\n")
check("DataMatrix image" 0 "${dm_read}" "" --types DATAMATRIX ${DATAMATRIX})
# A compact Aztec symbol at 4 px per module decodes; read as white on black it has no bull's eye.
set(aztec_read "Aztec${tab}AZ1${tab}100${tab}8,8 68,8 68,68 8,68\n")
check("Aztec image" 0 "${aztec_read}" "" --types AZTEC ${AZTEC})
check("Aztec image, undecoded results asked for" 0 "${aztec_read}" "" --types AZTEC --report-undecoded ${AZTEC})
check("Aztec image, ink colour 2" 0 "" "" --types AZTEC --ink 2 ${AZTEC})
# A PDF417 symbol of 10 rows and 5 data columns: decoded, its corners on the outer edges of the start and stop
# patterns in reading order.
check("PDF417 image" 0 "PDF417${tab}PDF417 ten rows${tab}100${tab}6,7 467,7 467,96 6,96\n" "" --types PDF417 ${PDF417})
# A MicroPDF417 symbol of 1 data column and 17 rows: its corners one module outside the ink, clamped into the
# 120 x 108 image, in the order bottom-left, top-left, top-right, bottom-right.
check("MicroPDF417 image" 0 "MicroPDF417${tab}MicroPDF417${tab}100${tab}0,107 0,0 119,0 119,107\n" "" --types MICROPDF417
      ${MICROPDF417})
# The reader's trace line, on an image without a DataMatrix symbol.
check_trace("DataMatrix trace" 0 "RecognizingDataMatrix\n" --types DATAMATRIX --trace ${IMAGE})
check("DataMatrix image, undecoded results asked for" 0 "${dm_read}" "" --types DATAMATRIX --report-undecoded
      ${DATAMATRIX})
