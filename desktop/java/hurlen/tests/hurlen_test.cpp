// hurlen.so in the desktop runtime stand-in over the real machine: the
// library walk over the bean jars, the information lists of a Swing test
// bean, a placed bean with its properties, methods and events from a Java
// thread, stored state, settings and commands, and the natives.

#include "java_test_support.h"

#include "vx/handles.h"
#include "vx/scripted_ui.h"
#include "vx/win32.h"
#include "vx/window_host.h"

#include <jni.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

using vxdesktop::Argument;
using vxdesktop::Reply;

namespace {

constexpr qlong kFirstJar = 4096;

std::string settingsKeyPath()
{
    return "Software\\VIMOX\\VIMOX Studio V4\\JavaBeans";
}

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::string readSetting(const std::string& name, bool cache = false)
{
    HKEY key = nullptr;
    const std::string path = settingsKeyPath() + (cache ? "\\Cache" : "");
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char buffer[2048] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(buffer) : "<none>";
}

void writeSetting(const std::string& name, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(
                  HKEY_CURRENT_USER, settingsKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

void clearSettings()
{
    RegDeleteKeyW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(wide(settingsKeyPath() + "\\Cache").c_str()));
    RegDeleteKeyW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(wide(settingsKeyPath()).c_str()));
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in && out;
}

class HurlenTest : public javatest::JavaHost {
protected:
    void SetUp() override
    {
        JavaHost::SetUp();
        if (HasFatalFailure())
            return;
        clearSettings();
        jars = folder + "xcomp/java/jars";
        ASSERT_EQ(std::system(("mkdir -p '" + jars + "'").c_str()), 0);
        jarPath = jars + "/testbeans.jar";
        ASSERT_TRUE(copyFile(VX_BEANS_JAR, jarPath));
        std::string error;
        ASSERT_TRUE(host->load(javatest::binDir() + "/hurlen.so", &error)) << error;
        ASSERT_EQ(host->send(ECM_CONNECT).answer, 16901);
    }

    Reply command(const std::string& word, const std::vector<Argument>& more = {})
    {
        std::vector<Argument> arguments { Argument::ofText(word) };
        arguments.insert(arguments.end(), more.begin(), more.end());
        return host->send(ECM_COMMAND, 0, 0, 0, arguments);
    }

    // Finds the test jar's beans (the first run has none listed).
    void findBeans()
    {
        const Reply found = command("enumbeans");
        ASSERT_EQ(found.result.text, "3");
    }

    Reply classMessage(qulong message, qlong compId, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        host->setLibraryId(kFirstJar);
        return host->send(message, wParam, lParam, 0, {}, compId);
    }

    // A placed ColourBean after its property load.
    qlong placeBean(qlong compId = 1, int width = 50, int height = 20)
    {
        host->setLibraryId(kFirstJar);
        const qlong key = host->createObject(compId, width, height);
        if (key)
            host->send(ECM_PROPERTYLOAD, 1, key, 0, {}, compId, host->object(key)->window);
        return key;
    }

    qlong methodId(const std::string& prefix)
    {
        const Reply methods = classMessage(ECM_GETMETHODNAME, 1);
        for (const auto& row : methods.result.rows)
            if (row.size() > 1 && row[1].rfind(prefix, 0) == 0)
                return std::atol(row[0].c_str());
        return 0;
    }

    // Serves the queue until `done` holds: events come from Java threads
    // as messages sent to this thread.
    template <class Done> void serveUntil(Done done)
    {
        MSG message;
        while (true) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            if (done())
                return;
            WaitMessage();
        }
    }

    std::string jars;
    std::string jarPath;
};

