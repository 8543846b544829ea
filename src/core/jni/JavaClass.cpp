#include "core/jni/JavaClass.h"

namespace Solvaren {

std::string JavaClass::ObjectSignature() const {
    return std::string("L") + GetClassName() + ";";
}

jclass JavaClass::FindOwnClass() const {
    jclass cls = m_env->FindClass(GetClassName());
    if (JavaClearFailure(m_env)) {
        return nullptr;
    }
    return cls;
}

jfieldID JavaClass::FindField(jclass cls, const char* name, const char* signature) const {
    jfieldID field = m_env->GetFieldID(cls, name, signature);
    if (JavaClearFailure(m_env)) {
        return nullptr;
    }
    return field;
}

bool JavaClass::GetIntField(const char* name, jint* out) const {
    if (IsNull()) {
        return false;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return false;
    }
    jfieldID field = FindField(cls.Get(), name, "I");
    if (field == nullptr) {
        return false;
    }
    *out = m_env->GetIntField(m_object, field);
    return true;
}

bool JavaClass::GetBooleanField(const char* name, bool* out) const {
    if (IsNull()) {
        return false;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return false;
    }
    jfieldID field = FindField(cls.Get(), name, "Z");
    if (field == nullptr) {
        return false;
    }
    *out = m_env->GetBooleanField(m_object, field) != JNI_FALSE;
    return true;
}

bool JavaClass::GetObjectField(const char* name, const char* signature, jobject* out) const {
    if (IsNull()) {
        return false;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return false;
    }
    jfieldID field = FindField(cls.Get(), name, signature);
    if (field == nullptr) {
        return false;
    }
    *out = m_env->GetObjectField(m_object, field);
    return true;
}

bool JavaClass::GetObjectFieldInto(const char* name, JavaClass& wrapper) const {
    jobject value = nullptr;
    if (!GetObjectField(name, wrapper.ObjectSignature().c_str(), &value)) {
        return false;
    }
    wrapper.SetObject(value);
    return true;
}

bool JavaClass::GetStaticObjectField(const char* name, const char* signature, jobject* out) const {
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return false;
    }
    jfieldID field = m_env->GetStaticFieldID(cls.Get(), name, signature);
    if (JavaClearFailure(m_env) || field == nullptr) {
        return false;
    }
    *out = m_env->GetStaticObjectField(cls.Get(), field);
    return !JavaFailed(m_env);
}

bool JavaClass::SetIntField(const char* name, jint value) const {
    if (IsNull()) {
        return false;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return false;
    }
    jfieldID field = FindField(cls.Get(), name, "I");
    if (field == nullptr) {
        return false;
    }
    m_env->SetIntField(m_object, field, value);
    return true;
}

bool JavaClass::SetObjectField(const char* name, const char* signature, jobject value) const {
    if (IsNull()) {
        return false;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return false;
    }
    jfieldID field = FindField(cls.Get(), name, signature);
    if (field == nullptr) {
        return false;
    }
    m_env->SetObjectField(m_object, field, value);
    return true;
}

bool JavaClass::SetObjectFieldFrom(const char* name, const JavaClass& wrapper) const {
    return SetObjectField(name, wrapper.ObjectSignature().c_str(), wrapper.Object());
}

} // namespace Solvaren
