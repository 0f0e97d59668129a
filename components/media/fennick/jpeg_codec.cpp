#include "jpeg_codec.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "huffman_decoder.h"
#include "vx/win_memory.h"

namespace fennick {

namespace {

// libjpeg writes through a buffer of this size.
constexpr size_t kBufferSize = 4096;

// The drawing layer's caps on a pixel map (its side and the bytes of its
// rows). They are checked against the header's size before libjpeg or the
// map allocates anything, so a header that claims a huge picture costs
// nothing.
constexpr JDIMENSION kMaxSide = 32767;
constexpr uint64_t kMaxPixelBytes = 128ull * 1024 * 1024;

// Rows handed to libjpeg per call: it fills up to its own row group size.
constexpr int kRowsPerRead = 16;

int g_lastWarnings = 0;

// The error manager: fatal errors jump back to the recovery point of the
// call in progress; messages are never shown, warnings are counted.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf recovery;
    int warnings;
};

[[noreturn]] void onFatalError(j_common_ptr codec)
{
    auto* manager = reinterpret_cast<ErrorManager*>(codec->err);
    std::longjmp(manager->recovery, 1);
}

void onMessage(j_common_ptr codec, int level)
{
    auto* manager = reinterpret_cast<ErrorManager*>(codec->err);
    if (level < 0)
        ++manager->warnings;
}

void silent(j_common_ptr)
{
}

void setUpErrors(ErrorManager& manager)
{
    jpeg_std_error(&manager.pub);
    manager.pub.trace_level = 0;
    manager.pub.error_exit = onFatalError;
    manager.pub.emit_message = onMessage;
    manager.pub.output_message = silent;
    manager.warnings = 0;
}

// ---------------------------------------------------------------- source

// The stream in memory, handed to the decoder whole and read in place: the
// decoder takes its fast path through the entropy-coded data only while
// enough bytes lie ahead of it in its buffer, so pieces copied out would
// send it down the slow path near the end of each piece. The stream stays
// the caller's, untouched, for the whole decode.
struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    size_t length;
    bool handedOut;
    JOCTET endOfImage[2];
};

void initSource(j_decompress_ptr codec)
{
    reinterpret_cast<MemorySource*>(codec->src)->handedOut = false;
}

boolean fillInputBuffer(j_decompress_ptr codec)
{
    auto* source = reinterpret_cast<MemorySource*>(codec->src);
    if (!source->handedOut && source->length > 0) {
        source->handedOut = true;
        source->pub.next_input_byte = source->data;
        source->pub.bytes_in_buffer = source->length;
        return TRUE;
    }
    if (!source->handedOut)
        ERREXIT(codec, JERR_INPUT_EMPTY);
    // A stream that ends early is closed with an end-of-image marker and
    // decodes as far as it goes.
    WARNMS(codec, JWRN_JPEG_EOF);
    source->endOfImage[0] = 0xFF;
    source->endOfImage[1] = JPEG_EOI;
    source->pub.next_input_byte = source->endOfImage;
    source->pub.bytes_in_buffer = 2;
    return TRUE;
}

