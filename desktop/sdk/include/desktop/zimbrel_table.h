#pragma once

// Wrappers of the Java bridge's call table (EXTCompInfo +72). Each converts
// the external's strings to zero-terminated UTF-8, values and lists to host
// handles, calls its slot, and answers a fixed value when the host left the
// slot empty (-16, ZimbrelNotLoaded, or false or 0), so an external keeps
// working without the bridge.

#include "desktop/extfldval.h"

constexpr qlong ZimbrelNotLoaded = -16;

qlong JgetHostSession();
qlong JcreateJavaObject(qlong session, strxxx& className, strxxx& classPath);
qlong JcreateJavaClass(qlong session, strxxx& className);
qlong JcreateJavaClass(qlong session, strxxx& className, strxxx& classPath);
qlong JconstructJavaObject1(qlong session, qlong object, qlong* error);
qlong JconstructJavaObject2(qlong session, qlong object, EXTqlist* arguments, qlong* error);
qlong JcallJavaMethod1(qlong session, qlong object, strxxx& method, qbyte flag);
qlong JcallJavaMethod2(qlong session, qlong object, strxxx& method, EXTfldval* result, qlong* error, qbyte flag);
qlong JcallJavaMethod4(
    qlong session, qlong object, strxxx& method, EXTqlist* arguments, EXTfldval* result, qlong* error, qbyte flag);
qlong JgetObjectValue(qlong session, qlong object, EXTfldval& out, qbyte flag);
void JdisposeJavaObject(qlong session, qlong* object);
void JdisposeJavaClass(qlong session, qlong* javaClass);
void JgetLastJavaErrorText(qlong session, EXTfldval& out);
void JgetLastJVMErrorText(qlong session, EXTfldval& out);
bool JisJVMrunning();
void JgetJavaEnvironment(void** vm, void** env);
qlong JcreateObjectsFromArray(qlong session, qlong array, EXTqlist& out);
bool JisArray(qlong session, qlong object);
qlong JgetClassName(qlong session, qlong object, EXTfldval& out);
qlong JcallStaticJavaMethod(
    qlong session, qlong javaClass, strxxx& method, EXTqlist* arguments, EXTfldval* result, qlong* error, qbyte flag);
