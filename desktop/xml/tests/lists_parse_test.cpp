// Loading from files and bytes with the parser kept inside its folders, and
// the conversions between documents and host lists.

#include "quenrow_host.h"
#include "quenrow_ids.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace quenrow_test {
namespace {

using quenrow::kDocument;

// Fixture for the load tests. A test builds files below its own folder, calls a numbered method of
// a document through raw(), and reads by-reference results from `changed`, which is keyed by
// argument position counting from one: in load() the path is 1 and the error text comes back at 2.
class QuenrowFiles : public QuenrowHost {
protected:
    // Gives an empty folder whose path holds the running test's name, so tests do not see each
    // other's files. What an earlier run left is removed first; asking twice for one name within a
    // test therefore wipes what was written in between.
    std::string folder(const std::string& name)
    {
        // getenv returns null when the variable is unset, and building a string from null is
        // undefined, hence the test before the conversion.
        const char* data = std::getenv("VIMOX_DATA_DIR");
        std::string dir = std::string(data ? data : "/tmp") + "/quenrow-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/" + name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        return dir;
    }
    static void write(const std::string& path, const std::string& text)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test goes on to load it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    RawReply load(qlong doc, const std::string& path) { return raw(doc, 4109, { Val::str(path), Val::ref() }); }
    // Goes through the root element: 4114 yields its key, 4909 on that key puts the text in its
    // first argument. An empty document has root key 0, so call this only after a load that
    // succeeded.
    std::string rootText(qlong doc)
    {
        const qlong root = raw(doc, 4114, {}).result.number;
        return raw(root, 4909, { Val::ref(), Val::ref() }).changed[1].text;
    }
    // Returns just the text and drops the call's result number, so a failed save shows up only as
    // a difference in the text compared.
    std::string save(qlong key) { return raw(key, 4112, { Val::ref(), Val::ref() }).changed[1].text; }
};

TEST_F(QuenrowFiles, ValidationNeedsADocumentType)
{
    const std::string dir = folder("docs");
    write(dir + "/plain.xml", "<a>x</a>");
    write(dir + "/missing.xml", "<!DOCTYPE a SYSTEM \"nowhere.dtd\"><a>x</a>");
    const qlong doc = make(kDocument);
    RawReply r = load(doc, dir + "/plain.xml");
    EXPECT_EQ(r.result.number, 0);
    // The text stops before the column number, so the test pins the line and the layout of the
    // position but not the parser's exact column.
    EXPECT_NE(r.changed.at(2).text.find("\r\nLine: 1 Column: "), std::string::npos) << r.changed[2].text;
    // The text says first why a well-formed document did not load.
    EXPECT_EQ(r.changed.at(2).text.rfind("The document has no DTD and validation is on ($parservalidates)", 0), 0u)
        << r.changed[2].text;
    // A failed load leaves an empty document.
    EXPECT_EQ(raw(doc, 4114, {}).result.number, 0);
    // Property 4000 switches validation, which is on in a new document as the refusal above shows.
    // The same file loads once it is 0.
    host.setProperty(doc, 4000, Argument::ofInteger(0));
    EXPECT_EQ(load(doc, dir + "/plain.xml").result.number, 1);
    EXPECT_EQ(rootText(doc), "x");
    // With validation off, a document type naming a DTD that is not there does not stop the load.
    EXPECT_EQ(load(doc, dir + "/missing.xml").result.number, 1);
    r = load(doc, "");
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, "No pathname supplied for XML file");
}

// The bytes have no folder of their own, so the relative name a.dtd can only be found through the
// third argument. The entity e is declared nowhere but in that DTD; the root text "expanded"
// therefore proves that it was read.
TEST_F(QuenrowFiles, DtdInTheSearchFolderIsRead)
{
    const std::string search = folder("search");
    write(search + "/a.dtd", "<!ELEMENT a (#PCDATA)><!ENTITY e \"expanded\">");
    const qlong doc = make(kDocument);
    RawReply r = raw(doc, 4110, { Val::bin("<!DOCTYPE a SYSTEM \"a.dtd\"><a>&e;</a>"), Val::ref(), Val::str(search) });
    EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
    EXPECT_EQ(rootText(doc), "expanded");
}