TEST_F(HurlenTest, FirstRunWritesDefaultsThenTheWalkOffersEachJarAndItsBeans)
{
    Reply first = host->send(ECM_GETCOMPLIBINFO);
    EXPECT_EQ(first.answer, 1);
    EXPECT_EQ(first.result.text, "JavaBean");
    EXPECT_EQ(first.libraryId, 1);
    // Nothing is listed before a search; the first run wrote the defaults.
    host->setLibraryId(1);
    EXPECT_EQ(host->send(ECM_GETCOMPLIBINFO).answer, 0);
    EXPECT_EQ(readSetting("JarPaths"), folder + "xcomp/java/jars");
    EXPECT_EQ(readSetting("EnumAtStartup"), "0");

    const Reply found = command("ENUMBEANS");
    EXPECT_EQ(found.result.text, "3");
    ASSERT_TRUE(found.added.count(255));
    EXPECT_EQ(found.added.at(255).rows, (std::vector<std::vector<std::string>> { { "4096", "1", "1" } }));
    EXPECT_EQ(std::string(std::getenv("VJBEANS") ? std::getenv("VJBEANS") : ""), jarPath + ":");
    EXPECT_EQ(readSetting("1"), "'JavaBean:testbeans','ColourBean','" + jarPath + "','testbeans.ColourBean'");

    host->setLibraryId(1);
    Reply jar = host->send(ECM_GETCOMPLIBINFO);
    EXPECT_EQ(jar.answer, 3);
    EXPECT_EQ(jar.result.text, jarPath + std::string(1, '\0') + "JavaBean:testbeans");
    EXPECT_EQ(jar.libraryId, kFirstJar);
    host->setLibraryId(kFirstJar);
    EXPECT_EQ(host->send(ECM_GETCOMPLIBINFO).answer, 0);

    Reply bean = host->send(ECM_GETCOMPID, 2);
    EXPECT_EQ(bean.answer, 129);
    EXPECT_EQ(bean.result.text, "QuietBean");
    EXPECT_EQ(bean.compId, 2);
    EXPECT_EQ(host->send(ECM_GETCOMPID, 4).compId, 0);
}

TEST_F(HurlenTest, ListsOfTheTestBean)
{
    findBeans();
    const Reply properties = classMessage(ECM_GETPROPNAME, 1);
    // ghost (no accessors, flags 0) and shade (expert alone, flags 4) are
    // neither readable nor assignable and are left out; the expert tuning
    // is listed out of sight.
    const std::vector<std::vector<std::string>> expected = {
        { "1", "$caption:The text shown (Java Class java.lang.String)", "21", "0" },
        { "2", "$accent: (Java Class java.awt.Color)", "26", std::to_string(0x8000000) },
        { "3", "$labelFont: (Java Class java.awt.Font)", "26", std::to_string(0x100000) },
        { "4", "$count: (Java Class int)", "26", "0" },
        { "5", "$tuning: (Java Class int)", "26", std::to_string(0x2000) },
        { "16777215", "$showallmethods:If true, then all java methods will be shown", "22",
            std::to_string(0x10000000) },
    };
    EXPECT_EQ(properties.result.rows, expected);

    const Reply events = classMessage(ECM_GETEVENTNAME, 1);
    ASSERT_EQ(events.result.rows.size(), 1u);
    const auto& click = events.result.rows[0];
    EXPECT_EQ(std::vector<std::string>(click.begin(), click.begin() + 4),
        (std::vector<std::string> { "8193", "Xclick: (Java Class testbeans.ClickListener)", "0", "0" }));

    const Reply methods = classMessage(ECM_GETMETHODNAME, 1);
    int paints = 0;
    std::string hashCodeFlags;
    std::string describe;
    for (const auto& row : methods.result.rows) {
        if (row[1].rfind("$PAINT:", 0) == 0 || row[1].rfind("$paint:", 0) == 0)
            ++paints;
        if (row[1].rfind("$hashCode:", 0) == 0)
            hashCodeFlags = row[3];
        if (row[1].rfind("$describe:", 0) == 0)
            describe = row[1] + "|" + row[2];
    }
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(hashCodeFlags, std::to_string(0x2000));
    EXPECT_EQ(describe, "$describe:returns character.  (Java Class testbeans.ColourBean)|21");
    const qlong hashCode = methodId("$hashCode:");
    EXPECT_EQ(classMessage(0x290000, 1, 0, hashCode).answer, 0x2000);

    const Reply text = classMessage(ECM_NEWDESIGNOBJECT, 1);
    EXPECT_EQ(text.answer, 1);
    EXPECT_EQ(text.result.rows,
        (std::vector<std::vector<std::string>> { { "On evXclick " }, { "; Parameters:pCount,pWhere" }, { "" } }));
    // A bean without events has no method text.
    EXPECT_EQ(classMessage(ECM_NEWDESIGNOBJECT, 2).answer, 0);
    // Twelve long parameter names wrap after 75 characters.
    std::string names[12];
    for (int i = 0; i < 12; ++i)
        names[i] = "pLongParameterName" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
    const Reply wide = classMessage(ECM_NEWDESIGNOBJECT, 3);
    EXPECT_EQ(wide.result.rows,
        (std::vector<std::vector<std::string>> { { "On evReshaped " },
            { "; Parameters:" + names[0] + "," + names[1] + "," + names[2] + "," + names[3] },
            { "; " + names[4] + "," + names[5] + "," + names[6] + "," + names[7] },
            { "; " + names[8] + "," + names[9] + "," + names[10] + "," + names[11] }, { "" } }));

    // $showallmethods on a placed bean shows java.lang members.
    const qlong key = placeBean();
    ASSERT_NE(key, 0);
    host->setProperty(key, 0xFFFFFF, Argument::ofInteger(1));
    EXPECT_EQ(readSetting("ShowAllMethods"), "1");
    EXPECT_EQ(classMessage(0x290000, 1, 0, hashCode).answer, 0);
}

