/*
 * Ties each Java method's name to its JNI signature in a constexpr row, so that a caller hands
 * over one row and does not pair a name with the wrong overload. Rows in api are static methods of
 * one class, built by a macro; rows in helper are instance methods of other classes. The calls in
 * java_calls.cpp look up a row's name and signature on the API class and do not read className or
 * isStatic. A new row has to be entered in kJavaMethodTable by hand as well, or the checking test
 * does not see it.
 */
#pragma once

// Every Java method the native side calls, with its JNI signature, in one
// table: the bridge's API class, the working-message class, the Java
// objects external's helper classes and the JDK methods the conversions
// use. A test checks each row against the compiled classes, so a changed
// Java signature fails there rather than as a null method at run time.

namespace zimbrel {

// In a signature the arguments stand in brackets and the result follows: "(Ljava/lang/String;)J"
// takes a String and answers a long. The pointers refer to string literals, so rows can be copied
// freely.
struct JavaMethodRow {
    const char* className; // slashed form
    const char* name;
    const char* signature;
    bool isStatic;
};

constexpr const char* kApiClass = "Zimbrel/JavaAPI";
constexpr const char* kWorkingMessageClass = "org/pxlu/vxuddi/CPPWorkingMessage";

// Fills in the class and the static flag. It is undefined again after the namespace, so the short
// name does not reach files that include this header.
#define VX_API(name, signature)                                                                                        \
    JavaMethodRow                                                                                                      \
    {                                                                                                                  \
        kApiClass, name, signature, true                                                                               \
    }

namespace api {
constexpr JavaMethodRow createSession = VX_API("ECOcreateJavaSession", "(Ljava/lang/String;)Ljava/lang/String;");
// Session id, class name and class path go in, in this order; the new object's id comes out.
constexpr JavaMethodRow createObject
    = VX_API("ECOcreateJavaObject", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
// Shares its Java name with createClass3. Only the signature picks the overload, and the number
// counts the String arguments.
constexpr JavaMethodRow createClass2
    = VX_API("ECOcreateJavaClass", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
constexpr JavaMethodRow createClass3
    = VX_API("ECOcreateJavaClass", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
// For a construct without an argument list; construct takes two further arrays, the parameter
// classes and the argument objects.
constexpr JavaMethodRow construct0
    = VX_API("ECOconstructJavaObject", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
constexpr JavaMethodRow construct = VX_API("ECOconstructJavaObject",
    "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/Class;[Ljava/lang/Object;)Ljava/lang/String;");
constexpr JavaMethodRow call0
    = VX_API("ECOcallJavaMethod", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;");
// The signature is two literals joined by the compiler, "[Ljava/lang/" and "Class;" making one
// type name, so nothing may be added at the seam.
constexpr JavaMethodRow call = VX_API("ECOcallJavaMethod",
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;[Ljava/lang/"
    "Class;[Ljava/lang/Object;)Ljava/lang/Object;");
constexpr JavaMethodRow callStatic0
    = VX_API("ECOcallStaticJavaMethod", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;");
constexpr JavaMethodRow callStatic = VX_API("ECOcallStaticJavaMethod",
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;[Ljava/lang/"
    "Class;[Ljava/lang/Object;)Ljava/lang/Object;");
// Called with the session and target ids before a method call whose result is wanted as a handle;
// the call's answer is then read as an id string.
constexpr JavaMethodRow setObjectReturn = VX_API("ECOsetObjectReturn", "(Ljava/lang/String;Ljava/lang/String;)V");
constexpr JavaMethodRow getJavaObject
    = VX_API("ECOgetJavaObject", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;");
constexpr JavaMethodRow getJavaClass
    = VX_API("ECOgetJavaClass", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/Object;");
constexpr JavaMethodRow disposeObject = VX_API("ECOdisposeJavaObject", "(Ljava/lang/String;Ljava/lang/String;)V");
constexpr JavaMethodRow disposeClass = VX_API("ECOdisposeJavaClass", "(Ljava/lang/String;Ljava/lang/String;)V");
constexpr JavaMethodRow disposeSession = VX_API("ECOdisposeJavaSession", "(Ljava/lang/String;)V");
// J is a Java long, so this is called through CallStaticLongMethodA; 0 means no error.
constexpr JavaMethodRow lastError = VX_API("ECOgetLastJavaError", "(Ljava/lang/String;)J");
constexpr JavaMethodRow lastErrorText = VX_API("ECOgetLastJavaErrorText", "(Ljava/lang/String;)Ljava/lang/String;");
constexpr JavaMethodRow lastJvmErrorText = VX_API("ECOgetLastJVMErrorText", "(Ljava/lang/String;)Ljava/lang/String;");
constexpr JavaMethodRow getObjectType = VX_API("getObjectType", "(Ljava/lang/Object;)[I");
constexpr JavaMethodRow getObjectTypeAgain = VX_API("ECOgetObjectType", "(Ljava/lang/Object;)I");
// The answer is an int, not a boolean: callers use CallStaticIntMethodA and test for non-zero.
constexpr JavaMethodRow isClassPrimitive = VX_API("ECOisClassPrimitive", "(Ljava/lang/Object;)I");
constexpr JavaMethodRow isArray = VX_API("ECOisArray", "(Ljava/lang/Object;)I");
constexpr JavaMethodRow getClassName = VX_API("ECOgetClassName", "(Ljava/lang/Object;)Ljava/lang/String;");
// Declared to answer Object, and the signature has to say so, though the caller casts the result
// to an array of id strings.
constexpr JavaMethodRow createObjectsFromList
    = VX_API("ECOcreateObjectsFromList", "(Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;");
constexpr JavaMethodRow arrayContents = VX_API("ECOgetArrayContents", "(Ljava/lang/Object;)Ljava/lang/String;");
constexpr JavaMethodRow createDateArray = VX_API("ECOcreateDateArray", "(I)[Ljava/util/Date;");
constexpr JavaMethodRow charToString = VX_API("ECOconvertCharToString", "([C)Ljava/lang/String;");
constexpr JavaMethodRow holderValue = VX_API("getHolderValue", "(Ljava/lang/Object;)Ljava/lang/Object;");
} // namespace api

#undef VX_API

// The helper classes of the Java objects external, called as objects
// through the bridge. Their names as the external gives them, and the
// signatures the checking test expects.
namespace helper {
constexpr const char* kListClass = "Zimbrel.listclass";
constexpr const char* kListMethods = "Zimbrel.listmethods";
constexpr const char* kResolveMethods = "Zimbrel.resolvemethods";
// The row spells the class with slashes while the constants above use dots, the form that Java's
// own class names take.
constexpr JavaMethodRow checkRelative { "Zimbrel/listclass", "checkForRelativeClassPaths", "()Z", false };
constexpr JavaMethodRow listAllClasses { "Zimbrel/listclass", "listAllClasses",
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)[Ljava/lang/String;", false };
constexpr JavaMethodRow listUserClasses { "Zimbrel/listclass", "listUserClasses",
    "(Ljava/lang/String;Ljava/lang/String;)[Ljava/lang/String;", false };
constexpr JavaMethodRow listWSJars { "Zimbrel/listclass", "listWSJars", "(Ljava/lang/String;)[Ljava/lang/String;",
    false };
constexpr JavaMethodRow listAllMethods { "Zimbrel/listmethods", "listAllMethods1",
    "(Ljava/lang/Object;)[Ljava/lang/String;", false };
constexpr JavaMethodRow resolve { "Zimbrel/resolvemethods", "resolve",
    "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", false };
} // namespace helper

// Every row, for the checking test.
constexpr JavaMethodRow kJavaMethodTable[] = {
    api::createSession,
    api::createObject,
    api::createClass2,
    api::createClass3,
    api::construct0,
    api::construct,
    api::call0,
    api::call,
    api::callStatic0,
    api::callStatic,
    api::setObjectReturn,
    api::getJavaObject,
    api::getJavaClass,
    api::disposeObject,
    api::disposeClass,
    api::disposeSession,
    api::lastError,
    api::lastErrorText,
    api::lastJvmErrorText,
    api::getObjectType,
    api::getObjectTypeAgain,
    api::isClassPrimitive,
    api::isArray,
    api::getClassName,
    api::createObjectsFromList,
    api::arrayContents,
    api::createDateArray,
    api::charToString,
    api::holderValue,
    helper::checkRelative,
    helper::listAllClasses,
    helper::listUserClasses,
    helper::listWSJars,
    helper::listAllMethods,
    helper::resolve,
    JavaMethodRow { kWorkingMessageClass, "setWorkMessCBK", "(Ljava/lang/String;)Z", true },
    JavaMethodRow { kWorkingMessageClass, "freeWorkMessCBK", "()V", true },
};

} // namespace zimbrel
