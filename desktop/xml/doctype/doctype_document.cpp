// The document-type document: describes a document type of the host's XML
// storage (name, revisions, access groups, validating documents, SQL or XML
// storage, namespaces and the tree of element and attribute nodes) and
// converts between that XML and one host row of 31 columns.

#include "../class_rows.h"
#include "doctype_documents.h"

#include "../contentmodel/content_model.h"
#include "../contentmodel/host_list.h"

namespace quenrow {

using namespace xercesc;
using namespace doctype;

namespace {

// Converts a document type between its DOM tree and one host row whose cells hold plain values and
// nested lists. For getDocRow, readDocTypeRow steps one cursor through the root's children in a
// fixed order and stops with a code when a required element is missing. The sub-lists share
// readSubList and fillLine, and NodeReader fills two node lists in step. For setDocRow,
// startDocRow runs first, then writeDocTypeRow appends the elements in the order the reader
// expects. Both directions settle the storage kind, SQL or XML, before they reach the nodes,
// because it changes how these are handled.
const char kDocTypeTemplate[]
    = "<?xml version='1.0' encoding='UTF-8' ?><!DOCTYPE DocumentType SYSTEM \"documenttype.dtd\"><DocumentType/>";

// Cell numbers of the host row, from 1 for kName to 31 for kCache. They must stay in step with
// kColumns and with the 31 that setDocRow passes. A value inserted in the middle shifts all
// numbers after it.
enum Column : qlong {
    kName = 1,
    kComment,
    kLastUpdated,
    kRevisions,
    kAccessLevel,
    kValidStartSize,
    kOtherStartSize,
    kValidatingVersioning,
    kGroupList,
    kCollection,
    kCompressionValue,
    kValidationRequired,
    kIsXml,
    kKeepOther,
    kNodePaths,
    kNodeInfo,
    kValDocs,
    kIsSql,
    kSqlConnection,
    kSqlSchema,
    kSqlTableName,
    kSqlPrimaryKeys,
    kSqlReferences,
    kWordList,
    kInTransform,
    kOutTransform,
    kCurValDoc,
    kDtVersion,
    kControlInfo,
    kNamespaces,
    kCache,
};

void docTypeRowColumns(EXTqlist& list)
{
    // The position in this table gives the column number, so the order must match Column: issql is
    // the eighteenth entry and kIsSql is 18.
    static const std::pair<const char*, qlong> kColumns[] = { { "name", kFftCharacter }, { "comment", kFftCharacter },
        { "lastupdated", kFftCharacter }, { "revisions", kFftList }, { "accesslevel", kFftCharacter },
        { "validstartsize", kFftInteger }, { "otherstartsize", kFftInteger }, { "validatingversioning", kFftCharacter },
        { "grouplist", kFftList }, { "collection", kFftCharacter }, { "compressionvalue", kFftInteger },
        { "validationrequired", kFftCharacter }, { "isXML", kFftCharacter }, { "keepother", kFftCharacter },
        { "nodepaths", kFftList }, { "nodeinfo", kFftList }, { "valdocs", kFftList }, { "issql", kFftBoolean },
        { "sqlconnection", kFftCharacter }, { "sqlschema", kFftCharacter }, { "sqltablename", kFftCharacter },
        { "sqlprimarykeys", kFftList }, { "sqlreferences", kFftList }, { "wordlist", kFftCharacter },
        { "intransform", kFftCharacter }, { "outtransform", kFftCharacter }, { "curvaldoc", kFftList },
        { "dtversion", kFftCharacter }, { "controlinfo", kFftList }, { "namespaces", kFftList },
        { "cache", kFftCharacter } };
    for (const auto& [name, type] : kColumns)
        listColumn(list, type, name);
}

// A sub-list of the row: its element, the child element each line reads
// from, the error for another child, and its columns.
struct SubList {
    const char16_t* child;
    qlong error;
    // The order matters, because fillLine writes cells by number: the first pair is column 1.
    std::vector<std::pair<const char*, qlong>> columns;
};

// These constants also serve as identities. fillLine compares their addresses, so a copy of one
// would match no branch and be read as a plain text list.
const SubList kRevisionRows { u"Revision", 8041,
    { { "user", kFftCharacter }, { "date", kFftCharacter }, { "comment", kFftCharacter } } };
const SubList kGroupRows { u"Group", 8042, { { "group", kFftCharacter }, { "access", kFftCharacter } } };
const SubList kValDocRows { u"ValidatingDocumentEntryId", 8080,
    { { "entryId", kFftCharacter }, { "version", kFftCharacter }, { "deleted", kFftCharacter } } };
const SubList kPrimaryKeyRows { u"PrimaryKey", 8051, { { "lKey", kFftCharacter } } };
const SubList kReferenceRows { u"ReferenceNode", 8052,
    { { "lNodeName", kFftCharacter }, { "lSQLColumnName", kFftCharacter } } };
const SubList kNamespaceRows { u"Namespace", 8108,
    { { "id", kFftInteger }, { "targetns", kFftCharacter }, { "includeinqueries", kFftBoolean },
        { "queryprefix", kFftCharacter } } };
// Has no branch of its own in fillLine: the last else puts the element text in column 1.
const SubList kAttributeNodeRows { u"AttributeNode", 8057, { { "lAtt", kFftInteger } } };

void subListColumns(EXTqlist& list, const SubList& kind)
{
    for (const auto& [name, type] : kind.columns)
        listColumn(list, type, name);
}

// Revision dates: "T" in the XML, " at " in the row.
DomText dateToRow(DomText date)
{
    // Only the first T is replaced, and a date without one stays as it is. The separator is a
    // loaded string, so dateToXml must load the same one to find it again.
    const size_t at = date.find(u'T');
    if (at != DomText::npos)
        date.replace(at, 1, bytesToDom(loadString(10014)));
    return date;
}

// Undoes dateToRow with the same string 10014. A text without the separator is passed on as it
// stands, so a date already in XML form is not changed.
DomText dateToXml(DomText date)
{
    const DomText separator = bytesToDom(loadString(10014));
    const size_t at = date.find(separator);
    if (at != DomText::npos)
        date.replace(at, separator.size(), u"T");
    return date;
}

// Fills one sub-list line from its element.
void fillLine(const SubList* kind, const DOMNode* child, EXTqlist& list, qlong line)
{
    // The cell order follows the columns of the kind, not the XML. For a revision the element text
    // is the comment in column 3, while user and date come from attributes.
    if (kind == &kRevisionRows) {
        putDom(list, line, 3, elementText(child));
        putDom(list, line, 2, dateToRow(attributeText(child, u"Date")));
        putDom(list, line, 1, attributeText(child, u"User"));
    } else if (kind == &kGroupRows) {
        putDom(list, line, 1, elementText(child));
        putDom(list, line, 2, attributeText(child, u"Access"));
    } else if (kind == &kValDocRows) {
        putDom(list, line, 1, elementText(child));
        putDom(list, line, 2, attributeText(child, u"Version"));
        putDom(list, line, 3, attributeText(child, u"Deleted"));
    } else if (kind == &kPrimaryKeyRows) {
        putDom(list, line, 1, elementText(child));
    } else if (kind == &kReferenceRows) {
        putDom(list, line, 1, elementText(child));
        putDom(list, line, 2, attributeText(child, u"SQLColumnName"));
    } else if (kind == &kNamespaceRows) {
        putDom(list, line, 2, elementText(child));
        putDom(list, line, 1, attributeText(child, u"NamespaceId"));
        putDom(list, line, 4, attributeText(child, u"QueryPrefix"));
        // Only the exact text "true" sets the flag; other text gives false.
        putBool(list, line, 3, attributeText(child, u"IncludeInQueries") == u"true");
    } else {
        putDom(list, line, 1, elementText(child));
    }
}

// Reads the children of `element` from `first` on into a new sub-list.
qlong readSubList(const SubList& kind, const DOMNode* first, EXTqlist& out)
{
    // The columns are added here, so out must arrive without any. A null first gives a list with
    // columns and no lines, which readEmptySubList relies on.
    subListColumns(out, kind);
    for (const DOMNode* child = first; child; child = child->getNextSibling()) {
        const qlong line = out.insertRow();
        if (line <= 0)
            return 8015;
        // The line already exists when the name is checked. Callers return on a code before they
        // store the list, so a half-filled list does not reach the row.
        if (!isNamed(child, kind.child))
            return kind.error;
        fillLine(&kind, child, out, line);
    }
    return 0;
}

qlong readSubListInto(const SubList& kind, const DOMNode* first, EXTqlist& row, qlong column)
{
    EXTqlist sub(kListTypeOrdinary);
    if (qlong code = readSubList(kind, first, sub))
        return code;
    putList(row, 1, column, sub);
    return 0;
}

// Gives an absent element a list that has its columns but no lines, so the host finds the same
// columns as in a filled one.
qlong readEmptySubList(const SubList& kind, EXTqlist& row, qlong column)
{
    return readSubListInto(kind, nullptr, row, column);
}

// Builds two lists in step: line n of info and line n of paths describe the same node. sql must be
// set before read, since it decides column 9 of paths.
struct NodeReader {
    bool sql = false;
    EXTqlist info { kListTypeOrdinary };
    EXTqlist paths { kListTypeOrdinary };