TEST_F(HurlenTest, PlacedBeanPropertiesAndMethods)
{
    findBeans();
    const qlong key = placeBean();
    ASSERT_NE(key, 0);
    // The object's window took the bean's preferred size.
    RECT client {};
    GetClientRect(reinterpret_cast<HWND>(host->object(key)->window), &client);
    EXPECT_EQ(client.right - client.left, 120);
    EXPECT_EQ(client.bottom - client.top, 48);

    // Resizing snaps back to the preferred size.
    host->moveObject(key, 0, 0, 200, 90);
    GetClientRect(reinterpret_cast<HWND>(host->object(key)->window), &client);
    EXPECT_EQ(client.right - client.left, 120);
    EXPECT_EQ(client.bottom - client.top, 48);

    EXPECT_EQ(host->setProperty(key, 1, Argument::ofText("Hello")).answer, 1);
    EXPECT_EQ(host->getProperty(key, 1).result.text, "Hello");
    // A system colour is stored as its RGB value.
    EXPECT_EQ(host->setProperty(key, 2, Argument::ofInteger(static_cast<qlong>(0x80000012u))).answer, 1);
    EXPECT_EQ(host->getProperty(key, 2).result.text, std::to_string(GetSysColor(18)));
    // The window shows the bean, which fills itself with that colour.
    {
        HWND window = reinterpret_cast<HWND>(host->object(key)->window);
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        HDC context = GetDC(window);
        EXPECT_EQ(GetPixel(context, 5, 5), GetSysColor(18));
        EXPECT_EQ(GetPixel(context, 100, 40), GetSysColor(18));
        ReleaseDC(window, context);
    }
    // A font is stored as its font-table index.
    const std::string face = host->fontTableEntry(3);
    const int index = host->fontIndexOf(face);
    EXPECT_EQ(host->setProperty(key, 3, Argument::ofText(face)).answer, 1);
    EXPECT_EQ(host->getProperty(key, 3).result.text, std::to_string(index));
    EXPECT_EQ(host->send(ECM_CANASSIGNPROPERTY, 0, key, 4, {}, 1, host->object(key)->window).answer, 1);
    // A face the font table lacks reads back as entry 1.
    host->callMethod(key, methodId("$useFont:"), { Argument::ofText("No Such Face") });
    EXPECT_EQ(host->getProperty(key, 3).result.text, "1");

    const Reply described
        = host->callMethod(key, methodId("$describe:"), { Argument::ofText("n"), Argument::ofInteger(7) });
    EXPECT_EQ(described.answer, 1);
    EXPECT_EQ(described.result.text, "n:7:Hello");

    host->clearEvents();
    const qlong refuse = methodId("$refuse:");
    const Reply refused = host->callMethod(key, refuse, { Argument::ofInteger(512), Argument::ofText("not now") });
    EXPECT_EQ(refused.answer, 0);
    const auto errors = host->eventsOfKind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, 512);
    EXPECT_EQ(errors[0].text, "not now");
    host->clearEvents();
    const Reply seven = host->callMethod(key, refuse, { Argument::ofInteger(7), Argument::ofText("ignored") });
    EXPECT_EQ(seven.answer, 0);
    EXPECT_FALSE(seven.hasResult);
    EXPECT_TRUE(host->eventsOfKind("error").empty());

    // A bean without events runs as well.
    const qlong quiet = placeBean(2);
    ASSERT_NE(quiet, 0);
    EXPECT_EQ(host->getProperty(quiet, 1).result.text, "quiet");
}

TEST_F(HurlenTest, ClickFromAJavaThreadReachesTheHostThread)
{
    findBeans();
    const qlong key = placeBean();
    ASSERT_NE(key, 0);
    struct Seen {
        qlong id;
        std::thread::id thread;
        std::vector<std::pair<int, std::string>> parameters; // (number, type and text)
    };
    std::vector<Seen> seen;
    host->setEventHook([&](EXTCompInfo* eci, qlong id) {
        Seen s { id, std::this_thread::get_id(), {} };
        for (tag_EXTParamInfo* p = eci->mParamFirst; p; p = p->mNext) {
            const vxdesktop::ShownValue v = vxdesktop::showValue(*static_cast<fldval*>(p->mValue));
            s.parameters.push_back({ p->mNumber, std::to_string(v.type) + ":" + v.text });
        }
        seen.push_back(s);
    });
    host->callMethod(key, methodId("$fireClicks:"), { Argument::ofInteger(2), Argument::ofText("left") });
    serveUntil([&] { return seen.size() >= 2; });
    host->callMethod(key, methodId("$awaitFiring:"), {});
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].id, 8193);
        EXPECT_EQ(seen[i].thread, std::this_thread::get_id());
        EXPECT_EQ(seen[i].parameters,
            (std::vector<std::pair<int, std::string>> { { 1, "26:" + std::to_string(i + 1) }, { 2, "21:left" } }));
    }
    EXPECT_EQ(host->eventsOfKind("event").size(), 2u);
}

