/*
 * Gives externals typed C++ calls over the host's data-access table, along with services for
 * parameters, object methods, memory blocks, version texts and Unicode output. The data-access
 * functions look up their slot at each call and pass on bare handles and string records, copying
 * const strings first. ECOcallObjectMethod builds a call record of its own, fills it with
 * parameters, makes the call and takes the record apart again. The block functions move binary
 * data between values and movable Windows memory. The text functions parse numbers and versions,
 * and the converter at the end writes host text in a chosen encoding.
 */
#include "desktop/dam_services.h"

#include "common/utf16.h"
#include "desktop/chrconv.h"
#include "desktop/params.h"
#include "desktop/resources.h"

#include "vx/win_memory.h"
#include "vx/win_module.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

// ---- data-access table

qlong DAMhostParseBindVars(
    void* callContext, EXTfldval& sqlText, const char* marker, EXTfldval& serverText, DamBindVars& vars)
{
    // The wrappers are opened here and only their value handles go to the host; vars is filled
    // through its address.
    return ECOslotOf<extslot::data_access::ParseBindVars>()(
        callContext, sqlText.getFldVal(), marker, serverText.getFldVal(), &vars);
}

void DAMhostFreeBindVars(DamBindVars& vars)
{
    // The flag kept in vars itself goes along, so vars must still be as the parse or the parameter
    // call left it.
    ECOslotOf<extslot::data_access::FreeBindVars>()(&vars, vars.ownFlag);
}

qshort DAMhostParamsToBindVars(EXTCompInfo* eci, DamBindVars& vars)
{
    return ECOslotOf<extslot::data_access::ParamsToBindVars>()(eci, &vars);
}

void ECOgetDataTypeText(qlong type, qshort subtype, qlong length, strxxx& out)
{
    ECOslotOf<extslot::data_access::DataTypeText>()(type, subtype, length, out.record());
}

void DAMhostFormatDate(const datestamp& date, const strxxx& format, strxxx& out)
{
    // The format is const for the caller, so the host gets the record of a copy.
    str255 copy(format);
    ECOslotOf<extslot::data_access::FormatDate>()(&date, copy.record(), out.record());
}

namespace {

// Characters are numbered from 1 to length(). Only ASCII letters change: 'd' (100) becomes 100 -
// 97 + 65 = 68, 'D'. Accented letters stay as they are.
void upperInPlace(strxxx& text)
{
    for (qlong i = 1; i <= text.length(); ++i) {
        const qbyte c = text[i];
        if (c >= 'a' && c <= 'z')
            text[i] = static_cast<qbyte>(c - 'a' + 'A');
    }
}

} // namespace

// Puts the caller's sessionName into upper case and hands the host that very record, so the caller
// sees the name as registered. DAMhostRemoveSession does the same to its name, which lets a
// session be removed whatever ASCII case the caller uses.
bool DAMhostAddSession(
    EXTCompInfo* eci, const strxxx& host, const strxxx& user, const strxxx& password, strxxx& sessionName)
{
    upperInPlace(sessionName);
    str255 hostCopy(host), userCopy(user), passwordCopy(password);
    const qbyte answer = ECOslotOf<extslot::data_access::AddSession>()(
        eci, hostCopy.record(), userCopy.record(), passwordCopy.record(), sessionName.record());
    // The copy of the password is not left in memory.
    fillBytes(passwordCopy.record(), static_cast<qlong>(sizeof(EXTstringBytes)) + 254, 0);
    return answer != 0;
}

void DAMhostRemoveSession(strxxx& sessionName)
{
    upperInPlace(sessionName);
    ECOslotOf<extslot::data_access::RemoveSession>()(sessionName.record());
}

void DAMhostSetBindCount(EXTCompInfo* eci, DamBindVars& vars, qlong count)
{
    ECOslotOf<extslot::data_access::SetBindCount>()(eci, &vars, count);
}

// ---- component services

bool ECOgetValueInfo(tag_EXTParamInfo* parameter, DamTypeDescriptor& out)
{
    // The descriptor is emptied first, so nothing from an earlier query is left in it when the
    // lookup fails.
    out.type = 0;
    out.subtype = 0;
    out.length = 0;
    out.name.setLength(0);
    return ECOgetValueInfo(parameter, static_cast<void*>(&out)) != 0;
}

