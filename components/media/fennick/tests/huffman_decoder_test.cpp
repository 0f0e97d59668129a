// The codec decodes the entropy-coded data itself; libjpeg's own decode of
// the same stream is the reference. Every picture shape (sampling, odd
// sizes, restart segments, tables made for the picture, codes longer than
// the fast look-up, and the pictures with restart segments, progressive
// and arithmetic-coded pictures the codec leaves to libjpeg) and corrupt
// data of every kind (cut short, markers and
// fill bytes inside the data, flipped bytes) must give the same pixels, the
// same refusal and the same count of warnings.

#include "huffman_decoder.h"
#include "jpeg_codec.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_samples.h"
#include "tulbgui/pixmap.h"

namespace {

struct Outcome {
    bool decoded = false;
    int warnings = 0;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::vector<unsigned char> pixels; // rows top first, unpadded
};

// libjpeg's decode, its entropy decoder untouched, into blue, green, red,
// 255 for colour and grey for greyscale, as the codec asks for them.
struct ReferenceDecode {
    jpeg_decompress_struct codec;
    jpeg_error_mgr errors;
    std::jmp_buf recovery;
    int warnings;
    unsigned char* pixels;
    int width;
    int height;
    int bytesPerPixel;
};

[[noreturn]] void referenceFatal(j_common_ptr codec)
{
    std::longjmp(reinterpret_cast<ReferenceDecode*>(codec->client_data)->recovery, 1);
}

void referenceMessage(j_common_ptr codec, int level)
{
    if (level < 0)
        ++reinterpret_cast<ReferenceDecode*>(codec->client_data)->warnings;
}

// Holds the recovery point: no object with a destructor.
bool decodeByReference(ReferenceDecode* state, const unsigned char* data, size_t size)
{
    jpeg_decompress_struct* codec = &state->codec;
    codec->err = jpeg_std_error(&state->errors);
    state->errors.error_exit = referenceFatal;
    state->errors.emit_message = referenceMessage;
    if (setjmp(state->recovery)) {
        jpeg_destroy_decompress(codec);
        return false;
    }
    jpeg_create_decompress(codec);
    codec->client_data = state;
    jpeg_mem_src(codec, data, static_cast<unsigned long>(size));
    jpeg_read_header(codec, TRUE);
    if (codec->out_color_space == JCS_RGB)
        codec->out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(codec);
    state->width = static_cast<int>(codec->output_width);
    state->height = static_cast<int>(codec->output_height);
    state->bytesPerPixel = codec->output_components;
    const size_t stride = static_cast<size_t>(state->width) * state->bytesPerPixel;
    state->pixels = static_cast<unsigned char*>(std::malloc(stride * state->height));
    while (codec->output_scanline < codec->output_height) {
        JSAMPROW row = state->pixels + stride * codec->output_scanline;
        jpeg_read_scanlines(codec, &row, 1);
    }
    jpeg_finish_decompress(codec);
    jpeg_destroy_decompress(codec);
    return true;
}

Outcome reference(const std::vector<unsigned char>& stream)
{
    auto* state = static_cast<ReferenceDecode*>(std::calloc(1, sizeof(ReferenceDecode)));
    Outcome out;
    out.decoded = decodeByReference(state, stream.data(), stream.size());
    out.warnings = state->warnings;
    if (out.decoded) {
        out.width = state->width;
        out.height = state->height;
        out.bytesPerPixel = state->bytesPerPixel;
        out.pixels.assign(
            state->pixels, state->pixels + static_cast<size_t>(out.width) * out.height * out.bytesPerPixel);
    }
    std::free(state->pixels);
    std::free(state);
    return out;
}

Outcome ours(const std::vector<unsigned char>& stream)
{
    Outcome out;
    HPIXMAP map = fennick::decodeJpeg(stream.data(), static_cast<qlong>(stream.size()), 0);
    out.warnings = fennick::lastDecodeWarnings();
    if (!map)
        return out;
    out.decoded = true;
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    out.width = info.width;
    out.height = info.height;
    out.bytesPerPixel = static_cast<int>(info.bitsPerPixel / 8);
    const size_t rowBytes = static_cast<size_t>(out.width) * out.bytesPerPixel;
    const size_t stride = (rowBytes + 3) / 4 * 4;
    const qbyte* top = GDIlockHPIXMAP(map);
    for (int y = 0; y < out.height; ++y)
        out.pixels.insert(out.pixels.end(), top - stride * y, top - stride * y + rowBytes);
    GDIunlockHPIXMAP(map);
    GDIdeleteHPIXMAP(map);
    return out;
}

// Empty when the two agree, else what differs first.
std::string difference(const Outcome& actual, const Outcome& expected)
{
    if (actual.decoded != expected.decoded)
        return actual.decoded ? "decoded where the reference refused" : "refused where the reference decoded";
    if (actual.warnings != expected.warnings)
        return "warnings " + std::to_string(actual.warnings) + ", reference " + std::to_string(expected.warnings);
    if (actual.width != expected.width || actual.height != expected.height
        || actual.bytesPerPixel != expected.bytesPerPixel)
        return "shape differs";
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        if (actual.pixels[i] != expected.pixels[i]) {
            const size_t row = static_cast<size_t>(actual.width) * actual.bytesPerPixel;
            return "first pixel difference at row " + std::to_string(i / row) + ", byte " + std::to_string(i % row);
        }
    }
    return {};
}

