// Received mail from a seeded Maildir: the reader of our Simple MAPI
// library and the commands that list, read, export, save, delete and
// release messages, through the command host.
#include "postwright_fixture.h"

#include "mapi/mapi.h"

#include "codecs/maker_codecs.h"

#include "vx/clock.h"
#include "vx/handles.h"
#include "vx/scripted_ui.h"
#include "vx/win_module.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace pwtest {
namespace {

// The buffer is sized by the estimate and then cut to the length the encoder returns. The text is
// broken into lines of 76 characters, each ended by CRLF, so a part's boundary can follow
// directly. For 32767 bytes that is 43692 characters: 574 full lines and one of 68.
std::string base64(const std::string& bytes)
{
    std::string out(maker::base64EncodedSize(bytes.size()), '\0');
    out.resize(maker::base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data()));
    std::string lines;
    for (size_t i = 0; i < out.size(); i += 76)
        lines += out.substr(i, 76) + "\r\n";
    return lines;
}

// The factor 31 is odd, so the sequence 7, 38, 69 and so on goes through all 256 byte values
// before it repeats. Zeros and line breaks are therefore among the bytes, and a reader that treats
// enclosures as text would be noticed.
std::string patterned(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

// Binary mode keeps CRLF as it stands. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

// Builds a text part followed by two base64 enclosures whose file names carry path parts. The line
// break before a boundary belongs to the boundary, so the note reads back as "Line one.\r\nLine
// two." without a final break. With an empty second, its part has headers and no content.
std::string minutes(const std::string& first, const std::string& second)
{
    return "From: \"Carol Cole\" <carol@example.test>\r\n"
           "To: \"Ann Archer\" <ann@example.test>, bob@example.test\r\n"
           "Cc: Dan <dan@example.test>\r\n"
           "Subject: Minutes\r\n"
           "Date: Fri, 23 May 2003 14:05:00 +0200\r\n"
           "Disposition-Notification-To: carol@example.test\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
           "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nLine one.\r\nLine two.\r\n"
           "--b1\r\nContent-Type: application/octet-stream\r\n"
           "Content-Disposition: attachment; filename=\"../../x\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + base64(first)
        + "--b1\r\nContent-Type: application/octet-stream\r\n"
          "Content-Disposition: attachment; filename=\"/tmp/absolute\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + base64(second) + "--b1--\r\n";
}

// Starts each test logged on, with no messages in new or cur and with an empty temporary folder of
// its own, so that listings and leftover files can be compared exactly.
class IncomingTest : public PostwrightTest {
protected:
    void SetUp() override
    {
        // The base class goes first because it creates the Maildir folders; iterating over a
        // folder that does not exist would throw.
        PostwrightTest::SetUp();
        m_maildir = profileFolder("work") + "/Maildir";
        for (const char* sub : { "new", "cur" })
            for (const auto& item : std::filesystem::directory_iterator(m_maildir + "/" + sub))
                std::filesystem::remove(item.path());
        // The folder is emptied and then named in TMPDIR before logon, so whatever the library
        // leaves among its temporary files shows up in leftInTemp.
        m_temp = std::string(vxDataFolder()) + "/tmp";
        std::filesystem::remove_all(m_temp);
        std::filesystem::create_directories(m_temp);
        setenv("TMPDIR", m_temp.c_str(), 1);
        ASSERT_EQ(logon(), 0);
    }

    // Delivers a message; later deliveries sort after earlier ones.
    void deliver(const std::string& id, const std::string& bytes, const char* sub = "new", const char* flags = "")
    {
        // Only a file in cur carries the flag suffix: id "1002.c.host" with flags "S" becomes
        // "1002.c.host:2,S", while in new the file name is the bare id.
        const std::string name = std::string(sub) == "cur" ? id + ":2," + flags : id;
        const std::string path = m_maildir + "/" + sub + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        // Access and write time are both set to 1000000000 seconds plus the number of earlier
        // deliveries, so the third message gets 1000000002. This fixes the listing order however
        // fast the files are written. It has to follow the write, which would otherwise set the
        // time anew.
        const timespec times[2] = { { 1000000000 + m_deliveries, 0 }, { 1000000000 + m_deliveries, 0 } };
        ++m_deliveries;
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // The walk goes into subfolders and lists folders too, so even an empty folder left behind
    // makes the result non-empty.
    std::vector<std::string> leftInTemp()
    {
        std::vector<std::string> left;
        for (const auto& item : std::filesystem::recursive_directory_iterator(m_temp))
            left.push_back(item.path().string());
        return left;
    }

    // Each output field starts as "-", which lets a test tell a field the command left alone from
    // one it filled or emptied. The count cuts the parameter list from the end: 8 stops before
    // receipt, 9 includes it, and 11 goes on to the sender's address.
    double readInto(const std::string& id, int parameters = 9)
    {
        for (const char* name : { "mh", "typ", "date", "time", "sender", "subject", "note", "receipt", "x10", "addr" })
            m_host.setField(name, HostValue::ofText("-"));
        m_host.setField("id", HostValue::ofText(id));
        std::vector<CallParameter> args = { ref("mh"), ref("typ"), ref("id"), ref("date"), ref("time"), ref("sender"),
            ref("subject"), ref("note"), ref("receipt"), ref("x10"), ref("addr") };
        args.resize(static_cast<size_t>(parameters));
        return call(6, args);
    }

    std::string m_maildir;
    std::string m_temp;
    int m_deliveries = 0;
};

// Entry 6 reads a message into fields and hands out a handle; entry 1 releases that handle. Both
// are run twice, with nine and with eleven parameters.
TEST_F(IncomingTest, ReadMessageFillsItsFields)
{
    deliver("1000.a.host", minutes("first", "second"));
    ASSERT_EQ(readInto("1000.a.host"), 0);
    EXPECT_NE(m_host.field("mh")->asNumber(), 0);
    // The type field still holds the "-" that readInto put there.
    EXPECT_EQ(m_host.field("typ")->asText(), "-");
    EXPECT_EQ(m_host.field("date")->asText(), "2003-05-23");
    // This is the clock time as the Date header writes it, with its +0200 zone, and not 12:05 in
    // UTC.
    EXPECT_EQ(m_host.field("time")->asText(), "14:05");
    EXPECT_EQ(m_host.field("sender")->asText(), "Carol Cole");
    EXPECT_EQ(m_host.field("subject")->asText(), "Minutes");
    EXPECT_EQ(m_host.field("note")->asText(), "Line one.\r\nLine two.");
    EXPECT_EQ(m_host.field("receipt")->asNumber(), 1);
    // Nine parameters end before the address, so its field is untouched.
    EXPECT_EQ(m_host.field("addr")->asText(), "-");
    EXPECT_EQ(call(1, { ref("mh") }), 0);
    // Releasing through a field reference also sets the field to 0.
    EXPECT_EQ(m_host.field("mh")->asNumber(), 0);

    // The id alone still finds the message, although the first reading has moved its file from new
    // to cur and added a flag suffix to its name.
    ASSERT_EQ(readInto("1000.a.host", 11), 0);
    EXPECT_EQ(m_host.field("addr")->asText(), "SMTP:carol@example.test");
    EXPECT_EQ(call(1, { ref("mh") }), 0);
    // Reading wrote no enclosure file.
    EXPECT_TRUE(leftInTemp().empty());

    // An id that matches no message answers 17, and so does one holding path parts, since an id is
    // not taken as a path. Eight parameters are one short of the least the command accepts, which
    // gives 103.
    EXPECT_EQ(readInto("no-such-id"), 17);
    EXPECT_EQ(readInto("../new/1000.a.host"), 17);
    EXPECT_EQ(readInto("1000.a.host", 8), 103);
}

// Entry 7 fills a host list from the store without changing any message, while entry 6 moves the
// message it reads out of new.
TEST_F(IncomingTest, ListingPeeksAndReadingMarksSeen)
{
    HostValue list;
    // The list is made with its columns in this order, so the id is the second cell of every line.
    // The parameters below name the columns, and each name also exists as a field.
    ASSERT_TRUE(cmdhost::parseHostValue("list:typ,id,dat,tim,snd,sub,unr,enc", list));
    m_host.setField("msgs", list);
    for (const char* column : { "typ", "id", "dat", "tim", "snd", "sub", "unr", "enc" })
        m_host.setField(column, HostValue::ofText(""));
    // The tenth parameter, at index 9, is the message type to list; the others name the list and
    // its columns.
    const std::vector<CallParameter> args = { text("msgs"), text("typ"), text("id"), text("dat"), text("tim"),
        text("snd"), text("sub"), text("unr"), text("enc"), text("") };
    // An empty store clears the list.
    m_host.field("msgs")->list->lines.resize(3);
    EXPECT_EQ(call(7, args), 0);
    EXPECT_EQ(m_host.field("msgs")->list->lines.size(), 0u);

    // An empty type lists the interpersonal messages: the class IPM and
    // the classes below it, such as the IPM.Note that Send writes.
    deliver("1000.a.host", minutes("first", "second"));
    deliver("1001.b.host", "Subject: Other\r\nX-Message-Type: IPM.Note.Other\r\n\r\nx\r\n");
    deliver("1002.c.host", "Subject: Old\r\n\r\nseen already\r\n", "cur", "S");
    deliver("1003.d.host", "Subject: Sent\r\nX-Message-Type: IPM.Note\r\n\r\nx\r\n");
    deliver("1004.e.host", "Subject: Not one\r\nX-Message-Type: IPMX\r\n\r\nx\r\n");
    deliver("1005.f.host", "Subject: Report\r\nX-Message-Type: Report.IPM.Note\r\n\r\nx\r\n");
    // Messages from both new and cur are expected, in the order of delivery. Those without an
    // X-Message-Type header count as IPM. "IPMX" shares the first three letters but has no dot
    // after them, and "Report.IPM.Note" has the class in the wrong place, so the last two messages
    // stay out.
    EXPECT_EQ(call(7, args), 0);
    std::vector<std::string> listed;
    for (const auto& line : m_host.field("msgs")->list->lines)
        listed.push_back(line.at(1).asText());
    EXPECT_EQ(listed, (std::vector<std::string> { "1000.a.host", "1001.b.host", "1002.c.host", "1003.d.host" }));
    std::vector<CallParameter> other = args;
    other[9] = text("IPM.Note.Other");
    // A full type leaves only the message of that type; 1003.d.host, whose type is the shorter
    // IPM.Note, drops out.
    EXPECT_EQ(call(7, other), 0);
    EXPECT_EQ(m_host.field("msgs")->list->lines.size(), 1u);
    // The ninth parameter names a column the list does not have, which answers 104.
    EXPECT_EQ(call(7,
                  { text("msgs"), text("typ"), text("id"), text("dat"), text("tim"), text("snd"), text("sub"),
                      text("unr"), text("nothing"), text("") }),
        104);
    // Listing leaves the message unread; reading it marks it seen.
    EXPECT_TRUE(std::filesystem::exists(m_maildir + "/new/1000.a.host"));
    ASSERT_EQ(readInto("1000.a.host"), 0);
    EXPECT_EQ(call(1, { ref("mh") }), 0);
    // Marking as seen is a move: the file leaves new and appears in cur with the flag S after its
    // id.
    EXPECT_FALSE(std::filesystem::exists(m_maildir + "/new/1000.a.host"));
    EXPECT_TRUE(std::filesystem::exists(m_maildir + "/cur/1000.a.host:2,S"));
}

// A message without a Date: header is dated at its delivery into the
// Maildir, in local time.
TEST_F(IncomingTest, AMessageWithoutDateIsDatedAtDelivery)
{
    deliver("1000.a.host", "Subject: Undated\r\n\r\nx\r\n"); // 2001-09-09 01:46:40 UTC
    // The offset counts the minutes to add to local time to reach UTC, so -120 is a zone two hours
    // ahead: 01:46 in UTC becomes 03:46. The zone has to be set before the message is read,
    // because that is when the date is turned into text.
    vxClockSetTimeZone(-120, u"Test");
    ASSERT_EQ(readInto("1000.a.host"), 0);
    vxClockUseSystemTimeZone();
    EXPECT_EQ(m_host.field("date")->asText(), "2001-09-09");
    EXPECT_EQ(m_host.field("time")->asText(), "03:46");
    EXPECT_EQ(call(1, { ref("mh") }), 0);
}

// Entry 3 takes the message id, the number of the enclosure counted from 1, and the target path.
// It works from the id, so no message has to be read first.
TEST_F(IncomingTest, SaveEnclosureCopiesBytesAndTimes)
{
    const std::string exact = patterned(32767);
    deliver("1000.a.host", minutes(exact, ""));
    const std::string target = std::string(vxDataFolder()) + "/saved.bin";
    // A copy left by an earlier run would hide a command that writes nothing.
    std::filesystem::remove(target);
    m_host.setField("dest", HostValue::ofText(target));
    EXPECT_EQ(call(3, { text("1000.a.host"), number(1), number(0), ref("dest") }), 0);
    EXPECT_EQ(readAll(target), exact);
    EXPECT_TRUE(leftInTemp().empty());

    // Index past the end: nothing written, status 0.
    std::filesystem::remove(target);
    // The message has two enclosures, so number 3 is past the end.
    EXPECT_EQ(call(3, { text("1000.a.host"), number(3), number(0), ref("dest") }), 0);
    EXPECT_FALSE(std::filesystem::exists(target));
    // The empty second enclosure copies to an empty file.
    EXPECT_EQ(call(3, { text("1000.a.host"), number(2), number(0), ref("dest") }), 0);
    EXPECT_EQ(readAll(target), "");
    EXPECT_TRUE(leftInTemp().empty());
    // The sender's names "../../x" and "/tmp/absolute" never became paths.
    EXPECT_FALSE(std::filesystem::exists(std::string(vxDataFolder()) + "/x"));
    EXPECT_FALSE(std::filesystem::exists(m_temp + "/x"));

    // The failures differ by cause: an unknown or empty id answers 17, and an enclosure number of
    // 0 answers 103 because counting starts at 1. A message with no enclosures at all answers 11,
    // unlike a number past the end of an existing row of enclosures, which answers 0.
    EXPECT_EQ(call(3, { text("no-such"), number(1), number(0), ref("dest") }), 17);
    EXPECT_EQ(call(3, { text(""), number(1), number(0), ref("dest") }), 17);
    EXPECT_EQ(call(3, { text("1000.a.host"), number(0), number(0), ref("dest") }), 103);
    deliver("1001.b.host", "Subject: plain\r\n\r\nno enclosures\r\n");
    EXPECT_EQ(call(3, { text("1001.b.host"), number(1), number(0), ref("dest") }), 11);
}

TEST_F(IncomingTest, SavedEnclosureTakesTheWriteTime)
{
    // The library dates its enclosure files at the message's delivery; the
    // copy takes the temporary file's access and write times.
    deliver("1000.a.host", minutes("abc", "def"));
    const std::string target = std::string(vxDataFolder()) + "/saved2.bin";
    m_host.setField("dest", HostValue::ofText(target));
    ASSERT_EQ(call(3, { text("1000.a.host"), number(1), number(0), ref("dest") }), 0);
    struct stat copy { };
    ASSERT_EQ(stat(target.c_str(), &copy), 0);
    EXPECT_EQ(readAll(target), "abc");
    // The first delivery of a test is dated exactly 1000000000, so both times of the copy must
    // show that second rather than the time of the test run.
    EXPECT_EQ(copy.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(copy.st_atim.tv_sec, 1000000000);
}

// Entry 4 writes a read message to a file the user picks. A fourth parameter of 0 goes through the
// open dialog and appends to the file; 1 goes through the save dialog and replaces it.
TEST_F(IncomingTest, SaveMessageAppendsTheExport)
{
    deliver("1000.a.host", minutes("a", "b"));
    ASSERT_EQ(readInto("1000.a.host"), 0);
    const std::string file = std::string(vxDataFolder()) + "/export.txt";
    // The old content has no line break at its end, so the break before the separator must come
    // from the command.
    std::ofstream(file, std::ios::binary) << "before";
    // Answers are queued ahead of the dialogs, so any left over would be used in place of the ones
    // given here.
    vxScriptClearAnswers(VX_UI_OPEN_FILE);
    vxScriptClearAnswers(VX_UI_SAVE_FILE);
    // Each byte becomes one UTF-16 unit, which is correct only while the path is plain ASCII.
    const std::u16string wide(file.begin(), file.end());
    vxScriptAnswer(VX_UI_OPEN_FILE, IDOK, reinterpret_cast<LPCWSTR>(wide.c_str()));
    m_host.setField("orig", HostValue::ofText("ignored"));
    EXPECT_EQ(call(4, { ref("mh"), text(""), text("1000.a.host"), number(0), ref("orig"), number(0) }), 0);
    // The path chosen in the dialog replaces what the field held before.
    EXPECT_EQ(m_host.field("orig")->asText(), file);
    // The old text is kept and followed by a blank line, sixty equals signs and a short header.
    // The header lines end in LF alone, while the note keeps its CRLF. The date is written with
    // slashes here, unlike the dashes of entry 6, and the To line names only the first recipient.
    EXPECT_EQ(readAll(file),
        "before\n\n" + std::string(60, '=')
            + "\n\nFrom: Carol Cole\nDate: 2003/05/23 14:05\nSubject: Minutes\nTo: Ann Archer\n\n"
              "Line one.\r\nLine two.");

    // Saved over it, once the user agrees to replace it, the file holds
    // the note alone.
    vxScriptAnswer(VX_UI_SAVE_FILE, IDOK, reinterpret_cast<LPCWSTR>(wide.c_str()));
    vxScriptMessageBoxAnswer(IDYES);
    EXPECT_EQ(call(4, { ref("mh"), text(""), text("1000.a.host"), number(1), ref("orig"), number(0) }), 0);
    EXPECT_EQ(readAll(file), "Line one.\r\nLine two.");

    // A cancelled dialog: 2, and parameter 5 emptied.
    vxScriptAnswer(VX_UI_OPEN_FILE, IDCANCEL, nullptr);
    EXPECT_EQ(call(4, { ref("mh"), text(""), text("1000.a.host"), number(0), ref("orig"), number(0) }), 2);
    // The field held the path from the save before, so an empty text shows that cancelling clears
    // it.
    EXPECT_EQ(m_host.field("orig")->asText(), "");
    EXPECT_EQ(call(4, { ref("mh"), text(""), text(""), number(0), ref("orig") }), 103);

    // Dispose, then the handle is gone.
    HostValue list;
    ASSERT_TRUE(cmdhost::parseHostValue("list:name,size", list));
    m_host.setField("encs", list);
    m_host.setField("name", HostValue::ofText(""));
    m_host.setField("size", HostValue::ofText(""));
    // The number is kept because entry 1 sets the field to 0. The calls after the release can then
    // try both the zeroed field and the old number, and each must answer 17.
    const double handle = m_host.field("mh")->asNumber();
    EXPECT_EQ(call(5, { ref("mh"), text("encs"), text("name"), text("size") }), 0);
    EXPECT_EQ(m_host.field("encs")->list->lines.size(), 2u);
    EXPECT_EQ(call(1, { ref("mh") }), 0);
    EXPECT_EQ(call(5, { ref("mh"), text("encs"), text("name"), text("size") }), 17);
    EXPECT_EQ(call(5, { number(handle), text("encs"), text("name"), text("size") }), 17);
    EXPECT_EQ(call(1, { number(handle) }), 17);
    EXPECT_EQ(call(4, { number(handle), text(""), text("1000.a.host"), number(0), ref("orig") }), 17);
}

// Entry 11 hands out handles for outgoing messages and entry 6 for read ones. Commands for one
// kind must refuse a live handle of the other as if it did not exist.
TEST_F(IncomingTest, HandlesOfTheOtherKindAnswer17)
{
    deliver("1000.a.host", minutes("a", "b"));
    m_host.setField("out", HostValue::ofNumber(0));
    ASSERT_EQ(call(11, { ref("out"), text("IPM"), text("Hello"), text("body") }), 0);
    ASSERT_EQ(readInto("1000.a.host"), 0);
    HostValue list;
    ASSERT_TRUE(cmdhost::parseHostValue("list:name,size", list));
    m_host.setField("encs", list);
    m_host.setField("name", HostValue::ofText(""));
    m_host.setField("size", HostValue::ofText(""));
    // An outgoing handle is no read message, and a read handle is no
    // outgoing message.
    EXPECT_EQ(call(5, { ref("out"), text("encs"), text("name"), text("size") }), 17);
    EXPECT_EQ(call(1, { ref("out") }), 17);
    EXPECT_EQ(call(8, { ref("mh") }), 17);
    EXPECT_EQ(call(9, { ref("mh"), text("encs"), text("name"), text("size") }), 17);
    // The refused calls released nothing: the read handle can still be disposed of, and the
    // outgoing one is still found by Send, which answers 14 because the message has no recipients.
    EXPECT_EQ(call(1, { ref("mh") }), 0);
    EXPECT_EQ(call(8, { ref("out") }), 14);
}

// Entry 13 releases the read messages that were never disposed of one by one.
TEST_F(IncomingTest, LogoffReleasesReadMessages)
{
    deliver("1000.a.host", minutes("a", "b"));
    // The test compares with the count at its start, so handles that are already live do not
    // matter.
    const uint32_t before = vxHandleCountLive(VX_HANDLE_KIND_USER + 21);
    ASSERT_EQ(readInto("1000.a.host"), 0);
    // The second reading overwrites the field that held the first handle but does not release that
    // handle, so two stay live and only logoff can free the first.
    ASSERT_EQ(readInto("1000.a.host"), 0);
    EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_USER + 21), before + 2);
    EXPECT_EQ(call(13, {}), 0);
    EXPECT_EQ(vxHandleCountLive(VX_HANDLE_KIND_USER + 21), before);
}

// Entry 2 deletes by the id in its third parameter and needs no handle. A second try finds nothing
// and answers 17. A missing id and an empty one both answer 103, whereas entry 3 answers 17 to an
// empty id.
TEST_F(IncomingTest, DeleteMessage)
{
    deliver("1000.a.host", minutes("a", "b"));
    EXPECT_EQ(call(2, { text(""), text(""), text("1000.a.host") }), 0);
    EXPECT_FALSE(std::filesystem::exists(m_maildir + "/new/1000.a.host"));
    EXPECT_EQ(call(2, { text(""), text(""), text("1000.a.host") }), 17);
    EXPECT_EQ(call(2, { text(""), text("") }), 103);
    EXPECT_EQ(call(2, { text(""), text(""), text("") }), 103);
}

} // namespace
} // namespace pwtest
