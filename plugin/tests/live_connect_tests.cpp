/*
 * Exercises the plug-in's Java bridge without a real Java: registering the class, the native
 * stubs, the call out to the page's peer, and the getters and setters looked up by name. A test
 * points g_java at its own FakeJava, and the browser table hands that object's environment to the
 * code under test, whose calls come back into the fake's functions and are recorded there. The
 * registration outlives a single call in pluginProcess().java, so a test that registers also calls
 * releaseJavaClass() while its FakeJava still exists, and only then clears g_java.
 */
#include "live_connect.h"

#include "vx/handles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace nptulb;

extern "C" {
// The two stubs take a frame: slot 0 carries the receiver in and, for a getter, the result out,
// and slot 1 carries a setter's argument. The native_ form takes the receiver directly and returns
// the result.
void Java_TULB_GetVimoxServer_stub(JRIEnv* env, JRIValue* frame);
void Java_TULB_SetParam3_stub(JRIEnv* env, JRIValue* frame);
jref native_TULB_GetParam3(JRIEnv* env, jref self);
}

namespace {

// A Java environment of the test's own: classes and methods are tokens,
// strings are std::string objects, and every call is counted. The one
// object method that answers an int is getPeer(), which answers the
// object's peer id.
struct FakeJava {
    JRIEnv env {};
    JRIEnvInterface functions {};
    // A name that is absent or maps to false is not found. The key's own characters serve as the
    // class token, which stays valid because map nodes do not move.
    std::map<std::string, bool> classes { { "TULB", true }, { "netscape/plugin/Plugin", true } };
    std::string thrown;
    int findClassCalls = 0;
    int liveGlobalRefs = 0;
    std::map<const void*, int32_t> peers; // object -> peer id
    // Held by pointer so that a jref already handed out keeps its address when the vector grows;
    // the strings live until the FakeJava goes.
    std::vector<std::unique_ptr<std::string>> strings;
    std::vector<std::string> voidCalls; // "method on object"

    static FakeJava& of(JRIEnv*);

    FakeJava()
    {
        // Points into this same object, so a copy of a FakeJava would still use the original's
        // table. The functions below are lambdas without captures, as plain function pointers
        // require, and so find their object through of().
        env.functions = &functions;
        functions.FindClass = [](JRIEnv* e, const char* name) -> jref {
            FakeJava& java = of(e);
            ++java.findClassCalls;
            auto found = java.classes.find(name);
            return found != java.classes.end() && found->second ? const_cast<char*>(found->first.c_str()) : nullptr;
        };
        functions.ThrowNew = [](JRIEnv* e, const char* type, const char* message) {
            of(e).thrown = std::string(type) + ":" + message;
        };
        functions.ExceptionOccurred = [](JRIEnv*) -> uint8_t { return 0; };
        functions.ExceptionClear = [](JRIEnv*) {};
        // A global reference is the object itself; only the balance of made and disposed
        // references is kept, which the tests expect to return to 0.
        functions.NewGlobalRef = [](JRIEnv* e, jref object) -> JRIGlobalRef {
            ++of(e).liveGlobalRefs;
            return object;
        };
        functions.DisposeGlobalRef = [](JRIEnv* e, JRIGlobalRef) { --of(e).liveGlobalRefs; };
        functions.GetGlobalRef = [](JRIEnv*, JRIGlobalRef reference) -> jref { return reference; };
        // The id is the caller's name pointer, not a copy, so the name must outlive the id;
        // CallMethodVoid reads it back as text.
        functions.GetMethodID = [](JRIEnv*, jref, const char* name, const char*) {
            return reinterpret_cast<JRIMethodID>(const_cast<char*>(name));
        };
        functions.GetFieldID = [](JRIEnv*, jref, const char* name, const char*) {
            return reinterpret_cast<JRIFieldID>(const_cast<char*>(name));
        };
        // Reads a non-null object as a std::string, so a peer that receives void calls must be
        // one; the int peers of the natives test would not do.
        functions.CallMethodVoid = [](JRIEnv* e, jref object, JRIMethodID method) {
            of(e).voidCalls.push_back(std::string(reinterpret_cast<const char*>(method)) + " on "
                + (object ? *static_cast<std::string*>(object) : "null"));
        };
        // Ignores which method is asked for; an object without an entry in peers answers 0.
        functions.CallMethodInt = [](JRIEnv* e, jref object, JRIMethodID) -> int32_t {
            auto found = of(e).peers.find(object);
            return found == of(e).peers.end() ? 0 : found->second;
        };
        functions.CallMethodObject = [](JRIEnv*, jref, JRIMethodID) -> jref { return nullptr; };
        functions.NewStringUTF8 = [](JRIEnv* e, const char* bytes, uint32_t length) -> jref {
            of(e).strings.push_back(std::make_unique<std::string>(bytes, length));
            return of(e).strings.back().get();
        };
        functions.GetStringUTF8 = [](JRIEnv*, jref string) -> char* {
            return string ? strdup(static_cast<std::string*>(string)->c_str()) : nullptr;
        };
        functions.ReleaseStringUTF8 = [](JRIEnv*, char* bytes) { free(bytes); };
    }
};

FakeJava* g_java = nullptr;

// Ignores the environment passed in, so g_java must be set before any of the functions above that
// record or look something up runs.
FakeJava& FakeJava::of(JRIEnv*)
{
    return *g_java;
}
const char* g_agent = "Mozilla/5.0 (vxbrowser)";

// Entries not set here stay null. The agent and the environment are read at each call, so a test
// can change g_agent or g_java after building its table.
NPNetscapeFuncs browserTable()
{
    NPNetscapeFuncs table {};
    table.version = NP_VERSION_MINOR;
    table.useragent = [](NPP) { return g_agent; };
    table.getJavaEnv = []() -> JRIEnv* { return g_java ? &g_java->env : nullptr; };
    return table;
}

} // namespace

