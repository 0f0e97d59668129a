// Fuzz target of the shared picture reader: every reader of a picture blob
// (bounds, pixel map, conversion in place, alpha test, drawing) and zlib
// inflation get the same bytes. Under g++ the corpus replays as a test.

#include "handles/handle.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbgui/uncompress.h"
#include "vx/win_gdi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A handle holding a copy of the input.
struct Blob {
    handle h;
    Blob(const uint8_t* data, size_t size)
    {
        if (size && h.setSize(static_cast<qlong>(size))) {
            std::memcpy(h.data(), data, size);
            h.setLen(static_cast<qlong>(size));
        }
    }
    ~Blob() { h.setSize(0); }
};

void readThroughPixelMap(std::vector<uint8_t>& bytes)
{
    HPIXMAP map = GDIHPIXMAPfromSharedPicture(bytes.data(), static_cast<qlong>(bytes.size()));
    if (!map)
        return;
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    for (qbool toPng : { qfalse, qtrue }) {
        qHandleInfo* written = nullptr;
        if (GDIpixmapToColorShared(map, written, toPng)) {
            handle out;
            out.adopt(written);
            HPIXMAP again = GDIHPIXMAPfromSharedPicture(out.data(), out.len());
            GDIdeleteHPIXMAP(again);
            out.setSize(0);
        }
    }
    GDIdeleteHPIXMAP(map);
}

// A run-length DIB of a hundred bytes may stand for a picture of 39
// million pixels. Decoding it costs in proportion to its runs, and it is
// decoded and converted to a pixel map whatever its size; but a PNG of it
// encodes every pixel, and shrinking it into the 16 x 16 area reads every
// pixel in the platform's stretch (its default mode combines them all):
// seconds each under the sanitizers, past the fuzzer's time-out on a
// loaded machine. Pictures over this size skip those two.
constexpr int64_t kLargestEveryPixelWork = int64_t { 4 } * 1024 * 1024;

void draw(std::vector<uint8_t>& bytes, int64_t pixels)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(16, 16, 1, 32, nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    qrect area { 0, 0, 15, 15 };
    GDIdrawPicture(dc, bytes.data(), static_cast<qlong>(bytes.size()), 2, &area, qtrue, qfalse);
    if (pixels <= kLargestEveryPixelWork)
        GDIdrawPicture(dc, bytes.data(), static_cast<qlong>(bytes.size()), 1, &area, qfalse, qfalse);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    int64_t pixels = 0;
    {
        Blob blob(data, size);
        qrect bounds {};
        GDIpictGetBounds(blob.h, &bounds);
        const int64_t width = int64_t { bounds.right } - bounds.left;
        const int64_t height = int64_t { bounds.bottom } - bounds.top;
        pixels = width > 0 && height > 0 ? width * height : 0;
    }
    readThroughPixelMap(bytes);
    GDIisAlphaImage(bytes.data(), static_cast<qlong>(bytes.size()));
    for (qbool toPng : { qfalse, qtrue }) {
        if (toPng && pixels > kLargestEveryPixelWork)
            continue;
        Blob blob(data, size);
        GDIconvToSharedPict(blob.h, 0, toPng);
    }
    draw(bytes, pixels);

    std::vector<uint8_t> inflated(1 << 16);
    qlong length = static_cast<qlong>(inflated.size());
    GDIuncompress(inflated.data(), length, bytes.data(), static_cast<qlong>(bytes.size()));
    return 0;
}
