# solvaren_modules(<target> NAME <project> SOURCE_DIR <dir> MODULES <module>... [RESOURCES <library>])
# Builds the module project in <dir> (a CMakeLists.txt that includes SolvarenModuleRules.cmake) with the
# mingw toolchain, packs each <module>.dll into <module>.ssm with ssmpack, and compiles each container
# into <target> as the array Solvaren::Modules::k<Module>Ssm (module name with a capital first letter)
# declared in "<project>/<module>Ssm.h". The images' paths go to the global property SOLVAREN_MODULE_IMAGES.
# With RESOURCES (Windows), the containers become resources of type "SSM" named <MODULE>, language 1033,
# in the OBJECT library <library>, whose objects every program linking <target> gets: the linker would drop
# resources from a static library.
include(ExternalProject)

find_program(SOLVAREN_MINGW_GCC x86_64-w64-mingw32-gcc REQUIRED)
find_program(SOLVAREN_MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(SOLVAREN_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)

# A cross build runs the build machine's own ssmpack, made once by the host tools project.
if(CMAKE_CROSSCOMPILING AND NOT TARGET solvaren_host_tools)
    set(SOLVAREN_HOST_TOOLS_DIR ${PROJECT_BINARY_DIR}/host-tools)
    ExternalProject_Add(solvaren_host_tools
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/host
        BINARY_DIR ${SOLVAREN_HOST_TOOLS_DIR}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        BUILD_ALWAYS ON
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${SOLVAREN_HOST_TOOLS_DIR}/ssmpack)
    set(SOLVAREN_SSMPACK ${SOLVAREN_HOST_TOOLS_DIR}/ssmpack CACHE INTERNAL "")
    set(SOLVAREN_SSMPACK_DEPENDS solvaren_host_tools ${SOLVAREN_HOST_TOOLS_DIR}/ssmpack CACHE INTERNAL "")
elseif(NOT CMAKE_CROSSCOMPILING)
    set(SOLVAREN_SSMPACK ssmpack CACHE INTERNAL "")
    set(SOLVAREN_SSMPACK_DEPENDS ssmpack CACHE INTERNAL "")
endif()

function(solvaren_modules target)
    cmake_parse_arguments(ARG "" "NAME;SOURCE_DIR;RESOURCES" "MODULES" ${ARGN})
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
    set(containers)
    set(resource_lines "LANGUAGE 9, 1\n")
    foreach(module ${ARG_MODULES})
        string(TOUPPER ${module} resource_name)
        string(APPEND resource_lines "${resource_name} SSM \"${binary}/${module}.ssm\"\n")
        list(APPEND containers ${binary}/${module}.ssm)
        string(SUBSTRING ${module} 0 1 first)
        string(TOUPPER ${first} first)
        string(SUBSTRING ${module} 1 -1 rest)
        set(stem ${generated}/${ARG_NAME}/${module}Ssm)
        add_custom_command(OUTPUT ${binary}/${module}.ssm
            COMMAND ${SOLVAREN_SSMPACK} ${binary}/${module}.dll ${binary}/${module}.ssm
            DEPENDS ${binary}/${module}.dll ${SOLVAREN_SSMPACK_DEPENDS}
            COMMENT "Packing module ${module}")
        if(ARG_RESOURCES)
            continue()
        endif()
        add_custom_command(OUTPUT ${stem}.cpp ${stem}.h
            COMMAND ${CMAKE_COMMAND} -DINPUT=${binary}/${module}.ssm -DOUTPUT=${stem} -DSYMBOL=k${first}${rest}Ssm
                    -P ${PROJECT_SOURCE_DIR}/cmake/SsmEmbed.cmake
            DEPENDS ${binary}/${module}.ssm ${PROJECT_SOURCE_DIR}/cmake/SsmEmbed.cmake
            COMMENT "Embedding module ${module}")
        target_sources(${target} PRIVATE ${stem}.cpp)
    endforeach()
    if(ARG_RESOURCES)
        set(script ${generated}/${ARG_NAME}.rc)
        file(WRITE ${script} "${resource_lines}")
        add_library(${ARG_RESOURCES} OBJECT ${script} ${containers})
        set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS "${containers}")
        target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${ARG_RESOURCES}>)
        add_dependencies(${target} ${ARG_RESOURCES})
    else()
        target_include_directories(${target} PRIVATE ${generated})
    endif()
    set_property(GLOBAL APPEND PROPERTY SOLVAREN_MODULE_IMAGES ${images})
endfunction()
