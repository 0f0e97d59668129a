// The file operations component through the runtime's real loader and the
// component test host: its tables, file methods confined to the user's
// file folder, reading with an encoding, the folder listing by type list,
// a cancelled dialog, and $osoperation over the recording launcher.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/utf8.h"
#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/property_cases.h"
#include "testsupport/value_text.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/data_folder.h"
#include "vx/scripted_ui.h"
#include "vx/win_registry.h"
#include "vx/win_shell.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::PropertyValue;
using testsupport::textOf;

namespace {

// Drives real controls from outside, as a host would: methods go in as messages through call(),
// properties through the hosted field, and results come back as a return value, a changed second
// parameter or an event. The fixture owns the session and the folder the files are planted in, and
// switches the launcher to recording so that starts and drops can be counted. Answers to dialogs
// are scripted and have to be set before the call that asks. Planted files, the log of shown
// dialogs and the library's list of started programs can outlast a step, so several tests clear or
// remove what would spoil a later count.
constexpr qlong kEventRead = 2001;
constexpr qlong kEventError = 2003;
constexpr qlong kEventCancel = 2007;

// What one method call gave back, copied into plain strings so that it outlives the parameter
// chain. A list result fills list and leaves text empty; another result fills text. The types stay
// fftNone when the parameter is absent or carries no value.
struct Answer {
    std::string text;
    ffttype type = fftNone;
    // The first column of a list result, one entry per row, in the order the method delivered
    // them.
    std::vector<std::string> list;
    std::string second; // parameter 2 after the call
    ffttype secondType = fftNone;
};

class FileOpsTest : public ::testing::Test {
protected:
    // The folder is the one userFilesFolder falls back to when platform.ini names none. The result
    // of mkdir is ignored because the folder may already exist, and then it still holds what was
    // put there before. Answers left in the script are dropped so that the first dialog of a test
    // meets that test's own answer.
    void SetUp() override
    {
        m_folder = std::string(vxDataFolder()) + "/files";
        mkdir(m_folder.c_str(), 0700);
        vxLauncherRecord(TRUE);
        vxScriptClearAnswers(0);
    }
    // Runs after the test body, so the controls a test held in local variables are gone before the
    // launcher is reset.
    void TearDown() override
    {
        vxLauncherReset();
        vxLauncherRecord(FALSE);
        vxScriptClearAnswers(0);
    }

    // Creates a control of 120 by 30 with a number of its own and pumps the messages its creation
    // queued, so that a test starts with a settled control.
    std::unique_ptr<HostedField> make()
    {
        auto field = std::make_unique<HostedField>(m_session, "cabrold", "Cabrold", ++m_fields);
        EXPECT_TRUE(field->create(10, 10, 120, 30));
        m_session.pump();
        return field;
    }

    // Binary mode keeps the bytes as given, and an existing file is replaced. The stream is a
    // temporary that closes at the end of the statement, so the content is on disk before the next
    // call reads it.
    void writeFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(m_folder + "/" + name, std::ios::binary) << bytes;
    }

