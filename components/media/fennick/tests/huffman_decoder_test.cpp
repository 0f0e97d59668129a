// The codec decodes the entropy-coded data itself; libjpeg's own decode of
// the same stream is the reference. Every picture shape (sampling, odd
// sizes, restart segments, tables made for the picture, codes longer than
// the fast look-up, and the pictures with restart segments, progressive
// and arithmetic-coded pictures the codec leaves to libjpeg) and corrupt
// data of every kind (cut short, markers and
// fill bytes inside the data, flipped bytes, stray bytes after it) must give
// the same pixels, the same refusal and the same count of warnings.

#include "huffman_decoder.h"
#include "jpeg_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// A greyscale picture one block high whose blocks hold the given quantized
// coefficients (natural order), coded with the standard tables.
std::vector<unsigned char> coefficientPicture(const std::vector<std::array<JCOEF, DCTSIZE2>>& blocks)
{
    jpegsamples::MemoryEncode writer;
    jpeg_compress_struct& codec = writer.codec;
    codec.image_width = static_cast<JDIMENSION>(blocks.size() * DCTSIZE);
    codec.image_height = DCTSIZE;
    codec.input_components = 1;
    codec.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&codec);
    jvirt_barray_ptr coefficients = (*codec.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&codec), JPOOL_IMAGE, TRUE, static_cast<JDIMENSION>(blocks.size()), 1, 1);
    jpeg_write_coefficients(&codec, &coefficients);
    JBLOCKARRAY row
        = (*codec.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&codec), coefficients, 0, 1, TRUE);
    for (size_t b = 0; b < blocks.size(); ++b)
        std::copy(blocks[b].begin(), blocks[b].end(), row[0][b]);
    return writer.finish();
}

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

// Where the source stands after the data decides how many stray bytes are
// skipped before the next marker, and whether that gives a warning at all.
// A grey picture of one block puts its last code at every position against
// the bytes taken (a DC value of 0 to 11 bits and a first AC value of 1 or 2
// bits shift it bit by bit), with the other AC values all short or all of 7
// bits, and the block ending either with a value at its last coefficient or
// with an end of block. A comment follows, 0 to 8 stray bytes before it; it
// makes the stream end 511 or 512 bytes after the start of the data, so
// that the MCU is decoded one byte at a time or whole.
TEST(HuffmanDecoder, EndOfTheDataLeavesTheSourceWhereTheReferenceDoes)
{
    int cases = 0;
    for (int dcSize = 0; dcSize <= 11; ++dcSize) {
        for (const JCOEF firstAc : { 1, 3 }) {
            for (const JCOEF otherAc : { 1, 100 }) {
                for (const bool valueLast : { true, false }) {
                    std::array<JCOEF, DCTSIZE2> block {};
                    block.fill(otherAc);
                    block[0] = static_cast<JCOEF>((1 << dcSize) - 1);
                    block[1] = firstAc;
                    // Two values of 7 bits next (natural positions of the
                    // second and third coefficients in zigzag order).
                    block[8] = 100;
                    block[16] = 100;
                    block[DCTSIZE2 - 1] = valueLast ? otherAc : 0;
                    const std::vector<unsigned char> plain = coefficientPicture({ block });
                    const size_t data = plain.size() - 2 - scanDataStart(plain);
                    for (const size_t ahead : { 511, 512 }) {
                        for (size_t stray = 0; stray <= 8; ++stray) {
                            const size_t comment = ahead - data - stray - 6;
                            std::vector<unsigned char> stream(plain.begin(), plain.end() - 2);
                            stream.insert(stream.end(), stray, 0x00);
                            stream.insert(stream.end(),
                                { 0xFF, 0xFE, static_cast<unsigned char>((comment + 2) >> 8),
                                    static_cast<unsigned char>((comment + 2) & 0xFF) });
                            stream.insert(stream.end(), comment, 'x');
                            stream.insert(stream.end(), { 0xFF, 0xD9 });
                            const Outcome expected = reference(stream);
                            ASSERT_TRUE(expected.decoded);
                            EXPECT_EQ(difference(ours(stream), expected), "")
                                << "DC of " << dcSize << " bits, first AC " << firstAc << ", other AC " << otherAc
                                << (valueLast ? ", value last, " : ", end of block last, ") << ahead << " bytes ahead, "
                                << stray << " stray bytes";
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 12 * 2 * 2 * 2 * 2 * 9);
}

// A marker met after the last bits an MCU needs ends the data all the same:
// the MCUs after it are decoded from the bits already taken and then zeros,
// never from the bytes past the marker, even with many of them ahead. The
// marker goes in at every byte of a picture of three blocks.
TEST(HuffmanDecoder, MarkerBetweenMcusEndsTheData)
{
    std::array<JCOEF, DCTSIZE2> block {};
    for (int k = 0; k < 10; ++k)
        block[static_cast<size_t>(k)] = static_cast<JCOEF>(k % 3 + 1);
    std::vector<unsigned char> plain = coefficientPicture({ block, block, block });
    const size_t start = scanDataStart(plain);
    const size_t end = plain.size() - 2;
    const std::vector<unsigned char> comment = { 0xFF, 0xFE, 0x04, 0x02 };
    plain.insert(plain.end() - 2, comment.begin(), comment.end());
    plain.insert(plain.end() - 2, 0x400, 'x');
    for (size_t where = start; where <= end; ++where) {
        std::vector<unsigned char> stream = plain;
        stream.insert(stream.begin() + static_cast<ptrdiff_t>(where), { 0xFF, 0xD1 });
        EXPECT_EQ(difference(ours(stream), reference(stream)), "") << "marker at " << where - start;
    }
}
