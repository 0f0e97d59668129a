#include "live_connect.h"

#include <gtest/gtest.h>

using namespace nptulb;

namespace {

class FakeJavaRuntime : public JavaRuntime {
public:
    bool classPresent = true;
    std::string thrown;
    bool findClass(const char* name) override { return classPresent && std::string(name) == "TULB"; }
    void throwException(const char* exceptionClass, const char* message) override
    {
        thrown = std::string(exceptionClass) + ":" + message;
    }
    void callRedirectClient(NPP) override {}
    void* peerWindow(NPP) override { return nullptr; }
    void release() override {}
};

} // namespace

TEST(LiveConnect, RegistrationNeedsMozillaAndTheClass)
{
    FakeJavaRuntime runtime;
    EXPECT_TRUE(registerJavaClass(&runtime, "Mozilla/5.0 (vxbrowser)"));
    EXPECT_FALSE(registerJavaClass(&runtime, "Opera/9.0"));
    EXPECT_FALSE(registerJavaClass(nullptr, "Mozilla/5.0"));
    runtime.classPresent = false;
    EXPECT_FALSE(registerJavaClass(&runtime, "mozilla"));
    EXPECT_EQ(runtime.thrown, "java/lang/ClassNotFoundException:TULB");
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
    data.subclassed = reinterpret_cast<HWND>(&data);
    javaPrintToStdout(&data, "second", [&setUps](PluginData&) { ++setUps; });
    EXPECT_EQ(data.text, "second");
    EXPECT_EQ(setUps, 1);
    data.subclassed = nullptr;
}
