// The codec against the system's libjpeg as the reference: decoded pixels
// and colour tables, fast mode, comment markers, cut and empty streams,
// sizes above the drawing layer's caps, and encoding by depth.

#include "jpeg_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include <cstdint>

#include "jpeg_samples.h"
#include "testsupport/process_mappings.h"
#include "tulbgui/pixmap.h"
#include "vx/win_memory.h"

using namespace fennick;

namespace {

struct Reference {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> samples;
};

// libjpeg's own decode with its default settings.
Reference referenceDecode(const std::vector<unsigned char>& stream)
{
    jpegsamples::PlainDecode decode(stream);
    jpeg_decompress_struct& codec = decode.codec;
    Reference out;
    out.width = static_cast<int>(codec.output_width);
    out.height = static_cast<int>(codec.output_height);
    out.components = codec.output_components;
    out.samples.resize(static_cast<size_t>(out.width) * out.height * out.components);
    while (codec.output_scanline < codec.output_height) {
        JSAMPROW row = &out.samples[static_cast<size_t>(codec.output_scanline) * out.width * out.components];
        jpeg_read_scanlines(&codec, &row, 1);
    }
    jpeg_finish_decompress(&codec);
    return out;
}

struct Map {
    HPIXMAP handle = nullptr;
    explicit Map(HPIXMAP map)
        : handle(map)
    {
    }
    ~Map() { GDIdeleteHPIXMAP(handle); }
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    HPIXMAPinfo info() const
    {
        HPIXMAPinfo out {};
        GDIgetHPIXMAPinfo(handle, &out);
        return out;
    }
    // Row y from the top.
    std::vector<unsigned char> row(int y) const
    {
        const HPIXMAPinfo i = info();
        const size_t stride = (static_cast<size_t>(i.bitsPerPixel) * i.width + 31) / 32 * 4;
        qbyte* top = GDIlockHPIXMAP(handle);
        std::vector<unsigned char> out(top - static_cast<size_t>(y) * stride,
            top - static_cast<size_t>(y) * stride + static_cast<size_t>(i.width) * i.bitsPerPixel / 8);
        GDIunlockHPIXMAP(handle);
        return out;
    }
};

HPIXMAP decode(const std::vector<unsigned char>& stream, qlong flags = 0)
{
    return decodeJpeg(stream.data(), static_cast<qlong>(stream.size()), flags);
}

} // namespace

TEST(JpegCodec, ColourDecodesToBlueGreenRedAndOpaqueAsTheReference)
{
    // A small map, and one whose rows are large enough to be set up in
    // advance of the decode.
    const int sizes[][2] = { { 37, 21 }, { 1030, 700 } };
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        const std::vector<unsigned char> stream = jpegsamples::twoColours(width, height);
        Map map(decode(stream));
        ASSERT_NE(map.handle, nullptr) << width;
        const HPIXMAPinfo info = map.info();
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.bitsPerPixel, 32u);
        const Reference reference = referenceDecode(stream);
        ASSERT_EQ(reference.components, 3);
        std::vector<unsigned char> expected(static_cast<size_t>(width) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char* rgb = &reference.samples[(static_cast<size_t>(y) * width + x) * 3];
                unsigned char* bgrx = &expected[static_cast<size_t>(x) * 4];
                bgrx[0] = rgb[2];
                bgrx[1] = rgb[1];
                bgrx[2] = rgb[0];
                bgrx[3] = 255;
            }
            ASSERT_EQ(map.row(y), expected) << width << ": row " << y;
        }
        // Red on the left, blue on the right, the top row first.
        EXPECT_GT(map.row(0)[2], 200) << width;
        EXPECT_GT(map.row(height - 1)[static_cast<size_t>(width - 1) * 4], 200) << width;
    }
}

// The whole block of a map, header to the last spare byte.
std::vector<unsigned char> blockBytes(HPIXMAP map)
{
    const auto* data = static_cast<const unsigned char*>(GlobalLock(map));
    std::vector<unsigned char> out(data, data + GlobalSize(map));
    GlobalUnlock(map);
    return out;
}

// The offset of the first byte where two blocks differ, or -1 when they are
// the same.
ptrdiff_t firstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size())
        return static_cast<ptrdiff_t>(std::min(a.size(), b.size()));
    const auto where = std::mismatch(a.begin(), a.end(), b.begin());
    return where.first == a.end() ? -1 : where.first - a.begin();
}

