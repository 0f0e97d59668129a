// PNG snapshots of bitmaps and surfaces, and PNG files as bitmaps, for
// tests and hosts that compare or keep pictures.
//
// A snapshot keeps the stored bytes: 32-bit pixels go out as they are
// (premultiplied colours stay premultiplied), as RGB when every alpha byte
// is 0 (what plain drawing leaves) and as RGBA otherwise. Loading gives
// the bytes back the same way, so a snapshot read back compares equal.

#include "bitmap.h"
#include "common/guarded.h"
#include "common/replacing_file.h"
#include "dc.h"
#include "vx/unfinished_files.h"

#include "vx/path.h"
#include "vx/win_error.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace vx::gdi;

namespace {

bool writePng(const Surface& s, const std::string& path)
{
    bool alpha = false;
    if (s.bitsPerPixel() == 32)
        for (int y = 0; y < s.height() && !alpha; ++y)
            for (int x = 0; x < s.width(); ++x)
                if (s.row32(y)[x] >> 24) {
                    alpha = true;
                    break;
                }
    int channels = alpha ? 4 : 3;
    std::vector<uint8_t> buffer(static_cast<size_t>(s.width()) * s.height() * channels);
    uint8_t* out = buffer.data();
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            uint32_t v = s.bitsPerPixel() == 32 ? s.row32(y)[x] : 0;
            if (s.bitsPerPixel() != 32) {
                COLORREF c = s.colourOf(s.pixel(x, y));
                v = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
            }
            *out++ = static_cast<uint8_t>(v); // blue
            *out++ = static_cast<uint8_t>(v >> 8); // green
            *out++ = static_cast<uint8_t>(v >> 16); // red
            if (alpha)
                *out++ = static_cast<uint8_t>(v >> 24);
        }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(s.width());
    image.height = static_cast<png_uint_32>(s.height());
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // Written beside the file under a fresh name and renamed over it, so a
    // process that ends while it writes (a signal's end of a run) never
    // leaves part of a picture under the file's name, and a link planted
    // where the unfinished picture goes is never written through. A
    // device or a FIFO named as the picture is written as it is.
    vxfile::ReplacingFile file;
    int error = file.open(path, 0666, vxfile::NotRegular::WriteInPlace);
    std::FILE* stream = error == 0 ? file.stream() : nullptr;
    if (error == 0 && !stream)
        error = errno;
    if (stream) {
        // A FIFO whose reader has gone fails the write, not the process.
        const vxfile::NoBrokenPipeSignal noSignal;
        errno = 0;
        const int ok = png_image_write_to_stdio(&image, stream, 0, buffer.data(), 0, nullptr);
        png_image_free(&image);
        const bool flushed = std::fflush(stream) == 0;
        error = !ok || !flushed ? (errno ? errno : EIO) : 0;
        if (std::fclose(stream) != 0 && error == 0)
            error = errno;
    } else {
        png_image_free(&image);
    }
    if (error == 0)
        error = file.commit();
    if (error != 0) {
        file.discard();
        errno = error;
        return false;
    }
    return true;
}

BOOL snapshot(const Surface* surface, LPCWSTR path)
{
    if (!surface || !path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!writePng(*surface, vx::pathToHost(path))) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

} // namespace

void vxRemoveUnfinishedFiles(void)
{
    vxfile::removeUnfinishedFiles();
}

BOOL vxSnapshotPNG(HDC dc, LPCWSTR path)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            GdiLock lock(gdiMutex());
            auto context = findDc(dc);
            if (!context) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            return snapshot(context->surface(), path);
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

BOOL vxBitmapSnapshotPNG(HBITMAP bitmap, LPCWSTR path)
{
    return vxguard::guarded<BOOL>(
        FALSE,
        [&]() -> BOOL {
            GdiLock lock(gdiMutex());
            auto object = findBitmap(bitmap);
            if (!object) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            return snapshot(&object->surface(), path);
        },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HBITMAP vxLoadPNGBitmap(LPCWSTR path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::string file = vx::pathToHost(path);
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str())) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        image.format = PNG_FORMAT_BGRA;
        if (image.width == 0 || image.height == 0 || image.width > 65536 || image.height > 65536) {
            png_image_free(&image);
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = static_cast<LONG>(image.width);
        info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap) {
            png_image_free(&image);
            return nullptr;
        }
        if (!png_image_finish_read(&image, nullptr, bits, static_cast<png_int_32>(image.width * 4), nullptr)) {
            png_image_free(&image);
            DeleteObject(bitmap);
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        if (!alpha) {
            // Files without alpha are plain drawings: alpha 0, as drawing
            // leaves it.
            auto* pixels = static_cast<uint32_t*>(bits);
            size_t count = static_cast<size_t>(image.width) * image.height;
            for (size_t i = 0; i < count; ++i)
                pixels[i] &= 0x00FFFFFFu;
        }
        return bitmap;
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