// A document whose type names an external DTD, loaded again and again from
// bytes, leaves nothing behind: each load's leftovers would pile up in a
// host that keeps loading.
TEST_F(QuenrowFiles, LoadingWithAnExternalDtdLeavesNothingBehind)
{
    const std::string search = folder("search");
    write(search + "/a.dtd", "<!ELEMENT a (#PCDATA)><!ENTITY e \"expanded\">");
    const qlong doc = make(kDocument);
    // One document is loaded ten times over, so each round also has to release what the round
    // before it built.
    for (int round = 0; round < 10; ++round) {
        RawReply r
            = raw(doc, 4110, { Val::bin("<!DOCTYPE a SYSTEM \"a.dtd\"><a>&e;</a>"), Val::ref(), Val::str(search) });
        ASSERT_EQ(r.result.number, 1) << r.changed[2].text;
    }
    EXPECT_EQ(rootText(doc), "expanded");
#ifdef __SANITIZE_ADDRESS__
    // This form of the check reports leaks and returns non-zero instead of ending the process, so
    // the failure is charged to this test and the rest still run.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the loads left blocks behind (see the leak report above)";
#endif
}

// Declaring attribute x twice is legal XML that the parser merely warns about. With the default
// settings that warning fails the load; with property 4003 at 1 the same bytes load and the error
// text is empty.
TEST_F(QuenrowFiles, WarningFailsTheLoadUnlessIgnored)
{
    const std::string text
        = "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a x CDATA #IMPLIED><!ATTLIST a x CDATA #IMPLIED>]><a/>";
    const qlong doc = make(kDocument);
    RawReply r = raw(doc, 4110, { Val::bin(text), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_NE(r.changed.at(2).text.find("already been declared"), std::string::npos) << r.changed[2].text;
    host.setProperty(doc, 4003, Argument::ofInteger(1));
    r = raw(doc, 4110, { Val::bin(text), Val::ref() });
    EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
    EXPECT_EQ(r.changed.at(2).text, "");
}

// A loopback listener that counts the connections made to it.
class Listener {
public:
    // The port is left zero for bind, so the system picks a free one and parallel runs do not
    // clash; getsockname then writes the chosen port back into `address`. EXPECT is used because a
    // fatal assertion returns from its function, which a constructor does not allow.
    Listener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool listening = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_socket, 8) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        EXPECT_TRUE(listening) << "loopback listener";
        m_port = ntohs(address.sin_port);
        ::fcntl(m_socket, F_SETFL, O_NONBLOCK);
    }
    ~Listener() { ::close(m_socket); }
    int port() const { return m_port; }
    // Connections already made (a connect completes into the backlog).
    int connections()
    {
        int count = 0;
        for (int fd; (fd = ::accept(m_socket, nullptr, nullptr)) >= 0; ++count)
            ::close(fd);
        return count;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

// Loads one document per system id and validation setting, ten in all. The two folders are
// siblings, so "../outside/secret.txt" really leads to the secret file. A refused entity does not
// fail the load: it reads as a single blank, while inside.txt shows that entities next to the
// document are still read under validation.
TEST_F(QuenrowFiles, EntitiesOutsideTheFoldersAndUrlsAreNotRead)
{
    const std::string dir = folder("docs");
    const std::string outside = folder("outside");
    write(outside + "/secret.txt", "secret");
    write(dir + "/inside.txt", "inside");
    Listener http;
    const std::string url = "http://127.0.0.1:" + std::to_string(http.port()) + "/x.txt";
    struct Case {
        std::string systemId;
        // Root text expected with validation on.
        std::string text;
    };
    for (const Case& c : { Case { outside + "/secret.txt", " " }, Case { "file://" + outside + "/secret.txt", " " },
             Case { "../outside/secret.txt", " " }, Case { url, " " }, Case { "inside.txt", "inside" } }) {
        for (int validates : { 1, 0 }) {
            // The same file is rewritten for each load, so the base folder for relative system ids
            // stays `dir` throughout.
            write(dir + "/doc.xml",
                "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY x SYSTEM \"" + c.systemId + "\">]><a>&x;</a>");
            const qlong doc = make(kDocument);
            host.setProperty(doc, 4000, Argument::ofInteger(validates));
            RawReply r = load(doc, dir + "/doc.xml");
            EXPECT_EQ(r.result.number, 1) << c.systemId << " " << r.changed[2].text;
            // Without validation every external entity reads as a blank.
            EXPECT_EQ(rootText(doc), validates ? c.text : " ") << c.systemId;
            destroy(doc);
        }
    }
    // Checked after the whole loop: the blank text alone would not tell a refused URL from one
    // that was contacted and gave nothing.
    EXPECT_EQ(http.connections(), 0);
}

// e0 is 10 characters and each later entity is ten references to the one before, so e1 stands for
// 100 characters and e12 for 10^13, from a text of a few hundred bytes. The load must end on the
// count of expansions rather than try to build that.
TEST_F(QuenrowFiles, ExponentialEntitiesFail)
{
    std::string text = "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ENTITY e0 \"xxxxxxxxxx\">";
    for (int i = 1; i <= 12; ++i)
        text += "<!ENTITY e" + std::to_string(i) + " \"" + [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k)
                ten += "&e" + std::to_string(i - 1) + ";";
            return ten;
        }() + "\">";
    text += "]><a>&e12;</a>";
    // The parse stops at the expansion limit (each expansion opens a reader,
    // which is slow under the address sanitizer: one run only).
    const qlong doc = make(kDocument);
    RawReply r = raw(doc, 4110, { Val::bin(text), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_NE(r.changed.at(2).text.find("entity expansions"), std::string::npos);
}

// Adds what the node list (4123 in, 4124 out) and tree list (4125) tests share. A node row holds
// type, depth and data, then name and value pairs for attributes; in these tests 3004 marks an
// element, 3006 a processing instruction and 3008 text.
class QuenrowLists : public QuenrowFiles {
protected:
    // Room for one attribute. Rows may be shorter than this: many tests pass three cells only.
    const std::vector<std::string> kNodeColumns { "nodeType", "nodeDepth", "nodeData", "attribute1", "value1" };
    // Builds <a x="1" y="2"><b>t</b></a> node by node. The numbers 0, 1 and 2 passed here come
    // back as depths 1, 2 and 3 in a saved node list.
    qlong sample()
    {
        const qlong doc = make(kDocument);
        raw(doc, 4118,
            { Val::num(0), Val::str("a"), Val::ref(), Val::str("x"), Val::str("1"), Val::str("y"), Val::str("2") });
        raw(doc, 4118, { Val::num(1), Val::str("b"), Val::ref() });
        raw(doc, 4119, { Val::num(2), Val::str("t"), Val::ref() });
        return doc;
    }
    RawReply loadList(qlong doc, const std::vector<std::vector<std::string>>& rows, const std::string& templ = "")
    {
        return raw(doc, 4123, { Val::list(kNodeColumns, rows, 2), Val::ref(), Val::str(templ) });
    }
};

TEST_F(QuenrowLists, SaveListAndLoadItBack)
{
    const qlong doc = sample();
    RawReply saved = raw(doc, 4124, { Val::ref(), Val::ref() });
    ASSERT_EQ(saved.result.number, 1) << saved.changed[2].text;
    // Rows are padded to the widest element: a has two attributes, so each row has 3 + 2 * 2 = 7
    // cells, and those of b and the text end in blanks.
    const std::vector<std::vector<std::string>> expected { { "3004", "1", "a", "x", "1", "y", "2" },
        { "3004", "2", "b", "", "", "", "" }, { "3008", "3", "t", "", "", "", "" } };
    EXPECT_EQ(saved.changed.at(1).rows, expected);

    const std::string before = save(doc);
    const qlong copy = make(kDocument);
    RawReply r = raw(copy, 4123,
        { Val::list(
              { "nodeType", "nodeDepth", "nodeData", "attribute1", "value1", "attribute2", "value2" }, expected, 2),
            Val::ref() });
    EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
    // Comparing the saved bytes of both documents checks the whole round trip, attribute order
    // included.
    EXPECT_EQ(save(copy), before);
}

// Rows are counted from one in the messages. After a row at depth 1 the next may be at most at
// depth 2: depth 3 lacks a parent, and depth 4 has a message of its own for the wider gap. One
// document serves all cases, so the load that succeeds at the end also shows that six refusals did
// it no harm.
TEST_F(QuenrowLists, LoadListErrors)
{
    const qlong doc = make(kDocument);
    struct Case {
        std::vector<std::vector<std::string>> rows;
        std::string error;
    };
    for (const Case& c : {
             Case { { { "3004", "1", "a" }, { "3004", "3", "b" } },
                 "Invalid depth - the node must have a parent.  List line: 2" },
             Case { { { "3004", "1", "a" }, { "3004", "4", "b" } },
                 "Invalid depth - cannot leave gaps in the hierarchy.  List line: 2" },
             Case { { { "3008", "1", "a" } }, "Row one of list must define an element" },
             Case { { { "3004", "2", "a" } }, "Row one of list must have depth one" },
             Case { { { "3004", "1", "a" }, { "3006", "2", "nothing" } },
                 "Processing instruction must be in the form target=data.  List line: 2" },
             Case { { { "3004", "1", "a" }, { "42", "2", "x" } }, "Invalid node type.  Line 2" },
         }) {
        RawReply r = loadList(doc, c.rows);
        EXPECT_EQ(r.result.number, 0);
        EXPECT_EQ(r.changed[2].text, c.error);
    }
    // A processing instruction row, and rows after a second depth-1 row ignored.
    RawReply r = loadList(doc, { { "3004", "1", "a" }, { "3006", "2", "style=sheet" }, { "3004", "1", "z" } });
    EXPECT_EQ(r.result.number, 1);
    // The row data "style=sheet" is split at the equals sign into the target "style" and the data
    // "sheet". Nothing of the third row, z, is saved.
    EXPECT_EQ(save(doc), "<?xml version='1.0' encoding='UTF-8' ?>\r\n<a><?style sheet?></a>");
}

// A template supplies what surrounds the list's nodes, here the document type, and its root must
// be bare and named like row one. full.xml fails on its attribute; empty.xml passes for a but not
// for b. Its a.dtd does not exist in the folder, and the template loads all the same.
TEST_F(QuenrowLists, Templates)
{
    const std::string dir = folder("templates");
    write(dir + "/full.xml", "<a k=\"v\"/>");
    write(dir + "/empty.xml", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>");
    const qlong doc = make(kDocument);
    RawReply r = loadList(doc, { { "3004", "1", "a" } }, dir + "/full.xml");
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed[2].text, "Document template must contain a document element with no content or attributes");
    r = loadList(doc, { { "3004", "1", "a", "k", "w" }, { "3008", "2", "t" } }, dir + "/empty.xml");
    EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
    EXPECT_EQ(save(doc), "<?xml version='1.0' encoding='UTF-8' ?>\r\n<!DOCTYPE a SYSTEM \"a.dtd\"><a k=\"w\">t</a>");
    r = loadList(doc, { { "3004", "1", "b" } }, dir + "/empty.xml");
    EXPECT_EQ(r.changed[2].text, "Document element name in list does not match document element name in template");
}

// The tree list names nodes by path and puts an element's text in the element's own row, so the
// three nodes of sample() give two rows. In the second call the root gives up its row and its
// place in the paths: "/a/b" becomes "/b". Cell 7 is "2" for a with its two attributes and "0" for
// b with none.
TEST_F(QuenrowLists, SaveTree)
{
    const qlong doc = sample();
    RawReply r = raw(doc, 4125, { Val::ref(), Val::ref(), Val::num(1) });
    ASSERT_EQ(r.result.number, 1);
    const auto& rows = r.changed.at(1).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "3004");
    EXPECT_EQ(rows[0][1], "/a");
    EXPECT_EQ(rows[1][1], "/a/b");
    EXPECT_EQ(rows[1][2], "t");
    EXPECT_EQ(rows[0][5], "1");
    EXPECT_EQ(rows[1][5], "2");
    EXPECT_EQ(rows[0][7], "2");
    RawReply ignored = raw(doc, 4125, { Val::ref(), Val::ref(), Val::num(0), Val::num(1) });
    ASSERT_EQ(ignored.changed.at(1).rows.size(), 1u);
    EXPECT_EQ(ignored.changed.at(1).rows[0][1], "/b");
    EXPECT_EQ(ignored.changed.at(1).rows[0][7], "0");
    // A document without a root is a success for the tree list, not an error.
    const qlong empty = make(kDocument);
    EXPECT_EQ(raw(empty, 4125, { Val::ref(), Val::ref() }).result.number, 1);
}

// The names run from attribute0 to attribute(count - 1) and are distinct, so the element is
// well-formed and its attribute count is the one ground for refusing it.
std::string withAttributes(size_t count)
{
    std::string text = "<e";
    text.reserve(count * 16 + 4);
    for (size_t i = 0; i < count; ++i)
        text += " attribute" + std::to_string(i) + "='v'";
    return text + "/>";
}

// The document builder adds an element's attributes one by one, each
// looked up among those before it: an element of 200,000 attributes (3.2
// MB) once took minutes to load. One over the limit is refused with a
// clear error, at once; the limit itself loads.
TEST_F(QuenrowLists, AnElementWithTooManyAttributesIsRefused)
{
    const std::string kTooMany = "An element has more than 1000 attributes";
    const qlong doc = make(kDocument);
    host.setProperty(doc, 4000, Argument::ofInteger(0));
    for (const size_t count : { size_t { 200000 }, size_t { 1001 } }) {
        SCOPED_TRACE(count);
        RawReply loaded = raw(doc, 4110, { Val::bin(withAttributes(count)), Val::ref() });
        EXPECT_EQ(loaded.result.number, 0);
        EXPECT_EQ(loaded.changed[2].text, kTooMany);
    }
    RawReply loaded = raw(doc, 4110, { Val::bin(withAttributes(1000)), Val::ref() });
    ASSERT_EQ(loaded.result.number, 1) << loaded.changed[2].text;
    // Names count from zero, so attribute999 is the thousandth and last: finding it shows that the
    // list was not cut short.
    EXPECT_NE(save(doc).find("attribute999="), std::string::npos);
}

// A document whose DTD gives its root element `count` attributes with a
// default value, in declarations of at most `perDeclaration` each.
std::string withDefaults(size_t count, size_t perDeclaration)
{
    std::string text = "<!DOCTYPE e [<!ELEMENT e EMPTY>";
    for (size_t i = 0; i < count; ++i) {
        // Starts a new list at each multiple of perDeclaration; all but the first must close the
        // list before it.
        if (i % perDeclaration == 0)
            text += i == 0 ? "<!ATTLIST e" : "><!ATTLIST e";
        text += " a" + std::to_string(i) + (i % 2 ? " CDATA #FIXED 'f'" : " CDATA 'd'");
    }
    return text + ">]><e/>";
}

// Defaults are put on every instance of their element: a DTD that gives an
// element more than it may have is refused where the declaration gives the
// first one too many (100,000 of them once took minutes to be refused at
// the element), with or without validation, in one declaration or several,
// and leaves no document behind; attributes declared without a default
// and an attribute declared again (the first declaration binds) count for
// nothing.
TEST_F(QuenrowLists, ADtdGivingAnElementTooManyDefaultsIsRefused)
{
    const std::string kTooMany = "An element has more than 1000 attributes";
    const qlong doc = make(kDocument);
    for (const qlong validates : { 0, 1 }) {
        host.setProperty(doc, 4000, Argument::ofInteger(validates));
        // The last pair spreads 1001 defaults over four lists (300 + 300 + 300 + 101), none of
        // them over the limit alone, so the count has to be kept per element across declarations.
        for (const auto& [count, perDeclaration] :
            { std::pair<size_t, size_t> { 100000, 100000 }, { 1001, 1001 }, { 1001, 300 } }) {
            SCOPED_TRACE(
                std::to_string(validates) + " " + std::to_string(count) + "/" + std::to_string(perDeclaration));
            // Puts a known document in place before each refusal, so that the check for "old"
            // below can tell whether it outlived the failed load.
            ASSERT_EQ(
                raw(doc, 4110, { Val::bin("<!DOCTYPE old [<!ELEMENT old EMPTY>]><old/>"), Val::ref() }).result.number,
                1);
            RawReply loaded = raw(doc, 4110, { Val::bin(withDefaults(count, perDeclaration)), Val::ref() });
            EXPECT_EQ(loaded.result.number, 0);
            EXPECT_EQ(loaded.changed[2].text, kTooMany);
            EXPECT_EQ(save(doc).find("old"), std::string::npos);
        }
        // Refused at the declaration, before the document's own element
        // (here another one) and before what follows it in the DTD.
        std::string unused = withDefaults(1001, 1001);
        unused.replace(unused.rfind("<e/>"), 4, "<f/>");
        // Leaves a broken "<!ELEMENT" at the end of the DTD. A parser that read on past the 1001st
        // default would report that syntax error instead of the limit.
        unused.insert(unused.find("]>"), "<!ELEMENT f EMPTY><!ELEMENT");
        RawReply refused = raw(doc, 4110, { Val::bin(unused), Val::ref() });
        EXPECT_EQ(refused.result.number, 0);
        EXPECT_EQ(refused.changed[2].text, kTooMany);
        std::string document = withDefaults(1000, 400);
        // Neither b nor c has a default, so declaring them must not add to the count.
        document.insert(document.find("]>"), "<!ATTLIST e b CDATA #IMPLIED c CDATA #REQUIRED>");
        document.replace(document.rfind("<e/>"), 4, "<e c='1'/>");
        // Takes a999 out, 22 characters with its leading space. That leaves 999 defaults, and with
        // the c='1' written on the element it carries exactly 1000 attributes, the most allowed; c
        // has to be there because it is required under validation.
        document.replace(document.find(" a999 CDATA #FIXED 'f'"), 22, "");
        RawReply loaded = raw(doc, 4110, { Val::bin(document), Val::ref() });
        ASSERT_EQ(loaded.result.number, 1) << loaded.changed[2].text;
        const std::string saved = save(doc);
        EXPECT_NE(saved.find("a998=\"d\""), std::string::npos);
        EXPECT_NE(saved.find("c=\"1\""), std::string::npos);
        EXPECT_NE(saved.find("a0=\"d\""), std::string::npos);
        // A repeated declaration is reported (a warning) but is not one more.
        document = withDefaults(1000, 1000);
        document.insert(document.find("]>"), "<!ATTLIST e a0 CDATA 'again'>");
        loaded = raw(doc, 4110, { Val::bin(document), Val::ref() });
        EXPECT_NE(loaded.changed[2].text.find("already been declared"), std::string::npos) << loaded.changed[2].text;
        EXPECT_EQ(loaded.changed[2].text.find(kTooMany), std::string::npos) << loaded.changed[2].text;
    }
}

// Each level costs seven characters, "<a>" and "</a>", which is what the reserve allows for;
// nested(2) is <a><a></a></a>.
std::string nested(size_t levels)
{
    std::string text;
    text.reserve(levels * 7);
    for (size_t i = 0; i < levels; ++i)
        text += "<a>";
    for (size_t i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

// The input that once overflowed the stack, a million levels deep, is
// refused with a clear error; a document at the depth limit is saved as
// bytes and as a node list and both load back; one level more is refused by
// every path in and out. Its tree list, whose paths grow with the square of
// the depth, is refused by size.
TEST_F(QuenrowLists, DeepDocumentsLoadAndSaveUpToOneLimit)
{
    const std::string kTooDeep = "The document is nested deeper than 10000 levels";
    const qlong doc = make(kDocument);
    host.setProperty(doc, 4000, Argument::ofInteger(0));
    RawReply loaded = raw(doc, 4110, { Val::bin(nested(1000000)), Val::ref() });
    EXPECT_EQ(loaded.result.number, 0);
    EXPECT_EQ(loaded.changed[2].text, kTooDeep);
    loaded = raw(doc, 4110, { Val::bin(nested(10001)), Val::ref() });
    EXPECT_EQ(loaded.changed[2].text, kTooDeep);

    constexpr size_t kLevels = 10000;
    loaded = raw(doc, 4110, { Val::bin(nested(kLevels)), Val::ref() });
    ASSERT_EQ(loaded.result.number, 1) << loaded.changed[2].text;
    std::string expected = "<?xml version='1.0' encoding='UTF-8' ?>\r\n";
    // Both loops run 9999 times; the innermost element is saved as the empty tag "<a/>" and makes
    // the 10000th level.
    for (size_t i = 1; i < kLevels; ++i)
        expected += "<a>";
    expected += "<a/>";
    for (size_t i = 1; i < kLevels; ++i)
        expected += "</a>";
    const std::string saved = save(doc);
    // EXPECT_EQ would print both strings of about 70,000 characters on failure, so only their
    // sizes are reported.
    EXPECT_TRUE(saved == expected) << saved.size() << " bytes, expected " << expected.size();
    const qlong again = make(kDocument);
    // Validation belongs to each document and starts on, so it has to be switched off here as
    // well.
    host.setProperty(again, 4000, Argument::ofInteger(0));
    EXPECT_EQ(raw(again, 4110, { Val::bin(saved), Val::ref() }).result.number, 1);

    RawReply list = raw(doc, 4124, { Val::ref(), Val::ref() });
    ASSERT_EQ(list.result.number, 1) << list.changed[2].text;
    // A copy, since a row is added to it further down. There is one element per level, so row
    // number and depth are the same.
    auto rows = list.changed.at(1).rows;
    ASSERT_EQ(rows.size(), kLevels);
    EXPECT_EQ(rows.back()[1], std::to_string(kLevels));
    // Validation stays on here: loading a node list works without a document type.
    const qlong fromList = make(kDocument);
    RawReply built = raw(fromList, 4123, { Val::list({ "nodeType", "nodeDepth", "nodeData" }, rows, 2), Val::ref() });
    ASSERT_EQ(built.result.number, 1) << built.changed[2].text;
    EXPECT_TRUE(save(fromList) == expected);
    // Row 10001 at depth 10001 is the first one past the limit, and the message must name that
    // row.
    rows.push_back({ "3004", std::to_string(kLevels + 1), "a" });
    built = raw(fromList, 4123, { Val::list({ "nodeType", "nodeDepth", "nodeData" }, rows, 2), Val::ref() });
    EXPECT_EQ(built.result.number, 0);
    EXPECT_EQ(built.changed[2].text, kTooDeep + ": List line: 10001");

    // Each level adds "/a" to the path, so row n needs 2n characters and 10000 rows need 10000 *
    // 10001 = 100,010,000, far above 16,777,216.
    RawReply tree = raw(doc, 4125, { Val::ref(), Val::ref() });
    EXPECT_EQ(tree.result.number, 0);
    EXPECT_EQ(tree.changed[2].text, "The tree list's paths exceed the size limit of 16777216 characters");
    EXPECT_TRUE(tree.changed.at(1).rows.empty()) << "refused before its first row";
}

// A node list built bottom-up keeps the row of a node whose append the
// library refuses.
TEST_F(QuenrowLists, RefusedAppendNamesTheRowOfTheNode)
{
    const qlong doc = make(kDocument);
    RawReply r
        = loadList(doc, { { "3004", "1", "a" }, { "3008", "2", "t" }, { "3004", "3", "b" }, { "3004", "2", "c" } });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_NE(r.changed[2].text.find(": List line: 3"), std::string::npos) << r.changed[2].text;
}

// The last argument decides whether the blank comment (3007) and blank CDATA section (3009) get
// rows. The plain blank before <b/> has no row in either case.
TEST_F(QuenrowLists, SaveTreeSkipsWhitespaceOnlyData)
{
    const std::string document = "<a><!-- \r\n--><![CDATA[ \t]]> <b/></a>";
    struct Case {
        qlong skip;
        std::vector<std::string> types;
    };
    for (const Case& c : { Case { 1, { "3004", "3004" } }, Case { 0, { "3004", "3007", "3009", "3004" } } }) {
        const qlong doc = make(kDocument);
        host.setProperty(doc, 4000, Argument::ofInteger(0));
        ASSERT_EQ(raw(doc, 4110, { Val::bin(document), Val::ref() }).result.number, 1);
        RawReply r = raw(doc, 4125, { Val::ref(), Val::ref(), Val::num(1), Val::num(0), Val::num(c.skip) });
        ASSERT_EQ(r.result.number, 1);
        std::vector<std::string> types;
        for (const auto& row : r.changed.at(1).rows)
            types.push_back(row[0]);
        EXPECT_EQ(types, c.types) << "skip " << c.skip;
    }
}

// Attribute columns beyond the host's column cap refuse the whole list.
TEST_F(QuenrowLists, SaveListRefusesMoreAttributesThanColumns)
{
    struct Case {
        int attributes;
        qlong result;
        std::string error;
    };
    // A row takes 3 cells plus 2 for each attribute: 254 attributes make 511 cells, 255 would need
    // 513.
    for (const Case& c :
        { Case { 254, 1, "" }, Case { 255, 0, "An element has more attributes than a list row can hold (254 at most)" },
            Case { 300, 0, "An element has more attributes than a list row can hold (254 at most)" } }) {
        std::string text = "<a><b";
        for (int i = 1; i <= c.attributes; ++i)
            text += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        text += "/></a>";
        const qlong doc = make(kDocument);
        host.setProperty(doc, 4000, Argument::ofInteger(0));
        ASSERT_EQ(raw(doc, 4110, { Val::bin(text), Val::ref() }).result.number, 1);
        RawReply r = raw(doc, 4124, { Val::ref(), Val::ref() });
        EXPECT_EQ(r.result.number, c.result) << c.attributes;
        EXPECT_EQ(r.changed[2].text, c.error);
        if (c.result == 1) {
            ASSERT_EQ(r.changed.at(1).rows.size(), 2u);
            EXPECT_EQ(r.changed.at(1).rows[1].size(), 3u + 2u * c.attributes);
            // The last cell holds the value of k254, so this shows that the final pair was filled
            // and not merely given columns.
            EXPECT_NE(r.changed.at(1).rows[1].back(), "");
        } else {
            // On refusal the list argument is not reported as changed at all. Use count() here,
            // since at(1) would throw.
            EXPECT_EQ(r.changed.count(1), 0u) << "no partial list";
        }
    }
}

// A few entities used many times are bounded by the characters they add,
// not only by their count; the same text written out loads.
TEST_F(QuenrowFiles, EntityExpansionIsBoundedBySize)
{
    const std::string big(20000, 'x');
    std::string uses;
    for (int i = 0; i < 9000; ++i)
        uses += "&e;";
    const qlong doc = make(kDocument);
    host.setProperty(doc, 4000, Argument::ofInteger(0));
    RawReply r
        = raw(doc, 4110, { Val::bin("<!DOCTYPE a [<!ENTITY e \"" + big + "\">]><a>" + uses + "</a>"), Val::ref() });
    EXPECT_EQ(r.result.number, 0);
    EXPECT_NE(
        r.changed.at(2).text.find("Entity expansion exceeds the size limit of 16777216 characters"), std::string::npos)
        << r.changed.at(2).text;
    r = raw(
        doc, 4110, { Val::bin("<!DOCTYPE a [<!ENTITY e \"" + big + "\">]><a>&e;&e;<b k=\"&e;\"/></a>"), Val::ref() });
    EXPECT_EQ(r.result.number, 1) << r.changed.at(2).text;
}

} // namespace
} // namespace quenrow_test
