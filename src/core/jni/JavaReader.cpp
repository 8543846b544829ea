/*
 * Reads the settings of a Java reader object into ReaderParameters. It starts from the defaults
 * and replaces a value when its field can be read, so a missing field is not an error. A field
 * that exists but holds null does count as read, and gives zero. Local references obtained on the
 * way are released within each getter.
 */
#include "core/jni/JavaReader.h"

#include "core/jni/JavaObjects.h"

namespace Solvaren {

ReaderParameters JavaReader::FillParameters() const {
    // Works on a copy, so the shared defaults stay unchanged.
    ReaderParameters parameters = DefaultReaderParameters;
    uint64_t mask = 0;
    if (GetBarcodeTypes(&mask)) {
        parameters.BarcodeTypes = mask;
    }
    int32_t orientation = 0;
    if (GetOrientation(&orientation)) {
        parameters.Orientation = orientation;
    }
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    if (GetArea(&left, &top, &right, &bottom)) {
        parameters.Left = left;
        parameters.Top = top;
        parameters.Right = right;
        parameters.Bottom = bottom;
    }
    jint scanDistance = 0;
    if (GetIntField("_scanDistance", &scanDistance)) {
        parameters.ScanDistance = scanDistance;
    }
    // The flags need no temporary: a failed lookup leaves the target untouched, and with it the
    // default.
    GetBooleanField("_royalMailVariableLengthDecoding", &parameters.RoyalMailVariableLengthDecoding);
    GetBooleanField("_additionalReadingPass", &parameters.AdditionalReadingPass);
    GetBooleanField("_code39StartStopPatternsAreMandatory", &parameters.Code39StartStopPatternsAreMandatory);
    // Leaves no exception pending, since the caller goes straight on to pin the image through JNI.
    JavaClearFailure(m_env);
    return parameters;
}

// ORs the masks of the array's elements: masks 1 and 4 give 5. A null or empty array gives mask 0
// and returns true, which replaces the default types.
bool JavaReader::GetBarcodeTypes(uint64_t* mask) const {
    JavaBarcodeType prototype(m_env);
    // A leading "[" makes this the signature of an array of BarcodeType.
    const std::string signature = "[" + prototype.ObjectSignature();
    jobject arrayObject = nullptr;
    if (!GetObjectField("_barcodeTypes", signature.c_str(), &arrayObject)) {
        return false;
    }
    LocalRef array(m_env, arrayObject);
    JavaObjectArray types(m_env);
    if (!types.Wrap(static_cast<jobjectArray>(array.Get()))) {
        JavaClearFailure(m_env);
        return false;
    }
    uint64_t combined = 0;
    for (jsize i = 0; i < types.Length(); ++i) {
        LocalRef element(m_env, m_env->GetObjectArrayElement(types.Array(), i));
        // An element that cannot be read is skipped, and the others still count. A null element
        // adds 0.
        if (JavaClearFailure(m_env)) {
            continue;
        }
        combined |= static_cast<uint64_t>(JavaBarcodeType(m_env, element.Get()).GetMask());
    }
    *mask = combined;
    return true;
}

// The Java ordinal is used directly as the native value, so the order of the Java enum's constants
// matters. A null field gives 0.
bool JavaReader::GetOrientation(int32_t* orientation) const {
    JavaOrientation value(m_env);
    if (!GetObjectFieldInto("_orientation", value)) {
        return false;
    }
    LocalRef owner(m_env, value.Object());
    *orientation = value.Ordinal();
    return true;
}

// Turns x, y, width and height into edges, the reverse of JavaRectangle::FromArea: x 10 and width
// 100 give left 10 and right 110.
bool JavaReader::GetArea(int64_t* left, int64_t* top, int64_t* right, int64_t* bottom) const {
    JavaRectangle area(m_env);
    if (!GetObjectFieldInto("_area", area)) {
        return false;
    }
    LocalRef owner(m_env, area.Object());
    // A null area is reported as four zeros and counts as read, so it overrides the default area.
    if (area.IsNull()) {
        *left = *top = *right = *bottom = 0;
        return true;
    }
    jint x = 0, y = 0, width = 0, height = 0;
    // The outputs are written after all four reads succeed, so a failure never leaves a
    // half-filled area.
    if (!area.GetIntField("x", &x) || !area.GetIntField("y", &y) || !area.GetIntField("width", &width) ||
        !area.GetIntField("height", &height)) {
        return false;
    }
    // 64-bit sums: x + width of two ints cannot wrap here, so an area past the image stays past it.
    *left = x;
    *top = y;
    *right = static_cast<int64_t>(x) + width;
    *bottom = static_cast<int64_t>(y) + height;
    return true;
}

} // namespace Solvaren