TEST_F(HurlenTest, DestroyingWhileEventsFireDeliversNoLaterEvent)
{
    findBeans();
    const qlong key = placeBean();
    const qlong other = placeBean();
    ASSERT_NE(key, 0);
    ASSERT_NE(other, 0);
    std::atomic<int> count { 0 };
    host->setEventHook([&](EXTCompInfo*, qlong) { ++count; });
    host->callMethod(key, methodId("$fireClicks:"), { Argument::ofInteger(200), Argument::ofText("x") });
    serveUntil([&] { return count >= 1; });
    host->destroyObject(key);
    const int atDestroy = count;
    vxPumpUntilIdle();
    // The other bean of the class waits for the firing thread, which finds
    // no control any more.
    host->callMethod(other, methodId("$awaitFiring:"), {});
    vxPumpUntilIdle();
    EXPECT_EQ(count.load(), atDestroy);
    EXPECT_LT(count.load(), 200);
}

TEST_F(HurlenTest, StoredStateRecreatesTheBean)
{
    findBeans();
    const qlong key = placeBean();
    host->setProperty(key, 1, Argument::ofText("kept"));
    host->setProperty(key, 4, Argument::ofInteger(42));
    const Reply state = host->send(ECM_STOREDSTATE, 2, key, 0, {}, 1, host->object(key)->window);
    ASSERT_EQ(state.result.type, kFftBinary);
    ASSERT_FALSE(state.result.bytes.empty());

    host->setLibraryId(kFirstJar);
    const qlong restored = host->createObject(1, 50, 20);
    HWND__* window = host->object(restored)->window;
    host->send(ECM_STOREDSTATE, 0, restored, 0, { Argument::ofBinary(state.result.bytes) }, 1, window);
    host->send(ECM_PROPERTYLOAD, 1, restored, 0, {}, 1, window);
    EXPECT_EQ(host->getProperty(restored, 1).result.text, "kept");
    EXPECT_EQ(host->getProperty(restored, 4).result.text, "42");

    // A state the bean refuses: the bean starts fresh.
    const qlong fresh = host->createObject(1, 50, 20);
    HWND__* freshWindow = host->object(fresh)->window;
    host->send(ECM_STOREDSTATE, 0, fresh, 0, { Argument::ofBinary("not a bean") }, 1, freshWindow);
    host->send(ECM_PROPERTYLOAD, 1, fresh, 0, {}, 1, freshWindow);
    EXPECT_EQ(host->getProperty(fresh, 4).result.text, "0");
}

TEST_F(HurlenTest, RemovedJarShowsItsStatusInDesignMode)
{
    findBeans();
    ASSERT_EQ(std::remove(jarPath.c_str()), 0);
    host->setDesignMode(true);
    const qlong key = placeBean();
    ASSERT_NE(key, 0);
    // Not ready: no property answers, and the status text is painted.
    EXPECT_EQ(host->getProperty(key, 1).answer, 0);
    host->clearEvents();
    HWND window = reinterpret_cast<HWND>(host->object(key)->window);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    // The external painted the window itself: the host's painting did not
    // run, and the text stands in the button-text colour at the top left.
    for (const auto& e : host->eventsOfKind("default"))
        EXPECT_NE(e.number, 15);
    HDC context = GetDC(window);
    int inked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            inked += GetPixel(context, x, y) == GetSysColor(18) ? 1 : 0;
    ReleaseDC(window, context);
    EXPECT_GT(inked, 10);
}

