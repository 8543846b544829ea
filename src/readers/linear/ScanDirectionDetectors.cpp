#include "core/BitmapView.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

int Reader1D::DetectRows(const tagBITMAP&, ScanPath&, const ScanParameters&) const {
    return -1;
}

int Reader1D::DetectColumns(const tagBITMAP&, ScanPath&, const ScanParameters&) const {
    return -1;
}

int Reader1D::DetectRisingDiagonals(const tagBITMAP&, ScanPath&, const ScanParameters&) const {
    return -1;
}

int Reader1D::DetectFallingDiagonals(const tagBITMAP&, ScanPath&, const ScanParameters&) const {
    return -1;
}
