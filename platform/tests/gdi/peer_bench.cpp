// Drawing calls side by side with the libraries a program would otherwise
// use for the same work, in one run: pixman for alpha blending and glyph
// compositing, FreeType for the glyphs, a plain loop for the exclusive-or
// copy. Each iteration times our call and the peer's on equal data, one
// after the other in alternating order; the counters give the medians in
// milliseconds and "ratio", our median divided by the peer's (1.0 is the
// peer's speed; run with --benchmark_filter=_vs_ for these cases alone).

#include "vx/win_font.h"
#include "vx/win_gdi.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include <pixman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A memory context over a top-down 32-bit DIB section.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;

    Dib(int w, int h)
        : width(w)
        , height(h)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* memory = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<uint32_t*>(memory);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
    }
    ~Dib()
    {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
    size_t count() const { return static_cast<size_t>(width) * height; }
};

// A pixman image over its own copy of some pixels.
struct PeerImage {
    std::vector<uint32_t> pixels;
    pixman_image_t* image = nullptr;

    PeerImage(pixman_format_code_t format, int w, int h, const uint32_t* from)
        : pixels(from, from + static_cast<size_t>(w) * h)
    {
        image = pixman_image_create_bits(format, w, h, pixels.data(), w * 4);
    }
    ~PeerImage() { pixman_image_unref(image); }
    PeerImage(const PeerImage&) = delete;
    PeerImage& operator=(const PeerImage&) = delete;
};

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

template <typename Ours, typename Peer> void sideBySide(benchmark::State& state, Ours&& ours, Peer&& peer)
{
    std::vector<double> oursSeconds;
    std::vector<double> peerSeconds;
    auto timed = [](auto& work) {
        auto start = Clock::now();
        work();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // The order alternates, so that neither side always finds the caches
    // as the other left them.
    bool oursFirst = true;
    for (auto _ : state) {
        if (oursFirst) {
            oursSeconds.push_back(timed(ours));
            peerSeconds.push_back(timed(peer));
        } else {
            peerSeconds.push_back(timed(peer));
            oursSeconds.push_back(timed(ours));
        }
        oursFirst = !oursFirst;
    }
    double a = median(oursSeconds);
    double b = median(peerSeconds);
    state.counters["ours_ms"] = a * 1e3;
    state.counters["peer_ms"] = b * 1e3;
    state.counters["ratio"] = b > 0 ? a / b : 0;
    // The fastest run of each side: on a shared machine the least
    // disturbed by other work.
    double bestOurs = oursSeconds.empty() ? 0 : *std::min_element(oursSeconds.begin(), oursSeconds.end());
    double bestPeer = peerSeconds.empty() ? 0 : *std::min_element(peerSeconds.begin(), peerSeconds.end());
    state.counters["best_ratio"] = bestPeer > 0 ? bestOurs / bestPeer : 0;
}

// Premultiplied pixels with every alpha value in turn and random colours
// at or below it.
void fillPremultiplied(uint32_t* pixels, size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i) {
        uint32_t alpha = static_cast<uint32_t>(i * 7919u) & 0xFF;
        uint32_t r = alpha ? random() % (alpha + 1) : 0;
        uint32_t g = alpha ? random() % (alpha + 1) : 0;
        uint32_t b = alpha ? random() % (alpha + 1) : 0;
        pixels[i] = (alpha << 24) | (r << 16) | (g << 8) | b;
    }
}

void fillRandom(uint32_t* pixels, size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<uint32_t>(random());
}

