#include "readers/linear/ScanLineResults.h"

void ScanLineResults::Release() {
    std::vector<ScanLineResult>().swap(Entries);
    Count = 0;
}