    // Sends ECM_METHODCALL straight to the library with a hand-built parameter chain, then reads
    // the chain back. Arguments are numbered from 1; the result appears as parameter 0. Reading a
    // file with method 3200, for instance, takes a path and an empty text, and gives the code in
    // text and the file's data in second.
    Answer call(HostedField& field, qlong method, const std::vector<PropertyValue>& arguments)
    {
        EXTCompInfo info {};
        info.compId = 1002;
        info.object = &field;
        // With no arguments there would be no parameter to carry the method's id, so an empty one
        // is added for it.
        if (arguments.empty())
            ECOaddParam(&info, nullptr, method, fftNone, 0, 1, 0);
        for (size_t i = 0; i < arguments.size(); ++i) {
            EXTfldval value;
            if (const qlong* number = std::get_if<qlong>(&arguments[i])) {
                value.setLong(*number);
            } else {
                const std::u32string& text = std::get<std::u32string>(arguments[i]);
                // The length is passed in characters, so an empty text needs no special case and a
                // text may hold any character.
                value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
            }
            // The method's id travels on the first parameter; the later ones carry 0.
            ECOaddParam(&info, &value, i == 0 ? method : 0, fftNone, 0, static_cast<qbyte>(i + 1), 0);
        }
        field.componentLink()->library()->proc(field.window(), ECM_METHODCALL, 0, 0, &info);
        Answer answer;
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            // A parameter without a value, such as the placeholder of a call without arguments,
            // leaves the answer untouched.
            if (!p->value)
                continue;
            EXTfldval value(p->value);
            if (p->number == 0) {
                value.getType(answer.type, nullptr);
                if (answer.type == fftList) {
                    EXTqlist list;
                    value.getList(&list, qtrue);
                    // List rows count from 1, so the last row is rowCnt() itself.
                    for (qlong row = 1; row <= list.rowCnt(); ++row) {
                        EXTfldval cell;
                        list.getColVal(row, 1, cell);
                        answer.list.push_back(textOf(cell));
                    }
                    list = qnil;
                } else {
                    answer.text = textOf(value);
                }
            } else if (p->number == 2) {
                value.getType(answer.secondType, nullptr);
                // Binary data has no text form here, so second stays empty and secondType alone
                // tells that data came back.
                answer.second = answer.secondType == fftBinary ? "" : textOf(value);
            }
        }
        // Comes after the loop, since the values read there belong to the parameters released
        // here.
        ECOmemoryDeletion(&info);
        m_session.pump();
        return answer;
    }

    // Counts since the control was made or its events were last cleared.
    static int count(const HostedField& field, qlong id)
    {
        int n = 0;
        for (const auto& event : field.events())
            n += event.id == id ? 1 : 0;
        return n;
    }

    // Declared first and therefore destroyed last among the members; every field is created on it.
    HostSession m_session { 320, 240 };
    // Raised before each field is made, so two controls in one session get different numbers.
    int m_fields = 0;
    std::string m_folder;
};

} // namespace

// The row counts pin the size of the three tables, so adding or removing a property, method or
// event means changing a number here.
TEST_F(FileOpsTest, LoadedByBareNameWithItsTables)
{
    auto control = make();
    tTULBlib* record = control->componentLink()->library();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->objects.size(), 1u);
    EXPECT_EQ(EXTqlist(record->objects[0]->properties).rowCnt(), 22);
    EXPECT_EQ(EXTqlist(record->objects[0]->methods).rowCnt(), 11);
    EXPECT_EQ(EXTqlist(record->objects[0]->events).rowCnt(), 7);
    EXPECT_EQ(call(*control, 3201, {}).text, "/");
    // A push button with its text centred ($align 2).
    auto button = std::make_unique<HostedField>(m_session, "cabrold", "Cabrold", ++m_fields);
    // Stored before create, unlike the text below, so the alignment is already there when the
    // control is built.
    button->storeProperty(-468, qlong { 2 });
    ASSERT_TRUE(button->create(10, 50, 120, 30));
    button->setProperty(-444, std::u32string(U"Open file"));
    EXPECT_TRUE(button->snapshot(std::string(vxDataFolder()) + "/cabrold_button.png"));
    // Both stay -1 when no pixel differs from the background, which the check on left below turns
    // into a failure.
    int left = -1;
    int right = -1;
    // Finds the text by its pixels: a band clear of the button's edges is compared with a
    // background pixel taken above it at (60, 4). Columns are the outer loop, so left keeps the
    // first differing column and right ends as the last.
    for (int x = 4; x < 116; ++x) {
        for (int y = 8; y < 22; ++y) {
            if (button->pixel(x, y) != button->pixel(60, 4)) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
    }
    ASSERT_GT(left, 0);
    // The button is 120 wide, so its middle is 60. Text from column 35 to 86 gives (35 + 86) / 2 =
    // 60, a distance of 0; up to 3 columns are allowed for uneven letter shapes.
    EXPECT_LE(std::abs((left + right) / 2 - 60), 3) << left << " " << right;
    // Encoding 2 reads back as 1501.
    control->setProperty(3022, qlong { 2 });
    EXPECT_EQ(control->getProperty(3022), "1501");
}

