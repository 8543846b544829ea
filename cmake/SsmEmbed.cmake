# cmake -DINPUT=<file.ssm> -DOUTPUT=<stem> -DSYMBOL=<name> -P SsmEmbed.cmake
# Writes <stem>.h and <stem>.cpp holding the container as Solvaren::Modules::<name> and <name>Size.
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

namespace Solvaren::Modules {
extern const unsigned char ${SYMBOL}[];
extern const std::size_t ${SYMBOL}Size;
} // namespace Solvaren::Modules
")
file(WRITE ${OUTPUT}.cpp
"// Generated from ${source} by cmake/SsmEmbed.cmake.
#include \"${header}\"

namespace Solvaren::Modules {
const unsigned char ${SYMBOL}[] = {
    ${bytes}
};
const std::size_t ${SYMBOL}Size = ${size};
} // namespace Solvaren::Modules
")
