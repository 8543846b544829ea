#!/usr/bin/env bash
# Runs the Java end-to-end checks under -Xcheck:jni; any JNI warning fails the test.
set -euo pipefail
java_bin=$1 jar=$2 libdir=$3 work=$4
shift 4
mkdir -p "$work"
out=$("$java_bin" -Xcheck:jni -Djava.library.path="$libdir" -cp "$jar" com.quorvane.solvaren.EndToEnd "$@" 2>&1) || {
    echo "$out"
    exit 1
}
echo "$out"
if grep -q -i -E 'WARNING in native method|JNI warning|FATAL ERROR in native method|JNI local refs' <<<"$out"; then
    echo "JNI warning reported"
    exit 1
fi
