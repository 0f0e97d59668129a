#include "huffman_decoder.h"

#include <cstdint>
#include <cstring>

#include <dlfcn.h>

#include <jerror.h>
#include <jpegint.h>

namespace fennick {

namespace {

// The decoder repeats libjpeg-turbo 2's own, down to the moments at which
// it takes bytes from the source; another library would differ in those
// details, so with one it stays out of the way.
#if defined(LIBJPEG_TURBO_VERSION_NUMBER) && LIBJPEG_TURBO_VERSION_NUMBER >= 2000000                                   \
    && LIBJPEG_TURBO_VERSION_NUMBER < 3000000 && BITS_IN_JSAMPLE == 8
constexpr bool kLibraryMatches = true;
#else
constexpr bool kLibraryMatches = false;
#endif

// The headers match, but the library loaded at run time could be newer
// than the one built against under the same file name: libjpeg-turbo 3
// keeps libjpeg.so.62 and adds its 12-bit entries. The decoder stays out of
// the way of any library that has them, or that cannot be looked at.
bool loadedLibraryMatches()
{
    static const bool matches = [] {
        Dl_info info {};
        if (!dladdr(reinterpret_cast<void*>(&jpeg_read_header), &info) || !info.dli_fname)
            return false;
        void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return false;
        const bool newer = dlsym(library, "jpeg12_read_scanlines") != nullptr;
        dlclose(library);
        return !newer;
    }();
    return matches;
}

// Bits of the library's own code look-up, which the one-byte-at-a-time
// path keeps so that it asks for bytes exactly when the library does.
constexpr int kLookAheadBits = 8;
// Bits of the combined look-up of the fast path: a code of up to this many
// bits, and its value's bits too when they fit in the rest.
constexpr int kFastBits = 11;
// The one-byte-at-a-time path fills the bit buffer to at least this many
// bits (a 64-bit buffer less a byte's worth).
constexpr int kMinGetBits = 64 - 7;
// The fast path runs only while at least this many bytes per block of the
// MCU lie ahead in the source, so it never reads past the data: a block
// takes at most 64 codes of 16 bits and values of 15, every byte of it
// possibly stuffed.
constexpr size_t kBytesAheadPerBlock = size_t { 64 } * 8;

// Zigzag position to natural position, with 16 extra entries for corrupt
// data whose runs go past the last coefficient: those land on the last.
constexpr int kNaturalOrder[64 + 16]
    = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14,
          21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53,
          60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63 };
static_assert(kNaturalOrder[63] == 63 && kNaturalOrder[79] == 63);

// An entry of the combined look-up: the bits it uses (the code's, and the
// value's when they follow within the look-up, marked by kHasValue; 0 for
// a code longer than kFastBits), the symbol's size and run, and the value.
constexpr uint32_t kUsedMask = 63;
constexpr int kSizeShift = 6;
constexpr int kRunShift = 10;
constexpr uint32_t kHasValue = 1u << 14;
constexpr int kValueShift = 16;

// The value that `bits` extra bits stand for after a code of size `size`.
inline int extend(int bits, int size)
{
    return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

struct DerivedTable {
    // Largest code of each length (-1 when there is none; the entry of 17
    // stops any search), and what to add to a code to find its symbol.
    int32_t maxCode[18];
    int32_t valueOffset[18];
    uint8_t symbols[256];
    // The library's one-byte look-up: length << 8 | symbol, or 9 << 8 when
    // the code is longer.
    uint16_t lookAhead[1 << kLookAheadBits];
    uint32_t fast[1 << kFastBits];
};

// Builds the tables of a Huffman table that the library has already
// checked (its start of pass refuses bad ones).
void deriveTable(const JHUFF_TBL& table, bool isDc, DerivedTable& derived)
{
    uint8_t sizes[257];
    uint32_t codes[257];
    int count = 0;
    for (int length = 1; length <= 16; ++length) {
        int n = table.bits[length];
        while (n-- > 0 && count < 256)
            sizes[count++] = static_cast<uint8_t>(length);
    }
    sizes[count] = 0;
    uint32_t code = 0;
    int size = sizes[0];
    for (int p = 0; sizes[p];) {
        while (sizes[p] == size)
            codes[p++] = code++;
        code <<= 1;
        ++size;
    }
    int p = 0;
    for (int length = 1; length <= 16; ++length) {
        if (table.bits[length] && p + table.bits[length] <= count) {
            derived.valueOffset[length] = p - static_cast<int32_t>(codes[p]);
            p += table.bits[length];
            derived.maxCode[length] = static_cast<int32_t>(codes[p - 1]);
        } else {
            derived.maxCode[length] = -1;
        }
    }
    derived.valueOffset[17] = 0;
    derived.maxCode[17] = 0xFFFFF;
    std::memcpy(derived.symbols, table.huffval, sizeof derived.symbols);

    for (uint16_t& entry : derived.lookAhead)
        entry = (kLookAheadBits + 1) << kLookAheadBits;
    for (uint32_t& entry : derived.fast)
        entry = 0;
    for (p = 0; p < count; ++p) {
        const int length = sizes[p];
        const int symbol = table.huffval[p];
        if (length <= kLookAheadBits) {
            const uint32_t first = codes[p] << (kLookAheadBits - length);
            for (uint32_t i = 0; i < (1u << (kLookAheadBits - length)); ++i)
                derived.lookAhead[first + i] = static_cast<uint16_t>((length << kLookAheadBits) | symbol);
        }
        if (length > kFastBits)
            continue;
        const int valueSize = isDc ? symbol : symbol & 15;
        const int run = isDc ? 0 : symbol >> 4;
        const int spare = kFastBits - length;
        const uint32_t first = codes[p] << spare;
        for (uint32_t i = 0; i < (1u << spare); ++i) {
            uint32_t entry = static_cast<uint32_t>(length) | (static_cast<uint32_t>(valueSize) << kSizeShift)
                | (static_cast<uint32_t>(run) << kRunShift);
            if (valueSize > 0 && valueSize <= spare) {
                const int bits = static_cast<int>(i >> (spare - valueSize));
                const auto value = static_cast<uint16_t>(static_cast<int16_t>(extend(bits, valueSize)));
                entry += static_cast<uint32_t>(valueSize);
                entry |= kHasValue | (static_cast<uint32_t>(value) << kValueShift);
            }
            derived.fast[first + i] = entry;
        }
    }
}

struct Decoder {
    void (*libraryStartPass)(j_decompress_ptr);
    // Bits not yet used: the low bitsLeft bits of buffer.
    uint64_t buffer;
    int bitsLeft;
    int lastDc[MAX_COMPS_IN_SCAN];
    DerivedTable* dcTables[NUM_HUFF_TBLS];
    DerivedTable* acTables[NUM_HUFF_TBLS];
    const DerivedTable* dcOfBlock[D_MAX_BLOCKS_IN_MCU];
    const DerivedTable* acOfBlock[D_MAX_BLOCKS_IN_MCU];
    bool dcNeeded[D_MAX_BLOCKS_IN_MCU];
    bool acNeeded[D_MAX_BLOCKS_IN_MCU];
};

Decoder& decoderOf(j_decompress_ptr codec)
{
    return *static_cast<Decoder*>(codec->client_data);
}

DerivedTable* tableFor(j_decompress_ptr codec, DerivedTable*& slot, const JHUFF_TBL* table, bool isDc)
{
    if (!table)
        ERREXIT1(codec, JERR_NO_HUFF_TABLE, 0);
    if (!slot)
        slot = static_cast<DerivedTable*>(
            (*codec->mem->alloc_small)(reinterpret_cast<j_common_ptr>(codec), JPOOL_IMAGE, sizeof(DerivedTable)));
    deriveTable(*table, isDc, *slot);
    return slot;
}

// The scan's tables and a fresh state, as the library's start of pass
// leaves its own.
void prepareScan(j_decompress_ptr codec)
{
    Decoder& decoder = decoderOf(codec);
    for (int ci = 0; ci < codec->comps_in_scan; ++ci) {
        const jpeg_component_info* component = codec->cur_comp_info[ci];
        const int dc = component->dc_tbl_no;
        const int ac = component->ac_tbl_no;
        if (dc < 0 || dc >= NUM_HUFF_TBLS || ac < 0 || ac >= NUM_HUFF_TBLS)
            ERREXIT1(codec, JERR_NO_HUFF_TABLE, dc);
        tableFor(codec, decoder.dcTables[dc], codec->dc_huff_tbl_ptrs[dc], true);
        tableFor(codec, decoder.acTables[ac], codec->ac_huff_tbl_ptrs[ac], false);
        decoder.lastDc[ci] = 0;
    }
    for (int block = 0; block < codec->blocks_in_MCU; ++block) {
        const jpeg_component_info* component = codec->cur_comp_info[codec->MCU_membership[block]];
        decoder.dcOfBlock[block] = decoder.dcTables[component->dc_tbl_no];
        decoder.acOfBlock[block] = decoder.acTables[component->ac_tbl_no];
        decoder.dcNeeded[block] = component->component_needed != 0;
        decoder.acNeeded[block] = component->component_needed && component->DCT_scaled_size > 1;
    }
    decoder.buffer = 0;
    decoder.bitsLeft = 0;
    codec->entropy->insufficient_data = FALSE;
}

void startPass(j_decompress_ptr codec)
{
    // The library checks the scan and its tables and warns as it always
    // does; the state it sets up is then never used.
    decoderOf(codec).libraryStartPass(codec);
    prepareScan(codec);
}

// ------------------------------------------------ one byte at a time

struct SlowReader {
    j_decompress_ptr codec;
    const JOCTET* next;
    size_t bytes;
    uint64_t buffer;
    int bitsLeft;
};

bool nextSourceByte(SlowReader& reader, int& byte)
{
    if (reader.bytes == 0) {
        j_decompress_ptr codec = reader.codec;
        if (!(*codec->src->fill_input_buffer)(codec))
            return false;
        reader.next = codec->src->next_input_byte;
        reader.bytes = codec->src->bytes_in_buffer;
    }
    --reader.bytes;
    byte = *reader.next++;
    return true;
}

// Fills the buffer to kMinGetBits bits. A marker ends the data: it is left
// for the marker reader, and when more bits are wanted than remain, zero
// bits stand in for them, after one warning per data segment. False only
// when the source suspends.
bool fill(SlowReader& reader, int wanted)
{
    j_decompress_ptr codec = reader.codec;
    if (codec->unread_marker == 0) {
        while (reader.bitsLeft < kMinGetBits) {
            int byte = 0;
            if (!nextSourceByte(reader, byte))
                return false;
            if (byte == 0xFF) {
                // Padding 0xFF bytes before a marker are skipped; 0xFF 0x00
                // is a data byte 0xFF.
                do {
                    if (!nextSourceByte(reader, byte))
                        return false;
                } while (byte == 0xFF);
                if (byte == 0) {
                    byte = 0xFF;
                } else {
                    codec->unread_marker = byte;
                    break;
                }
            }
            reader.buffer = (reader.buffer << 8) | static_cast<unsigned>(byte);
            reader.bitsLeft += 8;
        }
        if (codec->unread_marker == 0)
            return true;
    }
    if (wanted > reader.bitsLeft) {
        if (!codec->entropy->insufficient_data) {
            WARNMS(codec, JWRN_HIT_MARKER);
            codec->entropy->insufficient_data = TRUE;
        }
        reader.buffer <<= kMinGetBits - reader.bitsLeft;
        reader.bitsLeft = kMinGetBits;
    }
    return true;
}

inline bool ensure(SlowReader& reader, int count)
{
    return reader.bitsLeft >= count || fill(reader, count);
}

inline int takeBits(uint64_t buffer, int& bitsLeft, int count)
{
    bitsLeft -= count;
    return static_cast<int>(buffer >> bitsLeft) & ((1 << count) - 1);
}

// A symbol, or -1 when the source suspends.
int decodeSymbolSlowly(SlowReader& reader, const DerivedTable& table)
{
    int length = 1;
    if (reader.bitsLeft < kLookAheadBits && !fill(reader, 0))
        return -1;
    if (reader.bitsLeft >= kLookAheadBits) {
        const int look = static_cast<int>(reader.buffer >> (reader.bitsLeft - kLookAheadBits)) & 0xFF;
        length = table.lookAhead[look] >> kLookAheadBits;
        if (length <= kLookAheadBits) {
            reader.bitsLeft -= length;
            return table.lookAhead[look] & 0xFF;
        }
    }
    if (!ensure(reader, length))
        return -1;
    int32_t code = takeBits(reader.buffer, reader.bitsLeft, length);
    while (code > table.maxCode[length]) {
        if (!ensure(reader, 1))
            return -1;
        code = (code << 1) | takeBits(reader.buffer, reader.bitsLeft, 1);
        ++length;
    }
    if (length > 16) {
        // Garbage: a zero is the safest symbol.
        WARNMS(reader.codec, JWRN_HUFF_BAD_CODE);
        return 0;
    }
    return table.symbols[(code + table.valueOffset[length]) & 0xFF];
}

// Adds block b's DC difference to its component's last DC and stores the
// sum in the block when there is one. Unsigned, so that garbage that keeps
// adding the largest difference wraps instead of overflowing.
inline void addDc(j_decompress_ptr codec, int b, int difference, int* lastDc, JBLOCKROW block)
{
    const int ci = codec->MCU_membership[b];
    const int dc = static_cast<int>(static_cast<unsigned>(difference) + static_cast<unsigned>(lastDc[ci]));
    lastDc[ci] = dc;
    if (block)
        (*block)[0] = static_cast<JCOEF>(dc);
}

bool decodeMcuSlowly(j_decompress_ptr codec, JBLOCKROW* blocks)
{
    Decoder& decoder = decoderOf(codec);
    SlowReader reader { codec, codec->src->next_input_byte, codec->src->bytes_in_buffer, decoder.buffer,
        decoder.bitsLeft };
    int lastDc[MAX_COMPS_IN_SCAN];
    std::memcpy(lastDc, decoder.lastDc, sizeof lastDc);
    for (int b = 0; b < codec->blocks_in_MCU; ++b) {
        JBLOCKROW block = blocks ? blocks[b] : nullptr;
        int s = decodeSymbolSlowly(reader, *decoder.dcOfBlock[b]);
        if (s < 0)
            return false;
        if (s) {
            if (!ensure(reader, s))
                return false;
            s = extend(takeBits(reader.buffer, reader.bitsLeft, s), s);
        }
        if (decoder.dcNeeded[b])
            addDc(codec, b, s, lastDc, block);
        const bool store = decoder.acNeeded[b] && block;
        const DerivedTable& ac = *decoder.acOfBlock[b];
        for (int k = 1; k < DCTSIZE2; ++k) {
            s = decodeSymbolSlowly(reader, ac);
            if (s < 0)
                return false;
            const int run = s >> 4;
            s &= 15;
            if (s) {
                k += run;
                if (!ensure(reader, s))
                    return false;
                const int bits = takeBits(reader.buffer, reader.bitsLeft, s);
                if (store)
                    (*block)[kNaturalOrder[k]] = static_cast<JCOEF>(extend(bits, s));
            } else {
                if (run != 15)
                    break;
                k += 15;
            }
        }
    }
    codec->src->next_input_byte = reader.next;
    codec->src->bytes_in_buffer = reader.bytes;
    decoder.buffer = reader.buffer;
    decoder.bitsLeft = reader.bitsLeft;
    std::memcpy(decoder.lastDc, lastDc, sizeof lastDc);
    return true;
}

// ------------------------------------------------ fast path

// The fast path keeps its bits at the top of the buffer (the next bit is
// the highest), so that a look-up is one shift and using bits another.

// Six bytes into the buffer when at most 16 bits are left. A marker is not
// passed: zero bytes stand in for it and markerMet is set, and the MCU is
// then decoded again one byte at a time.
inline void refill(uint64_t& buffer, int& bitsLeft, const JOCTET*& next, bool& markerMet)
{
    if (bitsLeft > 16)
        return;
    uint64_t word = 0;
    std::memcpy(&word, next, sizeof word);
    // A zero byte of the inverted word among the first six is a 0xFF (a
    // false alarm is possible only just above a true one).
    const uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x0000808080808080ull) == 0) {
        buffer |= (__builtin_bswap64(word) >> 16) << (16 - bitsLeft);
        bitsLeft += 48;
        next += 6;
        return;
    }
    for (int i = 0; i < 6; ++i) {
        unsigned byte = next[0];
        const unsigned after = next[1];
        ++next;
        if (byte == 0xFF) {
            ++next;
            if (after != 0) {
                markerMet = true;
                next -= 2;
                byte = 0;
            }
        }
        buffer |= static_cast<uint64_t>(byte) << (56 - bitsLeft);
        bitsLeft += 8;
    }
}