TEST_F(HurlenTest, PathCommandsAndRelocation)
{
    // Path list edits.
    host->send(ECM_GETCOMPLIBINFO, 0, 0, 0);
    const Reply semicolon = command("ADDPATH", { Argument::ofText("/a;/b") });
    EXPECT_EQ(semicolon.answer, 1);
    EXPECT_FALSE(semicolon.hasResult);
    EXPECT_EQ(command("ADDPATH", { Argument::ofText("/extra") }).result.text, "1");
    EXPECT_EQ(command("DELETEPATH", { Argument::ofText("/missing") }).result.text, "0");
    const Reply paths = command("GETPATHS", { Argument::ofList({ { "path", 21 } }, {}) });
    ASSERT_TRUE(paths.changed.count(2));
    EXPECT_EQ(paths.changed.at(2).rows,
        (std::vector<std::vector<std::string>> { { folder + "xcomp/java/jars" }, { "/extra" } }));
    EXPECT_EQ(command("NOSUCHCOMMAND").answer, 1);
    // The folder picker answers the chosen folder; a cancel answers nothing.
    ASSERT_TRUE(vxScriptAnswer(VX_UI_BROWSE_FOLDER, IDOK, u"/picked/beans"));
    EXPECT_EQ(command("REQUESTPATH").result.text, "/picked/beans");
    EXPECT_FALSE(command("REQUESTPATH").hasResult);
}

// The configuration dialog, driven by its scripted answer: a path added
// through the folder picker and a confirmation, a search over both
// folders, OK keeping the new list.
TEST_F(HurlenTest, SetupDialogAddsAPathSearchesAndKeepsItOnOk)
{
    const std::string more = folder + "more";
    ASSERT_EQ(std::system(("mkdir -p '" + more + "'").c_str()), 0);
    ASSERT_TRUE(copyFile(VX_BEANS_JAR, more + "/morebeans.jar"));
    vxScriptedUiLogClear();
    ASSERT_TRUE(vxScriptAnswer(VX_UI_BROWSE_FOLDER, IDOK, reinterpret_cast<LPCWSTR>(wide(more).c_str())));
    ASSERT_TRUE(vxScriptMessageBoxAnswer(IDYES));
    ASSERT_TRUE(vxScriptAnswer(7, IDOK, u"add|find"));
    const Reply reply = command("SETUPDIALOG");
    EXPECT_EQ(reply.answer, 1);
    EXPECT_EQ(readSetting("JarPaths"), jars + ";" + more);
    // Both jars were found, in the order of the paths.
    ASSERT_TRUE(reply.added.count(255));
    EXPECT_EQ(reply.added.at(255).rows,
        (std::vector<std::vector<std::string>> { { "4096", "1", "1" }, { "4097", "1", "4096" } }));
    ASSERT_EQ(vxMessageBoxLogCount(), 2u);
    VxShownDialog box {};
    ASSERT_TRUE(vxMessageBoxLogEntry(0, &box));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.caption)), u"JavaBeans path");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.text)),
        u"Are you sure you wish to add path " + wide(more) + u"?");
    ASSERT_TRUE(vxMessageBoxLogEntry(1, &box));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.caption)), u"Find Beans Complete..");
    VxShownDialog dialog {};
    for (UINT i = 0; i < vxScriptedUiLogCount(); ++i)
        if (vxScriptedUiLogEntry(i, &dialog) && dialog.kind == 7)
            break;
    ASSERT_EQ(dialog.kind, 7);
    EXPECT_EQ(dialog.result, IDOK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dialog.caption)), u"VIMOX JavaBeans Configuration");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dialog.text)), wide(jars + ";" + more) + u"|Running|6");
}

// Cancel puts the path list of the opening back and, after a search over
// another list, searches again; a folder already listed is refused with
// its message. Without a scripted answer the dialog is cancelled at once.
TEST_F(HurlenTest, SetupDialogCancelRestoresThePathsAndTheSearch)
{
    findBeans();
    vxScriptedUiLogClear();
    ASSERT_TRUE(vxScriptAnswer(VX_UI_BROWSE_FOLDER, IDOK, reinterpret_cast<LPCWSTR>(wide(jars).c_str())));
    ASSERT_TRUE(vxScriptMessageBoxAnswer(IDOK));
    ASSERT_TRUE(vxScriptMessageBoxAnswer(IDYES));
    ASSERT_TRUE(vxScriptAnswer(7, IDCANCEL, reinterpret_cast<LPCWSTR>(wide("add|remove=" + jars + "|find").c_str())));
    const Reply reply = command("SETUPDIALOG");
    ASSERT_EQ(vxMessageBoxLogCount(), 3u);
    VxShownDialog box {};
    ASSERT_TRUE(vxMessageBoxLogEntry(0, &box));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.text)),
        u"Path " + wide(jars) + u" is already included in the list!");
    ASSERT_TRUE(vxMessageBoxLogEntry(1, &box));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(box.text)),
        u"Are you sure you wish to remove path " + wide(jars) + u"?");
    // The search over the emptied list found nothing; the one after the
    // cancel finds the jar again.
    ASSERT_TRUE(reply.added.count(255));
    EXPECT_EQ(reply.added.at(255).rows, (std::vector<std::vector<std::string>> { { "4096", "1", "1" } }));
    EXPECT_EQ(readSetting("JarPaths"), jars);
    const Reply paths = command("GETPATHS", { Argument::ofList({ { "path", 21 } }, {}) });
    ASSERT_TRUE(paths.changed.count(2));
    EXPECT_EQ(paths.changed.at(2).rows, (std::vector<std::vector<std::string>> { { jars } }));

    // The component message runs the same dialog and answers the jars
    // found as parameter 0.
    vxScriptedUiLogClear();
    const Reply message = host->send(0x150000);
    EXPECT_EQ(message.answer, 1);
    EXPECT_EQ(message.result.rows, (std::vector<std::vector<std::string>> { { "4096", "1", "1" } }));
    EXPECT_EQ(vxMessageBoxLogCount(), 0u);
    ASSERT_EQ(vxScriptedUiLogCount(), 1u);
    VxShownDialog dialog {};
    ASSERT_TRUE(vxScriptedUiLogEntry(0, &dialog));
    EXPECT_EQ(dialog.result, IDCANCEL);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dialog.text)), wide(jars) + u"|Running|3");
}

