# Included by a module project (built with MingwToolchain.cmake): solvaren_module(<name> <C sources>)
# builds <name>.dll to the module contract:
# - a PE32+ x64 DLL whose request entry ModuleEntry is export ordinal 6 (ModuleEntry.def);
# - imports only from "ZELX20.dll" and the emulated "KERNEL32.dll" subset, through import libraries made
#   by dlltool from our .def files; no other library is linked, so nothing else can be imported;
# - no C library, no TLS, no stack protector, no data auto-import, nothing that touches the TEB; the
#   module's own memcpy/memset (ModuleMemory.c) and libgcc, linked statically, for ___chkstk_ms;
# - 64-bit base relocations only, no debug directory, no timestamp (reproducible images), stripped, so
#   that no symbol table follows the sections and a truncated image fails to load.
# The image entry point is the module's DllEntry (image base, reason, reserved) -> 1.
cmake_minimum_required(VERSION 3.25)

get_filename_component(SOLVAREN_MODULE_SDK ${CMAKE_CURRENT_LIST_DIR}/../src/runtime/modules ABSOLUTE)
# Windows targets link kernel32, user32 and others by default; a module must not see them.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

set(SOLVAREN_IMPORT_DIR ${CMAKE_BINARY_DIR}/import)
file(MAKE_DIRECTORY ${SOLVAREN_IMPORT_DIR})
set(SOLVAREN_IMPORT_LIBRARIES)
foreach(library ZELX20 KERNEL32)
    set(archive ${SOLVAREN_IMPORT_DIR}/libzel${library}.a)
    add_custom_command(OUTPUT ${archive}
        COMMAND ${SOLVAREN_MINGW_DLLTOOL} --input-def ${SOLVAREN_MODULE_SDK}/${library}.def
                --output-lib ${archive}
        DEPENDS ${SOLVAREN_MODULE_SDK}/${library}.def
        COMMENT "Import library ${library} for modules")
    list(APPEND SOLVAREN_IMPORT_LIBRARIES ${archive})
endforeach()
add_custom_target(solvaren_import_libraries DEPENDS ${SOLVAREN_IMPORT_LIBRARIES})

function(solvaren_module name)
    add_library(${name} SHARED ${ARGN} ${SOLVAREN_MODULE_SDK}/ModuleMemory.c ${SOLVAREN_MODULE_SDK}/ModuleEntry.def)
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".dll" C_STANDARD 11 C_EXTENSIONS OFF)
    target_include_directories(${name} PRIVATE ${SOLVAREN_MODULE_SDK})
    target_compile_options(${name} PRIVATE
        -O2 -ftree-vectorize -fvect-cost-model=cheap -ffreestanding -fno-stack-protector -fno-tree-loop-distribute-patterns -fno-asynchronous-unwind-tables
        -Wall -Wextra -Wpedantic -Werror)
    target_link_options(${name} PRIVATE
        -nostdlib -nostartfiles -s
        -Wl,--entry=DllEntry -Wl,--no-insert-timestamp -Wl,--dynamicbase
        -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc)
    target_link_libraries(${name} PRIVATE ${SOLVAREN_IMPORT_LIBRARIES} gcc)
    add_dependencies(${name} solvaren_import_libraries)
endfunction()
