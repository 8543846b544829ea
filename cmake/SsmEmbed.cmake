# cmake -DINPUT=<file> -DOUTPUT=<stem> -DSYMBOL=<name> [-DNAMESPACE=<namespace>] -P SsmEmbed.cmake
# Writes <stem>.h and <stem>.cpp holding the file's bytes as <namespace>::<name> and <name>Size; the namespace is
# Solvaren::Modules unless given (module containers, and the writer's font).
if(NOT DEFINED NAMESPACE)
    set(NAMESPACE Solvaren::Modules)
endif()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(header ${OUTPUT}.h NAME)
get_filename_component(source ${INPUT} NAME)
file(WRITE ${OUTPUT}.h
"// Generated from ${source} by cmake/SsmEmbed.cmake.
#pragma once

#include <cstddef>

namespace ${NAMESPACE} {
extern const unsigned char ${SYMBOL}[];
extern const std::size_t ${SYMBOL}Size;
} // namespace ${NAMESPACE}
")
file(WRITE ${OUTPUT}.cpp
"// Generated from ${source} by cmake/SsmEmbed.cmake.
#include \"${header}\"

namespace ${NAMESPACE} {
const unsigned char ${SYMBOL}[] = {
    ${bytes}
};
const std::size_t ${SYMBOL}Size = ${size};
} // namespace ${NAMESPACE}
")
