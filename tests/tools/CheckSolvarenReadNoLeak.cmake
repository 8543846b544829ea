# cmake -DTOOL=<solvaren-read> -DZINT=<zint> -DCONVERT=<ImageMagick convert> -DVALGRIND=<valgrind> -DDIR=<folder>
#       -P CheckSolvarenReadNoLeak.cmake
# An 8-bit image goes through the binarise module (and, with --grayscale, the grey pass); the tool must end the
# runtime before it exits, so valgrind finds no definitely lost block.
include(${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake)

run(${ZINT} -b 20 -d HELLO-123 --scale=3 -o ${DIR}/c.bmp)
run(${CONVERT} ${DIR}/c.bmp -colorspace Gray -blur 0x1 -type Palette -depth 8 -compress None BMP3:${DIR}/c8.bmp)
foreach(options "" "--grayscale")
    execute_process(COMMAND ${VALGRIND} --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99
                            ${TOOL} ${options} ${DIR}/c8.bmp
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}" MATCHES "^Code 128\tHELLO-123\t")
        message(SEND_ERROR "valgrind solvaren-read ${options}: exit code ${rc}, [${out}]\n${err}")
    endif()
endforeach()