// Calls a method on a host object with up to count values and an optional result. The values
// become parameters 1 to count and the result becomes parameter 0 of a temporary call record. The
// caller keeps its EXTfldval objects.
qshort ECOcallObjectMethod(
    qlong objectKey, const strxxx& name, EXTfldval** values, qlong count, qlong flag, EXTfldval* result)
{
    // The braces zero the record, so its parameter list starts empty; the table pointers are then
    // copied in from the library's globals.
    EXTCompInfo call {};
    call.mEcoApi = ECOglobals().tables.eco;
    call.mFldApi = ECOglobals().tables.fld;
    call.mLstApi = ECOglobals().tables.lst;
    call.mDamApi = ECOglobals().tables.dam;
    // A null entry adds no parameter but keeps its number: for {a, null, c} the method gets
    // parameters 1 and 3.
    for (qlong i = 0; i < count; ++i) {
        if (values && values[i])
            ECOaddParam(&call, values[i], 0, 0, 0, static_cast<qbyte>(i + 1));
    }
    tag_EXTParamInfo* resultRecord = nullptr;
    if (result) {
        // The result stays the caller's: its record is not freed with the
        // others and its value is not given to it for good.
        const qbyte owned = result->isDedivOvoa();
        resultRecord = ECOaddParam(&call, result, 0, 0, 0, 0);
        if (resultRecord) {
            // Without this flag ECOmemoryDeletion leaves the record alone, which is why it is
            // unlinked and deleted by hand after the call.
            resultRecord->mOwnerFlags = static_cast<qbyte>(resultRecord->mOwnerFlags & ~kParamAddedByExternal);
            result->setDedivOvoa(owned);
        }
    }
    str255 method(name);
    const qshort answer = ECOcallHostMethod(objectKey, &method, &call, flag);
    ECOmemoryDeletion(&call);
    if (resultRecord) {
        // Unlink and free the result's record; its value is the caller's.
        tag_EXTParamInfo** link = &call.mParamFirst;
        // Walks the links themselves, not the records, so a record at the head is unlinked in the
        // same way as one further on.
        while (*link && *link != resultRecord)
            link = &(*link)->mNext;
        if (*link)
            *link = resultRecord->mNext;
        delete resultRecord;
    }
    return answer;
}

bool RESloadStringParam(void* module, EXTCompInfo* eci, qlong id)
{
    str255 text;
    // A text that is missing or empty adds no parameter and answers false.
    if (RESloadString(module, id, text) <= 0)
        return false;
    EXTfldval value;
    value.setChar(text, 255);
    return ECOaddParam(eci, &value) != nullptr;
}

void ECOmarkParameter(EXTCompInfo* eci, qshort number)
{
    if (tag_EXTParamInfo* p = ECOfindParamNum(eci, number))
        p->mOwnerFlags |= 0x20;
}

// Returns a movable block that the caller must free with GlobalFree, or null when the value has no
// bytes or memory runs out. The block is handed over unlocked.
void* EXTgetGlobalBinary(EXTfldval& value)
{
    const qlong length = value.getBinLen();
    if (length <= 0)
        return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(length));
    if (!block)
        return nullptr;
    auto* data = static_cast<qbyte*>(GlobalLock(block));
    qlong got = 0;
    if (data)
        value.getBinary(length, data, got);
    GlobalUnlock(block);
    // The lock failed, so the block holds no data and is freed here, since the caller gets no
    // handle to free.
    if (!data) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

// Writes the value's list into image as bytes. The string is cleared at the start and again when
// growing it fails, so it holds data only when the answer is Done. The wrapper from getList
// belongs to this function, and the unique_ptr deletes it on each return.
ListImage EXTgetListImage(EXTfldval& value, std::string& image)
{
    image.clear();
    std::unique_ptr<EXTqlist> list(value.getList(qfalse));
    if (!list || !list->hasList())
        return ListImage::NoList;
    const qlong length = list->getBinLen();
    if (length <= 0)
        return ListImage::NoMemory;
    // resize throws when it cannot get the memory; the caller gets that as an answer, not as an
    // exception.
    try {
        image.resize(static_cast<size_t>(length));
    } catch (const std::exception&) {
        image.clear();
        return ListImage::NoMemory;
    }
    list->getBinary(reinterpret_cast<qbyte*>(image.data()));
    return ListImage::Done;
}

void EXTsetGlobalBinary(EXTfldval& value, ffttype type, void* block, qshort subtype)
{
    // The block stays the caller's: it is locked, read and unlocked here, but not freed.
    if (value.isReadOnly() || !block)
        return;
    const SIZE_T size = GlobalSize(static_cast<HGLOBAL>(block));
    if (size == 0)
        return;
    const auto* data = static_cast<const qbyte*>(GlobalLock(static_cast<HGLOBAL>(block)));
    if (data)
        value.setBinary(type, data, static_cast<qlong>(size), subtype);
    GlobalUnlock(static_cast<HGLOBAL>(block));
}

// ---- small operations

