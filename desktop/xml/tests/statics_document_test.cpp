// Static functions, the document object's building and saving, and the XML
// writer's bytes, through the runtime stand-in.

#include "quenrow_host.h"
#include "quenrow_ids.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quenrow_test {
namespace {

using quenrow::kDocument;

// Adds nothing to the base fixture; it only gives the static function tests their own suite. They
// go through callStatic(), which sends key 0, so no object is created first.
class QuenrowStatics : public QuenrowHost { };

// Method 3500 takes the bytes, the bytes per row and, optionally, the most bytes to show. The
// first call omits the maximum and gets the whole dump.
TEST_F(QuenrowStatics, FormatBinaryAsCharacters)
{
    // The length is given because the data holds a zero byte; built from the bare literal, the
    // string would end after the first byte.
    const std::string three("\x41\x00\xFF", 3);
    const RawReply one = callStatic(3500, { Val::bin(three), Val::num(16) });
    // 00000000, two blanks, three bytes, 13 missing bytes, a blank, the characters.
    const std::string expected = "00000000  41 00 FF " + std::string(39, ' ') + " A.\xC3\xBF";
    // Each missing byte takes three blanks, so a row of 16 with 3 bytes present is padded by 13 *
    // 3 = 39. In the character column the zero byte shows as a dot and FF as U+00FF, two bytes in
    // UTF-8.
    EXPECT_EQ(one.result.text, expected);

    // 20 bytes with a maximum of 16 are cut, which puts a heading and two carriage returns before
    // the rows. Searching backwards from position 0 makes rfind a test for how the text starts.
    const RawReply cut = callStatic(3500, { Val::bin(std::string(20, 'x')), Val::num(16), Val::num(16) });
    EXPECT_EQ(cut.result.text.rfind("First 16 of 20 bytes displayed:\r\r00000000  78 ", 0), 0u) << cut.result.text;
    // A cut display ends in a carriage return, while the complete one compared above has none
    // after its last row.
    EXPECT_EQ(cut.result.text.back(), '\r');
    // 0 bytes per row means 16; a maximum of 0 shows everything.
    EXPECT_EQ(callStatic(3500, { Val::bin(three), Val::num(0), Val::num(0) }).result.text, expected);
}

// Method 3502 looks only at how the data starts, and its answers are narrower than "is this XML":
// upper case letters give 0, and so does a UTF-8 byte order mark before the declaration.
TEST_F(QuenrowStatics, MaybeXml)
{
    // The six characters of the declaration's start in UTF-16 little endian, 12 bytes. The
    // explicit length keeps the zero bytes.
    const std::string le("<\0?\0x\0m\0l\0 \0", 12);
    struct Case {
        std::string data;
        qlong expected;
    };
    // Little endian UTF-16 is recognised both with and without its FF FE mark, so both forms are
    // listed.
    for (const Case& c : { Case { "<?xml version", 1 }, Case { le, 1 }, Case { "\xFF\xFE" + le, 1 },
             Case { std::string("<\0?\0X\0M\0L\0 \0", 12), 0 }, Case { "\xEF\xBB\xBF<?xml ", 0 }, Case { "x", 0 } })
        EXPECT_EQ(callStatic(3502, { Val::bin(c.data) }).result.number, c.expected) << c.data;
}

// Method 3503 encodes and 3504 decodes. Both take the data first and a second argument that
// receives the error text, which is why each call passes a reference there.
TEST_F(QuenrowStatics, Base64)
{
    // The three lengths cover every padding case: one byte left over gives two equals signs, two
    // give one, and a full group of three gives none.
    EXPECT_EQ(callStatic(3503, { Val::bin("a"), Val::ref() }).result.text, "YQ==");
    EXPECT_EQ(callStatic(3503, { Val::bin("ab"), Val::ref() }).result.text, "YWI=");
    EXPECT_EQ(callStatic(3503, { Val::bin("abc"), Val::ref() }).result.text, "YWJj");
    EXPECT_EQ(callStatic(3503, { Val::bin(""), Val::ref() }).result.text, "");

    // Blanks and line ends between the characters are skipped, and data after the padding is
    // ignored. An unpadded group that is not complete yields no bytes, so "QQ" decodes to nothing
    // although "QQ==" gives "A".
    EXPECT_EQ(callStatic(3504, { Val::str("QQ=="), Val::ref() }).result.bytes, "A");
    EXPECT_EQ(callStatic(3504, { Val::str("Q Q\r\n=="), Val::ref() }).result.bytes, "A");
    EXPECT_EQ(callStatic(3504, { Val::str("QQ"), Val::ref() }).result.bytes, "");
    EXPECT_EQ(callStatic(3504, { Val::str("YWJj"), Val::ref() }).result.bytes, "abc");
    EXPECT_EQ(callStatic(3504, { Val::str("QQ==YWJj"), Val::ref() }).result.bytes, "A");
    // An equals sign is accepted only from the third place of a group on; in "Q=" it comes second
    // and is reported. Looking up the text with at() also fails the test when no error text came
    // back.
    EXPECT_EQ(callStatic(3504, { Val::str("Q="), Val::ref() }).changed.at(2).text,
        "Unexpected = character found in BASE64 encoded data");
    // The bad character comes before the equals sign, so it decides which of the two texts is
    // reported.
    EXPECT_EQ(callStatic(3504, { Val::str("*="), Val::ref() }).changed.at(2).text, "Invalid BASE64 encoded data");
    // After the first accepted "=" the rest of that run is not examined.
    EXPECT_EQ(callStatic(3504, { Val::str("QQ=*"), Val::ref() }).result.bytes, "A");
    // Without data: the error text and a null result.
    const RawReply none = callStatic(3503, { Val {}, Val::ref() });
    // The first argument was absent, so raw() sent no record for it, but the reference kept its
    // number 2. The error text is therefore still found under 2.
    EXPECT_EQ(none.changed.at(2).text, "No data supplied to encode or decode");
}

// Method 3501 edits its first argument in place and answers 1 whether or not it found a header.
// Only the changed flag on the argument tells the two outcomes apart.
TEST_F(QuenrowStatics, StripHttpHeader)
{
    RawReply r = callStatic(3501, { Val::str("HTTP/1.1 200\r\nA: b\r\n\r\n<x/>") });
    EXPECT_EQ(r.result.number, 1);
    EXPECT_EQ(r.changed.at(1).text, "<x/>");
    r = callStatic(3501, { Val::str("no header") });
    EXPECT_EQ(r.result.number, 1);
    // Without a blank line in the text the argument must not be marked as changed at all, not
    // merely come back with the same text.
    EXPECT_TRUE(r.changed.empty());
    // The part before the blank line need not look like HTTP: any text up to the first empty line
    // goes, here leaving an empty string.
    EXPECT_EQ(callStatic(3501, { Val::str("a\r\n\r\n") }).changed.at(1).text, "");
}

// Helpers for the document tests. Nodes are addressed by the numbers that the append methods
// answer, with 0 as the document itself, while 4114 and 4122 turn the root or a number into an
// object key. Tests need not destroy what they make, because the base fixture's TearDown goes
// through the keys.
class QuenrowDocument : public QuenrowHost {
protected:
    // Serves the append methods whose arguments are parent number, data and error text. Answers
    // the new node's number, or 0 on failure; pass reply to read the error text as well.
    qlong append(qlong doc, qlong method, qlong parent, const std::string& data, RawReply* reply = nullptr)
    {
        RawReply r = raw(doc, method, { Val::num(parent), Val::str(data), Val::ref() });
        if (reply)
            *reply = r;
        return r.result.number;
    }
    // Saves to memory through 4112, where argument 1 receives the output and argument 2 the error
    // text. The key may be a document or an element. A failed save is recorded as a test failure,
    // but the helper still returns whatever came back, so the caller's comparison usually fails
    // too.
    std::string save(qlong key, qlong format = 0, bool strip = false)
    {
        RawReply r = raw(key, 4112, { Val::ref(), Val::ref(), Val::num(strip ? 1 : 0), Val::num(format) });
        EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
        // The output may come back as binary or as character data. Binary gives its raw bytes,
        // anything else its text in UTF-8, so expected strings must be written to match.
        const Shown& out = r.changed[1];
        return out.type == static_cast<qlong>(kFftBinary) ? out.bytes : out.text;
    }
    // Gives each test an empty folder named after it. Earlier contents are removed first, so that
    // files left by a previous run cannot upset a test that counts them. The suite name is not
    // part of the path, so tests of equal name in two suites would share a folder.
    std::string folder()
    {
        std::string dir = std::string(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "/tmp")
            + "/quenrow-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }
    static void write(const std::string& path, const std::string& text)
    {
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before the method under test opens it. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, so a missing file shows up as a
        // failed comparison.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Numbers are given in order of appending, starting at 1. The appends that fail here use none up:
// after "a" is 1 and "x" is 2, two refused calls follow and the next element still gets 3.
TEST_F(QuenrowDocument, QuickAppendNumbersNodesAndReportsTheirErrors)
{
    const qlong doc = make(kDocument);
    // An empty document has no root, and 4114 answers 0 for it rather than an object key.
    EXPECT_EQ(raw(doc, 4114, {}).result.number, 0);
    EXPECT_EQ(append(doc, 4118, 0, "a"), 1);
    EXPECT_EQ(append(doc, 4119, 1, "x"), 2);
    // Method 4122 turns a node number into an object key, which getProperty() needs. A number not
    // yet given, such as 3 on the next line, yields key 0.
    EXPECT_EQ(host.getProperty(raw(doc, 4122, { Val::num(2) }).result.number, 3800).result.text, "3008");
    EXPECT_EQ(raw(doc, 4122, { Val::num(3) }).result.number, 0);
    RawReply r;
    // Parent 0 is the document, which already has its root element, so the DOM refuses a second
    // one.
    EXPECT_EQ(append(doc, 4118, 0, "second", &r), 0);
    EXPECT_EQ(
        r.changed.at(3).text, "HIERARCHY_REQUEST_ERR exception: the request would result in an invalid node hierarchy");
    // No node has number 7, so this fails on the parent lookup, with a text of its own instead of
    // a DOM exception.
    EXPECT_EQ(append(doc, 4117, 7, "c", &r), 0);
    EXPECT_EQ(r.changed.at(3).text, "Node for iChildId not found");
    // Attribute pairs; an unpaired last name is ignored.
    const qlong id = raw(doc, 4118,
        { Val::num(1), Val::str("b"), Val::ref(), Val::str("p"), Val::str("1"), Val::str("q"), Val::str("2"),
            Val::str("lonely") })
                         .result.number;
    EXPECT_EQ(id, 3);
    EXPECT_EQ(save(doc), "<?xml version='1.0' encoding='UTF-8' ?>\r\n<a>x<b p=\"1\" q=\"2\"/></a>");
    // Method 4116 empties the document and restarts the numbering, so the next append succeeds at
    // top level and gets 1 again.
    EXPECT_EQ(raw(doc, 4116, {}).result.number, 1);
    EXPECT_EQ(append(doc, 4117, 0, "again"), 1);
}

// Pins the exact output for the three formats. Between cases 4116 empties the same document;
// without that the next root would be refused, and parent number 1 would not mean the new root.
TEST_F(QuenrowDocument, WriterBytes)
{
    const qlong doc = make(kDocument);
    append(doc, 4118, 0, "a");
    append(doc, 4119, 1, "x");
    EXPECT_EQ(save(doc, 0), "<?xml version='1.0' encoding='UTF-8' ?>\r\n<a>x</a>");

    raw(doc, 4116, {});
    append(doc, 4118, 0, "a");
    append(doc, 4118, 1, "b");
    // Format 1 puts each child on a line of its own, indented by a tab, with CR LF as the line
    // end.
    EXPECT_EQ(save(doc, 1), "<?xml version='1.0' encoding='UTF-8' ?>\r\n<a>\r\n\t<b/>\r\n</a>");

    // The text given to the root, the format to save in, and the text expected between the tags
    // without the line breaks and indent that the formats add.
    struct Case {
        std::string text;
        qlong format;
        std::string written;
    };
    // Format 0 keeps white space as it is, and a text of nothing else vanishes in format 1. In
    // format 2 outer blanks go, yet after a leading line end the blanks that follow it stay. Note
    // the quotes: plain in the text that also holds a bracket, written as references in the one
    // without.
    for (const Case& c : { Case { "a < b", 0, "a &lt; b" }, Case { "x]]>y", 0, "x]]&gt;y" },
             Case { "\"q\"]", 0, "\"q\"]" }, Case { "\"q\"", 0, "&quot;q&quot;" }, Case { "  a  b  ", 2, "a  b" },
             Case { "\r\n  a", 2, "  a" }, Case { " \r\n ", 1, "" }, Case { " \r\n ", 0, " \r\n " } }) {
        raw(doc, 4116, {});
        append(doc, 4118, 0, "r");
        append(doc, 4119, 1, c.text);
        // Saving the root element instead of the document leaves out the XML declaration, so only
        // the element needs comparing.
        const std::string out = save(raw(doc, 4114, {}).result.number, c.format);
        // Formats 1 and 2 set text on its own line: "a  b" in format 2 is expected as CR LF, tab,
        // "a  b", CR LF. When nothing is left of the text, a single CR LF remains between the
        // tags, which the comparison below supplies.
        const std::string body = c.format == 0 ? c.written : (c.written.empty() ? "" : "\r\n\t" + c.written + "\r\n");
        EXPECT_EQ(out, body.empty() ? "<r>\r\n</r>" : "<r>" + body + "</r>") << c.text;
    }

    // Attributes: double quote escaped, apostrophe kept, line ends as references.
    raw(doc, 4116, {});
    // Attribute names and values follow in pairs after the error text argument, so the first pair
    // is arguments 4 and 5.
    raw(doc, 4118, { Val::num(0), Val::str("r"), Val::ref(), Val::str("v"), Val::str("it's \"x\"\n") });
    EXPECT_EQ(save(raw(doc, 4114, {}).result.number), "<r v=\"it's &quot;x&quot;&#xA;\"/>");

    // A comment before the root ends its line; a processing instruction does not.
    raw(doc, 4116, {});
    append(doc, 4117, 0, "c");
    raw(doc, 4121, { Val::num(0), Val::str("pi"), Val::str("d"), Val::ref() });
    append(doc, 4118, 0, "r");
    // In these bytes the comment and the instruction share a line, and the line break stands
    // between the instruction and the root.
    EXPECT_EQ(save(doc), "<?xml version='1.0' encoding='UTF-8' ?>\r\n<!--c--><?pi d?>\r\n<r/>");
}

// Property 4001 selects the encoding that a save writes and declares. One document is saved under
// each value in turn, so changing it affects later saves without rebuilding the tree.
TEST_F(QuenrowDocument, WriterEncodings)
{
    const qlong doc = make(kDocument);
    append(doc, 4118, 0, "a");
    append(doc, 4119, 1, "\xC3\xA9"); // e acute
    host.setProperty(doc, 4001, Argument::ofInteger(1));
    // ASCII has no e acute, so in text the writer falls back to a character reference instead of
    // failing.
    EXPECT_EQ(save(doc), "<?xml version='1.0' encoding='US-ASCII' ?>\r\n<a>&#xE9;</a>");
    host.setProperty(doc, 4001, Argument::ofInteger(2));
    EXPECT_EQ(save(doc), "<?xml version='1.0' encoding='ISO8859-1' ?>\r\n<a>\xC3\xA9</a>");
    host.setProperty(doc, 4001, Argument::ofInteger(3));
    const std::string be = save(doc);
    ASSERT_GE(be.size(), 4u);
    // Big endian puts the zero byte first. The output starts directly with the declaration, with
    // no byte order mark before it.
    EXPECT_EQ(be.substr(0, 4), std::string("\0<\0?", 4));
    host.setProperty(doc, 4001, Argument::ofInteger(4));
    EXPECT_EQ(save(doc).substr(0, 4), std::string("<\0?\0", 4));
}

// Method 4111 takes a path and an error text. Covers an empty path, an existing file that is
// replaced, a missing folder and a name that is too long.
TEST_F(QuenrowDocument, SaveFileReplacesOnlyOnSuccess)
{
    const std::string dir = folder();
    const qlong doc = make(kDocument);
    RawReply r = raw(doc, 4111, { Val::str(""), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, "No pathname supplied for XML file");
    append(doc, 4118, 0, "a");
    const std::string path = dir + "/out.xml";
    // The old content makes a real replacement visible: the file must afterwards hold the new
    // document and nothing of "old".
    write(path, "old");
    r = raw(doc, 4111, { Val::str(path), Val::ref() });
    EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
    EXPECT_EQ(read(path), "<?xml version='1.0' encoding='UTF-8' ?>\r\n<a/>");
    // A folder that does not exist: the save fails and leaves nothing behind.
    r = raw(doc, 4111, { Val::str(dir + "/none/out.xml"), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, "Error creating output file: No such file or directory");
    // A single name of 300 characters is over the usual Linux limit of 255 for one path component,
    // so the file cannot be created.
    EXPECT_EQ(raw(doc, 4111, { Val::str("/" + std::string(300, 'x')), Val::ref() }).result.number, 0);
    // Only out.xml may be in the folder; a temporary file left by one of the saves would raise the
    // count to 2.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// A document is written only as its own loader reads it back: content that
// the DOM took but XML cannot hold fails the save with the invalid
// character text, keeps the file saved before and stays in the tree as it
// was given; content at the edges of the rules saves and loads back whole.
TEST_F(QuenrowDocument, OnlyContentThatLoadsBackIsSaved)
{
    const std::string path = folder() + "/doc.xml";
    const std::string invalid = "INVALID_CHARACTER_ERR exception: the data contains an invalid character";
    constexpr qlong kComment = 4117, kText = 4119, kCdata = 4120, kInstruction = 4121, kElement = 4118;
    constexpr qlong kTextData = 5600, kInstructionData = 5201;
    // Not method ids: an element named by the data, an instruction targeted by it.
    constexpr qlong kElementName = 1, kTarget = 2;
    constexpr qlong kUtf8 = 0, kAscii = 1, kLatin1 = 2;
    struct Case {
        qlong method;
        std::string data;
        bool saves;
        qlong encoding = kUtf8;
    };
    const std::string eAcute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    // For the element method the data becomes an attribute's value. The control character case is
    // split into two literals because "\x01b" would be read as one longer hexadecimal escape. In
    // Latin-1 e acute exists and the euro sign does not, which is why the same methods appear with
    // both outcomes.
    const Case cases[] = {
        { kComment, "a--b", false },
        { kComment, "a-", false },
        { kInstruction, "x?>y", false },
        { kText,
            "a\x01"
            "b",
            false },
        { kCdata, "x]]>y", false },
        { kElement, "\x02", false }, // an attribute's value
        { kComment, "-a - b", true },
        { kInstruction, "x?y>", true },
        { kText, "\t\n\xC3\xA9", true },
        { kCdata, "]]", true },
        // Markup has no character references: what the encoding lacks
        // cannot be written there; text and attribute values take them.
        { kElementName, "caf" + eAcute, false, kAscii },
        { kComment, eAcute, false, kAscii },
        { kCdata, eAcute, false, kAscii },
        { kInstruction, eAcute, false, kAscii },
        { kTarget, "p" + eAcute, false, kAscii },
        { kComment, euro, false, kLatin1 },
        { kCdata, euro, false, kLatin1 },
        { kComment, eAcute, true, kLatin1 },
        { kElementName, "caf" + eAcute, true, kLatin1 },
        { kText, eAcute + euro, true, kAscii },
        { kElement, eAcute + euro, true, kAscii },
    };
    for (const Case& c : cases) {
        const qlong doc = make(kDocument);
        host.setProperty(doc, 4001, Argument::ofInteger(c.encoding));
        append(doc, kElement, 0, "r");
        // Known content is put in place before each save, so a refused save can be shown to have
        // left the file alone.
        write(path, "kept");
        RawReply added;
        // The methods differ in where the data goes: an instruction takes target and data before
        // the error text, while an element takes its attribute pairs after it.
        if (c.method == kInstruction)
            added = raw(doc, kInstruction, { Val::num(1), Val::str("pi"), Val::str(c.data), Val::ref() });
        else if (c.method == kTarget)
            added = raw(doc, kInstruction, { Val::num(1), Val::str(c.data), Val::str("d"), Val::ref() });
        else if (c.method == kElement)
            added = raw(doc, kElement, { Val::num(1), Val::str("e"), Val::ref(), Val::str("v"), Val::str(c.data) });
        else
            added = raw(
                doc, c.method == kElementName ? kElement : c.method, { Val::num(1), Val::str(c.data), Val::ref() });
        // The root is number 1, so 2 means the tree accepted the node. This must hold for the
        // refused cases too, since the check under test belongs to saving and not to appending.
        ASSERT_EQ(added.result.number, 2) << c.data;
        const RawReply saved = raw(doc, 4111, { Val::str(path), Val::ref() });
        const RawReply bytes = raw(doc, 4112, { Val::ref(), Val::ref() });
        const qlong node = raw(doc, 4122, { Val::num(2) }).result.number;
        // Left out are the cases whose data is a name, a target or an attribute value, as these
        // two properties do not show it.
        if (c.method != kElement && c.method != kElementName && c.method != kTarget) {
            EXPECT_EQ(
                host.getProperty(node, c.method == kInstruction ? kInstructionData : kTextData).result.text, c.data);
        }
        if (!c.saves) {
            EXPECT_EQ(saved.result.number, 0) << c.data;
            EXPECT_EQ(saved.changed.at(2).text, invalid);
            EXPECT_EQ(read(path), "kept");
            EXPECT_EQ(bytes.result.number, 0);
            EXPECT_EQ(bytes.changed.at(2).text, invalid);
            continue;
        }
        // The message is evaluated only when the assertion fails, so at(2) does not throw on a
        // successful save that returned no error text.
        ASSERT_EQ(saved.result.number, 1) << saved.changed.at(2).text;
        const qlong loaded = make(kDocument);
        host.setProperty(loaded, 4000, Argument::ofInteger(0));
        // The second document gets the same encoding, because the comparison below saves both and
        // would otherwise differ in the declaration alone.
        host.setProperty(loaded, 4001, Argument::ofInteger(c.encoding));
        const RawReply load = raw(loaded, 4110, { Val::bin(read(path)), Val::ref() });
        EXPECT_EQ(load.result.number, 1) << c.data << ": " << load.changed.at(2).text;
        EXPECT_EQ(save(loaded), save(doc));
    }
}

// Entity references, reserved instruction targets and the document type's
// ids and subset, each saved ($savefile and $savebinary) and the saved
// bytes loaded again: a save answers only with what loads back the same;
// anything else fails with the invalid character text and keeps the file
// saved before.
TEST_F(QuenrowDocument, OnlyMarkupThatLoadsBackIsSaved)
{
    const std::string path = folder() + "/doc.xml";
    const std::string invalid = "INVALID_CHARACTER_ERR exception: the data contains an invalid character";
    constexpr qlong kUtf8 = 0, kAscii = 1, kLatin1 = 2;
    // What is written: the whole document, the document with the strip argument set to 1, or just
    // the root element, which goes through 4112 alone.
    enum class Save { Document, WithoutDocType, Element };
    struct Case {
        const char* name;
        std::string source; // loaded; empty: a new document with the root r
        std::string reference; // an entity reference appended to the root
        std::string target; // an instruction of that target appended to the root
        bool saves;
        qlong encoding = kUtf8;
        Save save = Save::Document;
    };
    const std::string declared = "<!DOCTYPE r [<!ENTITY e \"v\">]><r/>";
    const std::string eAcute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    // An entity reference needs a declaration in the same output: "e" saves with its DOCTYPE but
    // fails once that is stripped or the root is saved alone, while "amp" is built into XML. The
    // name "xml" is reserved as a target in any letter case, but "xml-stylesheet" only begins with
    // it. The DOCTYPE cannot use character references for what the encoding lacks in its ids.
    const Case cases[] = {
        { "undeclared entity", "", "undeclared", "", false },
        { "declared entity", declared, "e", "", true },
        { "predefined entity", "", "amp", "", true },
        { "entity of a DOCTYPE not written", declared, "e", "", false, kUtf8, Save::WithoutDocType },
        { "entity of an element saved alone", declared, "e", "", false, kUtf8, Save::Element },
        { "unparsed entity", "<!DOCTYPE r [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]><r/>", "u", "",
            false },
        { "target xml", "", "", "xml", false },
        { "target XML", "", "", "XML", false },
        { "target Xml", "", "", "Xml", false },
        { "target xml-stylesheet", "", "", "xml-stylesheet", true },
        { "system id in ASCII", "<!DOCTYPE r SYSTEM \"caf" + eAcute + ".dtd\"><r/>", "", "", false, kAscii },
        { "system id in Latin-1", "<!DOCTYPE r SYSTEM \"caf" + eAcute + ".dtd\"><r/>", "", "", true, kLatin1 },
        { "public id's system id in Latin-1", "<!DOCTYPE r PUBLIC \"-//p\" \"" + euro + ".dtd\"><r/>", "", "", false,
            kLatin1 },
        { "system id holding a double quote", "<!DOCTYPE r SYSTEM 'a\"b.dtd'><r/>", "", "", false },
        { "internal subset in ASCII", "<!DOCTYPE r [<!ENTITY e \"caf" + eAcute + "\">]><r/>", "", "", false, kAscii },
        { "internal subset in Latin-1", "<!DOCTYPE r [<!ENTITY e \"" + euro + "\">]><r/>", "", "", false, kLatin1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qlong doc = make(kDocument);
        host.setProperty(doc, 4000, Argument::ofInteger(0));
        host.setProperty(doc, 4002, Argument::ofInteger(0));
        if (c.source.empty()) {
            append(doc, 4118, 0, "r");
        } else {
            ASSERT_EQ(raw(doc, 4110, { Val::bin(c.source), Val::ref() }).result.number, 1);
        }
        // Set only after loading: the sources are UTF-8 text, and the case's encoding is meant for
        // the saves.
        host.setProperty(doc, 4001, Argument::ofInteger(c.encoding));
        const qlong root = raw(doc, 4114, {}).result.number;
        if (!c.reference.empty()) {
            // Method 4107 creates the reference as an object that is not yet in the tree; 3903 on
            // the root then appends it.
            const qlong reference = raw(doc, 4107, { Val::str(c.reference), Val::ref() }).result.number;
            ASSERT_EQ(raw(root, 3903, { Val::obj(reference), Val::ref() }).result.number, 1);
        }
        if (!c.target.empty()) {
            // Number 2 is right only because the cases with a target start from a new document
            // holding just the root. Combining a target with a source would need another expected
            // number.
            ASSERT_EQ(raw(doc, 4121, { Val::num(1), Val::str(c.target), Val::str("d"), Val::ref() }).result.number, 2);
        }
        write(path, "kept");
        const Val strip = Val::num(c.save == Save::WithoutDocType ? 1 : 0);
        const qlong saving = c.save == Save::Element ? root : doc;
        if (c.save != Save::Element) {
            const RawReply saved = raw(doc, 4111, { Val::str(path), Val::ref(), strip });
            EXPECT_EQ(saved.result.number, c.saves ? 1 : 0) << read(path);
            if (!c.saves) {
                EXPECT_EQ(saved.changed.at(2).text, invalid);
                EXPECT_EQ(read(path), "kept");
            }
        }
        // The memory save has to agree with the file save: same outcome, same error text.
        const RawReply bytes = raw(saving, 4112, { Val::ref(), Val::ref(), strip });
        EXPECT_EQ(bytes.result.number, c.saves ? 1 : 0) << bytes.changed.at(1).bytes;
        if (!c.saves) {
            EXPECT_EQ(bytes.changed.at(2).text, invalid);
            continue;
        }
        const qlong loaded = make(kDocument);
        host.setProperty(loaded, 4000, Argument::ofInteger(0));
        host.setProperty(loaded, 4002, Argument::ofInteger(0));
        host.setProperty(loaded, 4001, Argument::ofInteger(c.encoding));
        // Reads the file and not the bytes from 4112, so a case that saves must use Save::Document
        // or WithoutDocType; for a lone element the file would still hold "kept".
        const RawReply load = raw(loaded, 4110, { Val::bin(read(path)), Val::ref() });
        ASSERT_EQ(load.result.number, 1) << load.changed.at(2).text;
        // Both are saved without stripping, so the DOCTYPE is part of the comparison as well as
        // the content.
        EXPECT_EQ(save(loaded), save(doc));
    }
}

} // namespace
} // namespace quenrow_test
