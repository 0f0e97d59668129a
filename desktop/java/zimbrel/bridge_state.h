#pragma once

// The Java bridge's process-wide state and the helpers every export shares:
// the virtual machine and the start-up thread's environment, the settings
// the host hands over before start-up, the API class, handles of sessions,
// classes and objects, and the environment of the calling thread.

#include "common/qtypes.h"

#include <jni.h>

#include <atomic>
#include <string>
#include <vector>

struct fldval;
class lsttype;

namespace zimbrel {

struct BridgeState {
    std::atomic<bool> running { false };
    JavaVM* vm = nullptr;
    JNIEnv* startupEnv = nullptr;
    void* vmLibrary = nullptr;
    bool vmLibraryTried = false;
    // Settings: heap copies owned by the bridge, null until set.
    char* packagePath = nullptr;
    char* jvmPath = nullptr;
    char* classPath = nullptr;
    char* jvmOptions = nullptr;
    // The option texts handed to the machine; entry 0 is the class path
    // option when one was built.
    std::vector<std::string> options;
    jclass apiClass = nullptr;
};

BridgeState& state();

// Result codes of the bridge.
enum ResultCode : qlong {
    kOk = 1,
    kNoTypesSpecified = -3,
    kInvalidParms = -4,
    kDoubleConversionFailure = -8,
    kBadFloatConstructor = -9,
    kObjCreateFail = -10,
    kCouldNotCreateJString = -13,
    kInvalidObjectID = -14,
    kObjectNotFound = -15,
    kJNIerr = -17,
    kNoObjectID = -18,
    kUnsupportedType = -21,
    kUnknownJType = -22,
    kJVMnotStarted = -23,
    kJVMinvalidList = -24,
    kNoThreadID = -101,
    kNoThreadStart = -103,
};

// Handles: ids of the platform's handle table, one kind each for sessions,
// classes and objects. Each holds a copy of the Java side's id string.
enum class HandleKind { Session, Class, Object };
qlong newHandle(HandleKind kind, const std::string& javaId);
// The Java id of a live handle of the kind, or null.
const std::string* javaIdOf(HandleKind kind, qlong handle);
// A class or an object (a construct takes either).
const std::string* classOrObjectIdOf(qlong handle);
bool freeHandle(HandleKind kind, qlong handle);

// The environment of the calling thread for one export. A thread that is
// already attached (the start-up thread, a Java thread calling back through
// a native) keeps its attachment; one that this call attached is detached
// at the end. Null when no machine runs or the thread cannot attach.
class ThreadEnv {
public:
    ThreadEnv();
    ~ThreadEnv();
    ThreadEnv(const ThreadEnv&) = delete;
    ThreadEnv& operator=(const ThreadEnv&) = delete;
    JNIEnv* get() const { return m_env; }

private:
    JNIEnv* m_env = nullptr;
    bool m_attached = false;
};

// Describes and clears a pending exception; true when there was one.
bool clearException(JNIEnv* env);
// A local Java string of a zero-terminated UTF-8 text (null for null).
jstring javaString(JNIEnv* env, const char* utf8);
std::string stringOf(JNIEnv* env, jstring s);
// A static method of the API class by its table name; null when missing.
jmethodID apiMethod(JNIEnv* env, const char* name, const char* signature);

// Host text helpers: the external's native set to UTF-8 and back.
std::string nativeToUtf8(const char* bytes, size_t n);
std::string utf8ToNative(const char* bytes, size_t n);
void setHostText(fldval* value, const std::string& utf8);

// Start-up (Part of the loader).
void registerWorkingMessageNatives(JNIEnv* env);
// The worker of threaded calls.
struct PendingCall {
    jmethodID method = nullptr;
    std::vector<jvalue> arguments;
    bool returnsObject = true;
    jobject result = nullptr; // a global reference made by the worker
    bool attachFailed = false;
};
// Runs the call on the worker while the calling thread serves the host;
// false when no worker could be started or a call already runs.
bool runOnWorker(PendingCall& call);
void stopWorker();

// Conversions between host values and Java objects.
qlong hostValueToJavaObject(
    JNIEnv* env, const std::string& sessionId, lsttype* args, jobjectArray classes, jobjectArray objects);
qlong javaObjectToHostValue(JNIEnv* env, jobject object, int typeCode, fldval* value, bool primitive);
qlong convertJavaObject(JNIEnv* env, jobject object, fldval* value);

} // namespace zimbrel
