// Font enumeration over the configured set: each installed family and each
// mapped Windows name is a TrueType family with the styles its files have.
// Fonts cannot be added at run time.

#include "vx/win_error.h"
#include "vx/win_font.h"

#include "font_object.h"
#include "text_metrics.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::font {
namespace {

// Cell height at which enumerated fonts report their metrics.
constexpr LONG kEnumerationHeight = 16;

// Ties a GDI character set to the code page bit that a font file sets for it, and to the script
// name reported with each entry.
struct CharacterSet {
    BYTE charSet;
    // Bit of the OS/2 code page ranges.
    int codePageBit;
    const char16_t* script;
};

// Entries are reported in this order. A request for a character set that is not listed here, other
// than DEFAULT_CHARSET, matches no row and yields nothing. Each bit must stay below 64, because
// the metrics hold two 32-bit words of code page ranges.
constexpr CharacterSet kCharacterSets[] = {
    { ANSI_CHARSET, 0, u"Western" },
    { EASTEUROPE_CHARSET, 1, u"Central European" },
    { RUSSIAN_CHARSET, 2, u"Cyrillic" },
    { GREEK_CHARSET, 3, u"Greek" },
    { TURKISH_CHARSET, 4, u"Turkish" },
    { HEBREW_CHARSET, 5, u"Hebrew" },
    { ARABIC_CHARSET, 6, u"Arabic" },
    { BALTIC_CHARSET, 7, u"Baltic" },
    { VIETNAMESE_CHARSET, 8, u"Vietnamese" },
    { THAI_CHARSET, 16, u"Thai" },
    { SYMBOL_CHARSET, 31, u"Symbol" },
};

// The bit number splits into a word index and a shift: Thai's bit 16 is word 0 shifted by 16, and
// a bit 33 would be word 1 shifted by 1.
bool supports(const FontMetrics& metrics, const CharacterSet& set)
{
    uint32_t word = metrics.codePageRanges[set.codePageBit / 32];
    return (word >> (set.codePageBit % 32)) & 1;
}

struct Style {
    bool bold;
    bool italic;
    const char16_t* name;
};

constexpr Style kStyles[] = {
    { false, false, u"Regular" },
    { true, false, u"Bold" },
    { false, true, u"Italic" },
    { true, true, u"Bold Italic" },
};

// Cuts the text to capacity - 1 units and terminates it, so a 40-unit name keeps 31 units in a
// field of LF_FACESIZE (32). Capacity must be at least 1, or the subtraction wraps. Units after
// the terminator are left alone; the callers pass zeroed structures.
void copyName(WCHAR* target, size_t capacity, const std::u16string& text)
{
    size_t length = std::min(text.size(), capacity - 1);
    std::char_traits<char16_t>::copy(target, text.data(), length);
    target[length] = 0;
}

struct Entry {
    ENUMLOGFONTEXW logFont {};
    NEWTEXTMETRICEXW metrics {};
};

// The entries of one style of a family, one per character set asked for;
// none when the family has no file of that style.
void addEntries(
    std::vector<Entry>& entries, const std::u16string& name, const Style& style, BYTE charSet, bool requireOwnFile)
{
    LOGFONTW logFont {};
    logFont.lfHeight = kEnumerationHeight;
    logFont.lfWeight = style.bold ? FW_BOLD : FW_NORMAL;
    logFont.lfItalic = style.italic ? 1 : 0;
    copyName(logFont.lfFaceName, LF_FACESIZE, name);
    // The weight and slant go into the choice, so the result tells whether the family has this
    // style itself or whether it would have to be synthesized.
    std::optional<FaceChoice> face = chooseFace(name, logFont.lfWeight, style.italic, 0);
    if (!face || (requireOwnFile && (face->synthesizeBold || face->synthesizeItalic)))
        return;
    TextFont text;
    text.logFont = logFont;
    // The font is realized once, before the loop, since the entries of a style differ only in
    // their character set and script name.
    text.font = realizeLogicalFont(logFont, kEnumerationHeight, 0);
    if (!text.font)
        return;
    const FontMetrics& metrics = text.font->metrics();
    for (const CharacterSet& set : kCharacterSets) {
        // DEFAULT_CHARSET asks for every character set the font supports; any other value keeps
        // just its own row.
        if (charSet != DEFAULT_CHARSET && charSet != set.charSet)
            continue;
        if (!supports(metrics, set))
            continue;
        Entry entry;
        text.logFont.lfCharSet = set.charSet;
        TEXTMETRICW tm;
        fillTextMetrics(nullptr, text, tm);
        NEWTEXTMETRICW& ntm = entry.metrics.ntmTm;
        // The memcpy below fills everything ahead of ntmFlags, which works only while both
        // structures start with the same layout. A difference in padding stops the build here.
        static_assert(offsetof(NEWTEXTMETRICW, ntmFlags) == sizeof(TEXTMETRICW));
        std::memcpy(&ntm, &tm, sizeof tm);
        // Bold italic sets both NTM_BOLD and NTM_ITALIC; NTM_REGULAR is set only when neither
        // applies.
        ntm.ntmFlags = (style.bold ? NTM_BOLD : 0) | (style.italic ? NTM_ITALIC : 0)
            | (!style.bold && !style.italic ? NTM_REGULAR : 0);
        // These three are in the design units of the file, unlike the pixel values copied from tm.
        ntm.ntmSizeEM = metrics.unitsPerEm;
        ntm.ntmCellHeight = metrics.cellUnits;
        ntm.ntmAvgWidth = metrics.averageWidthUnits;
        for (int i = 0; i < 4; ++i)
            entry.metrics.ntmFontSig.fsUsb[i] = metrics.unicodeRanges[i];
        entry.metrics.ntmFontSig.fsCsb[0] = metrics.codePageRanges[0];
        entry.metrics.ntmFontSig.fsCsb[1] = metrics.codePageRanges[1];

        LOGFONTW& reported = entry.logFont.elfLogFont;
        reported = text.logFont;
        // The measured height and average width replace the requested height of 16 and width of 0.
        reported.lfHeight = tm.tmHeight;
        reported.lfWidth = tm.tmAveCharWidth;
        reported.lfOutPrecision = OUT_STROKE_PRECIS;
        reported.lfClipPrecision = CLIP_STROKE_PRECIS;
        reported.lfQuality = DRAFT_QUALITY;
        // The pitch takes the low bits and the FF_ family the high ones, so the two combine
        // without overlap.
        reported.lfPitchAndFamily
            = static_cast<BYTE>((metrics.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH) | metrics.family);
        // A bold italic "Arial" is reported as "Arial Bold Italic", while the regular style keeps
        // the bare family name.
        std::u16string fullName = name;
        if (style.bold || style.italic)
            fullName += u" " + std::u16string(style.name);
        copyName(entry.logFont.elfFullName, LF_FULLFACESIZE, fullName);
        copyName(entry.logFont.elfStyle, LF_FACESIZE, style.name);
        copyName(entry.logFont.elfScript, LF_FACESIZE, set.script);
        entries.push_back(entry);
    }
}

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on the
// locale. Accented letters must match exactly.
bool sameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? static_cast<char16_t>(a[i] + 32) : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? static_cast<char16_t>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The caller owns the flag, so each function that passes its own prints its message once per
// process, however often it is called.
void reportNotImplemented(std::once_flag& once, const char* what)
{
    std::call_once(once, [what] { std::fprintf(stderr, "vxplatform: %s is not implemented\n", what); });
}

} // namespace
} // namespace vx::font

