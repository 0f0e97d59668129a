/*
 * Reads and writes PNG streams in memory through libpng. A read runs startRead, one of the
 * UnderJump functions and finishRead; encodePng follows the same pattern around writeUnderJump. A
 * libpng error reaches pngError, which jumps back to the setjmp in the UnderJump function, and
 * that returns false. Memory that must outlive such a jump therefore hangs on a heap state
 * released by the function above the setjmp, not on locals of the functions jumped over.
 */
#include "png_codec.h"

#include "handles/handle.h"
#include "picture_limits.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace pictures {

namespace {

// Largest ancillary chunk kept in memory, and how many are kept.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t { 4 } * 1024 * 1024;
constexpr png_uint_32 kMaxCachedChunks = 128;
// Deflate cannot make more than about 1032 bytes from one byte; an image
// whose raw rows are larger than this many times its stream is refused
// before its pixels are allocated.
constexpr int64_t kMaxInflateRatio = 1100;

// The bytes are borrowed and must outlive the read. position never passes size, because
// readFromMemory checks before it advances.
struct ReadSource {
    const qbyte* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// libpng does not allow an error handler to return. The jump needs a setjmp already made on this
// png, which is why the reading and writing calls run inside the UnderJump functions. The message
// is dropped.
[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings do not stop libpng; without this callback it would print them to stderr.
void pngWarning(png_structp, png_const_charp)
{
}

void readFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    // libpng expects exactly length bytes, so a short source has to end in an error rather than a
    // partial copy.
    if (length > source->size - source->position)
        png_error(png, "truncated stream");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

// Everything the decoder allocates, released by its owner whether or not
// libpng jumped out. Only trivially destructible members: the jump skips
// destructors of the function that called setjmp.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadSource source;
    // Freed by finishRead unless decodePng has taken it out of the state.
    HGLOBAL block = nullptr;
    // Non-null only while block is locked; finishRead relies on this to decide whether to unlock.
    qbyte* bits = nullptr;
    // The array belongs to the state, but its pointers lead into the locked block.
    png_bytep* rows = nullptr;
    PngSize size;
};

ReadState* startRead(const qbyte* png, size_t length)
{
    // The signature is only looked at here. position starts at 0, so libpng reads the same 8 bytes
    // again itself.
    if (!png || length < 8 || png_sig_cmp(png, 0, 8) != 0)
        return nullptr;
    // calloc runs no member initialisers; the zeroed memory is what makes the pointers null for
    // finishRead.
    auto* state = static_cast<ReadState*>(std::calloc(1, sizeof(ReadState)));
    if (!state)
        return nullptr;
    state->source = ReadSource { png, length, 0 };
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (state->png)
        state->info = png_create_info_struct(state->png);
    if (!state->png || !state->info) {
        // Info is created only after png, so on this path there is never an info struct to
        // destroy.
        png_destroy_read_struct(state->png ? &state->png : nullptr, nullptr, nullptr);
        std::free(state);
        return nullptr;
    }
    // A larger image makes png_read_info raise an error, which the callers see as false.
    png_set_user_limits(
        state->png, static_cast<png_uint_32>(kMaxPictureSide), static_cast<png_uint_32>(kMaxPictureSide));
    png_set_chunk_cache_max(state->png, kMaxCachedChunks);
    png_set_chunk_malloc_max(state->png, kMaxChunkBytes);
    // libpng keeps this pointer, so the state must stay at its address until finishRead.
    png_set_read_fn(state->png, &state->source, readFromMemory);
    return state;
}

void finishRead(ReadState* state)
{
    if (!state)
        return;
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    std::free(state->rows);
    if (state->block) {
        if (state->bits)
            GlobalUnlock(state->block);
        GlobalFree(state->block);
    }
    std::free(state);
}

// Reads the header. Called under setjmp.
void readHeader(ReadState& state)
{
    // This reads the chunks up to the image data, so a transparency chunk ahead of it is already
    // known below.
    png_read_info(state.png, state.info);
    const png_uint_32 width = png_get_image_width(state.png, state.info);
    const png_uint_32 height = png_get_image_height(state.png, state.info);
    const int colorType = png_get_color_type(state.png, state.info);
    const bool transparency = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
    state.size.width = static_cast<qlong>(width);
    state.size.height = static_cast<qlong>(height);
    state.size.alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
    // Palette images report 8 even when they have transparency, although decodePng gives 32 bits
    // for those; alpha tells them apart.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        state.size.depth = 8;
    else
        state.size.depth = state.size.alpha ? 32 : 24;
}

// Decodes the pixels. Called under setjmp; the state owns what it makes.
bool readPixels(ReadState& state)
{
    readHeader(state);
    png_structp png = state.png;
    png_infop info = state.info;
    const int64_t width = state.size.width;
    const int64_t height = state.size.height;
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return false;
    // Each raw row has one filter byte in front. An RGB image of 1000 by 1000 at 8 bits has 1000 *
    // 3001 = 3001000 raw bytes and so needs a stream of at least 2729. This must come before the
    // transformations below, which change the row size.
    const int64_t rawRows = height * (static_cast<int64_t>(png_get_rowbytes(png, info)) + 1);
    if (rawRows > kMaxInflateRatio * static_cast<int64_t>(state.source.size))
        return false;

    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // These settings bring the different PNG formats to 8-bit blue-green-red, with alpha where
    // there is transparency.
    png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // From here on the channel count, bit depth and row size describe the transformed rows, not
    // the stored ones.
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8)
        return false;
    const qulong depth = channels == 4 ? 32 : 24;
    // The block goes straight into the state, since a later libpng error leaves this function
    // without returning.
    state.block = makeDib(static_cast<qlong>(width), static_cast<qlong>(height), depth, 0);
    if (!state.block)
        return false;
    state.bits = static_cast<qbyte*>(GlobalLock(state.block));
    if (!state.bits)
        return false;
    const size_t stride = dibStride(width, depth);
    // libpng writes this many bytes through each row pointer, so a row must fit into the DIB's
    // stride.
    if (png_get_rowbytes(png, info) > stride)
        return false;
    state.rows = static_cast<png_bytep*>(std::calloc(static_cast<size_t>(height), sizeof(png_bytep)));
    if (!state.rows)
        return false;
    // The top row of the picture is the last row in memory.
    qbyte* pixels = state.bits + kDibInfoHeaderSize;
    // With no colour table the pixels follow the header directly. For a height of 3, row 0 starts
    // at 2 * stride and row 2 at 0.
    for (int64_t y = 0; y < height; ++y)
        state.rows[y] = pixels + static_cast<size_t>(height - 1 - y) * stride;
    png_read_image(png, state.rows);
    return true;
}

bool readSizeUnderJump(ReadState& state)
{
    // A jump lands here with a non-zero result. What was done so far is kept in the state, not in
    // locals, whose changed values would be unreliable after the jump.
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    readHeader(state);
    return true;
}

bool readPixelsUnderJump(ReadState& state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    return readPixels(state);
}

// Writing -------------------------------------------------------------------

struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    handle* out = nullptr;
    const DibLayout* layout = nullptr;
    const qbyte* dib = nullptr;
    qulong depth = 24;
    // Set when the rows are converted: the reader, a row of its colours
    // and the converted row handed to the encoder.
    const DibRowReader* reader = nullptr;
    Bgra* colours = nullptr;
    qbyte* row = nullptr;
};

