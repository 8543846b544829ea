#pragma once

#include <cstdint>
#include <jni.h>
#include <span>
#include <string>

namespace Solvaren {

// True when a Java exception is pending. The binding asks after every JNI call that can fail.
inline bool JavaFailed(JNIEnv* env) {
    return env->ExceptionCheck() == JNI_TRUE;
}

// Clears a pending exception where the binding falls back to a default; true when there was one.
inline bool JavaClearFailure(JNIEnv* env) {
    if (env->ExceptionCheck() == JNI_TRUE) {
        env->ExceptionClear();
        return true;
    }
    return false;
}

// A local reference deleted when the scope ends, so loops and repeated lookups never pile up references.
template <typename T> class LocalRef {
public:
    LocalRef(JNIEnv* env, T ref) : m_env(env), m_ref(ref) {}
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    ~LocalRef() {
        if (m_ref != nullptr) {
            m_env->DeleteLocalRef(m_ref);
        }
    }
    T Get() const { return m_ref; }
    T Release() {
        T ref = m_ref;
        m_ref = nullptr;
        return ref;
    }
    explicit operator bool() const { return m_ref != nullptr; }

private:
    JNIEnv* m_env;
    T m_ref;
};

// A local frame for the references made while building one object; popped on every exit path.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, jint capacity) : m_env(env), m_pushed(env->PushLocalFrame(capacity) == 0) {}
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
    ~LocalFrame() {
        if (m_pushed) {
            m_env->PopLocalFrame(nullptr);
        }
    }
    bool Pushed() const { return m_pushed; }
    // Pops the frame and returns keep as a new local reference in the enclosing frame.
    jobject PopKeeping(jobject keep) {
        m_pushed = false;
        return m_env->PopLocalFrame(keep);
    }

private:
    JNIEnv* m_env;
    bool m_pushed;
};

// new className(args...) through the constructor of that signature; null with the Java error pending when the
// class, the constructor or the object cannot be had.
template <typename... Args>
jobject NewJavaObject(JNIEnv* env, const char* className, const char* signature, Args... args) {
    LocalRef cls(env, env->FindClass(className));
    if (JavaFailed(env) || !cls) {
        return nullptr;
    }
    jmethodID constructor = env->GetMethodID(cls.Get(), "<init>", signature);
    if (JavaFailed(env) || constructor == nullptr) {
        return nullptr;
    }
    jobject object = env->NewObject(cls.Get(), constructor, args...);
    return JavaFailed(env) ? nullptr : object;
}

// A new Java string of value bytes as JavaValueText converts them; null with the Java error pending when it
// cannot be made.
jstring NewJavaText(JNIEnv* env, std::span<const uint8_t> bytes);

// The thread's JNI environment, shared by every wrapper of one call.
class JavaEnvObject {
public:
    explicit JavaEnvObject(JNIEnv* env) : m_env(env) {}
    JNIEnv* Env() const { return m_env; }

protected:
    JNIEnv* m_env;
};

// Base of the wrappers over one Java object, which knows its JNI class name and reads and writes fields by
// name and signature. A stack value for one call; it does not own the local reference it holds. A lookup that
// fails clears its Java exception and reports false, leaving the out value as it was.
class JavaClass : public JavaEnvObject {
public:
    JavaClass(JNIEnv* env, jobject object) : JavaEnvObject(env), m_object(object) {}
    JavaClass(const JavaClass&) = default;
    JavaClass& operator=(const JavaClass&) = default;
    virtual ~JavaClass() = default;

    virtual const char* GetClassName() const = 0;

    jobject Object() const { return m_object; }
    void SetObject(jobject object) { m_object = object; }
    bool IsNull() const { return m_object == nullptr; }

    // "L" + class name + ";".
    std::string ObjectSignature() const;

    bool GetIntField(const char* name, jint* out) const;
    bool GetBooleanField(const char* name, bool* out) const;
    // The object is a new local reference owned by the caller.
    bool GetObjectField(const char* name, const char* signature, jobject* out) const;
    bool GetObjectFieldInto(const char* name, JavaClass& wrapper) const;
    bool GetStaticObjectField(const char* name, const char* signature, jobject* out) const;

    bool SetIntField(const char* name, jint value) const;
    bool SetObjectField(const char* name, const char* signature, jobject value) const;
    bool SetObjectFieldFrom(const char* name, const JavaClass& wrapper) const;

protected:
    // The wrapper's class as a local reference; null (exception cleared) when it cannot be found.
    jclass FindOwnClass() const;
    jfieldID FindField(jclass cls, const char* name, const char* signature) const;
    // The field of the wrapped object's class; null (exception cleared) for a null object or a failed lookup.
    jfieldID LookupField(const char* name, const char* signature) const;

    jobject m_object;
};

} // namespace Solvaren
