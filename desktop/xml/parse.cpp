// Loading documents: the DOM parser with its error report, and the entity
// resolver that keeps the parser inside its folders. The parser never
// resolves anything on its own: external entities and DTDs are read only
// from files under the document's folder or the search folder; URLs and
// paths elsewhere read as a single space, and entity expansion is bounded
// both in count (the security manager) and in the characters it adds.

#include "dom_document.h"
#include "subset_entity.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/validators/DTD/DTDAttDef.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <unordered_map>

namespace quenrow {

using namespace xercesc;

namespace {

// Entity expansions one document may make.
constexpr XMLSize_t kEntityExpansionLimit = 10000;
// Characters that entity expansion may add to a document: what the parser
// delivers (names, attribute values, text, comments) may exceed the bytes
// it read by this much. A few entities used many times cannot blow a small
// document up to gigabytes.
constexpr XMLSize_t kEntityExpansionCharacters = 16u << 20;

struct ExpansionTooLarge { };
struct TooDeep { };
struct TooManyAttributes { };

const XMLByte kBlank[] = { ' ' };
const XMLCh kBlankId[] = { 'q', 'u', 'e', 'n', 'r', 'o', 'w', 0 };

InputSource* blankSource(const XMLCh* systemId)
{
    return new MemBufInputSource(kBlank, 1, systemId ? systemId : kBlankId, false);
}

std::string utf8Of(const XMLCh* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char16_t* s = reinterpret_cast<const char16_t*>(text); *s; ++s) {
        char32_t c = *s;
        if (vxutf16::isHighSurrogate(c) && vxutf16::isLowSurrogate(s[1])) {
            c = vxutf16::combine(c, s[1]);
            ++s;
        }
        vxutf8::append(out, c);
    }
    return out;
}

// "file:" URLs become paths; any other scheme is refused (empty).
std::string pathOfId(std::string id)
{
    if (id.rfind("file://", 0) == 0) {
        id = id.substr(7);
        if (!id.empty() && id[0] != '/') {
            // file://host/path: only the local host is a file.
            const size_t slash = id.find('/');
            if (slash == std::string::npos || id.substr(0, slash) != "localhost")
                return std::string();
            id = id.substr(slash);
        }
        std::string decoded;
        for (size_t i = 0; i < id.size(); ++i) {
            if (id[i] == '%' && i + 2 < id.size()) {
                decoded += static_cast<char>(std::strtol(id.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                decoded += id[i];
            }
        }
        return decoded;
    }
    if (id.rfind("file:", 0) == 0)
        return id.substr(5);
    const size_t colon = id.find(':');
    const size_t slash = id.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
        return std::string();
    return id;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string realFolder(const std::string& folder)
{
    if (folder.empty())
        return std::string();
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved))
        return std::string();
    std::string out(resolved);
    if (out.back() != '/')
        out += '/';
    return out;
}

class FolderResolver : public XMLEntityResolver {
public:
    FolderResolver(const std::vector<std::string>& folders, bool readFiles, XMLSize_t& bytesRead)
        : m_readFiles(readFiles)
        , m_bytesRead(bytesRead)
    {
        for (const std::string& folder : folders) {
            std::string real = realFolder(folder);
            if (!real.empty())
                m_folders.push_back(real);
        }
    }

    InputSource* resolveEntity(XMLResourceIdentifier* resource) override
    {
        const XMLCh* systemId = resource->getSystemId();
        if (!m_readFiles)
            return blankSource(systemId);
        std::string path = pathOfId(utf8Of(systemId));
        if (path.empty())
            return blankSource(systemId);
        if (path[0] != '/') {
            std::string base = pathOfId(utf8Of(resource->getBaseURI()));
            if (base.empty() || base[0] != '/')
                return blankSource(systemId);
            path = folderOf(base) + path;
        }
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved))
            return nullptr; // a missing file fails as the parser reports it
        const std::string real(resolved);
        for (const std::string& folder : m_folders) {
            if (real.rfind(folder, 0) == 0) {
                XMLCh* name = XMLString::transcode(real.c_str());
                InputSource* source = nullptr;
                try {
                    source = new LocalFileInputSource(name);
                    struct stat info { };
                    if (::stat(real.c_str(), &info) == 0)
                        m_bytesRead += static_cast<XMLSize_t>(info.st_size);
                } catch (...) {
                    // An entity the library cannot open gives no source, and the parser reports it as not found.
                }
                XMLString::release(&name);
                return source;
            }
        }
        return blankSource(systemId);
    }

private:
    std::vector<std::string> m_folders;
    bool m_readFiles;
    XMLSize_t& m_bytesRead;
};

