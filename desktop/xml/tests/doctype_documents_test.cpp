// Document-type and validating documents through the desktop runtime
// stand-in: their rows and node lists, read from XML and written back.

#include "quenrow_host.h"
#include "quenrow_ids.h"

#include "tulbmain/strxxx.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quenrow_test {
namespace {

using quenrow::kContentModel;
using quenrow::kDocTypeDocument;
using quenrow::kValidatingDocument;
using Rows = std::vector<std::vector<std::string>>;

// A cell of a list built here: a text, or a list value.
struct Cell {
    // A cell with a list is stored as that list and its text is ignored; otherwise the text is
    // stored, even when empty.
    std::string text;
    std::shared_ptr<fldval> list;
    // Left implicit so that a braced row of literals converts to cells. Through the std::string
    // constructor alone a literal would need two user conversions in a row, which the language
    // does not chain.
    Cell(const char* t)
        : text(t)
    {
    }
    Cell(std::string t)
        : text(std::move(t))
    {
    }
    Cell(std::shared_ptr<fldval> l)
        : list(std::move(l))
    {
    }
};

// Builds a list value with one line for each entry of rows. A line may have fewer cells than there
// are columns, and the rest are then not set; more cells would address columns that were never
// added.
std::shared_ptr<fldval> makeList(
    const std::vector<std::pair<std::string, qlong>>& columns, const std::vector<std::vector<Cell>>& rows)
{
    qshort error = 0;
    auto list = std::make_unique<lsttype>(listOrdinary, &error);
    for (const auto& [name, type] : columns) {
        // Each byte of the name becomes one character, so names must be plain ASCII. The cast
        // below also needs qchar to be as wide as char32_t.
        const std::u32string wide(name.begin(), name.end());
        str255 text(static_cast<qshort>(wide.size()), reinterpret_cast<const qchar*>(wide.data()), 0);
        list->addCol(static_cast<ffttype>(type), 0, type == kFftCharacter ? kColumnLengthMax : 0, &text);
    }
    for (const auto& cells : rows) {
        qlong row = 0;
        // The new line goes after the last one, and insertRow sets row to its number, which the
        // cells below use. Columns count from 1, so cell c goes to column c + 1.
        list->insertRow(list->rowCnt() + 1, &row);
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].list) {
                list->putColVal(row, static_cast<qshort>(c + 1), *cells[c].list);
                continue;
            }
            fldval cell;
            vxdesktop::setArgument(cell, vxdesktop::Argument::ofText(cells[c].text));
            list->putColVal(row, static_cast<qshort>(c + 1), cell);
        }
    }
    list->storeRow();
    auto value = std::make_shared<fldval>();
    // release() ends the unique_ptr's ownership as the list is handed to value, so that it is not
    // deleted when this function returns.
    value->setList(list.release(), qtrue, qfalse);
    return value;
}

std::shared_ptr<fldval> contentList(const std::vector<std::vector<Cell>>& rows)
{
    return makeList({ { "entityId", kFftCharacter }, { "resolved", kFftBoolean }, { "entityData", kFftCharacter },
                        { "targetNamespace", kFftCharacter }, { "include", kFftCharacter } },
        rows);
}

// The one line has its first six cells set, with the content in column 6; action and dtversion
// stay unset. Passing 7 as columns drops dtversion, and fewer than 6 would leave cells without a
// column.
std::shared_ptr<fldval> validatingRow(std::shared_ptr<fldval> content, int columns = 8)
{
    std::vector<std::pair<std::string, qlong>> names = { { "name", kFftCharacter }, { "comment", kFftCharacter },
        { "type", kFftCharacter }, { "lastupdated", kFftCharacter }, { "rootnode", kFftCharacter },
        { "contentlist", kFftList }, { "action", kFftCharacter }, { "dtversion", kFftCharacter } };
    names.resize(static_cast<size_t>(columns));
    std::vector<Cell> cells = { "v", "", "DTD", "", "r" };
    cells.emplace_back(std::move(content));
    return makeList(names, { cells });
}

// Binary mode keeps the line ends as they are on disk, for an exact comparison. A file that can't
// be opened gives an empty string, so it shows up as a mismatch with the saved XML.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string sourceFolder()
{
    return QUENROW_TEST_SOURCES;
}