bool vali(const strxxx& text, qlong& out)
{
    // Whatever makes the parse fail, out is already 0. Blanks, control characters, plus signs and
    // thousands separators are skipped, so with a comma as separator "-1,234" gives -1234. One
    // minus may stand anywhere, and text without digits counts as 0.
    out = 0;
    const qbyte separator = ECOthousandsSeparator();
    int64_t result = 0;
    int digits = 0;
    bool negative = false;
    for (qlong i = 1; i <= text.length(); ++i) {
        const qbyte c = const_cast<strxxx&>(text)[static_cast<qshort>(i)];
        if (c == '-') {
            if (negative)
                return false;
            negative = true;
        } else if (c >= '0' && c <= '9') {
            // Ten digits at most, and the result stays within 32 bits.
            if (++digits > 10)
                return false;
            // The 64-bit sum cannot overflow before the test, as it is at most 2147483647 * 10 +
            // 9. Because the size is tested before the sign is applied, -2147483647 is the lowest
            // number accepted.
            result = result * 10 + (c - '0');
            if (result > 2147483647)
                return false;
        } else if (c < 33 || c == '+' || c == separator) {
            continue;
        } else {
            return false;
        }
    }
    out = static_cast<qlong>(negative ? -result : result);
    return true;
}

qlong ECOversionNumberOfText(const strxxx& source)
{
    std::string text(const_cast<strxxx&>(source).cstring());
    // Text that does not begin with VER in capitals has no version and gives 0.
    if (text.compare(0, 3, "VER") != 0)
        return 0;
    size_t at = 3;
    auto skipSpaces = [&] {
        while (at < text.size() && text[at] == ' ')
            ++at;
    };
    // Returns the text up to the next space and leaves at on that space, or at the end. At the end
    // of the text it returns an empty string, which vali reads as 0.
    auto word = [&] {
        const size_t end = text.find(' ', at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end;
        return part;
    };
    skipSpaces();
    qlong major = 0, minor = 0;
    vali(str255(word().c_str()), major);
    skipSpaces();
    vali(str255(word().c_str()), minor);
    // Major goes into the high 16 bits and minor into the low 16: "VER 2 5" gives 0x20005. A word
    // that is no number counts as 0, because vali clears its output before parsing.
    return static_cast<qlong>(static_cast<qulong>(major) << 16 | (static_cast<qulong>(minor) & 0xFFFF));
}

qlong ECOgetVersionNumber(void* module)
{
    str255 text;
    RESloadString(module, 31020, text);
    return ECOversionNumberOfText(text);
}

void* RESerrorTextModule()
{
    // Only finds a module that is already loaded; it does not load one or add a reference, and
    // gives null when the module is absent.
    return GetModuleHandleA("DEDIVOVO.DLL");
}

void fillBytes(void* address, qlong count, qbyte byte)
{
    if (address && count > 0)
        std::memset(address, byte, static_cast<size_t>(count));
}

// Encodes the text in one pass into a malloc block sized for the worst case; the final length is
// the distance the write pointer has moved.
CHRconvToUnicodeEncoding::CHRconvToUnicodeEncoding(qshort kUniType, const qbyte* text, qlong length, bool byteOrderMark)
{
    if (!text || length < 0)
        length = 0;
    const qshort type = CHRnormalizeUniType(kUniType);
    const bool utf16 = type == kUniTypeUTF16BE || type == kUniTypeUTF16LE;
    const bool utf32 = type == kUniTypeUTF32BE || type == kUniTypeUTF32LE;
    const bool big = type == kUniTypeUTF16BE || type == kUniTypeUTF32BE;
    // The largest output: four bytes per character and a mark.
    const size_t room = static_cast<size_t>(length) * 4 + 4;
    m_data = static_cast<qbyte*>(std::malloc(room));
    if (!m_data)
        return;
    qbyte* out = m_data;
    // Writes a unit byte by byte, so the result does not depend on the machine. For 0x20AC in two
    // bytes, big-endian shifts by 8 and then 0, giving 20 AC; little-endian gives AC 20.
    auto putUnit = [&](qulong unit, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = big ? (bytes - 1 - i) * 8 : i * 8;
            *out++ = static_cast<qbyte>(unit >> shift);
        }
    };
    auto putPoint = [&](qulong cp) {
        if (utf32) {
            putUnit(cp, 4);
        } else if (utf16) {
            if (cp >= 0x10000) {
                putUnit(vxutf16::highSurrogate(cp), 2);
                putUnit(vxutf16::lowSurrogate(cp), 2);
            } else {
                putUnit(cp, 2);
            }
        } else {
            out += CHRunicode::utf8EncodeChar(cp, out);
        }
    };
    if (type == kUniTypeUTF8 || utf16 || utf32) {
        // The mark is written like any other character, so it comes out right for each encoding:
        // EF BB BF in UTF-8, FE FF in big-endian UTF-16.
        if (byteOrderMark)
            putPoint(0xFEFF);
        for (qlong i = 0; i < length; ++i)
            putPoint(CHRvimoxToUnicode(text[i]));
    } else {
        // Other types are copied byte for byte, and no mark is written even when one is asked for.
        std::memcpy(out, text, static_cast<size_t>(length));
        out += length;
    }
    m_length = static_cast<qlong>(out - m_data);
}

CHRconvToUnicodeEncoding::~CHRconvToUnicodeEncoding()
{
    // The block came from malloc, so it goes back with free and not with delete[].
    std::free(m_data);
}
