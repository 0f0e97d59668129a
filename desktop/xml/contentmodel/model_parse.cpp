// Reading a DTD or a schema into grammars of the XML library. External
// entities (other DTD files, imported and included schema documents) never
// come from the file system or the network: they come from the caller's
// entity list, and every one the list lacks is added to it as an unresolved
// row so that one call collects them all ("UE"). A DTD is read through a
// small generated document whose DOCTYPE names a system id that the resolver
// answers from memory, so no temporary file is written.

#include "content_model.h"
#include "host_list.h"

#include "../dom_document.h"
#include "../subset_entity.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLEntityHandler.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/framework/XMLErrorReporter.hpp>
#include <xercesc/framework/XMLGrammarDescription.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/internal/XMLScannerResolver.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/util/RefHash2KeysTableOf.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLURL.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xercesc/validators/DTD/DTDValidator.hpp>
#include <xercesc/validators/common/GrammarResolver.hpp>
#include <xercesc/validators/schema/SchemaGrammar.hpp>
#include <xercesc/validators/schema/SchemaInfo.hpp>
#include <xercesc/validators/schema/TraverseSchema.hpp>
#include <xercesc/validators/schema/XSDDOMParser.hpp>

#include <sys/stat.h>

#include <map>

#include <deque>
#include <fstream>
#include <sstream>

namespace quenrow {

using namespace xercesc;

namespace {

// Entity expansions one parse may make. DTDs and schema documents declare
// a grammar and carry no data, so they need few; each expansion costs the
// library a reader with buffers of some 170 KB.
constexpr XMLSize_t kEntityExpansionLimit = 1000;
const XMLByte kBlank[] = { ' ' };
const char16_t kBlankId[] = u"quenrow";
// The system id of the DTD being read; the resolver serves it from memory.
const char16_t kDtdId[] = u"quenrow-dtd";
const char16_t kUtf16[] = u"UTF-16LE";

const XMLCh* x(const char16_t* text)
{
    return reinterpret_cast<const XMLCh*>(text);
}

InputSource* blankSource(const XMLCh* systemId)
{
    return new MemBufInputSource(kBlank, 1, systemId ? systemId : x(kBlankId), false);
}

// Bytes of an entity as handed to the parser: host text goes as UTF-16 with
// its encoding forced (the host has already decoded it), raw bytes as they
// are (the parser detects their encoding).
struct EntityBytes {
    std::string bytes;
    bool utf16 = false;
    static EntityBytes ofText(const DomText& text)
    {
        EntityBytes out;
        out.bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
        out.utf16 = true;
        return out;
    }
};

InputSource* sourceOver(const EntityBytes& data, const XMLCh* systemId)
{
    auto* source = new MemBufInputSource(
        reinterpret_cast<const XMLByte*>(data.bytes.data()), data.bytes.size(), systemId, false);
    if (data.utf16)
        source->setEncoding(x(kUtf16));
    return source;
}

Bytes parseErrorText(const XMLCh* message, const XMLCh* systemId, XMLFileLoc line, XMLFileLoc column)
{
    const Bytes text = domToBytes(domText(message));
    if (text.find("___Plumbrae") != Bytes::npos)
        return Bytes();
    return "\r\n" + loadString(10015) + std::to_string(line) + loadString(10016) + std::to_string(column)
        + loadString(10017) + domToBytes(domText(systemId)) + "\r\n" + loadString(10018) + text;
}

// The library reports an exceeded entity expansion limit as an error,
// resets its count and goes on expanding: nested entities would still
// expand to millions of characters. A parser stops at that report by
// throwing the code, which its scan catches as a first fatal error.
void stopAtExpansionLimit(unsigned int code)
{
    if (code == XMLErrs::EntityExpansionLimitExceeded)
        throw static_cast<XMLErrs::Codes>(code);
}

// A general entity keeps the references in its value, and every use of it
// (content, an attribute default) expands them all again; the library
// counts only some of those expansions, and each costs it a new reader.
// The expansions of each entity are counted here from the declarations,
// so entities nested to expand more often than the limit end the parse at
// a declaration, before any use. A value may name an entity declared
// later: when that one is declared, its expansions are added to every
// entity that named it, and on up to theirs.
class DeclaredExpansions {
public:
    // Takes one declaration; false once an entity expands more often than
    // the limit.
    bool add(const DTDEntityDecl& decl, bool isPEDecl, bool isIgnored)
    {
        const XMLCh* value = decl.getValue();
        if (isPEDecl || isIgnored || !value)
            return true;
        const DomText name(reinterpret_cast<const char16_t*>(decl.getName()));
        if (m_expansions.count(name))
            return true;
        std::map<DomText, XMLSize_t> named;
        const XMLSize_t length = decl.getValueLen();
        for (XMLSize_t i = 0; i < length; ++i) {
            if (value[i] != u'&' || i + 1 >= length || value[i + 1] == u'#')
                continue;
            XMLSize_t end = i + 1;
            while (end < length && value[end] != u';')
                ++end;
            ++named[DomText(reinterpret_cast<const char16_t*>(value + i + 1), end - i - 1)];
            i = end;
        }
        XMLSize_t count = 0;
        for (const auto& [reference, times] : named) {
            const auto known = m_expansions.find(reference);
            count += times * (1 + (known != m_expansions.end() ? known->second : 0));
            if (reference != name)
                m_namedBy[reference].emplace_back(name, times);
            if (count > kEntityExpansionLimit)
                return false;
        }
        m_expansions.emplace(name, count);
        return addExpansions(name, count);
    }

private:
    // Adds `added` expansions of `entity` to each entity whose value names
    // it (times the number of times it does), and so on up. Every step adds
    // at least one to a count that ends the parse past the limit, so the
    // walk is bounded even through entities that name each other.
    bool addExpansions(const DomText& entity, XMLSize_t added)
    {
        std::vector<std::pair<DomText, XMLSize_t>> work { { entity, added } };
        while (!work.empty()) {
            auto [named, more] = std::move(work.back());
            work.pop_back();
            if (more == 0)
                continue;
            const auto referrers = m_namedBy.find(named);
            if (referrers == m_namedBy.end())
                continue;
            for (const auto& [referrer, times] : referrers->second) {
                auto counted = m_expansions.find(referrer);
                if (counted == m_expansions.end())
                    continue;
                counted->second += times * more;
                if (counted->second > kEntityExpansionLimit)
                    return false;
                work.emplace_back(referrer, times * more);
            }
        }
        return true;
    }