// The tests check this sample's values by column, so the two change together. It has one ISO date
// and one text that is no date, an element node with an attribute node under it, and a
// WordListEntryId without an Action.
const char kSample[]
    = "<?xml version='1.0' encoding='UTF-8'?>"
      "<DocumentType Version=\"3\" ValidationRequired=\"true\" WellFormed=\"true\" NonXML=\"false\" AccessLevel=\"2\" "
      "LastUpdate=\"2003-05-23\" ValidatingVersioning=\"v\" CollectionEntryId=\"11\" "
      "InboundTransformationEntryId=\"12\" OutboundTransformationEntryId=\"13\" Cache=\"yes\">"
      "<Name>Orders</Name><Comment>All orders</Comment>"
      "<Revisions><Revision Date=\"2003-05-23T14:05:00\" User=\"ann\">first</Revision>"
      "<Revision Date=\"plain\" User=\"bob\">second</Revision></Revisions>"
      "<Groups><Group Access=\"rw\">staff</Group></Groups>"
      "<ValidatingDocuments><Validating Version=\"1\" Action=\"a\" Type=\"DTD\" LastUpdate=\"x\" RootNode=\"order\">"
      "<Name>v</Name><Document Start=\"true\"><DocName>order.dtd</DocName>"
      "<Content><![CDATA[<!ELEMENT order EMPTY>]]></Content></Document></Validating>"
      "<ValidatingDocumentEntryId Version=\"2\" Deleted=\"false\">7</ValidatingDocumentEntryId></ValidatingDocuments>"
      "<StorageDefinition><XMLConfiguration ValidStartSize=\"10\" OtherStartSize=\"20\" CompressionValue=\"3\">"
      "<DefaultWordListEntryId>5</DefaultWordListEntryId></XMLConfiguration></StorageDefinition>"
      "<NamespaceTable><Namespace NamespaceId=\"1\" QueryPrefix=\"o\" IncludeInQueries=\"true\">urn:o</Namespace>"
      "</NamespaceTable><Nodes>"
      "<Node CreatedBy=\"EDITOR\" NodeType=\"ELEMENT\" SchemaDataType=\"string\" NodeNumber=\"1\">"
      "<LocalName>order</LocalName><Comment>c</Comment><StorageAnnotation><XMLStorage Indexing=\"Disabled\" "
      "ADI=\"0\" DVXDataType=\"String\"/></StorageAnnotation><Groups><Group Access=\"r\">g</Group></Groups>"
      "<AttributeNodes><AttributeNode>2</AttributeNode></AttributeNodes><WordListEntryId>17</WordListEntryId></Node>"
      "<Node CreatedBy=\"RUNTIME\" NodeType=\"ATTRIBUTE\" ParentNode=\"1\" SchemaDataType=\"ID\" NodeNumber=\"2\" "
      "NamespaceId=\"1\"><LocalName>id</LocalName><StorageAnnotation><XMLStorage Indexing=\"Default\" ADI=\"0\" "
      "DVXDataType=\"String\"/></StorageAnnotation></Node></Nodes></DocumentType>";

// Replies count parameters from 1: changed[n] is what came back in parameter n, while columns and
// cells use 0 for the method's own result. Where the error text is depends on the method:
// parameter 2 for load, setRow and save, parameter 1 for getRow.
class DocTypeDocuments : public QuenrowHost {
protected:
    RawReply load(qlong doc, const std::string& xml) { return raw(doc, 4110, { Val::bin(xml), Val::ref() }); }
    RawReply getRow(qlong doc) { return raw(doc, 6803, { Val::ref() }); }
    RawReply setRow(qlong doc, std::shared_ptr<fldval> row)
    {
        return raw(doc, 6804, { Val::value(std::move(row)), Val::ref() });
    }
    // A failure is noted with EXPECT, so the test goes on and compares whatever came back.
    // Parameter 1 may come back as binary or as text, and either gives the string answered.
    std::string save(qlong doc)
    {
        RawReply r = raw(doc, 4112, { Val::ref(), Val::ref(), Val::num(0), Val::num(0) });
        EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
        return r.changed[1].type == static_cast<qlong>(kFftBinary) ? r.changed[1].bytes : r.changed[1].text;
    }
    // Loads XML and reads its row; the error text when reading fails.
    std::string readError(qlong doc, const std::string& xml)
    {
        // The load must succeed even for the faulty documents, because their structure is judged
        // when the row is read. The failed read must still give a column count for its result.
        RawReply r = load(doc, xml);
        EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
        r = getRow(doc);
        EXPECT_EQ(r.columns.count(0), 1u);
        return r.changed[1].text;
    }
};

