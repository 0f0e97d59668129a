// Loading component libraries through the real loader: libraries named as
// the server names them, their tables read back through the object links,
// failures reported through the instance's error callback.

#include "component_test_support.h"

#include <cstdlib>

#include "vx/win_module.h"

using namespace componenttest;

namespace {

const VxComponentHost& host()
{
    return *vxComponentHost();
}

std::string eventNameOf(tTULBcomp* link, qlong id)
{
    str255 out;
    setText(out, "unchanged");
    if (!host().eventName(link, id, out))
        return "(not found)";
    return narrow(out);
}

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string binFolder()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return dir ? dir : ".";
}

} // namespace

TEST_F(ComponentTest, LibraryLoadedByWindowsStyleNameReadsItsTables)
{
    LibraryLog log("vxcomptest");
    ASSERT_TRUE(log.loaded());
    StandInObject object(m_inst, nullptr, 2, 3);
    ASSERT_TRUE(object.attach("VXCOMPTEST", "Thing"));
    EXPECT_EQ(host().componentId(object.link()), 2000);

    // Connect and the Unicode query go without a module; then the object
    // tables, each query with the object's component id.
    EXPECT_EQ(log.text(),
        "connect win=0 wp=0 lp=0\n"
        "isunicode win=0 wp=0 lp=0\n"
        "libinfo win=0 wp=0 lp=0\n"
        "compid win=0 wp=1 lp=0\n"
        "events win=0 wp=0 lp=0 comp=2000\n"
        "props win=0 wp=0 lp=0 comp=2000\n"
        "methods win=0 wp=0 lp=0 comp=2000\n"
        "compid win=0 wp=2 lp=0\n"
        "events win=0 wp=0 lp=0 comp=2001\n"
        "props win=0 wp=0 lp=0 comp=2001\n"
        "methods win=0 wp=0 lp=0 comp=2001\n");
    EXPECT_TRUE(m_errors.empty());

    // Event names: click is stored as evClick; the host click -5 has no
    // name of its own and keeps the empty one; an unknown id is not found.
    EXPECT_EQ(eventNameOf(object.link(), 4001), "evClick");
    EXPECT_EQ(eventNameOf(object.link(), -5), "");
    EXPECT_EQ(eventNameOf(object.link(), 4999), "(not found)");

    // Property names: "::" at positions 2 and 3 is dropped; a name not in
    // the table sends nothing.
    log.clear();
    struct Case {
        const char* name;
        bool taken;
        const char* logged;
    } cases[] = {
        { "$::text", true, "setprop win=0 wp=0 lp=0 id=3001 value=v\n" },
        { "$text", true, "setprop win=0 wp=0 lp=0 id=3001 value=v\n" },
        { "colour", true, "setprop win=0 wp=0 lp=0 id=3002 value=v\n" },
        { "co::lour", false, "" },
        { "$tex", false, "" },
    };
    ASSERT_TRUE(host().registerObject(&object));
    host().construct(object.link(), nullptr, nullptr);
    for (const Case& c : cases) {
        log.clear();
        EXTfldval name;
        str255 text;
        setText(text, c.name);
        name.setChar(text, 0);
        EXTfldval value;
        setText(text, "v");
        value.setChar(text, 0);
        EXPECT_EQ(host().setPropertyByName(object.link(), nullptr, name, value), c.taken) << c.name;
        EXPECT_EQ(log.text(), c.logged) << c.name;
    }

    // The last release disconnects the library; a new link loads it again.
    host().destruct(object.link(), nullptr);
    log.clear();
    object.detach();
    EXPECT_EQ(log.text(), "disconnect win=0 wp=0 lp=0\n");
    StandInObject again(m_inst, nullptr, 2, 4);
    ASSERT_TRUE(again.attach("vxcomptest", "Gadget"));
    EXPECT_EQ(host().componentId(again.link()), 2001);
    EXPECT_EQ(countOf(log.text(), "connect win"), 2); // connect and disconnect...
    EXPECT_EQ(countOf(log.text(), "\nconnect win"), 1); // ...then one new connect
}

TEST_F(ComponentTest, NamesDifferingInCaseShareOneRecord)
{
    LibraryLog log("vxcomptest");
    StandInObject first(m_inst, nullptr, 2, 1);
    StandInObject second(m_inst, nullptr, 2, 2);
    ASSERT_TRUE(first.attach("VxCompTest", "Thing"));
    ASSERT_TRUE(second.attach("vxcomptest", "Thing"));
    EXPECT_EQ(countOf(log.text(), "isunicode"), 1);
    EXPECT_EQ(host().componentId(second.link()), 2000);

    // Releasing one keeps the library connected for the other.
    first.detach();
    EXPECT_EQ(countOf(log.text(), "disconnect"), 0);
    second.detach();
    EXPECT_EQ(countOf(log.text(), "disconnect"), 1);
}

