/*
 * Compares, changes the case of and maps text whose character set is a label on 32-bit code units.
 * csetCompare first brings both runs under one label, then uses the system's locale order or plain
 * code-unit order. Both case functions refuse sets that are not text and otherwise go through
 * localeChangeCase. The byte maps stand apart from this: csetInitTables fills the shared s_tables,
 * and two accessors hand out pointers into it, so a later load changes what holders of those
 * pointers read.
 */
#include "tulbmain/cset.h"

#include "tulbgui/chr.h"
#include "vx/win_locale.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

namespace {

// Resource CHARCONV 1 of the library, and the answer when it is missing.
constexpr qshort kErrorNoConversionTable = 1126;

// The maps of the 8-bit set: byte -> ANSI code, and back. Identity until
// csetInitTables loads them.
struct ConversionTables {
    qbyte toAnsi[256];
    qbyte fromAnsi[256];

    ConversionTables() { reset(); }
    void reset()
    {
        for (int i = 0; i < 256; ++i) {
            toAnsi[i] = static_cast<qbyte>(i);
            fromAnsi[i] = static_cast<qbyte>(i);
        }
    }
};
ConversionTables s_tables;

qshort compareUnits(const qchar* a, const qchar* b, qlong n)
{
    return CHRunicode::charCompare(const_cast<qchar*>(a), const_cast<qchar*>(b), n);
}

} // namespace

bool csetIsText(qbyte cset)
{
    // Relies on the text sets being numbered without gaps from kCsetText to kCsetNeutral.
    return cset >= kCsetText && cset <= kCsetNeutral;
}

bool csetYields(qbyte, qbyte cset)
{
    return cset == kCsetNeutral;
}

bool csetConvertRun(qbyte, const qchar* run, qlong length, qbyte, const qchar*& result, qlong& resultLength)
{
    // Every set holds 32-bit code units: only the label changes.
    result = run;
    // The result points into the caller's run, so it lives no longer than that run.
    resultLength = length;
    return true;
}

qshort csetCompare(qbyte csetA, const qchar* a, qlong lengthA, qbyte csetB, const qchar* b, qlong lengthB, qbool locale)
{
    // An empty or negative length sorts before any text, and two empty runs are equal.
    if (lengthA <= 0)
        return lengthB > 0 ? -1 : 0;
    if (lengthB <= 0)
        return 1;
    // The second run takes the first one's set when it is neutral; in all other cases the first
    // run is relabelled. Runs and lengths go in by value, so the same variables can receive the
    // result.
    if (csetA != csetB) {
        if (csetYields(csetA, csetB)) {
            csetConvertRun(csetB, b, lengthB, csetA, b, lengthB);
            csetB = csetA;
        } else {
            csetConvertRun(csetA, a, lengthA, csetB, a, lengthA);
            csetA = csetB;
        }
    }
    // Compare the common prefix, then let length decide: "ab" against "abc" compares two units,
    // finds them equal and gives -1.
    const qlong n = lengthA < lengthB ? lengthA : lengthB;
    const qshort order = (locale && csetIsText(csetA)) ? localeCompare(a, b, n) : compareUnits(a, b, n);
    if (order != 0)
        return order < 0 ? -1 : 1;
    if (lengthA == lengthB)
        return 0;
    return lengthA < lengthB ? -1 : 1;
}

qshort localeCompare(const qchar* a, const qchar* b, qlong length)
{
    if (length <= 0)
        return 0;
    CHRconvToOs first(const_cast<qchar*>(a), length);
    CHRconvToOs second(const_cast<qchar*>(b), length);
    // Case is ignored, so "AB" equals "ab" here. The lengths come from the converted texts, whose
    // unit count can differ from length. A failed call returns 0, which ends as equal.
    const int result = CompareStringW(
        GetThreadLocale(), NORM_IGNORECASE, first.dataPtr(), first.len(), second.dataPtr(), second.len());
    if (result == CSTR_LESS_THAN)
        return -1;
    if (result == CSTR_GREATER_THAN)
        return 1;
    return 0;
}

qlong localeChangeCase(const qchar* run, qchar* target, qlong length, qbool upper)
{
    if (length <= 0)
        return 0;
    // A run of ASCII characters changes case the same in every locale: it
    // is mapped here, without the round trip through the system's text.
    qlong ascii = 0;
    // One character outside ASCII sends the whole run through the system path.
    while (ascii < length && run[ascii] < 0x80)
        ++ascii;
    if (ascii == length) {
        // Each unit is read before its place is written, so target may be run itself, as
        // csetChangeCase passes it.
        for (qlong i = 0; i < length; ++i) {
            const qchar ch = run[i];
            if (upper)
                target[i] = ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
            else
                target[i] = ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
        }
        return length;
    }
    CHRconvToOs text(const_cast<qchar*>(run), length);
    if (!text.dataPtr())
        return 0;
    if (upper)
        CharUpperBuffW(text.dataPtr(), static_cast<DWORD>(text.len()));
    else
        CharLowerBuffW(text.dataPtr(), static_cast<DWORD>(text.len()));
    return CHRconvFromOs::convFromOs(text.dataPtr(), text.len(), target, length);
}

bool csetChangeCase(qbyte cset, qchar* run, qlong length, qbool upper)
{
    if (!csetIsText(cset))
        return false;
    // The returned true tells that the set has case, not that a character changed.
    if (length > 0)
        localeChangeCase(run, run, length, upper);
    return true;
}

qchar csetCharCase(qbyte cset, qchar ch, qbool upper)
{
    if (!csetIsText(cset))
        return ch;
    qchar result = ch;
    // Any count other than one converted unit leaves the character as it was.
    if (localeChangeCase(&ch, &result, 1, upper) != 1)
        return ch;
    return result;
}

qshort csetInitTables()
{
    // Resetting first means a failed load leaves the identity maps, and a repeated load keeps
    // nothing of the one before.
    s_tables.reset();
    const HMODULE module = vxThisModule();
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), u"CHARCONV");
    HGLOBAL data = resource ? LoadResource(module, resource) : nullptr;
    const auto* bytes = data ? static_cast<const qbyte*>(LockResource(data)) : nullptr;
    if (!bytes)
        return kErrorNoConversionTable;
    const DWORD size = SizeofResource(module, resource);
    // Byte 0: the first code mapped; byte 1: 0; then one byte per code
    // from the first code to 255.
    if (size < 2)
        return kErrorNoConversionTable;
    const int first = bytes[0];
    // With first 128 and size 130, bytes 2 to 129 fill codes 128 to 255. A shorter resource leaves
    // the remaining codes mapped to themselves.
    for (int code = first; code < 256 && DWORD(2 + code - first) < size; ++code)
        s_tables.toAnsi[code] = bytes[2 + code - first];
    // Invert the map just loaded; when two codes share an ANSI byte, the higher code wins.
    for (int code = first; code < 256; ++code)
        s_tables.fromAnsi[s_tables.toAnsi[code]] = static_cast<qbyte>(code);
    return 0;
}

const qbyte* csetToAnsiTable()
{
    return s_tables.toAnsi;
}

const qbyte* csetFromAnsiTable()
{
    return s_tables.fromAnsi;
}