inline void useBits(uint64_t& buffer, int& bitsLeft, int count)
{
    buffer <<= count;
    bitsLeft -= count;
}

// The next `count` bits (1 to 16) as a number, used.
inline int takeTopBits(uint64_t& buffer, int& bitsLeft, int count)
{
    const int bits = static_cast<int>(buffer >> (64 - count));
    useBits(buffer, bitsLeft, count);
    return bits;
}

// A code longer than the combined look-up, found a bit at a time; garbage
// gives 0 after 17 bits. At least 17 bits are in the buffer.
inline int decodeLongCode(const DerivedTable& table, uint64_t& buffer, int& bitsLeft)
{
    const auto ahead = static_cast<int32_t>(buffer >> (64 - 17));
    int length = kFastBits + 1;
    int32_t code = ahead >> (17 - length);
    while (code > table.maxCode[length]) {
        ++length;
        code = ahead >> (17 - length);
    }
    useBits(buffer, bitsLeft, length);
    if (length > 16)
        return 0;
    return table.symbols[(code + table.valueOffset[length]) & 0xFF];
}

// One code and the bits of its value: the value (0 for a size of 0), the
// run in `run` and the size in `size`. The library takes bytes before each
// code and again before a value's bits when at most 16 bits are left after
// the code. A value found in the look-up is used at once, and the bytes
// the library would have taken before its bits come in at the next code
// instead (whenever they would have, the next code's refill takes them,
// and they only add to the end of the buffer); after the MCU's last code,
// decodeMcuFast takes them.
inline int decodeCoefficient(const DerivedTable& table, uint64_t& buffer, int& bitsLeft, const JOCTET*& next,
    bool& markerMet, int& run, int& size)
{
    refill(buffer, bitsLeft, next, markerMet);
    const uint32_t entry = table.fast[buffer >> (64 - kFastBits)];
    size = static_cast<int>(entry >> kSizeShift) & 15;
    run = static_cast<int>(entry >> kRunShift) & 15;
    if (entry & kHasValue) {
        useBits(buffer, bitsLeft, static_cast<int>(entry & kUsedMask));
        return static_cast<int32_t>(entry) >> kValueShift;
    }
    if (const int length = static_cast<int>(entry & kUsedMask)) {
        useBits(buffer, bitsLeft, length);
    } else {
        const int symbol = decodeLongCode(table, buffer, bitsLeft);
        size = symbol & 15;
        run = symbol >> 4;
    }
    if (size == 0)
        return 0;
    refill(buffer, bitsLeft, next, markerMet);
    return extend(takeTopBits(buffer, bitsLeft, size), size);
}

