#pragma once

#include "core/ReadingApi.h"
#include "core/jni/JavaClass.h"

#include <cstdint>
#include <jni.h>

namespace Solvaren {

// The Java BarcodeReader whose option fields fill the reading API's parameters.
class JavaReader : public JavaClass {
public:
    JavaReader(JNIEnv* env, jobject object) : JavaClass(env, object) {}
    const char* GetClassName() const override { return "com/quorvane/solvaren/BarcodeReader"; }

    // DefaultReaderParameters overwritten by every option field that can be read; a field that cannot be
    // read leaves its default. Leaves no Java exception pending.
    ReaderParameters FillParameters() const;

    // OR of getMask over _barcodeTypes; a null array counts as empty (0).
    bool GetBarcodeTypes(uint64_t* mask) const;
    // The ordinal of _orientation; 0 for null.
    bool GetOrientation(int32_t* orientation) const;
    // _area as left, top, right, bottom with 64-bit sums; a null rectangle is the whole image (all 0).
    bool GetArea(int64_t* left, int64_t* top, int64_t* right, int64_t* bottom) const;
};

} // namespace Solvaren
