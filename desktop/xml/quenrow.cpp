// The XML external's entry procedure: the vocabulary it announces, one holder
// per host object key, the set-up of the XML library, and the parameter,
// result and text conventions shared by every class.

#include "quenrow.h"

#include "class_rows.h"

#include "desktop/library_entry.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include <cstring>
#include <new>

namespace quenrow {

namespace {

constexpr qlong kConnectFlags = 525;
constexpr qlong kVersion = 0x10002;

// clang-format off
// One row per object: id, name resource, flags, group resource.
const qlong kObjects[] = {
    kContentModel, kContentModel, 0, 0,
    kDocument, kDocument, 0, 0,
    kDocumentFragment, kDocumentFragment, 0, 1001,
    kDocumentType, kDocumentType, 0, 1001,
    kEntityReference, kEntityReference, 0, 1001,
    kElement, kElement, 0, 1001,
    kAttribute, kAttribute, 0, 1001,
    kProcessingInstruction, kProcessingInstruction, 0, 1001,
    kComment, kComment, 0, 1001,
    kText, kText, 0, 1001,
    kCDATASection, kCDATASection, 0, 1001,
    kEntity, kEntity, 0, 1001,
    kNotation, kNotation, 0, 1001,
    kNodeList, kNodeList, 0, 1001,
    kNamedNodeMap, kNamedNodeMap, 0, 1001,
};
// clang-format on

// The library's description: the tables of every class come from its rows.
const desktop::LibraryDescription& library()
{
    // Both statics are built on the first call and last as long as the process. The tables
    // therefore outlive every use of the description that names them.
    static const std::vector<desktop::ObjectTables> objects = [] {
        std::vector<desktop::ObjectTables> tables;
        // The class ids from kDocument to kValidatingDocument are walked as one unbroken run of
        // numbers. construct accepts the same range, so a class id added outside it gets neither
        // tables nor objects.
        for (qlong id = kDocument; id <= kValidatingDocument; ++id)
            tables.push_back({ .objectId = id, .properties = reportedProperties(id), .methods = reportedMethods(id) });
        return tables;
    }();
    static const desktop::LibraryDescription description {
        .nameText = 1000,
        .infoAnswer = 0,
        .objects = objects,
        .staticMethods = reportedStaticMethods(),
        .objectRows = kObjects,
        .constantPrefixText = 9499,
        .firstConstantText = 9500,
        .lastConstantText = 9519,
        .iconId = 1,
        .version = kVersion,
    };
    return description;
}

// The holder of one host object key; several may share one object.
struct DomObjectRef {
    // May be null. entry tests it before a property or method message reaches the object.
    DomObject* object = nullptr;
    qlong key = 0;
};

// Drops one reference and deletes the object when that was the last. Null is accepted, so a holder
// without an object needs no test of its own.
void releaseObject(DomObject* object)
{
    if (object && --object->refCount == 0)
        delete object;
}

DomObjectRef* findHolder(EXTCompInfo* eci, qlong key)
{
    return static_cast<DomObjectRef*>(ECOfindObject(eci->mInstanceKey, key));
}

// Files a new holder, with its object, under the host's key. A result of 0 means the class id is
// outside this library's range; the other paths answer 1. The object's count has to start at one,
// standing for this holder, because destruct gives back exactly one reference.
qlong construct(EXTCompInfo* eci, qlong key)
{
    const qlong classId = eci->mCompId;
    if (classId < kDocument || classId > kValidatingDocument)
        return 0;
    // A key that already has a holder keeps its object, so a repeated construct neither replaces
    // nor leaks it.
    if (findHolder(eci, key))
        return 1;
    auto* holder = new (std::nothrow) DomObjectRef;
    if (!holder)
        return 1;
    holder->key = key;
    holder->object = createDomObject(classId, key);
    // The host table did not take the holder, so nothing else would ever free it or its object.
    if (!ECOinsertObject(eci->mInstanceKey, key, holder)) {
        releaseObject(holder->object);
        delete holder;
    }
    return 1;
}

// Takes the holder out of the host's table before freeing it, so no later lookup can find it. The
// object itself lives on while another holder, or a method still running on it, has a reference.
void destruct(EXTCompInfo* eci, qlong key)
{
    auto* holder = static_cast<DomObjectRef*>(ECOremoveObject(eci->mInstanceKey, key));
    if (!holder)
        return;
    releaseObject(holder->object);
    delete holder;
}

// keys[0] is the source and keys[1] the destination. The copy shares the source's object instead
// of cloning it: an object with one holder goes from a count of 1 to 2, and a change made through
// either key is seen through both.
void copyInstance(EXTCompInfo* eci, const qlong* keys)
{
    if (!keys)
        return;
    DomObjectRef* source = findHolder(eci, keys[0]);
    if (!source)
        return;
    if (DomObjectRef* target = findHolder(eci, keys[1])) {
        if (target == source)
            return;
        // The new reference is taken before the old one is dropped. If both holders already share
        // the object, its count goes from 2 to 3 and back to 2, and never nears zero on the way.
        if (source->object)
            ++source->object->refCount;
        releaseObject(target->object);
        target->object = source->object;
        // A shared object has a single key field, so it now names the holder copied to last.
        if (target->object)
            target->object->key = keys[1];
        return;
    }
    auto* copy = new (std::nothrow) DomObjectRef;
    if (!copy)
        return;
    copy->key = keys[1];
    copy->object = source->object;
    if (copy->object) {
        ++copy->object->refCount;
        copy->object->key = keys[1];
    }
    if (!ECOinsertObject(eci->mInstanceKey, keys[1], copy)) {
        releaseObject(copy->object);
        delete copy;
    }
}

qlong entry(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // Component messages name their object by its 32-bit key in lParam.
    const qlong key = static_cast<qlong>(lParam);
    // Standard queries are answered from the library description first; the switch sees only what
    // that leaves unanswered.
    if (const auto answer = desktop::answerStandardQuery(library(), message, wParam, eci))
        return *answer;
    switch (message) {
    case ECM_GETCOMPID:
        // No object is offered to the runtime's object list.
        return 0;
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY: {
        DomObjectRef* holder = findHolder(eci, key);
        if (!holder || !holder->object)
            return 0;
        Params p(eci);
        return answerPropertyMessage(*holder->object, message, p);
    }
    case ECM_METHODCALL: {
        DomObjectRef* holder = findHolder(eci, key);
        // A method call whose key has no holder is not aimed at an object, so it is tried as a
        // static function.
        if (!holder)
            return callStaticFunction(eci) ? 1 : 0;
        if (holder->object) {
            Params p(eci);
            // Keep the object alive while its method runs (a wrapped result
            // goes through the host, which may re-enter and destroy holders).
            struct Hold {
                DomObject* object;
                explicit Hold(DomObject* o)
                    : object(o)
                {
                    ++object->refCount;
                }
                ~Hold() { releaseObject(object); }
                // A copied Hold would release the same reference twice.
                Hold(const Hold&) = delete;
                Hold& operator=(const Hold&) = delete;
            } hold(holder->object);
            // The object is reached through hold, not holder, because the method may cause the
            // holder to be deleted. If that was the last holder, the count goes from 2 to 1 there
            // and to 0 when hold leaves scope, which deletes the object only after the method has
            // returned.
            runMethodCall(*hold.object, p);
        }
        return 1;
    }
    case ECM_OBJCONSTRUCT:
        // Also called on connect, so it has to bear being repeated.
        ensureXmlLibrary();
        return construct(eci, key);
    case ECM_OBJDESTRUCT:
        // Only a wParam of 1 removes the holder; other values are acknowledged and leave it in
        // place.
        if (wParam == 1)
            destruct(eci, key);
        return 1;
    case ECM_COPYINSTANCE:
        // lParam points to the source and destination keys.
        copyInstance(eci, reinterpret_cast<const qlong*>(lParam));
        break;
    case ECM_CONNECT:
        ensureXmlLibrary();
        return kConnectFlags;
    case ECM_DISCONNECT:
        endXmlLibrary();
        break;
    default:
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, eci);
}

void appendUtf8(std::string& out, char32_t c)
{
    vxutf8::append(out, c);
}

} // namespace

// ---------------------------------------------------------------- text

DomText bytesToDom(const Bytes& bytes)
{
    if (bytes.empty())
        return DomText();
    // The host's converter turns the bytes into UTF-8, and the loop below decodes that into
    // UTF-16.
    CHRconvToEncodedCharacters utf8(
        1, reinterpret_cast<const qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), 2);
    const qbyte* s = utf8.dataPtr();
    const qlong n = utf8.len();
    DomText out;
    // Enough for any input: sequences of one to three bytes give one unit and four bytes give two,
    // so the units never outnumber the bytes.
    out.reserve(static_cast<size_t>(n));
    for (qlong i = 0; i < n;) {
        char32_t c = s[i];
        int extra = 0;
        // The lead byte tells how many bytes follow and keeps only its payload bits. For E2 82 AC,
        // E2 leaves 2 with two bytes to come; adding six bits from each gives 0x82 and then
        // 0x20AC.
        if (c >= 0xF0) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        }
        ++i;
        // The test of i against n keeps a sequence cut short at the end from reading past the
        // buffer.
        for (int k = 0; k < extra && i < n; ++k, ++i)
            c = (c << 6) | (s[i] & 0x3F);
        // Values from 0x10000 up do not fit one unit and become a surrogate pair: 0x1F600 is
        // written as D83D DE00.
        if (c >= 0x10000) {
            out += vxutf16::highSurrogate(c);
            out += vxutf16::lowSurrogate(c);
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// The reverse of bytesToDom: UTF-16 to UTF-8 here, then the host's converter to its own bytes.
Bytes domToBytes(const DomText& text)
{
    if (text.empty())
        return Bytes();
    std::string utf8;
    utf8.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (vxutf16::isHighSurrogate(c) && i + 1 < text.size() && vxutf16::isLowSurrogate(text[i + 1])) {
            c = vxutf16::combine(c, text[i + 1]);
            ++i;
        } else if (vxutf16::isSurrogate(c)) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character takes its place.
            c = 0xFFFD;
        }
        appendUtf8(utf8, c);
    }
    CHRconvFromEncodedCharacters bytes(
        1, reinterpret_cast<const qbyte*>(utf8.data()), static_cast<qlong>(utf8.size()), 2);
    return Bytes(reinterpret_cast<const char*>(bytes.dataPtr()), static_cast<size_t>(bytes.len()));
}

