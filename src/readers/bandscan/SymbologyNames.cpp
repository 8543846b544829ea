/*
 * Copies a symbology's name out of the constant table after checking the index.
 */
#include "readers/bandscan/SymbologyNames.h"

std::string SymbologyName(int index) {
    if (index < 0 || index >= static_cast<int>(SymbologyNames.size())) {
        return {};
    }
    return std::string(SymbologyNames[static_cast<std::size_t>(index)]);
}
