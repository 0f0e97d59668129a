// Fuzz target of styled text as a server sends it: each input byte is one
// character of the text (escapes, their binary parameters, tabs and plain
// characters alike). The text is drawn and measured without columns, with
// column stops and justifications, and with hexadecimal parameters. Under
// g++ the corpus replays as a test.

#include "memory_canvas.h"

#include "tulbgui/fonts.h"
#include "tulbgui/gdi_init.h"
#include "tulbgui/styled_text.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// A server's text is at most this long: the request's length is 16 bits.
constexpr size_t kLongestText = 0xFFFF;

void iconProc(void*, qlong, qrect*, qcol, qcol, qbyte)
{
}

void drawAndMeasure(std::vector<qchar>& text, GDItextSpecStruct& textSpec, qshort* stops, qshort count,
    qbyte* justifications, qbyte flags)
{
    test::MemoryCanvas canvas(64, 24);
    GDIdrawTextStruct request {};
    request.dc = canvas.dc();
    request.x = 2;
    request.y = 2;
    request.text = text.data();
    request.length = static_cast<qushort>(text.size());
    request.textSpec = &textSpec;
    request.columnStops = stops;
    request.columnCount = count;
    request.columnJst = justifications;
    request.flags = flags;
    GDIdrawTextJst(&request);
    request.x = 2;
    GDItextWidthJst(&request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kLongestText)
        return 0;
    GDI_init(nullptr, nullptr, nullptr, iconProc);
    std::vector<qchar> text(data, data + size);
    GDItextSpecStruct textSpec {};
    qchar face[] = { 'A', 'r', 'i', 'a', 'l' };
    GDIsetFontName(&textSpec.fnt, face, 5);
    GDIfontSetSize(&textSpec.fnt, 10);
    qshort stops[] = { 0, 20, 40, 60 };
    qbyte justifications[] = { kJstColumnLeft, kJstColumnRight, kJstColumnCentre, kJstColumnSpecJst };
    drawAndMeasure(text, textSpec, nullptr, 0, nullptr, 0);
    drawAndMeasure(text, textSpec, stops, 3, justifications, 0);
    drawAndMeasure(text, textSpec, stops, -3, nullptr, 0);
    drawAndMeasure(text, textSpec, nullptr, 0, nullptr, kJstHexParameters);
    GDI_term();
    return 0;
}
