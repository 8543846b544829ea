# cmake -DTOOL=<solvaren-read> -DZINT=<zint> -DDIR=<folder> -P CheckSolvarenReadDefaults.cmake
# What ./run.sh shows a first user: zint symbols read without --types give one line each with the symbol's name
# and its value byte for byte: a NUL that ends the data is printed, the terminator the 1-D readers count is not.
include(${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake)

# name | zint arguments | data (zint escapes) | expected name<TAB>value (a NUL shown as \x00)
set(rows
    "qr|-b 58 --quietzones --scale=4|Hello|QR Code\tHello"
    "datamatrix|-b 71 --quietzones --scale=2|Hello|DataMatrix\tHello"
    "aztec|-b 92 --whitesp=2 --vwhitesp=2 --scale=2|Hello|Aztec\tHello"
    "pdf417|-b 55 --quietzones --scale=1.5|Hello|PDF417\tHello"
    "databar|-b 29|0950110153000|GS1 DataBar\t0109501101530003"
    "databar-expanded|-b 31|[10]ABC123|GS1 DataBar Expanded\t10ABC123"
    "code128|-b 20 --quietzones|HELLO123|Code 128\tHELLO123"
    "qr-final-nul|-b 58 --quietzones --scale=4|AB\\0|QR Code\tAB\\x00"
    "datamatrix-final-nul|-b 71 --quietzones --scale=2|AB\\0|DataMatrix\tAB\\x00"
    "aztec-final-nul|-b 92 --whitesp=2 --vwhitesp=2 --scale=2|AB\\0|Aztec\tAB\\x00"
    "code128-final-nul|-b 20 --quietzones|AB\\0|Code 128\tAB\\x00")

foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 arguments)
    list(GET fields 2 data)
    list(GET fields 3 expected)
    separate_arguments(arguments UNIX_COMMAND "${arguments}")
    set(file ${DIR}/${name}.bmp)
    run(${ZINT} ${arguments} --esc -d ${data} -o ${file})
    execute_process(COMMAND ${TOOL} ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${out}" "${expected}\t" at)
    string(REGEX MATCHALL "\n" lines "${out}")
    list(LENGTH lines count)
    if(NOT rc EQUAL 0 OR NOT at EQUAL 0 OR NOT count EQUAL 1)
        message(SEND_ERROR "${name}: exit code ${rc}, [${out}], expected one line [${expected}...]\n${err}")
    endif()
endforeach()