    qlong readNode(const DOMNode* node, qlong n)
    {
        if (!isNamed(node, u"Node"))
            return 8053;
        // Both lists must hand out exactly line n. Otherwise the cells written below would belong
        // to different nodes.
        if (info.insertRow() != n || paths.insertRow() != n)
            return 8015;
        putBool(info, n, 1, attributeText(node, u"CreatedBy") == u"RUNTIME");
        const bool attribute = attributeText(node, u"NodeType") == u"ATTRIBUTE";
        putBool(paths, n, 5, attribute);
        putDom(paths, n, 4, attributeText(node, u"ParentNode"));
        putDom(info, n, 2, attributeText(node, u"SchemaDataType"));
        putDom(paths, n, 3, attributeText(node, u"NodeNumber"));
        putDom(paths, n, 2, attributeText(node, u"NamespaceId"));
        // From here the cursor takes the children in one order: LocalName, then the optional
        // Comment, StorageAnnotation, Workflow, Groups, AttributeNodes and WordListEntryId. An
        // element out of this order, such as a Comment after Groups, is left over at the end and
        // gives 8055.
        const DOMNode* cursor = node->getFirstChild();
        if (!isNamed(cursor, u"LocalName"))
            return 8054;
        putDom(paths, n, 1, elementText(cursor));
        cursor = cursor->getNextSibling();
        if (isNamed(cursor, u"Comment")) {
            putDom(info, n, 3, elementText(cursor));
            cursor = cursor->getNextSibling();
        }
        if (isNamed(cursor, u"StorageAnnotation")) {
            const DOMNode* storage = cursor->getFirstChild();
            if (isNamed(storage, u"XMLStorage")) {
                putDom(info, n, 4, attributeText(storage, u"Indexing"));
                putDom(info, n, 5, attributeText(storage, u"ADI"));
                // Column 9 holds the data type for either storage, DVXDataType here and
                // JDBCDataType for a SQL column. writeNode chooses the attribute name by the
                // storage kind of the whole document type.
                putDom(info, n, 9, attributeText(storage, u"DVXDataType"));
            } else if (isNamed(storage, u"SQLStorage")) {
                const DOMNode* column = storage->getFirstChild();
                if (!isNamed(column, u"SQLColumn"))
                    return 8061;
                putDom(info, n, 6, attributeText(column, u"ColumnName"));
                putDom(info, n, 9, attributeText(column, u"JDBCDataType"));
            } else {
                return 8056;
            }
            cursor = cursor->getNextSibling();
        }
        // Workflow is stepped over without being read. Without this step it would stay under the
        // cursor and end in 8055.
        if (isNamed(cursor, u"Workflow"))
            cursor = cursor->getNextSibling();
        if (isNamed(cursor, u"Groups")) {
            EXTqlist groups(kListTypeOrdinary);
            if (qlong code = readSubList(kGroupRows, cursor->getFirstChild(), groups))
                return code;
            putList(info, n, 8, groups);
            cursor = cursor->getNextSibling();
        }
        if (isNamed(cursor, u"AttributeNodes")) {
            EXTqlist attributes(kListTypeOrdinary);
            if (qlong code = readSubList(kAttributeNodeRows, cursor->getFirstChild(), attributes))
                return code;
            putList(info, n, 7, attributes);
            cursor = cursor->getNextSibling();
        }
        if (isNamed(cursor, u"WordListEntryId")) {
            const DomText text = elementText(cursor);
            // The entry id goes into columns 10 and 12, and the action starts as Unchanged
            // whatever the element says. writeNode writes columns 10 and 11, so a row handed back
            // untouched carries the action Unchanged.
            putDom(info, n, 10, text);
            putDom(info, n, 12, text);
            putDom(info, n, 11, u"Unchanged");
            cursor = cursor->getNextSibling();
        }
        if (cursor)
            return 8055;
        // Columns 6 to 10 are set here, not read from the XML, and writeNode does not use them.
        // Column 7 is the position and column 3 the NodeNumber attribute: a third node numbered 12
        // has 3 and 12.
        putLong(paths, n, 6, attribute ? kAttributeIcon : kElementIcon);
        putLong(paths, n, 7, n);
        putLong(paths, n, 8, 0);
        putLong(paths, n, 9, sql ? 8 : (attribute ? 0 : 9));
        putLong(paths, n, 10, kNodeTextColour);
        return 0;
    }