// The DOM parser with its own error report: every report but the warnings
// it is told to skip is added to the error text. Going over the entity
// expansion limit stops the parse at once (the library would report it
// again after every further run of expansions and go on).
class DocumentParser : public XercesDOMParser {
public:
    DocumentParser(Bytes& text, bool ignoreWarnings, const XMLSize_t& bytesRead)
        : m_text(text)
        , m_ignoreWarnings(ignoreWarnings)
        , m_bytesRead(bytesRead)
    {
        // The parser routes reports through its own error operation only
        // while it has a handler.
        setErrorHandler(&m_silent);
    }

    void error(const unsigned int code, const XMLCh* const, const XMLErrorReporter::ErrTypes type,
        const XMLCh* const message, const XMLCh* const systemId, const XMLCh* const, const XMLFileLoc line,
        const XMLFileLoc column) override
    {
        if (type == XMLErrorReporter::ErrType_Warning && m_ignoreWarnings)
            return;
        const Bytes text = domToBytes(domText(message));
        if (text.find("___Plumbrae") == Bytes::npos) {
            m_text += "\r\n" + loadString(10015) + std::to_string(line) + loadString(10016) + std::to_string(column)
                + loadString(10017) + domToBytes(domText(systemId)) + "\r\n" + loadString(10018) + text;
        }
        if (code == XMLErrs::EntityExpansionLimitExceeded || type == XMLErrorReporter::ErrType_Fatal)
            throw static_cast<XMLErrs::Codes>(code);
    }

    // See SubsetEntity.
    void startExtSubset() override
    {
        XercesDOMParser::startExtSubset();
        if (const XMLScanner* scanner = getScanner())
            m_subsetEntity.take(*scanner);
    }

    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override
    {
        count(length);
        XercesDOMParser::docCharacters(chars, length, cdataSection);
    }

    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override
    {
        count(length);
        XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
    }

    void docComment(const XMLCh* const comment) override
    {
        count(XMLString::stringLen(comment) + 7);
        XercesDOMParser::docComment(comment);
    }

    void docPI(const XMLCh* const target, const XMLCh* const data) override
    {
        count(XMLString::stringLen(target) + XMLString::stringLen(data) + 4);
        XercesDOMParser::docPI(target, data);
    }

    void startElement(const XMLElementDecl& decl, const unsigned int urlId, const XMLCh* const prefix,
        const RefVectorOf<XMLAttr>& attributes, const XMLSize_t attributeCount, const bool isEmpty,
        const bool isRoot) override
    {
        // Markup costs at least its name and three more bytes ("<a/>");
        // an attribute its name, value and three more (" a=''").
        XMLSize_t size = XMLString::stringLen(decl.getFullName()) + 3;
        for (XMLSize_t i = 0; i < attributeCount; ++i) {
            const XMLAttr* a = attributes.elementAt(i);
            size += XMLString::stringLen(a->getQName()) + XMLString::stringLen(a->getValue()) + 3;
        }
        count(size);
        if (m_depth + 1 > kMaxDocumentDepth)
            throw TooDeep {};
        // Refused before the document builder adds them one by one.
        if (attributeCount > kMaxElementAttributes)
            throw TooManyAttributes {};
        if (!isEmpty)
            ++m_depth;
        XercesDOMParser::startElement(decl, urlId, prefix, attributes, attributeCount, isEmpty, isRoot);
    }

    // Every attribute that a DTD gives a default value is put on each of
    // its element's instances, and the document builder adds the defaults
    // of one element to a node one by one, each looked up among those
    // before it. Defaults past an element's limit are refused where the
    // declaration gives them, before the builder has seen any: a
    // declaration of 100,000 took minutes only to be refused at the
    // element.
    void attDef(const DTDElementDecl& element, const DTDAttDef& attribute, const bool ignoring) override
    {
        // An attribute declared again is not the element's (the first
        // declaration binds) and counts for nothing.
        const XMLAttDef::DefAttTypes kind = attribute.getDefaultType();
        if (!ignoring && (kind == XMLAttDef::Default || kind == XMLAttDef::Fixed)
            && element.getAttDef(attribute.getFullName()) == &attribute
            && ++m_defaults[element.getId()] > kMaxElementAttributes)
            throw TooManyAttributes {};
        XercesDOMParser::attDef(element, attribute, ignoring);
    }

    void endElement(
        const XMLElementDecl& decl, const unsigned int urlId, const bool isRoot, const XMLCh* const prefix) override
    {
        --m_depth;
        XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
    }

private:
    void count(XMLSize_t characters)
    {
        m_delivered += characters;
        if (m_delivered > m_bytesRead + kEntityExpansionCharacters)
            throw ExpansionTooLarge {};
    }

