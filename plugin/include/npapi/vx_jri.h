#pragma once

// The Java runtime interface a browser offers its plug-ins
// (NPN_GetJavaEnv): a table of functions through which a plug-in finds Java
// classes, calls Java methods and makes and reads Java strings, and the
// calling convention of the native methods a plug-in exports for its Java
// class. Both sides are our own code; the browser stand-in implements the
// table over a real Java virtual machine.
//
// Native methods: for a native method M of a Java class C the browser looks
// up the plug-in's export "Java_C_M_stub" and calls it with an argument
// frame: frame[0] holds the object the method was called on, frame[1] its
// first argument (if any); a method with a result stores it in frame[0].
//
// References: a jref handed to a plug-in is valid until the call that
// handed it returns (a native method's frame, a call's result); a
// JRIGlobalRef stays valid until DisposeGlobalRef. Neither is a plug-in
// address, and no plug-in address ever goes into Java: where Java keeps a
// plug-in instance (the peer field of netscape/plugin/Plugin), it holds a
// handle-table id of kind JRI_PEER_HANDLE_KIND whose object is the NPP.
//
// Every function may be called only on the thread that runs the browser's
// message loop. A Java exception raised by a called method stays pending:
// inside a native method it is thrown on return to Java; elsewhere the
// caller checks ExceptionOccurred and clears it.

#include "npapi/vx_npapi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The handle-table kind (see vx/handles.h, user kinds) of the ids in the
// peer field of a plug-in's Java object.
#define JRI_PEER_HANDLE_KIND 40

typedef struct JRIMethod* JRIMethodID;
typedef struct JRIField* JRIFieldID;

typedef union JRIValue {
    jref l;
    int32_t i;
    int64_t j;
    uint8_t z;
} JRIValue;

typedef struct JRIEnvInterface {
    // A class by its internal name ("netscape/plugin/Plugin"); null when the
    // browser's class path has none (nothing is left pending).
    jref (*FindClass)(JRIEnv* env, const char* name);
    // Raises a new exception of the class with the message.
    void (*ThrowNew)(JRIEnv* env, const char* exceptionClass, const char* message);
    uint8_t (*ExceptionOccurred)(JRIEnv* env);
    void (*ExceptionClear)(JRIEnv* env);

    JRIGlobalRef (*NewGlobalRef)(JRIEnv* env, jref object);
    void (*DisposeGlobalRef)(JRIEnv* env, JRIGlobalRef reference);
    jref (*GetGlobalRef)(JRIEnv* env, JRIGlobalRef reference);

    // Null when the class has no such method or field (nothing pending).
    JRIMethodID (*GetMethodID)(JRIEnv* env, jref clazz, const char* name, const char* signature);
    JRIFieldID (*GetFieldID)(JRIEnv* env, jref clazz, const char* name, const char* signature);

    // Calls of methods without arguments, by their result type.
    void (*CallMethodVoid)(JRIEnv* env, jref object, JRIMethodID method);
    int32_t (*CallMethodInt)(JRIEnv* env, jref object, JRIMethodID method);
    jref (*CallMethodObject)(JRIEnv* env, jref object, JRIMethodID method);

    // Strings as UTF-8 (not Java's modified form). NewStringUTF8 takes
    // `length` bytes; GetStringUTF8 answers a zero-terminated copy that the
    // caller gives back with ReleaseStringUTF8, or null for a null string
    // or when memory runs out.
    jref (*NewStringUTF8)(JRIEnv* env, const char* bytes, uint32_t length);
    char* (*GetStringUTF8)(JRIEnv* env, jref string);
    void (*ReleaseStringUTF8)(JRIEnv* env, char* bytes);
} JRIEnvInterface;

struct JRIEnv {
    const JRIEnvInterface* functions;
};

// A native method's calling stub, exported by the plug-in by name.
typedef void (*JRINativeStub)(JRIEnv* env, JRIValue* frame);

#ifdef __cplusplus
}
#endif