void skipInputData(j_decompress_ptr codec, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = codec->src;
    while (static_cast<size_t>(count) > source->bytes_in_buffer) {
        count -= static_cast<long>(source->bytes_in_buffer);
        fillInputBuffer(codec);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr)
{
}

void useMemorySource(j_decompress_ptr codec, const qbyte* data, size_t length)
{
    auto* source = static_cast<MemorySource*>(
        (*codec->mem->alloc_small)(reinterpret_cast<j_common_ptr>(codec), JPOOL_PERMANENT, sizeof(MemorySource)));
    source->data = data;
    source->length = length;
    source->handedOut = false;
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    codec->src = &source->pub;
}

// Comment markers are skipped: their two-byte length, then the rest.
int nextByte(j_decompress_ptr codec)
{
    jpeg_source_mgr* source = codec->src;
    if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(codec))
        ERREXIT(codec, JERR_CANT_SUSPEND);
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

boolean skipComment(j_decompress_ptr codec)
{
    long length = static_cast<long>(nextByte(codec)) << 8;
    length += nextByte(codec);
    length -= 2;
    if (length > 0)
        (*codec->src->skip_input_data)(codec, length);
    return TRUE;
}

// ---------------------------------------------------------------- decoding

struct DecodeState {
    jpeg_decompress_struct codec;
    ErrorManager errors;
    HPIXMAP picture;
    bool locked;
};

size_t paddedRowSize(qlong bits, JDIMENSION width)
{
    return (static_cast<size_t>(bits) * width + 31) / 32 * 4;
}

// The colour table of an 8-bit map: the colour map's entries, or the grey
// ramp of a greyscale picture. Entries from the count on stay black.
void setColourTable(DecodeState* state)
{
    jpeg_decompress_struct* codec = &state->codec;
    qColorEntry table[256];
    std::memset(table, 0, sizeof table);
    const int shift = codec->data_precision - 8;
    if (codec->quantize_colors) {
        const int count = codec->actual_number_of_colors > 256 ? 256 : codec->actual_number_of_colors;
        for (int i = 0; i < count; ++i) {
            if (codec->out_color_space == JCS_RGB && codec->out_color_components >= 3) {
                table[i].red = static_cast<qbyte>(codec->colormap[0][i] >> shift);
                table[i].green = static_cast<qbyte>(codec->colormap[1][i] >> shift);
                table[i].blue = static_cast<qbyte>(codec->colormap[2][i] >> shift);
            } else {
                const qbyte grey = static_cast<qbyte>(codec->colormap[0][i] >> shift);
                table[i].red = table[i].green = table[i].blue = grey;
            }
        }
    } else {
        for (int i = 0; i < 256; ++i)
            table[i].red = table[i].green = table[i].blue = static_cast<qbyte>(i);
    }
    GDIsetColorEntries(state->picture, 0, 256, table);
}

// Adobe's CMYK as JPEG stores it (inverted) to blue, green, red, 255.
void storeCmykRow(const JSAMPLE* in, qbyte* out, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned k = in[3];
        out[0] = static_cast<qbyte>(in[2] * k / 255);
        out[1] = static_cast<qbyte>(in[1] * k / 255);
        out[2] = static_cast<qbyte>(in[0] * k / 255);
        out[3] = 255;
    }
}

