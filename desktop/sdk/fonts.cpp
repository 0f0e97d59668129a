/*
 * Holds five fonts built once through the host's drawing table, and finds fonts by number or by
 * name. Each named entry needs GDIfontNumberFromName, so ECOinitFonts has to run after the table
 * pointers are stored.
 */
#include "desktop/resources.h"

#include <cstring>

namespace {

qfnt g_standardFonts[5];

} // namespace

qfnt::qfnt()
    : number(0)
    , size(0)
    , extra(0)
    , charset(0)
    , pitchFamily(0)
    , zero(0)
{
}

qfnt::qfnt(const char* name, qbyte fontSize, qbyte pitch, qbyte set, qbyte leading)
    : number(GDIfontNumberFromName(name))
    , size(fontSize)
    , extra(leading)
    , charset(set)
    , pitchFamily(pitch)
    , zero(0)
{
}

void ECOinitFonts()
{
    if (!ECOglobals().tables.gdi)
        return; // no drawing table: the fonts stay zeroed
    g_standardFonts[0] = qfnt("System", 10, 34);
    g_standardFonts[1] = qfnt("System", 9, 1);
    g_standardFonts[2] = qfnt("Helv", 8, 34);
    g_standardFonts[3] = qfnt("Small Fonts", 7, 34);
    g_standardFonts[4] = qfnt("Helv", 6, 34);
}

const qfnt* ECOstandardFont(int number)
{
    if (number < 1 || number > 5)
        return nullptr;
    // Callers count from 1: number 5 reads element 4.
    return &g_standardFonts[number - 1];
}

qshort ECOgetFontIndex(void* window, EXTfldval& v)
{
    ffttype type = 0;
    v.getType(type, nullptr);
    // Anything but text is returned as the index itself, without a search.
    if (type != kFftCharacter)
        return static_cast<qshort>(v.getLong());
    str255 text;
    v.getChar(text, 0);
    text.upps();
    for (qshort index = 1; index <= 31; ++index) {
        qfnt font;
        ECOgetFont(window, &font, index, 12);
        char buffer[256] = {};
        qshort n = GDIgetFontName(&font, buffer, 255);
        if (n < 0)
            n = 0;
        // The length is held to 0..255 because it sets how much of buffer is copied into name.
        if (n > 255)
            n = 255;
        str255 name(reinterpret_cast<const qbyte*>(buffer), n);
        name.upps();
        if (name.compare(text) == 0)
            return index;
    }
    return 0;
}
