/*
 * Gives the wrappers access to Java fields by name. An accessor finds the wrapper's class,
 * resolves the field ID with its signature, then reads or writes the value; nothing is cached, so
 * each access repeats the lookup. Failed lookups are cleared and reported as false, which lets
 * callers keep their defaults and go on making JNI calls.
 */
#include "core/jni/JavaClass.h"

#include "core/jni/JavaValueText.h"

#include <climits>

namespace Solvaren {

jstring NewJavaText(JNIEnv* env, std::span<const uint8_t> bytes) {
    const std::u16string text = JavaValueText(bytes);
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return nullptr;
    }
    // NewString takes UTF-16 units with an explicit length, so embedded zeros and surrogate pairs
    // pass through unchanged.
    jstring string = env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
    return JavaFailed(env) ? nullptr : string;
}

// For "java/awt/Point" this gives "Ljava/awt/Point;", the form that JNI field and method
// signatures need.
std::string JavaClass::ObjectSignature() const {
    return std::string("L") + GetClassName() + ";";
}

// Looks the class up by name, not from the object, so it also works for an empty wrapper, as
// static lookups require. The caller owns the returned local reference.
jclass JavaClass::FindOwnClass() const {
    jclass cls = m_env->FindClass(GetClassName());
    if (JavaClearFailure(m_env)) {
        return nullptr;
    }
    return cls;
}

// GetFieldID raises a Java error for a missing field. It is cleared here, so null is the caller's
// sole sign of failure.
jfieldID JavaClass::FindField(jclass cls, const char* name, const char* signature) const {
    jfieldID field = m_env->GetFieldID(cls, name, signature);
    if (JavaClearFailure(m_env)) {
        return nullptr;
    }
    return field;
}

// The field ID stays usable after cls is deleted, because the wrapped object keeps its class
// loaded.
jfieldID JavaClass::LookupField(const char* name, const char* signature) const {
    if (IsNull()) {
        return nullptr;
    }
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return nullptr;
    }
    return FindField(cls.Get(), name, signature);
}

bool JavaClass::GetIntField(const char* name, jint* out) const {
    jfieldID field = LookupField(name, "I");
    if (field == nullptr) {
        return false;
    }
    *out = m_env->GetIntField(m_object, field);
    return true;
}

bool JavaClass::GetBooleanField(const char* name, bool* out) const {
    jfieldID field = LookupField(name, "Z");
    if (field == nullptr) {
        return false;
    }
    *out = m_env->GetBooleanField(m_object, field) != JNI_FALSE;
    return true;
}

// True with a null *out means that the field exists and holds null; false means that it could not
// be looked up.
bool JavaClass::GetObjectField(const char* name, const char* signature, jobject* out) const {
    jfieldID field = LookupField(name, signature);
    if (field == nullptr) {
        return false;
    }
    *out = m_env->GetObjectField(m_object, field);
    return true;
}

// The wrapper's own class supplies the field's signature, so its type must match the declared Java
// field. The wrapper does not own the new reference; callers put it into a LocalRef.
bool JavaClass::GetObjectFieldInto(const char* name, JavaClass& wrapper) const {
    jobject value = nullptr;
    if (!GetObjectField(name, wrapper.ObjectSignature().c_str(), &value)) {
        return false;
    }
    wrapper.SetObject(value);
    return true;
}

// Needs no wrapped object, just the class name.
bool JavaClass::GetStaticObjectField(const char* name, const char* signature, jobject* out) const {
    LocalRef cls(m_env, FindOwnClass());
    if (!cls) {
        return false;
    }
    jfieldID field = m_env->GetStaticFieldID(cls.Get(), name, signature);
    // GetStaticFieldID also initialises the class, so a failing static initialiser ends here too.
    if (JavaClearFailure(m_env) || field == nullptr) {
        return false;
    }
    *out = m_env->GetStaticObjectField(cls.Get(), field);
    // Unlike the lookups above, this check leaves the exception pending; FromType clears it
    // afterwards.
    return !JavaFailed(m_env);
}

bool JavaClass::SetIntField(const char* name, jint value) const {
    jfieldID field = LookupField(name, "I");
    if (field == nullptr) {
        return false;
    }
    m_env->SetIntField(m_object, field, value);
    return true;
}

bool JavaClass::SetObjectField(const char* name, const char* signature, jobject value) const {
    jfieldID field = LookupField(name, signature);
    if (field == nullptr) {
        return false;
    }
    m_env->SetObjectField(m_object, field, value);
    return true;
}

// The signature comes from the wrapper's class, so even an empty wrapper can be used, and it
// stores null.
bool JavaClass::SetObjectFieldFrom(const char* name, const JavaClass& wrapper) const {
    return SetObjectField(name, wrapper.ObjectSignature().c_str(), wrapper.Object());
}

} // namespace Solvaren
