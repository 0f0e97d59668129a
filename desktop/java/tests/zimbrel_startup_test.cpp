// Start-up of the machine: the settings, the library search, the class path
// and option rules, the entry procedure's answers.

#include "java_test_support.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace javatest;
using vxdesktop::DesktopHost;

namespace {

// Offsets run from 0 to 124 in steps of 4, and extSlotIndex turns one into a table index. The cast
// is unchecked: F has to match the exported function's signature exactly, and a slot left null
// must not be called.
template <class F> F slotOf(DesktopHost& host, int offset)
{
    return reinterpret_cast<F>(host.javaTable()[extSlotIndex(offset)]);
}

// A host with the bridge loaded as its external and connected, no machine.
std::unique_ptr<DesktopHost> connectedBridge()
{
    auto host = std::make_unique<DesktopHost>();
    host->setHostFolder(makeFolder());
    std::string error;
    // EXPECT, not ASSERT: a gtest ASSERT returns without a value, which this function's return
    // type does not allow. A failed load is therefore recorded and the connect message is still
    // sent.
    EXPECT_TRUE(host->load(bridgePath(), &error)) << error;
    EXPECT_EQ(host->send(ECM_CONNECT).answer, 1549);
    return host;
}

size_t traceCount(DesktopHost& host, const std::string& text)
{
    size_t n = 0;
    for (const auto& e : host.eventsOfKind("trace"))
        n += e.text == text ? 1 : 0;
    return n;
}

} // namespace

TEST(ZimbrelEntry, NamesConstantsAndFillsEverySlotButZeroAndEight)
{
    // The bridge keeps one static state per process and setenv changes the environment of the
    // whole process, so these tests would disturb one another if they shared one.
    VX_IN_OWN_PROCESS();
    auto host = connectedBridge();
    EXPECT_EQ(host->send(ECM_CONSTPREFIX).result.text, "kZimbrel");
    EXPECT_EQ(host->send(ECM_GETVERSION).answer, 0x10000);
    EXPECT_EQ(host->send(ECM_GETCOMPLIBINFO).result.text, "Zimbrel");
    const auto constants = host->send(ECM_GETCONSTNAME).result.rows;
    // ASSERT stops here on a wrong count, because front() and back() of an empty list are
    // undefined. The two prefixes pin both ends of the table: OK as 1, the value of kOk, and the
    // last row as -114.
    ASSERT_EQ(constants.size(), 39u);
    EXPECT_EQ(constants.front()[1].substr(0, 5), "OK:1:");
    EXPECT_EQ(constants.back()[1].substr(0, 20), "NoInvokeMethod:-114:");
    for (int offset = 0; offset <= 124; offset += 4) {
        const bool filled = host->javaTable()[extSlotIndex(offset)] != nullptr;
        EXPECT_EQ(filled, offset != 0 && offset != 8) << offset;
    }
}

TEST(ZimbrelStartup, NothingStartsBeforeThePackagePath)
{
    VX_IN_OWN_PROCESS();
    setenv("VIMOXJVM", VX_TEST_JVM, 1);
    auto host = connectedBridge();
    // The machine library is known here, but no package path has been handed over: the start
    // answers 0 and does so without a trace.
    EXPECT_EQ(slotOf<unsigned char (*)()>(*host, 96)(), 0);
    EXPECT_TRUE(host->eventsOfKind("trace").empty());
    // -23 is kJVMnotStarted, which a session request gets while there is no start-up environment.
    EXPECT_EQ(slotOf<qlong (*)()>(*host, 16)(), -23);
    EXPECT_EQ(slotOf<unsigned char (*)()>(*host, 80)(), 0);
}

TEST(ZimbrelStartup, AnUnloadableChoiceFailsEvenWithABundledMachine)
{
    VX_IN_OWN_PROCESS();
    auto host = connectedBridge();
    // A bundled library where the host looks first, and a chosen one that
    // does not load: the choice is final.
    const std::string bundled = host->hostFolder() + "java/jre/lib/server";
    // The link makes the bundled place hold a machine that would load. Without it, the start below
    // would fail for lack of a library and prove nothing about the choice.
    ASSERT_EQ(std::system(("mkdir -p " + bundled + " && ln -s " VX_TEST_JVM " " + bundled + "/libjvm.so").c_str()), 0);
    setenv("VIMOXJVM", (host->hostFolder() + "nothing.so").c_str(), 1);
    std::string path = packagePath() + ":";
    EXPECT_EQ(slotOf<unsigned char (*)(char*, qlong)>(*host, 84)(path.data(), static_cast<qlong>(path.size())), 0);
    EXPECT_EQ(slotOf<unsigned char (*)()>(*host, 96)(), 0);
    EXPECT_EQ(traceCount(*host, "The Java Virtual Machine failed to load."), 1u);
}