// The row y at the encoder's depth, converted into state.row unless the
// DIB's own row can be written as it is.
const qbyte* rowToWrite(WriteState& state, qlong y)
{
    const DibLayout& layout = *state.layout;
    if (!state.reader)
        return state.dib + layout.rowOffset(y);
    // The converted row still holds the row above.
    if (dibRowRepeats(layout, state.dib, y))
        return state.row;
    // Reusing the row above works only if rows are asked for from the top down without gaps, as
    // writeUnderJump does.
    state.reader->colours(y, state.colours);
    // Only a 32-bit source has alpha to keep; for other depths the pixels are made opaque.
    const bool keepAlpha = layout.bitsPerPixel == 32;
    qbyte* out = state.row;
    for (qlong x = 0; x < layout.width; ++x) {
        const Bgra& pixel = state.colours[x];
        out[0] = pixel.blue;
        out[1] = pixel.green;
        out[2] = pixel.red;
        if (state.depth == 32) {
            out[3] = keepAlpha ? pixel.alpha : 255;
            out += 4;
        } else {
            out += 3;
        }
    }
    return state.row;
}

void writeToHandle(png_structp png, png_bytep data, size_t length)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    handle& out = *state->out;
    // The sum is taken in 64 bits so that it cannot overflow before it is compared with the limit.
    const int64_t needed = static_cast<int64_t>(out.len()) + static_cast<int64_t>(length);
    if (needed > kMaxBlobBytes)
        png_error(png, "picture too large");
    // With 100 bytes used and allocated, 50 more ask for 150 + 4096 = 4246, so the next small
    // writes need no resize.
    if (needed > out.allocSize() && !out.setSize(static_cast<qlong>(needed) + kPngGrowStep))
        png_error(png, "out of memory");
    // The data pointer is fetched after setSize, which may have moved the memory.
    std::memcpy(out.data() + out.len(), data, length);
    out.setLen(static_cast<qlong>(needed));
}