    class Silent : public ErrorHandler {
    public:
        void warning(const SAXParseException&) override { }
        void error(const SAXParseException&) override { }
        void fatalError(const SAXParseException&) override { }
        void resetErrors() override { }
    };
    Silent m_silent;
    Bytes& m_text;
    bool m_ignoreWarnings;
    const XMLSize_t& m_bytesRead;
    XMLSize_t m_delivered = 0;
    qlong m_depth = 0;
    // The attributes with a default value declared so far, by element.
    std::unordered_map<XMLSize_t, XMLSize_t> m_defaults;
    SubsetEntity m_subsetEntity;
};

} // namespace

bool DomDocumentObject::parseInto(const Bytes* path, const std::vector<qbyte>* data, const Bytes& searchDir, Params& p,
    qlong errorParam, bool validates)
{
    setEmpty();
    errorText.clear();
    bool ok = false;
    if (path && path->empty()) {
        errorText = loadString(8001);
    } else if (path && path->size() > 255) {
        errorText = loadString(8064);
    } else {
        std::string search = hostPathToFile(searchDir);
        if (search.empty())
            search = hostPathToFile(evalSys(115, p.eci())) + "xerces/";
        if (search.back() != '/')
            search += '/';
        const std::string file = path ? hostPathToFile(*path) : std::string();
        std::vector<std::string> folders { search };
        if (!file.empty()) {
            char resolved[PATH_MAX];
            if (realpath(file.c_str(), resolved))
                folders.push_back(folderOf(resolved));
        }
        try {
            XMLSize_t bytesRead = data ? data->size() : 0;
            if (path) {
                struct stat info { };
                if (::stat(file.c_str(), &info) == 0)
                    bytesRead = static_cast<XMLSize_t>(info.st_size);
            }
            FolderResolver resolver(folders, validates, bytesRead);
            SecurityManager security;
            security.setEntityExpansionLimit(kEntityExpansionLimit);
            DocumentParser parser(errorText, ignoreParserWarnings, bytesRead);
            parser.setValidationScheme(validates ? XercesDOMParser::Val_Always : XercesDOMParser::Val_Never);
            parser.setCreateEntityReferenceNodes(!replaceEntityReferences);
            parser.setDoNamespaces(true);
            parser.setIncludeIgnorableWhitespace(!validates || includeIgnorableWhitespace);
            parser.setDoSchema(validates);
            parser.setLoadSchema(false);
            parser.setDisableDefaultEntityResolution(true);
            parser.setXMLEntityResolver(&resolver);
            parser.setSecurityManager(&security);
            WNDsetCursor(3);
            if (path) {
                XMLCh* name = XMLString::transcode(file.c_str());
                try {
                    LocalFileInputSource source(name);
                    parser.parse(source);
                } catch (...) {
                    // Frees the transcoded name and passes the exception on to the parse's own catch.
                    XMLString::release(&name);
                    throw;
                }
                XMLString::release(&name);
            } else {
                XMLCh* id = XMLString::transcode(search.c_str());
                MemBufInputSource source(data->data(), data->size(), id, false);
                XMLString::release(&id);
                parser.parse(source);
            }
            if (errorText.empty()) {
                DocumentShare share = adoptDocument(parser.adoptDocument());
                if (share) {
                    setDocument(share);
                    ok = true;
                }
            } else if (validates && parser.getDocument() && !parser.getDocument()->getDoctype()) {
                // A well-formed document without a DTD fails only because
                // validation is on; say so before the parser's errors.
                errorText = "The document has no DTD and validation is on ($parservalidates); turn it off to load a "
                            "well-formed document without one."
                    + errorText;
            }
        } catch (const XMLErrs::Codes) {
            // Reported by the parser already.
        } catch (const TooDeep&) {
            if (!errorText.empty())
                errorText += '\r';
            errorText += depthErrorText();
        } catch (const TooManyAttributes&) {
            if (!errorText.empty())
                errorText += '\r';
            errorText += loadStringWith(8126, std::to_string(kMaxElementAttributes));
        } catch (const ExpansionTooLarge&) {
            if (!errorText.empty())
                errorText += '\r';
            errorText += loadStringWith(8120, std::to_string(kEntityExpansionCharacters));
        } catch (const XMLException& e) {
            if (!errorText.empty())
                errorText += '\r';
            errorText += domToBytes(domText(e.getMessage()));
        } catch (const DOMException& e) {
            if (!errorText.empty())
                errorText += '\r';
            errorText += domToBytes(domText(e.getMessage()));
        } catch (...) {
            // Anything else the parser throws (out of memory in practice) is the general error text.
            if (!errorText.empty())
                errorText += '\r';
            errorText += loadString(8000);
        }
        if (!ok && errorText.empty())
            errorText = loadString(8000);
    }
    p.setText(errorParam, errorText);
    return ok;
}

} // namespace quenrow