// Noise over smooth ramps: large and small values, long and short codes.
std::vector<unsigned char> noisePicture(int width, int height, const jpegsamples::Options& options)
{
    return jpegsamples::encode(width, height, options, [width](int x, int y, unsigned char* pixel) {
        uint32_t seed = static_cast<uint32_t>(y * 7919 + x) * 2654435761u;
        seed ^= seed >> 15;
        const bool noisy = ((x / 24) + (y / 16)) % 3 != 0;
        for (int c = 0; c < 3; ++c) {
            const int smooth = (x * 255 / width + c * 60 + y) & 0xFF;
            pixel[c] = static_cast<unsigned char>(
                noisy ? (smooth + static_cast<int>((seed >> (c * 8)) & 0x7F)) & 0xFF : smooth);
        }
    });
}

// Where the entropy-coded data of the first scan begins.
size_t scanDataStart(const std::vector<unsigned char>& stream)
{
    for (size_t i = 2; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA)
            return i + 2 + (static_cast<size_t>(stream[i + 2]) << 8 | stream[i + 3]);
    }
    return stream.size();
}

struct Shape {
    const char* name;
    int width;
    int height;
    int horizontal;
    int vertical;
    bool grey;
    int quality;
    unsigned restartInterval;
    bool optimize;
    bool progressive = false;
    bool arithmetic = false;
};

const Shape kShapes[] = {
    { "4:2:0 odd size", 33, 17, 2, 2, false, 90, 0, false },
    { "4:2:2", 100, 37, 2, 1, false, 75, 0, false },
    { "4:4:4 long codes", 64, 64, 1, 1, false, 100, 0, true },
    { "4:4:0", 50, 50, 1, 2, false, 85, 0, false },
    { "grey", 61, 9, 1, 1, true, 50, 0, false },
    { "one pixel", 1, 1, 2, 2, false, 90, 0, false },
    { "large with long codes", 640, 480, 2, 2, false, 99, 0, true },
    // Left to libjpeg.
    { "grey with restarts", 300, 7, 1, 1, true, 90, 2, false },
    { "a restart every MCU", 120, 90, 2, 2, false, 95, 1, false },
    { "restarts and own tables", 210, 130, 2, 1, false, 98, 7, true },
    { "progressive", 90, 70, 2, 2, false, 90, 0, false, true },
    { "arithmetic coding", 90, 70, 2, 2, false, 90, 0, false, false, true },
};

// Whether the codec's own decoder takes the stream's data: with the
// library this was built against it must, for every picture of one
// baseline scan without restart segments.
bool takenByOwnDecoder(const std::vector<unsigned char>& stream)
{
    jpegsamples::PlainDecode decode(stream);
    return fennick::useFastHuffmanDecoder(&decode.codec);
}

} // namespace

