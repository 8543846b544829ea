# Runs a copy of the Windows test program in a folder of its own, beside a kestovazeldll.ini whose "tempdir"
# is a folder under it (MODE relative) or the same folder written with its drive letter (MODE drive), and
# checks that family 77's temporary file goes there and is gone afterwards.
# -DWINE_RUN=... -DPROGRAM=... -DDIR=... -DMODE=relative|drive
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/modules)
file(COPY ${PROGRAM} DESTINATION ${DIR})
get_filename_component(name ${PROGRAM} NAME)
# wine's drive Z: is the root of the file system.
string(REPLACE "/" "\\" windows_dir "Z:${DIR}")
if(MODE STREQUAL "relative")
    set(value "modules")
else()
    set(value "${windows_dir}\\modules")
endif()
file(WRITE ${DIR}/kestovazeldll.ini "[zeldll]\r\ntempdir=${value}\r\n")
set(ENV{SOLVAREN_EXPECTED_MODULE_FOLDER} "${windows_dir}\\modules\\")
execute_process(COMMAND ${WINE_RUN} ${DIR}/${name} --gtest_filter=TempFileRuntime.FamilySeventySeven*
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the program beside the ini failed (${result})")
endif()
file(GLOB left ${DIR}/modules/*)
if(left)
    message(FATAL_ERROR "temporary files left behind: ${left}")
endif()
file(REMOVE_RECURSE ${DIR})
