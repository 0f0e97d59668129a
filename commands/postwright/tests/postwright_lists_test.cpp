// The commands that read and write host lists (Address, Add enclosures, Get
// message list, Get enclosure list, Read message's recipients), driven
// through the command host; sending goes to a loopback SMTP peer.
#include "postwright_fixture.h"
#include "smtp_peer.h"

#include "mapi/mapi.h"
#include "message_reader.h"

#include "vx/handles.h"
#include "vx/win_module.h"

#include "codecs/maker_codecs.h"

#include "command_host/host_script.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace pwtest {
namespace {

using cmdhost::HostList;

// The command host with texts for values: "@name" passes a field by
// reference, anything else is a literal text.
class ListHost {
public:
    // A failed load is only remembered, since a gtest assertion that returns cannot be used in a
    // constructor; the fixture checks loaded() in its SetUp.
    explicit ListHost(const std::string& library) { m_loaded = m_host.load(library); }
    bool loaded() const { return m_loaded; }
    CommandHost& host() { return m_host; }

    void set(const std::string& name, const std::string& value) { m_host.setField(name, HostValue::ofText(value)); }
    std::string get(const std::string& name) const
    {
        // A field that does not exist reads as empty text.
        const HostValue* value = m_host.field(name);
        return value ? value->asText() : std::string();
    }
    // The list field, made with these columns when it does not exist yet.
    HostList& list(const std::string& name, const std::vector<std::string>& columns = {})
    {
        // The columns count only when the list is created; an existing list keeps its own. A field
        // of another kind is replaced by a new list.
        const HostValue* value = m_host.field(name);
        if (value == nullptr || value->kind != HostValue::Kind::List) {
            HostValue list;
            list.kind = HostValue::Kind::List;
            list.list = std::make_shared<HostList>();
            list.list->columns = columns;
            m_host.setField(name, list);
            // The value is fetched again so that the returned reference points into the list the
            // host holds, and lines added or removed through it are what the next command sees.
            value = m_host.field(name);
        }
        return *value->list;
    }
    // Rows count from 1. A row outside the list gives "<no line>", so a missing line differs from
    // an empty cell. For an unknown column the search ends at the column count, past the cells of
    // a line of normal width, and the result is empty text.
    std::string cell(const std::string& listName, size_t row, const std::string& column)
    {
        HostList& target = list(listName);
        if (row < 1 || row > target.lines.size())
            return "<no line>";
        const auto found = std::find(target.columns.begin(), target.columns.end(), column);
        const size_t index = static_cast<size_t>(found - target.columns.begin());
        const auto& line = target.lines[row - 1];
        return index < line.size() ? line[index].asText() : std::string();
    }
    // Cells not named here are filled with empty text, so the line is as wide as the list. Every
    // name given must be one of the list's columns, because its position is used as an index
    // without a check.
    void addLine(const std::string& listName, const std::map<std::string, std::string>& cells)
    {
        HostList& target = list(listName);
        std::vector<HostValue> line(target.columns.size(), HostValue::ofText(""));
        for (const auto& [column, value] : cells) {
            const auto found = std::find(target.columns.begin(), target.columns.end(), column);
            line[static_cast<size_t>(found - target.columns.begin())] = HostValue::ofText(value);
        }
        target.lines.push_back(std::move(line));
    }
    // All literals go over as texts, numbers and flags included, so "1" reaches the command as
    // text. Because of the "@" rule, a text that begins with that sign can be passed only through
    // a field.
    int call(int entry, const std::vector<std::string>& parameters)
    {
        std::vector<CallParameter> converted;
        converted.reserve(parameters.size());
        for (const std::string& parameter : parameters)
            converted.push_back(
                !parameter.empty() && parameter[0] == '@' ? pwtest::ref(parameter.substr(1)) : pwtest::text(parameter));
        const CallOutcome outcome = m_host.call(entry, converted);
        EXPECT_FALSE(outcome.failed);
        // As in the fixture header, -1 stands for a call that gave no status.
        return outcome.status ? static_cast<int>(outcome.status->asNumber()) : -1;
    }

private:
    CommandHost m_host;
    bool m_loaded = false;
};

// The outgoing record of a live handle (the record leads the message).
const MapiMessage* outgoing(const std::string& handle)
{
    // The handle arrives as the decimal text read from a field. The result is null once the
    // message is released. It points into the live message, so the tests fetch it again after a
    // command that changes the message.
    return static_cast<const MapiMessage*>(
        vxHandleLookup(VX_HANDLE_KIND_USER + 20, static_cast<uint32_t>(std::stoul(handle))));
}

// Runs the list commands against a profile whose relay is the loopback peer, so a test can see
// what Send really transmitted.
class ListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The peer already exists at this point, so its port can go into the profile before logon.
        writeProfile("work", m_peer.port());
        const std::string maildir = profileFolder("work") + "/Maildir";
        for (const char* sub : { "new", "cur" })
            for (const auto& item : std::filesystem::directory_iterator(maildir + "/" + sub))
                std::filesystem::remove(item.path());
        ASSERT_TRUE(m_host.loaded());
        m_host.set("user", "work");
        // Two parameters are enough for a logon; the fixture for the other tests passes four.
        ASSERT_EQ(m_host.call(14, { "@user", "pw" }), 0);
    }
    void TearDown() override { m_host.call(13, {}); }

    // Composes a message with a fixed type and subject and returns its handle as text. The body
    // goes through a field, and the handle can be passed on as a literal.
    std::string create(const std::string& body)
    {
        m_host.set("mh", "0");
        m_host.set("body", body);
        EXPECT_EQ(m_host.call(11, { "@mh", "IPM", "Quarterly figures", "@body" }), 0);
        return m_host.get("mh");
    }

    // Members are destroyed in reverse order, so the host goes away before the peer it sends to.
    testsmtp::SmtpPeer m_peer;
    ListHost m_host { binDir() + "/Postwright2.so" };
};

