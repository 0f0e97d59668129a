#pragma once

// The XML external's objects: one C++ object per host object (shared by the
// holders of copied instances), wrapping a node, node list or named node map
// of the XML library; the parameter, result and error-text conventions that
// every class uses.

#include "desktop/sdk.h"
#include "dom_ref.h"
#include "quenrow_ids.h"

#include <string>
#include <vector>

namespace quenrow {

// Host 8-bit text as bytes.
using Bytes = std::string;

// How deep elements may nest. The same limit holds when a document is loaded
// (from bytes, a file or a node list) and when it is saved, so whatever
// loads can be saved and whatever is saved loads again; the parser's own
// namespace lookups cost time in proportion to the depth at every element.
constexpr qlong kMaxDocumentDepth = 10000;
// "The document is nested deeper than 10000 levels"
Bytes depthErrorText();
// How many attributes an element of a loaded document may have. The
// library's document builder looks each new attribute up among the ones
// already there, so an element's cost grows with the square of its
// attributes (200,000 of them took minutes); this many cost milliseconds.
constexpr size_t kMaxElementAttributes = 1000;

// Text conversion between host values and the library's UTF-16.
DomText bytesToDom(const Bytes& bytes);
Bytes domToBytes(const DomText& text);
DomText valueToDom(EXTfldval& value);
void domToValue(EXTfldval& value, const DomText& text);
Bytes valueBytes(EXTfldval& value);
Bytes loadString(qlong id);
// The resource text with its first "$" replaced by `insert`.
Bytes loadStringWith(qlong id, const Bytes& insert);

// The parameters of one message.
class Params {
public:
    explicit Params(EXTCompInfo* eci)
        : m_eci(eci)
    {
    }
    EXTCompInfo* eci() const { return m_eci; }
    qlong id() const { return m_eci->mParamFirst ? m_eci->mParamFirst->mId : 0; }
    bool has(qlong n) const { return ECOfindParamNum(m_eci, n) != nullptr; }
    fldval* raw(qlong n) const;
    Bytes text(qlong n) const;
    DomText dom(qlong n) const { return bytesToDom(text(n)); }
    qlong integer(qlong n) const;
    bool boolean(qlong n, bool absent) const;
    std::vector<qbyte> binary(qlong n) const;
    class DomObject* object(qlong n) const;
    qlong count() const { return ECOgetParamCount(m_eci); }

    // Parameter n's value, flagged changed (nothing when absent).
    void setText(qlong n, const Bytes& text) const;
    void clearText(qlong n) const { setText(n, Bytes()); }
    void setError(qlong n, qlong resource, const Bytes& a1 = Bytes(), const Bytes& a2 = Bytes()) const;
    void setDomError(qlong n, const DomError& error) const;

    // Results (parameter 0).
    void returnLong(qlong value) const;
    void returnBool(bool value) const { returnLong(value ? 1 : 0); }
    void returnText(const Bytes& text) const;
    void returnDom(const DomText& text) const { returnText(domToBytes(text)); }
    void returnObject(qlong key) const;
    void returnNullText() const;
    void returnEmpty() const;

    qlong wrapNode(DOMNode* node) const;
    qlong wrapNodeList(const NodeListRef& list) const;
    qlong wrapNamedMap(const NamedMapRef& map) const;

private:
    EXTCompInfo* m_eci;
};

// The text of a library exception as the objects report it.
Bytes domErrorText(const DomError& error);
// Runs a library call, turning its DOM exception into `error`. True when
// nothing was thrown.
template <class F> bool tryDom(DomError& error, F&& call)
{
    try {
        call();
        return true;
    } catch (const xercesc::DOMException& e) {
        // The library's DOM leaves the message to the code's own text.
        error.code = static_cast<int>(e.code);
        error.message.clear();
    } catch (...) {
        // Anything else (out of memory in practice) becomes an error with no code of the library's.
        error.code = 0;
        error.message = u"Unexpected exception";
    }
    return false;
}

class DomObject {
public:
    DomObject(qlong classId, qlong key);
    virtual ~DomObject();
    DomObject(const DomObject&) = delete;
    DomObject& operator=(const DomObject&) = delete;

    qlong classId() const { return m_classId; }
    bool isNode() const { return m_classId != kNodeList && m_classId != kNamedNodeMap && m_classId != kContentModel; }
    // The node handle (null for non-node objects).
    virtual DOMNode* node() const { return m_node.node; }
    virtual void setNode(const NodeRef& node) { m_node = node; }

    const NodeRef& nodeRef() const { return m_node; }

    qlong refCount = 1;
    qlong key = 0;
    qlong outputEncoding = 0;
    // The error text of the last load, save or serialize (the lines of
    // every failure it met), answered in the caller's error parameter.
    Bytes errorText;
    NodeListRef nodeList;
    NamedMapRef nodeMap;

    // The save to bytes that elements and documents share ($savebinary).
    void saveBinary(Params& p);

protected:
    qlong m_classId;
    NodeRef m_node;
};

DomObject* createDomObject(qlong classId, qlong key);

// Serializes a document or element node into bytes of the encoding (0 to 4)
// and layout (0 to 2); false with a text added to `errorText` on failure.
bool serializeNode(DOMNode* node, qlong encoding, bool stripDocType, qlong format, std::string& out, Bytes& errorText);

// Text of a host calculation sys(n).
Bytes evalSys(qlong n, EXTCompInfo* eci);

} // namespace quenrow