TEST_F(DocTypeDocuments, DefinedListsHaveTheirColumns)
{
    const qlong doc = make(kDocTypeDocument);
    // The defined list comes back in parameter 1, hence at(1). The 31 and 8 columns of method 6800
    // are the widths $setdocrow insists on in the tests below, where rows of 30 and 7 columns are
    // refused.
    EXPECT_EQ(raw(doc, 6800, { Val::ref() }).columns.at(1), 31);
    EXPECT_EQ(raw(doc, 6801, { Val::ref() }).columns.at(1), 12);
    EXPECT_EQ(raw(doc, 6802, { Val::ref() }).columns.at(1), 11);
    const qlong valdoc = make(kValidatingDocument);
    EXPECT_EQ(raw(valdoc, 6800, { Val::ref() }).columns.at(1), 8);
    EXPECT_EQ(raw(valdoc, 6806, { Val::ref() }).columns.at(1), 5);
}

TEST_F(DocTypeDocuments, EmptyRowWritesTheSkeleton)
{
    const qlong doc = make(kDocTypeDocument);
    // A row of 31 columns and no line, as $definerow gives it: every cell
    // reads empty.
    std::vector<std::pair<std::string, qlong>> columns;
    for (int c = 1; c <= 31; ++c)
        columns.push_back({ "c" + std::to_string(c), c == 18 ? kFftBoolean : kFftCharacter });
    RawReply r = setRow(doc, makeList(columns, {}));
    ASSERT_EQ(r.result.number, 1) << r.changed[2].text;
    const std::string golden = readFile(sourceFolder() + "/golden/empty_doctype.xml");
    EXPECT_EQ(save(doc), golden);
    EXPECT_EQ(raw(doc, 6805, {}).result.text, "");
}

TEST_F(DocTypeDocuments, SampleReadsWritesAndReadsAgain)
{
    const qlong doc = make(kDocTypeDocument);
    ASSERT_EQ(load(doc, kSample).result.number, 1);
    EXPECT_EQ(raw(doc, 6805, {}).result.text, "Orders");
    RawReply first = getRow(doc);
    ASSERT_EQ(first.columns.at(0), 31) << first.changed[1].text;
    ASSERT_EQ(first.result.rows.size(), 1u);
    const auto& line = first.result.rows[0];
    EXPECT_EQ(line[0], "Orders");
    EXPECT_EQ(line[23], "5");
    EXPECT_EQ(line[24], "12");
    // Revision dates read with " at ".
    EXPECT_EQ(first.cells.at({ 0, 1, 4 }),
        (Rows { { "ann", "2003-05-23 at 14:05:00", "first" }, { "bob", "plain", "second" } }));
    EXPECT_EQ(first.cells.at({ 0, 1, 27 }).size(), 1u);
    // Node lines: display columns and the word list.
    const Rows& paths = first.cells.at({ 0, 1, 15 });
    ASSERT_EQ(paths.size(), 2u);
    for (size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(paths[n][6], std::to_string(n + 1));
        EXPECT_EQ(paths[n][9], std::to_string(static_cast<qlong>(0x80000031u)));
    }
    EXPECT_EQ(paths[1][5], "2172");
    EXPECT_EQ(paths[1][8], "0");
    EXPECT_EQ(paths[0][8], "9");
    EXPECT_EQ(paths[0][7], paths[1][7]);
    const Rows& info = first.cells.at({ 0, 1, 16 });
    // The one WordListEntryId of the sample gives 17 in columns 10 and 12, and without an Action
    // it reads as Unchanged in column 11. The XML saved below names that action, which the sample
    // did not.
    EXPECT_EQ(info[0][9], "17");
    EXPECT_EQ(info[0][10], "Unchanged");
    EXPECT_EQ(info[0][11], "17");

    // Written from the row and read again: the same row, but column 27
    // (not written) and the nested lists of node lines (read from their
    // elements again).
    RawReply written = setRow(doc, first.resultValue);
    ASSERT_EQ(written.result.number, 1) << written.changed[2].text;
    const std::string xml = save(doc);
    EXPECT_NE(xml.find("Date=\"2003-05-23T14:05:00\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<WordListEntryId Action=\"Unchanged\">17</WordListEntryId>"), std::string::npos) << xml;
    // The space after the name matters: without it the search would also match ValidatingDocuments
    // and ValidatingDocumentEntryId.
    EXPECT_EQ(xml.find("<Validating "), std::string::npos) << xml;
    // There is no load in between: setRow has already replaced what the document holds, so this
    // reads the row back from what setRow built.
    RawReply second = getRow(doc);
    ASSERT_EQ(second.columns.at(0), 31) << second.changed[1].text;
    EXPECT_EQ(second.result.rows, first.result.rows);
    // The loop follows the first reply's lists. One missing from the second is created empty by
    // operator[] and fails against a list with lines; an additional one in the second goes
    // unnoticed here.
    for (const auto& [key, rows] : first.cells) {
        if (std::get<2>(key) == 27)
            continue;
        EXPECT_EQ(second.cells[key], rows) << std::get<2>(key);
    }
    EXPECT_TRUE((second.cells[{ 0, 1, 27 }].empty()));
}