// Follows one message from the logon through recipients and enclosure to the wire, and then reads
// the transmitted text back with the message reader.
TEST_F(ListsTest, ComposeAddressEncloseAndSend)
{
    const std::string enclosure = std::string(vxSettingsFolder()) + "/report.pdf";
    std::string bytes;
    // The bytes run from 0 to 250 and start again, 19 full runs and 231 bytes more, so the file
    // holds zeros, line breaks and bytes above 127.
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i % 251);
    std::ofstream(enclosure, std::ios::binary) << bytes;

    // Through the script language of vxcmdhost, from Logon to Send.
    m_host.call(13, {});
    // The script logs on by itself, which is why the fixture's session is closed first. A leading
    // # makes a number, and quotes keep a word with spaces together. Ann is given without an
    // address, so hers must come from the profile's address book, while Dan brings his own.
    const std::string script = "field user=work\n"
                               "call 14 @user pw\n"
                               "field mh=#0\n"
                               "call 11 @mh IPM \"Quarterly figures\" \"See the figures.\"\n"
                               "field rcpts=list:rname,rclass,raddr\n"
                               "line rcpts \"Ann Archer\" #1\n"
                               "line rcpts Dan #2 SMTP:dan@example.test\n"
                               "call 10 @mh rcpts rname rclass #0 raddr\n"
                               "field files=list:path,name\n"
                               "line files \""
        + enclosure
        + "\" report.pdf\n"
          "call 9 @mh files path name\n"
          "call 8 @mh\n"
          "print mh\n";
    std::istringstream lines(script);
    std::ostringstream out;
    std::ostringstream err;
    std::string line;
    // Each line must both split into words and run; the first that does not ends the test and
    // shows its text.
    while (std::getline(lines, line)) {
        std::vector<std::string> words;
        ASSERT_TRUE(cmdhost::splitScriptLine(line, words)) << line;
        ASSERT_TRUE(cmdhost::runHostCommand(m_host.host(), words, out, err)) << line << ": " << err.str();
    }
    std::vector<std::string> statuses;
    std::istringstream printed(out.str());
    while (std::getline(printed, line))
        if (line.rfind("status ", 0) == 0)
            statuses.push_back(line);
    // There are five call lines, for logon, create, address, enclose and send, and each must print
    // status 0.
    EXPECT_EQ(statuses, std::vector<std::string>(5, "status number 0")) << out.str();
    // A successful Send releases the message and sets the field that held its handle to 0.
    EXPECT_NE(out.str().find("field mh number 0\n"), std::string::npos) << out.str();
    EXPECT_EQ(m_host.get("mh"), "0");

    const std::vector<testsmtp::Received> received = m_peer.messages();
    ASSERT_EQ(received.size(), 1u);
    // Ann's address was looked up by name, and Dan's has lost its "SMTP:" prefix on the way to the
    // relay.
    EXPECT_EQ(received[0].recipients, (std::vector<std::string> { "<ann@example.test>", "<dan@example.test>" }));
    const std::string& data = received[0].data;
    EXPECT_NE(data.find("Subject: Quarterly figures\r\n"), std::string::npos) << data;
    // The class column decides the header: 1 puts a recipient into To and 2 into Cc.
    EXPECT_NE(data.find("To: \"Ann Archer\" <ann@example.test>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("Cc: \"Dan\" <dan@example.test>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("filename*=UTF-8''report.pdf"), std::string::npos);
    // The body carries one placeholder space for the enclosure; the
    // enclosure's bytes travel in base64.
    std::string body = "See the figures. ";
    // The body with its added space is 17 bytes, which makes 24 characters of base64. That fits on
    // one line, so it can be searched for in the data as it stands.
    std::string encodedBody(maker::base64EncodedSize(body.size()), '\0');
    encodedBody.resize(
        maker::base64Encode(reinterpret_cast<const uint8_t*>(body.data()), body.size(), encodedBody.data()));
    EXPECT_NE(data.find(encodedBody), std::string::npos);
    // The 5000 bytes of the enclosure become 6668 characters and are spread over many lines. Line
    // breaks are therefore taken out of the data before the search.
    std::string encoded(maker::base64EncodedSize(bytes.size()), '\0');
    encoded.resize(maker::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), encoded.data()));
    std::string joined;
    for (char c : data)
        if (c != '\r' && c != '\n')
            joined += c;
    EXPECT_NE(joined.find(encoded), std::string::npos);
    // Read back as MIME, the message holds what was composed.
    mailread::Message parsed;
    ASSERT_TRUE(mailread::readMessage(data, true, parsed));
    EXPECT_EQ(parsed.subject, "Quarterly figures");
    // The placeholder space is part of the body as sent, so the reader returns it too.
    EXPECT_EQ(parsed.body, "See the figures. ");
    ASSERT_EQ(parsed.recipients.size(), 2u);
    EXPECT_EQ(parsed.recipients[0].who.address, "ann@example.test");
    EXPECT_EQ(parsed.recipients[1].who.address, "dan@example.test");
    EXPECT_EQ(parsed.recipients[1].recipientClass, 2u);
    ASSERT_EQ(parsed.enclosures.size(), 1u);
    EXPECT_EQ(parsed.enclosures[0].fileName, "report.pdf");
    EXPECT_EQ(parsed.enclosures[0].bytes, bytes);

    // Create with an empty subject hands out no handle.
    m_host.set("mh", "0");
    // The refusal leaves the field at the 0 set just before.
    EXPECT_EQ(m_host.call(11, { "@mh", "IPM", "", "body" }), 103);
    EXPECT_EQ(m_host.get("mh"), "0");
}