Bytes valueBytes(EXTfldval& value)
{
    const qlong n = value.getCharLen();
    if (n <= 0)
        return Bytes();
    // One byte more than the text, matching the capacity of n + 1 passed to getChar.
    Bytes out(static_cast<size_t>(n) + 1, '\0');
    qlong length = 0;
    value.getChar(n + 1, out.data(), length, 0);
    // The reported length is held between 0 and the buffer size, so resize can only shrink. With n
    // = 5 the buffer has 6 bytes: a length of 5 gives 5, -1 gives 0 and 9 gives 6.
    out.resize(static_cast<size_t>(length < 0 ? 0 : (length > n + 1 ? n + 1 : length)));
    return out;
}

DomText valueToDom(EXTfldval& value)
{
    return bytesToDom(valueBytes(value));
}

void domToValue(EXTfldval& value, const DomText& text)
{
    const Bytes bytes = domToBytes(text);
    value.setChar(bytes.data(), static_cast<qlong>(bytes.size()));
}

Bytes loadString(qlong id)
{
    str255 text;
    RESloadString(ECOglobals().moduleInstance, id, text);
    return Bytes(reinterpret_cast<const char*>(text.chars()), text.length());
}

Bytes loadStringWith(qlong id, const Bytes& insert)
{
    Bytes text = loadString(id);
    // Only the first '$' is replaced, and a text without one comes back unchanged. For text 8120
    // parseInto passes 16 << 20, so a '$' there reads 16777216.
    const size_t at = text.find('$');
    if (at != Bytes::npos)
        text.replace(at, 1, insert);
    return text;
}

