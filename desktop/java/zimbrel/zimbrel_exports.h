/*
 * Declares, with C linkage, the thirty functions that the connect code writes into the host's Java
 * table. They cover the Java machine and its paths, sessions, classes, objects, method calls and
 * error texts. Calls that work on a class, an object or an error take the session handle first,
 * and values and objects they fetch go back through pointer parameters.
 */
#pragma once

// The exports of the Java bridge, by name, in the order of the host's Java
// table (byte offset / 4 = slot). Handles are 32-bit ids; strings are
// zero-terminated UTF-8.

#include "common/qtypes.h"

// Only pointers to these two types cross the interface, so naming them is enough here.
struct fldval;
class lsttype;

// C linkage keeps the exported names unmangled, and default visibility exports them even from a
// library built with hidden symbols. It also rules out overloading, so variants of one call need
// names of their own, as the numbered ones have.
#define ZIMBREL_EXPORT extern "C" __attribute__((visibility("default")))

ZIMBREL_EXPORT unsigned char JisJCoreLoaded(); // 4
ZIMBREL_EXPORT void JstopJVM(); // 12
ZIMBREL_EXPORT qlong JcreateJavaSession(); // 16
ZIMBREL_EXPORT qlong JcreateJavaObject(qlong session, const char* className, const char* classPath); // 20
ZIMBREL_EXPORT qlong JcreateJavaClass(qlong session, const char* className, const char* classPath); // 24
ZIMBREL_EXPORT qlong JconstructJavaObject1(qlong session, qlong cls, qlong* retObj); // 28
ZIMBREL_EXPORT qlong JconstructJavaObject2(qlong session, qlong cls, lsttype* args, qlong* retObj); // 32
ZIMBREL_EXPORT qlong JcallJavaMethod1(qlong session, qlong object, const char* method, unsigned char threaded); // 36
// Byte offset 40 is slot 10. The value and the object handle are two separate outputs.
ZIMBREL_EXPORT qlong JcallJavaMethod2(
    qlong session, qlong object, const char* method, fldval* result, qlong* retObj, unsigned char threaded); // 40
ZIMBREL_EXPORT qlong JcallJavaMethod3(qlong session, qlong object, const char* method, lsttype* args,
    unsigned char threaded); // 44
ZIMBREL_EXPORT qlong JcallJavaMethod4(qlong session, qlong object, const char* method, lsttype* args, fldval* result,
    qlong* retObj, unsigned char threaded); // 48
ZIMBREL_EXPORT qlong JgetObjectValue(qlong session, qlong object, fldval* result, unsigned char dispose); // 52
// The three dispose calls take the address of the handle, not its value, so they can reach the
// caller's own variable.
ZIMBREL_EXPORT void JdisposeJavaObject(qlong session, qlong* object); // 56
ZIMBREL_EXPORT void JdisposeJavaClass(qlong session, qlong* cls); // 60
ZIMBREL_EXPORT void JdisposeJavaSession(qlong* session); // 64
ZIMBREL_EXPORT qlong JgetLastJavaError(qlong session); // 68
ZIMBREL_EXPORT void JgetLastJavaErrorText(qlong session, fldval* text); // 72
ZIMBREL_EXPORT void JgetLastJVMErrorText(qlong session, fldval* text); // 76
ZIMBREL_EXPORT unsigned char JisJVMrunning(); // 80
ZIMBREL_EXPORT unsigned char JsetPackagePath(char* text, qlong length); // 84
ZIMBREL_EXPORT unsigned char JsetClassPath(char* text, qlong length); // 88
ZIMBREL_EXPORT unsigned char JsetJVMPath(char* text, qlong length); // 92
ZIMBREL_EXPORT unsigned char JstartCoreJVM(); // 96
ZIMBREL_EXPORT void JgetJavaEnvironment(void** vm, void** env); // 100
ZIMBREL_EXPORT qlong JcreateObjectsFromArray(qlong session, qlong object, lsttype* list); // 104
ZIMBREL_EXPORT unsigned char JisPrimitive(qlong session, qlong object); // 108
ZIMBREL_EXPORT unsigned char JisArray(qlong session, qlong object); // 112
ZIMBREL_EXPORT qlong JgetClassName(qlong session, qlong object, fldval* name); // 116
// Takes a class handle where JcallJavaMethod4 takes an object; the other parameters are the same
// and in the same order.
ZIMBREL_EXPORT qlong JcallStaticJavaMethod(qlong session, qlong cls, const char* method, lsttype* args, fldval* result,
    qlong* retObj, unsigned char threaded); // 120
ZIMBREL_EXPORT unsigned char JsetJVMOptions(char* text, qlong length); // 124
