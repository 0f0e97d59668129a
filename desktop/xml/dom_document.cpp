// The document object: properties, create and quick append methods, search,
// import, file save, and the creation of every object class.

#include "dom_document.h"

#include "class_rows.h"

#include "contentmodel/content_model.h"
#include "doctype/doctype_documents.h"

#include "common/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <system_error>

namespace quenrow {

using namespace xercesc;

// Creates the object for a class id and carries out the methods of document objects: making nodes,
// appending them under numbered parents, searching, importing and saving. Calls arrive through the
// row tables, which pair a numeric id with a small function. That function reads its arguments
// from Params, works on the object's document and hands back a result, often with an error text in
// a parameter whose position differs by method. The create and quick append methods run the
// library inside tryDom, so a DOM exception comes back as a DomError. They share the document held
// in m_node and the numbered nodes in m_children.
DomObject* createDomObject(qlong classId, qlong key)
{
    // An id without a case of its own still gets an object, a plain DomObject that keeps the id.
    // Allocation uses nothrow, so a caller must expect a null pointer when memory runs out.
    switch (classId) {
    case kDocument:
        return new (std::nothrow) DomDocumentObject(classId, key);
    case kDocTypeDocument:
        return new (std::nothrow) DocTypeDocumentObject(key);
    case kValidatingDocument:
        return new (std::nothrow) ValidatingDocumentObject(key);
    case kContentModel:
        return new (std::nothrow) ContentModelObject(key);
    default:
        return new (std::nothrow) DomObject(classId, key);
    }
}

DomDocumentObject::DomDocumentObject(qlong classId, qlong holderKey)
    : DomObject(classId, holderKey)
{
    // A new object starts with a fresh document, so nodes can be created before anything has been
    // loaded.
    setDocument(newDocument());
}

// Owner and node change together, because document() casts m_node.node while the owner is the
// share handed on with node lists. An empty share is accepted and makes document() null, which is
// why the methods test for it. The list m_children is left alone here.
void DomDocumentObject::setDocument(const DocumentShare& share)
{
    m_node.owner = share;
    m_node.node = share ? share->document() : nullptr;
}

void DomDocumentObject::setEmpty()
{
    // The ids given out so far refer to nodes of the old document, so the list is cleared before
    // that document is replaced. The next quick append then answers id 1 again.
    m_children.clear();
    setDocument(newDocument());
}

// Turns an id from a quick append method back into its node. Id 0 stands for the document itself,
// which lets a caller append the root; a negative id or one past the end of the list gives null.
// With three appended nodes, ids 1 to 3 read indexes 0 to 2.
DOMNode* DomDocumentObject::childById(qlong id) const
{
    if (id == 0)
        return document();
    if (id < 1 || id > static_cast<qlong>(m_children.size()))
        return nullptr;
    return m_children[static_cast<size_t>(id - 1)].node;
}

// Shared body of the quick append methods: find the parent, make the node, attach it and answer
// its id. The result 0 means failure. It cannot be mistaken for a new node, since the first one
// gets id 1.
void DomDocumentObject::quickAppend(Params& p, qlong errorParam, DOMNode* (*make)(DOMDocument*, Params&))
{
    // childById(0) would also answer null without a document, but other ids look only at the list,
    // so the document is tested first. A missing document and an unknown parent id both end in
    // error 8014.
    DOMNode* parent = document() ? childById(p.integer(1)) : nullptr;
    if (!parent) {
        p.setError(errorParam, 8014);
        p.returnLong(0);
        return;
    }
    DomError error;
    DOMNode* made = nullptr;
    // Making and attaching share one tryDom, so an invalid name and a forbidden position are
    // reported the same way. A second root element under the document, for example, is refused by
    // appendChild.
    const bool ok = tryDom(error, [&] {
        made = make(document(), p);
        parent->appendChild(made);
    });
    if (!ok) {
        p.setDomError(errorParam, error);
        p.returnLong(0);
        return;
    }
    p.clearText(errorParam);
    // The node is recorded only after it has been attached, so a failed append uses up no id. The
    // size after the push is the new id: the fourth node lands at index 3 and answers 4.
    m_children.push_back(NodeRef::of(made));
    p.returnLong(static_cast<qlong>(m_children.size()));
}

namespace {

using desktop::Listed;

// A flag of the document's parser.
template <bool DomDocumentObject::*Flag> qlong readFlag(PropertyCall& call, EXTfldval& value)
{
    // The cast is unchecked, so rows built from this accessor belong only with objects derived
    // from DomDocumentObject.
    value.setLong(static_cast<DomDocumentObject&>(call.object).*Flag ? 1 : 0);
    return kFftInteger;
}

template <bool DomDocumentObject::*Flag> qlong writeFlag(PropertyCall& call, EXTfldval& value)
{
    static_cast<DomDocumentObject&>(call.object).*Flag = value.getLong() != 0;
    return 1;
}

template <bool DomDocumentObject::*Flag> constexpr PropertyRow flagRow(qlong id)
{
    return PropertyRow { { id, id, kFftBoolean, 0, 0, 0, 0 }, readFlag<Flag>, writeFlag<Flag> };
}

// Each flag row names its field through a member pointer, and flagRow builds the matching read and
// write functions. Another flag therefore needs a public bool in the class and one row here.
constexpr PropertyRow kDocumentProperties[] = {
    flagRow<&DomDocumentObject::parserValidates>(4000),
    { { 4001, 4001, kFftInteger, 0x40000, 0, 9512, 9516 }, readOutputEncoding, writeOutputEncoding },
    flagRow<&DomDocumentObject::replaceEntityReferences>(4002),
    flagRow<&DomDocumentObject::ignoreParserWarnings>(4003),
    flagRow<&DomDocumentObject::includeIgnorableWhitespace>(4004),
};

// A create method: Make makes the node from the parameters before
// ErrorParam; the result is the new node, or null with the error text in
// parameter ErrorParam.
template <qlong ErrorParam, DOMNode* (*Make)(DOMDocument&, Params&)> void create(DomDocumentObject& self, Params& p)
{
    // The Make functions take a reference to the document, so its absence has to be answered here,
    // before any of them is called.
    DOMDocument* doc = self.document();
    if (!doc) {
        p.setError(ErrorParam, 8002);
        p.returnObject(0);
        return;
    }
    DOMNode* made = nullptr;
    DomError error;
    // The error parameter is cleared on success too, so a text left by an earlier call does not
    // look like a new failure. The created node has no parent yet; the caller must insert it with
    // a separate call.
    if (tryDom(error, [&] { made = Make(*doc, p); })) {
        p.clearText(ErrorParam);
        p.returnObject(p.wrapNode(made));
    } else {
        p.setDomError(ErrorParam, error);
        p.returnObject(0);
    }
}

DOMNode* makeElement(DOMDocument& doc, Params& p)
{
    // The temporary DomText lives until the end of the full expression, so the pointer from xml()
    // stays valid during the call. Storing that pointer in a variable and using it in a later
    // statement would leave it dangling.
    return doc.createElement(xml(p.dom(1)));
}

DOMNode* makeFragment(DOMDocument& doc, Params&)
{
    return doc.createDocumentFragment();
}

DOMNode* makeText(DOMDocument& doc, Params& p)
{
    return doc.createTextNode(xml(p.dom(1)));
}

DOMNode* makeComment(DOMDocument& doc, Params& p)
{
    return doc.createComment(xml(p.dom(1)));
}

DOMNode* makeCDataSection(DOMDocument& doc, Params& p)
{
    return doc.createCDATASection(xml(p.dom(1)));
}

DOMNode* makeProcessingInstruction(DOMDocument& doc, Params& p)
{
    const DomText target = p.dom(1);
    const DomText data = p.dom(2);
    return doc.createProcessingInstruction(xml(target), xml(data));
}

DOMNode* makeAttribute(DOMDocument& doc, Params& p)
{
    return doc.createAttribute(xml(p.dom(1)));
}

DOMNode* makeEntityReference(DOMDocument& doc, Params& p)
{
    return doc.createEntityReference(xml(p.dom(1)));
}

// The DOM expresses "no namespace" as a null pointer, so an empty parameter is passed on as null.
// The pointer otherwise belongs to the DomText, which must outlive the call that uses it.
const XMLCh* namespaceOf(const DomText& uri)
{
    return uri.empty() ? nullptr : xml(uri);
}

DOMNode* makeElementNS(DOMDocument& doc, Params& p)
{
    const DomText uri = p.dom(1);
    const DomText name = p.dom(2);
    return doc.createElementNS(namespaceOf(uri), xml(name));
}

DOMNode* makeAttributeNS(DOMDocument& doc, Params& p)
{
    const DomText uri = p.dom(1);
    const DomText name = p.dom(2);
    return doc.createAttributeNS(namespaceOf(uri), xml(name));
}

void loadFile(DomDocumentObject& self, Params& p)
{
    const Bytes path = p.text(1);
    p.returnBool(self.parseInto(&path, nullptr, Bytes(), p, 2, self.parserValidates));
}

void loadBinary(DomDocumentObject& self, Params& p)
{
    const std::vector<qbyte> data = p.binary(1);
    // Empty data answers false without starting the parser, and parameter 2 is left as it was.
    if (data.empty()) {
        p.returnBool(false);
        return;
    }
    // Bytes have no location of their own, so the caller can name a search directory in parameter
    // 3. loadFile passes an empty one along with its path.
    Bytes searchDir = p.text(3);
    p.returnBool(self.parseInto(nullptr, &data, searchDir, p, 2, self.parserValidates));
}

void saveFile(DomDocumentObject& self, Params& p)
{
    self.saveFile(p);
}

void saveBinary(DomDocumentObject& self, Params& p)
{
    self.saveBinary(p);
}

void docType(DomDocumentObject& self, Params& p)
{
    DOMDocument* doc = self.document();
    p.returnObject(doc ? p.wrapNode(doc->getDoctype()) : 0);
}

void documentElement(DomDocumentObject& self, Params& p)
{
    DOMDocument* doc = self.document();
    p.returnObject(doc ? p.wrapNode(doc->getDocumentElement()) : 0);
}

// $getelementsbytagname and $getelementsbytagnamens: the error in parameter
// ErrorParam (2 and 3).
template <qlong ErrorParam> void elementsByTagName(DomDocumentObject& self, Params& p)
{
    p.clearText(ErrorParam);
    DOMDocument* doc = self.document();
    if (!doc) {
        p.setError(ErrorParam, 8002);
        p.returnObject(0);
        return;
    }
    // Both parameters are read in either form. For ErrorParam 2 the second is the error parameter
    // itself and its value goes unused; for ErrorParam 3 the two are the namespace and the local
    // name.
    const DomText a = p.dom(1);
    const DomText b = p.dom(2);
    DOMNodeList* found
        = ErrorParam == 2 ? doc->getElementsByTagName(xml(a)) : doc->getElementsByTagNameNS(xml(a), xml(b));
    // The list goes out together with the document's share, because its nodes belong to that
    // document.
    p.returnObject(p.wrapNodeList(NodeListRef { self.nodeRef().owner, found }));
}

void setEmpty(DomDocumentObject& self, Params& p)
{
    self.setEmpty();
    p.returnBool(true);
}

// A quick append method: Make makes the node, which goes under the node of
// the child id in parameter 1; the error in parameter ErrorParam.
template <qlong ErrorParam, DOMNode* (*Make)(DOMDocument*, Params&)>
void quickAppend(DomDocumentObject& self, Params& p)
{
    self.quickAppend(p, ErrorParam, Make);
}

DOMNode* appendedComment(DOMDocument* d, Params& q)
{
    return d->createComment(xml(q.dom(2)));
}

DOMNode* appendedElement(DOMDocument* d, Params& q)
{
    DOMElement* element = d->createElement(xml(q.dom(2)));
    // Attributes follow the error parameter as name and value pairs: 4 and 5, then 6 and 7, and so
    // on. The loop asks for the value's position, so a last name without a value is ignored. A
    // name given twice keeps the later value.
    for (qlong i = 4; q.has(i + 1); i += 2)
        element->setAttribute(xml(q.dom(i)), xml(q.dom(i + 1)));
    return element;
}

DOMNode* appendedText(DOMDocument* d, Params& q)
{
    return d->createTextNode(xml(q.dom(2)));
}

DOMNode* appendedCDataSection(DOMDocument* d, Params& q)
{
    return d->createCDATASection(xml(q.dom(2)));
}

DOMNode* appendedProcessingInstruction(DOMDocument* d, Params& q)
{
    return d->createProcessingInstruction(xml(q.dom(2)), xml(q.dom(3)));
}

void childOfId(DomDocumentObject& self, Params& p)
{
    // Id 0 answers the document node itself, as childById defines it.
    p.returnObject(p.wrapNode(self.document() ? self.childById(p.integer(1)) : nullptr));
}

void loadList(DomDocumentObject& self, Params& p)
{
    p.returnBool(self.loadList(p));
}

void saveList(DomDocumentObject& self, Params& p)
{
    p.returnBool(self.saveList(p));
}

void saveTree(DomDocumentObject& self, Params& p)
{
    p.returnBool(self.saveTree(p));
}

template <bool AsList> void queryResult(DomDocumentObject& self, Params& p)
{
    self.queryResult(p, AsList);
}

// A copy of the node of parameter 1's object, deep when parameter 2 says so.
DOMNode* makeImport(DOMDocument& doc, Params& p)
{
    // The object is dereferenced without a test, so this must run after the checks in importNode.
    // The copy belongs to this document and has no parent; the source node stays where it is.
    return doc.importNode(p.object(1)->node(), p.boolean(2, false));
}

void importNode(DomDocumentObject& self, Params& p)
{
    DomObject* object = p.object(1);
    if (!object) {
        p.setError(3, 8004);
        return;
    }
    if (!self.document()) {
        p.setError(3, 8002);
        p.returnObject(0);
        return;
    }
    // An object that holds no DOM node, or whose node is gone, is refused with the same error as a
    // missing object. Only then can create run makeImport.
    if (!object->isNode() || !object->node()) {
        p.setError(3, 8004);
        p.returnObject(0);
        return;
    }
    create<3, makeImport>(self, p);
}

void elementById(DomDocumentObject& self, Params& p)
{
    p.clearText(2);
    DOMDocument* doc = self.document();
    if (!doc) {
        p.setError(2, 8002);
        p.returnObject(0);
        return;
    }
    const DomText name = p.dom(1);
    // The library finds elements by attributes of type ID, as declared for instance in a DTD. An
    // attribute that is merely named "id" does not make its element findable.
    p.returnObject(p.wrapNode(doc->getElementById(xml(name))));
}

// The document-type methods a plain document answers without announcing
// them: the row definitions answer 0, the row read nothing.
void noRowDefinition(DomDocumentObject&, Params& p)
{
    p.returnLong(0);
}

void noRow(DomDocumentObject&, Params&)
{
}

template <void (*F)(DomDocumentObject&, Params&)> constexpr MethodRow documentRow(qlong id, Listed listed = Listed::Yes)
{
    return methodRow<DomDocumentObject, F>(id, listed);
}

// clang-format off
constexpr MethodRow kDocumentMethods[] = {
    documentRow<create<2, makeElement>>(4100),
    documentRow<create<1, makeFragment>>(4101),
    documentRow<create<2, makeText>>(4102),
    documentRow<create<2, makeComment>>(4103),
    documentRow<create<2, makeCDataSection>>(4104),
    documentRow<create<3, makeProcessingInstruction>>(4105),
    documentRow<create<2, makeAttribute>>(4106),
    documentRow<create<2, makeEntityReference>>(4107),
    documentRow<loadFile>(4109),
    documentRow<loadBinary>(4110),
    documentRow<saveFile>(4111),
    documentRow<saveBinary>(4112),
    documentRow<docType>(4113),
    documentRow<documentElement>(4114),
    documentRow<elementsByTagName<2>>(4115),
    documentRow<setEmpty>(4116),
    documentRow<quickAppend<3, appendedComment>>(4117),
    documentRow<quickAppend<3, appendedElement>>(4118),
    documentRow<quickAppend<3, appendedText>>(4119),
    documentRow<quickAppend<3, appendedCDataSection>>(4120),
    documentRow<quickAppend<4, appendedProcessingInstruction>>(4121),
    documentRow<childOfId>(4122),
    documentRow<loadList>(4123),
    documentRow<saveList>(4124),
    documentRow<saveTree>(4125),
    documentRow<importNode>(4128),
    documentRow<elementById>(4129),
    documentRow<elementsByTagName<3>>(4130),
    documentRow<create<3, makeElementNS>>(4131),
    documentRow<create<3, makeAttributeNS>>(4132),
};

// Each row here carries Listed::No, while the rows of kDocumentMethods keep the default
// Listed::Yes. A method moved between the two tables needs its flag changed as well.
constexpr MethodRow kDocumentHiddenMethods[] = {
    documentRow<queryResult<true>>(4126, Listed::No),
    documentRow<queryResult<false>>(4127, Listed::No),
    documentRow<noRowDefinition>(6800, Listed::No),
    documentRow<noRow>(6803, Listed::No),
    documentRow<noRowDefinition>(6804, Listed::No),
};
// clang-format on

} // namespace

PropertyRows documentProperties()
{
    return kDocumentProperties;
}

MethodRows documentMethods()
{
    return kDocumentMethods;
}

MethodRows documentHiddenMethods()
{
    return kDocumentHiddenMethods;
}

namespace {

const XMLCh kQueryResult[] = { 'q', 'e', 'l', ':', 'Q', 'u', 'e', 'r', 'y', 'R', 'e', 's', 'u', 'l', 't', 0 };
const XMLCh kUniqueId[] = { 'q', 'e', 'l', ':', 'U', 'n', 'i', 'q', 'u', 'e', 'I', 'd', 0 };

// Looks at all direct children before going down into any of them, so a match among the children
// wins over a deeper one that comes earlier in the text. The node itself is not compared, which is
// why queryResult tests the root separately. The recursion goes as deep as the tree.
DOMElement* findElementByTagName(DOMNode* node, const XMLCh* name)
{
    for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(c->getNodeName(), name))
            return static_cast<DOMElement*>(c);
    for (DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
            if (DOMElement* found = findElementByTagName(c, name))
                return found;
    return nullptr;
}

} // namespace

// One walk serves both forms: the count, or a list with one column of the ids. Without a document,
// a root or a result element the walk is skipped, and the answer is 0 or an empty list.
void DomDocumentObject::queryResult(Params& p, bool asList)
{
    EXTqlist ids(kListTypeOrdinary);
    str255 column("uniqueId");
    if (asList)
        ids.addCol(static_cast<ffttype>(kFftCharacter), 0, kColumnLengthMax, &column);
    qlong count = 0;
    DOMDocument* doc = document();
    DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    DOMElement* result = nullptr;
    if (root)
        result = XMLString::equals(root->getTagName(), kQueryResult) ? root : findElementByTagName(root, kQueryResult);
    if (result) {
        DomText previous;
        for (DOMNode* c = result->getFirstChild(); c; c = c->getNextSibling()) {
            if (c->getNodeType() != DOMNode::ELEMENT_NODE)
                continue;
            const DomText id = domText(static_cast<DOMElement*>(c)->getAttribute(kUniqueId));
            // Only neighbours are compared, so a run of equal ids counts once but a later return
            // of the same id counts again: A, A, B, A gives 3. Children without an id are passed
            // over and do not end a run.
            if (id.empty() || id == previous)
                continue;
            previous = id;
            ++count;
            if (asList) {
                const qlong row = ids.insertRow();
                EXTfldval cell;
                domToValue(cell, id);
                ids.putColVal(row, 1, cell);
            }
        }
    }
    if (!asList) {
        p.returnLong(count);
        return;
    }
    EXTfldval value;
    value.setList(&ids, 1);
    ECOaddParam(p.eci(), &value);
}

std::string hostPathToFile(const Bytes& path)
{
    // An empty string is the sign of failure, so callers must test the length themselves or check
    // the result. The limit applies to the bytes of the host path, before conversion; the UTF-8
    // form may be longer.
    if (path.size() > 255)
        return std::string();
    CHRconvToEncodedCharacters utf8(1, reinterpret_cast<const qbyte*>(path.data()), static_cast<qlong>(path.size()), 2);
    return std::string(reinterpret_cast<const char*>(utf8.dataPtr()), static_cast<size_t>(utf8.len()));
}

// Writes the XML to a temporary file beside the target and renames it over
// the target, so a failed save keeps the old file.
void DomDocumentObject::saveFile(Params& p)
{
    errorText.clear();
    const Bytes path = p.text(1);
    bool ok = false;
    std::string bytes;
    // The checks run from cheap to costly, and the first failure decides the text. Serializing
    // comes last and fills a buffer in memory, so an XML or encoding error is found before a file
    // is created.
    if (path.empty()) {
        errorText = loadString(8001);
    } else if (path.size() > 255) {
        errorText = loadString(8064);
    } else if (!document()) {
        errorText = loadString(8002);
    } else if (serializeNode(document(), outputEncoding, p.boolean(3, false), p.integer(4), bytes, errorText)) {
        const std::string file = hostPathToFile(path);
        // Written whole beside the file under a fresh name and renamed over
        // it, never through a link.
        // A failure says why after its text ("Error creating output file:
        // No such file or directory").
        vxfile::ReplacingFile out;
        if (const int error = out.open(file); error != 0) {
            errorText = loadString(8062) + ": " + vxfile::errorWords(error);
        } else {
            // The mode is set on the open descriptor before the commit, so the file already has
            // its permissions when it appears under the target name. fchmod is not subject to the
            // umask, so 0644 is asked for exactly.
            int failed = out.write(bytes);
            ::fchmod(out.descriptor(), 0644);
            // A write error skips the commit, and the target keeps its old content. Write and
            // commit errors share text 8063, while a failure to open uses 8062.
            if (failed == 0)
                failed = out.commit(true);
            if (failed != 0)
                errorText = loadString(8063) + ": " + std::generic_category().message(failed);
            else
                ok = true;
        }
    }
    p.setText(2, errorText);
    p.returnBool(ok);
}

} // namespace quenrow