// Holds the recovery point, so it keeps nothing with a destructor: a fatal
// error jumps back into it past every frame libjpeg had open.
HPIXMAP decodeWithRecovery(DecodeState* state, const qbyte* stream, size_t length, qlong flags)
{
    jpeg_decompress_struct* codec = &state->codec;
    codec->err = &state->errors.pub;
    setUpErrors(state->errors);
    state->picture = nullptr;
    state->locked = false;
    if (setjmp(state->errors.recovery)) {
        g_lastWarnings = state->errors.warnings;
        jpeg_destroy_decompress(codec);
        if (state->picture) {
            if (state->locked)
                GDIunlockHPIXMAP(state->picture);
            GDIdeleteHPIXMAP(state->picture);
            state->picture = nullptr;
        }
        return nullptr;
    }
    jpeg_create_decompress(codec);
    jpeg_set_marker_processor(codec, JPEG_COM, skipComment);
    useMemorySource(codec, stream, length);
    jpeg_read_header(codec, TRUE);

    // Output colours: greyscale stays 8 bits with a grey ramp; colour comes
    // straight out as blue, green, red and 255; CMYK is converted by hand.
    const bool cmyk = codec->jpeg_color_space == JCS_CMYK || codec->jpeg_color_space == JCS_YCCK;
    if (cmyk)
        codec->out_color_space = JCS_CMYK;
    if (flags & kDecodeNoSmooth)
        codec->do_fancy_upsampling = FALSE;
    if ((flags & kDecodeFast) && !cmyk) {
        codec->quantize_colors = TRUE;
        codec->two_pass_quantize = FALSE;
        codec->dither_mode = JDITHER_ORDERED;
        codec->dct_method = JDCT_IFAST;
        codec->do_fancy_upsampling = FALSE;
    }
    if (!codec->quantize_colors && codec->out_color_space == JCS_RGB)
        codec->out_color_space = JCS_EXT_BGRX;
    jpeg_calc_output_dimensions(codec);
    const bool eightBits = codec->quantize_colors || codec->out_color_space == JCS_GRAYSCALE;
    const qlong bits = eightBits ? 8 : 32;
    const JDIMENSION width = codec->output_width;
    const JDIMENSION height = codec->output_height;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide
        || static_cast<uint64_t>(paddedRowSize(bits, width)) * height > kMaxPixelBytes)
        ERREXIT1(codec, JERR_IMAGE_TOO_BIG, kMaxSide);

    jpeg_start_decompress(codec);
    useFastHuffmanDecoder(codec);
    // Every row is written below (the library gives every row even of a
    // stream cut short, or the decode fails and the map goes), so the map's
    // pixels need not be zeroed first when every byte of a pixel is one of
    // the library's samples. A picture of two components of no known
    // colour space fills only half of each 32-bit pixel: its map starts
    // zeroed, so the rest never shows what the memory held.
    const bool everyByteWritten = static_cast<qlong>(codec->output_components) * 8 == bits;
    state->picture = everyByteWritten
        ? vxCreateHPIXMAPforWriter(static_cast<qlong>(width), static_cast<qlong>(height), static_cast<qbyte>(bits))
        : GDIcreateHPIXMAP(static_cast<qlong>(width), static_cast<qlong>(height), static_cast<qbyte>(bits), 0);
    if (!state->picture)
        ERREXIT1(codec, JERR_OUT_OF_MEMORY, 1);
    if (eightBits)
        setColourTable(state);
    qbyte* top = GDIlockHPIXMAP(state->picture);
    if (!top)
        ERREXIT1(codec, JERR_OUT_OF_MEMORY, 2);
    state->locked = true;
    const size_t stride = paddedRowSize(bits, width);
    // The rows of a fresh map are zero pages that the system has not yet
    // handed out: left alone, the decode stops at every 4 KB of them for a
    // page fault, which costs several times the decode itself for a
    // picture of some megapixels. A large map is a mapping of its own, so
    // its pages are set up in one call before the decode (in huge pages
    // where the system has them), and that advice goes when the map does.
    // A small map on the heap is left as it is.
    vxGlobalPrepareWrite(state->picture);

    if (cmyk) {
        JSAMPARRAY row = (*codec->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(codec), JPOOL_IMAGE, width * 4, 1);
        while (codec->output_scanline < height) {
            qbyte* out = top - static_cast<size_t>(codec->output_scanline) * stride;
            if (jpeg_read_scanlines(codec, row, 1) != 1)
                break;
            storeCmykRow(row[0], out, width);
        }
    } else {
        // Rows go straight into the map: the top row first, each next row
        // one padded row lower in memory.
        JSAMPROW rows[kRowsPerRead];
        while (codec->output_scanline < height) {
            JDIMENSION count = height - codec->output_scanline;
            if (count > kRowsPerRead)
                count = kRowsPerRead;
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = top - static_cast<size_t>(codec->output_scanline + i) * stride;
            if (jpeg_read_scanlines(codec, rows, count) == 0)
                break;
        }
    }
    jpeg_finish_decompress(codec);
    g_lastWarnings = state->errors.warnings;
    jpeg_destroy_decompress(codec);
    GDIunlockHPIXMAP(state->picture);
    state->locked = false;
    HPIXMAP picture = state->picture;
    state->picture = nullptr;
    return picture;
}

// ---------------------------------------------------------------- encoding

struct StreamDestination {
    jpeg_destination_mgr pub;
    std::FILE* stream;
    JOCTET* buffer;
};

void initDestination(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<StreamDestination*>(codec->dest);
    destination->buffer = static_cast<JOCTET*>(
        (*codec->mem->alloc_small)(reinterpret_cast<j_common_ptr>(codec), JPOOL_IMAGE, kBufferSize));
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBufferSize;
}