// The whole block of the stream's picture decoded into pages no map held
// before; empty when it does not decode.
std::vector<unsigned char> freshDecodeBytes(const std::vector<unsigned char>& stream)
{
    vxGlobalReleaseFreedMappings();
    HPIXMAP fresh = decode(stream);
    if (!fresh)
        return {};
    std::vector<unsigned char> bytes = blockBytes(fresh);
    GDIdeleteHPIXMAP(fresh);
    vxGlobalReleaseFreedMappings();
    return bytes;
}

// A map large enough for its pages to be set up before the decode is a
// mapping of its own, page-aligned and off the heap. Deleting the picture
// leaves its pages to the next large map of about its size: a grey picture
// with padded rows decoded into the pages a colour picture wrote is byte
// for byte the one decoded into fresh pages, padding and spare bytes zero.
// Once the kept pages are let go, nothing of the picture stays mapped.
TEST(JpegCodec, LargeMapTakesThePagesOfTheLastAndMatchesAFreshOne)
{
    const std::vector<unsigned char> grey = jpegsamples::greyRamp(2501, 1000);
    const std::vector<unsigned char> freshBytes = freshDecodeBytes(grey);
    ASSERT_FALSE(freshBytes.empty());

    HPIXMAP colour = decode(jpegsamples::twoColours(1030, 700));
    ASSERT_NE(colour, nullptr);
    const size_t colourBytes = GlobalSize(colour);
    EXPECT_GE(colourBytes, size_t { 1030 } * 700 * 4);
    const auto* colourData = static_cast<const unsigned char*>(GlobalLock(colour));
    ASSERT_NE(colourData, nullptr);
    GlobalUnlock(colour);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(colourData) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    const testsupport::Mapping holding = testsupport::mappingHolding(colourData, colourBytes);
    EXPECT_NE(holding.end, 0u);
    EXPECT_FALSE(holding.heap);
    GDIdeleteHPIXMAP(colour);

    HPIXMAP again = decode(grey);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GlobalLock(again), colourData);
    GlobalUnlock(again);
    EXPECT_EQ(firstDifference(blockBytes(again), freshBytes), -1);
    GDIdeleteHPIXMAP(again);

    vxGlobalReleaseFreedMappings();
    EXPECT_FALSE(testsupport::anyByteMapped(colourData, colourBytes));
}

// libjpeg writes two of the four bytes of each pixel of a two-component
// picture: the rest of the map is the zero of a fresh map, never what the
// pages held before (here the pixels of the picture deleted just before).
TEST(JpegCodec, TwoComponentPictureLeavesNothingOfTheMemoryBefore)
{
    jpegsamples::Options options;
    options.unknownComponents = 2;
    const std::vector<unsigned char> stream
        = jpegsamples::encode(1030, 700, options, [](int x, int y, unsigned char* samples) {
              samples[0] = static_cast<unsigned char>(x + y);
              samples[1] = static_cast<unsigned char>(x * 3);
          });
    const std::vector<unsigned char> freshBytes = freshDecodeBytes(stream);
    ASSERT_FALSE(freshBytes.empty());

    HPIXMAP colour = decode(jpegsamples::twoColours(1030, 700));
    ASSERT_NE(colour, nullptr);
    GDIdeleteHPIXMAP(colour);
    HPIXMAP again = decode(stream);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(firstDifference(blockBytes(again), freshBytes), -1);
    Map map(again);
    EXPECT_EQ(map.info().bitsPerPixel, 32u);
    const std::vector<unsigned char> row = map.row(0);
    EXPECT_TRUE(std::all_of(row.begin() + ptrdiff_t { 2 } * 1030, row.end(), [](unsigned char b) { return b == 0; }));
    vxGlobalReleaseFreedMappings();
}

TEST(JpegCodec, GreyGivesEightBitsWithTheGreyRamp)
{
    const std::vector<unsigned char> stream = jpegsamples::greyRamp(64, 8);
    Map map(decode(stream));
    ASSERT_NE(map.handle, nullptr);
    EXPECT_EQ(map.info().bitsPerPixel, 8u);
    EXPECT_EQ(map.info().colors, 256u);
    qColorEntry table[256] = {};
    ASSERT_EQ(GDIgetColorEntries(map.handle, 0, 256, table), 256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(table[i].red, i);
        ASSERT_EQ(table[i].green, i);
        ASSERT_EQ(table[i].blue, i);
    }
    const Reference reference = referenceDecode(stream);
    for (int y = 0; y < 8; ++y) {
        const std::vector<unsigned char> row = map.row(y);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), reference.samples.begin() + static_cast<ptrdiff_t>(y) * 64))
            << y;
    }
}

