#pragma once

#include "core/jni/JavaClass.h"

#include <cstdint>
#include <jni.h>

namespace Solvaren {

// A Java object array and its length; the class name is not used.
class JavaObjectArray : public JavaClass {
public:
    explicit JavaObjectArray(JNIEnv* env) : JavaClass(env, nullptr) {}
    const char* GetClassName() const override { return ""; }

    // A new array of count null elements; empty with the Java error pending when it cannot be made.
    bool Create(jsize count, jclass elementClass);
    // Keeps a null array as an empty one.
    bool Wrap(jobjectArray array);
    bool SetElement(jsize index, jobject element) const;
    jsize Length() const { return m_length; }
    jobjectArray Array() const { return static_cast<jobjectArray>(m_object); }

private:
    jsize m_length = 0;
};

class JavaRectangle : public JavaClass {
public:
    explicit JavaRectangle(JNIEnv* env, jobject object = nullptr) : JavaClass(env, object) {}
    const char* GetClassName() const override { return "java/awt/Rectangle"; }

    // new Rectangle(left, top, right - left, bottom - top), each value saturated to int. Empty with the Java
    // error pending when the class or its constructor is missing or the object cannot be made.
    static JavaRectangle FromArea(JNIEnv* env, int64_t left, int64_t top, int64_t right, int64_t bottom);
};

class JavaPoint : public JavaClass {
public:
    explicit JavaPoint(JNIEnv* env, jobject object = nullptr) : JavaClass(env, object) {}
    const char* GetClassName() const override { return "java/awt/Point"; }

    // new Point(x, y), saturated to int; empty with the Java error pending on failure.
    static JavaPoint FromXY(JNIEnv* env, int64_t x, int64_t y);
};

// A Java enum constant.
class JavaEnum : public JavaClass {
public:
    using JavaClass::JavaClass;
    // ordinal(); 0 for null or when it cannot be called.
    jint Ordinal() const;
};

class JavaBarcodeType : public JavaEnum {
public:
    explicit JavaBarcodeType(JNIEnv* env, jobject object = nullptr) : JavaEnum(env, object) {}
    const char* GetClassName() const override { return "com/quorvane/solvaren/BarcodeType"; }

    // BarcodeType.getMask(this); 0 for null or when it cannot be called.
    int64_t GetMask() const;
    // The constant named for a type-mask bit (UNKNOWN for 0); empty for a value without a name or a missing
    // constant.
    static JavaBarcodeType FromType(JNIEnv* env, uint64_t type);
};

class JavaOrientation : public JavaEnum {
public:
    explicit JavaOrientation(JNIEnv* env, jobject object = nullptr) : JavaEnum(env, object) {}
    const char* GetClassName() const override { return "com/quorvane/solvaren/Orientation"; }
};

// The pinned bytes of a Java byte array, released without copying back (JNI_ABORT): the array is never
// changed. Bytes() is null for a null array and, with the Java error pending, when pinning failed.
class JavaByteArrayElements {
public:
    JavaByteArrayElements(JNIEnv* env, jbyteArray array);
    JavaByteArrayElements(const JavaByteArrayElements&) = delete;
    JavaByteArrayElements& operator=(const JavaByteArrayElements&) = delete;
    ~JavaByteArrayElements();

    const jbyte* Bytes() const { return m_elements; }
    jsize Length() const { return m_length; }

private:
    JNIEnv* m_env;
    jbyteArray m_array;
    jbyte* m_elements = nullptr;
    jsize m_length = 0;
};

} // namespace Solvaren
