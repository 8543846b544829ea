# solvaren_modules(<target> NAME <project> SOURCE_DIR <dir> MODULES <module>...)
# Builds the module project in <dir> (a CMakeLists.txt that includes SolvarenModuleRules.cmake) with the
# mingw toolchain, packs each <module>.dll into <module>.ssm with ssmpack, and compiles each container
# into <target> as the array Solvaren::Modules::k<Module>Ssm (module name with a capital first letter)
# declared in "<project>/<module>Ssm.h". The images' paths go to the global property SOLVAREN_MODULE_IMAGES.
include(ExternalProject)

find_program(SOLVAREN_MINGW_GCC x86_64-w64-mingw32-gcc REQUIRED)
find_program(SOLVAREN_MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(SOLVAREN_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)

function(solvaren_modules target)
    cmake_parse_arguments(ARG "" "NAME;SOURCE_DIR" "MODULES" ${ARGN})
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(binary ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME})
    set(images)
    foreach(module ${ARG_MODULES})
        list(APPEND images ${binary}/${module}.dll)
    endforeach()
    # The project's own build decides what is out of date; it runs every time and rewrites only what
    # changed, so the packing below reruns only for images that did.
    ExternalProject_Add(${ARG_NAME}
        SOURCE_DIR ${ARG_SOURCE_DIR}
        BINARY_DIR ${binary}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/MingwToolchain.cmake
                   -DCMAKE_BUILD_TYPE=Release
                   -DSOLVAREN_RULES=${PROJECT_SOURCE_DIR}/cmake/SolvarenModuleRules.cmake
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${images})
    foreach(module ${ARG_MODULES})
        string(SUBSTRING ${module} 0 1 first)
        string(TOUPPER ${first} first)
        string(SUBSTRING ${module} 1 -1 rest)
        set(stem ${generated}/${ARG_NAME}/${module}Ssm)
        add_custom_command(OUTPUT ${binary}/${module}.ssm
            COMMAND ssmpack ${binary}/${module}.dll ${binary}/${module}.ssm
            DEPENDS ${binary}/${module}.dll ssmpack
            COMMENT "Packing module ${module}")
        add_custom_command(OUTPUT ${stem}.cpp ${stem}.h
            COMMAND ${CMAKE_COMMAND} -DINPUT=${binary}/${module}.ssm -DOUTPUT=${stem} -DSYMBOL=k${first}${rest}Ssm
                    -P ${PROJECT_SOURCE_DIR}/cmake/SsmEmbed.cmake
            DEPENDS ${binary}/${module}.ssm ${PROJECT_SOURCE_DIR}/cmake/SsmEmbed.cmake
            COMMENT "Embedding module ${module}")
        target_sources(${target} PRIVATE ${stem}.cpp)
    endforeach()
    target_include_directories(${target} PRIVATE ${generated})
    set_property(GLOBAL APPEND PROPERTY SOLVAREN_MODULE_IMAGES ${images})
endfunction()
