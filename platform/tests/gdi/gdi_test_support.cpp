/*
 * Gives the drawing tests an in-memory 32-bit surface and a way to compare a bitmap with a stored
 * picture. A Canvas draws through its device context while its checks read the same pixels
 * straight from memory, so what GDI draws can be examined without GetPixel. For stored pictures,
 * both bitmaps are first converted to one pixel layout and then compared exactly. A mismatch
 * leaves PNG files in the data folder to look at.
 */
#include "gdi_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace vxtest {

Canvas::Canvas(int width, int height, COLORREF background)
    : m_width(width)
    , m_height(height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from top to bottom, so the first pixel in memory is the
    // top left one.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The pixel memory belongs to the bitmap and is valid only as long as the bitmap exists.
    m_bits = static_cast<uint32_t*>(bits);
    m_dc = CreateCompatibleDC(nullptr);
    m_previous = SelectObject(m_dc, m_bitmap);
    fill(background);
}

Canvas::~Canvas()
{
    // Order matters: the bitmap has to leave the device context before it can be deleted.
    SelectObject(m_dc, m_previous);
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
}

// Pixels are stored as 0x00RRGGBB, while a COLORREF has red in its lowest byte, so the channels
// are put together anew. RGB(10, 200, 30) is stored as 0x000AC81E. The top byte is ignored.
COLORREF Canvas::at(int x, int y) const
{
    uint32_t v = raw(x, y);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Bypasses the device context, so neither the clip nor the drawing mode has an effect. The top
// byte of the pixels becomes 0.
void Canvas::fill(COLORREF colour)
{
    uint32_t v = (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
    for (int i = 0; i < m_width * m_height; ++i)
        m_bits[i] = v;
}

std::vector<std::string> Canvas::rows(COLORREF colour) const
{
    std::vector<std::string> out;
    for (int y = 0; y < m_height; ++y) {
        std::string row;
        for (int x = 0; x < m_width; ++x)
            row.push_back(at(x, y) == colour ? '#' : '.');
        out.push_back(row);
    }
    return out;
}

RECT Canvas::boxOf(COLORREF colour) const
{
    // Starts inside out, so the first match sets all four sides. Any match makes right at least 1,
    // so a value still below 0 means that the colour was not found, and the result is an empty
    // box.
    RECT box { m_width, m_height, -1, -1 };
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (at(x, y) == colour) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    if (box.right < 0)
        return RECT { 0, 0, 0, 0 };
    return box;
}

// An unset or empty variable falls back to the system's temporary folder. The folder is created if
// needed, and a failure to do so throws.
std::string dataFolder()
{
    const char* dir = std::getenv("VIMOX_DATA_DIR");
    std::string path = dir && *dir ? dir : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(path);
    return path;
}

namespace {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> data;
};

// Converts a bitmap to 32-bit rows from top to bottom, so two bitmaps of different formats can be
// compared index by index. If the handle cannot be queried, the result is 0 by 0.
Pixels read(HBITMAP bitmap)
{
    Pixels p;
    BITMAP b {};
    if (!GetObjectW(bitmap, sizeof(b), &b))
        return p;
    p.width = b.bmWidth;
    p.height = b.bmHeight;
    p.data.resize(static_cast<size_t>(p.width) * p.height);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(p.height), p.data.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    return p;
}

// The caller owns the returned bitmap and must delete it; it is null if it could not be created.
HBITMAP toBitmap(const Pixels& p)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap)
        std::copy(p.data.begin(), p.data.end(), static_cast<uint32_t*>(bits));
    return bitmap;
}

void writePixels(const Pixels& p, const std::string& path)
{
    HBITMAP bitmap = toBitmap(p);
    vxBitmapSnapshotPNG(bitmap, widen(path).c_str());
    DeleteObject(bitmap);
}

} // namespace

testing::AssertionResult matchesGolden(HBITMAP actual, const std::string& name)
{
    std::string golden = std::string(VX_GDI_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("VX_UPDATE_GOLDEN");
    // In update mode the picture is written as the new reference and nothing is compared, so the
    // check succeeds.
    if (update && std::string(update) == "1") {
        vxBitmapSnapshotPNG(actual, widen(golden).c_str());
        return testing::AssertionSuccess() << "wrote " << golden;
    }
    Pixels got = read(actual);
    HBITMAP expectedBitmap = vxLoadPNGBitmap(widen(golden).c_str());
    Pixels expected;
    if (expectedBitmap) {
        expected = read(expectedBitmap);
        DeleteObject(expectedBitmap);
    }
    std::ostringstream why;
    // Equal sizes are required before the loop, which uses one index for both pixel arrays.
    bool same = expectedBitmap && got.width == expected.width && got.height == expected.height;
    int differences = 0;
    Pixels diff = got;
    if (same) {
        for (size_t i = 0; i < got.data.size(); ++i) {
            // Compares all 32 bits, so a difference in the top byte alone counts too.
            if (got.data[i] != expected.data[i]) {
                ++differences;
                diff.data[i] = 0x00FF0000u;
            } else {
                // Unchanged pixels are shown faded.
                uint32_t v = got.data[i];
                uint32_t grey = (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3;
                // Squeezes the grey into 192 to 255: black becomes 192 and white 192 + 63 = 255,
                // so the red of changed pixels stands out.
                grey = 192 + grey / 4;
                diff.data[i] = (grey << 16) | (grey << 8) | grey;
            }
        }
        same = differences == 0;
    }
    if (same)
        return testing::AssertionSuccess();
    std::string base = dataFolder() + "/" + name;
    writePixels(got, base + ".actual.png");
    if (expectedBitmap) {
        writePixels(expected, base + ".expected.png");
        // With different sizes no pixels were compared, and diff would be just a copy of the
        // actual picture.
        if (got.width == expected.width && got.height == expected.height)
            writePixels(diff, base + ".diff.png");
        if (got.width != expected.width || got.height != expected.height)
            why << name << ": size " << got.width << "x" << got.height << ", expected " << expected.width << "x"
                << expected.height;
        else
            why << name << ": " << differences << " pixels differ";
    } else {
        why << name << ": no golden image " << golden;
    }
    why << "; see " << base << ".{actual,expected,diff}.png";
    return testing::AssertionFailure() << why.str();
}

} // namespace vxtest
