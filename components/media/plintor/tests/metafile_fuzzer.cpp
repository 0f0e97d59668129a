// Fuzz target: a picture item's metafile as a server may send it. The
// bytes are a whole picture of type 3 or 8 (16-byte head, metafile header,
// metafile records; the first byte chooses the type); the graphics
// library checks every record's size against the bytes and every object
// index against its table, and plays or refuses it without a crash.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "component_host.h"
#include "tulbgui/pictures.h"
#include "vx/clock.h"
#include "vx/win_gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static componenthost::HostSession* session = [] {
        vxClockSetManual(100000, 0);
        return new componenthost::HostSession(64, 48);
    }();
    if (!session->ready() || size < 1)
        return 0;
    std::vector<uint8_t> picture(data + 1, data + size);
    if (picture.size() < 16)
        picture.resize(16);
    picture[1] = (data[0] & 1) ? 8 : 3;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = -64;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    qrect area { 4, 4, 59, 59 };
    GDIdrawPicture(dc, picture.data(), static_cast<qlong>(picture.size()), 0, &area, qfalse, qfalse);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