TEST_F(HurlenTest, StoredPathListsNormaliseAndAMovedHostRewritesThem)
{
    VX_IN_OWN_PROCESS();
    writeSetting("EnumAtStartup", "0");
    writeSetting("JarPaths", ";/old/host/xcomp/java/jars;;/other;");
    host->send(ECM_GETCOMPLIBINFO, 0, 0, 0);
    host->setLibraryId(1);
    host->send(ECM_GETCOMPLIBINFO);
    EXPECT_EQ(readSetting("JarPaths"), folder + "xcomp/java/jars;/other");
}

TEST_F(HurlenTest, ObjectListFromTheHostFolder)
{
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "xcomp'").c_str()), 0);
    std::ofstream(folder + "xcomp/nasset.txt") << "first=One\nnoequals\nsecond=Two=2\n*\nthird=Three\n";
    const Reply objects = host->send(ECM_GETOBJECT);
    EXPECT_EQ(objects.result.rows,
        (std::vector<std::vector<std::string>> { { "5", "One", "0", "first" }, { "6", "Two=2", "0", "second" } }));
}

TEST_F(HurlenTest, IconPixelsTakeTheNearestTableColour)
{
    findBeans();
    EXPECT_EQ(classMessage(ECM_GETCOMPICON, 3, 0).answer, 0);
    const Reply icon = classMessage(ECM_GETCOMPICON, 3, 1);
    ASSERT_EQ(icon.answer, 1);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(static_cast<uint32_t>(icon.result.number)));
    HDC context = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(context, bitmap);
    // The grey stands in the host's grey table; pure red is in no table
    // and takes the entry of the smallest XOR sum, black.
    EXPECT_EQ(GetPixel(context, 0, 0), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(context, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(context, 2, 0), RGB(255, 255, 255));
    SelectObject(context, old);
    DeleteDC(context);
}

// The library's own bitmap: a cup (brown on white) in a navy frame.
void expectLibraryBitmap(uint32_t id)
{
    ASSERT_NE(id, 0u);
    HDC context = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(context, reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(id)));
    EXPECT_EQ(GetPixel(context, 0, 0), RGB(0, 0, 128));
    EXPECT_EQ(GetPixel(context, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(context, 1, 2), RGB(128, 64, 0));
    EXPECT_EQ(GetPixel(context, 5, 3), RGB(128, 64, 0));
    EXPECT_EQ(GetPixel(context, 7, 7), RGB(0, 0, 128));
    SelectObject(context, old);
    DeleteDC(context);
}

TEST_F(HurlenTest, LibraryBitmapAndTheIconOfBeansWithoutOne)
{
    const Reply library = host->send(0x190000);
    expectLibraryBitmap(static_cast<uint32_t>(library.answer));
    DeleteObject(reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(static_cast<uint32_t>(library.answer))));

    // ColourBean's class gives no icon: it and the other beans of the jar
    // take the library's.
    findBeans();
    const Reply colour = classMessage(ECM_GETCOMPICON, 1, 1);
    ASSERT_EQ(colour.answer, 1);
    expectLibraryBitmap(static_cast<uint32_t>(colour.result.number));
    const Reply quiet = classMessage(ECM_GETCOMPICON, 2, 1);
    ASSERT_EQ(quiet.answer, 1);
    expectLibraryBitmap(static_cast<uint32_t>(quiet.result.number));
    EXPECT_NE(static_cast<uint32_t>(quiet.result.number), static_cast<uint32_t>(colour.result.number));
    // A bean whose class has an icon still shows its own.
    const Reply wide = classMessage(ECM_GETCOMPICON, 3, 1);
    ASSERT_EQ(wide.answer, 1);
    HDC context = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(
        context, reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(static_cast<uint32_t>(wide.result.number))));
    EXPECT_EQ(GetPixel(context, 0, 0), RGB(128, 128, 128));
    SelectObject(context, old);
    DeleteDC(context);
}

