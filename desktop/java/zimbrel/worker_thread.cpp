// The worker of threaded calls. The Java call runs on one worker thread
// while the calling (host) thread keeps handing the host the working
// message that the Java code sets through two natives, and passes the
// host's answer back to Java as a stop request.

#include "bridge_state.h"
#include "java_api_table.h"

#include "desktop/host_api.h"
#include "desktop/params.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>

namespace zimbrel {

namespace {

// Host messages of a threaded call: 1074 carries the working message (the
// host's answer is the stop request), 1075 ends the call.
constexpr qulong kWorkingMessage = 1074;
constexpr qulong kWorkingMessageEnd = 1075;
constexpr size_t kWorkingMessageMax = 255;

struct Worker {
    std::thread thread;
    std::binary_semaphore wake { 0 };
    std::atomic<bool> stop { false };
    std::atomic<bool> done { false };
    PendingCall* call = nullptr;
};

std::unique_ptr<Worker>& holder()
{
    static std::unique_ptr<Worker> worker;
    return worker;
}

// One threaded call at a time: the pending call is a single record.
std::atomic<bool> g_busy { false };
// Guarded by the registry lock.
std::string g_workingMessage;
bool g_stopRequest = false;

void runPending(Worker& worker)
{
    PendingCall& call = *worker.call;
    BridgeState& s = state();
    call.result = nullptr;
    call.attachFailed = false;
    JNIEnv* env = nullptr;
    void* attached = nullptr;
    if (s.vm->AttachCurrentThread(&attached, nullptr) == JNI_OK && attached) {
        env = static_cast<JNIEnv*>(attached);
        jobject result = env->CallStaticObjectMethodA(s.apiClass, call.method, call.arguments.data());
        if (clearException(env))
            result = nullptr;
        if (result) {
            call.result = env->NewGlobalRef(result);
            env->DeleteLocalRef(result);
        }
        s.vm->DetachCurrentThread();
    } else {
        // Without an attachment there is no environment valid on this
        // thread: the call fails.
        call.attachFailed = true;
    }
}

void workerMain(Worker* worker)
{
    for (;;) {
        worker->wake.acquire();
        if (worker->stop.load())
            return;
        runPending(*worker);
        worker->done.store(true, std::memory_order_release);
    }
}

Worker* ensureWorker()
{
    std::unique_ptr<Worker>& w = holder();
    if (w)
        return w.get();
    auto worker = std::make_unique<Worker>();
    try {
        worker->thread = std::thread(workerMain, worker.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    w = std::move(worker);
    return w.get();
}

void copyToString(str255& out, const std::string& text)
{
    const size_t n = text.size() < kWorkingMessageMax ? text.size() : kWorkingMessageMax;
    std::memcpy(out.chars(), text.data(), n);
    out.setLength(static_cast<qbyte>(n));
}

jboolean JNICALL setWorkMessCBK(JNIEnv* env, jclass, jstring text)
{
    if (text) {
        const std::string utf8 = stringOf(env, text);
        if (!utf8.empty()) {
            std::string native = utf8ToNative(utf8.data(), utf8.size());
            if (native.size() > kWorkingMessageMax)
                native.resize(kWorkingMessageMax);
            RegistryLockGuard lock;
            g_workingMessage = native;
        }
    }
    RegistryLockGuard lock;
    return g_stopRequest ? JNI_TRUE : JNI_FALSE;
}

void JNICALL freeWorkMessCBK(JNIEnv*, jclass)
{
    RegistryLockGuard lock;
    g_workingMessage.clear();
}

} // namespace

void registerWorkingMessageNatives(JNIEnv* env)
{
    jclass type = env->FindClass(kWorkingMessageClass);
    clearException(env);
    if (!type)
        return;
    JNINativeMethod methods[2] = {
        { const_cast<char*>("setWorkMessCBK"), const_cast<char*>("(Ljava/lang/String;)Z"),
            reinterpret_cast<void*>(&setWorkMessCBK) },
        { const_cast<char*>("freeWorkMessCBK"), const_cast<char*>("()V"), reinterpret_cast<void*>(&freeWorkMessCBK) },
    };
    env->RegisterNatives(type, methods, 2);
    clearException(env);
    env->DeleteLocalRef(type);
}

bool runOnWorker(PendingCall& call)
{
    bool expected = false;
    if (!g_busy.compare_exchange_strong(expected, true))
        return false;
    struct Release {
        ~Release() { g_busy.store(false); }
    } release;
    Worker* worker = ensureWorker();
    if (!worker)
        return false;
    worker->call = &call;
    worker->done.store(false);
    {
        RegistryLockGuard lock;
        g_stopRequest = false;
    }
    worker->wake.release();
    str255 copy;
    while (!worker->done.load(std::memory_order_acquire)) {
        {
            RegistryLockGuard lock;
            copyToString(copy, g_workingMessage);
        }
        const qlong answer = WNDsendMessage(nullptr, kWorkingMessage, 3, reinterpret_cast<intptr_t>(&copy));
        if (answer != 0) {
            RegistryLockGuard lock;
            g_stopRequest = (answer & 0xFF) != 0;
        }
    }
    WNDsendMessage(nullptr, kWorkingMessageEnd, 0, 0);
    worker->call = nullptr;
    return !call.attachFailed;
}

void stopWorker()
{
    std::unique_ptr<Worker>& w = holder();
    if (!w)
        return;
    w->stop.store(true);
    w->wake.release();
    if (w->thread.joinable())
        w->thread.join();
    w.reset();
}

} // namespace zimbrel