// False when a marker turned up in the bytes read, with nothing of the
// decoder's state or the source's moved (the blocks keep what was written).
bool decodeMcuFast(j_decompress_ptr codec, JBLOCKROW* blocks)
{
    Decoder& decoder = decoderOf(codec);
    const JOCTET* const start = codec->src->next_input_byte;
    const JOCTET* next = start;
    int bitsLeft = decoder.bitsLeft;
    uint64_t buffer = bitsLeft ? decoder.buffer << (64 - bitsLeft) : 0;
    bool markerMet = false;
    int lastDc[MAX_COMPS_IN_SCAN];
    std::memcpy(lastDc, decoder.lastDc, sizeof lastDc);

    int run = 0;
    int size = 0;
    for (int b = 0; b < codec->blocks_in_MCU; ++b) {
        JBLOCKROW block = blocks ? blocks[b] : nullptr;
        int s = decodeCoefficient(*decoder.dcOfBlock[b], buffer, bitsLeft, next, markerMet, run, size);
        if (decoder.dcNeeded[b])
            addDc(codec, b, s, lastDc, block);

        const DerivedTable& ac = *decoder.acOfBlock[b];
        if (decoder.acNeeded[b] && block) {
            JCOEF* coefficients = *block;
            for (int k = 1; k < DCTSIZE2; ++k) {
                const int value = decodeCoefficient(ac, buffer, bitsLeft, next, markerMet, run, size);
                if (size) {
                    k += run;
                    coefficients[kNaturalOrder[k]] = static_cast<JCOEF>(value);
                } else {
                    if (run != 15)
                        break;
                    k += 15;
                }
            }
        } else {
            for (int k = 1; k < DCTSIZE2; ++k) {
                decodeCoefficient(ac, buffer, bitsLeft, next, markerMet, run, size);
                if (size) {
                    k += run;
                } else {
                    if (run != 15)
                        break;
                    k += 15;
                }
            }
        }
    }
    // The bytes the library takes before the bits of the MCU's last value
    // (a value whose bits came separately has had them already, and then
    // more than 16 bits are left).
    if (size != 0 && bitsLeft + size <= 16)
        refill(buffer, bitsLeft, next, markerMet);
    if (markerMet)
        return false;
    codec->src->bytes_in_buffer -= static_cast<size_t>(next - start);
    codec->src->next_input_byte = next;
    // Kept as the one-byte-at-a-time path keeps them, in the low bits.
    decoder.buffer = bitsLeft ? buffer >> (64 - bitsLeft) : 0;
    decoder.bitsLeft = bitsLeft;
    std::memcpy(decoder.lastDc, lastDc, sizeof lastDc);
    return true;
}