TEST(LiveConnect, RegistrationNeedsMozillaAJavaEnvironmentAndTheClass)
{
    FakeJava java;
    g_java = &java;
    const NPNetscapeFuncs table = browserTable();

    g_agent = "Opera/9.0";
    EXPECT_EQ(registerJavaClass(&table), nullptr);
    EXPECT_EQ(java.findClassCalls, 0);
    // With no Java environment the registration fails whatever the agent. This lower-case agent
    // stays in place for the successful registrations below, which shows that the match ignores
    // case.
    g_agent = "mozilla/4.0";
    g_java = nullptr;
    EXPECT_EQ(registerJavaClass(&table), nullptr);
    g_java = &java;

    java.classes["TULB"] = false;
    EXPECT_EQ(registerJavaClass(&table), nullptr);
    EXPECT_EQ(java.thrown, "java/lang/ClassNotFoundException:TULB");
    EXPECT_EQ(pluginProcess().java, nullptr);
    EXPECT_EQ(java.liveGlobalRefs, 0);

    // Found: a reference for the plug-in table; a second registration
    // reuses what the first looked up.
    java.classes["TULB"] = true;
    EXPECT_NE(registerJavaClass(&table), nullptr);
    const int lookups = java.findClassCalls;
    EXPECT_NE(registerJavaClass(&table), nullptr);
    EXPECT_EQ(java.findClassCalls, lookups);
    EXPECT_NE(pluginProcess().java, nullptr);
    // One release undoes both registrations: the count of global references is back at 0 after it.
    releaseJavaClass();
    EXPECT_EQ(java.liveGlobalRefs, 0);
    EXPECT_EQ(pluginProcess().java, nullptr);
    g_java = nullptr;
    g_agent = "Mozilla/5.0 (vxbrowser)";
}

TEST(LiveConnect, NativesReachAnInstanceOnlyThroughALiveIdOfItsPeer)
{
    FakeJava java;
    g_java = &java;
    const NPNetscapeFuncs table = browserTable();
    ASSERT_NE(registerJavaClass(&table), nullptr);

    NPP_t npp {};
    PluginData data;
    data.instance = std::make_unique<PluginInstance>();
    data.instance->server = "appsrv";
    npp.pdata = &data;
    javaInstanceCreated(&npp);
    const uint32_t id = vxHandleRegister(JRI_PEER_HANDLE_KIND, &npp);
    ASSERT_NE(id, 0u);
    int peer = 0;
    int stranger = 0;
    java.peers[&peer] = int32_t(id);
    // Differs from the registered id in bit 16 alone: 0x10001, say, would become 0x1.
    java.peers[&stranger] = int32_t(id ^ 0x10000); // a forged id

    auto getServer = [&](jref self) -> std::string {
        JRIValue frame[2] {};
        frame[0].l = self;
        Java_TULB_GetVimoxServer_stub(&java.env, frame);
        return frame[0].l ? *static_cast<std::string*>(frame[0].l) : "null";
    };
    EXPECT_EQ(getServer(&peer), "appsrv");
    EXPECT_EQ(getServer(&stranger), "null");
    EXPECT_EQ(getServer(nullptr), "null");

    std::string value = "k=v";
    JRIValue frame[2] {};
    frame[0].l = &peer;
    frame[1].l = &value;
    Java_TULB_SetParam3_stub(&java.env, frame);
    EXPECT_EQ(data.instance->params[3], "k=v");
    ASSERT_NE(native_TULB_GetParam3(&java.env, &peer), nullptr);
    EXPECT_EQ(*static_cast<std::string*>(native_TULB_GetParam3(&java.env, &peer)), "k=v");

    // A destroyed instance is not reached, even through its old id.
    javaInstanceDestroyed(&npp);
    // The id is still registered at this point, so the refusal comes from javaInstanceDestroyed()
    // and not from a missing handle.
    EXPECT_EQ(getServer(&peer), "null");
    vxHandleUnregister(JRI_PEER_HANDLE_KIND, id);
    releaseJavaClass();
    g_java = nullptr;
}

