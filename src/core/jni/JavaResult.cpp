/*
 * Builds a Java result object from one native record. FromRecord creates the empty object first
 * and then fills it field by field; nested areas, points and types come from their own wrapper
 * classes, and a scoped owner holds each one just long enough to store it. The value is stored
 * twice, as text and as raw bytes, through the two setters that convert native bytes. A failure to
 * make an object ends the work with an empty wrapper and leaves the exception for the caller.
 */
#include "core/jni/JavaResult.h"

#include "core/SaturatingCast.h"
#include "core/jni/JavaObjects.h"

#include <algorithm>
#include <climits>
#include <span>

namespace Solvaren {

bool JavaResult::SetStringField(const char* name, const unsigned char* bytes, int64_t length) const {
    jstring text = nullptr;
    if (bytes != nullptr && length > 0) {
        text = NewJavaText(m_env, std::span(bytes, static_cast<size_t>(length)));
        if (text == nullptr) {
            return false;
        }
    }
    // Null or zero-length input reaches this point with a null string, which is still stored, so
    // the field ends up null.
    LocalRef owner(m_env, text);
    return SetObjectField(name, "Ljava/lang/String;", text);
}

bool JavaResult::SetByteArrayField(const char* name, const unsigned char* bytes, int64_t length) const {
    // A Java array length is a 32-bit int, so longer input is cut at INT32_MAX. A length of -5 or
    // a null pointer gives an empty array, where the string setter stores null.
    const int64_t count = bytes != nullptr ? std::clamp<int64_t>(length, 0, INT32_MAX) : 0;
    LocalRef array(m_env, m_env->NewByteArray(static_cast<jsize>(count)));
    if (JavaFailed(m_env) || !array) {
        return false;
    }
    if (count > 0) {
        m_env->SetByteArrayRegion(array.Get(), 0, static_cast<jsize>(count), reinterpret_cast<const jbyte*>(bytes));
        if (JavaFailed(m_env)) {
            return false;
        }
    }
    return SetObjectField(name, "[B", array.Get());
}

JavaResult JavaResult::FromRecord(JNIEnv* env, const ReadResultRecord& record) {
    JavaResult result(env);
    result.SetObject(NewJavaObject(env, result.GetClassName(), "()V"));
    if (result.IsNull()) {
        return result;
    }
    // Each helper clears its own lookup failures; what stays pending is a failure to make an object.
    auto failed = [&] {
        if (!JavaFailed(env)) {
            return false;
        }
        // The caller gets a fresh empty wrapper instead of this half-filled object, so its local
        // reference has to be dropped here.
        env->DeleteLocalRef(result.Object());
        return true;
    };

    {
        JavaRectangle area = JavaRectangle::FromArea(env, record.left, record.top, record.right, record.bottom);
        if (failed()) {
            return JavaResult(env);
        }
        LocalRef owner(env, area.Object());
        result.SetObjectFieldFrom("area", area);
    }
    result.SetIntField("confidence", ClampToInt(record.confidence));
    result.SetIntField("skew", ClampToInt(record.skew));
    const int64_t corners[4][2] = {{record.point1x, record.point1y},
                                   {record.point2x, record.point2y},
                                   {record.point3x, record.point3y},
                                   {record.point4x, record.point4y}};
    // Names and corners are paired by index, so both arrays must keep the same order.
    const char* const names[4] = {"point1", "point2", "point3", "point4"};
    for (int i = 0; i < 4; ++i) {
        JavaPoint point = JavaPoint::FromXY(env, corners[i][0], corners[i][1]);
        if (failed()) {
            return JavaResult(env);
        }
        LocalRef owner(env, point.Object());
        result.SetObjectFieldFrom(names[i], point);
    }
    {
        JavaBarcodeType type = JavaBarcodeType::FromType(env, record.type);
        LocalRef owner(env, type.Object());
        // A null type is not stored, and the field keeps what the constructor gave it.
        if (!type.IsNull()) {
            result.SetObjectFieldFrom("type", type);
        }
    }
    result.SetStringField("value", record.value, record.valueLength);
    if (failed()) {
        return JavaResult(env);
    }
    // The array takes the bytes as they are, including a final NUL that the text form drops.
    result.SetByteArrayField("valueAsByte", record.value, record.valueLength);
    if (failed()) {
        return JavaResult(env);
    }
    return result;
}

} // namespace Solvaren
