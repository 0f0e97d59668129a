#pragma once

// Test pictures made by the system's libjpeg (the reference encoder and
// decoder): a colour picture with a red left half and a blue right half, a
// greyscale ramp, and the reference decode of any stream.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegsamples {

struct Options {
    bool grey = false;
    std::string comment; // written as a comment marker when not empty
    int quality = 90;
    // Sampling of the first (luma) component; the others take 1 x 1.
    int horizontalSampling = 2;
    int verticalSampling = 2;
    unsigned restartInterval = 0; // MCUs per restart segment, 0 for none
    bool optimizeCoding = false; // Huffman tables made for the picture
    bool progressive = false;
    bool arithmeticCoding = false;
    // Components of no known colour space (neither grey nor colour) when
    // not 0; pixel then fills this many bytes.
    int unknownComponents = 0;
};

// libjpeg's compressor writing into memory, begun with the default error
// handler (a fault ends the program); finish gives the stream.
struct MemoryEncode {
    MemoryEncode()
    {
        codec.err = jpeg_std_error(&errors);
        jpeg_create_compress(&codec);
        jpeg_mem_dest(&codec, &buffer, &size);
    }
    MemoryEncode(const MemoryEncode&) = delete;
    MemoryEncode& operator=(const MemoryEncode&) = delete;
    ~MemoryEncode()
    {
        jpeg_destroy_compress(&codec);
        std::free(buffer);
    }

    std::vector<unsigned char> finish()
    {
        jpeg_finish_compress(&codec);
        return std::vector<unsigned char>(buffer, buffer + size);
    }

    jpeg_compress_struct codec {};
    jpeg_error_mgr errors {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

// pixel(x, y, rgb) fills three bytes (one for grey, unknownComponents for
// those).
template <typename Pixel> std::vector<unsigned char> encode(int width, int height, const Options& options, Pixel pixel)
{
    MemoryEncode writer;
    jpeg_compress_struct& codec = writer.codec;
    codec.image_width = static_cast<JDIMENSION>(width);
    codec.image_height = static_cast<JDIMENSION>(height);
    const int components = options.unknownComponents ? options.unknownComponents : options.grey ? 1 : 3;
    codec.input_components = components;
    codec.in_color_space = options.unknownComponents ? JCS_UNKNOWN : options.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&codec);
    if (options.unknownComponents)
        jpeg_set_colorspace(&codec, JCS_UNKNOWN);
    jpeg_set_quality(&codec, options.quality, TRUE);
    if (!options.grey && !options.unknownComponents) {
        codec.comp_info[0].h_samp_factor = options.horizontalSampling;
        codec.comp_info[0].v_samp_factor = options.verticalSampling;
    }
    codec.restart_interval = options.restartInterval;
    codec.optimize_coding = options.optimizeCoding ? TRUE : FALSE;
    codec.arith_code = options.arithmeticCoding ? TRUE : FALSE;
    if (options.progressive)
        jpeg_simple_progression(&codec);
    jpeg_start_compress(&codec, TRUE);
    if (!options.comment.empty())
        jpeg_write_marker(&codec, JPEG_COM, reinterpret_cast<const JOCTET*>(options.comment.data()),
            static_cast<unsigned>(options.comment.size()));
    // Room for three bytes a pixel whatever the components: pixel may fill
    // three for grey as well.
    std::vector<unsigned char> row(static_cast<size_t>(width) * static_cast<size_t>(std::max(components, 3)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixel(x, y, &row[static_cast<size_t>(x) * static_cast<size_t>(components)]);
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&codec, rows, 1);
    }
    return writer.finish();
}

// Red left half, blue right half.
// libjpeg's own decode of a whole stream with its default settings, begun
// (header read, decompression started); a fault ends the program.
struct PlainDecode {
    explicit PlainDecode(const std::vector<unsigned char>& stream)
    {
        codec.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&codec);
        jpeg_mem_src(&codec, stream.data(), static_cast<unsigned long>(stream.size()));
        jpeg_read_header(&codec, TRUE);
        jpeg_start_decompress(&codec);
    }
    ~PlainDecode() { jpeg_destroy_decompress(&codec); }
    PlainDecode(const PlainDecode&) = delete;
    PlainDecode& operator=(const PlainDecode&) = delete;

    jpeg_decompress_struct codec {};
    jpeg_error_mgr errors {};
};

inline std::vector<unsigned char> twoColours(int width, int height, const Options& options = {})
{
    return encode(width, height, options, [width](int x, int, unsigned char* rgb) {
        const bool left = x < width / 2;
        rgb[0] = left ? 255 : 0;
        rgb[1] = 0;
        rgb[2] = left ? 0 : 255;
    });
}

// Grey level rising from left to right.
inline std::vector<unsigned char> greyRamp(int width, int height)
{
    Options options;
    options.grey = true;
    return encode(width, height, options,
        [width](int x, int, unsigned char* grey) { grey[0] = static_cast<unsigned char>(x * 255 / (width - 1)); });
}

} // namespace jpegsamples
