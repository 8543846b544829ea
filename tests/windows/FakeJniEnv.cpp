/*
 * Plays the JVM for a JNI binding under test: a function table whose entries work on plain C++
 * objects held by an Env. Each ClassModel lists what a class declares; lookups are checked against
 * it and hand out Member pointers as IDs, which the accessors check again on use. Local references
 * are Ref handles listed in frames, and deleting one or popping its frame only marks it dead, so a
 * later use can be recognised. Misuse of JNI is recorded through Env::Fault, while failures that
 * Java code could see become the pending exception. A test makes its objects with NewReader and
 * WrapBytes, runs the binding, and passes the returned array to Collect, which turns results,
 * exceptions and faults into plain values.
 */
#include "FakeJniEnv.h"

#include "core/BarcodeTypes.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <utility>

namespace FakeJni {

// Describes one Java class. The name uses slashes, as FindClass expects. The models below use
// designated initialisers, which must follow the order of these members, so a new member's place
// matters.
struct ClassModel {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields; // name, signature
    const char* constructor = nullptr;                       // its signature; the arguments fill these fields
    std::vector<std::string> constructorFields;
    std::vector<std::pair<std::string, std::string>> methods;
    std::vector<std::pair<std::string, std::string>> staticMethods;
    bool isEnum = false;
};

// Either hook may stay null; HostSide tests each one before calling it.
HostHooks g_hostHooks;

namespace {

// The JVM's side of a JNI call.
struct HostSide {
    // Declared as the first local of the JNI entry points, so it is destroyed last and leave runs
    // on every return path, after the other locals are gone. It is noexcept, so an exception
    // thrown by the enter hook would end the program.
    HostSide() noexcept {
        if (g_hostHooks.enter != nullptr) {
            g_hostHooks.enter();
        }
    }
    // A copy would call leave twice for one enter.
    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;
    ~HostSide() {
        if (g_hostHooks.leave != nullptr) {
            g_hostHooks.leave();
        }
    }
};

// Names and signatures must match what the binding asks for to the letter, otherwise the lookup
// throws NoSuchFieldError. The first character of a signature also decides which accessor may
// reach the field. There is no constructor here: tests get a reader from Env::NewReader.
const ClassModel kReader{.name = "com/quorvane/solvaren/BarcodeReader",
                         .fields = {{"_barcodeTypes", "[Lcom/quorvane/solvaren/BarcodeType;"},
                                    {"_orientation", "Lcom/quorvane/solvaren/Orientation;"},
                                    {"_area", "Ljava/awt/Rectangle;"},
                                    {"_scanDistance", "I"},
                                    {"_royalMailVariableLengthDecoding", "Z"},
                                    {"_additionalReadingPass", "Z"},
                                    {"_code39StartStopPatternsAreMandatory", "Z"}}};
// The arguments fill constructorFields in order, so a call with 1, 2, 30, 40 gives x 1, y 2, width
// 30 and height 40.
const ClassModel kRectangle{.name = "java/awt/Rectangle",
                            .fields = {{"x", "I"}, {"y", "I"}, {"width", "I"}, {"height", "I"}},
                            .constructor = "(IIII)V",
                            .constructorFields = {"x", "y", "width", "height"}};
const ClassModel kPoint{.name = "java/awt/Point",
                        .fields = {{"x", "I"}, {"y", "I"}},
                        .constructor = "(II)V",
                        .constructorFields = {"x", "y"}};
// The constructor takes no arguments, so a new Result starts with every field zero or null, and
// whatever the binding does not set shows up that way in Collect.
const ClassModel kResult{.name = "com/quorvane/solvaren/Result",
                         .fields = {{"area", "Ljava/awt/Rectangle;"},
                                    {"confidence", "I"},
                                    {"skew", "I"},
                                    {"point1", "Ljava/awt/Point;"},
                                    {"point2", "Ljava/awt/Point;"},
                                    {"point3", "Ljava/awt/Point;"},
                                    {"point4", "Ljava/awt/Point;"},
                                    {"type", "Lcom/quorvane/solvaren/BarcodeType;"},
                                    {"value", "Ljava/lang/String;"},
                                    {"valueAsByte", "[B"}},
                         .constructor = "()V"};
// The constants are not listed: Env::Constant makes them on demand, and LookupMember accepts only
// names that TypeMaskOf knows.
const ClassModel kBarcodeType{.name = "com/quorvane/solvaren/BarcodeType",
                              .methods = {{"ordinal", "()I"}},
                              .staticMethods = {{"getMask", "(Lcom/quorvane/solvaren/BarcodeType;)J"}},
                              .isEnum = true};
const ClassModel kOrientation{
    .name = "com/quorvane/solvaren/Orientation", .methods = {{"ordinal", "()I"}}, .isEnum = true};
// The constructor sets code and message; nextException starts null and links further exceptions
// into a chain that Collect walks.
const ClassModel kBarcodeException{.name = "com/quorvane/solvaren/BarcodeException",
                                   .fields = {{"code", "I"},
                                              {"message", "Ljava/lang/String;"},
                                              {"nextException", "Lcom/quorvane/solvaren/BarcodeException;"}},
                                   .constructor = "(ILjava/lang/String;)V",
                                   .constructorFields = {"code", "message"}};
// Thrown by the binding by name, or by the JVM on a failed lookup.
const ClassModel kOutOfMemoryError{.name = "java/lang/OutOfMemoryError", .fields = {{"message", "Ljava/lang/String;"}}};
// Also the class ThrowNamed falls back on when it is given a name without a model.
const ClassModel kError{.name = "java/lang/Error", .fields = {{"message", "Ljava/lang/String;"}}};
const ClassModel kNoClass{.name = "java/lang/NoClassDefFoundError", .fields = {{"message", "Ljava/lang/String;"}}};
const ClassModel kNoField{.name = "java/lang/NoSuchFieldError", .fields = {{"message", "Ljava/lang/String;"}}};
const ClassModel kNoMethod{.name = "java/lang/NoSuchMethodError", .fields = {{"message", "Ljava/lang/String;"}}};

// FindModel searches only this list, so a new model has to be added here as well, or FindClass
// will report it as missing.
const ClassModel* const kClasses[] = {
    &kReader,           &kRectangle,        &kPoint, &kResult,  &kBarcodeType, &kOrientation,
    &kBarcodeException, &kOutOfMemoryError, &kError, &kNoClass, &kNoField,     &kNoMethod};

// The result points to one of the constant models above, so the rest of the code can compare
// classes by address.
const ClassModel* FindModel(const char* name) {
    for (const ClassModel* cls : kClasses) {
        if (std::strcmp(cls->name, name) == 0) {
            return cls;
        }
    }
    return nullptr;
}

// Returns null for a field the class does not declare. The pointer leads into the model itself, so
// it stays valid.
const std::string* FieldSignature(const ClassModel* cls, const std::string& name) {
    for (const auto& [field, signature] : cls->fields) {
        if (field == name) {
            return &signature;
        }
    }
    return nullptr;
}

using Member = Env::Member;

// Field and method IDs are Member pointers handed out by Env::Intern, so an ID from elsewhere must
// not be passed in. A null ID stays null, and the callers test for that.
const Member* MemberOf(void* id) {
    return static_cast<const Member*>(id);
}

// The field an accessor reaches: the object must be of the member's class and the signature of the kind.
Value* FieldOf(JNIEnv* raw, jobject ref, jfieldID id, char kind, const char* function) {
    Env& env = Env::Of(raw);
    Object* object = env.Deref(ref, function);
    const Member* field = MemberOf(id);
    if (object == nullptr || field == nullptr) {
        env.Fault(std::string(function) + " on a null object or field");
        return nullptr;
    }
    // The class must be the very one the ID was looked up on, as the models have no inheritance.
    // Only the first character of the signature is compared: GetIntField on _area meets 'L' where
    // it wants 'I' and records a fault.
    if (field->isStatic || object->cls != field->cls || field->signature[0] != kind) {
        env.Fault(std::string(function) + " with field " + field->name + " " + field->signature);
        return nullptr;
    }
    // NewObject made an entry for each declared field, so this finds an existing value and does
    // not add one.
    return &object->fields[field->name];
}

jclass JNICALL FindClass(JNIEnv* raw, const char* name) {
    const HostSide host;
    Env& env = Env::Of(raw);
    const ClassModel* cls = FindModel(name);
    if (cls == nullptr) {
        // As in a JVM, an unknown class leaves an exception pending and returns null. It is not
        // recorded as a fault, because a binding may run into this and has to handle it.
        env.ThrowNamed("java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    // Each call gives a new local reference to the one class object, so the caller has one more
    // reference to release.
    return static_cast<jclass>(env.NewRef(env.ClassObject(cls)));
}

jint JNICALL Throw(JNIEnv* raw, jthrowable exception) {
    const HostSide host;
    Env& env = Env::Of(raw);
    Object* object = env.Deref(exception, "Throw");
    if (object == nullptr) {
        env.Fault("Throw of null");
        return -1;
    }
    // The exception object itself becomes pending, not the reference, so the binding may delete
    // its reference afterwards.
    env.Throw(object);
    return 0;
}

jint JNICALL ThrowNew(JNIEnv* raw, jclass cls, const char* message) {
    const HostSide host;
    Env& env = Env::Of(raw);
    const ClassModel* model = env.ClassFromRef(cls, "ThrowNew");
    if (model == nullptr) {
        return -1;
    }
    // Makes a new exception object from the message without running a constructor, so a code
    // field, if there is one, stays 0.
    env.ThrowNamed(model->name, message);
    return 0;
}

void JNICALL ExceptionClear(JNIEnv* raw) {
    const HostSide host;
    Env::Of(raw).ClearPending();
}

jboolean JNICALL ExceptionCheck(JNIEnv* raw) {
    const HostSide host;
    return Env::Of(raw).Pending() != nullptr ? JNI_TRUE : JNI_FALSE;
}

jint JNICALL PushLocalFrame(JNIEnv* raw, jint capacity) {
    const HostSide host;
    Env& env = Env::Of(raw);
    if (capacity < 0) {
        // The frame is pushed even after this fault, so the caller's matching pop still finds it.
        // The capacity sets no limit: frames grow as references are added.
        env.Fault("PushLocalFrame with a negative capacity");
    }
    return env.PushFrame();
}

jobject JNICALL PopLocalFrame(JNIEnv* raw, jobject keep) {
    const HostSide host;
    return Env::Of(raw).PopFrame(keep);
}

void JNICALL DeleteLocalRef(JNIEnv* raw, jobject ref) {
    const HostSide host;
    Env::Of(raw).DeleteRef(ref);
}

// Serves all four ID lookups. A constructor is an instance method called "<init>" and is compared
// with the model's one constructor signature; other methods must match in name and signature. A
// static field must have its own enum class as its type, and for BarcodeType a name that
// TypeMaskOf knows. The function name is used only in the fault text.
const Member* LookupMember(JNIEnv* raw, jclass cls, const char* name, const char* signature, bool isStatic,
                           bool isMethod, const char* function) {
    Env& env = Env::Of(raw);
    const ClassModel* model = env.ClassFromRef(cls, function);
    if (model == nullptr || name == nullptr || signature == nullptr) {
        return nullptr;
    }
    bool found = false;
    if (isMethod && std::strcmp(name, "<init>") == 0) {
        found = !isStatic && model->constructor != nullptr && std::strcmp(model->constructor, signature) == 0;
    } else if (isMethod) {
        for (const auto& [method, methodSignature] : isStatic ? model->staticMethods : model->methods) {
            found = found || (method == name && methodSignature == signature);
        }
    } else if (isStatic) {
        // Static fields are the constants of an enum.
        found = model->isEnum && std::string("L") + model->name + ";" == signature &&
                (model != &kBarcodeType || Solvaren::TypeMaskOf(name).has_value());
    } else {
        const std::string* declared = FieldSignature(model, name);
        found = declared != nullptr && *declared == signature;
    }
    if (!found) {
        // A member that is not found leaves the Java error pending, as a JVM does, and the caller
        // gets a null ID.
        env.ThrowNamed(isMethod ? "java/lang/NoSuchMethodError" : "java/lang/NoSuchFieldError", name);
        return nullptr;
    }
    return env.Intern(model, name, signature, isStatic);
}

jfieldID JNICALL GetFieldID(JNIEnv* raw, jclass cls, const char* name, const char* signature) {
    const HostSide host;
    // The const_cast is needed only because jfieldID points to a non-const type; MemberOf makes it
    // const again and nothing writes through the ID.
    return reinterpret_cast<jfieldID>(
        const_cast<Member*>(LookupMember(raw, cls, name, signature, false, false, "GetFieldID")));
}

jfieldID JNICALL GetStaticFieldID(JNIEnv* raw, jclass cls, const char* name, const char* signature) {
    const HostSide host;
    return reinterpret_cast<jfieldID>(
        const_cast<Member*>(LookupMember(raw, cls, name, signature, true, false, "GetStaticFieldID")));
}

jmethodID JNICALL GetMethodID(JNIEnv* raw, jclass cls, const char* name, const char* signature) {
    const HostSide host;
    // Constructors are looked up here too, under the name "<init>", for use with NewObject.
    return reinterpret_cast<jmethodID>(
        const_cast<Member*>(LookupMember(raw, cls, name, signature, false, true, "GetMethodID")));
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* raw, jclass cls, const char* name, const char* signature) {
    const HostSide host;
    return reinterpret_cast<jmethodID>(
        const_cast<Member*>(LookupMember(raw, cls, name, signature, true, true, "GetStaticMethodID")));
}

jint JNICALL GetIntField(JNIEnv* raw, jobject object, jfieldID id) {
    const HostSide host;
    const Value* value = FieldOf(raw, object, id, 'I', "GetIntField");
    // After a fault the accessors return 0, false or null, so the binding runs on and the test
    // sees the fault in Collect's outcome.
    return value != nullptr ? value->i : 0;
}

jboolean JNICALL GetBooleanField(JNIEnv* raw, jobject object, jfieldID id) {
    const HostSide host;
    const Value* value = FieldOf(raw, object, id, 'Z', "GetBooleanField");
    return value != nullptr ? value->z : JNI_FALSE;
}

jobject JNICALL GetObjectField(JNIEnv* raw, jobject object, jfieldID id) {
    const HostSide host;
    const Member* field = MemberOf(id);
    // An array field such as "[B" needs the kind '[', any other object field 'L'. A null ID or a
    // field like "I" also ends up as 'L', and FieldOf then records the fault.
    const char kind = field != nullptr && field->signature[0] == '[' ? '[' : 'L';
    const Value* value = FieldOf(raw, object, id, kind, "GetObjectField");
    // Every read of a non-null field makes a new local reference, which the caller has to delete
    // or leave to its frame. A null field gives a null reference.
    return value != nullptr ? Env::Of(raw).NewRef(value->l) : nullptr;
}

void JNICALL SetIntField(JNIEnv* raw, jobject object, jfieldID id, jint to) {
    const HostSide host;
    if (Value* value = FieldOf(raw, object, id, 'I', "SetIntField")) {
        value->i = to;
    }
}

void JNICALL SetObjectField(JNIEnv* raw, jobject object, jfieldID id, jobject to) {
    const HostSide host;
    const Member* field = MemberOf(id);
    const char kind = field != nullptr && field->signature[0] == '[' ? '[' : 'L';
    Value* value = FieldOf(raw, object, id, kind, "SetObjectField");
    if (value == nullptr) {
        return;
    }
    Env& env = Env::Of(raw);
    // The field keeps the object, not the reference, so its value outlives DeleteLocalRef and
    // PopLocalFrame. Passing null clears the field.
    value->l = to != nullptr ? env.Deref(to, "SetObjectField") : nullptr;
}

jobject JNICALL GetStaticObjectField(JNIEnv* raw, jclass cls, jfieldID id) {
    const HostSide host;
    Env& env = Env::Of(raw);
    const ClassModel* model = env.ClassFromRef(cls, "GetStaticObjectField");
    const Member* field = MemberOf(id);
    if (model == nullptr || field == nullptr || !field->isStatic || field->cls != model) {
        env.Fault("GetStaticObjectField with a field of another class");
        return nullptr;
    }
    // Reading the same constant again gives a new reference to the same object.
    return env.NewRef(env.Constant(model, field->name));
}

// jni.h's C++ wrappers pass their variable arguments on to the V forms.
jobject JNICALL NewObjectV(JNIEnv* raw, jclass cls, jmethodID id, va_list arguments) {
    const HostSide host;
    Env& env = Env::Of(raw);
    const ClassModel* model = env.ClassFromRef(cls, "NewObject");
    const Member* constructor = MemberOf(id);
    // The ID must come from "<init>" of this very class; a method ID or another class's
    // constructor is a fault.
    if (model == nullptr || constructor == nullptr || constructor->cls != model || constructor->name != "<init>") {
        env.Fault("NewObject without a constructor of its class");
        return nullptr;
    }
    Object* object = env.NewObject(model);
    std::size_t field = 0;
    // Walks the signature from just after the '('. For "(ILjava/lang/String;)V" it reads a jint at
    // 'I', then a reference at 'L', jumps to the ';' and stops at the ')'. Anything other than 'I'
    // is read as an object, so a constructor with another primitive type or an array needs a new
    // case here, or the variable arguments get out of step.
    for (std::size_t i = 1; constructor->signature[i] != ')'; ++i) {
        Value value{};
        if (constructor->signature[i] == 'I') {
            value.i = va_arg(arguments, jint);
        } else {
            const jobject ref = va_arg(arguments, jobject);
            value.l = ref != nullptr ? env.Deref(ref, "NewObject") : nullptr;
            i = constructor->signature.find(';', i);
        }
        // The at() throws if the signature has more arguments than constructorFields has names, so
        // the two must be kept in step in the model.
        object->fields[model->constructorFields.at(field++)] = value;
    }
    return env.NewRef(object);
}

// Checks that the ID is for the one method the caller can serve and returns the object behind the
// reference. For a static call the reference is the class, and the caller uses the result only to
// see that it is not null.
Object* MethodTarget(JNIEnv* raw, jobject ref, jmethodID id, const char* name, const char* function) {
    Env& env = Env::Of(raw);
    const Member* method = MemberOf(id);
    if (method == nullptr || method->name != name) {
        env.Fault(std::string(function) + " of an unknown method");
        return nullptr;
    }
    return env.Deref(ref, function);
}

jint JNICALL CallIntMethodV(JNIEnv* raw, jobject object, jmethodID id, va_list) {
    const HostSide host;
    const Object* target = MethodTarget(raw, object, id, "ordinal", "CallIntMethod");
    // Ordinals are set in Env::Constant, and there only for the Orientation constants.
    return target != nullptr ? target->ordinal : 0;
}

jlong JNICALL CallStaticLongMethodV(JNIEnv* raw, jclass cls, jmethodID id, va_list arguments) {
    const HostSide host;
    if (MethodTarget(raw, cls, id, "getMask", "CallStaticLongMethod") == nullptr) {
        return 0;
    }
    // The single argument of getMask is the constant; its mask was stored when Env::Constant made
    // it.
    const jobject ref = va_arg(arguments, jobject);
    const Object* type = ref != nullptr ? Env::Of(raw).Deref(ref, "CallStaticLongMethod") : nullptr;
    return type != nullptr ? type->mask : 0;
}

jstring JNICALL NewString(JNIEnv* raw, const jchar* text, jsize length) {
    const HostSide host;
    Env& env = Env::Of(raw);
    // A null text is accepted with length 0, which makes an empty string.
    if (length < 0 || (text == nullptr && length > 0)) {
        env.Fault("NewString of a bad length");
        return nullptr;
    }
    // Strings, arrays and class objects have no model, so their class is null and they have no
    // fields; what they are shows in text, isArray or classOf.
    Object* object = env.NewObject(nullptr);
    object->text.assign(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
    return static_cast<jstring>(env.NewRef(object));
}

jsize JNICALL GetArrayLength(JNIEnv* raw, jarray array) {
    const HostSide host;
    const Object* object = Env::Of(raw).Deref(array, "GetArrayLength");
    if (object == nullptr || !object->isArray) {
        Env::Of(raw).Fault("GetArrayLength of no array");
        return 0;
    }
    // A byte array is told apart by its data pointer and keeps its length separately; an object
    // array has no data and counts its elements.
    return object->data != nullptr ? object->length : static_cast<jsize>(object->elements.size());
}

jobjectArray JNICALL NewObjectArray(JNIEnv* raw, jsize length, jclass cls, jobject initial) {
    const HostSide host;
    Env& env = Env::Of(raw);
    // An initial element is refused because the elements below are filled with null. The element
    // class is checked to be a class but not kept.
    if (length < 0 || initial != nullptr || env.ClassFromRef(cls, "NewObjectArray") == nullptr) {
        env.Fault("NewObjectArray of a bad length or class");
        return nullptr;
    }
    Object* array = env.NewObject(nullptr);
    array->isArray = true;
    array->elements.assign(static_cast<std::size_t>(length), nullptr);
    return static_cast<jobjectArray>(env.NewRef(array));
}

// Shared by the element getter and setter. A byte array is an array too, so the test of data keeps
// it out. An index equal to the number of elements is already out of bounds.
Object* ElementArray(JNIEnv* raw, jobjectArray ref, jsize index, const char* function) {
    Env& env = Env::Of(raw);
    Object* array = env.Deref(ref, function);
    if (array == nullptr || !array->isArray || array->data != nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= array->elements.size()) {
        env.Fault(std::string(function) + " out of bounds");
        return nullptr;
    }
    return array;
}

jobject JNICALL GetObjectArrayElement(JNIEnv* raw, jobjectArray ref, jsize index) {
    const HostSide host;
    const Object* array = ElementArray(raw, ref, index, "GetObjectArrayElement");
    // Each element read gives a new local reference, so a loop over an array gathers references
    // unless it deletes them or uses a frame.
    return array != nullptr ? Env::Of(raw).NewRef(array->elements[static_cast<std::size_t>(index)]) : nullptr;
}

void JNICALL SetObjectArrayElement(JNIEnv* raw, jobjectArray ref, jsize index, jobject value) {
    const HostSide host;
    if (Object* array = ElementArray(raw, ref, index, "SetObjectArrayElement")) {
        // Stores the object behind the reference, so the reference can be deleted right after.
        // Null empties the slot.
        array->elements[static_cast<std::size_t>(index)] =
            value != nullptr ? Env::Of(raw).Deref(value, "SetObjectArrayElement") : nullptr;
    }
}

jbyteArray JNICALL NewByteArray(JNIEnv* raw, jsize length) {
    const HostSide host;
    Env& env = Env::Of(raw);
    if (length < 0) {
        env.Fault("NewByteArray of a negative length");
        return nullptr;
    }
    Object* array = env.NewObject(nullptr);
    array->isArray = true;
    // One byte more than asked for, so that the data pointer is not null even for length 0: a null
    // pointer would make this look like an object array. The length below keeps the real count.
    array->bytes.assign(static_cast<std::size_t>(length) + 1, 0);
    array->data = array->bytes.data();
    array->length = length;
    return static_cast<jbyteArray>(env.NewRef(array));
}

jbyte* JNICALL GetByteArrayElements(JNIEnv* raw, jbyteArray ref, jboolean* isCopy) {
    const HostSide host;
    Env& env = Env::Of(raw);
    Object* array = env.Deref(ref, "GetByteArrayElements");
    if (array == nullptr || array->data == nullptr) {
        env.Fault("GetByteArrayElements of no byte array");
        return nullptr;
    }
    if (isCopy != nullptr) {
        *isCopy = JNI_FALSE;
    }
    // Hands out the array's own memory, hence no copy is reported above. The count covers all
    // arrays of the Env together, and Collect records a fault if it is not back at 0.
    ++env.Pins();
    return array->data;
}

void JNICALL ReleaseByteArrayElements(JNIEnv* raw, jbyteArray ref, jbyte* elements, jint mode) {
    const HostSide host;
    Env& env = Env::Of(raw);
    const Object* array = env.Deref(ref, "ReleaseByteArrayElements");
    // The pointer must be the one GetByteArrayElements gave for this array. On this fault the
    // count stays as it is, so the elements still count as pinned.
    if (array == nullptr || elements != array->data || env.Pins() == 0) {
        env.Fault("ReleaseByteArrayElements of elements not handed out");
        return;
    }
    // The binding is meant only to read the image, so every mode but JNI_ABORT is a fault. The
    // release still counts, which keeps Collect from reporting the same array as pinned.
    if (mode != JNI_ABORT) {
        env.Fault("ReleaseByteArrayElements would copy back into the image");
    }
    --env.Pins();
}

void JNICALL SetByteArrayRegion(JNIEnv* raw, jbyteArray ref, jsize start, jsize length, const jbyte* bytes) {
    const HostSide host;
    Env& env = Env::Of(raw);
    Object* array = env.Deref(ref, "SetByteArrayRegion");
    // Comparing start with array->length - length avoids a sum that could overflow, and both
    // values are known not to be negative by then. In an array of 10, start 8 with length 3 fails
    // because 8 > 7, while length 2 passes because 8 > 8 is false.
    if (array == nullptr || array->data == nullptr || start < 0 || length < 0 || start > array->length - length) {
        env.Fault("SetByteArrayRegion out of bounds");
        return;
    }
    std::memcpy(array->data + start, bytes, static_cast<std::size_t>(length));
}

// Any slot the binding is not expected to use.
template <std::size_t Slot> void* JNICALL Unexpected(JNIEnv* raw) {
    // Each slot gets its own instance of the template, so the message can tell which table entry
    // was called. Returning null lets the binding run on until Collect.
    const HostSide host;
    Env::Of(raw).Fault("JNI function " + std::to_string(Slot) +
                       " of the table (counted from reserved0) is not part of the binding's set");
    return nullptr;
}

// Treats the table as an array of pointers, with reserved0 as slot 0; FindClass, after four
// reserved slots, GetVersion and DefineClass, is slot 6.
constexpr std::size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void*);

// Expands to one Unexpected function per index, in the order of the table.
template <std::size_t... Slot> std::array<void*, kSlots> UnexpectedSlots(std::index_sequence<Slot...>) {
    return {reinterpret_cast<void*>(&Unexpected<Slot>)...};
}

// Every slot is first filled with its Unexpected function, and the supported ones are then
// replaced. The copy must come first, as it would overwrite the assignments. A JNI function the
// binding starts to use needs an implementation above and a line here.
JNINativeInterface_ MakeTable() {
    JNINativeInterface_ table{};
    const std::array<void*, kSlots> slots = UnexpectedSlots(std::make_index_sequence<kSlots>());
    std::memcpy(&table, slots.data(), sizeof table);
    table.FindClass = &FindClass;
    table.Throw = &Throw;
    table.ThrowNew = &ThrowNew;
    table.ExceptionClear = &ExceptionClear;
    table.ExceptionCheck = &ExceptionCheck;
    table.PushLocalFrame = &PushLocalFrame;
    table.PopLocalFrame = &PopLocalFrame;
    table.DeleteLocalRef = &DeleteLocalRef;
    table.NewObjectV = &NewObjectV;
    table.GetMethodID = &GetMethodID;
    table.CallIntMethodV = &CallIntMethodV;
    table.GetFieldID = &GetFieldID;
    table.GetObjectField = &GetObjectField;
    table.GetBooleanField = &GetBooleanField;
    table.GetIntField = &GetIntField;
    table.SetObjectField = &SetObjectField;
    table.SetIntField = &SetIntField;
    table.GetStaticMethodID = &GetStaticMethodID;
    table.CallStaticLongMethodV = &CallStaticLongMethodV;
    table.GetStaticFieldID = &GetStaticFieldID;
    table.GetStaticObjectField = &GetStaticObjectField;
    table.NewString = &NewString;
    table.GetArrayLength = &GetArrayLength;
    table.NewObjectArray = &NewObjectArray;
    table.GetObjectArrayElement = &GetObjectArrayElement;
    table.SetObjectArrayElement = &SetObjectArrayElement;
    table.NewByteArray = &NewByteArray;
    table.GetByteArrayElements = &GetByteArrayElements;
    table.ReleaseByteArrayElements = &ReleaseByteArrayElements;
    table.SetByteArrayRegion = &SetByteArrayRegion;
    return table;
}

// One table serves every Env, because the functions find their Env through the JNIEnv pointer they
// are given.
const JNINativeInterface_ kTable = MakeTable();

// Characters outside ASCII become '?', one for each UTF-16 unit, so a surrogate pair gives two.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

} // namespace

// The first frame stands for the native call itself. It is there from the start because NewRef
// adds to the last frame, and PopFrame refuses to remove it.
Env::Env() {
    m_holder.env.functions = &kTable;
    m_holder.self = this;
    m_frames.emplace_back();
}

// The cast back works only while env is the first member of Holder, and only for a JNIEnv that
// sits in a Holder.
Env& Env::Of(JNIEnv* env) {
    return *reinterpret_cast<Holder*>(env)->self;
}

// Pointers to the new object are kept in references, fields and maps, so the container must not
// move its elements when it grows. Nothing here removes an object, so a dead reference does not
// end its target.
Object* Env::NewObject(const ClassModel* cls) {
    Object& object = m_objects.emplace_back();
    object.cls = cls;
    if (cls != nullptr) {
        for (const auto& [name, signature] : cls->fields) {
            // Every declared field gets a zero value at once; FieldOf and Collect rely on the
            // entry being there.
            object.fields[name] = Value{};
        }
    }
    return &object;
}

// The reference belongs to the innermost frame and dies when that is popped. The handle is the
// address of the Ref, so these must stay in place as well.
jobject Env::NewRef(Object* object) {
    if (object == nullptr) {
        return nullptr;
    }
    Ref& ref = m_refs.emplace_back(Ref{object, true});
    m_frames.back().push_back(&ref);
    return reinterpret_cast<jobject>(&ref);
}

// Null is no fault here: some callers accept it, and the others record their own. A dead reference
// is recorded under the name of the JNI function that used it.
Object* Env::Deref(jobject handle, const char* function) {
    if (handle == nullptr) {
        return nullptr;
    }
    auto* ref = reinterpret_cast<Ref*>(handle);
    if (!ref->live) {
        Fault(std::string(function) + " through a deleted local reference");
        return nullptr;
    }
    return ref->target;
}

void Env::DeleteRef(jobject handle) {
    if (handle == nullptr) {
        return;
    }
    auto* ref = reinterpret_cast<Ref*>(handle);
    if (!ref->live) {
        // A second delete is recorded, and so is a delete after the reference's frame has been
        // popped. The Ref stays in its frame's list, where a later pop merely marks it dead again.
        Fault("DeleteLocalRef of a deleted reference");
    }
    ref->live = false;
}

jint Env::PushFrame() {
    m_frames.emplace_back();
    return 0;
}

jobject Env::PopFrame(jobject keep) {
    // The first frame must stay, so a pop without a matching push is a fault.
    if (m_frames.size() < 2) {
        Fault("PopLocalFrame without a frame");
        return nullptr;
    }
    // The object is fetched while its reference still lives; after the loop below Deref would
    // record a fault for it.
    Object* kept = Deref(keep, "PopLocalFrame");
    for (Ref* ref : m_frames.back()) {
        ref->live = false;
    }
    m_frames.pop_back();
    // Made after the frame is gone, so the new reference belongs to the outer frame and outlives
    // this one.
    return NewRef(kept);
}

// Only class objects have classOf set, so an instance, a null or a dead reference passed as a
// class ends here as a fault.
const ClassModel* Env::ClassFromRef(jclass ref, const char* function) {
    const Object* object = Deref(ref, function);
    if (object == nullptr || object->classOf == nullptr) {
        Fault(std::string(function) + " without a class");
        return nullptr;
    }
    return object->classOf;
}

Object* Env::ClassObject(const ClassModel* cls) {
    // The map inserts a null pointer on first use, which the reference then lets us fill in. Later
    // calls find the same class object.
    Object*& object = m_classObjects[cls];
    if (object == nullptr) {
        object = NewObject(nullptr);
        object->classOf = cls;
    }
    return object;
}

Object* Env::Constant(const ClassModel* cls, const std::string& name) {
    // The key includes the class, so equal constant names in two enums stay apart. The same name
    // gives the same object again.
    Object*& object = m_constants[std::string(cls->name) + "." + name];
    if (object == nullptr) {
        object = NewObject(cls);
        object->constant = name;
        // A name that TypeMaskOf does not know gets the mask 0.
        object->mask = static_cast<int64_t>(Solvaren::TypeMaskOf(name).value_or(0));
        static const char* const kOrientations[] = {"HORIZONTAL", "VERTICAL_ONLY", "HORIZONTAL_ONLY", "ALL"};
        // The ordinal is the position in the list, so VERTICAL_ONLY gets 1 and ALL gets 3; the
        // order must match the ordinals the binding expects.
        for (jint i = 0; i < 4; ++i) {
            if (cls == &kOrientation && name == kOrientations[i]) {
                object->ordinal = i;
            }
        }
    }
    return object;
}

void Env::ThrowNamed(const char* className, const char* message) {
    const ClassModel* cls = FindModel(className);
    Object* exception = NewObject(cls != nullptr ? cls : &kError);
    Object* text = NewObject(nullptr);
    text->text.assign(message != nullptr ? message : "", message != nullptr ? message + std::strlen(message) : nullptr);
    exception->fields["message"].l = text;
    // Replaces an exception that is already pending. No local reference is made for the new one.
    m_pending = exception;
}

// The same member gives the same pointer each time within one Env, as repeated lookups do in a
// JVM. The pointers serve as IDs, so entries must stay where they are.
const Env::Member* Env::Intern(const ClassModel* cls, const char* name, const char* signature, bool isStatic) {
    for (const Member& member : m_members) {
        if (member.cls == cls && member.name == name && member.signature == signature && member.isStatic == isStatic) {
            return &member;
        }
    }
    return &m_members.emplace_back(Member{cls, name, signature, isStatic});
}

// A reader with an empty type list, horizontal orientation, an area of zeros, a scan distance of 5
// and mandatory Code 39 start and stop patterns. The other two flags stay false from NewObject.
jobject Env::NewReader() {
    Object* reader = NewObject(&kReader);
    // An array without data or elements, so the binding sees an object array of length 0.
    Object* types = NewObject(nullptr);
    types->isArray = true;
    reader->fields["_barcodeTypes"].l = types;
    reader->fields["_orientation"].l = Constant(&kOrientation, "HORIZONTAL");
    Object* area = NewObject(&kRectangle);
    reader->fields["_area"].l = area;
    reader->fields["_scanDistance"].i = 5;
    reader->fields["_code39StartStopPatternsAreMandatory"].z = JNI_TRUE;
    return NewRef(reader);
}

void Env::SetReaderInt(jobject reader, const char* field, jint value) {
    // The reader must be a live reference and the field one that kReader declares: a misspelt name
    // would add an entry that no accessor reads.
    Deref(reader, "test")->fields[field].i = value;
}

// The bytes are not copied, so the caller's memory must outlive every use of the array. The data
// must not be null either, or the array would pass for one of objects.
jbyteArray Env::WrapBytes(jbyte* data, jsize length) {
    Object* array = NewObject(nullptr);
    array->isArray = true;
    array->data = data;
    array->length = length;
    return static_cast<jbyteArray>(NewRef(array));
}

// Call it after the binding has returned and while the array's reference still lives, since it is
// followed through Deref like any other.
Outcome Env::Collect(jobjectArray array) {
    Outcome outcome;
    outcome.returnedArray = array != nullptr;
    if (const Object* thrown = m_pending) {
        outcome.thrown = thrown->cls != nullptr ? thrown->cls->name : "?";
        // Lists the pending exception first and then those linked through nextException. Any class
        // other than BarcodeException gives the code 0 and ends the chain.
        for (const Object* entry = thrown; entry != nullptr;) {
            // A field the class does not declare reads as a zero value.
            const auto field = [&](const char* name) {
                return entry->fields.count(name) != 0 ? entry->fields.at(name) : Value{};
            };
            outcome.codes.push_back(entry->cls == &kBarcodeException ? field("code").i : 0);
            outcome.messages.push_back(field("message").l != nullptr ? Narrow(field("message").l->text) : "");
            entry = entry->cls == &kBarcodeException ? field("nextException").l : nullptr;
        }
    }
    if (const Object* results = Deref(array, "the test")) {
        for (const Object* result : results->elements) {
            ResultView view;
            // An element left null is recorded and skipped, so the results can be fewer than the
            // array's length.
            if (result == nullptr || result->cls != &kResult) {
                Fault("a result element that is no Result");
                continue;
            }
            const auto& f = result->fields;
            view.type = f.at("type").l != nullptr ? f.at("type").l->constant : "";
            view.value = f.at("value").l != nullptr ? Narrow(f.at("value").l->text) : "";
            if (const Object* bytes = f.at("valueAsByte").l) {
                // Uses the stored length, so the extra byte added by NewByteArray does not show
                // up.
                view.valueAsByte.assign(bytes->data, bytes->data + bytes->length);
            }
            view.confidence = f.at("confidence").i;
            if (const Object* area = f.at("area").l) {
                for (const char* name : {"x", "y", "width", "height"}) {
                    view.area.push_back(area->fields.at(name).i);
                }
            }
            for (const char* name : {"point1", "point2", "point3", "point4"}) {
                // A point that was not set adds nothing, so a complete result has 8 numbers and a
                // shorter list shows that points are missing.
                if (const Object* point = f.at(name).l) {
                    view.corners.push_back(point->fields.at("x").i);
                    view.corners.push_back(point->fields.at("y").i);
                }
            }
            outcome.results.push_back(view);
        }
    }
    // Must come before the faults are copied, or a missing release would not reach the test.
    if (m_pins != 0) {
        Fault("byte array elements left pinned");
    }
    outcome.faults = m_faults;
    return outcome;
}

} // namespace FakeJni
