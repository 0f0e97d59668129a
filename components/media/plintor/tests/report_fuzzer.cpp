// Fuzz target: report bytes as a server may send them. Whatever they are,
// the reader takes or refuses them (container, inflate, the page list's
// rows, the item lists, the font and page-setup lookups), and every page
// part of a report it takes is drawn, without a crash or a read past the
// data. The first byte chooses the declared inflated length.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "component_host.h"
#include "report_data.h"
#include "report_drawing.h"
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
    const int64_t declared = data[0] == 0 ? 0 : int64_t { data[0] } * 4096;
    plintor::Report report;
    const int code = plintor::readReport(data + 1, size - 1, declared, report);
    if (code != plintor::kOk)
        return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 120;
    info.bmiHeader.biHeight = -160;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    DeleteObject(bitmap);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    plintor::DrawTarget target { dc, 15, 15 };
    int parts = 0;
    for (size_t page = 1; page <= report.pages.size() && parts < 64; ++page) {
        for (int part = 1; part <= plintor::partCount(report.pages[page - 1]) && parts < 64; ++part, ++parts) {
            if (plintor::drawPage(target, report, static_cast<int>(page), part) != plintor::kOk)
                std::abort();
        }
    }
    // A page outside the report is refused.
    if (plintor::drawPage(target, report, static_cast<int>(report.pages.size()) + 1, 1) != plintor::kBufferRead)
        std::abort();
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return 0;
}
