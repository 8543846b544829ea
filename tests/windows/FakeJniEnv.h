#pragma once

// A JNIEnv of the test's own for calling the DLL's native method without a JVM: the functions the binding
// uses, over a small model of the classes it touches (the reader, its options, Result, Rectangle, Point,
// BarcodeType, BarcodeException). Every other slot records a fault naming its place in the table. Local
// references are handles of their own, so a reference used after its deletion or frame is a fault too.
#include <cstdint>
#include <deque>
#include <jni.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace FakeJni {

struct ClassModel;
struct Object;

union Value {
    jint i;
    jboolean z;
    Object* l;
};

struct Object {
    const ClassModel* cls = nullptr;     // null for strings and arrays
    const ClassModel* classOf = nullptr; // a class object: the class it stands for
    std::map<std::string, Value> fields;
    std::u16string text;
    // Byte arrays: the elements lie at data (a caller's buffer, or bytes).
    jbyte* data = nullptr;
    jsize length = 0;
    std::vector<jbyte> bytes;
    std::vector<Object*> elements;
    bool isArray = false;
    // Enum constants.
    std::string constant;
    jint ordinal = 0;
    int64_t mask = 0;
};

// One Result as the test sees it.
struct ResultView {
    std::string type;
    std::string value;
    std::vector<jbyte> valueAsByte;
    jint confidence = 0;
    std::vector<jint> area;    // x, y, width, height
    std::vector<jint> corners; // point1 .. point4, x and y
};

struct Outcome {
    bool returnedArray = false;
    std::vector<ResultView> results;
    // A thrown exception: its class, and for a BarcodeException chain each entry's code and message.
    std::string thrown;
    std::vector<jint> codes;
    std::vector<std::string> messages;
    std::vector<std::string> faults;
};

class Env {
public:
    Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    JNIEnv* Get() { return &m_holder.env; }

    // The reader object with the Java defaults; the test may change its fields before the call.
    jobject NewReader();
    void SetReaderInt(jobject reader, const char* field, jint value);
    // A byte array over the caller's buffer, as a JVM hands pinned elements out in place.
    jbyteArray WrapBytes(jbyte* data, jsize length);

    // The outcome of a call of the native method that returned array.
    Outcome Collect(jobjectArray array);

    // What the binding did wrong through this environment so far.
    std::vector<std::string>& Faults() { return m_faults; }

    // The JNI functions' view of the environment.
    static Env& Of(JNIEnv* env);
    void Fault(std::string text) { m_faults.push_back(std::move(text)); }
    Object* NewObject(const ClassModel* cls);
    jobject NewRef(Object* object);
    Object* Deref(jobject ref, const char* function);
    void DeleteRef(jobject ref);
    jint PushFrame();
    jobject PopFrame(jobject keep);
    const ClassModel* ClassFromRef(jclass ref, const char* function);
    Object* ClassObject(const ClassModel* cls);
    Object* Constant(const ClassModel* cls, const std::string& name);
    void Throw(Object* exception) { m_pending = exception; }
    void ThrowNamed(const char* className, const char* message);
    Object* Pending() const { return m_pending; }
    void ClearPending() { m_pending = nullptr; }
    struct Member {
        const ClassModel* cls;
        std::string name;
        std::string signature;
        bool isStatic;
    };
    const Member* Intern(const ClassModel* cls, const char* name, const char* signature, bool isStatic);
    // Byte-array elements handed out and not yet released.
    int& Pins() { return m_pins; }

private:
    struct Ref {
        Object* target;
        bool live;
    };
    // The JNIEnv the binding gets, and beside it the way back to its Env.
    struct Holder {
        JNIEnv env;
        Env* self;
    };
    Holder m_holder;
    int m_pins = 0;
    std::deque<Object> m_objects;
    std::deque<Ref> m_refs;
    std::vector<std::vector<Ref*>> m_frames;
    std::deque<Member> m_members;
    std::map<const ClassModel*, Object*> m_classObjects;
    std::map<std::string, Object*> m_constants;
    Object* m_pending = nullptr;
    std::vector<std::string> m_faults;
};

// Called around every JNI function when set: a test that fails the library's allocations leaves the JVM's own
// alone, as a JVM's heap is not the native one.
struct HostHooks {
    void (*enter)() noexcept = nullptr;
    void (*leave)() noexcept = nullptr;
};
extern HostHooks g_hostHooks;

} // namespace FakeJni