Bytes depthErrorText()
{
    return loadStringWith(8124, std::to_string(kMaxDocumentDepth));
}

// The error's own message wins. Without one, codes 1 to 15 map to texts 8501 to 8515, so code 3
// loads 8503; any other code is put into the general text 8013.
Bytes domErrorText(const DomError& error)
{
    if (!error.message.empty())
        return domToBytes(error.message);
    if (error.code >= 1 && error.code <= 15)
        return loadString(8500 + error.code);
    Bytes text = loadString(8013);
    const size_t at = text.find('$');
    if (at != Bytes::npos)
        text.replace(at, 1, std::to_string(error.code));
    return text;
}

// ---------------------------------------------------------------- parameters

fldval* Params::raw(qlong n) const
{
    // Null means the call has no parameter n. Each reader then gives its own default, and setText
    // does nothing.
    tag_EXTParamInfo* p = ECOfindParamNum(m_eci, n);
    return p ? static_cast<fldval*>(p->mValue) : nullptr;
}

Bytes Params::text(qlong n) const
{
    fldval* v = raw(n);
    if (!v)
        return Bytes();
    EXTfldval value(v);
    return valueBytes(value);
}

qlong Params::integer(qlong n) const
{
    fldval* v = raw(n);
    if (!v)
        return 0;
    EXTfldval value(v);
    return value.getLong();
}

