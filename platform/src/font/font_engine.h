#pragma once

// The FreeType side of the font layer: one library object for the process,
// each font file opened once, realized fonts (a face at a pixel size, with
// the synthetic bold and italic its file lacks and the rotation of its
// escapement) with their GDI metrics, and a cache of rendered glyphs.
//
// Glyphs are hinted for monochrome output with the classic TrueType
// interpreter and rendered as 1-bit masks, so that advances, metrics and
// pixels depend only on the font files and the FreeType version, not on
// the machine's settings. One mutex guards every FreeType call.

#include "../gdi/mask_run.h"
#include "common/utf16.h"
#include "font_configuration.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vx::font {

// Metrics of a realized font in device pixels, with the meaning GDI gives
// them for TrueType fonts: ascent and descent are the OS/2 table's Windows
// ascent and descent scaled to the pixel size.
struct FontMetrics {
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t aveCharWidth = 0;
    int32_t maxCharWidth = 0;
    // The em size in pixels.
    int32_t emHeight = 0;
    // Underline and strike-out: the offset of their top row from the
    // baseline (positive downwards) and their thickness.
    int32_t underlineOffset = 0;
    int32_t underlineThickness = 1;
    int32_t strikeoutOffset = 0;
    int32_t strikeoutThickness = 1;
    char16_t firstChar = 0x20;
    char16_t lastChar = 0xFFFC;
    char16_t defaultChar = 0x1F;
    char16_t breakChar = 0x20;
    bool fixedPitch = false;
    // FF_ROMAN, FF_SWISS, FF_MODERN, ... for the pitch and family byte.
    uint8_t family = 0;
    // The design units of the file, for enumeration.
    uint32_t unitsPerEm = 0;
    uint32_t cellUnits = 0;
    uint32_t averageWidthUnits = 0;
    uint32_t unicodeRanges[4] = { 0, 0, 0, 0 };
    uint32_t codePageRanges[2] = { 0, 0 };
};

struct Glyph {
    // Advance along the baseline in whole pixels, before rotation.
    int32_t advance = 0;
    // The black box of the upright glyph: pixels from the origin to its
    // left edge and its width (the A and B of ABC widths).
    int32_t blackLeft = 0;
    int32_t blackWidth = 0;
    // The mask as drawn (rotated with the font): its top-left pixel is at
    // (origin x + left, origin y - top), y growing downwards. Rows of pitch
    // bytes, most significant bit first.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> bits;
    // The same mask as runs of set pixels along its rows, row by row from
    // the top: text draws a glyph a run at a time instead of a bit at a
    // time.
    std::vector<gdi::MaskRun> runs;
};

// A glyph index with its rendered glyph.
struct GlyphRef {
    uint32_t index = 0;
    std::shared_ptr<const Glyph> glyph;
};

class FaceFile;

class RealizedFont {
public:
    ~RealizedFont();
    RealizedFont(const RealizedFont&) = delete;
    RealizedFont& operator=(const RealizedFont&) = delete;

    const FaceChoice& face() const { return m_face; }
    const FontMetrics& metrics() const { return m_metrics; }
    // Escapement in tenths of a degree, counter-clockwise, 0 to 3599.
    int32_t escapement() const { return m_escapement; }
    double cosine() const { return m_cosine; }
    double sine() const { return m_sine; }

    // The glyph that draws a code point: the face's own, else one of a
    // fallback font that has the character (its index is that font's),
    // else the face's missing glyph. Text is measured and drawn with it.
    GlyphRef glyphFor(char32_t codePoint) const;
    // The glyphs of a run of code points as glyphFor gives them (or of
    // this face's glyph indices when areIndices), under one lock of the
    // engine for the whole run.
    void glyphRun(const char32_t* values, size_t count, bool areIndices, GlyphRef* out) const;

    // A number no other realized font of the process has, for keeping
    // results worked out with this font.
    uint64_t serial() const { return m_serial; }

private:
    friend class Engine;
    RealizedFont() = default;
    static uint64_t nextSerial();

    const uint64_t m_serial = nextSerial();

    FaceChoice m_face;
    std::shared_ptr<FaceFile> m_file;
    void* m_size = nullptr; // FT_Size, used under the engine's lock
    int32_t m_pixelsX = 0;
    int32_t m_pixelsY = 0;
    int32_t m_boldExtra = 0;
    int32_t m_escapement = 0;
    double m_cosine = 1.0;
    double m_sine = 0.0;
    FontMetrics m_metrics;
    mutable std::unordered_map<uint32_t, std::shared_ptr<const Glyph>> m_glyphs;
    // Code points below kDirectCodePoints straight to their glyphs, filled
    // on first use: most text is made of them, and this spares the
    // character map and the hash table. Guarded by the engine's lock.
    static constexpr char32_t kDirectCodePoints = 256;
    mutable std::unique_ptr<std::array<GlyphRef, kDirectCodePoints>> m_direct;

    // Characters the face lacks, each looked up once: the glyph a
    // fallback font gives it (or the missing glyph), and the fallback
    // fonts realized at this font's size. Guarded by the engine's lock.
    mutable std::unordered_map<char32_t, GlyphRef> m_linked;
    mutable std::vector<std::shared_ptr<RealizedFont>> m_linkedFonts;

    // The rendered glyph; never null (an empty glyph when it cannot be
    // loaded).
    std::shared_ptr<const Glyph> glyphLocked(uint32_t index) const;
    GlyphRef glyphForLocked(char32_t codePoint) const;
    GlyphRef linkedGlyphLocked(char32_t codePoint) const;
};

// A face at the size of a logical font, in device pixels: height < 0 is the
// em height, > 0 the cell height, 0 a default; width 0 keeps the design
// proportions, else it is the average character width. Null only when the
// face's file cannot be opened.
std::shared_ptr<RealizedFont> realizeFont(const FaceChoice& face, int32_t height, int32_t width, int32_t escapement);

// A 1-bit mask in device pixels: rows of pitch bytes, most significant bit
// first, its top-left pixel at (left, top).
struct Mask {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> bits;
};

// The pixels whose centres lie inside a quadrilateral of device points
// (for the backgrounds and lines of turned text); empty when it covers
// none or is larger than the rasteriser allows.
Mask quadMask(const double (&x)[4], const double (&y)[4]);

// Decodes UTF-16 (surrogate pairs; a lone surrogate becomes U+FFFD) and
// calls visit(codePoint, firstUnit, unitCount) for each character.
template <typename Visit> void forEachCodePoint(const char16_t* text, int count, Visit&& visit)
{
    for (int i = 0; i < count;) {
        char32_t unit = text[i];
        if (vxutf16::isHighSurrogate(unit) && i + 1 < count && vxutf16::isLowSurrogate(text[i + 1])) {
            char32_t codePoint = vxutf16::combine(unit, text[i + 1]);
            visit(codePoint, i, 2);
            i += 2;
            continue;
        }
        if (vxutf16::isSurrogate(unit))
            unit = 0xFFFD;
        visit(unit, i, 1);
        ++i;
    }
}

} // namespace vx::font
