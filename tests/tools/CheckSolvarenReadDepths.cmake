# cmake -DTOOL=<solvaren-read> -DZINT=<zint> -DCONVERT=<ImageMagick convert> -DDIR=<folder> -P CheckSolvarenReadDepths.cmake
# Deeper images reach the readers through the binarise module: zint symbols turned into a blurred 8-bit palette
# BMP and a 24-bit BMP by ImageMagick read as their 1-bit originals do.
include(${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake)

# Each deeper image must print what its 1-bit original prints, which must name the symbol, its value and
# confidence 100.
function(check name original pattern)
    execute_process(COMMAND ${TOOL} ${ARGN} ${original} RESULT_VARIABLE rc OUTPUT_VARIABLE expected)
    if(NOT rc EQUAL 0 OR NOT "${expected}" MATCHES "^${pattern}\t100\t[^\n]*\n$")
        message(FATAL_ERROR "${name}: the original ${original} gives exit code ${rc} and [${expected}]")
    endif()
    foreach(deeper ${DEEPER})
        # biBitCount, so that an image ImageMagick kept at 1 bit does not pass for a deeper one.
        file(READ ${deeper} bits OFFSET 28 LIMIT 2 HEX)
        if(NOT bits MATCHES "^(0800|1800)$")
            message(SEND_ERROR "${deeper} is not an 8- or 24-bit BMP (biBitCount ${bits})")
        endif()
        execute_process(COMMAND ${TOOL} ${ARGN} ${deeper} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(NOT rc EQUAL 0 OR NOT "${out}" STREQUAL "${expected}")
            message(SEND_ERROR "${name}, ${deeper}: exit code ${rc}, [${out}], expected [${expected}]\n${err}")
        endif()
    endforeach()
endfunction()

run(${ZINT} -b 20 -d HELLO-123 --scale=3 -o ${DIR}/c.bmp)
run(${CONVERT} ${DIR}/c.bmp -colorspace Gray -blur 0x1 -type Palette -depth 8 -compress None BMP3:${DIR}/c8.bmp)
run(${CONVERT} ${DIR}/c.bmp -type TrueColor BMP3:${DIR}/c24.bmp)
set(DEEPER ${DIR}/c8.bmp ${DIR}/c24.bmp)
check("Code 128" ${DIR}/c.bmp "Code 128\tHELLO-123")

run(${ZINT} -b 85 -d 01234567094987654321-01234567891 --scale=2 --filetype=bmp -o ${DIR}/im.bmp)
run(${CONVERT} ${DIR}/im.bmp -colorspace Gray -blur 0x1 -type Palette -depth 8 -compress None BMP3:${DIR}/im8.bmp)
run(${CONVERT} ${DIR}/im.bmp -type TrueColor BMP3:${DIR}/im24.bmp)
set(DEEPER ${DIR}/im8.bmp ${DIR}/im24.bmp)
check("Intelligent Mail" ${DIR}/im.bmp "IntelligentMail\t0123456709498765432101234567891" --types INTELLIGENTMAIL)
