/*
 * Small helpers shared by the components: the library's module handle, a scan over 32-bit values
 * and a table of fixed fonts. The handle and the font table are each made on first use and then
 * kept, so later calls only read them.
 */
#include "component_common.h"

#include <array>

#include "tulbgui/fonts.h"
#include "vx/win_module.h"

namespace components {

HINSTANCE moduleHandle()
{
    // The first call keeps the module for the life of the library; a
    // library never moves while loaded.
    static const HINSTANCE module = vxThisModule();
    return module;
}

qlong scanLongs(qshort wantEqual, qlong count, qulong value, const qulong* pointer)
{
    // The scan reuses the character scan on the same memory, which works only while both types
    // have one size.
    static_assert(sizeof(qchar) == sizeof(qulong));
    return scanChars(wantEqual != 0, count, static_cast<qchar>(value), reinterpret_cast<const qchar*>(pointer));
}

void makeStaticFont(qfnt& font, const char* name, qbyte size, qbyte pitchAndFamily, qbyte charset, qbyte extra)
{
    font = qfnt {};
    font.size = size;
    font.extra = extra;
    font.charset = charset;
    font.pitchAndFamily = pitchAndFamily;
    qchar text[40] = {};
    qshort length = 0;
    // Stops at 39 characters, so a longer name is cut and text keeps a closing zero.
    for (; name[length] && length < 39; ++length)
        text[length] = static_cast<qchar>(static_cast<unsigned char>(name[length]));
    GDIsetFontName(&font, text, length);
    font.zero = 0;
}

namespace {

const std::array<qfnt, kStaticFontCount>& staticFonts()
{
    static const std::array<qfnt, kStaticFontCount> fonts = [] {
        std::array<qfnt, kStaticFontCount> made {};
        // The position here is the index staticFont takes, so equal entries such as 2, 5 and 6
        // must keep their places.
        makeStaticFont(made[0], "System", 10, 34, 0, 0);
        makeStaticFont(made[1], "System", 9, 1, 0, 0);
        makeStaticFont(made[2], "MS Shell Dlg", 8, 34, 0, 0);
        makeStaticFont(made[3], "Small Fonts", 7, 34, 0, 0);
        makeStaticFont(made[4], "MS Shell Dlg", 6, 34, 0, 0);
        makeStaticFont(made[5], "MS Shell Dlg", 8, 34, 0, 0);
        makeStaticFont(made[6], "MS Shell Dlg", 8, 34, 0, 0);
        return made;
    }();
    return fonts;
}

} // namespace

const qfnt& staticFont(int index)
{
    // An index out of range, such as -1, gives entry 0.
    return staticFonts()[static_cast<size_t>(index < 0 || index >= kStaticFontCount ? 0 : index)];
}

} // namespace components
