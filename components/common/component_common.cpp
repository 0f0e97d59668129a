#include "component_common.h"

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
    static_assert(sizeof(qchar) == sizeof(qulong));
    return scanChars(wantEqual != 0, count, static_cast<qchar>(value), reinterpret_cast<const qchar*>(pointer));
}

void makeFont(qfnt& font, const char* name, qbyte size, qbyte pitchAndFamily, qbyte charset, qbyte extra)
{
    font = qfnt {};
    font.size = size;
    font.extra = extra;
    font.charset = charset;
    font.pitchAndFamily = pitchAndFamily;
    qchar text[40] = {};
    qshort length = 0;
    for (; name[length] && length < 39; ++length)
        text[length] = static_cast<qchar>(static_cast<unsigned char>(name[length]));
    GDIsetFontName(&font, text, length);
    font.zero = 0;
}

const qfnt& defaultFieldFont()
{
    // Pitch-and-family 34: variable pitch (2), Swiss family (0x20).
    static const qfnt font = [] {
        qfnt made {};
        makeFont(made, "MS Shell Dlg", 8, 34, 0, 0);
        return made;
    }();
    return font;
}

} // namespace components
