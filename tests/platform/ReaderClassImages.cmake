# zint symbols and module dumps for the tests of the Windows build's canvas and reader classes, made on the host
# at build time so that the same test sources read them on Linux and under wine.
# Included: solvaren_reader_class_images(<target> <dir>) makes them before <target> and tells it the folder.
# Run as cmake -DZINT=<zint> -DDIR=<dir> -P ReaderClassImages.cmake: makes them.
if(CMAKE_SCRIPT_MODE_FILE)
    file(MAKE_DIRECTORY ${DIR})
    function(run_zint)
        execute_process(COMMAND ${ZINT} ${ARGN} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "zint ${ARGN} failed")
        endif()
    endfunction()
    function(dump_zint name)
        execute_process(COMMAND ${ZINT} ${ARGN} --dump OUTPUT_FILE ${DIR}/${name}.txt RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "zint ${ARGN} --dump failed")
        endif()
    endfunction()
    run_zint(-b 29 -d 0950110153000 -o databar.bmp)
    run_zint(-b 29 --reverse -d 0950110153000 -o databar-reverse.bmp)
    run_zint(-b 58 --scale=2 -d HELLO -o qr.bmp)
    run_zint(-b 58 --scale=2 --reverse -d HELLO -o qr-reverse.bmp)
    foreach(data 12345 01234 123456789 12345678901)
        dump_zint(postnet-${data} -b 40 -d ${data})
    endforeach()
    dump_zint(ean13 -b 13 -d 590123412345)
    file(TOUCH ${DIR}/made.stamp)
    return()
endif()

set(SOLVAREN_READER_CLASS_IMAGES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(solvaren_reader_class_images target dir)
    add_custom_command(OUTPUT ${dir}/made.stamp
        COMMAND ${CMAKE_COMMAND} -DZINT=${SOLVAREN_ZINT} -DDIR=${dir} -P ${SOLVAREN_READER_CLASS_IMAGES_SCRIPT}
        DEPENDS ${SOLVAREN_READER_CLASS_IMAGES_SCRIPT}
        COMMENT "zint symbols for the reader class tests")
    add_custom_target(${target}_images DEPENDS ${dir}/made.stamp)
    add_dependencies(${target} ${target}_images)
    target_compile_definitions(${target} PRIVATE SOLVAREN_READER_CLASS_FIXTURE_DIR="${dir}")
endfunction()
