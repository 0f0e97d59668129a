// The XML writer: a document or element node to the bytes of one of five
// encodings in one of three layouts. Characters that the encoding cannot
// hold are written as hexadecimal character references.

#include "quenrow.h"

#include "content_rules.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <mutex>

namespace quenrow {

using namespace xercesc;

namespace {

enum class Escape { None, Attribute, Standard };

constexpr size_t kOutputLimit = 0x7FFFFFF0;
struct OutputTooLarge { };
struct TooDeep { };
struct UnreadableContent { };

const char* const kEncodingNames[] = { "UTF-8", "US-ASCII", "ISO8859-1", "UTF-16BE", "UTF-16LE" };

std::mutex& serializerMutex()
{
    static std::mutex mutex;
    return mutex;
}

class Writer {
public:
    Writer(qlong encoding, bool stripDocType, qlong format, std::string& out, Bytes& errorText)
        : m_encoding(encoding >= 0 && encoding <= 4 ? encoding : 0)
        , m_strip(stripDocType)
        , m_format(format)
        , m_out(out)
        , m_errorText(errorText)
    {
    }

    // Writes the node and everything below it. The walk keeps no stack of
    // its own: it moves through first child, next sibling and parent links,
    // so a document of any depth is written without deep recursion.
    void write(DOMNode* top)
    {
        m_top = top;
        DOMNode* n = top;
        qlong levels = 0;
        for (;;) {
            if (open(n)) {
                if (++levels > kMaxDocumentDepth)
                    throw TooDeep {};
                n = n->getFirstChild();
                continue;
            }
            for (;;) {
                finish(n);
                if (n == top)
                    return;
                if (DOMNode* next = n->getNextSibling()) {
                    n = next;
                    break;
                }
                n = n->getParentNode();
                --levels;
            }
        }
    }

private:
    // A child of an element is laid out on its own line in layouts 1 and 2.
    bool laidOut(DOMNode* n) const
    {
        if (m_format == 0 || n == m_top)
            return false;
        DOMNode* parent = n->getParentNode();
        return parent && parent->getNodeType() == DOMNode::ELEMENT_NODE;
    }

    // The document type written with the node: none for an element saved
    // on its own or a document saved without its DOCTYPE.
    const DOMDocumentType* writtenType() const
    {
        if (m_strip || m_top->getNodeType() != DOMNode::DOCUMENT_NODE)
            return nullptr;
        return static_cast<const DOMDocument*>(m_top)->getDoctype();
    }

    bool skipped(DOMNode* n) const
    {
        return laidOut(n) && n->getNodeType() == DOMNode::TEXT_NODE && isWhitespace(n->getNodeValue());
    }

    // Writes what comes before the node's children; true when the children
    // follow (finish then writes what comes after them).
    bool open(DOMNode* n)
    {
        if (skipped(n))
            return false;
        if (!readableContent(n))
            throw UnreadableContent {};
        if (laidOut(n))
            tabs();
        switch (n->getNodeType()) {
        case DOMNode::DOCUMENT_NODE:
            ascii("<?xml version='1.0' encoding='");
            ascii(kEncodingNames[m_encoding]);
            ascii("' ?>\r\n");
            return n->getFirstChild() != nullptr;
        case DOMNode::DOCUMENT_TYPE_NODE:
            docType(static_cast<DOMDocumentType*>(n));
            return false;
        case DOMNode::ELEMENT_NODE:
            return openElement(static_cast<DOMElement*>(n));
        case DOMNode::TEXT_NODE:
            text(n->getNodeValue());
            return false;
        case DOMNode::CDATA_SECTION_NODE:
            ascii("<![CDATA[");
            markup(n->getNodeValue());
            ascii("]]>");
            return false;
        case DOMNode::COMMENT_NODE:
            m_commentWritten = true;
            ascii("<!--");
            markup(n->getNodeValue());
            ascii("-->");
            return false;
        case DOMNode::PROCESSING_INSTRUCTION_NODE: {
            auto* pi = static_cast<DOMProcessingInstruction*>(n);
            ascii("<?");
            markup(pi->getTarget());
            const XMLCh* data = pi->getData();
            if (data && *data) {
                ascii(" ");
                markup(data);
            }
            ascii("?>");
            return false;
        }
        case DOMNode::ENTITY_REFERENCE_NODE:
            if (!declaredEntity(n, writtenType()))
                throw UnreadableContent {};
            ascii("&");
            markup(n->getNodeName());
            ascii(";");
            return false;
        default:
            m_errorText += loadString(8003);
            return false;
        }
    }