// ------------------------------------------------ the module's entries

boolean decodeMcu(j_decompress_ptr codec, JBLOCKROW* blocks)
{
    const bool fast = codec->src->bytes_in_buffer >= kBytesAheadPerBlock * static_cast<size_t>(codec->blocks_in_MCU)
        && codec->unread_marker == 0;
    // Once the data has run out, the rest of the picture stays zero (grey).
    if (!codec->entropy->insufficient_data && !(fast && decodeMcuFast(codec, blocks))
        && !decodeMcuSlowly(codec, blocks))
        return FALSE;
    return TRUE;
}

} // namespace

bool useFastHuffmanDecoder(j_decompress_ptr codec)
{
    if (!kLibraryMatches || !loadedLibraryMatches() || !codec->entropy || codec->progressive_mode || codec->arith_code
        || codec->data_precision != 8 || codec->buffered_image || jpeg_has_multiple_scans(codec)
        || (codec->quantize_colors && codec->two_pass_quantize) || codec->input_iMCU_row != 0
        || codec->output_scanline != 0 || codec->blocks_in_MCU > D_MAX_BLOCKS_IN_MCU || codec->restart_interval != 0)
        return false;
    auto* decoder = static_cast<Decoder*>(
        (*codec->mem->alloc_small)(reinterpret_cast<j_common_ptr>(codec), JPOOL_IMAGE, sizeof(Decoder)));
    std::memset(decoder, 0, sizeof(Decoder));
    decoder->libraryStartPass = codec->entropy->start_pass;
    codec->client_data = decoder;
    prepareScan(codec);
    codec->entropy->start_pass = startPass;
    codec->entropy->decode_mcu = decodeMcu;
    return true;
}

} // namespace fennick
