#pragma once

// Metafiles: the drawing calls a recording context saw, as a list of
// operations, and the two byte forms they are stored in: the 16-bit
// Windows metafile (records of 16-bit words, objects in a slot table) and
// the enhanced metafile (records of 32-bit values with a header that
// carries the bounds and the picture frame).
//
// One operation list serves both forms: the recorder writes either from
// it, the player reads either into it and replays the list. A byte stream
// is checked record by record while it is read; one record that is cut
// short, names an unknown object slot or has impossible sizes makes the
// whole stream unreadable, so nothing of a broken picture is drawn.

#include "vx/win_font.h"
#include "vx/win_gdi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::gdi::metafile {

enum class Op : uint8_t {
    SetMapMode,
    SetWindowOrg,
    SetWindowExt,
    SetViewportOrg,
    SetViewportExt,
    SetTextColor,
    SetBkColor,
    SetBkMode,
    SetRop2,
    SetPolyFillMode,
    SetTextAlign,
    SetStretchMode,
    SaveDc,
    RestoreDc,
    CreatePen, // slot in a, pen
    CreateBrush, // slot in a, brush; a pattern's pixels in dib, its style
                 // BS_PATTERN for a two-tone bitmap (drawn in the text
                 // and background colours), else BS_DIBPATTERNPT
    CreateFont, // slot in a, font
    SelectObject, // slot in a
    DeleteObject, // slot in a
    MoveTo,
    LineTo,
    Rectangle, // a, b, c, d: left, top, right, bottom
    Ellipse,
    RoundRect, // and e, f: corner width and height
    IntersectClip,
    ExcludeClip,
    SetPixel, // a, b and colour
    PatBlt, // a, b, c, d: x, y, width, height; rop
    Polygon, // points
    Polyline,
    PolyPolygon, // points and counts
    TextOut, // a, b: x, y; options, rect, text, widths
    StretchDib, // a-d destination, e-h source; rop, dib
};

struct Record {
    Op op {};
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
    COLORREF colour = 0;
    uint32_t rop = 0;
    UINT options = 0;
    RECT rect {};
    LOGPEN pen {};
    LOGBRUSH brush {};
    LOGFONTW font {};
    std::vector<POINT> points;
    std::vector<INT> counts;
    std::u16string text;
    std::vector<INT> widths;
    // A packed device-independent bitmap: info header, colour table, bits.
    std::vector<uint8_t> dib;
};

struct Picture {
    bool enhanced = false;
    std::vector<Record> records;
    int slots = 0; // object slots the records use
    // Enhanced form only: the inclusive bounds in reference pixels, the
    // frame in 0.01 mm and the reference device's size in pixels and mm.
    RECT bounds {};
    RECT frame {};
    SIZE devicePixels {};
    SIZE deviceMillimetres {};
};

// The byte forms of a picture; empty when a value does not fit the form
// (the 16-bit form holds coordinates of -32768 to 32767).
std::vector<uint8_t> writeWindowsMetafile(const Picture& picture);
std::vector<uint8_t> writeEnhancedMetafile(const Picture& picture);

// Reads a whole stream; none when any record is malformed.
std::optional<Picture> readWindowsMetafile(const uint8_t* bytes, size_t length);
std::optional<Picture> readEnhancedMetafile(const uint8_t* bytes, size_t length);

} // namespace vx::gdi::metafile