// ---- natives, called as Java calls them

class HurlenNativeTest : public HurlenTest {
protected:
    JNIEnv* env()
    {
        void* vm = nullptr;
        void* unused = nullptr;
        reinterpret_cast<void (*)(void**, void**)>(host->javaTable()[extSlotIndex(100)])(&vm, &unused);
        JNIEnv* e = nullptr;
        static_cast<JavaVM*>(vm)->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr);
        return e;
    }
};

TEST_F(HurlenNativeTest, ValueNativesCheckTheirIds)
{
    ASSERT_EQ(command("STARTVM").result.text, "1");
    JNIEnv* e = env();
    jclass values = e->FindClass("VIMOXbeans/EXTfldVal");
    ASSERT_NE(values, nullptr);
    auto staticInt = [&](const char* name, const char* signature, auto... args) {
        return e->CallStaticIntMethod(values, e->GetStaticMethodID(values, name, signature), args...);
    };
    const jint fv = staticInt("fvAlloc", "()I");
    ASSERT_NE(fv, 0);
    // An empty value has no binary data.
    jobject bytes = e->CallStaticObjectMethod(values, e->GetStaticMethodID(values, "fvGetBinary", "(I)[B"), fv);
    EXPECT_EQ(bytes, nullptr);
    e->CallStaticVoidMethod(values, e->GetStaticMethodID(values, "fvSetLong", "(II)V"), 77, fv);
    EXPECT_EQ(staticInt("fvGetLong", "(I)I", fv), 77);
    // Ids that were never handed out, or of another kind, do nothing.
    EXPECT_EQ(staticInt("fvGetLong", "(I)I", fv ^ 0x10), 0);
    EXPECT_EQ(staticInt("fvGetLong", "(I)I", 12345), 0);
    e->CallStaticVoidMethod(values, e->GetStaticMethodID(values, "fvSetLong", "(II)V"), 1, 0);
    EXPECT_EQ(staticInt("fvGetFromECI", "(II)I", 1, fv), 0);
    EXPECT_FALSE(e->ExceptionCheck());
}

