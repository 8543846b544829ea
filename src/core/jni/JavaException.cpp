/*
 * Builds a Java BarcodeException from a code and C text; null text becomes a null message, and a
 * failed step gives an empty wrapper.
 */
#include "core/jni/JavaException.h"

#include <cstring>
#include <span>

namespace Solvaren {

JavaException JavaException::FromError(JNIEnv* env, int code, const char* text) {
    JavaException exception(env);
    jstring message = nullptr;
    if (text != nullptr) {
        message = NewJavaText(env, std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
        if (message == nullptr) {
            return exception;
        }
    }
    // Drops the message's local reference on return; the exception's own reference passes to the
    // caller.
    LocalRef owner(env, message);
    exception.SetObject(
        NewJavaObject(env, exception.GetClassName(), "(ILjava/lang/String;)V", static_cast<jint>(code), message));
    return exception;
}

} // namespace Solvaren