// Each enclosure needs a character position in the body. The test follows where entry 9 puts them
// when the body has room for added spaces and when it is already at full length.
TEST_F(ListsTest, EnclosurePlaceholdersInTheBody)
{
    m_host.list("files", { "path", "name" });
    // The paths lead nowhere on purpose; entry 9 accepts them without opening the files.
    for (int i = 0; i < 3; ++i)
        m_host.addLine("files", { { "path", "/nonexistent/" + std::to_string(i) }, { "name", "n" } });

    const std::string shortHandle = create("0123456789");
    ASSERT_EQ(m_host.call(9, { shortHandle, "files", "path", "name" }), 0);
    const MapiMessage* message = outgoing(shortHandle);
    ASSERT_NE(message, nullptr);
    // The body has ten characters, so three spaces are added behind it and the enclosures take
    // positions 10, 11 and 12.
    ASSERT_EQ(message->nFileCount, 3u);
    EXPECT_STREQ(message->lpszNoteText, "0123456789   ");
    for (MAPI_ULONG i = 0; i < 3; ++i)
        EXPECT_EQ(message->lpFiles[i].nPosition, 10 + i);
    // A second call replaces the enclosures; the spaces fall on the same
    // places since the stored length stays.
    m_host.list("files").lines.pop_back();
    ASSERT_EQ(m_host.call(9, { shortHandle, "files", "path", "name" }), 0);
    message = outgoing(shortHandle);
    // Two rows now give two spaces behind the same ten characters. Had the second call added to
    // the first, there would be five.
    ASSERT_EQ(message->nFileCount, 2u);
    EXPECT_STREQ(message->lpszNoteText, "0123456789  ");
    EXPECT_EQ(message->lpFiles[1].nPosition, 11u);
    // The message was never addressed, and Send answers 14.
    EXPECT_EQ(m_host.call(8, { shortHandle }), 14);

    m_host.addLine("files", { { "path", "/nonexistent/2" }, { "name", "n" } });
    // A body of 32767 characters gets no spaces: its length stays the same, and the three
    // enclosures take the positions 0, 1 and 2 at its start.
    const std::string longHandle = create(std::string(32767, 'b'));
    ASSERT_EQ(m_host.call(9, { longHandle, "files", "path", "name" }), 0);
    message = outgoing(longHandle);
    EXPECT_EQ(std::strlen(message->lpszNoteText), 32767u);
    for (MAPI_ULONG i = 0; i < 3; ++i)
        EXPECT_EQ(message->lpFiles[i].nPosition, i);
    // An empty path ends the rows with 103; only filled rows stay.
    m_host.list("files").lines[1][0] = HostValue::ofText("");
    EXPECT_EQ(m_host.call(9, { longHandle, "files", "path", "name" }), 103);
    // The second row is the empty one, so only the first is kept; the third is not reached
    // although it is filled.
    EXPECT_EQ(outgoing(longHandle)->nFileCount, 1u);
    EXPECT_EQ(m_host.call(8, { longHandle }), 14);
}