    qlong read(const DOMNode* nodes)
    {
        // The columns must exist before readNode writes cells by number.
        nodeInfoColumns(info);
        nodePathColumns(paths);
        qlong n = 0;
        for (const DOMNode* child = nodes->getFirstChild(); child; child = child->getNextSibling())
            if (qlong code = readNode(child, ++n))
                return code;
        return 0;
    }
};

// Takes the storage kind from the first child and hands it back in sql, which readDocTypeRow
// passes on to NodeReader. An SQLTable must have PrimaryKeys, possibly without keys, and may have
// References. Anything else must be an XMLConfiguration.
qlong readStorage(const DOMNode* storage, EXTqlist& row, bool& sql)
{
    const DOMNode* first = storage->getFirstChild();
    sql = isNamed(first, u"SQLTable");
    putBool(row, 1, kIsSql, sql);
    if (sql) {
        putDom(row, 1, kSqlConnection, attributeText(first, u"ConnectionEntryId"));
        putDom(row, 1, kSqlSchema, attributeText(first, u"Schema"));
        putDom(row, 1, kSqlTableName, attributeText(first, u"TableName"));
        const DOMNode* keys = first->getFirstChild();
        if (!isNamed(keys, u"PrimaryKeys"))
            return 8049;
        if (qlong code = readSubListInto(kPrimaryKeyRows, keys->getFirstChild(), row, kSqlPrimaryKeys))
            return code;
        // Without References no list is stored, so the cell keeps the state it had in the new row.
        if (const DOMNode* references = keys->getNextSibling()) {
            if (!isNamed(references, u"References"))
                return 8050;
            if (qlong code = readSubListInto(kReferenceRows, references->getFirstChild(), row, kSqlReferences))
                return code;
        }
        return 0;
    }
    if (!isNamed(first, u"XMLConfiguration"))
        return 8048;
    putDom(row, 1, kValidStartSize, attributeText(first, u"ValidStartSize"));
    putDom(row, 1, kOtherStartSize, attributeText(first, u"OtherStartSize"));
    putDom(row, 1, kCompressionValue, attributeText(first, u"CompressionValue"));
    // The word list is optional, but a first child with another name gives 8079.
    if (const DOMNode* wordList = first->getFirstChild()) {
        if (!isNamed(wordList, u"DefaultWordListEntryId"))
            return 8079;
        putDom(row, 1, kWordList, elementText(wordList));
    }
    return 0;
}

qlong readDocTypeRow(const DOMElement* root, EXTqlist& row, Bytes& argument)
{
    static const std::pair<const char16_t*, qlong> kRootAttributes[]
        = { { u"Version", kDtVersion }, { u"ValidationRequired", kValidationRequired }, { u"WellFormed", kIsXml },
              { u"NonXML", kKeepOther }, { u"AccessLevel", kAccessLevel }, { u"LastUpdate", kLastUpdated },
              { u"ValidatingVersioning", kValidatingVersioning }, { u"CollectionEntryId", kCollection },
              { u"InboundTransformationEntryId", kInTransform }, { u"OutboundTransformationEntryId", kOutTransform },
              { u"Cache", kCache } };
    for (const auto& [name, column] : kRootAttributes)
        putDom(row, 1, column, attributeText(root, name));
    const DOMNode* cursor = root->getFirstChild();
    if (!isNamed(cursor, u"Name"))
        return 8035;
    putDom(row, 1, kName, elementText(cursor));
    cursor = cursor->getNextSibling();
    if (isNamed(cursor, u"Comment")) {
        putDom(row, 1, kComment, elementText(cursor));
        cursor = cursor->getNextSibling();
    }
    if (isNamed(cursor, u"Revisions")) {
        if (qlong code = readSubListInto(kRevisionRows, cursor->getFirstChild(), row, kRevisions))
            return code;
        // The cursor moves on only when the optional element was there. An absent one leaves it in
        // place for the next test.
        cursor = cursor->getNextSibling();
    } else if (qlong code = readEmptySubList(kRevisionRows, row, kRevisions)) {
        return code;
    }
    // Absent Groups store no list, while absent Revisions, ValidatingDocuments and NamespaceTable
    // get an empty one with columns.
    if (isNamed(cursor, u"Groups")) {
        if (qlong code = readSubListInto(kGroupRows, cursor->getFirstChild(), row, kGroupList))
            return code;
        cursor = cursor->getNextSibling();
    }
    if (isNamed(cursor, u"ValidatingDocuments")) {
        const DOMNode* inner = cursor->getFirstChild();
        // Validating, if present, must come first. It becomes a list of one line in kCurValDoc,
        // and the entries after it go to kValDocs. If nothing follows, inner is null and kValDocs
        // gets columns without lines.
        if (isNamed(inner, u"Validating")) {
            EXTqlist current(kListTypeOrdinary);
            validatingRowColumns(current);
            current.insertRow();
            if (qlong code = readValidatingRow(static_cast<const DOMElement*>(inner), current, 1, argument))
                return code;
            putList(row, 1, kCurValDoc, current);
            inner = inner->getNextSibling();
        } else {
            EXTqlist empty(kListTypeOrdinary);
            putList(row, 1, kCurValDoc, empty);
        }
        if (qlong code = readSubListInto(kValDocRows, inner, row, kValDocs))
            return code;
        cursor = cursor->getNextSibling();
    } else if (qlong code = readEmptySubList(kValDocRows, row, kValDocs)) {
        return code;
    }
    if (!isNamed(cursor, u"StorageDefinition"))
        return 8039;
    bool sql = false;
    if (qlong code = readStorage(cursor, row, sql))
        return code;
    cursor = cursor->getNextSibling();
    if (isNamed(cursor, u"NamespaceTable")) {
        if (qlong code = readSubListInto(kNamespaceRows, cursor->getFirstChild(), row, kNamespaces))
            return code;
        cursor = cursor->getNextSibling();
    } else if (qlong code = readEmptySubList(kNamespaceRows, row, kNamespaces)) {
        return code;
    }
    if (!isNamed(cursor, u"Nodes"))
        return 8040;
    NodeReader nodes;
    nodes.sql = sql;
    if (qlong code = nodes.read(cursor))
        return code;
    // Stored after all nodes have been read, so a failing node leaves neither list in the row.
    putList(row, 1, kNodeInfo, nodes.info);
    putList(row, 1, kNodePaths, nodes.paths);
    return 0;
}

// Writing: the cell of line 1 (or of a sub-list line) as attribute or text.
struct Writer {
    // Borrowed, not copied: the list must outlive the Writer.
    EXTqlist& row;

