// The bridge's exported call interface: sessions, classes and objects,
// constructs and method calls with host values, results back as host values
// or further objects, errors and disposal. Each export becomes one call of a
// static method of the API class, with ids as Java strings.

#include "bridge_state.h"
#include "common/guarded.h"
#include "java_api_table.h"
#include "zimbrel_exports.h"

#include "desktop/extfldval.h"

#include <string>

namespace zimbrel {

namespace {

// Local references of one export, deleted when it returns.
class LocalRefs {
public:
    // Has to be declared after the ThreadEnv whose environment it uses: destructors run in reverse
    // order, and the references must be deleted before the thread may be detached.
    explicit LocalRefs(JNIEnv* env)
        : m_env(env)
    {
    }
    ~LocalRefs()
    {
        // Explicit deletion matters on a thread that stays attached, where references would
        // otherwise pile up until control returns to Java or the thread detaches.
        for (jobject o : m_refs) {
            if (o)
                m_env->DeleteLocalRef(o);
        }
    }
    LocalRefs(const LocalRefs&) = delete;
    LocalRefs& operator=(const LocalRefs&) = delete;
    // Answers its argument, so a call can be wrapped in place; null may be kept and is skipped on
    // deletion.
    template <class T> T keep(T o)
    {
        m_refs.push_back(o);
        return o;
    }

private:
    JNIEnv* m_env;
    std::vector<jobject> m_refs;
};

// The lookup is made on apiClass whatever className says, so only rows of the api namespace belong
// here. It is repeated for each call, and null means the method is missing.
jmethodID methodOf(JNIEnv* env, const JavaMethodRow& row)
{
    return apiMethod(env, row.name, row.signature);
}

// Calls a static API method that answers an object; null on a missing
// method or an exception.
jobject callObject(JNIEnv* env, const JavaMethodRow& row, std::initializer_list<jvalue> arguments)
{
    jmethodID method = methodOf(env, row);
    if (!method)
        return nullptr;
    std::vector<jvalue> values(arguments);
    jobject result = env->CallStaticObjectMethodA(state().apiClass, method, values.data());
    // A null answer does not tell a missing method from an exception or from a Java null;
    // invokeJavaApi needs that difference and makes its own call.
    if (clearException(env))
        return nullptr;
    return result;
}

bool callVoid(JNIEnv* env, const JavaMethodRow& row, std::initializer_list<jvalue> arguments)
{
    jmethodID method = methodOf(env, row);
    if (!method)
        return false;
    std::vector<jvalue> values(arguments);
    env->CallStaticVoidMethodA(state().apiClass, method, values.data());
    // True means that the method was found and called, even if it threw, so disposeHandle frees
    // its handle after an exception on the Java side too.
    clearException(env);
    return true;
}

jvalue object(jobject o)
{
    jvalue v;
    v.l = o;
    return v;
}

// The session's last error as a result code: 1 for none, -100 - n.
qlong lastErrorOf(JNIEnv* env, jstring session)
{
    jmethodID method = methodOf(env, api::lastError);
    if (!method)
        return kJNIerr;
    jvalue argument = object(session);
    const jlong n = env->CallStaticLongMethodA(state().apiClass, method, &argument);
    if (clearException(env))
        return kJNIerr;
    // n = 14 becomes -114, the tests' NoInvokeMethod; n = 0 becomes kOk, so success is 1 here and
    // not 0.
    return n == 0 ? kOk : static_cast<qlong>(-100 - n);
}

qlong createWithClassName(qlong session, const JavaMethodRow& row, const char* className, const char* classPath,
    HandleKind kind, bool withPath)
{
    // An unknown session, a thread without an environment and a missing Java answer all give 0,
    // which is no valid handle.
    const std::string* sessionId = javaIdOf(HandleKind::Session, session);
    if (!sessionId)
        return 0;
    ThreadEnv thread;
    JNIEnv* env = thread.get();
    if (!env)
        return 0;
    LocalRefs refs(env);
    jstring s = refs.keep(javaString(env, sessionId->c_str()));
    jstring name = refs.keep(javaString(env, className));
    jobject id;
    if (withPath)
        id = refs.keep(
            callObject(env, row, { object(s), object(name), object(refs.keep(javaString(env, classPath))) }));
    else
        id = refs.keep(callObject(env, row, { object(s), object(name) }));
    if (!id)
        return 0;
    return newHandle(kind, stringOf(env, static_cast<jstring>(id)));
}

// The common path of constructs and method calls.
struct Invocation {
    qlong session = 0;
    qlong target = 0; // object or class handle
    bool targetIsClass = false;
    const char* method = nullptr; // null for a construct
    // Null selects the overload without arrays; an empty list still goes through the one with
    // arrays, each of length 0.
    lsttype* args = nullptr;
    fldval* result = nullptr;
    // Takes precedence over result when both are given.
    qlong* retObj = nullptr;
    bool threaded = false;
    bool construct = false;
    bool isStatic = false;
};

// Runs in a fixed order: handles to ids, environment and local frame, arguments, the call here or
// on the worker, the session's last error, then the result. Returns before the call give codes of
// the bridge itself; after it, the Java error decides first.
qlong invokeJavaApi(const Invocation& call)
{
    const std::string* sessionId = javaIdOf(HandleKind::Session, call.session);
    if (!sessionId)
        return kNoThreadID;
    const std::string* targetId
        = call.construct || call.isStatic ? classOrObjectIdOf(call.target) : javaIdOf(HandleKind::Object, call.target);
    // An instance call prefers an object and then accepts a class, so a class handle can be the
    // target here too.
    if (!targetId && !call.construct && !call.isStatic)
        targetId = javaIdOf(HandleKind::Class, call.target);
    if (!targetId)
        return kNoObjectID;
    // Declared before the frame guard, so the frame is popped while the thread is still attached.
    ThreadEnv thread;
    JNIEnv* env = thread.get();
    if (!env)
        return kJNIerr;
    // The frame has room for at least 64 local references and releases them together at whichever
    // return is taken. A failed push leaves an OutOfMemoryError pending, hence the clear.
    if (env->PushLocalFrame(64) != JNI_OK) {
        clearException(env);
        return kJNIerr;
    }
    // Nothing local survives this guard, so results have to be turned into handles or host values
    // before returning.
    struct FramePop {
        JNIEnv* env;
        ~FramePop() { env->PopLocalFrame(nullptr); }
    } pop { env };

    jobjectArray classes = nullptr;
    jobjectArray objects = nullptr;
    if (call.args) {
        EXTqlist list(call.args);
        const jsize rows = static_cast<jsize>(list.rowCnt());
        jclass classClass = env->FindClass("java/lang/Class");
        jclass objectClass = env->FindClass("java/lang/Object");
        if (!classClass || !objectClass) {
            clearException(env);
            return kJNIerr;
        }
        // Two arrays of equal length, one entry per list row: 3 rows give 3 classes and 3 objects.
        // Both are sized before the conversion fills them.
        classes = env->NewObjectArray(rows, classClass, nullptr);
        objects = env->NewObjectArray(rows, objectClass, nullptr);
        if (!classes || !objects) {
            clearException(env);
            return kJNIerr;
        }
        const qlong filled = hostValueToJavaObject(env, *sessionId, call.args, classes, objects);
        if (filled != kOk) {
            clearException(env);
            return filled;
        }
    }
    jstring s = javaString(env, sessionId->c_str());
    jstring target = javaString(env, targetId->c_str());
    jstring method = call.method ? javaString(env, call.method) : nullptr;
    // Has to come before the call: with retObj given, the method's result is read below as an id
    // string, which this prepares. A construct answers an id without it.
    if (call.retObj && !call.construct)
        callVoid(env, api::setObjectReturn, { object(s), object(target) });

    const JavaMethodRow* row;
    if (call.construct)
        row = call.args ? &api::construct : &api::construct0;
    else if (call.isStatic)
        row = call.args ? &api::callStatic : &api::callStatic0;
    else
        row = call.args ? &api::call : &api::call0;
    PendingCall pending;
    pending.method = methodOf(env, *row);
    if (!pending.method)
        return kJNIerr;
    // The order and number follow the signatures: construct0 gets 2 arguments, construct 4, call0
    // and callStatic0 3, call and callStatic 5. JNI reads as many as the signature names and does
    // not know the vector's length.
    pending.arguments.push_back(object(s));
    pending.arguments.push_back(object(target));
    if (!call.construct)
        pending.arguments.push_back(object(method));
    if (call.args) {
        pending.arguments.push_back(object(classes));
        pending.arguments.push_back(object(objects));
    }
    jobject result = nullptr;
    if (call.threaded) {
        // The worker makes its own references; a global one carries the
        // result back.
        for (jvalue& v : pending.arguments)
            v.l = v.l ? env->NewGlobalRef(v.l) : nullptr;
        const bool ran = runOnWorker(pending);
        // Deleted whether or not the worker ran; the original local references are left to the
        // frame.
        for (jvalue& v : pending.arguments) {
            if (v.l)
                env->DeleteGlobalRef(v.l);
        }
        if (!ran)
            return kNoThreadStart;
        if (pending.result) {
            result = env->NewLocalRef(pending.result);
            env->DeleteGlobalRef(pending.result);
        }
    } else {
        result = env->CallStaticObjectMethodA(state().apiClass, pending.method, pending.arguments.data());
        // The exception is cleared first because lastErrorOf makes another JNI call, which is not
        // allowed while one is pending.
        if (clearException(env))
            result = nullptr;
    }
    // Asked even when result is null, since null is also a proper answer of a Java method; the
    // session's error tells the two apart.
    const qlong code = lastErrorOf(env, s);
    if (code != kOk)
        return code;
    if (call.construct) {
        if (call.retObj)
            *call.retObj = result ? newHandle(HandleKind::Object, stringOf(env, static_cast<jstring>(result))) : 0;
        return kOk;
    }
    // The cast to a string rests on the setObjectReturn call above. The host's result value is
    // left untouched on this path.
    if (call.retObj) {
        *call.retObj = result ? newHandle(HandleKind::Object, stringOf(env, static_cast<jstring>(result))) : 0;
        return kOk;
    }
    if (!call.result)
        return kOk;
    // A Java null without an error is a success: the host value is set to null and the answer is
    // kOk.
    if (!result) {
        EXTfldval value(call.result, false);
        value.setNull(21, 0);
        return kOk;
    }
    return convertJavaObject(env, result, call.result);
}

// Fetches the object of a handle ("ECOgetJavaObject"); null when missing.
jobject fetchObject(JNIEnv* env, LocalRefs& refs, const std::string& sessionId, const std::string& objectId)
{
    // The references live as long as the caller's refs, so the object stays usable after this
    // returns.
    jstring s = refs.keep(javaString(env, sessionId.c_str()));
    jstring o = refs.keep(javaString(env, objectId.c_str()));
    return refs.keep(callObject(env, api::getJavaObject, { object(s), object(o) }));
}

// The Java side goes first: when the method cannot be called, the handle stays live and the host
// can try again. Zeroing the host's variable turns a repeated dispose into a no-op.
void disposeHandle(qlong session, qlong* handle, HandleKind kind, const JavaMethodRow& row)
{
    if (!handle || *handle == 0)
        return;
    const std::string* sessionId = javaIdOf(HandleKind::Session, session);
    const std::string* id = javaIdOf(kind, *handle);
    if (!sessionId || !id)
        return;
    ThreadEnv thread;
    JNIEnv* env = thread.get();
    if (!env)
        return;
    LocalRefs refs(env);
    jstring s = refs.keep(javaString(env, sessionId->c_str()));
    jstring o = refs.keep(javaString(env, id->c_str()));
    if (!callVoid(env, row, { object(s), object(o) }))
        return;
    // id points into the handle's own string and is dead after this line.
    freeHandle(kind, *handle);
    *handle = 0;
}

void errorText(qlong session, fldval* text, const JavaMethodRow& row)
{
    // On each early return the host's text keeps its old value, so a caller cannot take an empty
    // text as the sign of failure.
    const std::string* sessionId = javaIdOf(HandleKind::Session, session);
    if (!sessionId || !text)
        return;
    ThreadEnv thread;
    JNIEnv* env = thread.get();
    if (!env)
        return;
    LocalRefs refs(env);
    jstring s = refs.keep(javaString(env, sessionId->c_str()));
    jobject answer = refs.keep(callObject(env, row, { object(s) }));
    if (!answer)
        return;
    setHostText(text, stringOf(env, static_cast<jstring>(answer)));
}

// The three object questions: fetch the object, then ask the API class.
template <class Body> auto withObject(qlong session, qlong handle, Body body, decltype(body(nullptr, nullptr)) none)
{
    // none has the type that body answers and is given for an unknown handle, a missing
    // environment or an object not found.
    const std::string* sessionId = javaIdOf(HandleKind::Session, session);
    const std::string* id = javaIdOf(HandleKind::Object, handle);
    if (!sessionId || !id)
        return none;
    ThreadEnv thread;
    JNIEnv* env = thread.get();
    if (!env)
        return none;
    LocalRefs refs(env);
    jobject o = fetchObject(env, refs, *sessionId, *id);
    if (!o)
        return none;
    return body(env, o);
}

// 0 stands for a real no as well as for a bad handle, a missing method or an exception; the host
// cannot tell them apart.
unsigned char askFlag(qlong session, qlong handle, const JavaMethodRow& row)
{
    return withObject(
        session, handle,
        [&](JNIEnv* env, jobject o) -> unsigned char {
            jmethodID method = methodOf(env, row);
            if (!method)
                return 0;
            jvalue argument = object(o);
            const jint answer = env->CallStaticIntMethodA(state().apiClass, method, &argument);
            if (clearException(env))
                return 0;
            return answer != 0 ? 1 : 0;
        },
        static_cast<unsigned char>(0));
}

} // namespace

} // namespace zimbrel

