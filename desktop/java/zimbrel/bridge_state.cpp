/*
 * Keeps the bridge's single state object and the helpers an export passes through on its way into
 * Java and back. A host handle is looked up to give a Java id string, ThreadEnv supplies the JNI
 * environment, and the answer goes back as a new handle or as host text. An environment is given
 * out only once vm and startupEnv are both set, and a method only once apiClass is.
 */
#include "bridge_state.h"

#include "desktop/chrconv.h"
#include "desktop/extfldval.h"

#include "vx/handles.h"

#include <memory>
#include <new>

namespace zimbrel {

BridgeState& state()
{
    static BridgeState s;
    return s;
}

namespace {

// Handle kinds of the platform's table that belong to the bridge.
constexpr uint32_t kSessionKind = VX_HANDLE_KIND_USER + 10;
constexpr uint32_t kClassKind = VX_HANDLE_KIND_USER + 11;
constexpr uint32_t kObjectKind = VX_HANDLE_KIND_USER + 12;

uint32_t kindOf(HandleKind kind)
{
    switch (kind) {
    case HandleKind::Session:
        return kSessionKind;
    case HandleKind::Class:
        return kClassKind;
    case HandleKind::Object:
        return kObjectKind;
    }
    return kObjectKind;
}

// Ids of the kinds 32 to 62 all have bit 31 set (the kind is bits 26 to
// 31): handles travel with it cleared, so that every handle is a positive
// 32-bit number, apart from the negative result codes.
constexpr uint32_t kUserKindBit = 0x80000000u;

// 0xA8000001 travels as 0x28000001; idOfHandle flips the same bit back.
qlong handleOfId(uint32_t id)
{
    return static_cast<qlong>(id ^ kUserKindBit);
}

uint32_t idOfHandle(qlong handle)
{
    return static_cast<uint32_t>(handle) ^ kUserKindBit;
}

} // namespace

// The table entry owns the string until freeHandle. Answers 0 when the holder cannot be allocated
// or the table gives no id.
qlong newHandle(HandleKind kind, const std::string& javaId)
{
    auto* holder = new (std::nothrow) std::string(javaId);
    if (!holder)
        return 0;
    const uint32_t id = vxHandleRegister(kindOf(kind), holder);
    if (!id) {
        delete holder;
        return 0;
    }
    return handleOfId(id);
}

// The pointer belongs to the table entry and dangles after freeHandle, so callers finish with it
// first. Zero and negative values, such as result codes, are turned away before the lookup.
const std::string* javaIdOf(HandleKind kind, qlong handle)
{
    if (handle <= 0)
        return nullptr;
    return static_cast<const std::string*>(vxHandleLookup(kindOf(kind), idOfHandle(handle)));
}

const std::string* classOrObjectIdOf(qlong handle)
{
    if (const std::string* id = javaIdOf(HandleKind::Class, handle))
        return id;
    return javaIdOf(HandleKind::Object, handle);
}

bool freeHandle(HandleKind kind, qlong handle)
{
    if (handle <= 0)
        return false;
    auto* holder = static_cast<std::string*>(vxHandleLookup(kindOf(kind), idOfHandle(handle)));
    // Unregistering comes before the delete, so the table does not hold a pointer to a freed
    // string.
    if (!holder || !vxHandleUnregister(kindOf(kind), idOfHandle(handle)))
        return false;
    delete holder;
    return true;
}

ThreadEnv::ThreadEnv()
{
    BridgeState& s = state();
    if (!s.vm || !s.startupEnv)
        return;
    void* env = nullptr;
    // GetEnv succeeds on a thread that is attached already, and m_attached then stays false so
    // that the destructor leaves that attachment alone.
    if (s.vm->GetEnv(&env, JNI_VERSION_1_4) == JNI_OK && env) {
        m_env = static_cast<JNIEnv*>(env);
        return;
    }
    // A thread that cannot attach gets no environment: the start-up
    // thread's is valid on that thread only.
    if (s.vm->AttachCurrentThread(&env, nullptr) == JNI_OK && env) {
        m_env = static_cast<JNIEnv*>(env);
        m_attached = true;
    }
}

ThreadEnv::~ThreadEnv()
{
    if (m_attached)
        state().vm->DetachCurrentThread();
}

bool clearException(JNIEnv* env)
{
    // Few JNI calls are allowed while an exception is pending, so callers run this before going
    // on.
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

jstring javaString(JNIEnv* env, const char* utf8)
{
    if (!utf8)
        return nullptr;
    jstring s = env->NewStringUTF(utf8);
    clearException(env);
    return s;
}

std::string stringOf(JNIEnv* env, jstring s)
{
    if (!s)
        return std::string();
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) {
        clearException(env);
        return std::string();
    }
    // The length is in bytes of the same modified UTF-8 as chars, not in Java characters.
    const jsize n = env->GetStringUTFLength(s);
    std::string out(chars, static_cast<size_t>(n));
    env->ReleaseStringUTFChars(s, chars);
    return out;
}

jmethodID apiMethod(JNIEnv* env, const char* name, const char* signature)
{
    BridgeState& s = state();
    if (!s.apiClass)
        return nullptr;
    // A missing method raises NoSuchMethodError, which has to be cleared before the next JNI call.
    jmethodID method = env->GetStaticMethodID(s.apiClass, name, signature);
    if (clearException(env))
        return nullptr;
    return method;
}

std::string nativeToUtf8(const char* bytes, size_t n)
{
    if (n == 0)
        return std::string();
    CHRconvToEncodedCharacters converted(1, reinterpret_cast<const qbyte*>(bytes), static_cast<qlong>(n), 2);
    return std::string(reinterpret_cast<const char*>(converted.dataPtr()), static_cast<size_t>(converted.len()));
}

std::string utf8ToNative(const char* bytes, size_t n)
{
    if (n == 0)
        return std::string();
    CHRconvFromEncodedCharacters converted(1, reinterpret_cast<const qbyte*>(bytes), static_cast<qlong>(n), 2);
    return std::string(reinterpret_cast<const char*>(converted.dataPtr()), static_cast<size_t>(converted.len()));
}

void setHostText(fldval* value, const std::string& utf8)
{
    if (!value)
        return;
    const std::string native = utf8ToNative(utf8.data(), utf8.size());
    EXTfldval v(value, false);
    v.setChar(native.data(), static_cast<qlong>(native.size()));
}

} // namespace zimbrel