// Walks the result codes of the file methods: 0 done, 1 empty path, -43 not found, -48 exists
// already, -54 refused.
TEST_F(FileOpsTest, FileMethodsStayInsideTheUserFolder)
{
    auto control = make();
    // The order matters. The first row creates "sub", the second meets it and gets -48, and the
    // later 3208 row deletes it, so the last row finds nothing and the folder is left ready for
    // another run.
    struct Case {
        qlong method;
        std::u32string path;
        std::string expected;
    } cases[] = {
        { 3203, U"sub", "0" },
        { 3203, U"sub", "-48" },
        { 3203, U"", "1" },
        { 3203, U"../outside", "-54" },
        { 3203, U"/tmp/outside-of-folder", "-54" },
        { 3208, U"", "1" },
        { 3208, U"missing.txt", "-43" },
        { 3208, U"sub", "0" },
        { 3204, U"", "NO" },
        { 3204, U"sub", "NO" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(*control, c.method, { c.path }).text, c.expected) << c.method;
    // Writing empty data creates nothing.
    EXPECT_EQ(call(*control, 3202, { std::u32string(U"empty.txt"), std::u32string() }).text, "0");
    // The code 0 above reports success, so the absence of the file has to be asked for separately.
    EXPECT_EQ(call(*control, 3204, { std::u32string(U"empty.txt") }).text, "NO");
    // A link inside the folder cannot lead out of it.
    unlink((m_folder + "/link").c_str());
    // The unlink before it removes a link from an earlier run, as symlink fails on an existing
    // name.
    ASSERT_EQ(symlink("/tmp", (m_folder + "/link").c_str()), 0);
    // The folder part "link" resolves to /tmp, outside the folder. That folder exists, so the code
    // is -54 and not the -43 of a missing one.
    EXPECT_EQ(call(*control, 3203, { std::u32string(U"link/x") }).text, "-54");
    // Four parameters to $splitpathname change nothing.
    EXPECT_EQ(
        call(*control, 3210, { std::u32string(U"/a/b.c"), std::u32string(), std::u32string(), std::u32string() }).text,
        "1");
}

// Every file method takes a name by one rule: a name with a control
// character (C0 or C1), a line or paragraph separator or a quote is refused
// by each alike, as $osoperation refuses it, even where a file of that name
// exists.
TEST_F(FileOpsTest, EveryFileMethodRefusesTheNamesOsOperationRefuses)
{
    auto control = make();
    for (const std::u32string path : { U"two\nlines.txt", U"tab\there.txt", U"quote\"d.txt", U"it's.txt",
             U"csi\u009B2J.txt", U"next\u0085line.txt", U"line\u2028separator.txt", U"paragraph\u2029separator.txt" }) {
        // The name in UTF-8, as the file system holds it; the methods get the same name as
        // characters.
        std::string name;
        for (char32_t c : path)
            vxutf8::append(name, static_cast<uint32_t>(c));
        SCOPED_TRACE(name);
        // The file really exists, so a -54 below comes from the rule about names and cannot be
        // mistaken for a missing file.
        writeFile(name, "kept");
        // Removes a folder from an earlier run; otherwise the last check of this pass could find
        // that one.
        std::filesystem::remove_all(m_folder + "/" + name + "-folder");
        EXPECT_EQ(call(*control, 3204, { path }).text, "NO");
        EXPECT_EQ(call(*control, 3200, { path, std::u32string() }).text, "-54");
        EXPECT_EQ(call(*control, 3202, { path, std::u32string(U"new") }).text, "-54");
        EXPECT_EQ(call(*control, 3208, { path }).text, "-54");
        EXPECT_EQ(call(*control, 3203, { path + U"-folder" }).text, "-54");
        EXPECT_EQ(call(*control, 3206, { path, std::u32string(U"open"), qlong { 1 } }).text, "NO");
        EXPECT_TRUE(call(*control, 3205, { path + U"-folder" }).list.empty());
        // Makes the count of 1 below belong to this path alone, since one control serves the whole
        // loop.
        control->clearEvents();
        // Assigning the read path reads the file at once. A property set has no result code to
        // give, so the refusal arrives as an error event with the code as its first parameter.
        control->setProperty(3019, path);
        ASSERT_EQ(count(*control, kEventError), 1);
        EXPECT_EQ(control->events().back().parameters.at(0).second, "-54");
        // Neither the refused write nor the refused delete may have touched the content.
        std::ifstream kept(m_folder + "/" + name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
        EXPECT_FALSE(std::filesystem::exists(m_folder + "/" + name + "-folder"));
    }
    // The refusal comes before the question to the user, so no message box was shown for any of
    // the names.
    EXPECT_EQ(vxMessageBoxLogCount(), 0u);
}

// With the whole file system as the user's file folder every absolute path
// is inside it, for every method alike.
TEST_F(FileOpsTest, TheRootAsTheFileFolderHoldsEveryAbsolutePath)
{
    auto control = make();
    struct RootFolder {
        // Changes the setting for the length of the test. The control exists already, so the
        // folder has to be looked up when a method runs, not once at creation.
        RootFolder() { WritePrivateProfileStringW(u"Files", u"Folder", u"/", u"platform.ini"); }
        // A null value deletes the key, which brings back the default folder even when an
        // assertion ends the test early.
        ~RootFolder() { WritePrivateProfileStringW(u"Files", u"Folder", nullptr, u"platform.ini"); }
    } root;
    writeFile("rooted.txt", "abc");
    // m_folder still names the real directory on disk; what has changed is the folder the control
    // confines paths to.
    const std::string inside = m_folder + "/rooted.txt";
    const std::u32string path(inside.begin(), inside.end());
    EXPECT_EQ(call(*control, 3204, { std::u32string(U"/etc/passwd") }).text, "YES");
    EXPECT_EQ(call(*control, 3204, { path }).text, "YES");
    EXPECT_EQ(call(*control, 3204, { std::u32string(U"/no/such/file") }).text, "NO");
    // With the default encoding the data would come back as binary and second would be empty.
    control->setProperty(3022, qlong { 1501 });
    const Answer read = call(*control, 3200, { path, std::u32string() });
    EXPECT_EQ(read.text, "0");
    EXPECT_EQ(read.second, "abc");
    EXPECT_EQ(call(*control, 3202, { path, std::u32string(U"xyz") }).text, "0");
    // Reading "xyz" alone shows that the write replaced the old content instead of adding to it.
    EXPECT_EQ(call(*control, 3200, { path, std::u32string() }).second, "xyz");
    EXPECT_EQ(call(*control, 3208, { path }).text, "0");
    EXPECT_EQ(call(*control, 3204, { path }).text, "NO");
}

// Setting 3019 answers through events: 2003 with a code when the file can't be read, 2001 with the
// data when it can.
TEST_F(FileOpsTest, ReadPathRaisesFileErrorForAMissingFile)
{
    auto control = make();
    control->setProperty(3019, std::u32string(U"missing.txt"));
    ASSERT_EQ(count(*control, kEventError), 1);
    EXPECT_EQ(control->events().back().parameters.at(0).second, "-43");
    control->clearEvents();
    writeFile("here.txt", "abc");
    // Set before the path, because assigning the path starts the read with the encoding in force
    // at that moment.
    control->setProperty(3022, qlong { 1501 });
    control->setProperty(3019, std::u32string(U"here.txt"));
    ASSERT_EQ(count(*control, kEventRead), 1);
    // The file's data is the fourth parameter of the read event.
    EXPECT_EQ(control->events().back().parameters.at(3).second, "abc");
}

// The read encoding decides the type of the value: the default hands over bytes, 1501 hands over
// characters.
TEST_F(FileOpsTest, ReadsUtf8AsCharactersAndDefaultAsBinary)
{
    auto control = make();
    // Seven bytes: the UTF-8 byte order mark EF BB BF, "h", C3 A9 for one accented letter, and
    // "!".
    writeFile("mark.txt", "\xEF\xBB\xBFh\xC3\xA9!");
    Answer binary = call(*control, 3200, { std::u32string(U"mark.txt"), std::u32string() });
    EXPECT_EQ(binary.text, "0");
    EXPECT_EQ(binary.secondType, fftBinary);
    control->setProperty(3022, qlong { 1501 });
    Answer text = call(*control, 3200, { std::u32string(U"mark.txt"), std::u32string() });
    EXPECT_EQ(text.secondType, fftCharacter);
    // Three characters remain. The mark is dropped, and C3 A9 becomes (3 << 6) | 0x29 = 0xE9,
    // which textOf gives as one byte.
    EXPECT_EQ(text.second, "h\xE9!");
}

// Method 3205 lists by the entries of property 3008; while that is empty, the listing is empty
// too.
TEST_F(FileOpsTest, FileListMatchesTheTypeList)
{
    auto control = make();
    mkdir((m_folder + "/list").c_str(), 0700);
    for (const char* name : { "README.TXT", "a.txt", "a.txt.bak", "a.b.txt", "b.doc" })
        writeFile(std::string("list/") + name, "x");
    EXPECT_TRUE(call(*control, 3205, { std::u32string(U"list") }).list.empty());
    // The middle entry is the ending. README.TXT matches, so case does not count; a.txt.bak does
    // not, and neither does a.b.txt, although it ends in .txt.
    control->setProperty(3008, std::u32string(U"Text,.txt,TEXT"));
    std::vector<std::string> names = call(*control, 3205, { std::u32string(U"list") }).list;
    // Puts the names in a fixed order for the comparison, in which capitals come before small
    // letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "README.TXT", "a.txt" }));
}

// The total of one event rules out an error or read event beside the cancel event.
TEST_F(FileOpsTest, CancelledDialogRaisesOnlyFileCancel)
{
    auto control = make();
    // Has to be scripted first: setting 3001 to 1 opens the dialog during the assignment.
    ASSERT_TRUE(vxScriptAnswer(VX_UI_OPEN_FILE, IDCANCEL, nullptr));
    control->setProperty(3001, qlong { 1 });
    EXPECT_EQ(count(*control, kEventCancel), 1);
    EXPECT_EQ(control->events().size(), 1u);
}

// "dv_url" starts the program that hosts the web client on a file of the
// user's folder, after the same question; outside the folder nothing is
// asked or started.
TEST_F(FileOpsTest, HostingProgramStartsOnAFileInsideTheFolder)
{
    auto control = make();
    writeFile("page.htm", "<p>");
    EXPECT_EQ(
        call(*control, 3206, { std::u32string(U"../page.htm"), std::u32string(U"dv_url"), qlong { 0 } }).text, "NO");
    EXPECT_EQ(vxMessageBoxLogCount(), 0u);
    // Scripted as a refusal first, so the empty launcher log below shows that nothing starts
    // before the user has agreed.
    vxScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(call(*control, 3206, { std::u32string(U"page.htm"), std::u32string(U"dv_url"), qlong { 0 } }).text, "NO");
    EXPECT_EQ(vxLauncherLogCount(), 0u);
    vxScriptMessageBoxAnswer(IDYES);
    EXPECT_EQ(
        call(*control, 3206, { std::u32string(U"page.htm"), std::u32string(U"dv_url"), qlong { 0 } }).text, "YES");
    ASSERT_EQ(vxLauncherLogCount(), 1u);
    char entry[1024] = {};
    DWORD process = 0;
    vxLauncherLogEntry(0, entry, sizeof entry, &process);
    // The link resolved to a real path, to match the path startHostingProgram gets from the
    // running module.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The log holds the argument vector with line feeds between its items: program, option, file.
    EXPECT_EQ(std::string(entry), self + "\n--page\n" + m_folder + "/page.htm");
    // Neither SetUp nor TearDown makes this call, and other tests count message boxes from zero.
    vxScriptedUiLogClear();
}

// Follows one program through launchOrHandOver: the first file starts it, the second is dropped on
// its window, and once that window is gone the file starts it again.
TEST_F(FileOpsTest, SecondOperationDropsTheFileOnTheProgramsWindow)
{
    auto control = make();
    writeFile("one.txt", "1");
    writeFile("two.txt", "2");
    // Both files then lead to the same program path, which is what the list of started programs is
    // searched by.
    vxLauncherSetAssociation(".txt", "/usr/bin/text-editor");
    // Refused without asking: a verb other than open or edit, a quote.
    EXPECT_EQ(call(*control, 3206, { std::u32string(U"one.txt"), std::u32string(U"print"), qlong { 1 } }).text, "NO");
    EXPECT_EQ(call(*control, 3206, { std::u32string(U"o\"ne.txt"), std::u32string(U"open"), qlong { 1 } }).text, "NO");
    EXPECT_EQ(vxMessageBoxLogCount(), 0u);
    // The user says no.
    vxScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(call(*control, 3206, { std::u32string(U"one.txt"), std::u32string(U"open"), qlong { 1 } }).text, "NO");
    EXPECT_EQ(vxLauncherLogCount(), 0u);

    vxScriptMessageBoxAnswer(IDYES);
    EXPECT_EQ(call(*control, 3206, { std::u32string(U"one.txt"), std::u32string(U"open"), qlong { 1 } }).text, "YES");
    ASSERT_EQ(vxLauncherLogCount(), 1u);
    char entry[512] = {};
    DWORD process = 0;
    // Keeps the process id of the first start for the comparison with the drop below.
    vxLauncherLogEntry(0, entry, sizeof entry, &process);
    EXPECT_EQ(std::string(entry), "/usr/bin/text-editor\n" + m_folder + "/one.txt");

    vxScriptMessageBoxAnswer(IDYES);
    EXPECT_EQ(call(*control, 3206, { std::u32string(U"two.txt"), std::u32string(U"edit"), qlong { 1 } }).text, "YES");
    // Still one start: the record for the editor was found and its process had a window, so
    // handOver posted the file there, for "edit" as for "open".
    EXPECT_EQ(vxLauncherLogCount(), 1u);
    ASSERT_EQ(vxLauncherDropCount(), 1u);
    DWORD dropped = 0;
    vxLauncherDropEntry(0, entry, sizeof entry, &dropped);
    EXPECT_EQ(std::string(entry), m_folder + "/two.txt");
    // The drop went to the process started first, not merely to some window.
    EXPECT_EQ(dropped, process);

    // The program closed: started again.
    DestroyWindow(vxProcessMainWindow(process));
    vxScriptMessageBoxAnswer(IDYES);
    EXPECT_EQ(call(*control, 3206, { std::u32string(U"two.txt"), std::u32string(U"open"), qlong { 1 } }).text, "YES");
    // With the window destroyed, handOver finds none for the recorded process and falls back to
    // launch, which adds the second entry.
    EXPECT_EQ(vxLauncherLogCount(), 2u);
}

// An empty operation opens the file with its associated program as "open"
// does, after the same question, whether or not a process is asked for.
TEST_F(FileOpsTest, AnEmptyOperationOpensWithTheAssociatedProgram)
{
    auto control = make();
    writeFile("one.txt", "1");
    vxLauncherSetAssociation(".txt", "/usr/bin/text-editor");
    // The second pass, with 0, has to give the same answers as the first.
    for (const qlong createProcess : { qlong { 1 }, qlong { 0 } }) {
        SCOPED_TRACE(createProcess);
        vxScriptedUiLogClear();
        // The library keeps its record of the editor between the passes, because the control stays
        // alive. The second pass expects a start and not a drop, so the process of the first pass
        // must no longer have a window by then.
        vxLauncherReset();
        vxLauncherRecord(TRUE);
        vxLauncherSetAssociation(".txt", "/usr/bin/text-editor");
        vxScriptMessageBoxAnswer(IDNO);
        EXPECT_EQ(call(*control, 3206, { std::u32string(U"one.txt"), std::u32string(U""), createProcess }).text, "NO");
        // One box from this pass, as the log was cleared at its start.
        EXPECT_EQ(vxMessageBoxLogCount(), 1u);
        EXPECT_EQ(vxLauncherLogCount(), 0u);
        vxScriptMessageBoxAnswer(IDYES);
        EXPECT_EQ(call(*control, 3206, { std::u32string(U"one.txt"), std::u32string(U""), createProcess }).text, "YES");
        ASSERT_EQ(vxLauncherLogCount(), 1u);
        char entry[512] = {};
        DWORD process = 0;
        vxLauncherLogEntry(0, entry, sizeof entry, &process);
        EXPECT_EQ(std::string(entry), "/usr/bin/text-editor\n" + m_folder + "/one.txt");
    }
    vxScriptedUiLogClear();
}

// The question names the file as it is: characters that would make its
// name read as another (a right-to-left override turning ".desktop" into
// what reads as ".pdf", a long run of blanks pushing the real ending out of
// sight) are shown by their code and count.
TEST_F(FileOpsTest, TheQuestionShowsAMisleadingNameAsItIs)
{
    auto control = make();
    // A name and the exact question expected for it. A short gap stays as it is, like the two
    // spaces in "d  e", while a long run becomes its count; a run of plain spaces shows no code,
    // and other blanks are named by theirs.
    struct Case {
        std::u32string name;
        std::u16string shown;
    };
    const Case cases[] = {
        { U"invoice_\u202Efdp.desktop", u"Open the file invoice_<U+202E>fdp.desktop with its program?" },
        { U"report.pdf" + std::u32string(60, U' ') + U".desktop",
            u"Open the file report.pdf<60 blanks>.desktop with its program?" },
        { U"a\u2067b\u200Bc\u00A0d  e.txt", u"Open the file a<U+2067>b<U+200B>c<U+00A0>d  e.txt with its program?" },
        { U"caf\u00E9 \U0001F600.txt", u"Open the file caf\u00E9 \U0001F600.txt with its program?" },
        // Letters that draw as a blank, alone and in runs of their own or
        // mixed with plain blanks: the run is counted whole.
        { U"report.pdf" + std::u32string(60, U'\u2800') + U".sh",
            u"Open the file report.pdf<60 blanks: U+2800>.sh with its program?" },
        { U"report.pdf" +
                [] {
                    std::u32string run;
                    // Twenty rounds of two spaces and one U+2800 make 60 characters, so the
                    // expected question counts 60 blanks and names both kinds.
                    for (int i = 0; i < 20; ++i)
                        run += U"  \u2800";
                    return run;
                }()
                + U".sh",
            u"Open the file report.pdf<60 blanks: U+0020 U+2800>.sh with its program?" },
        { U"a\U0001BCA0b\U0001BCA3\u3164c \u2800.sh",
            u"Open the file a<U+1BCA0>b<U+1BCA3><U+3164>c <U+2800>.sh with its program?" },
    };
    for (const Case& c : cases) {
        std::string utf8;
        // Encodes the name as UTF-8 so that the planted file is the one the question is about.
        // U+202E takes the three-byte form: 0xE0 | 2, 0x80 | 0 and 0x80 | 0x2E give E2 80 AE.
        for (char32_t ch : c.name) {
            if (ch < 0x80) {
                utf8 += static_cast<char>(ch);
            } else if (ch < 0x800) {
                utf8 += static_cast<char>(0xC0 | (ch >> 6));
                utf8 += static_cast<char>(0x80 | (ch & 0x3F));
            } else if (ch < 0x10000) {
                utf8 += static_cast<char>(0xE0 | (ch >> 12));
                utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (ch & 0x3F));
            } else {
                // Four bytes from U+10000 upwards: U+1F600 becomes F0 9F 98 80.
                utf8 += static_cast<char>(0xF0 | (ch >> 18));
                utf8 += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
        SCOPED_TRACE(utf8);
        writeFile(utf8, "x");
        // Makes entry 0 below the question of this case.
        vxScriptedUiLogClear();
        vxScriptMessageBoxAnswer(IDNO);
        EXPECT_EQ(call(*control, 3206, { c.name, std::u32string(U"open"), qlong { 1 } }).text, "NO");
        ASSERT_EQ(vxMessageBoxLogCount(), 1u);
        VxShownDialog shown {};
        ASSERT_TRUE(vxMessageBoxLogEntry(0, &shown));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(shown.text)), c.shown);
        EXPECT_EQ(vxLauncherLogCount(), 0u);
    }
    vxScriptedUiLogClear();
}

// Each property as the runtime and the inspector ask it: every id may be
// assigned, set answers for a value as for none (which sets an empty
// value), and get answers what was set. The file's data is taken but not
// read back; the back colour is read but not set; the data name, the web
// client's own ids and an unknown id answer 0.
TEST_F(FileOpsTest, EachPropertyAssignsAndAnswers)
{
    auto control = make();
    // Sends a property message without a value, which for a set means an empty one.
    auto ask = [&](qlong message, qlong id) { return testsupport::askProperty(*control, message, id); };
    // sets tells whether the control accepts the value, after what it reads back as. The two
    // differ where a value is cut or replaced: 3004 keeps 15 of 19 letters, and -538 turns 3 into
    // 1 but keeps 4. Property 3001 is given 0, since 1 would open a dialog during the assignment.
    struct Case {
        qlong id;
        PropertyValue value;
        bool sets;
        std::string after;
    } cases[] = {
        { -444, std::u32string(U"Go"), true, "Go" },
        { -400, std::u32string(U"Pick"), true, "Pick" },
        { 3004, std::u32string(U"ABCDEFGHIJKLMNOPQRS"), true, "ABCDEFGHIJKLMNO" },
        { 3005, std::u32string(U"TEXTTEXTTEXTTEXTTEXT"), true, "TEXTTEXTTEXTTEX" },
        { 3006, std::u32string(U"a.txt"), true, "a.txt" },
        { 3008, std::u32string(U"*.txt"), true, "*.txt" },
        { -538, qlong { 3 }, true, "1" },
        { -538, qlong { 4 }, true, "4" },
        { -250, qlong { 7 }, true, "7" },
        { 3001, qlong { 0 }, true, "0" },
        { 3020, qlong { 0 }, true, "0" },
        { 3021, qlong { 1 }, true, "YES" },
        { 3023, qlong { 1500 }, true, "1500" },
        { -1019, qlong { 1 }, true, "254" },
        { 3018, std::u32string(U"x"), true, "(none)" },
        { -416, qlong { 5 }, false, "-2147483597" },
        { 3003, qlong { 1 }, false, "(none)" },
        { -465, qlong { 1 }, false, "(none)" },
        { 77, qlong { 1 }, false, "(none)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ask(ECM_CANASSIGNPROPERTY, c.id), 1);
        EXPECT_EQ(control->setProperty(c.id, c.value), c.sets);
        EXPECT_EQ(control->getProperty(c.id), c.after);
        // Has to come after the read above, because an accepted set without a value empties the
        // property.
        EXPECT_EQ(ask(ECM_SETPROPERTY, c.id), c.sets ? 1 : 0);
    }
    // Shows what the sets without a value left behind: an empty text, and 0 for a number, even for
    // -538, which had read 4.
    EXPECT_EQ(control->getProperty(-444), "");
    EXPECT_EQ(control->getProperty(-538), "0");
}