using namespace vx::font;

// Works in two passes: every entry is built first, then handed to the callback. An allocation
// failure while building is therefore reported before the callback has seen anything.
int EnumFontFamiliesExW(HDC, LPLOGFONTW logFont, FONTENUMPROCW callback, LPARAM parameter, DWORD)
{
    if (!logFont || !callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<Entry> entries;
    try {
        std::u16string wanted = faceNameOf(*logFont);
        for (const FamilyName& family : familyNames()) {
            // Without a face name each family gives its regular style alone, even a synthesized
            // one, so that no family drops out for lack of a regular file. With a name, the styles
            // that have their own file are listed.
            if (wanted.empty()) {
                addEntries(entries, family.name, kStyles[0], logFont->lfCharSet, false);
            } else if (sameName(wanted, family.name)) {
                for (const Style& style : kStyles)
                    addEntries(entries, family.name, style, logFont->lfCharSet, true);
            }
        }
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // The callback runs with no lock held: it may draw or enumerate again.
    int result = 1;
    // The pointers passed lie inside entries and die with this call, so a callback must copy what
    // it keeps. A return of 0 stops the enumeration. The last callback result is returned, or 1
    // when there was nothing to report.
    for (const Entry& entry : entries) {
        result = callback(reinterpret_cast<const LOGFONTW*>(&entry.logFont),
            reinterpret_cast<const TEXTMETRICW*>(&entry.metrics), TRUETYPE_FONTTYPE, parameter);
        if (result == 0)
            break;
    }
    return result;
}

// ANSI_CHARSET limits the result to one entry per style instead of one per character set. A null
// family leaves the face name empty, which lists all families; a longer name is cut at 31 units,
// and the zeroed structure supplies the terminator.
int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW callback, LPARAM parameter)
{
    LOGFONTW logFont {};
    logFont.lfCharSet = ANSI_CHARSET;
    if (family) {
        for (int i = 0; i < LF_FACESIZE - 1 && family[i]; ++i)
            logFont.lfFaceName[i] = family[i];
    }
    return EnumFontFamiliesExW(dc, &logFont, callback, parameter, 0);
}

// Fails on every call with ERROR_CALL_NOT_IMPLEMENTED, though the message on stderr appears only
// once.
int AddFontResourceExW(LPCWSTR, DWORD, PVOID)
{
    static std::once_flag once;
    reportNotImplemented(once, "AddFontResourceExW");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

int AddFontResourceW(LPCWSTR fileName)
{
    return AddFontResourceExW(fileName, 0, nullptr);
}

// Has its own flag, so its message appears even if the one for adding fonts was already printed.
BOOL RemoveFontResourceExW(LPCWSTR, DWORD, PVOID)
{
    static std::once_flag once;
    reportNotImplemented(once, "RemoveFontResourceExW");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