TEST_F(ComponentTest, RefusedLibraryIsUnloadedReportedOnceAndNotLoadedAgain)
{
    LibraryLog log("vxcomprefuse");
    StandInObject first(m_inst, nullptr, 2, 1);
    ASSERT_TRUE(first.attach("VXCOMPREFUSE", "Thing"));
    EXPECT_EQ(log.text(),
        "connect win=0 wp=0 lp=0\n"
        "isunicode win=0 wp=0 lp=0\n"
        "disconnect win=0 wp=0 lp=0\n");
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], "VXCOMPREFUSE.DLL - this non-Unicode component cannot be used with the Unicode client");
    EXPECT_EQ(host().componentId(first.link()), 0);

    // A second object of the same library while the record lives: nothing
    // is loaded and nothing reported.
    log.clear();
    StandInObject second(m_inst, nullptr, 2, 2);
    ASSERT_TRUE(second.attach("vxcomprefuse", "Thing"));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(m_errors.size(), 1u);
    // Every message to the object answers 0 (the placeholder).
    EXPECT_EQ(host().send(second.link(), nullptr, ECM_GETDATACHANGE, 0, 0), 0);
}

TEST_F(ComponentTest, LoadFailuresReportTheLibraryFileAndTheErrorNumber)
{
    const std::string absolute = binFolder() + "/vxcomptest";
    struct Case {
        std::string name;
        std::string error;
    } cases[] = {
        { "vxmissing", "Unable to load client control vxmissing.DLL. Error number 126." },
        { "vxcompnoproc", "Unable to load client control vxcompnoproc.DLL. Error number 0." },
        // Names with a folder, a dot or a blank never reach the file system,
        // even where they would name a real library.
        { "../bin/vxcomptest", "Unable to load client control ../bin/vxcomptest.DLL. Error number 126." },
        { absolute, "Unable to load client control " + absolute + ".DLL. Error number 126." },
        { "vxcomptest.so", "Unable to load client control vxcomptest.so.DLL. Error number 126." },
        { "vx comptest", "Unable to load client control vx comptest.DLL. Error number 126." },
        { "", "Unable to load client control .DLL. Error number 126." },
    };
    LibraryLog log("vxcomptest");
    for (const Case& c : cases) {
        m_errors.clear();
        StandInObject object(m_inst, nullptr, 2, 1);
        ASSERT_TRUE(object.attach(c.name, "Thing"));
        EXPECT_EQ(host().componentId(object.link()), 0) << c.name;
        ASSERT_EQ(m_errors.size(), 1u) << c.name;
        EXPECT_EQ(m_errors[0], c.error);
    }
    EXPECT_EQ(log.text(), "");
}

TEST_F(ComponentTest, VersionIsReadFromTheFileAndNormalised)
{
    struct Case {
        std::string file;
        std::string version;
    } cases[] = {
        { "tulbmain.DLL", "7.15" }, // "VER 7 15 %%TULB_VER%%"
        { "vxcompnoproc.DLL", "7.15" }, // "7 15"
        { "vxcomptest.DLL", "0.0" }, // no version string
        { "vxmissing.DLL", "" }, // no file
    };
    for (const Case& c : cases) {
        const auto path = q(binFolder() + "/" + c.file);
        str255 version;
        setText(version, "unchanged");
        host().readModuleVersion(qp(path), version);
        EXPECT_EQ(narrow(version), c.version) << c.file;
    }
}

TEST_F(ComponentTest, UnknownComponentFindsNothing)
{
    LibraryLog log("vxcomptest");
    StandInObject object(m_inst, nullptr, 2, 1);
    ASSERT_TRUE(object.attach("vxcomptest", "Nothing"));
    EXPECT_EQ(host().componentId(object.link()), 0);
    log.clear();
    EXTfldval name;
    str255 text;
    setText(text, "$text");
    name.setChar(text, 0);
    EXTfldval value;
    EXPECT_FALSE(host().setPropertyByName(object.link(), nullptr, name, value));
    EXPECT_FALSE(host().getPropertyByName(object.link(), nullptr, name, value));
    EXPECT_EQ(eventNameOf(object.link(), 4001), "(not found)");
    EXPECT_EQ(log.text(), "");
}
