// The XML external's entry procedure: the vocabulary it announces, one holder
// per host object key, the set-up of the XML library, and the parameter,
// result and text conventions shared by every class.

#include "quenrow.h"

#include "common/utf16.h"
#include "common/utf8.h"

#include <cstring>
#include <new>

namespace quenrow {

namespace {

constexpr qlong kConnectFlags = 525;
constexpr qlong kVersion = 0x10002;

#include "vocabulary.inc"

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

// The properties every node has; each table lists its own first.
#define NODE_PROPERTIES \
    { 3800, 3800, kFftInteger, 0x40000, 0, 9500, 9511 }, \
    { 3801, 3801, kFftCharacter, 0, 0, 0, 0 }, \
    { 3802, 3802, kFftCharacter, 0, 0, 0, 0 }, \
    { 3803, 3803, kFftCharacter, 0, 0, 0, 0 }, \
    { 3804, 3804, kFftCharacter, 0, 0, 0, 0 }

const ECOproperty kDocumentProperties[] = {
    { 4000, 4000, kFftBoolean, 0, 0, 0, 0 },
    { 4001, 4001, kFftInteger, 0x40000, 0, 9512, 9516 },
    { 4002, 4002, kFftBoolean, 0, 0, 0, 0 },
    { 4003, 4003, kFftBoolean, 0, 0, 0, 0 },
    { 4004, 4004, kFftBoolean, 0, 0, 0, 0 },
    NODE_PROPERTIES
};
const ECOproperty kNodeProperties[] = {
    NODE_PROPERTIES
};
const ECOproperty kDocTypeProperties[] = {
    { 4400, 4400, kFftCharacter, 0, 0, 0, 0 },
    { 4401, 4401, kFftCharacter, 0, 0, 0, 0 },
    { 4402, 4402, kFftCharacter, 0, 0, 0, 0 },
    { 4403, 4403, kFftCharacter, 0, 0, 0, 0 },
    NODE_PROPERTIES
};
const ECOproperty kElementProperties[] = {
    { 4800, 4800, kFftCharacter, 0, 0, 0, 0 },
    { 4001, 4001, kFftInteger, 0x40000, 0, 9512, 9514 },
    NODE_PROPERTIES
};
const ECOproperty kAttributeProperties[] = {
    { 5000, 5000, kFftCharacter, 0, 0, 0, 0 },
    { 5001, 5001, kFftBoolean, 0, 0, 0, 0 },
    { 5002, 5002, kFftCharacter, 0, 0, 0, 0 },
    { 5003, 5003, kFftObjectReference, 0, 0, 0, 0 },
    NODE_PROPERTIES
};
const ECOproperty kPiProperties[] = {
    { 5200, 5200, kFftCharacter, 0, 0, 0, 0 },
    { 5201, 5201, kFftCharacter, 0, 0, 0, 0 },
    NODE_PROPERTIES
};
const ECOproperty kCharProperties[] = {
    { 5600, 5600, kFftCharacter, 0, 0, 0, 0 },
    NODE_PROPERTIES
};
const ECOproperty kEntityProperties[] = {
    { 6000, 6000, kFftCharacter, 0, 0, 0, 0 },
    { 6001, 6001, kFftCharacter, 0, 0, 0, 0 },
    { 6002, 6002, kFftCharacter, 0, 0, 0, 0 },
    NODE_PROPERTIES
};
const ECOproperty kNotationProperties[] = {
    { 6200, 6200, kFftCharacter, 0, 0, 0, 0 },
    { 6201, 6201, kFftCharacter, 0, 0, 0, 0 },
    NODE_PROPERTIES
};
const ECOproperty kListProperties[] = {
    { 6400, 6400, kFftInteger, 0, 0, 0, 0 }
};
const ECOproperty kMapProperties[] = {
    { 6600, 6600, kFftInteger, 0, 0, 0, 0 }
};
const ECOproperty kContentModelProperties[] = {
    { 3600, 3600, kFftCharacter, 0, 0, 0, 0 }
};
// clang-format on

template <size_t N> qlong answerProperties(void* module, EXTCompInfo* eci, const ECOproperty (&table)[N])
{
    return static_cast<qbyte>(ECOreturnProperties(module, eci, table, static_cast<qshort>(N)));
}

qlong returnProperties(void* module, EXTCompInfo* eci)
{
    switch (eci->mCompId) {
    case kDocument:
        return answerProperties(module, eci, kDocumentProperties);
    case kDocumentFragment:
    case kEntityReference:
        return answerProperties(module, eci, kNodeProperties);
    case kDocumentType:
        return answerProperties(module, eci, kDocTypeProperties);
    case kElement:
        return answerProperties(module, eci, kElementProperties);
    case kAttribute:
        return answerProperties(module, eci, kAttributeProperties);
    case kProcessingInstruction:
        return answerProperties(module, eci, kPiProperties);
    case kComment:
    case kText:
    case kCDATASection:
        return answerProperties(module, eci, kCharProperties);
    case kEntity:
        return answerProperties(module, eci, kEntityProperties);
    case kNotation:
        return answerProperties(module, eci, kNotationProperties);
    case kNodeList:
        return answerProperties(module, eci, kListProperties);
    case kNamedNodeMap:
        return answerProperties(module, eci, kMapProperties);
    case kContentModel:
        return answerProperties(module, eci, kContentModelProperties);
    default:
        return static_cast<qbyte>(ECOreturnProperties(module, eci, nullptr, 0));
    }
}

qlong returnMethods(void* module, EXTCompInfo* eci)
{
    auto answer = [&](const ECOmethodEvent* table, qshort count) {
        return static_cast<qlong>(static_cast<qbyte>(ECOreturnMethodEvents(module, eci, table, count)));
    };
    switch (eci->mCompId) {
    case kDocument:
        return answer(kDocumentMethods, kDocumentListed);
    case kDocumentFragment:
    case kEntityReference:
    case kAttribute:
    case kEntity:
        return answer(kNodeOnlyMethods, kNodeOnlyListed);
    case kDocumentType:
        return answer(kDocTypeMethods, kDocTypeListed);
    case kElement:
        return answer(kElementMethods, kElementListed);
    case kProcessingInstruction:
    case kNotation:
        return answer(kBasicMethods, kBasicListed);
    case kText:
        return answer(kTextMethods, kTextListed);
    case kComment:
    case kCDATASection:
        return answer(kCharDataMethods, kCharDataListed);
    case kNodeList:
        return answer(kNodeListMethods, kNodeListListed);
    case kNamedNodeMap:
        return answer(kNamedMapMethods, kNamedMapListed);
    case kDocTypeDocument:
        return answer(kDocTypeDocMethods, kDocTypeDocListed);
    case kContentModel:
        return answer(kContentModelMethods, kContentModelListed);
    case kValidatingDocument:
        return answer(kValidatingDocMethods, kValidatingDocListed);
    default:
        return 0;
    }
}

// The holder of one host object key; several may share one object.
struct DomObjectRef {
    DomObject* object = nullptr;
    qlong key = 0;
};

void releaseObject(DomObject* object)
{
    if (object && --object->refCount == 0)
        delete object;
}

DomObjectRef* findHolder(EXTCompInfo* eci, qlong key)
{
    return static_cast<DomObjectRef*>(ECOfindObject(eci->mInstanceKey, key));
}

qlong construct(EXTCompInfo* eci, qlong key)
{
    const qlong classId = eci->mCompId;
    if (classId < kDocument || classId > kValidatingDocument)
        return 0;
    if (findHolder(eci, key))
        return 1;
    auto* holder = new (std::nothrow) DomObjectRef;
    if (!holder)
        return 1;
    holder->key = key;
    holder->object = createDomObject(classId, key);
    if (!ECOinsertObject(eci->mInstanceKey, key, holder)) {
        releaseObject(holder->object);
        delete holder;
    }
    return 1;
}

void destruct(EXTCompInfo* eci, qlong key)
{
    auto* holder = static_cast<DomObjectRef*>(ECOremoveObject(eci->mInstanceKey, key));
    if (!holder)
        return;
    releaseObject(holder->object);
    delete holder;
}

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
        if (source->object)
            ++source->object->refCount;
        releaseObject(target->object);
        target->object = source->object;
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
    ECOsetupCallbacks(window, eci, nullptr);
    void* module = ECOglobals().moduleInstance;
    switch (message) {
    case ECM_GETCOMPLIBINFO:
        ECOreturnCompInfo(module, eci, 1000, 0);
        return 0;
    case ECM_GETCOMPID:
        return 0;
    case ECM_CONSTPREFIX: {
        Params(eci).returnText(loadString(9499));
        return 1;
    }
    case ECM_GETPROPNAME:
        if (eci->mCompId < kDocument || eci->mCompId > kValidatingDocument)
            break;
        return returnProperties(module, eci);
    case ECM_GETCONSTNAME:
        return static_cast<qbyte>(ECOreturnConstants(module, eci, 9500, 9519));
    case ECM_GETMETHODNAME:
        if (eci->mCompId < kDocument || eci->mCompId > kValidatingDocument)
            break;
        return returnMethods(module, eci);
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY: {
        DomObjectRef* holder = findHolder(eci, key);
        if (!holder || !holder->object)
            return 0;
        Params p(eci);
        return holder->object->property(message, p);
    }
    case ECM_GETCOMPICON:
        return static_cast<qbyte>(ECOreturnIcon(module, eci, 1));
    case ECM_METHODCALL: {
        DomObjectRef* holder = findHolder(eci, key);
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
                Hold(const Hold&) = delete;
                Hold& operator=(const Hold&) = delete;
            } hold(holder->object);
            hold.object->method(p);
        }
        return 1;
    }
    case ECM_OBJCONSTRUCT:
        ensureXmlLibrary();
        return construct(eci, key);
    case ECM_OBJDESTRUCT:
        if (wParam == 1)
            destruct(eci, key);
        return 1;
    case ECM_GETVERSION:
        return kVersion;
    case ECM_GETOBJECT:
        return static_cast<qbyte>(ECOreturnObjects(module, eci, kObjects, 15));
    case ECM_GETSTATICOBJECT:
        return static_cast<qbyte>(ECOreturnMethodEvents(module, eci, kStaticsMethods, kStaticsListed));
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
    CHRconvToEncodedCharacters utf8(
        1, reinterpret_cast<const qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), 2);
    const qbyte* s = utf8.dataPtr();
    const qlong n = utf8.len();
    DomText out;
    out.reserve(static_cast<size_t>(n));
    for (qlong i = 0; i < n;) {
        char32_t c = s[i];
        int extra = 0;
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
        for (int k = 0; k < extra && i < n; ++k, ++i)
            c = (c << 6) | (s[i] & 0x3F);
        if (c >= 0x10000) {
            out += vxutf16::highSurrogate(c);
            out += vxutf16::lowSurrogate(c);
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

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
    Bytes out(static_cast<size_t>(n) + 1, '\0');
    qlong length = 0;
    value.getChar(n + 1, out.data(), length, 0);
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
    const size_t at = text.find('$');
    if (at != Bytes::npos)
        text.replace(at, 1, insert);
    return text;
}

Bytes depthErrorText()
{
    return loadStringWith(8124, std::to_string(kMaxDocumentDepth));
}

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
    ECOsetParameterChanged(m_eci, static_cast<qshort>(n));
}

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
    static const qlong kClasses[] = { 0, kElement, kAttribute, kText, kCDATASection, kEntityReference, kEntity,
        kProcessingInstruction, kComment, kDocument, kDocumentType, kDocumentFragment, kNotation };
    return type >= 1 && type <= 12 ? kClasses[type] : 0;
}

DomObject* newInstance(EXTCompInfo* eci, qlong classId, qlong& key)
{
    const qlong saved = eci->mCompId;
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
