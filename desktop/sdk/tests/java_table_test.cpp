/*
 * Checks calls through the host's Java slots, first with the slots empty and then with one filled
 * by a recording function. The recorder stores the method name and whether a list was passed in
 * file-level variables, which the test reads after the call.
 */
#include "fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using sdktest::FakeHost;

std::string g_methodName;
// Starts at -1, so a later 0 proves that the recorder ran and got no list.
qlong g_listArgument = -1;

qlong recordingCall4(qlong, qlong, const char* method, lsttype* list, fldval*, qlong*, qbyte)
{
    g_methodName = method;
    g_listArgument = list ? 1 : 0;
    return 1;
}

TEST(SdkJavaTable, EmptySlotsAnswerFixedValues)
{
    FakeHost host;
    EXPECT_EQ(JgetHostSession(), 0);
    EXPECT_FALSE(JisJVMrunning());
    str15 method("run");
    EXPECT_EQ(JcallJavaMethod4(0, 1, method, nullptr, nullptr, nullptr, 0), ZimbrelNotLoaded);
    // An empty slot must leave the caller's variables as they were, here and for the two pointers
    // below.
    qlong object = 5;
    JdisposeJavaObject(0, &object);
    EXPECT_EQ(object, 5);
    void* vm = &object;
    void* env = &object;
    JgetJavaEnvironment(&vm, &env);
    EXPECT_EQ(vm, &object);
    EXPECT_TRUE(host.calls.empty()); // nothing converted for an empty slot
}

TEST(SdkJavaTable, MethodNamesArriveAsZeroTerminatedUtf8)
{
    FakeHost host;
    EXTputSlot<extslot::java::CallJavaMethod4>(host.java, &recordingCall4);
    // Three ASCII letters, one other character and the terminator make the 5 bytes in the recorded
    // conversion.
    const qbyte name[] = { 'r', 'u', 'n', 0x80 };
    str15 method(name, 4);
    EXPECT_EQ(JcallJavaMethod4(7, 1, method, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(g_methodName, "run\xC3\x84");
    EXPECT_EQ(g_listArgument, 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], "dam:16 2>1 5"); // the zero is converted too
}

} // namespace