TEST_F(DocTypeDocuments, ReadingErrors)
{
    const qlong doc = make(kDocTypeDocument);
    const std::string nodes = "<StorageDefinition><XMLConfiguration/></StorageDefinition><Nodes>";
    auto node = [](const std::string& annotation) {
        return "<Node NodeNumber='1'><LocalName>n</LocalName><StorageAnnotation>" + annotation
            + "</StorageAnnotation></Node>";
    };
    struct Case {
        std::string xml;
        std::string error;
    };
    // Each case runs into a different rule. In the first, the line break before Name is a text
    // node standing where Name is expected; in the second, a comment before XMLStorage is reported
    // as an unexpected element.
    const Case cases[] = {
        { "<DocumentType>\n  <Name>x</Name></DocumentType>", "Cannot locate Name element in document type document" },
        { "<DocumentType><Name>x</Name>" + nodes + node("<!--c--><XMLStorage/>") + "</Nodes></DocumentType>",
            "Unexpected element in Node StorageAnnotation element content" },
        { "<DocumentType><Name>x</Name>" + nodes + node("<SQLStorage><Other/></SQLStorage>")
                + "</Nodes></DocumentType>",
            "Unexpected element in Node SQLStorage element content" },
        { "<DocumentType><Name>x</Name><Nodes/></DocumentType>",
            "Cannot locate StorageDefinition element in document type document" },
        { "<DocumentType><Name>x</Name><StorageDefinition><XMLConfiguration/></StorageDefinition></DocumentType>",
            "Cannot locate Nodes element in document type document" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(doc, c.xml), c.error) << c.xml;

    // A row of 30 columns is refused and the document stays.
    ASSERT_EQ(load(doc, kSample).result.number, 1);
    std::vector<std::pair<std::string, qlong>> columns;
    for (int c = 1; c <= 30; ++c)
        columns.push_back({ "c" + std::to_string(c), kFftCharacter });
    RawReply r = setRow(doc, makeList(columns, {}));
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, "Incorrect number of columns in row passed to $setdocrow");
    EXPECT_EQ(raw(doc, 6805, {}).result.text, "Orders");
    r = raw(doc, 6804, { Val::str("not a row"), Val::ref() });
    EXPECT_EQ(r.changed.at(2).text, "Invalid argument passed to $setdocrow");
}