using namespace zimbrel;

extern "C" {

qlong JcreateJavaSession()
{
    return vxguard::guarded<qlong>(0, [&]() -> qlong {
        BridgeState& s = state();
        // Before the start the answer is -23; the later failures answer 0. A valid session is
        // therefore recognised by being above 0.
        if (!s.startupEnv)
            return kJVMnotStarted;
        ThreadEnv thread;
        JNIEnv* env = thread.get();
        if (!env || !s.apiClass)
            return 0;
        LocalRefs refs(env);
        jstring empty = refs.keep(javaString(env, ""));
        jobject id = refs.keep(callObject(env, api::createSession, { object(empty) }));
        if (!id)
            return 0;
        return newHandle(HandleKind::Session, stringOf(env, static_cast<jstring>(id)));
    });
}

qlong JcreateJavaObject(qlong session, const char* className, const char* classPath)
{
    return vxguard::guarded<qlong>(0, [&]() -> qlong {
        // A null class path is passed on to Java as null; there is no shorter overload to switch
        // to, unlike in JcreateJavaClass.
        return createWithClassName(session, api::createObject, className, classPath, HandleKind::Object, true);
    });
}

qlong JcreateJavaClass(qlong session, const char* className, const char* classPath)
{
    return vxguard::guarded<qlong>(0, [&]() -> qlong {
        // Without a class path the two-string overload is used, so Java gets no null for it.
        if (!classPath)
            return createWithClassName(session, api::createClass2, className, nullptr, HandleKind::Class, false);
        return createWithClassName(session, api::createClass3, className, classPath, HandleKind::Class, true);
    });
}

qlong JconstructJavaObject1(qlong session, qlong cls, qlong* retObj)
{
    Invocation call;
    call.session = session;
    call.target = cls;
    call.construct = true;
    call.retObj = retObj;
    try {
        return invokeJavaApi(call);
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw here answers kJNIerr.
        return kJNIerr;
    }
}

// A null args acts like JconstructJavaObject1. retObj receives the new handle, or 0 when Java
// answers no id; a failed call leaves it unwritten.
qlong JconstructJavaObject2(qlong session, qlong cls, lsttype* args, qlong* retObj)
{
    Invocation call;
    call.session = session;
    call.target = cls;
    call.construct = true;
    call.args = args;
    call.retObj = retObj;
    try {
        return invokeJavaApi(call);
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw here answers kJNIerr.
        return kJNIerr;
    }
}

qlong JcallJavaMethod1(qlong session, qlong object, const char* method, unsigned char threaded)
{
    return JcallJavaMethod4(session, object, method, nullptr, nullptr, nullptr, threaded);
}

qlong JcallJavaMethod2(
    qlong session, qlong object, const char* method, fldval* result, qlong* retObj, unsigned char threaded)
{
    return JcallJavaMethod4(session, object, method, nullptr, result, retObj, threaded);
}

qlong JcallJavaMethod3(qlong session, qlong object, const char* method, lsttype* args, unsigned char threaded)
{
    return JcallJavaMethod4(session, object, method, args, nullptr, nullptr, threaded);
}

qlong JcallJavaMethod4(qlong session, qlong object, const char* method, lsttype* args, fldval* result, qlong* retObj,
    unsigned char threaded)
{
    Invocation call;
    call.session = session;
    call.target = object;
    call.method = method;
    call.args = args;
    call.result = result;
    call.retObj = retObj;
    call.threaded = threaded != 0;
    try {
        return invokeJavaApi(call);
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw here answers kJNIerr.
        return kJNIerr;
    }
}

qlong JcallStaticJavaMethod(
    qlong session, qlong cls, const char* method, lsttype* args, fldval* result, qlong* retObj, unsigned char threaded)
{
    // cls may also be an object handle, as classOrObjectIdOf accepts both; isStatic picks the
    // callStatic rows.
    Invocation call;
    call.session = session;
    call.target = cls;
    call.isStatic = true;
    call.method = method;
    call.args = args;
    call.result = result;
    call.retObj = retObj;
    call.threaded = threaded != 0;
    try {
        return invokeJavaApi(call);
    } catch (...) {
        // Nothing reaches the Java virtual machine; a throw here answers kJNIerr.
        return kJNIerr;
    }
}

qlong JgetObjectValue(qlong session, qlong objectHandle, fldval* result, unsigned char dispose)
{
    return vxguard::guarded<qlong>(kJNIerr, [&]() -> qlong {
        const std::string* sessionId = javaIdOf(HandleKind::Session, session);
        if (!sessionId)
            return kNoThreadID;
        const std::string* id = javaIdOf(HandleKind::Object, objectHandle);
        if (!id)
            return kNoObjectID;
        // This return comes before the dispose, so a null result leaves the object alive even with
        // dispose set.
        if (!result)
            return kInvalidParms;
        qlong code;
        {
            // The block ends this function's references and attachment before JdisposeJavaObject
            // sets up its own.
            ThreadEnv thread;
            JNIEnv* env = thread.get();
            if (!env)
                return kJNIerr;
            LocalRefs refs(env);
            jobject o = fetchObject(env, refs, *sessionId, *id);
            code = o ? convertJavaObject(env, o, result) : kObjectNotFound;
        }
        // Disposal happens after a failed conversion too. Just the local copy of the handle is
        // zeroed; the host's own copy is no longer valid once the dispose has succeeded.
        if (dispose) {
            qlong handle = objectHandle;
            JdisposeJavaObject(session, &handle);
        }
        return code;
    });
}

qlong JcreateObjectsFromArray(qlong session, qlong objectHandle, lsttype* list)
{
    return vxguard::guarded<qlong>(kJNIerr, [&]() -> qlong {
        const std::string* sessionId = javaIdOf(HandleKind::Session, session);
        if (!sessionId)
            return kNoThreadID;
        const std::string* id = javaIdOf(HandleKind::Object, objectHandle);
        if (!id)
            return kNoObjectID;
        if (!list)
            return kInvalidParms;
        qlong code = kOk;
        {
            ThreadEnv thread;
            JNIEnv* env = thread.get();
            if (!env)
                return kJNIerr;
            LocalRefs refs(env);
            jobject array = fetchObject(env, refs, *sessionId, *id);
            if (!array) {
                code = kObjectNotFound;
            } else {
                jclass objectArray = refs.keep(env->FindClass("[Ljava/lang/Object;"));
                clearException(env);
                // A String[] passes this test, as Java arrays of objects count as Object[]; an
                // int[] does not, and the list then stays unchanged.
                if (objectArray && env->IsInstanceOf(array, objectArray)) {
                    jstring s = refs.keep(javaString(env, sessionId->c_str()));
                    jobject ids = refs.keep(callObject(env, api::createObjectsFromList, { object(s), object(array) }));
                    if (ids) {
                        auto idArray = static_cast<jobjectArray>(ids);
                        const jsize n = env->GetArrayLength(idArray);
                        EXTqlist out(list);
                        str15 none;
                        // The cells below are written to columns 1 and 2, so the list is expected
                        // to come without columns.
                        out.addCol(kFftAny, 0, 0, &none);
                        out.addCol(kFftAny, 0, 0, &none);
                        for (jsize i = 0; i < n; ++i) {
                            auto element = static_cast<jstring>(env->GetObjectArrayElement(idArray, i));
                            // Each element gets a handle of its own, which the host has to dispose
                            // of separately.
                            const qlong handle = newHandle(HandleKind::Object, stringOf(env, element));
                            // Released inside the loop, so a long array does not fill the local
                            // reference table.
                            env->DeleteLocalRef(element);
                            const qlong row = out.insertRow(0);
                            EXTfldval cell;
                            cell.setLong(handle);
                            out.putColVal(row, 1, cell);
                            EXTfldval type;
                            type.setChar("OBJECT", 6);
                            out.putColVal(row, 2, type);
                        }
                    }
                }
            }
        }
        // The array's handle is used up by this call, also when the object was not found; the
        // element handles remain.
        qlong handle = objectHandle;
        JdisposeJavaObject(session, &handle);
        return code;
    });
}

void JdisposeJavaObject(qlong session, qlong* objectHandle)
{
    try {
        disposeHandle(session, objectHandle, HandleKind::Object, api::disposeObject);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the handle as it was.
    }
}

void JdisposeJavaClass(qlong session, qlong* cls)
{
    try {
        disposeHandle(session, cls, HandleKind::Class, api::disposeClass);
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the handle as it was.
    }
}

void JdisposeJavaSession(qlong* session)
{
    try {
        if (!session || *session == 0)
            return;
        const std::string* sessionId = javaIdOf(HandleKind::Session, *session);
        if (!sessionId)
            return;
        ThreadEnv thread;
        JNIEnv* env = thread.get();
        // Unlike disposeHandle, this frees the handle even when Java cannot be reached. Objects
        // and classes have to be disposed of before their session, since disposeHandle does
        // nothing without a live one.
        if (env) {
            LocalRefs refs(env);
            jstring s = refs.keep(javaString(env, sessionId->c_str()));
            callVoid(env, api::disposeSession, { object(s) });
        }
        freeHandle(HandleKind::Session, *session);
        *session = 0;
    } catch (...) {
        // Nothing leaves the entry; a throw leaves the session as it was, or freed without its last call.
    }
}

qlong JgetLastJavaError(qlong session)
{
    return vxguard::guarded<qlong>(kJNIerr, [&]() -> qlong {
        const std::string* sessionId = javaIdOf(HandleKind::Session, session);
        if (!sessionId)
            return kNoThreadID;
        ThreadEnv thread;
        JNIEnv* env = thread.get();
        if (!env)
            return kJNIerr;
        LocalRefs refs(env);
        return lastErrorOf(env, refs.keep(javaString(env, sessionId->c_str())));
    });
}

void JgetLastJavaErrorText(qlong session, fldval* text)
{
    try {
        errorText(session, text, api::lastErrorText);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the text as it was.
    }
}

void JgetLastJVMErrorText(qlong session, fldval* text)
{
    try {
        errorText(session, text, api::lastJvmErrorText);
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the text as it was.
    }
}

unsigned char JisPrimitive(qlong session, qlong objectHandle)
{
    return vxguard::guarded<unsigned char>(
        0, [&]() -> unsigned char { return askFlag(session, objectHandle, api::isClassPrimitive); });
}

unsigned char JisArray(qlong session, qlong objectHandle)
{
    return vxguard::guarded<unsigned char>(
        0, [&]() -> unsigned char { return askFlag(session, objectHandle, api::isArray); });
}

qlong JgetClassName(qlong session, qlong objectHandle, fldval* name)
{
    return vxguard::guarded<qlong>(kJNIerr, [&]() -> qlong {
        // Checked here first because withObject would give the same kObjectNotFound for a bad
        // session, a bad object handle and a lost object.
        if (!javaIdOf(HandleKind::Session, session))
            return kNoThreadID;
        if (!javaIdOf(HandleKind::Object, objectHandle))
            return kNoObjectID;
        return withObject(
            session, objectHandle,
            [&](JNIEnv* env, jobject o) -> qlong {
                jmethodID method = methodOf(env, api::getClassName);
                if (!method)
                    return 0;
                jvalue argument = object(o);
                jobject answer = env->CallStaticObjectMethodA(state().apiClass, method, &argument);
                if (clearException(env) || !answer)
                    return kObjectNotFound;
                // A null name is tolerated: setHostText skips it and the answer is still kOk.
                setHostText(name, stringOf(env, static_cast<jstring>(answer)));
                // The reference is not in withObject's list, so it is deleted here.
                env->DeleteLocalRef(answer);
                return kOk;
            },
            static_cast<qlong>(kObjectNotFound));
    });
}

} // extern "C"