TEST(HuffmanDecoder, EveryShapeDecodesAsTheReference)
{
    for (const Shape& shape : kShapes) {
        jpegsamples::Options options;
        options.grey = shape.grey;
        options.quality = shape.quality;
        options.horizontalSampling = shape.horizontal;
        options.verticalSampling = shape.vertical;
        options.restartInterval = shape.restartInterval;
        options.optimizeCoding = shape.optimize;
        options.progressive = shape.progressive;
        options.arithmeticCoding = shape.arithmetic;
        const std::vector<unsigned char> stream = noisePicture(shape.width, shape.height, options);
        const Outcome expected = reference(stream);
        ASSERT_TRUE(expected.decoded) << shape.name;
        EXPECT_EQ(difference(ours(stream), expected), "") << shape.name;
        EXPECT_EQ(takenByOwnDecoder(stream), shape.restartInterval == 0 && !shape.progressive && !shape.arithmetic)
            << shape.name;
    }
}

// Corrupt data: cut short, a marker or fill bytes put in the middle of the
// data (where whole MCUs are decoded at a time) and near its end, single
// bytes changed, and many bytes changed at random, in pictures with and
// without restart segments.
TEST(HuffmanDecoder, CorruptDataDecodesAsTheReference)
{
    struct Base {
        const char* name;
        std::vector<unsigned char> stream;
        size_t blocksPerMcu;
    };
    std::vector<Base> bases;
    {
        jpegsamples::Options options;
        options.quality = 95;
        bases.push_back({ "4:2:0", noisePicture(200, 150, options), 6 });
        options.horizontalSampling = 2;
        options.verticalSampling = 1;
        options.restartInterval = 4;
        bases.push_back({ "4:2:2 with restarts", noisePicture(200, 150, options), 4 });
        options = {};
        options.grey = true;
        options.quality = 100;
        options.optimizeCoding = true;
        bases.push_back({ "grey, own tables", noisePicture(240, 200, options), 1 });
    }
    uint32_t random = 12345;
    auto next = [&random](uint32_t bound) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % bound;
    };
    int cases = 0;
    for (const Base& base : bases) {
        const std::vector<unsigned char>& stream = base.stream;
        const size_t start = scanDataStart(stream);
        ASSERT_LT(start + 8000, stream.size()) << base.name;
        const size_t end = stream.size() - 2;
        std::vector<std::pair<std::string, std::vector<unsigned char>>> variants;
        for (size_t cut : { start + 1, start + (end - start) / 3, end - 700, end - 40, end - 1, end }) {
            std::vector<unsigned char> cutShort(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
            variants.emplace_back("cut at " + std::to_string(cut), cutShort);
        }
        const std::vector<std::vector<unsigned char>> insertions = { { 0xFF, 0xD0 }, { 0xFF, 0xD9 }, { 0xFF, 0x01 },
            { 0xFF, 0xC4 }, { 0xFF, 0xFF, 0x00 }, { 0xFF, 0xFF, 0xFF, 0xD3 }, { 0xFF, 0x00, 0xFF, 0x00 } };
        // Whole MCUs are decoded at a time while 512 bytes a block lie ahead;
        // fill bytes and markers on either side of that point.
        const size_t wholeMcus = end - 512 * base.blocksPerMcu;
        for (size_t where : { start + 5, start + (end - start) / 2, wholeMcus - 60, wholeMcus + 30,
                 end - 256 * base.blocksPerMcu, end - 30 }) {
            for (const std::vector<unsigned char>& bytes : insertions) {
                std::vector<unsigned char> changed = stream;
                changed.insert(changed.begin() + static_cast<ptrdiff_t>(where), bytes.begin(), bytes.end());
                variants.emplace_back("bytes put in at " + std::to_string(where), changed);
                changed = stream;
                std::copy(bytes.begin(), bytes.end(), changed.begin() + static_cast<ptrdiff_t>(where));
                variants.emplace_back("bytes written at " + std::to_string(where), changed);
            }
        }
        for (int i = 0; i < 60; ++i) {
            std::vector<unsigned char> changed = stream;
            const uint32_t count = 1 + next(i < 30 ? 1 : 6);
            for (uint32_t j = 0; j < count; ++j) {
                const size_t where = start + next(static_cast<uint32_t>(end - start));
                changed[where] = next(3) == 0 ? 0xFF : static_cast<unsigned char>(next(256));
            }
            variants.emplace_back("random change " + std::to_string(i), changed);
        }
        for (const auto& [what, changed] : variants) {
            EXPECT_EQ(difference(ours(changed), reference(changed)), "") << base.name << ": " << what;
            ++cases;
        }
    }
    EXPECT_GT(cases, 300);
}
