/*
 * Resolves colour values to system colours before they reach a device context. A value with
 * kColorTableFlag set is an index into one shared table; other values are taken as colours. The
 * first lookup fills the table, which then keeps its colours until GDIupdateColorTable runs again,
 * so a change of system colours shows only after that call.
 */
#include "tulbgui/colors.h"

#include "drawing_internal.h"

namespace {

struct ColorTable {
    bool built = false;
    COLORREF entries[kColorTableSize] = {};
};

ColorTable& table()
{
    static ColorTable t;
    return t;
}

// The fixed colours of entries 30 to 49.
constexpr COLORREF kFixed[20] = {
    0x000000,
    0x800000,
    0x008000,
    0x808000,
    0x000080,
    0x800080,
    0x008080,
    0x808080,
    0xFF0000,
    0x00FF00,
    0xFFFF00,
    0x0000FF,
    0xFF00FF,
    0x00FFFF,
    0xC0C0C0,
    0xFFFFFF,
    0xFFFFFF,
    0x000000,
    0x000000,
    0x000000,
};

// The index is not checked here; GDIgetRealColor brings it into range first.
COLORREF tableEntry(int index)
{
    ColorTable& t = table();
    if (!t.built)
        GDIupdateColorTable();
    return t.entries[index];
}

} // namespace

void GDIupdateColorTable()
{
    ColorTable& t = table();
    COLORREF* e = t.entries;
    for (int i = 0; i <= 28; ++i)
        e[i] = GetSysColor(i);
    // Colours that older systems do not have fall back to related ones.
    if (e[26] == 0)
        e[26] = GetSysColor(COLOR_HIGHLIGHT);
    if (e[27] == 0)
        e[27] = GetSysColor(COLOR_ACTIVECAPTION);
    if (e[28] == 0)
        e[28] = GetSysColor(COLOR_INACTIVECAPTION);
    e[29] = 0;
    for (int i = 0; i < 20; ++i)
        e[30 + i] = kFixed[i];
    e[50] = GetSysColor(COLOR_BACKGROUND);
    e[51] = GetSysColor(COLOR_BTNFACE);
    e[52] = GetSysColor(COLOR_BTNSHADOW);
    e[53] = e[54] = e[55] = GetSysColor(COLOR_BTNHIGHLIGHT);
    // Copies entry 13, so it has to come after the loop that reads the system colours.
    e[56] = e[13];
    t.built = true;
}

qulong GDIgetRealColor(qcol color)
{
    if (!(color & kColorTableFlag))
        return color | 0x02000000u;
    // The low 16 bits are the index: 38 gives kFixed[8], 0xFF0000, which is blue because a
    // COLORREF holds red in its lowest byte. An index past the table becomes 30, black.
    int index = static_cast<int>(color & 0xFFFFu);
    if (index >= kColorTableSize)
        index = 30;
    const COLORREF entry = tableEntry(index);
    return gdi::systemNewLook() ? entry : (entry | 0x02000000u);
}

// Returns the colour that was set before, or CLR_INVALID if the system call fails.
qulong GDIsetBkColor(void* dc, qcol color)
{
    return SetBkColor(gdi::asDc(dc), GDIgetRealColor(color));
}

qulong GDIsetTextColor(void* dc, qcol color)
{
    return SetTextColor(gdi::asDc(dc), GDIgetRealColor(color));
}

qulong GDIgetBkColor(void* dc)
{
    return GetBkColor(gdi::asDc(dc));
}

qulong GDIgetTextColor(void* dc)
{
    return GetTextColor(gdi::asDc(dc));
}

qulong GDIgetPixel(void* dc, int x, int y)
{
    return GetPixel(gdi::asDc(dc), x, y);
}

void GDIsetPixel(void* dc, int x, int y, qcol color)
{
    if (gdi::optionClickOn())
        return;
    SetPixel(gdi::asDc(dc), x, y, GDIgetRealColor(color));
}