bool Params::boolean(qlong n, bool absent) const
{
    fldval* v = raw(n);
    if (!v)
        return absent;
    EXTfldval value(v);
    return value.getLong() != 0;
}

std::vector<qbyte> Params::binary(qlong n) const
{
    std::vector<qbyte> out;
    fldval* v = raw(n);
    if (!v)
        return out;
    EXTfldval value(v);
    const qlong length = value.getBinLen();
    if (length <= 0)
        return out;
    out.resize(static_cast<size_t>(length));
    qlong got = 0;
    value.getBinary(length, out.data(), got);
    // Trims to what was actually delivered, held between 0 and the allocated length.
    out.resize(static_cast<size_t>(got < 0 ? 0 : (got > length ? length : got)));
    return out;
}

DomObject* Params::object(qlong n) const
{
    fldval* v = raw(n);
    if (!v)
        return nullptr;
    EXTfldval value(v);
    const qlong instance = value.getObjInst();
    if (!instance)
        return nullptr;
    // The pointer is borrowed: no reference is added, so a caller that keeps it beyond the call
    // must count one itself. Null covers a missing parameter, an empty reference and a key without
    // a holder here.
    auto* holder = static_cast<DomObjectRef*>(ECOfindObject(m_eci->mInstanceKey, instance));
    return holder ? holder->object : nullptr;
}

void Params::setText(qlong n, const Bytes& text) const
{
    fldval* v = raw(n);
    if (!v)
        return;
    EXTfldval value(v);
    value.setChar(text.data(), static_cast<qlong>(text.size()));
    // Tells the host that the parameter was written to.
    ECOsetParameterChanged(m_eci, static_cast<qshort>(n));
}

// Joins the resource text, a1 and, if not empty, '@' and a2. With the text "Bad ", "x" and "y"
// give "Bad x@y", while "x" alone gives "Bad x".
void Params::setError(qlong n, qlong resource, const Bytes& a1, const Bytes& a2) const
{
    Bytes text = loadString(resource);
    text += a1;
    if (!a2.empty())
        text += "@" + a2;
    setText(n, text);
}

void Params::setDomError(qlong n, const DomError& error) const
{
    setText(n, domErrorText(error));
}