TEST(JpegCodec, FastModeMapsToAColourTable)
{
    Map map(decode(jpegsamples::twoColours(40, 20), kDecodeFast));
    ASSERT_NE(map.handle, nullptr);
    EXPECT_EQ(map.info().bitsPerPixel, 8u);
    EXPECT_EQ(map.info().colors, 256u);
    // The left pixel's entry is red, the right one's blue.
    qColorEntry table[256] = {};
    GDIgetColorEntries(map.handle, 0, 256, table);
    const std::vector<unsigned char> row = map.row(10);
    EXPECT_GT(table[row[2]].red, 200);
    EXPECT_LT(table[row[2]].blue, 60);
    EXPECT_GT(table[row[37]].blue, 200);
    EXPECT_LT(table[row[37]].red, 60);
}

TEST(JpegCodec, CommentMarkerIsSkipped)
{
    jpegsamples::Options withComment;
    withComment.comment = std::string(3000, 'c');
    Map plain(decode(jpegsamples::twoColours(24, 16)));
    Map commented(decode(jpegsamples::twoColours(24, 16, withComment)));
    ASSERT_NE(commented.handle, nullptr);
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(plain.row(y), commented.row(y)) << y;
}

TEST(JpegCodec, StreamCutShortDecodesAsFarAsItGoes)
{
    // Noise, so that most of the stream is entropy-coded data.
    std::vector<unsigned char> stream = jpegsamples::encode(64, 64, {}, [](int x, int y, unsigned char* rgb) {
        rgb[0] = static_cast<unsigned char>(x < 32 ? 255 : 0);
        rgb[1] = static_cast<unsigned char>((x * 131 + y * 71) % 97);
        rgb[2] = static_cast<unsigned char>((x * 17 + y * 29) % 61);
    });
    stream.resize(stream.size() * 2 / 3);
    Map map(decode(stream));
    ASSERT_NE(map.handle, nullptr);
    EXPECT_EQ(map.info().width, 64);
    EXPECT_GT(lastDecodeWarnings(), 0);
    EXPECT_GT(map.row(0)[2], 200);
}

TEST(JpegCodec, BadStreamsGiveNoPicture)
{
    EXPECT_EQ(decodeJpeg(nullptr, 0, 0), nullptr);
    const std::vector<unsigned char> markerOnly = { 0xFF, 0xD8 };
    EXPECT_EQ(decode(markerOnly), nullptr);
    std::vector<unsigned char> garbage = jpegsamples::twoColours(16, 16);
    for (size_t i = 2; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(decode(garbage), nullptr);

    // A header that claims a picture above the drawing layer's caps is
    // refused before anything is allocated for it.
    std::vector<unsigned char> huge = jpegsamples::twoColours(16, 16);
    for (size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0x9C; // height 40000
            huge[i + 6] = 0x40;
            huge[i + 7] = 0x9C; // width 40000
            huge[i + 8] = 0x40;
            break;
        }
    }
    EXPECT_EQ(decode(huge), nullptr);
}

TEST(JpegCodec, EncodeByDepth)
{
    // 32 bits: round trip through the reference decoder.
    Map colour(decode(jpegsamples::twoColours(32, 16)));
    const std::vector<qbyte> encoded = encodeJpegToMemory(colour.handle);
    ASSERT_GT(encoded.size(), 2u);
    EXPECT_EQ(encoded[0], 0xFF);
    EXPECT_EQ(encoded[1], 0xD8);
    const Reference back = referenceDecode(encoded);
    EXPECT_EQ(back.width, 32);
    EXPECT_GT(back.samples[0], 200); // red at the left
    EXPECT_GT(back.samples[31 * 3 + 2], 200); // blue at the right

    // 8 bits go through the colour table.
    Map grey(decode(jpegsamples::greyRamp(64, 8)));
    const Reference greyBack = referenceDecode(encodeJpegToMemory(grey.handle));
    EXPECT_EQ(greyBack.components, 3);
    EXPECT_LT(greyBack.samples[0], 20);
    EXPECT_GT(greyBack.samples[size_t { 63 } * 3], 235);

    // 4 bits are refused; nothing reaches the stream.
    Map four(GDIcreateHPIXMAP(8, 8, 4, 0));
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(encodeJpeg(four.handle, stream));
    EXPECT_EQ(std::ftell(stream), 0);
    std::fclose(stream);
    EXPECT_TRUE(encodeJpegToMemory(four.handle).empty());
}