TEST_F(DocTypeDocuments, ValidatingDocuments)
{
    const qlong doc = make(kValidatingDocument);
    // A null start leaves the attribute out, which is a different input from "false". The name
    // doubles as the content, so a line's text tells which document it came from.
    auto document = [](const char* start, const char* name) {
        return std::string("<Document") + (start ? std::string(" Start='") + start + "'" : std::string()) + "><DocName>"
            + name + "</DocName><Content><![CDATA[" + name + "]]></Content></Document>";
    };
    // The start document stands second here. Reading puts it first and keeps the others in their
    // order, so B, A, C gives A, B, C.
    const std::string three = "<Validating Version='2' RootNode='r'><Name>n</Name>" + document("false", "B")
        + document("true", "A") + document(nullptr, "C") + "</Validating>";
    ASSERT_EQ(load(doc, three).result.number, 1);
    RawReply r = getRow(doc);
    ASSERT_EQ(r.columns.at(0), 8) << r.changed[1].text;
    EXPECT_EQ(r.result.rows[0][0], "n");
    EXPECT_EQ(r.result.rows[0][7], "2");
    const Rows& content = r.cells.at({ 0, 1, 6 });
    ASSERT_EQ(content.size(), 3u);
    EXPECT_EQ(content[0][0], "A");
    EXPECT_EQ(content[1][0], "B");
    EXPECT_EQ(content[2][0], "C");
    EXPECT_EQ(content[0][2], "A");

    auto readError = [&](const std::string& xml) {
        EXPECT_EQ(load(doc, xml).result.number, 1);
        return getRow(doc).changed[1].text;
    };
    EXPECT_EQ(readError("<Validating>" + document("true", "A") + document("true", "B") + "</Validating>"),
        "More than one validating document marked with Start=true");
    EXPECT_EQ(readError("<Validating>" + document(nullptr, "A") + "</Validating>"),
        "No validating document marked with Start=true");

    // An empty content list writes no Document and reads back as 8044.
    r = setRow(doc, validatingRow(contentList({})));
    ASSERT_EQ(r.result.number, 1) << r.changed[2].text;
    EXPECT_EQ(save(doc).find("<Document"), std::string::npos);
    EXPECT_EQ(getRow(doc).changed[1].text, "No validating document marked with Start=true");

    // CR LF comes back as LF; include "false" writes no Include.
    r = setRow(doc,
        validatingRow(
            contentList({ { "main.dtd", "1", "a\r\nb]]>&", "", "false" }, { "inc.xsd", "1", "x", "urn:i", "true" } })));
    ASSERT_EQ(r.result.number, 1) << r.changed[2].text;
    const std::string xml = save(doc);
    // The first line of the content list is written as the start document. DocName follows the tag
    // directly, so the empty targetNamespace writes nothing between them.
    EXPECT_NE(xml.find("<Document Start=\"true\"><DocName>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Include=\"true\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("Include=\"false\""), std::string::npos) << xml;
    r = getRow(doc);
    const Rows& back = r.cells.at({ 0, 1, 6 });
    ASSERT_EQ(back.size(), 2u);
    // The text has ]]> in it, which can't stand inside a single CDATA section, and an ampersand;
    // both must come back whole.
    EXPECT_EQ(back[0][2], "a\nb]]>&");
    // Include does not come back as it was given: "false" returns as an empty text, "true" as
    // itself.
    EXPECT_EQ(back[0][4], "");
    EXPECT_EQ(back[1][3], "urn:i");
    EXPECT_EQ(back[1][4], "true");

    r = setRow(doc, validatingRow(contentList({}), 7));
    EXPECT_EQ(r.result.number, 0);
    EXPECT_EQ(r.changed.at(2).text, "Incorrect number of columns in row passed to $setdocrow");
}

TEST_F(DocTypeDocuments, ValidatingContentServesASchemaParse)
{
    const std::string xs = "xmlns:xs='http://www.w3.org/2001/XMLSchema'";
    // The element r refers to b:e, which the second schema declares, so the parse depends on the
    // import of b.xsd. That is also the DocName of the second document.
    const std::string main = "<xs:schema " + xs
        + " xmlns:b='urn:b'><xs:import namespace='urn:b' "
          "schemaLocation='b.xsd'/><xs:element name='r'><xs:complexType><xs:sequence>"
          "<xs:element ref='b:e'/></xs:sequence></xs:complexType></xs:element></xs:schema>";
    const std::string b = "<xs:schema " + xs + " targetNamespace='urn:b'><xs:element name='e'/></xs:schema>";
    const std::string document = "<Validating><Document Start='true'><DocName>main.xsd</DocName><Content><![CDATA["
        + main
        + "]]></Content></Document><Document Start='false'><TargetNamespace>urn:b"
          "</TargetNamespace><DocName>b.xsd</DocName><Content><![CDATA["
        + b + "]]></Content></Document></Validating>";
    const qlong doc = make(kValidatingDocument);
    ASSERT_EQ(load(doc, document).result.number, 1);
    RawReply row = getRow(doc);
    ASSERT_EQ(row.columns.at(0), 8) << row.changed[1].text;
    // The content list travels as the entity list; the start document is
    // the data to parse.
    std::vector<std::vector<Cell>> lines;
    for (const auto& line : row.cells.at({ 0, 1, 6 }))
        lines.push_back({ line[0], "1", line[2], line[3], line[4] });
    const qlong model = make(kContentModel);
    RawReply r = raw(model, 3701,
        { Val::str(row.cells.at({ 0, 1, 6 })[0][2]), Val::ref(), Val::list({ "elementName" }, { { "r" } }, 0),
            Val::value(contentList(lines)) });
    EXPECT_EQ(r.result.number, 1) << r.changed[2].text;
    EXPECT_EQ(r.changed.at(4).rows.size(), 2u);
}

} // namespace
} // namespace quenrow_test
