# cmake -DOBJDUMP=<objdump> -DIMAGE=<module.dll> [-DLIBRARIES=<names>] [-DNO_RELOCATIONS=ON] -P CheckModuleContract.cmake
# Fails unless the image keeps the module contract in the form objdump -p reports it.
execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -p ${IMAGE} failed")
endif()
set(failures)

string(REGEX MATCHALL "DLL Name: [^\n]*" libraries "${dump}")
list(SORT libraries)
# LIBRARIES: the imported libraries expected, sorted (by default both built-in ones).
if(NOT DEFINED LIBRARIES)
    set(LIBRARIES "KERNEL32.dll;ZELX20.dll")
endif()
list(TRANSFORM LIBRARIES PREPEND "DLL Name: " OUTPUT_VARIABLE expected)
if(NOT libraries STREQUAL expected)
    list(APPEND failures "imports from ${LIBRARIES} only (found: ${libraries})")
endif()
# NO_RELOCATIONS: the image holds no absolute address at all, so it carries no relocation directory.
if(NO_RELOCATIONS)
    set(relocation_check "Entry 5 0+ 0+ Base Relocation Directory|no relocation directory")
else()
    set(relocation_check "reloc +[0-9]+ offset +[0-9a-f]+ \\[[0-9a-f]+\\] DIR64|64-bit base relocations")
endif()
# Each pattern must appear: what it stands for.
foreach(check
        "\\+base\\[ *6\\]|an export with ordinal 6"
        "Magic[\t ]+020b|a PE32+ image"
        "Entry 6 0+ 0+ Debug Directory|no debug directory"
        "Entry 9 0+ 0+ Thread Storage|no TLS directory"
        "Time/Date[\t ]+Thu Jan  1 00:00:00 1970|no timestamp"
        "symbols stripped|a stripped image"
        "${relocation_check}")
    string(FIND "${check}" "|" bar REVERSE)
    string(SUBSTRING "${check}" 0 ${bar} pattern)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${check}" ${bar} -1 meaning)
    if(NOT dump MATCHES "${pattern}")
        list(APPEND failures "${meaning}")
    endif()
endforeach()
string(REGEX MATCHALL "reloc +[0-9]+ offset +[0-9a-f]+ \\[[0-9a-f]+\\] [A-Z0-9_]+" relocations "${dump}")
foreach(relocation ${relocations})
    if(NOT relocation MATCHES "(DIR64|ABSOLUTE)$")
        list(APPEND failures "64-bit relocations only: ${relocation}")
    endif()
endforeach()

if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "${IMAGE} breaks the module contract:\n  ${failures}")
endif()
