#pragma once

// The services that only the data access modules use: the host's
// data-access table (+68), the bind variable record the host fills, value
// information, host object method calls, decimal parsing, the version
// number of string 31020, Unicode encodings of 8-bit text and the host's
// error-text library. Each wrapper forwards to one host slot unless its
// comment says otherwise.

#include "desktop/dam_records.h"
#include "desktop/extfldval.h"

#include <cstddef>
#include <string>

// The type descriptor of ECOgetValueInfo (and of the column text message):
// type, subtype, length and the variable's name.
struct DamTypeDescriptor {
    qshort type;
    qshort subtype;
    qlong length;
    str255 name;
};

// ---- data-access table (+68)
qlong DAMhostParseBindVars(
    void* callContext, EXTfldval& sqlText, const char* marker, EXTfldval& serverText, DamBindVars& vars);
void DAMhostFreeBindVars(DamBindVars& vars);
qshort DAMhostParamsToBindVars(EXTCompInfo* eci, DamBindVars& vars);
void ECOgetDataTypeText(qlong type, qshort subtype, qlong length, strxxx& out);
void DAMhostFormatDate(const datestamp& date, const strxxx& format, strxxx& out);
// The session name is put into upper case in place before the call.
bool DAMhostAddSession(
    EXTCompInfo* eci, const strxxx& host, const strxxx& user, const strxxx& password, strxxx& sessionName);
void DAMhostRemoveSession(strxxx& sessionName);
void DAMhostSetBindCount(EXTCompInfo* eci, DamBindVars& vars, qlong count);

// ---- component services (+24)
// Fills the descriptor with the declared type, subtype, length and name of
// the variable passed in the parameter; false when the host cannot.
bool ECOgetValueInfo(tag_EXTParamInfo* parameter, DamTypeDescriptor& out);
// Calls the method `name` of the host object `objectKey` with `values` as
// parameters 1..n (each parameter takes over its value's host value) and
// `result`, when given, as parameter 0 (kept by the caller). Answers the
// host's 16-bit result.
qshort ECOcallObjectMethod(
    qlong objectKey, const strxxx& name, EXTfldval** values, qlong count, qlong flag, EXTfldval* result = nullptr);

// Loads string `id` of the module into a new value added as the return
// parameter; false when the string is missing.
bool RESloadStringParam(void* module, EXTCompInfo* eci, qlong id);
// Flag 0x20 on parameter n (with the changed flag it tells the host that
// the list parameter was filled).
void ECOmarkParameter(EXTCompInfo* eci, qshort number);
// A copy of a binary value in a new movable block the caller owns; null
// when the value is empty or no block could be had.
void* EXTgetGlobalBinary(EXTfldval& value);
// Sets binary data of a whole movable block (kept by the caller); nothing
// for a read-only value, no block or an empty block.
void EXTsetGlobalBinary(EXTfldval& value, ffttype type, void* block, qshort subtype);
// The host's byte image of the list (or row) a value holds, read whole
// through the list's image length (list slot 24) and image (slot 28):
// ListImage::Done with the bytes in `image`, NoList when the value holds
// no list, NoMemory when the image does not fit in memory (`image` is
// then empty). The layout is the host's; a module stores it as it is.
enum class ListImage { Done, NoList, NoMemory };
ListImage EXTgetListImage(EXTfldval& value, std::string& image);

// ---- small operations
// A decimal integer: spaces, "+" and the thousands separator are skipped,
// one "-" negates; anything else, a second "-" or a number outside 32 bits
// gives false and 0.
bool vali(const strxxx& text, qlong& out);
// String 31020 "VER major minor ...": major << 16 | minor (low 16 bits);
// 0 when the text does not begin with "VER".
qlong ECOgetVersionNumber(void* module);
qlong ECOversionNumberOfText(const strxxx& text);
// The host's error-text library when it is loaded, else null.
void* RESerrorTextModule();
// Sets count bytes; nothing for a null address.
void fillBytes(void* address, qlong count, qbyte byte);

// 8-bit text of the Vimox set in a Unicode encoding (1501 UTF-8, 1502 and
// 1503 UTF-16 big and little endian, 1505 and 1506 UTF-32 big and little
// endian; any other kind copies the bytes), with the encoding's byte-order
// mark in front when asked. The buffer belongs to the object.
class CHRconvToUnicodeEncoding {
public:
    CHRconvToUnicodeEncoding(qshort kUniType, const qbyte* text, qlong length, bool byteOrderMark);
    ~CHRconvToUnicodeEncoding();
    CHRconvToUnicodeEncoding(const CHRconvToUnicodeEncoding&) = delete;
    CHRconvToUnicodeEncoding& operator=(const CHRconvToUnicodeEncoding&) = delete;
    const qbyte* dataPtr() const { return m_data; }
    qlong len() const { return m_length; }

private:
    qbyte* m_data = nullptr;
    qlong m_length = 0;
};
