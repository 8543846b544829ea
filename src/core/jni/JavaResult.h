#pragma once

#include "core/ReadingApi.h"
#include "core/jni/JavaClass.h"

#include <cstdint>
#include <jni.h>

namespace Solvaren {

// A Java Result filled from one result record.
class JavaResult : public JavaClass {
public:
    explicit JavaResult(JNIEnv* env, jobject object = nullptr) : JavaClass(env, object) {}
    const char* GetClassName() const override { return "com/quorvane/solvaren/Result"; }

    // A new Result with every field of the record. Empty with the Java error pending when the class, a
    // constructor or an object cannot be had; a missing field of Result is left unset.
    static JavaResult FromRecord(JNIEnv* env, const ReadResultRecord& record);

    // The value text (see JavaValueText), or null for no bytes.
    bool SetStringField(const char* name, const unsigned char* bytes, int64_t length) const;
    bool SetByteArrayField(const char* name, const unsigned char* bytes, int64_t length) const;
};

} // namespace Solvaren