// AlphaBlend of a whole 1920x1080 premultiplied source with per-pixel
// alpha against pixman's OVER of the same pixels.
void BM_AlphaBlendPerPixel_vs_Pixman(benchmark::State& state)
{
    Dib source(kWidth, kHeight), dest(kWidth, kHeight);
    fillPremultiplied(source.bits, source.count(), 1);
    fillRandom(dest.bits, dest.count(), 2);
    PeerImage peerSource(PIXMAN_a8r8g8b8, kWidth, kHeight, source.bits);
    PeerImage peerDest(PIXMAN_a8r8g8b8, kWidth, kHeight, dest.bits);
    BLENDFUNCTION blend { AC_SRC_OVER, 0, 255, AC_SRC_ALPHA };
    sideBySide(
        state, [&] { AlphaBlend(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, kWidth, kHeight, blend); },
        [&] {
            pixman_image_composite32(
                PIXMAN_OP_OVER, peerSource.image, nullptr, peerDest.image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        });
}
BENCHMARK(BM_AlphaBlendPerPixel_vs_Pixman)->Unit(benchmark::kMillisecond);

// AlphaBlend with a constant alpha of 128 and no source alpha against
// pixman's OVER of an opaque source through a constant mask of 128.
void BM_AlphaBlendConstant128_vs_Pixman(benchmark::State& state)
{
    Dib source(kWidth, kHeight), dest(kWidth, kHeight);
    fillRandom(source.bits, source.count(), 3);
    fillRandom(dest.bits, dest.count(), 4);
    PeerImage peerSource(PIXMAN_x8r8g8b8, kWidth, kHeight, source.bits);
    PeerImage peerDest(PIXMAN_a8r8g8b8, kWidth, kHeight, dest.bits);
    pixman_color_t half { 0x8080, 0x8080, 0x8080, 0x8080 };
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    BLENDFUNCTION blend { AC_SRC_OVER, 0, 128, 0 };
    sideBySide(
        state, [&] { AlphaBlend(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, kWidth, kHeight, blend); },
        [&] {
            pixman_image_composite32(
                PIXMAN_OP_OVER, peerSource.image, mask, peerDest.image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        });
    pixman_image_unref(mask);
}
BENCHMARK(BM_AlphaBlendConstant128_vs_Pixman)->Unit(benchmark::kMillisecond);

// BitBlt SRCINVERT of a whole 1920x1080 surface against a plain loop
// that exclusive-ors the same pixels.
void BM_BitBltSrcInvert_vs_XorLoop(benchmark::State& state)
{
    Dib source(kWidth, kHeight), dest(kWidth, kHeight);
    fillRandom(source.bits, source.count(), 5);
    fillRandom(dest.bits, dest.count(), 6);
    std::vector<uint32_t> peerSource(source.bits, source.bits + source.count());
    std::vector<uint32_t> peerDest(dest.bits, dest.bits + dest.count());
    sideBySide(
        state, [&] { BitBlt(dest.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, SRCINVERT); },
        [&] {
            uint32_t* d = peerDest.data();
            const uint32_t* s = peerSource.data();
            for (size_t i = 0, n = peerDest.size(); i < n; ++i)
                d[i] ^= s[i];
        });
}
BENCHMARK(BM_BitBltSrcInvert_vs_XorLoop)->Unit(benchmark::kMillisecond);

// ---- text

constexpr int kLines = 10;
constexpr int kCharacters = 100;
constexpr int kPixels = 16;
constexpr int kLineHeight = 20;

// Ten lines of 100 printable ASCII characters, no two lines alike.
std::vector<std::u16string> sampleLines()
{
    static const char words[] = "The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS! "
                                "0123456789 (sphinx of black quartz, judge my vow) ";
    std::vector<std::u16string> lines;
    size_t length = sizeof(words) - 1;
    for (int line = 0; line < kLines; ++line) {
        std::u16string text;
        for (int i = 0; i < kCharacters; ++i)
            text.push_back(static_cast<char16_t>(words[(line * 17 + i) % length]));
        lines.push_back(text);
    }
    return lines;
}

// The font file that the face name maps to, through fontconfig as the
// drawing layer does.
std::string fontFile(const char* family)
{
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// The peer: FreeType's hinted monochrome glyphs of the same face and size,
// rendered once into 1-bit pixman masks and composited one by one with a
// solid source.
class PeerText {
public:
    PeerText(const std::string& file, int pixels)
    {
        FT_Init_FreeType(&m_library);
        FT_UInt version = TT_INTERPRETER_VERSION_35;
        FT_Property_Set(m_library, "truetype", "interpreter-version", &version);
        FT_New_Face(m_library, file.c_str(), 0, &m_face);
        if (m_face)
            FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixels));
        pixman_color_t black { 0, 0, 0, 0xFFFF };
        m_colour = pixman_image_create_solid_fill(&black);
        m_cache = pixman_glyph_cache_create();
    }
    ~PeerText()
    {
        pixman_glyph_cache_destroy(m_cache);
        for (Glyph& glyph : m_glyphs)
            if (glyph.mask)
                pixman_image_unref(glyph.mask);
        pixman_image_unref(m_colour);
        if (m_face)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    PeerText(const PeerText&) = delete;
    PeerText& operator=(const PeerText&) = delete;

    bool ready() const { return m_face != nullptr; }

    // Draws one line with its baseline at y; the glyphs are rendered on
    // first use, as any glyph cache does.
    void draw(pixman_image_t* target, int x, int y, const std::u16string& text)
    {
        for (char16_t c : text) {
            const Glyph& glyph = glyphOf(c);
            if (glyph.mask)
                pixman_image_composite32(PIXMAN_OP_OVER, m_colour, glyph.mask, target, 0, 0, 0, 0, x + glyph.left,
                    y - glyph.top, glyph.width, glyph.rows);
            x += glyph.advance;
        }
    }

    // Draws one line as a program that composites its text with pixman
    // does: the glyphs' masks wait in pixman's glyph cache and the line's
    // glyphs are composited in one call, which works out the clip and
    // chooses the compositing routine once for all of them instead of once
    // a glyph as draw() does.
    void drawLine(pixman_image_t* target, int x, int y, const std::u16string& text)
    {
        m_placed.clear();
        for (char16_t c : text) {
            const Glyph& glyph = glyphOf(c);
            if (glyph.cached)
                m_placed.push_back(pixman_glyph_t { x, y, glyph.cached });
            x += glyph.advance;
        }
        pixman_composite_glyphs_no_mask(
            PIXMAN_OP_OVER, m_colour, target, 0, 0, 0, 0, m_cache, static_cast<int>(m_placed.size()), m_placed.data());
    }

private:
    struct Glyph {
        bool loaded = false;
        pixman_image_t* mask = nullptr;
        // The mask's entry in the glyph cache.
        const void* cached = nullptr;
        std::vector<uint32_t> bits;
        int left = 0;
        int top = 0;
        int width = 0;
        int rows = 0;
        int advance = 0;
    };

    const Glyph& glyphOf(char16_t c)
    {
        Glyph& glyph = m_glyphs[c & 0x7F];
        if (glyph.loaded)
            return glyph;
        glyph.loaded = true;
        FT_UInt index = FT_Get_Char_Index(m_face, c);
        if (FT_Load_Glyph(m_face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0
            || FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_MONO) != 0)
            return glyph;
        FT_GlyphSlot slot = m_face->glyph;
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.width == 0 || bitmap.rows == 0)
            return glyph;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        // pixman's 1-bit pixels run from the low bit of each 32-bit word on
        // this machine; FreeType's from the high bit of each byte.
        int words = (glyph.width + 31) / 32;
        glyph.bits.assign(static_cast<size_t>(words) * glyph.rows, 0);
        for (int row = 0; row < glyph.rows; ++row) {
            const unsigned char* from = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (int col = 0; col < glyph.width; ++col)
                if ((from[col >> 3] >> (7 - (col & 7))) & 1)
                    glyph.bits[static_cast<size_t>(row) * words + (col >> 5)] |= 1u << (col & 31);
        }
        glyph.mask = pixman_image_create_bits(PIXMAN_a1, glyph.width, glyph.rows, glyph.bits.data(), words * 4);
        // The cache places a glyph's image with its origin (the pen
        // position on the baseline) at the glyph's position.
        pixman_glyph_cache_freeze(m_cache);
        glyph.cached = pixman_glyph_cache_insert(
            m_cache, this, reinterpret_cast<void*>(static_cast<uintptr_t>(c) + 1), -glyph.left, glyph.top, glyph.mask);
        pixman_glyph_cache_thaw(m_cache);
        return glyph;
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    pixman_image_t* m_colour = nullptr;
    pixman_glyph_cache_t* m_cache = nullptr;
    std::vector<pixman_glyph_t> m_placed;
    std::array<Glyph, 128> m_glyphs;
};

// ExtTextOutW of 1000 characters in 10 lines of Arial at 16 pixels
// (transparent background) against the peer drawing the same glyphs.
void BM_ExtTextOut1000_vs_FreeTypePixman(benchmark::State& state)
{
    constexpr int width = 1024;
    constexpr int height = kLines * kLineHeight + 8;
    Dib ours(width, height);
    std::vector<uint32_t> peerPixels(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
    pixman_image_t* peerTarget = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, peerPixels.data(), width * 4);
    std::fill(ours.bits, ours.bits + ours.count(), 0x00FFFFFFu);

    LOGFONTW logFont {};
    logFont.lfHeight = -kPixels;
    logFont.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Arial";
    std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
    HFONT font = CreateFontIndirectW(&logFont);
    SelectObject(ours.dc, font);
    SetBkMode(ours.dc, TRANSPARENT);
    SetTextColor(ours.dc, RGB(0, 0, 0));
    TEXTMETRICW metrics {};
    GetTextMetricsW(ours.dc, &metrics);

    PeerText peer(fontFile("Arial"), kPixels);
    if (!peer.ready()) {
        state.SkipWithError("no font file for Arial");
        return;
    }
    std::vector<std::u16string> lines = sampleLines();
    auto drawOurs = [&] {
        for (int line = 0; line < kLines; ++line)
            ExtTextOutW(ours.dc, 4, line * kLineHeight, 0, nullptr, reinterpret_cast<LPCWSTR>(lines[line].data()),
                static_cast<UINT>(lines[line].size()), nullptr);
    };
    auto drawPeer = [&] {
        for (int line = 0; line < kLines; ++line)
            peer.draw(peerTarget, 4, line * kLineHeight + metrics.tmAscent, lines[line]);
    };

    // Both draw once before timing (each fills its glyph cache), and the
    // pixels are compared: "differing_pixels" should be 0, showing that
    // the two draw the same glyphs at the same places.
    drawOurs();
    drawPeer();
    size_t differing = 0;
    for (size_t i = 0; i < ours.count(); ++i)
        differing += (ours.bits[i] & 0x00FFFFFFu) != (peerPixels[i] & 0x00FFFFFFu) ? 1 : 0;

    sideBySide(state, drawOurs, drawPeer);
    state.counters["differing_pixels"] = static_cast<double>(differing);
    pixman_image_unref(peerTarget);
    DeleteObject(font);
}
BENCHMARK(BM_ExtTextOut1000_vs_FreeTypePixman)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A paragraph of 1000 characters wrapped at spaces into ten lines of about
// 105, as a text view lays out running text.
std::vector<std::u16string> paragraphLines()
{
    static const char paragraph[]
        = "Alice was beginning to get tired of sitting by her sister on the bank, and of having nothing to do: "
          "once or twice she had peeped into the book her sister was reading, but it had no pictures or "
          "conversations in it, and what is the use of a book, thought Alice, without pictures or conversations? "
          "So she was considering in her mind (as well as she could, for the hot day made her feel very sleepy and "
          "stupid), whether the pleasure of making a daisy-chain would be worth the trouble of getting up and "
          "picking the daisies, when suddenly a White Rabbit with pink eyes ran close by her. There was nothing so "
          "very remarkable in that; nor did Alice think it so very much out of the way to hear the Rabbit say to "
          "itself, Oh dear! Oh dear! I shall be late! (when she thought it over afterwards, it occurred to her "
          "that she ought to have wondered at this, but at the time it all seemed quite natural); but when the "
          "Rabbit actually took a watch out of its waistcoat-pocket, and looked at it, and then hurried on.";
    static_assert(sizeof(paragraph) - 1 == 1000);
    constexpr size_t longest = 105;
    std::vector<std::u16string> lines;
    std::u16string line;
    size_t lastSpace = std::u16string::npos;
    for (const char* c = paragraph; *c; ++c) {
        line.push_back(static_cast<char16_t>(*c));
        if (*c == ' ')
            lastSpace = line.size();
        if (line.size() > longest && lastSpace != std::u16string::npos) {
            lines.push_back(line.substr(0, lastSpace));
            line.erase(0, lastSpace);
            lastSpace = std::u16string::npos;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The paragraph drawn as a program shows running text: one ExtTextOutW a
// line into a 1920x1080 32-bit DIB section, Liberation Sans at 16 pixels
// made with CreateFontIndirectW and non-antialiased quality, transparent
// background; against FreeType's glyphs of the same face composited with
// pixman through its glyph cache, one call a line, into a pixman image of
// the same size. The peer here is the one such a program uses: compositing
// each glyph with a call of its own, as BM_ExtTextOut1000_vs_FreeTypePixman
// does, costs pixman about as much again in setting up each call.
void BM_ExtTextOutParagraphInDib_vs_FreeTypePixman(benchmark::State& state)
{
    constexpr int left = 10;
    constexpr int top = 10;
    constexpr int lineHeight = 20;
    Dib ours(kWidth, kHeight);
    std::fill(ours.bits, ours.bits + ours.count(), 0x00FFFFFFu);
    std::vector<uint32_t> peerPixels(ours.count(), 0xFFFFFFFFu);
    pixman_image_t* peerTarget
        = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, peerPixels.data(), kWidth * 4);

    LOGFONTW logFont {};
    logFont.lfHeight = -kPixels;
    logFont.lfWeight = FW_NORMAL;
    logFont.lfQuality = NONANTIALIASED_QUALITY;
    const char16_t face[] = u"Liberation Sans";
    std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
    HFONT font = CreateFontIndirectW(&logFont);
    SelectObject(ours.dc, font);
    SetBkMode(ours.dc, TRANSPARENT);
    SetTextColor(ours.dc, RGB(0, 0, 0));
    TEXTMETRICW metrics {};
    GetTextMetricsW(ours.dc, &metrics);

    PeerText peer(fontFile("Liberation Sans"), kPixels);
    std::vector<std::u16string> lines = paragraphLines();
    if (!peer.ready() || lines.size() != kLines) {
        state.SkipWithError(peer.ready() ? "the paragraph is not ten lines" : "no font file for Liberation Sans");
        pixman_image_unref(peerTarget);
        DeleteObject(font);
        return;
    }
    auto drawOurs = [&] {
        for (int line = 0; line < kLines; ++line)
            ExtTextOutW(ours.dc, left, top + line * lineHeight, 0, nullptr,
                reinterpret_cast<LPCWSTR>(lines[line].data()), static_cast<UINT>(lines[line].size()), nullptr);
    };
    auto drawPeer = [&] {
        for (int line = 0; line < kLines; ++line)
            peer.drawLine(peerTarget, left, top + line * lineHeight + metrics.tmAscent, lines[line]);
    };

    // As in the case above: both draw once untimed and "differing_pixels"
    // should be 0.
    drawOurs();
    drawPeer();
    size_t differing = 0;
    for (size_t i = 0; i < ours.count(); ++i)
        differing += (ours.bits[i] & 0x00FFFFFFu) != (peerPixels[i] & 0x00FFFFFFu) ? 1 : 0;

    sideBySide(state, drawOurs, drawPeer);
    state.counters["differing_pixels"] = static_cast<double>(differing);
    pixman_image_unref(peerTarget);
    SelectObject(ours.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}
BENCHMARK(BM_ExtTextOutParagraphInDib_vs_FreeTypePixman)->Unit(benchmark::kMicrosecond);

} // namespace
