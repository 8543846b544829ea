#pragma once

#include "core/jni/JavaClass.h"

#include <jni.h>

namespace Solvaren {

// A Java BarcodeException; further errors of the same call hang on nextException.
class JavaException : public JavaClass {
public:
    explicit JavaException(JNIEnv* env, jobject object = nullptr) : JavaClass(env, object) {}
    const char* GetClassName() const override { return "com/quorvane/solvaren/BarcodeException"; }

    // new BarcodeException(code, text); empty with the Java error pending when it cannot be made.
    static JavaException FromError(JNIEnv* env, int code, const char* text);
};

} // namespace Solvaren
