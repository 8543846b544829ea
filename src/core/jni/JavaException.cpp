#include "core/jni/JavaException.h"

#include "core/jni/JavaValueText.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

namespace Solvaren {

JavaException JavaException::FromError(JNIEnv* env, int code, const char* text) {
    JavaException exception(env);
    LocalRef cls(env, env->FindClass(exception.GetClassName()));
    if (JavaFailed(env) || !cls) {
        return exception;
    }
    jmethodID constructor = env->GetMethodID(cls.Get(), "<init>", "(ILjava/lang/String;)V");
    if (JavaFailed(env) || constructor == nullptr) {
        return exception;
    }
    jstring message = nullptr;
    if (text != nullptr) {
        const size_t length = std::strlen(text);
        const std::u16string converted =
            JavaValueText(std::span(reinterpret_cast<const uint8_t*>(text), std::min<size_t>(length, INT32_MAX)));
        message =
            env->NewString(reinterpret_cast<const jchar*>(converted.data()), static_cast<jsize>(converted.size()));
        if (JavaFailed(env)) {
            return exception;
        }
    }
    LocalRef owner(env, message);
    jobject object = env->NewObject(cls.Get(), constructor, static_cast<jint>(code), message);
    if (!JavaFailed(env)) {
        exception.SetObject(object);
    }
    return exception;
}

} // namespace Solvaren