TEST_F(HurlenNativeTest, CompileJavaRunsTheProgramWithItsOwnEnvironment)
{
    ASSERT_EQ(command("STARTVM").result.text, "1");
    JNIEnv* e = env();
    jclass gen = e->FindClass("VIMOXbeans/VIMOXeventGen");
    ASSERT_NE(gen, nullptr);
    jmethodID compile = e->GetStaticMethodID(
        gen, "compileJava", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z");
    const std::string out = folder + "env.txt";
    auto run = [&](const std::string& program, const std::string& line) {
        return e->CallStaticBooleanMethod(gen, compile, e->NewStringUTF(program.c_str()), e->NewStringUTF("/boot"),
            e->NewStringUTF("/classes"), e->NewStringUTF(line.c_str()));
    };
    // The command line is an argument vector: the ";" reaches the program
    // as text, no shell runs it.
    EXPECT_TRUE(run("/bin/sh", "-c printenv>" + out));
    EXPECT_FALSE(run("/bin/false", ""));
    EXPECT_FALSE(run("/no/such/program", ""));
    EXPECT_TRUE(run("/bin/sh", std::string("-c exit;touch ") + folder + "injected"));
    std::ifstream file(out);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CLASSPATH=/classes"), std::string::npos);
    EXPECT_NE(text.find("BOOTCLASSPATH=/boot"), std::string::npos);
    EXPECT_EQ(std::getenv("BOOTCLASSPATH"), nullptr);
    struct stat info { };
    EXPECT_NE(::stat((folder + "injected").c_str(), &info), 0);
}

TEST_F(HurlenNativeTest, GenCacheFileAnswersByTimeStampAndClassFolder)
{
    findBeans();
    const std::string classes = folder + "xcomp/java/classes/testbeans.ColourBean";
    ASSERT_EQ(std::system(("mkdir -p '" + classes + "'").c_str()), 0);
    JNIEnv* e = env();
    jclass control = e->FindClass("VIMOXbeans/VIMOXeventBeanControl");
    ASSERT_NE(control, nullptr);
    jfieldID answer = e->GetStaticFieldID(control, "lastCacheAnswer", "Z");
    // No stamp yet: the classes must be made, and the stamp is stored.
    ASSERT_NE(placeBean(), 0);
    EXPECT_TRUE(e->GetStaticBooleanField(control, answer));
    std::string cacheName = jarPath;
    std::replace(cacheName.begin(), cacheName.end(), '/', '_');
    const std::string stamp = readSetting(cacheName, true);
    struct stat info { };
    ASSERT_EQ(::stat(jarPath.c_str(), &info), 0);
    std::tm local {};
    localtime_r(&info.st_mtime, &local);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
        local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_EQ(stamp, expected);
    // Same stamp and the class folder there: current.
    ASSERT_NE(placeBean(), 0);
    EXPECT_FALSE(e->GetStaticBooleanField(control, answer));
    // The folder deleted: made again.
    ASSERT_EQ(std::system(("rm -rf '" + classes + "'").c_str()), 0);
    ASSERT_NE(placeBean(), 0);
    EXPECT_TRUE(e->GetStaticBooleanField(control, answer));
    // An id that names no control answers true and stores nothing.
    jclass beans = e->FindClass("VIMOXbeans/VIMOXjavaBeans");
    jmethodID gen = e->GetStaticMethodID(beans, "genCacheFile", "(ZLjava/lang/String;I)Z");
    EXPECT_TRUE(e->CallStaticBooleanMethod(beans, gen, JNI_FALSE, e->NewStringUTF("x"), 4711));
}

// While Java makes a bean's event classes a progress window shows over
// the host, one at a time; Java's report that it is done closes it.
TEST_F(HurlenNativeTest, ProgressWindowWhileEventClassesAreMade)
{
    findBeans();
    // No stamp yet: the window came and went while the bean was placed.
    ASSERT_NE(placeBean(), 0);
    const LPCWSTR windowClass = reinterpret_cast<LPCWSTR>(u"JBeanClassCon");
    EXPECT_EQ(FindWindowW(windowClass, nullptr), nullptr);
    JNIEnv* e = env();
    jclass control = e->FindClass("VIMOXbeans/VIMOXeventBeanControl");
    ASSERT_NE(control, nullptr);
    const jint id = e->GetStaticIntField(control, e->GetStaticFieldID(control, "lastCacheControl", "I"));
    jclass beans = e->FindClass("VIMOXbeans/VIMOXjavaBeans");
    jmethodID gen = e->GetStaticMethodID(beans, "genCacheFile", "(ZLjava/lang/String;I)Z");
    auto ask = [&](bool done) {
        return e->CallStaticBooleanMethod(
            beans, gen, done ? JNI_TRUE : JNI_FALSE, e->NewStringUTF("testbeans.ColourBean"), id);
    };
    // The class folder is missing: the classes must be made.
    EXPECT_TRUE(ask(false));
    HWND window = FindWindowW(windowClass, nullptr);
    ASSERT_NE(window, nullptr);
    RECT rect {};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 40);
    EXPECT_TRUE(IsWindowVisible(window));
    // Asked again while it shows: still one window.
    EXPECT_TRUE(ask(false));
    EXPECT_EQ(FindWindowExW(nullptr, window, windowClass, nullptr), nullptr);
    // The text is painted in the window-text colour on button face, in its
    // middle band.
    UpdateWindow(window);
    HDC dc = GetDC(window);
    const std::string picture = folder + "progress.png";
    EXPECT_TRUE(vxSnapshotPNG(dc, reinterpret_cast<LPCWSTR>(wide(picture).c_str())));
    RECT client {};
    GetClientRect(window, &client);
    int text = 0;
    int face = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const COLORREF pixel = GetPixel(dc, x, y);
            text += pixel == GetSysColor(COLOR_WINDOWTEXT) ? 1 : 0;
            face += pixel == GetSysColor(COLOR_BTNFACE) ? 1 : 0;
        }
    int leftEdgeText = 0;
    for (int y = 0; y < client.bottom; ++y)
        leftEdgeText += GetPixel(dc, 2, y) == GetSysColor(COLOR_WINDOWTEXT) ? 1 : 0;
    ReleaseDC(window, dc);
    EXPECT_GT(text, 100);
    EXPECT_GT(face, text);
    EXPECT_EQ(leftEdgeText, 0);
    // Done: the window closes.
    EXPECT_TRUE(ask(true));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(windowClass, nullptr), nullptr);
}

} // namespace