    void finish(DOMNode* n)
    {
        if (skipped(n))
            return;
        if (n->getNodeType() == DOMNode::ELEMENT_NODE && n->hasChildNodes()) {
            --m_depth;
            if (m_format != 0)
                tabs();
            ascii("</");
            markup(static_cast<DOMElement*>(n)->getTagName());
            ascii(">");
        }
        if (laidOut(n))
            ascii("\r\n");
    }

    void docType(DOMDocumentType* type)
    {
        if (m_strip)
            return;
        ascii("<!DOCTYPE ");
        markup(type->getName());
        const XMLCh* publicId = type->getPublicId();
        const XMLCh* systemId = type->getSystemId();
        const bool hasPublic = publicId && *publicId;
        const bool hasSystem = systemId && *systemId;
        // The ids stand in double quotes: a system id holding one (read
        // from single quotes) would end early.
        if (hasSystem && XMLString::indexOf(systemId, chDoubleQuote) >= 0)
            throw UnreadableContent {};
        // The ids and the subset are markup: a character reference there is
        // not read as the character it stands for.
        if (hasPublic) {
            ascii(" PUBLIC \"");
            markup(publicId);
            ascii("\"");
            if (hasSystem) {
                ascii(" \"");
                markup(systemId);
                ascii("\"");
            }
        } else if (hasSystem) {
            ascii(" SYSTEM \"");
            markup(systemId);
            ascii("\"");
        }
        const XMLCh* subset = type->getInternalSubset();
        if (subset && *subset) {
            ascii("[");
            markup(subset);
            ascii("]");
        }
        ascii(">");
    }

    static bool isWhitespace(const XMLCh* text)
    {
        for (const XMLCh* s = text; s && *s; ++s)
            if (*s != ' ' && *s != '\r' && *s != '\n' && *s != '\t')
                return false;
        return true;
    }

    void tabs()
    {
        for (qlong i = 0; i < m_depth; ++i)
            ascii("\t");
    }

    bool openElement(DOMElement* e)
    {
        if (!m_firstElement) {
            m_firstElement = true;
            if (m_commentWritten)
                ascii("\r\n");
        }
        ascii("<");
        markup(e->getTagName());
        if (DOMNamedNodeMap* attributes = e->getAttributes()) {
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
                DOMNode* a = attributes->item(i);
                ascii(" ");
                markup(a->getNodeName());
                ascii("=\"");
                write(a->getNodeValue(), Escape::Attribute);
                ascii("\"");
            }
        }
        if (!e->hasChildNodes()) {
            ascii("/>");
            return false;
        }
        ascii(">");
        if (m_format != 0)
            ascii("\r\n");
        ++m_depth;
        return true;
    }

    void text(const XMLCh* value)
    {
        DomText t = domText(value);
        Escape escape = Escape::Standard;
        if (t.find(u']') != DomText::npos) {
            // Replaced on the UTF-16 text, so no character is lost.
            DomText replaced;
            for (size_t i = 0; i < t.size(); ++i) {
                if (t[i] == u'&') {
                    replaced += u"&amp;";
                } else if (t[i] == u'<') {
                    replaced += u"&lt;";
                } else if (t.compare(i, 3, u"]]>") == 0) {
                    replaced += u"]]&gt;";
                    i += 2;
                } else {
                    replaced += t[i];
                }
            }
            t = replaced;
            escape = Escape::None;
        }
        if (m_format == 2) {
            const size_t first = t.find_first_not_of(u' ');
            const size_t last = t.find_last_not_of(u' ');
            t = first == DomText::npos ? DomText() : t.substr(first, last - first + 1);
            DomText kept;
            for (char16_t c : t)
                if (c != u'\t' && c != u'\r' && c != u'\n')
                    kept += c;
            t = kept;
            if (t.empty())
                return;
        }
        write(xml(t), escape);
    }