// Passing no flush function would make libpng flush its io pointer as a FILE, but that pointer is
// a WriteState.
void flushNothing(png_structp)
{
}

bool writeUnderJump(WriteState& state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    const DibLayout& layout = *state.layout;
    png_set_write_fn(state.png, &state, writeToHandle, flushNothing);
    png_set_IHDR(state.png, state.info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height),
        8, state.depth == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state.png, state.info);
    png_set_bgr(state.png);
    for (qlong y = 0; y < layout.height; ++y)
        png_write_row(state.png, rowToWrite(state, y));
    png_write_end(state.png, nullptr);
    return true;
}

} // namespace

std::optional<PngSize> readPngSize(const qbyte* png, size_t length)
{
    ReadState* state = startRead(png, length);
    if (!state)
        return std::nullopt;
    const bool ok = readSizeUnderJump(*state);
    // The size is copied out before finishRead frees the state.
    const PngSize size = state->size;
    finishRead(state);
    if (!ok || size.width <= 0 || size.height <= 0)
        return std::nullopt;
    return size;
}

HGLOBAL decodePng(const qbyte* png, size_t length)
{
    ReadState* state = startRead(png, length);
    if (!state)
        return nullptr;
    HGLOBAL result = nullptr;
    if (readPixelsUnderJump(*state)) {
        // The block is unlocked and both fields are cleared, so finishRead neither unlocks nor
        // frees what the caller now owns.
        GlobalUnlock(state->block);
        state->bits = nullptr;
        result = state->block;
        state->block = nullptr;
    }
    finishRead(state);
    return result;
}

bool encodePng(const DibLayout& layout, const qbyte* dib, qulong depth, handle& out)
{
    if (!dib || (depth != 24 && depth != 32))
        return false;
    // The state and the row buffers are plain memory: the encoder reports
    // errors by a long jump over the writing code.
    auto* state = static_cast<WriteState*>(std::calloc(1, sizeof(WriteState)));
    if (!state)
        return false;
    state->out = &out;
    state->layout = &layout;
    state->dib = dib;
    state->depth = depth;
    // The reader lives in this frame, above the setjmp, so its destructor still runs after a
    // libpng error.
    std::optional<DibRowReader> reader;
    bool ok = true;
    // An uncompressed DIB already at the wanted depth needs no buffers; its rows go to the encoder
    // directly.
    if (layout.bitsPerPixel != depth || layout.compression != kDibCompressionRgb) {
        reader.emplace(layout, dib);
        state->reader = &*reader;
        state->colours = static_cast<Bgra*>(std::calloc(static_cast<size_t>(layout.width), sizeof(Bgra)));
        state->row = static_cast<qbyte*>(std::calloc(static_cast<size_t>(layout.width), depth / 8));
        ok = state->colours && state->row;
    }
    if (ok)
        state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (state->png)
        state->info = png_create_info_struct(state->png);
    ok = ok && state->png && state->info && writeUnderJump(*state);
    // This point is reached on failure too, so either struct may be missing, and free accepts the
    // null buffers.
    png_destroy_write_struct(state->png ? &state->png : nullptr, state->info ? &state->info : nullptr);
    std::free(state->colours);
    std::free(state->row);
    std::free(state);
    return ok;
}

} // namespace pictures