// A recipient's name and address share one area, with the name first and the address cut to what
// is left. The expected values fit an area of 256 bytes with a zero after each text.
TEST_F(ListsTest, AddressNameFillingItsAreaLeavesNoAddress)
{
    const std::string handle = create("x");
    m_host.list("rcpts", { "rname", "rclass", "raddr" });
    m_host.addLine(
        "rcpts", { { "rname", std::string(255, 'n') }, { "rclass", "1" }, { "raddr", "SMTP:a@example.test" } });
    m_host.addLine(
        "rcpts", { { "rname", std::string(250, 'm') }, { "rclass", "3" }, { "raddr", "SMTP:b@example.test" } });
    ASSERT_EQ(m_host.call(10, { handle, "rcpts", "rname", "rclass", "0", "raddr" }), 0);
    const MapiMessage* message = outgoing(handle);
    ASSERT_EQ(message->nRecipCount, 2u);
    // The 255 characters and their zero use up all 256 bytes, so the address pointer is null.
    EXPECT_EQ(std::strlen(message->lpRecips[0].lpszName), 255u);
    EXPECT_EQ(message->lpRecips[0].lpszAddress, nullptr);
    EXPECT_EQ(message->lpRecips[1].ulRecipClass, 3u);
    // The 250 characters and their zero take 251 bytes. Five are left, which hold "SMTP" and its
    // zero and nothing of the address after it.
    EXPECT_STREQ(message->lpRecips[1].lpszAddress, "SMTP");
    // An empty list without the dialog: 14 and no recipients.
    m_host.list("rcpts").lines.clear();
    // Leaving out the fifth parameter means no dialog, so nothing can supply recipients for the
    // empty list. The two from the call before are dropped as well.
    EXPECT_EQ(m_host.call(10, { handle, "rcpts", "rname", "rclass" }), 14);
    EXPECT_EQ(outgoing(handle)->nRecipCount, 0u);
    EXPECT_EQ(m_host.call(8, { handle }), 14);
}

// One text part and two enclosures, with one recipient in To who has a display name and one in Cc
// who has only an address.
std::string seeded()
{
    return "From: \"Carol Cole\" <carol@example.test>\r\n"
           "To: \"Ann Archer\" <ann@example.test>\r\nCc: dan@example.test\r\n"
           "Subject: Minutes\r\nDate: Fri, 23 May 2003 14:05:00 +0200\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nText.\r\n"
           "--b\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\nA\r\n"
           "--b\r\nContent-Disposition: attachment; filename=\"b.txt\"\r\n\r\nB\r\n--b--\r\n";
}

