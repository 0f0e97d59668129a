/*
 * Keeps logical fonts as GDI objects and turns them into realized fonts when text needs them.
 * Creating a font only stores its LOGFONTW behind a handle; no face is chosen at that point. That
 * happens when textFontOf takes the font selected in a device context, converts its size to pixels
 * and asks the object for a realized font, which the object keeps for the last size used. Stock
 * fonts are objects of the same class, made on first request. The hooks registered during static
 * initialisation connect all this to the general GDI object code.
 */
#include "font_object.h"

#include "vx/win_error.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vx::font {

FontObject::FontObject(const LOGFONTW& logFont)
    : GdiObject(gdi::KindFont)
    , m_logFont(logFont)
{
    // A caller may pass a face name that fills the whole array, so the last unit is forced to
    // zero.
    m_logFont.lfFaceName[LF_FACESIZE - 1] = 0;
}

// Remembers one realized font, keyed by its device size; asking for another size replaces it,
// while callers that still hold the old one keep it alive. A failure is not remembered, so the
// next call tries again.
std::shared_ptr<RealizedFont> FontObject::realized(int32_t deviceHeight, int32_t deviceWidth)
{
    if (m_realized && m_realizedHeight == deviceHeight && m_realizedWidth == deviceWidth)
        return m_realized;
    std::shared_ptr<RealizedFont> font = realizeLogicalFont(m_logFont, deviceHeight, deviceWidth);
    if (font) {
        m_realized = font;
        m_realizedHeight = deviceHeight;
        m_realizedWidth = deviceWidth;
    }
    return font;
}

// Stops at 31 units even without a terminator, because enumeration passes the application's
// LOGFONTW directly.
std::u16string faceNameOf(const LOGFONTW& logFont)
{
    const WCHAR* name = logFont.lfFaceName;
    size_t length = 0;
    while (length < LF_FACESIZE - 1 && name[length])
        ++length;
    return std::u16string(name, length);
}

// The size comes from the two parameters, already in pixels, and the lfHeight and lfWidth of
// logFont are ignored. Returns null when no face can be chosen or the chosen one cannot be
// realized.
std::shared_ptr<RealizedFont> realizeLogicalFont(const LOGFONTW& logFont, int32_t deviceHeight, int32_t deviceWidth)
{
    std::optional<FaceChoice> face
        = chooseFace(faceNameOf(logFont), logFont.lfWeight, logFont.lfItalic != 0, logFont.lfPitchAndFamily);
    if (!face)
        return nullptr;
    return realizeFont(*face, deviceHeight, deviceWidth, logFont.lfEscapement);
}

namespace {

// The height follows the LOGFONTW sign rule: 16 is a cell height, -11 an em height of 11.
struct StockFont {
    int index;
    LONG height;
    LONG weight;
    BYTE charSet;
    BYTE pitchAndFamily;
    const char16_t* face;
};

// The logical fonts of the stock font objects; the faces are mapped like
// any other name.
constexpr StockFont kStockFonts[] = {
    { OEM_FIXED_FONT, 12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN, u"Terminal" },
    { ANSI_FIXED_FONT, 13, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, u"Courier" },
    { ANSI_VAR_FONT, 13, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, u"MS Sans Serif" },
    { SYSTEM_FONT, 16, FW_BOLD, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS, u"System" },
    { DEVICE_DEFAULT_FONT, 16, FW_BOLD, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS, u"System" },
    { SYSTEM_FIXED_FONT, 15, FW_NORMAL, DEFAULT_CHARSET, FIXED_PITCH | FF_MODERN, u"Fixedsys" },
    { DEFAULT_GUI_FONT, -11, FW_NORMAL, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS, u"MS Shell Dlg" },
};

// Each stock font is created on first request and its handle is returned from then on. The lock
// keeps two threads from creating the same one twice. An index that belongs to no font gives null.
HGDIOBJ stockFont(int index)
{
    static std::mutex mutex;
    static HGDIOBJ handles[std::size(kStockFonts)] = {};
    for (size_t i = 0; i < std::size(kStockFonts); ++i) {
        const StockFont& stock = kStockFonts[i];
        if (stock.index != index)
            continue;
        std::lock_guard lock(mutex);
        if (!handles[i]) {
            LOGFONTW logFont {};
            logFont.lfHeight = stock.height;
            logFont.lfWeight = stock.weight;
            logFont.lfCharSet = stock.charSet;
            logFont.lfPitchAndFamily = stock.pitchAndFamily;
            // The terminator is not copied; it comes from the zeroed structure, so a face name in
            // the table must stay shorter than LF_FACESIZE.
            std::char_traits<char16_t>::copy(
                logFont.lfFaceName, stock.face, std::char_traits<char16_t>::length(stock.face));
            try {
                auto object = std::make_shared<FontObject>(logFont);
                // Marked before insertion, so nobody can reach the object through its handle while
                // it still looks like an ordinary font.
                object->markStock();
                handles[i] = gdi::insertObject(object);
            } catch (...) {
                // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
                // ERROR_NOT_ENOUGH_MEMORY.
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                // The slot stays null, so a later request tries again.
                return nullptr;
            }
        }
        return handles[i];
    }
    return nullptr;
}

HGDIOBJ defaultFont()
{
    return stockFont(SYSTEM_FONT);
}

// A null buffer asks for the size needed. A short buffer receives the leading bytes that fit, and
// the return value is the number copied. The cast relies on this hook being registered for fonts
// alone.
int getObjectW(gdi::GdiObject& object, int size, void* buffer)
{
    const LOGFONTW& logFont = static_cast<FontObject&>(object).logFont();
    if (!buffer)
        return static_cast<int>(sizeof(LOGFONTW));
    if (size <= 0)
        return 0;
    size_t bytes = std::min(static_cast<size_t>(size), sizeof(LOGFONTW));
    std::memcpy(buffer, &logFont, bytes);
    return static_cast<int>(bytes);
}

int getObjectA(gdi::GdiObject& object, int size, void* buffer)
{
    const LOGFONTW& wide = static_cast<FontObject&>(object).logFont();
    if (!buffer)
        return static_cast<int>(sizeof(LOGFONTA));
    if (size <= 0)
        return 0;
    LOGFONTA narrow {};
    // The two structures agree up to the face name, so one copy carries all the fields before it;
    // the name needs converting unit by unit.
    std::memcpy(&narrow, &wide, offsetof(LOGFONTA, lfFaceName));
    // Face names are ASCII in practice; anything beyond Latin-1 has no
    // single-byte form and becomes '?'.
    for (int i = 0; i < LF_FACESIZE; ++i) {
        // For example, 0xE9 keeps its value as a single byte, while 0x3042 becomes '?'. The
        // terminator is copied before the loop ends.
        WCHAR c = wide.lfFaceName[i];
        narrow.lfFaceName[i] = static_cast<CHAR>(c < 0x100 ? c : u'?');
        if (!c)
            break;
    }
    size_t bytes = std::min(static_cast<size_t>(size), sizeof(LOGFONTA));
    std::memcpy(buffer, &narrow, bytes);
    return static_cast<int>(bytes);
}

const bool s_registered = [] {
    gdi::ObjectKindHooks hooks;
    hooks.objectType = OBJ_FONT;
    hooks.getObjectW = getObjectW;
    hooks.getObjectA = getObjectA;
    hooks.stockObject = stockFont;
    hooks.defaultObject = defaultFont;
    gdi::registerObjectKind(gdi::KindFont, hooks);
    return true;
}();

} // namespace