void Params::returnLong(qlong value) const
{
    EXTfldval result;
    result.setLong(value);
    ECOaddParam(m_eci, &result);
}

void Params::returnText(const Bytes& text) const
{
    EXTfldval result;
    result.setChar(text.data(), static_cast<qlong>(text.size()));
    ECOaddParam(m_eci, &result);
}

void Params::returnNullText() const
{
    EXTfldval result;
    result.setNull(static_cast<ffttype>(kFftCharacter), 0);
    ECOaddParam(m_eci, &result);
}

void Params::returnEmpty() const
{
    EXTfldval result;
    result.setEmpty(static_cast<ffttype>(kFftCharacter), 0);
    ECOaddParam(m_eci, &result);
}

// Key 0, which the wrap functions return when there is nothing to wrap, becomes a null object
// reference, so their result can be passed straight in.
void Params::returnObject(qlong key) const
{
    EXTfldval result;
    if (key)
        result.setObjInst(key, 1);
    else
        result.setNull(static_cast<ffttype>(kFftObjectReference), 0);
    ECOaddParam(m_eci, &result);
}

namespace {

qlong classOfNodeType(int type)
{
    // Indexed by the DOM node type, whose numbers run from 1 to 12: type 3 gives kText. The order
    // must follow those numbers; slot 0 only fills the gap.
    static const qlong kClasses[] = { 0, kElement, kAttribute, kText, kCDATASection, kEntityReference, kEntity,
        kProcessingInstruction, kComment, kDocument, kDocumentType, kDocumentFragment, kNotation };
    return type >= 1 && type <= 12 ? kClasses[type] : 0;
}

// Has the host create an instance and returns the object that construct filed under its key. The
// result can be null while key is set, if the holder has no object.
DomObject* newInstance(EXTCompInfo* eci, qlong classId, qlong& key)
{
    const qlong saved = eci->mCompId;
    // The host call takes its class from mCompId, so the wanted id is put there for the call and
    // the running method's own id is restored right after it.
    eci->mCompId = classId;
    key = ECOgetInstance(nullptr, eci, 0);
    eci->mCompId = saved;
    if (!key)
        return nullptr;
    auto* holder = static_cast<DomObjectRef*>(ECOfindObject(eci->mInstanceKey, key));
    return holder ? holder->object : nullptr;
}

} // namespace

qlong Params::wrapNode(DOMNode* node) const
{
    if (!node)
        return 0;
    const qlong classId = classOfNodeType(node->getNodeType());
    if (!classId)
        return 0;
    // The node reference is made before the host is called, so a node that yields none creates no
    // instance.
    NodeRef ref = NodeRef::of(node);
    if (!ref)
        return 0;
    qlong key = 0;
    if (DomObject* object = newInstance(m_eci, classId, key))
        object->setNode(ref);
    return key;
}

qlong Params::wrapNodeList(const NodeListRef& list) const
{
    qlong key = 0;
    if (DomObject* object = newInstance(m_eci, kNodeList, key))
        object->nodeList = list;
    return key;
}

qlong Params::wrapNamedMap(const NamedMapRef& map) const
{
    qlong key = 0;
    if (DomObject* object = newInstance(m_eci, kNamedNodeMap, key))
        object->nodeMap = map;
    return key;
}

// Evaluates the host expression sys(n), such as "sys(115)" for the search folder in parseInto. A
// failed evaluation gives empty bytes, and a null eci means no calculation context.
Bytes evalSys(qlong n, EXTCompInfo* eci)
{
    const std::string text = "sys(" + std::to_string(n) + ")";
    EXTfldval calculation;
    calculation.setCalculation(0, 1, text.c_str(), static_cast<qlong>(text.size()), 0, 0);
    EXTfldval result;
    if (!calculation.evalCalculation(result, eci ? eci->mCalcContext : nullptr, nullptr, 0))
        return Bytes();
    return valueBytes(result);
}

} // namespace quenrow

VX_DESKTOP_ENTRY(QuenrowWndProc, quenrow::entry)
