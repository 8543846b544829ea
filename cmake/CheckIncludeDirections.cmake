# Fails when an include runs against the layers: src/runtime includes nothing of core/, symbologies/ or
# readers/; no core file but the dispatcher's table (core/ReaderTable.cpp) includes a reader; a reader includes
# only its own folder's readers (the trace reader in readers/linear may include readers/linear/grey for the
# grey-level entry).
#   cmake -DSOURCE_DIR=<repo>/src -P cmake/CheckIncludeDirections.cmake
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(violations "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.c)
foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(folder ${source} DIRECTORY)
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
        get_filename_component(includedFolder ${included} DIRECTORY)
        set(bad FALSE)
        if(source MATCHES "^runtime/" AND included MATCHES "^(core|symbologies|readers)/")
            set(bad TRUE)
        elseif(source MATCHES "^core/" AND NOT source STREQUAL "core/ReaderTable.cpp" AND included MATCHES "^readers/")
            set(bad TRUE)
        elseif(source MATCHES "^readers/" AND included MATCHES "^readers/")
            if(NOT includedFolder STREQUAL folder AND
               NOT (folder STREQUAL "readers/linear" AND includedFolder STREQUAL "readers/linear/grey"))
                set(bad TRUE)
            endif()
        endif()
        if(bad)
            list(APPEND violations "src/${source} includes ${included}")
        endif()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
