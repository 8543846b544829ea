/*
 * Converts between native values and the Java objects used by the reader: arrays, rectangles,
 * points, enum constants and pinned bytes. Factories for new objects leave a Java error pending on
 * failure, whereas the enum queries clear theirs and fall back to 0 or an empty wrapper.
 * References held by the wrappers are not freed here; the caller's LocalRef or LocalFrame does
 * that.
 */
#include "core/jni/JavaObjects.h"

#include "core/BarcodeTypes.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <climits>
#include <string>

namespace Solvaren {

bool JavaObjectArray::Create(jsize count, jclass elementClass) {
    jobjectArray array = m_env->NewObjectArray(count, elementClass, nullptr);
    if (JavaFailed(m_env) || array == nullptr) {
        m_object = nullptr;
        m_length = 0;
        return false;
    }
    m_object = array;
    m_length = count;
    return true;
}

// Takes no ownership of the array. False means that the length could not be read and the Java
// error is still pending.
bool JavaObjectArray::Wrap(jobjectArray array) {
    m_object = array;
    m_length = 0;
    if (array == nullptr) {
        return true;
    }
    m_length = m_env->GetArrayLength(array);
    return !JavaFailed(m_env);
}

// The range check comes first, so a bad index returns false without raising a Java exception.
bool JavaObjectArray::SetElement(jsize index, jobject element) const {
    if (IsNull() || index < 0 || index >= m_length) {
        return false;
    }
    m_env->SetObjectArrayElement(Array(), index, element);
    return !JavaFailed(m_env);
}

JavaRectangle JavaRectangle::FromArea(JNIEnv* env, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    JavaRectangle rectangle(env);
    const jint x = ClampToInt(left);
    const jint y = ClampToInt(top);
    // The subtraction is done in 128 bits because two 64-bit edges can differ by more than int64_t
    // holds. Left 10 and right 110 give width 100; the extreme edges saturate instead of wrapping.
    const jint width = ClampToInt(static_cast<Int128>(right) - left);
    const jint height = ClampToInt(static_cast<Int128>(bottom) - top);
    rectangle.SetObject(NewJavaObject(env, rectangle.GetClassName(), "(IIII)V", x, y, width, height));
    return rectangle;
}

JavaPoint JavaPoint::FromXY(JNIEnv* env, int64_t x, int64_t y) {
    JavaPoint point(env);
    point.SetObject(NewJavaObject(env, point.GetClassName(), "(II)V", ClampToInt(x), ClampToInt(y)));
    return point;
}

// A result of 0 is ambiguous: it is the first constant's ordinal as well as the fallback.
jint JavaEnum::Ordinal() const {
    if (IsNull()) {
        return 0;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return 0;
    }
    jmethodID ordinal = m_env->GetMethodID(cls.Get(), "ordinal", "()I");
    if (JavaClearFailure(m_env) || ordinal == nullptr) {
        return 0;
    }
    const jint value = m_env->CallIntMethod(m_object, ordinal);
    return JavaClearFailure(m_env) ? 0 : value;
}

// Calls a static Java method that takes the constant as its argument, so the bit values come from
// the Java side.
int64_t JavaBarcodeType::GetMask() const {
    if (IsNull()) {
        return 0;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return 0;
    }
    // Yields "(Lcom/quorvane/solvaren/BarcodeType;)J": one BarcodeType in, a long out.
    const std::string signature = "(" + ObjectSignature() + ")J";
    jmethodID getMask = m_env->GetStaticMethodID(cls.Get(), "getMask", signature.c_str());
    if (JavaClearFailure(m_env) || getMask == nullptr) {
        return 0;
    }
    const jlong mask = m_env->CallStaticLongMethod(cls.Get(), getMask, m_object);
    return JavaClearFailure(m_env) ? 0 : mask;
}

JavaBarcodeType JavaBarcodeType::FromType(JNIEnv* env, uint64_t type) {
    JavaBarcodeType constant(env);
    const auto name = TypeNameOf(type);
    if (!name) {
        return constant;
    }
    jobject object = nullptr;
    // Enum constants are static fields of their own class, so the type's name serves as the field
    // name.
    if (constant.GetStaticObjectField(std::string(*name).c_str(), constant.ObjectSignature().c_str(), &object)) {
        constant.SetObject(object);
    }
    // GetStaticObjectField can return false with its exception pending; an absent constant must
    // not disturb the caller's next JNI call.
    JavaClearFailure(env);
    return constant;
}

// On failure the Java error stays pending for the caller to check. A failed pin leaves the length
// set but the elements null, so the length alone does not prove that bytes are there.
JavaByteArrayElements::JavaByteArrayElements(JNIEnv* env, jbyteArray array) : m_env(env), m_array(array) {
    if (array == nullptr) {
        return;
    }
    m_length = env->GetArrayLength(array);
    if (JavaFailed(env)) {
        m_length = 0;
        return;
    }
    m_elements = env->GetByteArrayElements(array, nullptr);
    if (JavaFailed(env)) {
        m_elements = nullptr;
    }
}

JavaByteArrayElements::~JavaByteArrayElements() {
    // Elements are released just when pinning succeeded; the call is permitted even with an
    // exception pending.
    if (m_elements != nullptr) {
        m_env->ReleaseByteArrayElements(m_array, m_elements, JNI_ABORT);
    }
}

} // namespace Solvaren