    void ascii(const char* s)
    {
        for (; *s; ++s)
            unit(static_cast<unsigned char>(*s));
    }

    // Names, comments, CDATA sections and processing instructions take no
    // character references: a character the encoding lacks cannot be
    // written there, and the document is refused rather than changed.
    void markup(const XMLCh* text)
    {
        m_markup = true;
        write(text, Escape::None);
        m_markup = false;
    }

    void write(const XMLCh* text, Escape escape)
    {
        if (!text)
            return;
        for (const char16_t* s = reinterpret_cast<const char16_t*>(text); *s; ++s) {
            char32_t c = *s;
            if (vxutf16::isHighSurrogate(c) && vxutf16::isLowSurrogate(s[1])) {
                c = vxutf16::combine(c, s[1]);
                ++s;
            }
            const char* replacement = nullptr;
            if (escape != Escape::None) {
                if (c == '&')
                    replacement = "&amp;";
                else if (c == '<')
                    replacement = "&lt;";
                else if (c == '"')
                    replacement = "&quot;";
                else if (escape == Escape::Standard && c == '>')
                    replacement = "&gt;";
                else if (escape == Escape::Standard && c == '\'')
                    replacement = "&apos;";
                else if (escape == Escape::Attribute && (c == '\n' || c == '\r' || c == '\t'))
                    replacement = c == '\n' ? "&#xA;" : c == '\r' ? "&#xD;" : "&#x9;";
            }
            if (replacement)
                ascii(replacement);
            else
                unit(c);
        }
    }

    // One character in the output encoding, or its character reference.
    void unit(char32_t c)
    {
        // A host binary holds at most 2^31 - 1 bytes; the indented layouts of
        // a deep document grow with the square of its depth.
        if (m_out.size() >= kOutputLimit)
            throw OutputTooLarge {};
        switch (m_encoding) {
        case 0:
            vxutf8::append(m_out, c);
            return;
        case 1:
        case 2:
            if (c < (m_encoding == 1 ? 0x80u : 0x100u)) {
                m_out += static_cast<char>(c);
            } else if (m_markup) {
                throw UnreadableContent {};
            } else {
                char ref[16];
                std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(c));
                ascii(ref);
            }
            return;
        default: {
            auto put = [&](char16_t u) {
                const char hi = static_cast<char>(u >> 8);
                const char lo = static_cast<char>(u & 0xFF);
                if (m_encoding == 3) {
                    m_out += hi;
                    m_out += lo;
                } else {
                    m_out += lo;
                    m_out += hi;
                }
            };
            if (c >= 0x10000) {
                put(vxutf16::highSurrogate(c));
                put(vxutf16::lowSurrogate(c));
            } else {
                put(static_cast<char16_t>(c));
            }
            return;
        }
        }
    }

    qlong m_encoding;
    bool m_strip;
    qlong m_format;
    std::string& m_out;
    Bytes& m_errorText;
    bool m_markup = false;
    bool m_commentWritten = false;
    bool m_firstElement = false;
    qlong m_depth = 0;
    DOMNode* m_top = nullptr;
};

} // namespace

bool serializeNode(DOMNode* node, qlong encoding, bool stripDocType, qlong format, std::string& out, Bytes& errorText)
{
    if (!node) {
        errorText += loadString(8002);
        return false;
    }
    WNDsetCursor(3);
    std::lock_guard<std::mutex> lock(serializerMutex());
    std::string bytes;
    try {
        bytes.reserve(65536);
        Writer writer(encoding, stripDocType, format, bytes, errorText);
        writer.write(node);
    } catch (const TooDeep&) {
        errorText += depthErrorText();
        return false;
    } catch (const UnreadableContent&) {
        // A document that its own loader would refuse is never written.
        errorText += loadString(8505);
        return false;
    } catch (const OutputTooLarge&) {
        errorText += loadString(8123);
        return false;
    } catch (const std::bad_alloc&) {
        errorText += loadString(8095);
        return false;
    } catch (...) {
        // Anything else the library throws is the general error text.
        if (!errorText.empty())
            errorText += '\r';
        errorText += loadString(8000);
        return false;
    }
    out.swap(bytes);
    return true;
}

} // namespace quenrow
