# Warnings for our own targets; -Werror unless SOLVAREN_WERROR is off.
function(solvaren_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wundef -Wcast-align
                                             -Wimplicit-fallthrough
                                             $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
    if(SOLVAREN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
