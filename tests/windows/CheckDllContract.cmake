# cmake -DOBJDUMP=<objdump> -DIMAGE=<dll> -P CheckDllContract.cmake
# The DLL as objdump -p sees it: the native method its only export, KERNEL32.dll, msvcrt.dll and, for the GDI
# canvas and font, GDI32.dll and USER32.dll its only imports, and both engine modules among its resources of
# type SSM in language 1033.
execute_process(COMMAND ${OBJDUMP} -p ${IMAGE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -p ${IMAGE} failed")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]*" libraries "${dump}")
list(SORT libraries)
if(NOT libraries STREQUAL "DLL Name: GDI32.dll;DLL Name: KERNEL32.dll;DLL Name: USER32.dll;DLL Name: msvcrt.dll")
    message(SEND_ERROR "imports from GDI32.dll, KERNEL32.dll, USER32.dll and msvcrt.dll only (found: ${libraries})")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" table "${dump}")
string(REGEX MATCHALL "\\] [A-Za-z_][A-Za-z0-9_@]*" exports "${CMAKE_MATCH_1}")
if(NOT exports STREQUAL "] Java_com_quorvane_solvaren_BarcodeReader__1analyze")
    message(SEND_ERROR "the native method the only export (found: ${exports})")
endif()

# Type SSM, then each name followed by its language table with the one entry 0x409.
if(NOT dump MATCHES "Entry: name: [^\n]*: SSM,")
    message(SEND_ERROR "no resources of type SSM")
endif()
foreach(name ZELX5420 ZELX8820)
    if(NOT dump MATCHES "Entry: name: [^\n]*: ${name},[^\n]*\n[^\n]*Language Table[^\n]*IDs: 1\n[^\n]*Entry: ID: 0x000409,")
        message(SEND_ERROR "no resource ${name} of type SSM in language 1033")
    endif()
endforeach()
