/*
 * Compares a drawn bitmap with a golden PNG pixel by pixel, or rewrites the golden file when
 * asked. Both images pass through read(), which turns a bitmap into rows of 32-bit values in one
 * fixed layout, so the comparison is a plain walk over two arrays. Images leave through write(),
 * which builds a temporary bitmap for the PNG writer. Only a failed comparison creates the data
 * folder and leaves files there.
 */
#include "golden_image.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "testsupport/wide_text.h"

namespace golden {

namespace {

using testsupport::widen;

// An empty variable counts as unset, and the system's temporary folder is used. The folder is
// created here so that the later PNG writes have somewhere to go.
std::string dataFolder()
{
    const char* dir = std::getenv("VIMOX_DATA_DIR");
    std::string path = dir && *dir ? dir : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(path);
    return path;
}

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> data; // top-down BGRX
};

// The negative height puts the top row first, so read() and write() agree on the row order. At 32
// bits a row needs no padding, which lets width * height values hold the whole image.
BITMAPINFO topDown(int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return info;
}

// A null bitmap, or one that GetObjectW can't describe, gives a 0 x 0 image with no data;
// matches() relies on this when the golden file does not load.
Pixels read(HBITMAP bitmap)
{
    Pixels p;
    BITMAP b {};
    if (!bitmap || !GetObjectW(bitmap, sizeof b, &b))
        return p;
    p.width = b.bmWidth;
    p.height = b.bmHeight;
    p.data.resize(static_cast<size_t>(p.width) * p.height);
    BITMAPINFO info = topDown(p.width, p.height);
    const HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(p.height), p.data.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    // Only the colour counts.
    for (uint32_t& v : p.data)
        v &= 0x00FFFFFFu;
    return p;
}

void write(const Pixels& p, const std::string& path)
{
    BITMAPINFO info = topDown(p.width, p.height);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return;
    // The bits belong to the bitmap, so they are filled before the snapshot and go away with
    // DeleteObject.
    std::copy(p.data.begin(), p.data.end(), static_cast<uint32_t*>(bits));
    vxBitmapSnapshotPNG(bitmap, widen(path).c_str());
    DeleteObject(bitmap);
}

} // namespace

testing::AssertionResult matches(HBITMAP actual, const std::string& folder, const std::string& name)
{
    const std::string file = folder + "/" + name + ".png";
    const char* update = std::getenv("VX_UPDATE_GOLDEN");
    // Only the exact value 1 selects the update, which returns before anything is compared.
    if (update && std::string(update) == "1") {
        write(read(actual), file);
        return testing::AssertionSuccess() << "wrote " << file;
    }
    const Pixels got = read(actual);
    const HBITMAP loaded = vxLoadPNGBitmap(widen(file).c_str());
    const Pixels expected = read(loaded);
    // The pixels are already copied, so the bitmap can go; from here on the handle serves only as
    // a flag that the file loaded.
    if (loaded)
        DeleteObject(loaded);
    const bool sameSize = loaded && got.width == expected.width && got.height == expected.height;
    int differences = 0;
    // Starting from a copy gives the difference image its size; each pixel is then overwritten,
    // full red where the two differ.
    Pixels diff = got;
    if (sameSize) {
        for (size_t i = 0; i < got.data.size(); ++i) {
            if (got.data[i] != expected.data[i]) {
                ++differences;
                diff.data[i] = 0x00FF0000u;
            } else {
                // Pixels that agree are shown pale.
                const uint32_t v = got.data[i];
                // The channel sum runs from 0 to 765, so grey runs from 192 to 192 + 63 = 255: it
                // fits a byte and stays light beside the red.
                const uint32_t grey = 192 + (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 12;
                diff.data[i] = (grey << 16) | (grey << 8) | grey;
            }
        }
        if (differences == 0)
            return testing::AssertionSuccess();
    }
    const std::string base = dataFolder() + "/" + name;
    std::ostringstream why;
    write(got, base + ".actual.png");
    if (!loaded) {
        why << name << ": no golden image " << file;
    } else {
        write(expected, base + ".expected.png");
        if (sameSize) {
            write(diff, base + ".diff.png");
            why << name << ": " << differences << " pixels differ";
        } else {
            why << name << ": size " << got.width << "x" << got.height << ", expected " << expected.width << "x"
                << expected.height;
        }
    }
    why << "; see " << base << ".{actual,expected,diff}.png";
    return testing::AssertionFailure() << why.str();
}

} // namespace golden