    // The expansions of each declared general entity, and for each name the
    // entities whose values name it, with how many times.
    std::map<DomText, XMLSize_t> m_expansions;
    std::map<DomText, std::vector<std::pair<DomText, XMLSize_t>>> m_namedBy;
};

// Ends a parse that went over the limit with its report in the parser's
// text: the code thrown is taken by the scan as a first fatal error.
[[noreturn]] void overExpansionLimit(Bytes& text, bool& overLimit)
{
    overLimit = true;
    text += "\r\n" + loadStringWith(8125, std::to_string(kEntityExpansionLimit));
    throw XMLErrs::EntityExpansionLimitExceeded;
}

} // namespace

// The caller's entity list during one parse: answers the parser's requests
// for external entities and goes back into its parameter at the end with
// every row added on the way.
class EntityListHolder {
public:
    EntityListHolder(Params& p, qlong param)
        : m_p(p)
        , m_param(param)
    {
        paramList(p, param, list);
        if (list.colCnt() == 0) {
            listColumn(list, kFftCharacter, "entityId");
            listColumn(list, kFftBoolean, "resolved");
            listColumn(list, kFftCharacter, "entityData");
            listColumn(list, kFftCharacter, "targetNamespace");
            listColumn(list, kFftCharacter, "include");
        }
    }
    ~EntityListHolder()
    {
        if (m_p.has(m_param))
            setListParam(m_p, m_param, list);
    }
    EntityListHolder(const EntityListHolder&) = delete;
    EntityListHolder& operator=(const EntityListHolder&) = delete;

    // The pass-through id and the bytes it stands for (the DTD being read).
    void setPassThrough(const DomText& id, EntityBytes data)
    {
        m_passId = id;
        m_passData = std::move(data);
    }