TEST(ZimbrelStartup, StartsOnceWithTheChosenMachineAndFreezesTheSettings)
{
    VX_IN_OWN_PROCESS();
    setenv("VIMOXJVM", VX_TEST_JVM, 1);
    auto host = connectedBridge();
    std::string path = packagePath() + ":";
    // The closing space matters: text after the last space is dropped, as a test further down
    // shows.
    std::string options = "-Xrs -Dvx.test=1 ";
    slotOf<unsigned char (*)(char*, qlong)>(*host, 84)(path.data(), static_cast<qlong>(path.size()));
    // 0 means the setting was taken before the start; the same slot answers 1 once the machine
    // runs.
    EXPECT_EQ(
        slotOf<unsigned char (*)(char*, qlong)>(*host, 124)(options.data(), static_cast<qlong>(options.size())), 0);
    EXPECT_EQ(slotOf<unsigned char (*)()>(*host, 96)(), 1);
    EXPECT_EQ(traceCount(*host, "The Java Virtual Machine has started."), 1u);
    EXPECT_EQ(slotOf<unsigned char (*)()>(*host, 80)(), 1);
    // A second start answers false; settings after the start are ignored.
    EXPECT_EQ(slotOf<unsigned char (*)()>(*host, 96)(), 0);
    std::string later = "-Dlate=1 ";
    EXPECT_EQ(slotOf<unsigned char (*)(char*, qlong)>(*host, 124)(later.data(), static_cast<qlong>(later.size())), 1);
    void* vm = nullptr;
    void* env = nullptr;
    slotOf<void (*)(void**, void**)>(*host, 100)(&vm, &env);
    EXPECT_NE(vm, nullptr);
    EXPECT_NE(env, nullptr);
    // Above zero rules out both 0 and the negative result codes, so this is a real handle.
    EXPECT_GT(slotOf<qlong (*)()>(*host, 16)(), 0);
}

namespace {

// Starts the machine in this (child) process with the options text and
// answers a system property read through the bridge.
std::string propertyAfterStart(const std::string& optionText, const char* property,
    const std::function<void(const std::string&)>& prepareFolder = {})
{
    setenv("VIMOXJVM", VX_TEST_JVM, 1);
    auto host = connectedBridge();
    if (prepareFolder)
        prepareFolder(host->hostFolder());
    std::string path = packagePath() + ":";
    std::string options = optionText;
    slotOf<unsigned char (*)(char*, qlong)>(*host, 84)(path.data(), static_cast<qlong>(path.size()));
    slotOf<unsigned char (*)(char*, qlong)>(*host, 124)(options.data(), static_cast<qlong>(options.size()));
    // The bracketed answers keep a failed start or call apart from an empty property value.
    if (slotOf<unsigned char (*)()>(*host, 96)() != 1)
        return "(no start)";
    const qlong session = slotOf<qlong (*)()>(*host, 16)();
    const qlong system
        = slotOf<qlong (*)(qlong, const char*, const char*)>(*host, 24)(session, "java.lang.System", nullptr);
    auto args = listValue({ { "value", 21 }, { "type", 21 } }, { { property, "cString" } });
    auto result = newValue();
    using Static = qlong (*)(qlong, qlong, const char*, lsttype*, fldval*, qlong*, unsigned char);
    // With a null handle pointer the answer lands in result as a host value; the last 0 keeps the
    // call on this thread.
    const qlong code
        = slotOf<Static>(*host, 120)(session, system, "getProperty", listOf(*args), result.get(), nullptr, 0);
    if (code != 1)
        return "(code " + std::to_string(code) + ")";
    const auto value = shown(*result);
    return value.text;
}

} // namespace

TEST(ZimbrelStartupRules, TwoOptionsEachEndedBySpaceGiveTwo)
{
    VX_IN_OWN_PROCESS();
    EXPECT_EQ(propertyAfterStart("-Dvx.a=1 -Dvx.b=2 ", "vx.b"), "2");
}