TEST(LiveConnect, RedirectCallsRedirectClientOnTheInstancesPeer)
{
    FakeJava java;
    g_java = &java;
    // Static, so that the lambda below can use it without a capture and still convert to a
    // function pointer.
    static std::string peer = "peer of the page";
    NPNetscapeFuncs table = browserTable();
    table.getJavaPeer = [](NPP npp) -> jref { return npp ? &peer : nullptr; };
    ASSERT_NE(registerJavaClass(&table), nullptr);
    ASSERT_NE(pluginProcess().java, nullptr);
    NPP_t npp {};
    pluginProcess().java->callRedirectClient(&npp);
    pluginProcess().java->callRedirectClient(nullptr); // no peer: nothing
    EXPECT_EQ(java.voidCalls, std::vector<std::string> { "redirectClient on peer of the page" });
    releaseJavaClass();
    g_java = nullptr;
}

TEST(LiveConnect, ParametersAreReadAndChanged)
{
    PluginInstance instance;
    instance.server = "srv";
    int reconnects = 0;
    auto reconnect = [&reconnects](PluginInstance&) { ++reconnects; };
    EXPECT_EQ(javaGet(&instance, "GetVimoxServer"), "srv");
    EXPECT_EQ(javaGet(&instance, "GetParam3"), "");
    EXPECT_TRUE(javaSet(&instance, "SetParam3", "k=v", reconnect));
    EXPECT_EQ(instance.params[3], "k=v");
    EXPECT_EQ(javaGet(&instance, "GetParam3"), "k=v");
    // An unset redirect URL gives no value at all, unlike the unset parameter above, which gives
    // an empty string.
    EXPECT_FALSE(javaGet(&instance, "GetRedirectURL"));
    instance.redirectUrl = "http://next";
    EXPECT_EQ(javaGet(&instance, "GetRedirectURL"), "http://next");
    EXPECT_FALSE(javaGet(&instance, "GetParam0"));
    EXPECT_FALSE(javaGet(nullptr, "GetVimoxServer"));
    EXPECT_FALSE(javaSet(&instance, "SetNothing", "x", reconnect));

    // Before the first window the class is only stored.
    EXPECT_TRUE(javaSet(&instance, "SetVimoxClass", "wNext", reconnect));
    EXPECT_EQ(instance.className, "wNext");
    EXPECT_EQ(reconnects, 0);
    // Any non-null pointer marks the instance as having its window; this one is no real tTULBinst
    // and must not be followed, so it is cleared before the instance is destroyed.
    instance.inst = reinterpret_cast<tTULBinst*>(&instance);
    EXPECT_TRUE(javaSet(&instance, "SetVimoxClass", "wThird", reconnect));
    EXPECT_EQ(reconnects, 1);
    EXPECT_FALSE(instance.paintPlaceholder);
    instance.inst = nullptr;
}

TEST(LiveConnect, PrintToStdoutReplacesTheTextAndSetsUpAgain)
{
    PluginData data;
    int setUps = 0;
    javaPrintToStdout(&data, "first", [&setUps](PluginData&) { ++setUps; });
    EXPECT_EQ(data.text, "first");
    EXPECT_EQ(setUps, 0);
    // Again only a non-null marker, not a usable window: with it set, the same call runs the
    // callback, and the count goes from 0 to 1.
    data.subclassed = reinterpret_cast<HWND>(&data);
    javaPrintToStdout(&data, "second", [&setUps](PluginData&) { ++setUps; });
    EXPECT_EQ(data.text, "second");
    EXPECT_EQ(setUps, 1);
    data.subclassed = nullptr;
}