    DomText cell(qlong column) { return cellDom(row, 1, column); }
    static DomText numberText(EXTqlist& list, qlong line, qlong column)
    {
        // Cuts the text at 255 characters; a shorter one passes unchanged. The text is not checked
        // for being a number.
        DomText text = cellDom(list, line, column);
        if (text.size() > 255)
            text.resize(255);
        return text;
    }
    static void attribute(DOMElement* element, const char16_t* name, const DomText& value, bool always)
    {
        // With always set, an empty value still gives an empty attribute. Otherwise the attribute
        // is left out.
        if (always || !value.empty())
            element->setAttribute(reinterpret_cast<const XMLCh*>(name), xml(value));
    }
};

void writeNode(DOMElement* nodes, EXTqlist& info, EXTqlist& paths, qlong n, bool sql)
{
    DOMElement* node = appendElement(nodes, u"Node");
    // paths may be shorter than info. With three info lines and two path lines, the third node is
    // written as ELEMENT with NodeNumber 0 and an empty LocalName, and without ParentNode or
    // NamespaceId.
    const bool havePath = n <= paths.rowCnt();
    node->setAttribute(u"CreatedBy", cellBool(info, n, 1) ? u"RUNTIME" : u"EDITOR");
    // A node line without a path line carries no path values.
    const bool attribute = havePath && cellBool(paths, n, 5);
    node->setAttribute(u"NodeType", attribute ? u"ATTRIBUTE" : u"ELEMENT");
    // A parent of 0 is left out instead of being written as "0"; NamespaceId below follows the
    // same rule.
    if (havePath && cellLong(paths, n, 4) != 0)
        node->setAttribute(u"ParentNode", xml(Writer::numberText(paths, n, 4)));
    Writer::attribute(node, u"SchemaDataType", cellDom(info, n, 2), false);
    node->setAttribute(u"NodeNumber", xml(havePath ? Writer::numberText(paths, n, 3) : DomText(u"0")));
    if (havePath && cellLong(paths, n, 2) != 0)
        node->setAttribute(u"NamespaceId", xml(Writer::numberText(paths, n, 2)));
    // Written even when empty, because readNode refuses a node without LocalName with 8054.
    appendText(node, u"LocalName", havePath ? cellDom(paths, n, 1) : DomText());
    const DomText comment = cellDom(info, n, 3);
    if (!comment.empty())
        appendText(node, u"Comment", comment);
    const DomText sqlColumn = cellDom(info, n, 6);
    // A SQL node without a column name gets no StorageAnnotation at all. readNode accepts that,
    // whereas an SQLStorage without its SQLColumn would give 8061.
    if (sql && !sqlColumn.empty()) {
        DOMElement* column
            = appendElement(appendElement(appendElement(node, u"StorageAnnotation"), u"SQLStorage"), u"SQLColumn");
        column->setAttribute(u"ColumnName", xml(sqlColumn));
        column->setAttribute(u"JDBCDataType", xml(cellDom(info, n, 9)));
    } else if (!sql) {
        DOMElement* storage = appendElement(appendElement(node, u"StorageAnnotation"), u"XMLStorage");
        storage->setAttribute(u"Indexing", xml(cellDom(info, n, 4)));
        storage->setAttribute(u"ADI", xml(cellDom(info, n, 5)));
        storage->setAttribute(u"DVXDataType", xml(cellDom(info, n, 9)));
    }
    EXTqlist groups;
    cellList(info, n, 8, groups);
    // Groups, AttributeNodes and WordListEntryId must be appended in this order, since readNode
    // tests for them in the same one.
    if (groups.rowCnt() > 0) {
        DOMElement* element = appendElement(node, u"Groups");
        for (qlong line = 1; line <= groups.rowCnt(); ++line) {
            DOMElement* group = appendText(element, u"Group", cellDom(groups, line, 1));
            Writer::attribute(group, u"Access", cellDom(groups, line, 2), false);
        }
    }
    EXTqlist attributes;
    cellList(info, n, 7, attributes);
    if (attributes.rowCnt() > 0) {
        DOMElement* element = appendElement(node, u"AttributeNodes");
        for (qlong line = 1; line <= attributes.rowCnt(); ++line)
            appendText(element, u"AttributeNode", Writer::numberText(attributes, line, 1));
    }
    const DomText wordList = cellDom(info, n, 10);
    const DomText action = cellDom(info, n, 11);
    // Either text is enough, so an action on an empty entry id is still written.
    if (!wordList.empty() || !action.empty()) {
        DOMElement* element = appendText(node, u"WordListEntryId", wordList);
        Writer::attribute(element, u"Action", action, false);
    }
}

// The order of the blocks is the order in which readDocTypeRow steps through the root. With
// NamespaceTable before StorageDefinition, for example, reading the result would end in 8039.
void writeDocTypeRow(DOMElement* root, EXTqlist& row)
{
    Writer w { row };
    static const std::pair<const char16_t*, qlong> kAlways[]
        = { { u"Version", kDtVersion }, { u"ValidationRequired", kValidationRequired }, { u"WellFormed", kIsXml },
              { u"NonXML", kKeepOther }, { u"AccessLevel", kAccessLevel }, { u"LastUpdate", kLastUpdated },
              { u"ValidatingVersioning", kValidatingVersioning }, { u"CollectionEntryId", kCollection },
              { u"Cache", kCache } };
    for (const auto& [name, column] : kAlways)
        Writer::attribute(root, name, w.cell(column), true);
    // The two transformations are left out when empty, unlike the attributes above, which are
    // written in any case.
    Writer::attribute(root, u"InboundTransformationEntryId", w.cell(kInTransform), false);
    Writer::attribute(root, u"OutboundTransformationEntryId", w.cell(kOutTransform), false);
    appendText(root, u"Name", w.cell(kName));
    if (!w.cell(kComment).empty())
        appendText(root, u"Comment", w.cell(kComment));
    // Written even without lines, while Groups, ValidatingDocuments and NamespaceTable are
    // appended only when they have some.
    DOMElement* revisions = appendElement(root, u"Revisions");
    // One list object serves all the sub-lists in turn, so each block must call cellList before it
    // reads lines.
    EXTqlist list;
    cellList(row, 1, kRevisions, list);
    for (qlong line = 1; line <= list.rowCnt(); ++line) {
        DOMElement* revision = appendText(revisions, u"Revision", cellDom(list, line, 3));
        revision->setAttribute(u"Date", xml(dateToXml(cellDom(list, line, 2))));
        revision->setAttribute(u"User", xml(cellDom(list, line, 1)));
    }
    cellList(row, 1, kGroupList, list);
    if (list.rowCnt() > 0) {
        DOMElement* groups = appendElement(root, u"Groups");
        for (qlong line = 1; line <= list.rowCnt(); ++line) {
            DOMElement* group = appendText(groups, u"Group", cellDom(list, line, 1));
            Writer::attribute(group, u"Access", cellDom(list, line, 2), false);
        }
    }
    cellList(row, 1, kValDocs, list);
    if (list.colCnt() > 0 && list.rowCnt() > 0) {
        DOMElement* valdocs = appendElement(root, u"ValidatingDocuments");
        for (qlong line = 1; line <= list.rowCnt(); ++line) {
            DOMElement* entry = appendText(valdocs, u"ValidatingDocumentEntryId", cellDom(list, line, 1));
            entry->setAttribute(u"Version", xml(cellDom(list, line, 2)));
            entry->setAttribute(u"Deleted", xml(cellDom(list, line, 3)));
        }
    }
    // This flag alone picks the branch. Cells of the other storage kind may be filled but are not
    // written.
    const bool sql = cellBool(row, 1, kIsSql);
    DOMElement* storage = appendElement(root, u"StorageDefinition");
    if (sql) {
        DOMElement* table = appendElement(storage, u"SQLTable");
        table->setAttribute(u"ConnectionEntryId", xml(w.cell(kSqlConnection)));
        table->setAttribute(u"Schema", xml(w.cell(kSqlSchema)));
        table->setAttribute(u"TableName", xml(w.cell(kSqlTableName)));
        // Appended before the keys are looked at, because readStorage needs the element even when
        // it is empty and answers 8049 without it. References may be missing and is left out when
        // empty.
        DOMElement* keys = appendElement(table, u"PrimaryKeys");
        cellList(row, 1, kSqlPrimaryKeys, list);
        for (qlong line = 1; line <= list.rowCnt(); ++line)
            appendText(keys, u"PrimaryKey", cellDom(list, line, 1));
        cellList(row, 1, kSqlReferences, list);
        if (list.rowCnt() > 0) {
            DOMElement* references = appendElement(table, u"References");
            for (qlong line = 1; line <= list.rowCnt(); ++line) {
                DOMElement* reference = appendText(references, u"ReferenceNode", cellDom(list, line, 1));
                reference->setAttribute(u"SQLColumnName", xml(cellDom(list, line, 2)));
            }
        }
    } else {
        DOMElement* configuration = appendElement(storage, u"XMLConfiguration");
        configuration->setAttribute(u"ValidStartSize", xml(Writer::numberText(row, 1, kValidStartSize)));
        configuration->setAttribute(u"OtherStartSize", xml(Writer::numberText(row, 1, kOtherStartSize)));
        configuration->setAttribute(u"CompressionValue", xml(Writer::numberText(row, 1, kCompressionValue)));
        if (!w.cell(kWordList).empty())
            appendText(configuration, u"DefaultWordListEntryId", w.cell(kWordList));
    }
    cellList(row, 1, kNamespaces, list);
    if (list.rowCnt() > 0) {
        DOMElement* table = appendElement(root, u"NamespaceTable");
        for (qlong line = 1; line <= list.rowCnt(); ++line) {
            DOMElement* ns = appendText(table, u"Namespace", cellDom(list, line, 2));
            ns->setAttribute(u"NamespaceId", xml(Writer::numberText(list, line, 1)));
            Writer::attribute(ns, u"QueryPrefix", cellDom(list, line, 4), false);
            // Written for both values, in the exact spelling that fillLine compares with.
            ns->setAttribute(u"IncludeInQueries", cellBool(list, line, 3) ? u"true" : u"false");
        }
    }
    DOMElement* nodes = appendElement(root, u"Nodes");
    EXTqlist info;
    EXTqlist paths;
    cellList(row, 1, kNodeInfo, info);
    cellList(row, 1, kNodePaths, paths);
    // info sets the number of nodes. Path lines beyond its last line are not written.
    for (qlong n = 1; n <= info.rowCnt(); ++n)
        writeNode(nodes, info, paths, n, sql);
}

} // namespace

namespace {

// A definition method: the columns of a list, put in parameter 1.
template <void (*Columns)(EXTqlist&)> void defineList(DocTypeDocumentObject&, Params& p)
{
    // The list goes out with columns and no lines. Since the column function is a template
    // argument, each definition becomes a plain function that fits the method table.
    EXTqlist list(kListTypeOrdinary);
    Columns(list);
    setListParam(p, 1, list);
    p.returnLong(1);
}

// Passes the call on to the member of the same name, because the method table takes functions that
// receive the object as their first argument.
void getDocRow(DocTypeDocumentObject& self, Params& p)
{
    self.getDocRow(p);
}

void setDocRow(DocTypeDocumentObject& self, Params& p)
{
    self.setDocRow(p);
}

// $getdoctypename: the text of the Name element under the root.
void docTypeName(DocTypeDocumentObject& self, Params& p)
{
    // Looks no further than the first Name, so it also answers for a document that getDocRow would
    // refuse. Without a document, root or Name the returned text is empty.
    DOMDocument* doc = self.document();
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    DomText name;
    for (DOMNode* child = root ? root->getFirstChild() : nullptr; child; child = child->getNextSibling())
        if (isNamed(child, u"Name")) {
            name = elementText(child);
            break;
        }
    p.returnDom(name);
}

// Fixes the object class, so that a line of the table below has to give just the function and its
// id.
template <void (*F)(DocTypeDocumentObject&, Params&)> constexpr MethodRow docTypeRow(qlong id)
{
    return methodRow<DocTypeDocumentObject, F>(id);
}

constexpr MethodRow kDocTypeDocumentMethods[] = {
    docTypeRow<defineList<docTypeRowColumns>>(6800),
    docTypeRow<defineList<nodeInfoColumns>>(6801),
    docTypeRow<defineList<nodePathColumns>>(6802),
    docTypeRow<getDocRow>(6803),
    docTypeRow<setDocRow>(6804),
    docTypeRow<docTypeName>(6805),
};

} // namespace

// The table has static storage, so a result that refers to it stays valid.
MethodRows docTypeDocumentMethods()
{
    return kDocTypeDocumentMethods;
}

// Returns the row as a list, or null text on failure. Parameter 1 is cleared first and gets the
// error when reading fails; a missing document or root gives null text and no error.
void DocTypeDocumentObject::getDocRow(Params& p)
{
    p.clearText(1);
    EXTqlist row(kListTypeOrdinary);
    docTypeRowColumns(row);
    row.insertRow();
    row.setCurRow(1);
    DOMDocument* doc = document();
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    if (!root) {
        p.returnNullText();
        return;
    }
    Bytes argument;
    if (qlong code = readDocTypeRow(root, row, argument)) {
        // argument is passed to the error only when the read filled it, so a message without a
        // placeholder gets an empty set.
        setModelError(p, 1, code, argument.empty() ? std::vector<Bytes> {} : std::vector<Bytes> { argument });
        p.returnNullText();
        return;
    }
    EXTfldval result;
    result.setList(&row, 1);
    ECOaddParam(p.eci(), &result);
}

// Returns 1 when the whole row has been written to the document, else 0.
void DocTypeDocumentObject::setDocRow(Params& p)
{
    EXTqlist row;
    // The 31 is the number of columns in Column and has to change with it. When this step fails,
    // the writer is not run.
    if (!startDocRow(*this, kDocTypeTemplate, 31, p, row)) {
        p.returnLong(0);
        return;
    }
    DomError error;
    // writeDocTypeRow returns no code of its own. A DOM failure comes back through error and is
    // reported in parameter 2.
    if (!tryDom(error, [&] { writeDocTypeRow(document()->getDocumentElement(), row); })) {
        p.setDomError(2, error);
        p.returnLong(0);
        return;
    }
    p.returnLong(1);
}

} // namespace quenrow