// Entry 7 lists two messages, one complete and one empty. The complete one is then read with entry
// 6 for its recipients and with entry 5 for its enclosures.
TEST_F(ListsTest, MessageListAndEnclosureList)
{
    const std::string maildir = profileFolder("work") + "/Maildir/new/";
    std::ofstream(maildir + "1000.a") << seeded();
    // An empty file lists but cannot be read.
    std::ofstream(maildir + "1001.b") << "";
    // The two files are dated one second apart, so the order of the listed lines is fixed.
    timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    utimensat(AT_FDCWD, (maildir + "1000.a").c_str(), times, 0);
    times[0].tv_sec = times[1].tv_sec = 1000000001;
    utimensat(AT_FDCWD, (maildir + "1001.b").c_str(), times, 0);

    m_host.list("msgs", { "typ", "id", "dat", "tim", "snd", "sub", "unr", "enc", "adr" });
    // The sixteenth parameter names the address column. The tenth, the type to list, and the five
    // after it are empty.
    std::vector<std::string> args
        = { "msgs", "typ", "id", "dat", "tim", "snd", "sub", "unr", "enc", "", "", "", "", "", "", "adr" };
    ASSERT_EQ(m_host.call(7, args), 0);
    ASSERT_EQ(m_host.list("msgs").lines.size(), 2u);
    // The unread cell is "1" because the file still lies in new, and the enclosure cell counts
    // both attachments but not the text part.
    const struct {
        const char* column;
        const char* value;
    } first[]
        = { { "typ", "IPM" }, { "id", "1000.a" }, { "dat", "2003-05-23" }, { "tim", "14:05" }, { "snd", "Carol Cole" },
              { "sub", "Minutes" }, { "unr", "1" }, { "enc", "2" }, { "adr", "SMTP:carol@example.test" } };
    for (const auto& c : first)
        EXPECT_EQ(m_host.cell("msgs", 1, c.column), c.value) << c.column;
    // The unreadable message keeps its id and empty cells.
    const struct {
        const char* column;
        const char* value;
    } second[] = { { "typ", "" }, { "id", "1001.b" }, { "dat", "0000-00-00" }, { "tim", "00:00" }, { "snd", "" },
        { "sub", "" }, { "unr", "0" }, { "enc", "0" }, { "adr", "" } };
    // The date and time cells hold zeros rather than empty text. The unread cell is "0" although
    // this file lies in new as well.
    for (const auto& c : second)
        EXPECT_EQ(m_host.cell("msgs", 2, c.column), c.value) << c.column;

    // Read message with twelve parameters fills the recipients list.
    // The list's column names give its name, address and class columns.
    m_host.list("rcpts", { "rname", "raddr", "rclass" });
    m_host.set("mh", "0");
    for (const char* name : { "d", "t", "s", "j", "n", "r", "a" })
        m_host.set(name, "-");
    // Here the recipients list is passed as a field reference, whereas entries 5, 7, 9 and 10 take
    // the name of their list as text.
    ASSERT_EQ(m_host.call(6, { "@mh", "", "1000.a", "@d", "@t", "@s", "@j", "@n", "@r", "", "@a", "@rcpts" }), 0);
    ASSERT_EQ(m_host.list("rcpts").lines.size(), 2u);
    EXPECT_EQ(m_host.cell("rcpts", 1, "rname"), "Ann Archer");
    // The address comes back with the "SMTP:" prefix, the form in which entry 10 was given Dan's
    // address.
    EXPECT_EQ(m_host.cell("rcpts", 1, "raddr"), "SMTP:ann@example.test");
    EXPECT_EQ(m_host.cell("rcpts", 1, "rclass"), "1");
    // Dan has no display name in the message, so his address takes its place.
    EXPECT_EQ(m_host.cell("rcpts", 2, "rname"), "dan@example.test");
    EXPECT_EQ(m_host.cell("rcpts", 2, "rclass"), "2");

    // The read message's enclosures have no file: "nada" in the long name.
    m_host.list("encs", { "ename", "esize", "elong" });
    ASSERT_EQ(m_host.call(5, { "@mh", "encs", "ename", "esize", "elong" }), 0);
    ASSERT_EQ(m_host.list("encs").lines.size(), 2u);
    EXPECT_EQ(m_host.cell("encs", 1, "ename"), "a.txt");
    EXPECT_EQ(m_host.cell("encs", 1, "elong"), "nada");
    EXPECT_EQ(m_host.cell("encs", 2, "ename"), "b.txt");
    // The failed call leaves the handle alive; the release after it still succeeds.
    EXPECT_EQ(m_host.call(5, { "@mh", "encs", "ename", "nothing" }), 104);
    EXPECT_EQ(m_host.call(1, { "@mh" }), 0);
    // The release set the field to 0, which is no valid handle.
    EXPECT_EQ(m_host.call(5, { "@mh", "encs", "ename", "esize" }), 17);
}

