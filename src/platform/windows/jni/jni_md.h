/* The machine-dependent JNI types of Windows x64, for the JDK's jni.h: long is 32 bits there. */
#ifndef SOLVAREN_JNI_MD_H
#define SOLVAREN_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