// The result pairs the font as the application described it, in logical units, with the one
// realized in pixels. The font member stays null when no font object is found or no face can be
// realized, so callers have to check it.
TextFont textFontOf(gdi::Dc& dc)
{
    TextFont text;
    std::shared_ptr<gdi::GdiObject> selected = dc.state().font.object();
    // The default font stands in when nothing is selected or the object is of another kind, which
    // also makes the cast below valid.
    if (!selected || selected->kind() != gdi::KindFont)
        selected = gdi::findObject(defaultFont(), gdi::KindFont);
    if (!selected)
        return text;
    auto& object = static_cast<FontObject&>(*selected);
    text.logFont = object.logFont();
    // Heights and widths are logical units; the face is sized in pixels.
    // The sign keeps its meaning (em or cell height) whatever the mapping.
    auto toDevice = [&dc](LONG length, bool vertical) -> int32_t {
        // Zero has a meaning of its own, a default height or the design proportions, and must not
        // be raised to 1 below.
        if (length == 0)
            return 0;
        // The limit is applied before negating, since the most negative LONG has no positive
        // counterpart.
        int32_t magnitude = length < 0 ? (length < -1000000 ? 1000000 : -length) : std::min<LONG>(length, 1000000);
        int32_t device = vertical ? gdi::lengthToDeviceY(dc, magnitude) : gdi::lengthToDeviceX(dc, magnitude);
        // A mapping with a flipped axis can give a negative length, so the magnitude is taken. The
        // minimum of 1 keeps a tiny font from becoming 0, the default size. If the mapping doubles
        // lengths, -12 becomes 24 and is returned as -24, still an em height.
        device = std::max<int32_t>(1, device < 0 ? -device : device);
        return length < 0 ? -device : device;
    };
    int32_t deviceHeight = toDevice(text.logFont.lfHeight, true);
    int32_t deviceWidth = toDevice(text.logFont.lfWidth, false);
    text.font = object.realized(deviceHeight, deviceWidth);
    return text;
}

} // namespace vx::font

using vx::font::FontObject;

// Succeeds whatever face is named, because the name is matched to a font only when text is
// measured or drawn.
HFONT CreateFontIndirectW(const LOGFONTW* logFont)
{
    if (!logFont) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        auto object = std::make_shared<FontObject>(*logFont);
        return static_cast<HFONT>(vx::gdi::insertObject(object));
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
    DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
    LPCWSTR faceName)
{
    LOGFONTW logFont {};
    logFont.lfHeight = height;
    logFont.lfWidth = width;
    logFont.lfEscapement = escapement;
    logFont.lfOrientation = orientation;
    logFont.lfWeight = weight;
    logFont.lfItalic = static_cast<BYTE>(italic);
    logFont.lfUnderline = static_cast<BYTE>(underline);
    logFont.lfStrikeOut = static_cast<BYTE>(strikeOut);
    logFont.lfCharSet = static_cast<BYTE>(charSet);
    logFont.lfOutPrecision = static_cast<BYTE>(outPrecision);
    logFont.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    logFont.lfQuality = static_cast<BYTE>(quality);
    logFont.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // A null name leaves the face name empty; a longer one is cut at 31 units and still ends in a
    // zero.
    if (faceName) {
        for (int i = 0; i < LF_FACESIZE - 1 && faceName[i]; ++i)
            logFont.lfFaceName[i] = faceName[i];
    }
    return CreateFontIndirectW(&logFont);
}