using ScriptDialogProc = void (*)(int, const char*);

// Sets the outcome of the next MAPI dialog through a function the library exports, so it has to
// run before the command that opens the dialog. The tests pass 0 with a text for a confirmed
// dialog and 1 with null for a cancelled one. The text holds one entry per line, a name and an
// address parted by a tab. The assertion leaves only this helper, not the test that called it.
void scriptDialog(int result, const char* text)
{
    HMODULE module = LoadLibraryA("MAPI32.DLL");
    auto proc = reinterpret_cast<ScriptDialogProc>(GetProcAddress(module, "vxMapiScriptDialog"));
    ASSERT_NE(proc, nullptr);
    proc(result, text);
    FreeLibrary(module);
}

// Goes through the address, send and logon dialogs with scripted outcomes and checks both the
// status and what is left of the message or session.
TEST_F(ListsTest, ScriptedDialogs)
{
    scriptDialog(-1, nullptr);
    const std::string handle = create("x");
    m_host.list("rcpts", { "rname", "rclass" });
    m_host.addLine("rcpts", { { "rname", "Ann Archer" }, { "rclass", "1" } });
    // The address dialog's list replaces the rows' recipients.
    scriptDialog(0, "Eve\teve@example.test\nFay\tfay@example.test");
    // The fifth parameter, "1", asks for the dialog. Its two entries take the place of the single
    // row for Ann Archer.
    ASSERT_EQ(m_host.call(10, { handle, "rcpts", "rname", "rclass", "1" }), 0);
    const MapiMessage* message = outgoing(handle);
    ASSERT_EQ(message->nRecipCount, 2u);
    EXPECT_STREQ(message->lpRecips[1].lpszName, "Fay");
    // The address is stored just as the dialog gave it, without a prefix.
    EXPECT_STREQ(message->lpRecips[1].lpszAddress, "fay@example.test");
    // Cancelled: 1, and the rows' recipients stay.
    scriptDialog(1, nullptr);
    EXPECT_EQ(m_host.call(10, { handle, "rcpts", "rname", "rclass", "1" }), 1);
    // The two recipients from the dialog before are gone too: the rows are applied afresh by each
    // call, and a cancelled dialog adds nothing to them.
    ASSERT_EQ(outgoing(handle)->nRecipCount, 1u);
    EXPECT_STREQ(outgoing(handle)->lpRecips[0].lpszName, "Ann Archer");
    // No one chosen: 14 and no recipients.
    scriptDialog(0, "");
    EXPECT_EQ(m_host.call(10, { handle, "rcpts", "rname", "rclass", "1" }), 14);
    EXPECT_EQ(outgoing(handle)->nRecipCount, 0u);
    // The send dialog cancelled: 1, the message is released all the same.
    ASSERT_EQ(m_host.call(10, { handle, "rcpts", "rname", "rclass" }), 0);
    // The recipients were just filled again from the rows, so Send gets as far as its dialog
    // instead of answering 14. A second parameter of "1" asks for that dialog.
    scriptDialog(1, nullptr);
    EXPECT_EQ(m_host.call(8, { handle, "1" }), 1);
    // The lookup gives null because the handle has been released, and the peer must have received
    // nothing.
    EXPECT_EQ(outgoing(handle), nullptr);
    EXPECT_TRUE(m_peer.messages().empty());

    // The logon dialog (MAPIX 1) cancelled leaves a block without session.
    setMapix("1");
    scriptDialog(1, nullptr);
    m_host.set("user", "work");
    EXPECT_EQ(m_host.call(14, { "@user", "pw" }), 1);
    // Entry 12 needs a session, and without one it answers 101.
    EXPECT_EQ(m_host.call(12, { "Ann" }), 101);
    // Confirmed with another profile name.
    scriptDialog(0, "work");
    // The field is empty, so the profile name "work" can come only from the dialog.
    m_host.set("user", "");
    EXPECT_EQ(m_host.call(14, { "@user", "" }), 0);
    // The registry value and the dialog script outlive this test's fixture, so both are set back
    // for the tests that follow.
    setMapix("0");
    scriptDialog(-1, nullptr);
}

} // namespace
} // namespace pwtest
