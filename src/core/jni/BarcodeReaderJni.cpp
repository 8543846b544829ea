/*
 * Native side of BarcodeReader._analyze: it copies the Java reader's settings into
 * ReaderParameters, pins the image bytes, runs ReadBarcodesChecked and turns the filled
 * ReadResultBlock into Java objects. A status of kStatusOk leads to BuildResults and a Result
 * array; another status leads to ThrowErrors and a linked chain of exceptions. The block's records
 * must outlive both conversions, while the pinned bytes are needed just for the read itself.
 * Failures travel as a null return with a Java exception pending, and C++ exceptions are
 * translated at the exported function.
 */
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "core/jni/JavaClass.h"
#include "core/jni/JavaException.h"
#include "core/jni/JavaObjects.h"
#include "core/jni/JavaReader.h"
#include "core/jni/JavaResult.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <jni.h>
#include <new>
#include <vector>

#ifdef SOLVAREN_HAVE_JNI_HEADER
#include "com_quorvane_solvaren_BarcodeReader.h"
#endif

// The JVM finds a native method by its symbol name, so the function must stay visible even in a
// build that hides symbols by default.
#define SOLVAREN_EXPORT __attribute__((visibility("default")))

namespace {

using namespace Solvaren;

// Releases the block's records however the call ends.
class BlockRecords {
public:
    explicit BlockRecords(ReadResultBlock* block) : m_block(block) {}
    BlockRecords(const BlockRecords&) = delete;
    BlockRecords& operator=(const BlockRecords&) = delete;
    // Runs after the return value has been built, so ThrowErrors and BuildResults can still read
    // the records.
    ~BlockRecords() { FreeReadResults(m_block); }

private:
    ReadResultBlock* m_block;
};

// An exception that is already pending wins: FindClass and ThrowNew must not be called while one
// is outstanding. If FindClass itself fails, its own error stays pending instead.
void ThrowOutOfMemory(JNIEnv* env) {
    if (JavaFailed(env)) {
        return;
    }
    LocalRef cls(env, env->FindClass("java/lang/OutOfMemoryError"));
    if (!JavaFailed(env) && cls) {
        env->ThrowNew(cls.Get(), "native barcode reader");
    }
}

// Throws the block's error entries as one BarcodeException chain in entry order. Every step leaves the Java
// error pending when it fails, which the caller then sees instead of the chain.
void ThrowErrors(JNIEnv* env, const ReadResultBlock& block, int status) {
    // The clamp keeps the index inside the entry limit: a negative count becomes 0 and a larger
    // one stops at kMaxApiErrors.
    const int64_t count = std::clamp<int64_t>(block.errorCount, 0, kMaxApiErrors);
    jobject first = nullptr;
    jobject previous = nullptr;
    // With a single entry, first and previous are the same reference, which must be deleted just
    // once.
    auto release = [&] {
        if (previous != nullptr && previous != first) {
            env->DeleteLocalRef(previous);
        }
        if (first != nullptr) {
            env->DeleteLocalRef(first);
        }
    };
    for (int64_t i = 0; i < count; ++i) {
        const ApiError& error = block.errors[i];
        // Temporaries of one entry die with this frame; PopKeeping below carries the exception
        // alone into the enclosing frame, where it can be linked to the next one.
        LocalFrame frame(env, 8);
        if (!frame.Pushed()) {
            release();
            return;
        }
        JavaException exception = JavaException::FromError(env, error.code, error.detail);
        if (exception.IsNull()) {
            release();
            return;
        }
        jobject kept = frame.PopKeeping(exception.Object());
        if (previous == nullptr) {
            first = kept;
        } else {
            // For entries A, B and C this sets A.nextException to B, then B.nextException to C.
            // B's local reference can go once C is linked, but A's must stay because A is the one
            // thrown.
            JavaException(env, previous).SetObjectFieldFrom("nextException", JavaException(env, kept));
            if (previous != first) {
                env->DeleteLocalRef(previous);
            }
        }
        previous = kept;
    }
    if (first == nullptr) {
        // A failure always carries an entry; should none be there, the status alone is reported.
        JavaException exception = JavaException::FromError(env, status, "Internal Barcode recognition error.");
        if (exception.IsNull()) {
            return;
        }
        first = exception.Object();
        // Makes release see one shared reference and delete it once.
        previous = first;
    }
    // The pending exception is held by the JVM, and DeleteLocalRef is permitted while one is
    // pending, so releasing afterwards is fine.
    env->Throw(static_cast<jthrowable>(first));
    release();
}

// Converts the records in order into a Result array of the same length. Null results give an empty
// array, not null; a null return means the conversion failed.
jobjectArray BuildResults(JNIEnv* env, const ReadResultBlock& block) {
    const int64_t count = block.results != nullptr ? block.resultCount : 0;
    // jsize has 32 bits, so a count outside its range must be rejected before the cast below.
    if (count < 0 || count > INT32_MAX) {
        ThrowOutOfMemory(env);
        return nullptr;
    }
    LocalRef resultClass(env, env->FindClass("com/quorvane/solvaren/Result"));
    if (JavaFailed(env) || !resultClass) {
        return nullptr;
    }
    JavaObjectArray array(env);
    if (!array.Create(static_cast<jsize>(count), resultClass.Get())) {
        return nullptr;
    }
    // Deletes the array's reference on the early returns below; Release at the end hands it to the
    // caller instead.
    LocalRef owner(env, array.Array());
    for (jsize i = 0; i < array.Length(); ++i) {
        // One frame per result: a Result and its Rectangle, Points, type, strings stay far below the JVM's
        // guaranteed capacity however many results there are.
        LocalFrame frame(env, 16);
        if (!frame.Pushed()) {
            return nullptr;
        }
        JavaResult result = JavaResult::FromRecord(env, block.results[i]);
        // Storing the element makes the array refer to it, so the Result survives when the frame
        // drops its local reference.
        if (result.IsNull() || !array.SetElement(i, result.Object())) {
            return nullptr;
        }
    }
    return static_cast<jobjectArray>(owner.Release());
}

jobjectArray Analyze(JNIEnv* env, jobject self, jbyteArray image) {
    const ReaderParameters parameters = JavaReader(env, self).FillParameters();
    ReadResultBlock block{};
    // Declared before the read so that records are freed on each return and on a C++ exception
    // too.
    BlockRecords records(&block);
    int status = kStatusOk;
    {
        // This scope unpins the image before Java objects are built from the block.
        JavaByteArrayElements pinned(env, image);
        if (JavaFailed(env)) {
            return nullptr;
        }
        const size_t length = static_cast<size_t>(std::max<jsize>(pinned.Length(), 0));
        const void* bytes = pinned.Bytes();
        jbyte empty = 0;
        // A null array passes on as null bytes with length 0. A non-null array without bytes is
        // either a failed pin, reported as out of memory, or an empty array, which gets a valid
        // address so that it stays distinct from null.
        if (image != nullptr && bytes == nullptr) {
            if (length != 0) {
                ThrowOutOfMemory(env);
                return nullptr;
            }
            bytes = &empty;
        }
        // The header is read as 32-bit fields; a pinned copy is malloc-aligned, anything else is copied.
        std::vector<uint32_t> aligned;
        if (reinterpret_cast<uintptr_t>(bytes) % alignof(PackedDib) != 0) {
            // Rounds up to whole words and adds one, so data() is non-null even for length 0.
            // Length 5 gives (5 + 3) / 4 + 1 = 3 words.
            aligned.resize((length + sizeof(uint32_t) - 1) / sizeof(uint32_t) + 1);
            std::memcpy(aligned.data(), bytes, length);
            bytes = aligned.data();
        }
        status = ReadBarcodesChecked(&parameters, static_cast<const PackedDib*>(bytes), length, &block);
    }
    if (status != kStatusOk) {
        ThrowErrors(env, block, status);
        return nullptr;
    }
    return BuildResults(env, block);
}

} // namespace

// The "_1" in the symbol is JNI's escape for an underscore, so the Java method is named _analyze.
// Renaming the Java package, class or method breaks the link.
extern "C" SOLVAREN_EXPORT jobjectArray JNICALL Java_com_quorvane_solvaren_BarcodeReader__1analyze(JNIEnv* env,
                                                                                                   jobject self,
                                                                                                   jbyteArray image) {
    // Nothing may unwind into the JVM.
    try {
        return Analyze(env, self, image);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory(env);
    } catch (...) {
        // A Java exception that is already pending is kept, since it tells more than the generic
        // Error.
        if (!JavaFailed(env)) {
            LocalRef cls(env, env->FindClass("java/lang/Error"));
            if (!JavaFailed(env) && cls) {
                env->ThrowNew(cls.Get(), "internal error in the native barcode reader");
            }
        }
    }
    return nullptr;
}