TEST(ZimbrelStartupRules, TextAfterTheLastSpaceIsNoOption)
{
    VX_IN_OWN_PROCESS();
    // "-Dvx.b=2" has no space behind it and is cut, so the property is unset and reads as an empty
    // text.
    EXPECT_EQ(propertyAfterStart("-Dvx.a=1 -Dvx.b=2", "vx.b"), "");
}

TEST(ZimbrelStartupRules, VimoxClassPathWinsOverClassPath)
{
    VX_IN_OWN_PROCESS();
    setenv("VIMOXCLASSPATH", "/vimox/first", 1);
    setenv("CLASSPATH", "/plain/second", 1);
    const std::string path = propertyAfterStart("", "java.class.path");
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(path.rfind("/vimox/first:" + packagePath() + ":", 0), 0u) << path;
    EXPECT_EQ(path.find("/plain/second"), std::string::npos);
    // No jar in java/axis: that folder is left out.
    EXPECT_EQ(path.find("axis"), std::string::npos);
}

TEST(ZimbrelStartupRules, AnEmptyVimoxClassPathReadsNeither)
{
    VX_IN_OWN_PROCESS();
    // Set but empty differs from unset: it still keeps CLASSPATH from being read, and adds no
    // entry of its own before the package path.
    setenv("VIMOXCLASSPATH", "", 1);
    setenv("CLASSPATH", "/plain/second", 1);
    const std::string path = propertyAfterStart("", "java.class.path");
    EXPECT_EQ(path.rfind(packagePath() + ":", 0), 0u) << path;
    EXPECT_NE(path.find("java/build:"), std::string::npos);
}

TEST(ZimbrelStartupRules, JarsOfTheAxisFolderEndTheClassPath)
{
    VX_IN_OWN_PROCESS();
    // The whole class path is compared below, so values inherited from the surrounding environment
    // have to go.
    unsetenv("VIMOXCLASSPATH");
    unsetenv("CLASSPATH");
    setenv("VJBEANS", "/beans/one.jar", 1);
    std::string folder;
    // The callback runs after the host has its folder and before the start, so the jar is in place
    // in time and the folder's name is kept for the comparison.
    const std::string path = propertyAfterStart("", "java.class.path", [&](const std::string& host) {
        folder = host;
        ASSERT_EQ(std::system(("mkdir -p " + host + "java/axis && touch " + host + "java/axis/a.jar").c_str()), 0);
    });
    EXPECT_EQ(path,
        packagePath() + ":" + folder + "java/build:" + folder + "java/webservices:" + folder
            + "java/webservices/client/:/beans/one.jar:" + folder + "java/axis:" + folder + "java/axis/a.jar");
}

TEST(ZimbrelStartupRules, ANonAsciiClassPathIsReportedAndStartUpGoesOn)
{
    VX_IN_OWN_PROCESS();
    // 0xE9 is e acute in the external's native set.
    // Long enough that the shown option is always cut.
    setenv("VIMOXCLASSPATH", ("/caf\xE9/" + std::string(300, 'd')).c_str(), 1);
    setenv("VIMOXJVM", VX_TEST_JVM, 1);
    auto host = connectedBridge();
    std::string path = packagePath() + ":";
    slotOf<unsigned char (*)(char*, qlong)>(*host, 84)(path.data(), static_cast<qlong>(path.size()));
    EXPECT_EQ(slotOf<unsigned char (*)()>(*host, 96)(), 1);
    const auto traces = host->eventsOfKind("trace");
    ASSERT_GE(traces.size(), 3u);
    EXPECT_EQ(traces[0].text.rfind("Warning: The CLASSPATH generated for the JVM contains non ASCII", 0), 0u);
    EXPECT_EQ(traces[1].text.rfind("-Djava.class.path=/caf\u00e9/ddd", 0), 0u) << traces[1].text;
    // 252 characters and "...": 255, one of them two bytes in UTF-8.
    EXPECT_EQ(traces[1].text.size(), 256u);
    // The accented letter takes two bytes, so the 252 characters kept fill bytes 0 to 252 and the
    // dots begin at 253.
    EXPECT_EQ(traces[1].text.substr(253), "...");
}