    InputSource* resolve(const XMLCh* systemId, const XMLCh* baseUri, bool traversing, bool* served)
    {
        const DomText id = domText(systemId);
        if (!m_passId.empty() && id == m_passId)
            return sourceOver(m_passData, systemId);
        const qlong rows = list.rowCnt();
        for (qlong row = 1; row <= rows; ++row) {
            EXTfldval cell;
            list.getColVal(row, 1, static_cast<ffttype>(kFftCharacter), 0, cell);
            if (valueToDom(cell) != id)
                continue;
            if (!cellBool(list, row, 2)) {
                unresolved = true;
                return blankSource(systemId);
            }
            EXTfldval data;
            list.getColVal(row, 3, static_cast<ffttype>(kFftCharacter), 0, data);
            m_served.push_back(EntityBytes::ofText(valueToDom(data)));
            if (served)
                *served = true;
            return sourceOver(m_served.back(), systemId);
        }
        if (traversing && !isHttp(id)) {
            // Relative references inside a schema fetched from an http
            // location are looked up under their absolute URL.
            try {
                if (baseUri && *baseUri) {
                    XMLURL url(baseUri, systemId);
                    const DomText full = domText(url.getURLText());
                    if (!url.isRelative() && isHttp(full))
                        return resolve(x(full.c_str()), nullptr, traversing, served);
                }
            } catch (...) {
                // A URL the library cannot build counts as not found.
            }
        }
        const qlong row = list.insertRow();
        if (row > 0) {
            EXTfldval cell;
            domToValue(cell, id);
            list.putColVal(row, 1, cell);
            putBool(list, row, 2, false);
        }
        unresolved = true;
        return blankSource(x(kBlankId));
    }

    // Marks the last row whose entityId is `location`.
    void mark(const XMLCh* location, qlong column, const DomText& text)
    {
        const DomText id = domText(location);
        for (qlong row = list.rowCnt(); row >= 1; --row) {
            EXTfldval cell;
            list.getColVal(row, 1, static_cast<ffttype>(kFftCharacter), 0, cell);
            if (valueToDom(cell) == id) {
                EXTfldval value;
                domToValue(value, text);
                list.putColVal(row, static_cast<qshort>(column), value);
                return;
            }
        }
    }

    EXTqlist list;
    bool unresolved = false;

private:
    static bool isHttp(const DomText& id)
    {
        DomText lower = id;
        for (char16_t& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char16_t>(c + 32);
        return lower.find(u"http://") != DomText::npos;
    }

    Params& m_p;
    qlong m_param;
    DomText m_passId;
    EntityBytes m_passData;
    // Bytes of served entities stay here for the whole parse.
    std::deque<EntityBytes> m_served;
};

namespace {

class DtdEntityResolver : public XMLEntityResolver {
public:
    explicit DtdEntityResolver(EntityListHolder& holder)
        : m_holder(holder)
    {
    }
    InputSource* resolveEntity(XMLResourceIdentifier* resource) override
    {
        return m_holder.resolve(resource->getSystemId(), resource->getBaseURI(), false, nullptr);
    }

private:
    EntityListHolder& m_holder;
};

// Prefix declarations (xmlns:p) of an element into the content model.
void recordPrefixes(const DOMElement* root, ContentModelObject& model)
{
    if (!root)
        return;
    DOMNamedNodeMap* attributes = root->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        const DomText name = domText(attributes->item(i)->getNodeName());
        if (name.rfind(u"xmlns:", 0) == 0)
            model.newPrefix(domToBytes(name.substr(6)), domToBytes(domText(attributes->item(i)->getNodeValue())));
    }
}

class BlankResolver : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier* resource) override
    {
        return blankSource(resource->getSystemId());
    }
};

