#include <jni.h>

#ifdef SOLVAREN_HAVE_JNI_HEADER
#include "com_quorvane_solvaren_BarcodeReader.h"
#endif

#define SOLVAREN_EXPORT __attribute__((visibility("default")))

extern "C" SOLVAREN_EXPORT jobjectArray JNICALL Java_com_quorvane_solvaren_BarcodeReader__1analyze(JNIEnv*, jobject,
                                                                                                   jbyteArray) {
    return nullptr;
}