boolean emptyOutputBuffer(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<StreamDestination*>(codec->dest);
    if (std::fwrite(destination->buffer, 1, kBufferSize, destination->stream) != kBufferSize)
        ERREXIT(codec, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBufferSize;
    return TRUE;
}

void termDestination(j_compress_ptr codec)
{
    auto* destination = reinterpret_cast<StreamDestination*>(codec->dest);
    const size_t used = kBufferSize - destination->pub.free_in_buffer;
    if (used > 0 && std::fwrite(destination->buffer, 1, used, destination->stream) != used)
        ERREXIT(codec, JERR_FILE_WRITE);
    std::fflush(destination->stream);
    if (std::ferror(destination->stream))
        ERREXIT(codec, JERR_FILE_WRITE);
}

struct EncodeState {
    jpeg_compress_struct codec;
    ErrorManager errors;
    StreamDestination destination;
    HPIXMAP map;
    bool locked;
    qColorEntry table[256];
};

// Holds the recovery point of the encoding; nothing with a destructor.
bool encodeWithRecovery(EncodeState* state, HPIXMAP map, std::FILE* stream)
{
    HPIXMAPinfo info {};
    GDIgetHPIXMAPinfo(map, &info);
    const qulong bits = info.bitsPerPixel;
    if (info.width <= 0 || info.height <= 0 || (bits != 8 && bits != 24 && bits != 32))
        return false;
    jpeg_compress_struct* codec = &state->codec;
    codec->err = &state->errors.pub;
    setUpErrors(state->errors);
    state->map = map;
    state->locked = false;
    if (setjmp(state->errors.recovery)) {
        jpeg_destroy_compress(codec);
        if (state->locked)
            GDIunlockHPIXMAP(state->map);
        return false;
    }
    jpeg_create_compress(codec);
    state->destination.stream = stream;
    state->destination.pub.init_destination = initDestination;
    state->destination.pub.empty_output_buffer = emptyOutputBuffer;
    state->destination.pub.term_destination = termDestination;
    codec->dest = &state->destination.pub;

    std::memset(state->table, 0, sizeof state->table);
    if (bits == 8)
        GDIgetColorEntries(map, 0, 256, state->table);
    qbyte* top = GDIlockHPIXMAP(map);
    if (!top)
        ERREXIT1(codec, JERR_OUT_OF_MEMORY, 3);
    state->locked = true;

    const auto width = static_cast<JDIMENSION>(info.width);
    codec->image_width = width;
    codec->image_height = static_cast<JDIMENSION>(info.height);
    // 24- and 32-bit rows are read as they lie (blue, green, red); 8-bit
    // rows go through the colour table into a row of red, green, blue.
    codec->input_components = bits == 32 ? 4 : 3;
    codec->in_color_space = bits == 32 ? JCS_EXT_BGRX : bits == 24 ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(codec);
    jpeg_start_compress(codec, TRUE);
    const size_t stride = paddedRowSize(static_cast<qlong>(bits), width);
    JSAMPARRAY buffer = (*codec->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(codec), JPOOL_IMAGE, width * 3, 1);
    while (codec->next_scanline < codec->image_height) {
        qbyte* in = top - static_cast<size_t>(codec->next_scanline) * stride;
        JSAMPROW row = in;
        if (bits == 8) {
            JSAMPLE* out = buffer[0];
            for (JDIMENSION x = 0; x < width; ++x) {
                const qColorEntry& entry = state->table[in[x]];
                *out++ = entry.red;
                *out++ = entry.green;
                *out++ = entry.blue;
            }
            row = buffer[0];
        }
        jpeg_write_scanlines(codec, &row, 1);
    }
    jpeg_finish_compress(codec);
    jpeg_destroy_compress(codec);
    GDIunlockHPIXMAP(map);
    state->locked = false;
    return true;
}

} // namespace

HPIXMAP decodeJpeg(const qbyte* stream, qlong length, qlong flags)
{
    g_lastWarnings = 0;
    if (!stream || length < 0)
        length = 0;
    // The state lives on the heap: libjpeg's records are large, and the
    // recovery function must own no object with a destructor.
    auto* state = static_cast<DecodeState*>(std::calloc(1, sizeof(DecodeState)));
    if (!state)
        return nullptr;
    static const qbyte kEmpty = 0;
    HPIXMAP picture = decodeWithRecovery(state, stream ? stream : &kEmpty, static_cast<size_t>(length), flags);
    std::free(state);
    return picture;
}

bool encodeJpeg(HPIXMAP map, std::FILE* stream)
{
    if (!map || !stream)
        return false;
    auto* state = static_cast<EncodeState*>(std::calloc(1, sizeof(EncodeState)));
    if (!state)
        return false;
    const bool done = encodeWithRecovery(state, map, stream);
    std::free(state);
    return done;
}

std::vector<qbyte> encodeJpegToMemory(HPIXMAP map)
{
    std::vector<qbyte> bytes;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (!stream)
        return bytes;
    const bool done = encodeJpeg(map, stream);
    std::fclose(stream);
    if (done && buffer)
        bytes.assign(reinterpret_cast<qbyte*>(buffer), reinterpret_cast<qbyte*>(buffer) + size);
    std::free(buffer);
    return bytes;
}

int lastDecodeWarnings()
{
    return g_lastWarnings;
}

} // namespace fennick