// The parser of recordServedPrefixes: reports are dropped, but the
// expansion limit ends the parse.
class PrefixParser : public XercesDOMParser {
public:
    void error(const unsigned int code, const XMLCh* const, const XMLErrorReporter::ErrTypes, const XMLCh* const,
        const XMLCh* const, const XMLCh* const, const XMLFileLoc, const XMLFileLoc) override
    {
        stopAtExpansionLimit(code);
    }
    void entityDecl(const DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override
    {
        XercesDOMParser::entityDecl(decl, isPEDecl, isIgnored);
        if (!m_declared.add(decl, isPEDecl, isIgnored))
            throw XMLErrs::EntityExpansionLimitExceeded;
    }

private:
    DeclaredExpansions m_declared;
};

// The prefixes of a served schema document: its root element's xmlns:
// attributes, read by a parser that fetches nothing.
void recordServedPrefixes(const InputSource& source, ContentModelObject& model)
{
    try {
        BlankResolver blank;
        SecurityManager security;
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        PrefixParser parser;
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setDoNamespaces(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.setXMLEntityResolver(&blank);
        parser.setSecurityManager(&security);
        parser.parse(source);
        if (DOMDocument* document = parser.getDocument())
            recordPrefixes(document->getDocumentElement(), model);
    } catch (...) {
        // A document the traversal cannot read either records nothing.
    }
}

// Entity requests of the schema parser and of the schema traversal: served
// from the list; imports, includes and redefines are marked in it.
class SchemaEntityHandler : public XMLEntityHandler {
public:
    SchemaEntityHandler(EntityListHolder& holder, ContentModelObject& model)
        : m_holder(holder)
        , m_model(model)
    {
    }

    bool traversing = false;

    InputSource* resolveEntity(XMLResourceIdentifier* resource) override
    {
        bool served = false;
        InputSource* source = m_holder.resolve(resource->getSystemId(), resource->getBaseURI(), traversing, &served);
        switch (resource->getResourceIdentifierType()) {
        case XMLResourceIdentifier::SchemaImport:
            m_holder.mark(resource->getSystemId(), 4, domText(resource->getNameSpace()));
            break;
        case XMLResourceIdentifier::SchemaInclude:
        case XMLResourceIdentifier::SchemaRedefine:
            m_holder.mark(resource->getSystemId(), 5, u"true");
            break;
        default:
            return source;
        }
        if (served && source)
            recordServedPrefixes(*source, m_model);
        return source;
    }
    void endInputSource(const InputSource&) override { }
    bool expandSystemId(const XMLCh* const, XMLBuffer&) override { return false; }
    void resetEntities() override { }
    void startInputSource(const InputSource&) override { }

private:
    EntityListHolder& m_holder;
    ContentModelObject& m_model;
};

class SilentHandler : public ErrorHandler {
public:
    void warning(const SAXParseException&) override { }
    void error(const SAXParseException&) override { }
    void fatalError(const SAXParseException&) override { }
    void resetErrors() override { }
};

// The DTD parser: every report, warnings included, is added to its text.
class DtdParser : public SAXParser {
public:
    explicit DtdParser(DTDValidator* validator)
        : SAXParser(validator)
    {
        setErrorHandler(&m_silent);
        // The scanner reports declarations to a handler only when it has
        // one: entityDecl below counts expansions.
        const_cast<XMLScanner&>(getScanner()).setDocTypeHandler(this);
    }
    void error(const unsigned int code, const XMLCh* const, const XMLErrorReporter::ErrTypes,
        const XMLCh* const message, const XMLCh* const systemId, const XMLCh* const, const XMLFileLoc line,
        const XMLFileLoc column) override
    {
        text += parseErrorText(message, systemId, line, column);
        if (code == XMLErrs::EntityExpansionLimitExceeded)
            overLimit = true;
        stopAtExpansionLimit(code);
    }

    // Counted from the declarations: see DeclaredExpansions.
    void entityDecl(const DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override
    {
        SAXParser::entityDecl(decl, isPEDecl, isIgnored);
        if (!m_declared.add(decl, isPEDecl, isIgnored))
            overExpansionLimit(text, overLimit);
    }

    // See SubsetEntity.
    void startExtSubset() override
    {
        SAXParser::startExtSubset();
        m_subsetEntity.take(getScanner());
    }

    Bytes text;
    // The parse ended at the expansion limit: what it built is incomplete.
    bool overLimit = false;

private:
    SilentHandler m_silent;
    DeclaredExpansions m_declared;
    SubsetEntity m_subsetEntity;
};

// The schema document parser: warnings are skipped.
class SchemaDocumentParser : public XSDDOMParser {
public:
    SchemaDocumentParser() { setErrorHandler(&m_silent); }
    void error(const unsigned int code, const XMLCh* const domain, const XMLErrorReporter::ErrTypes type,
        const XMLCh* const message, const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc line,
        const XMLFileLoc column) override
    {
        XSDDOMParser::error(code, domain, type, message, systemId, publicId, line, column);
        if (type != XMLErrorReporter::ErrType_Warning)
            text += parseErrorText(message, systemId, line, column);
        if (code == XMLErrs::EntityExpansionLimitExceeded)
            overLimit = true;
        stopAtExpansionLimit(code);
    }
    // The document's own DOCTYPE may nest entities too: counted from the
    // declarations, as for a DTD.
    void entityDecl(const DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override
    {
        XSDDOMParser::entityDecl(decl, isPEDecl, isIgnored);
        if (!m_declared.add(decl, isPEDecl, isIgnored))
            overExpansionLimit(text, overLimit);
    }
    Bytes text;
    // The parse ended at the expansion limit: what it built is incomplete.
    bool overLimit = false;

private:
    SilentHandler m_silent;
    DeclaredExpansions m_declared;
};

// Errors and fatal errors met while the schema grammar is built.
class SchemaErrorReporter : public XMLErrorReporter {
public:
    void error(const unsigned int, const XMLCh* const, const XMLErrorReporter::ErrTypes type,
        const XMLCh* const message, const XMLCh* const systemId, const XMLCh* const, const XMLFileLoc line,
        const XMLFileLoc column) override
    {
        if (type != XMLErrorReporter::ErrType_Warning)
            text += parseErrorText(message, systemId, line, column);
    }
    void resetErrors() override { }
    Bytes text;
};

class DtdOwner : public GrammarOwner {
public:
    DtdOwner()
        : parser(new DTDValidator())
    {
    }
    SecurityManager security;
    DtdParser parser;
};

class SchemaOwner : public GrammarOwner {
public:
    SchemaOwner()
        : resolver(new GrammarResolver(nullptr))
        , cachedInfo(new RefHash2KeysTableOf<SchemaInfo>(29, true))
        , info(new RefHash2KeysTableOf<SchemaInfo>(29, true))
    {
        scanner = XMLScannerResolver::getDefaultScanner(nullptr, resolver.get());
        // The traversal and the table share the resolver's URI pool.
        scanner->setURIStringPool(resolver->getStringPool());
        security.setEntityExpansionLimit(kEntityExpansionLimit);
        scanner->setSecurityManager(&security);
        scanner->setDisableDefaultEntityResolution(true);
    }
    ~SchemaOwner() override
    {
        delete scanner;
        info.reset();
        cachedInfo.reset();
        resolver.reset();
    }
    SchemaOwner(const SchemaOwner&) = delete;
    SchemaOwner& operator=(const SchemaOwner&) = delete;

    SecurityManager security;
    std::unique_ptr<GrammarResolver> resolver;
    std::unique_ptr<RefHash2KeysTableOf<SchemaInfo>> cachedInfo;
    std::unique_ptr<RefHash2KeysTableOf<SchemaInfo>> info;
    XMLScanner* scanner = nullptr;
};

bool fileExists(const std::string& path)
{
    struct stat info { };
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A name that can stand in the generated document as it is.
bool plainName(const DomText& name)
{
    if (name.empty())
        return false;
    for (char16_t c : name)
        if (c <= ' ' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '&' || c == '[' || c == ']' || c == '%'
            || c == '/' || c == '=' || c == '?' || c == '!')
            return false;
    return true;
}

} // namespace

// One run of the parse step of $parsedtd or $parseschema.
struct ParseStep {
    ContentModelObject& model;
    Params& p;

    // PathOrData: a path (shorter than 256 characters, naming an existing
    // file) or the DTD or schema itself.
    bool source(std::string& path, EntityBytes& data)
    {
        fldval* raw = p.raw(1);
        if (!raw) {
            setModelError(p, 2, 8032);
            return false;
        }
        EXTfldval value(raw);
        ffttype type = 0;
        value.getType(type);
        if (type == kFftBinary) {
            const std::vector<qbyte> bytes = p.binary(1);
            data.bytes.assign(bytes.begin(), bytes.end());
            data.utf16 = false;
        } else {
            const DomText text = valueToDom(value);
            if (text.size() < 256) {
                const std::string file = hostPathToFile(p.text(1));
                if (fileExists(file))
                    path = file;
            }
            if (path.empty())
                data = EntityBytes::ofText(text);
        }
        if (path.empty() && data.bytes.empty()) {
            setModelError(p, 2, 8032);
            return false;
        }
        return true;
    }

    std::string searchDir()
    {
        std::string dir = hostPathToFile(p.text(5));
        if (dir.empty())
            dir = hostPathToFile(evalSys(115, p.eci())) + "xerces/";
        if (dir.back() != '/')
            dir += '/';
        return dir;
    }

    static bool readFile(const std::string& path, EntityBytes& data)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::stringstream s;
        s << in.rdbuf();
        data.bytes = s.str();
        data.utf16 = false;
        return true;
    }

    Grammar* dtd(DtdOwner& owner)
    {
        std::string path;
        EntityBytes data;
        if (!source(path, data))
            return nullptr;
        std::string dir;
        if (!path.empty()) {
            if (!readFile(path, data)) {
                setModelError(p, 2, 8027);
                return nullptr;
            }
            dir = path.substr(0, path.rfind('/') + 1);
        } else {
            dir = searchDir();
        }
        // The root element named by a one-row RootElement list.
        DomText root = u"___Plumbrae";
        EXTqlist roots;
        if (paramList(p, 3, roots) && roots.rowCnt() == 1) {
            EXTfldval cell;
            roots.getColVal(1, 1, static_cast<ffttype>(kFftCharacter), 0, cell);
            const DomText name = valueToDom(cell);
            // A name that would change the document keeps the dummy root.
            if (plainName(name))
                root = name;
        }
        const DomText dtdId = bytesToDom(dir) + kDtdId;
        const DomText document = u"<?xml version='1.0' encoding='WINDOWS-1252'?>\n<!DOCTYPE " + root + u" SYSTEM \""
            + dtdId + u"\">\n<" + root + u"/>";
        EntityListHolder holder(p, 4);
        holder.setPassThrough(dtdId, data);
        DtdEntityResolver resolver(holder);
        DtdParser& parser = owner.parser;
        Bytes error;
        try {
            owner.security.setEntityExpansionLimit(kEntityExpansionLimit);
            parser.setSecurityManager(&owner.security);
            parser.setXMLEntityResolver(&resolver);
            parser.setDisableDefaultEntityResolution(true);
            parser.setValidationScheme(SAXParser::Val_Auto);
            parser.setDoNamespaces(false);
            const EntityBytes generated = EntityBytes::ofText(document);
            const DomText id = bytesToDom(dir);
            std::unique_ptr<InputSource> input(sourceOver(generated, x(id.c_str())));
            parser.parse(*input);
        } catch (const XMLException& e) {
            error = domToBytes(domText(e.getMessage()));
        } catch (...) {
            // Anything else the parser throws (out of memory in practice) is the general error text.
            error = loadString(8000);
        }
        parser.setXMLEntityResolver(nullptr);
        if (!error.empty()) {
            p.setText(2, error);
            return nullptr;
        }
        if (holder.unresolved) {
            setModelError(p, 2, 8034);
            return nullptr;
        }
        if (parser.overLimit) {
            p.setText(2, parser.text);
            return nullptr;
        }
        Grammar* grammar = parser.getValidator().getGrammar();
        if (!grammar)
            grammar = parser.getRootGrammar();
        if (!grammar || grammar->getGrammarType() != Grammar::DTDGrammarType) {
            p.setText(2, parser.text.empty() ? loadString(8000) : parser.text);
            return nullptr;
        }
        return grammar;
    }

    Grammar* schema(SchemaOwner& owner)
    {
        std::string path;
        EntityBytes data;
        if (!source(path, data))
            return nullptr;
        EntityListHolder holder(p, 4);
        SchemaEntityHandler handler(holder, model);
        Bytes error;
        SchemaGrammar* result = nullptr;
        try {
            SecurityManager security;
            security.setEntityExpansionLimit(kEntityExpansionLimit);
            SchemaDocumentParser parser;
            parser.setValidationScheme(XercesDOMParser::Val_Never);
            parser.setDoNamespaces(true);
            parser.setUserEntityHandler(&handler);
            parser.setDisableDefaultEntityResolution(true);
            parser.setSecurityManager(&security);
            if (!path.empty()) {
                XMLCh* name = XMLString::transcode(path.c_str());
                std::unique_ptr<InputSource> input;
                try {
                    input.reset(new LocalFileInputSource(name));
                } catch (...) {
                    // Frees the transcoded name and passes the exception on to the step's own catch.
                    XMLString::release(&name);
                    throw;
                }
                XMLString::release(&name);
                parser.parse(*input);
            } else {
                const DomText id = bytesToDom(searchDir());
                std::unique_ptr<InputSource> input(sourceOver(data, x(id.c_str())));
                parser.parse(*input);
            }
            if (holder.unresolved) {
                setModelError(p, 2, 8034);
                return nullptr;
            }
            DOMDocument* document = parser.getDocument();
            DOMElement* root = document ? document->getDocumentElement() : nullptr;
            if (!root || parser.overLimit) {
                p.setText(2, parser.text.empty() ? loadString(8104) : parser.text);
                return nullptr;
            }
            recordPrefixes(root, model);
            XMLScanner* scanner = owner.scanner;
            scanner->setDoNamespaces(true);
            scanner->setDoSchema(true);
            scanner->setEntityHandler(&handler);
            auto* grammar = new SchemaGrammar();
            static_cast<XMLSchemaDescription*>(grammar->getGrammarDescription())->setLocationHints(x(kBlankId));
            SchemaErrorReporter reporter;
            handler.traversing = true;
            try {
                TraverseSchema traverse(root, scanner->getURIStringPool(), grammar, owner.resolver.get(),
                    owner.cachedInfo.get(), owner.info.get(), scanner, x(kBlankId), &handler, &reporter);
            } catch (...) {
                // What the traversal built stands; its errors are in the reporter.
            }
            handler.traversing = false;
            scanner->setEntityHandler(nullptr);
            // The resolver owns the grammar once it holds it.
            Grammar* held = owner.resolver->getGrammar(grammar->getGrammarDescription()->getGrammarKey());
            if (!held) {
                owner.resolver->putGrammar(grammar);
            } else if (held != grammar) {
                delete grammar;
                grammar = nullptr;
            }
            if (holder.unresolved) {
                setModelError(p, 2, 8034);
                return nullptr;
            }
            if (!reporter.text.empty()) {
                p.setText(2, reporter.text);
                return nullptr;
            }
            if (!grammar) {
                p.setText(2, parser.text.empty() ? loadString(8000) : parser.text);
                return nullptr;
            }
            result = grammar;
        } catch (const XMLException& e) {
            error = domToBytes(domText(e.getMessage()));
        } catch (const DOMException& e) {
            DomError dom;
            dom.code = static_cast<int>(e.code);
            error = domErrorText(dom);
        } catch (...) {
            // Anything else the parser throws (out of memory in practice) is the general error text.
            error = loadString(8000);
        }
        if (!error.empty()) {
            p.setText(2, error);
            return nullptr;
        }
        return result;
    }
};

void ContentModelObject::parse(Params& p, bool schema)
{
    discard(schema);
    p.clearText(2);
    EXTfldval* dump = nullptr;
    std::unique_ptr<EXTfldval> dumpValue;
    if (fldval* raw = p.raw(6)) {
        dumpValue = std::make_unique<EXTfldval>(raw);
        dumpValue->setChar("", 0);
        dump = dumpValue.get();
    }
    ParseStep step { *this, p };
    Grammar* grammar = nullptr;
    try {
        if (schema) {
            auto owner = std::make_unique<SchemaOwner>();
            grammar = step.schema(*owner);
            m_scanner = owner->scanner;
            m_resolver = owner->resolver.get();
            m_owner = std::move(owner);
        } else {
            auto owner = std::make_unique<DtdOwner>();
            grammar = step.dtd(*owner);
            m_owner = std::move(owner);
        }
    } catch (...) {
        // Nothing leaves the call; a throw outside the parse is the model's general error.
        grammar = nullptr;
        setModelError(p, 2, 8000);
    }
    if (!grammar) {
        discard(false);
        p.returnLong(0);
        return;
    }
    m_grammar = grammar;
    const bool built = buildTable(p, dump);
    const bool ok = built && settleRoot(p);
    if (dump && built)
        ECOsetParameterChanged(p.eci(), 6);
    p.returnLong(ok ? 1 : 0);
}

qlong ContentModelObject::emptyUriId() const
{
    return m_scanner ? static_cast<qlong>(m_scanner->getEmptyNamespaceId()) : -1;
}

} // namespace quenrow
