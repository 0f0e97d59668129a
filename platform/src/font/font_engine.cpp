/*
 * Opens font files with FreeType, sizes them by the rules of a logical font, and draws glyphs and
 * four-cornered shapes as one-bit masks. realizeFont asks the shared Engine, which keeps the open
 * files and the realized fonts in two maps. A RealizedFont looks up its own glyphs, calls back
 * into Engine::render for those it has not kept, and turns to a fallback font for characters its
 * file lacks. The sizes of a file share one FT_Face, so the engine's mutex is held while a face is
 * used, and a size must be activated before a glyph is loaded.
 */
#include "font_engine.h"

#include "font_fallback.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>

namespace vx::font {

// An open font file, shared by every size of it.
class FaceFile {
public:
    // Stays open once opened: the engine's file map never drops an entry.
    FT_Face face = nullptr;
    // The average character width in design units (0 until measured).
    int64_t averageUnits = 0;
};

namespace {

// Sizes beyond this are clamped: nothing on a screen needs them and the
// rasteriser's buffers stay bounded.
constexpr int32_t kMaxPixels = 2048;
// Cell height of a logical font whose height is 0.
constexpr int32_t kDefaultCellHeight = 16;
// Realized fonts kept while nothing uses them.
constexpr size_t kMaxIdleFonts = 64;
// Glyphs kept per realized font; the cache starts over beyond that.
constexpr size_t kMaxGlyphsPerFont = 2048;

// units * pixels / unitsPerEm, rounded half away from zero.
int32_t scaleUnits(int64_t units, int64_t pixels, int64_t unitsPerEm)
{
    if (unitsPerEm <= 0)
        return 0;
    // Integer division cuts towards zero, so a negative product is negated first and rounds like
    // its positive twin. For 1854 units at 14 pixels and 2048 units per em, (51912 + 2048) / 4096
    // gives 13.
    int64_t product = units * pixels;
    int64_t rounded = product >= 0 ? (2 * product + unitsPerEm) / (2 * unitsPerEm)
                                   : -((-2 * product + unitsPerEm) / (2 * unitsPerEm));
    return static_cast<int32_t>(rounded);
}

int32_t clampPixels(int64_t pixels)
{
    return static_cast<int32_t>(std::clamp<int64_t>(pixels, 1, kMaxPixels));
}

// The average width of Latin text: the advances of the lowercase letters
// and the space, weighted by how often they occur in English (weights per
// thousand). The Windows faces' own files carry this value; their
// metric-compatible stand-ins share the advances but record a plain
// average of all glyphs instead, so it is measured here. 0 when a letter
// is missing.
int64_t weightedAverageWidth(FT_Face face)
{
    static constexpr int weights[27]
        = { 64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56, 56, 17, 4, 49, 56, 71, 31, 10, 18, 3, 18, 2, 166 };
    // The weights add up to 1000, so dividing by 1000 at the end gives the average, with 500 added
    // to round it. FT_LOAD_NO_SCALE yields design units and needs no active size, which is why
    // create() can call this before it has made one.
    int64_t total = 0;
    for (int i = 0; i < 27; ++i) {
        FT_ULong character = i < 26 ? static_cast<FT_ULong>('a' + i) : ' ';
        FT_UInt index = FT_Get_Char_Index(face, character);
        FT_Fixed advance = 0;
        if (index == 0 || FT_Get_Advance(face, index, FT_LOAD_NO_SCALE, &advance) != 0)
            return 0;
        total += static_cast<int64_t>(advance) * weights[i];
    }
    return (total + 500) / 1000;
}

uint8_t familyOf(const TT_OS2* os2, bool fixedPitch)
{
    // These are the high four bits of the pitch and family byte of a logical font.
    constexpr uint8_t roman = 0x10, swiss = 0x20, modern = 0x30, script = 0x40, decorative = 0x50;
    if (fixedPitch)
        return modern;
    if (!os2)
        return swiss;
    // The high byte is the class and the low byte the subclass: 0x0805 is class 8, sans serif.
    int familyClass = (os2->sFamilyClass >> 8) & 0xFF;
    if (familyClass >= 1 && familyClass <= 7)
        return roman;
    if (familyClass == 8)
        return swiss;
    if (familyClass == 10)
        return script;
    if (familyClass == 9 || familyClass == 12)
        return decorative;
    // No class given: the PANOSE serif style tells serif from sans serif.
    int serifStyle = os2->panose[1];
    // The second PANOSE byte is a serif style only when the first one says Latin text (2). Styles
    // 2 to 10 have serifs, those from 11 on do not.
    if (os2->panose[0] == 2 && serifStyle >= 2 && serifStyle <= 10)
        return roman;
    return swiss;
}

} // namespace

// Owns the FreeType library, the open files and the cache of realized fonts. realize, rasterize
// and doneSize take the mutex themselves; render, openFile, create and trimIdleFonts expect it to
// be held.
class Engine {
public:
    static Engine& instance()
    {
        // Never destroyed: realized fonts held by font objects may outlive
        // static destruction at exit.
        static Engine* engine = new Engine;
        return *engine;
    }

    // Recursive: a realized font that is released while the engine works
    // (a trimmed cache entry, a half-made font) frees its size under it.
    std::recursive_mutex& mutex() { return m_mutex; }

    // With exactPixels, height and width are the em height and width in
    // pixels as they stand (a fallback font at the size of the font it
    // stands in for).
    std::shared_ptr<RealizedFont> realize(
        const FaceChoice& face, int32_t height, int32_t width, int32_t escapement, bool exactPixels = false)
    {
        // The remainder keeps the sign, so -900 (tenths of a degree) becomes 2700. Done before the
        // key is built, so that equal turns share one font.
        escapement %= 3600;
        if (escapement < 0)
            escapement += 3600;
        std::lock_guard lock(m_mutex);
        if (!m_library)
            return nullptr;
        // The face name is part of the key because a font reports it: one file asked for under two
        // names gives two fonts. exactPixels is part of it because it changes what height and
        // width mean.
        auto key = std::make_tuple(face.file, face.index, face.synthesizeBold, face.synthesizeItalic, height, width,
            escapement, face.faceName, exactPixels);
        auto found = m_fonts.find(key);
        if (found != m_fonts.end())
            return found->second;
        std::shared_ptr<FaceFile> file = openFile(face.file, face.index);
        if (!file)
            return nullptr;
        std::shared_ptr<RealizedFont> font = create(face, file, height, width, escapement, exactPixels);
        if (!font)
            return nullptr;
        // Trimming comes before the insertion, so the new font cannot be dropped by it.
        trimIdleFonts();
        m_fonts.emplace(key, font);
        return font;
    }

    // Called with the lock held.
    std::shared_ptr<const Glyph> render(const RealizedFont& font, uint32_t index);

    Mask rasterize(const double (&x)[4], const double (&y)[4]);

    void doneSize(void* size)
    {
        // The last reference to a font may be dropped outside the engine, on a thread that does
        // not hold the lock yet.
        std::lock_guard lock(m_mutex);
        if (size)
            FT_Done_Size(static_cast<FT_Size>(size));
    }

private:
    Engine()
    {
        if (FT_Init_FreeType(&m_library) != 0) {
            std::fprintf(stderr, "vxplatform: FreeType could not be started\n");
            // With no library, realize() returns null and rasterize() an empty mask.
            m_library = nullptr;
            return;
        }
        // The classic interpreter hints monochrome glyphs in both
        // directions, as the system being stood in for does; setting it here
        // also overrides any FREETYPE_PROPERTIES of the environment.
        FT_UInt version = TT_INTERPRETER_VERSION_35;
        FT_Property_Set(m_library, "truetype", "interpreter-version", &version);
    }

    std::shared_ptr<FaceFile> openFile(const std::string& path, int index)
    {
        auto key = std::make_pair(path, index);
        auto found = m_files.find(key);
        if (found != m_files.end())
            return found->second;
        FT_Face face = nullptr;
        // A failure is not remembered, so the next request for the file tries to open it again.
        if (FT_New_Face(m_library, path.c_str(), index, &face) != 0 || !face) {
            std::fprintf(stderr, "vxplatform: cannot open font file %s\n", path.c_str());
            return nullptr;
        }
        auto file = std::make_shared<FaceFile>();
        file->face = face;
        m_files.emplace(key, file);
        return file;
    }

    // Drops fonts that only the cache holds, in key order, when there are
    // too many.
    void trimIdleFonts()
    {
        size_t idle = 0;
        // A use count of 1 means that only this map holds the font.
        for (const auto& entry : m_fonts)
            idle += entry.second.use_count() == 1 ? 1 : 0;
        // Stops at 63 idle fonts. Erasing one runs its destructor, which takes the mutex again
        // through doneSize. Fonts in use are passed over, so the map itself can grow past the
        // limit.
        for (auto it = m_fonts.begin(); idle >= kMaxIdleFonts && it != m_fonts.end();) {
            if (it->second.use_count() == 1) {
                it = m_fonts.erase(it);
                --idle;
            } else {
                ++it;
            }
        }
    }

    std::shared_ptr<RealizedFont> create(const FaceChoice& choice, std::shared_ptr<FaceFile> file, int32_t height,
        int32_t width, int32_t escapement, bool exactPixels);

    std::recursive_mutex m_mutex;
    FT_Library m_library = nullptr;
    std::map<std::pair<std::string, int>, std::shared_ptr<FaceFile>> m_files;
    std::map<std::tuple<std::string, int, bool, bool, int32_t, int32_t, int32_t, std::u16string, bool>,
        std::shared_ptr<RealizedFont>>
        m_fonts;
};

std::shared_ptr<RealizedFont> Engine::create(const FaceChoice& choice, std::shared_ptr<FaceFile> file, int32_t height,
    int32_t width, int32_t escapement, bool exactPixels)
{
    FT_Face face = file->face;
    // The tables belong to the face and must not be freed; a null pointer means that the file has
    // no such table.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    // FreeType marks an absent OS/2 table with this version number.
    if (os2 && os2->version == 0xFFFF)
        os2 = nullptr;

    int64_t unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
    // The Windows cell comes first, then the hhea table, then the face's own values. The latter
    // two give the descender as a negative number below the baseline, hence the sign change.
    int64_t winAscent = os2 ? os2->usWinAscent : (hhea ? hhea->Ascender : face->ascender);
    int64_t winDescent = os2 ? os2->usWinDescent : (hhea ? -hhea->Descender : -face->descender);
    // cellUnits is a divisor further down, so an empty cell is replaced by one em, split four to
    // one.
    if (winAscent + winDescent <= 0) {
        winAscent = unitsPerEm * 4 / 5;
        winDescent = unitsPerEm / 5;
    }
    int64_t cellUnits = winAscent + winDescent;
    // Measured once per file and kept in design units, so the value serves every size. Where the
    // letters cannot be measured, the file's recorded average or half an em stands in.
    if (file->averageUnits == 0) {
        file->averageUnits = weightedAverageWidth(face);
        if (file->averageUnits <= 0)
            file->averageUnits = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : unitsPerEm / 2;
    }
    int64_t averageUnits = file->averageUnits;

    // Negative: em height; positive: cell height, which the em height is
    // derived from; the TrueType hinting wants a whole number of pixels.
    if (height == 0)
        height = kDefaultCellHeight;
    // A cell height is scaled by em over cell and rounded. With 2048 units per em and a cell of
    // 2288, a height of 16 gives (65536 + 2288) / 4576, an em of 14 pixels; a height of -16 gives
    // 16 directly.
    int32_t pixelsY = height < 0
        ? clampPixels(-static_cast<int64_t>(height))
        : clampPixels((static_cast<int64_t>(height) * unitsPerEm * 2 + cellUnits) / (2 * cellUnits));
    int32_t pixelsX = pixelsY;
    // Replaces the values derived above, as both sizes are already em pixels here.
    if (exactPixels) {
        pixelsY = clampPixels(height);
        pixelsX = clampPixels(width);
    } else if (width != 0) {
        int64_t wanted = width < 0 ? -static_cast<int64_t>(width) : width;
        // The width asked for is that of an average character. With an average of 904 units in an
        // em of 2048, a width of 7 gives (28672 + 904) / 1808, a horizontal em of 16 pixels.
        pixelsX = clampPixels((wanted * unitsPerEm * 2 + averageUnits) / (2 * averageUnits));
    }

    auto font = std::shared_ptr<RealizedFont>(new RealizedFont);
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0)
        return nullptr;
    // Stored before the next step can fail: returning null then destroys the font, and its
    // destructor frees the size.
    font->m_size = size;
    // FT_Set_Pixel_Sizes works on the active size of the face, and a new size is not active by
    // itself.
    FT_Activate_Size(size);
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixelsX), static_cast<FT_UInt>(pixelsY)) != 0)
        return nullptr;

    font->m_face = choice;
    font->m_file = std::move(file);
    font->m_pixelsX = pixelsX;
    font->m_pixelsY = pixelsY;
    // One pixel for each 32 of the em, rounded, and at least one: an em of 14 gives 1, one of 48
    // gives 2. render() adds the same amount to the advances, so they agree with the widths below.
    font->m_boldExtra = choice.synthesizeBold ? std::max<int32_t>(1, (pixelsY + 16) / 32) : 0;
    font->m_escapement = escapement;
    // Quarter turns use exact values, since the cosine of a rounded pi / 2 is not quite 0. 2700
    // picks entry 3: cosine 0, sine -1.
    if (escapement % 900 == 0) {
        static constexpr double cosines[] = { 1, 0, -1, 0 };
        static constexpr double sines[] = { 0, 1, 0, -1 };
        font->m_cosine = cosines[escapement / 900];
        font->m_sine = sines[escapement / 900];
    } else {
        double angle = escapement * std::numbers::pi / 1800.0;
        font->m_cosine = std::cos(angle);
        font->m_sine = std::sin(angle);
    }

    FontMetrics& metrics = font->m_metrics;
    metrics.emHeight = pixelsY;
    // Ascent and descent are rounded separately and then added. At an em of 14, 1854 and 434 units
    // of 2048 become 13 and 3, a height of 16; for other sizes the sum can miss the height asked
    // for by a pixel.
    metrics.ascent = scaleUnits(winAscent, pixelsY, unitsPerEm);
    metrics.descent = scaleUnits(winDescent, pixelsY, unitsPerEm);
    metrics.height = metrics.ascent + metrics.descent;
    metrics.internalLeading = std::max<int32_t>(0, metrics.height - pixelsY);
    if (hhea) {
        // The external leading is the part of the hhea line spacing that the Windows cell does not
        // cover already; a negative rest counts as 0.
        int64_t lineUnits = hhea->Ascender - hhea->Descender + hhea->Line_Gap;
        metrics.externalLeading = std::max<int32_t>(0, scaleUnits(lineUnits - cellUnits, pixelsY, unitsPerEm));
        metrics.maxCharWidth = scaleUnits(hhea->advance_Width_Max, pixelsX, unitsPerEm) + font->m_boldExtra;
    }
    metrics.aveCharWidth = scaleUnits(averageUnits, pixelsX, unitsPerEm) + font->m_boldExtra;
    // Keeps the maximum from falling below the average, also for a file without an hhea table.
    if (metrics.maxCharWidth < metrics.aveCharWidth)
        metrics.maxCharWidth = metrics.aveCharWidth;

    int64_t underlinePosition = post ? post->underlinePosition : -unitsPerEm / 10;
    int64_t underlineThickness = post && post->underlineThickness > 0 ? post->underlineThickness : unitsPerEm / 20;
    metrics.underlineThickness = std::max<int32_t>(1, scaleUnits(underlineThickness, pixelsY, unitsPerEm));
    // The font's y grows upwards, so the sign change gives pixels below the baseline. The line
    // starts at least one pixel down and, where there is room, ends within the descent: with a
    // descent of 3 and a thickness of 1 the offset is 1 or 2.
    metrics.underlineOffset = std::clamp<int32_t>(scaleUnits(-underlinePosition, pixelsY, unitsPerEm), 1,
        std::max<int32_t>(1, metrics.descent - metrics.underlineThickness));
    int64_t strikeoutPosition = os2 && os2->yStrikeoutPosition > 0 ? os2->yStrikeoutPosition : unitsPerEm * 3 / 10;
    int64_t strikeoutSize = os2 && os2->yStrikeoutSize > 0 ? os2->yStrikeoutSize : underlineThickness;
    metrics.strikeoutThickness = std::max<int32_t>(1, scaleUnits(strikeoutSize, pixelsY, unitsPerEm));
    // Negative, as the strikeout lies above the baseline.
    metrics.strikeoutOffset = -scaleUnits(strikeoutPosition, pixelsY, unitsPerEm);

    metrics.fixedPitch = choice.fixedPitch || FT_IS_FIXED_WIDTH(face) || (post && post->isFixedPitch != 0);
    metrics.family = familyOf(os2, metrics.fixedPitch);
    if (os2) {
        metrics.firstChar = static_cast<char16_t>(os2->usFirstCharIndex);
        metrics.lastChar = static_cast<char16_t>(os2->usLastCharIndex);
        // The table has this field only from version 2 on; otherwise the space is the break
        // character.
        metrics.breakChar = os2->version >= 2 && os2->usBreakChar ? static_cast<char16_t>(os2->usBreakChar) : 0x20;
        metrics.unicodeRanges[0] = static_cast<uint32_t>(os2->ulUnicodeRange1);
        metrics.unicodeRanges[1] = static_cast<uint32_t>(os2->ulUnicodeRange2);
        metrics.unicodeRanges[2] = static_cast<uint32_t>(os2->ulUnicodeRange3);
        metrics.unicodeRanges[3] = static_cast<uint32_t>(os2->ulUnicodeRange4);
        metrics.codePageRanges[0] = static_cast<uint32_t>(os2->ulCodePageRange1);
        metrics.codePageRanges[1] = static_cast<uint32_t>(os2->ulCodePageRange2);
    }
    // The character drawn for what the font lacks sits just below the
    // first one, as GDI reports it.
    metrics.defaultChar = metrics.firstChar > 0 ? static_cast<char16_t>(metrics.firstChar - 1) : 0;
    metrics.unitsPerEm = static_cast<uint32_t>(unitsPerEm);
    metrics.cellUnits = static_cast<uint32_t>(cellUnits);
    metrics.averageWidthUnits = static_cast<uint32_t>(averageUnits);
    return font;
}

std::shared_ptr<const Glyph> Engine::render(const RealizedFont& font, uint32_t index)
{
    auto glyph = std::make_shared<Glyph>();
    FT_Face face = font.m_file->face;
    // Another font on the same face may have left its own size active. A failure yields a blank
    // glyph rather than null, so callers can cache it like any other.
    if (!font.m_size || FT_Activate_Size(static_cast<FT_Size>(font.m_size)) != 0)
        return glyph;
    // Bitmaps embedded in the file are passed over, as the steps below can only embolden, slant or
    // turn an outline.
    constexpr FT_Int32 loadFlags = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP;
    // A glyph that cannot be loaded is replaced by glyph 0, which is not tried a second time if it
    // was the one asked for.
    if (FT_Load_Glyph(face, index, loadFlags) != 0 && (index == 0 || FT_Load_Glyph(face, 0, loadFlags) != 0))
        return glyph;
    FT_GlyphSlot slot = face->glyph;
    // The advance is in 64ths of a pixel; adding 32 rounds it. 477 becomes 509 >> 6, 7 pixels.
    glyph->advance = static_cast<int32_t>((slot->advance.x + 32) >> 6) + font.m_boldExtra;

    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline* outline = &slot->outline;
        // The transformations follow the hinting, so that the stems of an
        // emboldened, slanted or turned glyph stay those of the upright one.
        if (font.m_boldExtra > 0) {
            // Thicker by whole pixels, growing to the right as the advance
            // does.
            FT_Outline_EmboldenXY(outline, FT_Pos { font.m_boldExtra } * 64, 0);
            FT_Outline_Translate(outline, FT_Pos { font.m_boldExtra } * 32, 0);
        }
        if (font.m_face.synthesizeItalic) {
            // A slant of about 12 degrees.
            FT_Matrix shear { 0x10000, 0x0366A, 0, 0x10000 };
            // Each point moves right by 0x366A / 0x10000, about 0.21, of its height: 10 pixels up
            // means about 2 to the right, and the baseline stays in place.
            FT_Outline_Transform(outline, &shear);
        }
        FT_BBox box;
        FT_Outline_Get_CBox(outline, &box);
        // The box grows to whole pixels, and the mask rounds down for negative values too: -10
        // becomes -64, a left edge of -1. It is taken before the rotation, so the black extent is
        // measured along the text line.
        FT_Pos left = box.xMin & ~63;
        FT_Pos right = (box.xMax + 63) & ~63;
        glyph->blackLeft = static_cast<int32_t>(left >> 6);
        glyph->blackWidth = static_cast<int32_t>((right - left) >> 6);
        if (font.m_escapement != 0) {
            FT_Matrix rotation;
            rotation.xx = static_cast<FT_Fixed>(std::lround(font.m_cosine * 65536.0));
            // The matrix is in 16.16 fixed point. With y growing upwards, a positive escapement
            // turns the glyph counterclockwise.
            rotation.xy = static_cast<FT_Fixed>(std::lround(-font.m_sine * 65536.0));
            rotation.yx = static_cast<FT_Fixed>(std::lround(font.m_sine * 65536.0));
            rotation.yy = static_cast<FT_Fixed>(std::lround(font.m_cosine * 65536.0));
            FT_Outline_Transform(outline, &rotation);
        }
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A space ends here: it has no pixels but keeps the advance set above.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.rows == 0 || bitmap.width == 0)
        return glyph;
    // Rows are packed to whole bytes. FreeType's rows may be padded further, so they are copied
    // one at a time.
    int32_t pitch = static_cast<int32_t>((bitmap.width + 7) / 8);
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->width = static_cast<int32_t>(bitmap.width);
    glyph->rows = static_cast<int32_t>(bitmap.rows);
    glyph->pitch = pitch;
    glyph->bits.resize(static_cast<size_t>(pitch) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        // With a negative pitch the buffer begins with the lowest row; reading it backwards gives
        // a copy with the top row first in either case.
        const unsigned char* source = bitmap.pitch >= 0
            ? bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch
            : bitmap.buffer + static_cast<ptrdiff_t>(bitmap.rows - 1 - row) * -bitmap.pitch;
        std::memcpy(glyph->bits.data() + static_cast<size_t>(row) * pitch, source, static_cast<size_t>(pitch));
    }
    glyph->runs = gdi::maskRuns(glyph->bits.data(), pitch, glyph->width, glyph->rows);
    return glyph;
}

Mask Engine::rasterize(const double (&x)[4], const double (&y)[4])
{
    Mask mask;
    double minX = *std::min_element(x, x + 4), maxX = *std::max_element(x, x + 4);
    double minY = *std::min_element(y, y + 4), maxY = *std::max_element(y, y + 4);
    // Written as a negated comparison so that a NaN extent is turned away as well. The limit is
    // 8192 pixels each way.
    if (!(maxX - minX < 4 * kMaxPixels && maxY - minY < 4 * kMaxPixels))
        return mask;
    // The mask runs from the floor of the smallest to the ceiling of the largest coordinate: x
    // from 2.3 to 5.1 gives a left edge of 2 and a width of 4.
    auto left = static_cast<int32_t>(std::floor(minX));
    auto top = static_cast<int32_t>(std::floor(minY));
    int32_t width = static_cast<int32_t>(std::ceil(maxX)) - left;
    int32_t rows = static_cast<int32_t>(std::ceil(maxY)) - top;
    if (width <= 0 || rows <= 0)
        return mask;
    mask.left = left;
    mask.top = top;
    mask.width = width;
    mask.rows = rows;
    mask.pitch = (width + 7) / 8;
    // The bits must start as zero, because FreeType only sets the pixels the shape covers.
    mask.bits.assign(static_cast<size_t>(mask.pitch) * rows, 0);

    // The outline's y grows upwards from the bottom row of the mask.
    FT_Vector points[4];
    for (int i = 0; i < 4; ++i) {
        points[i].x = std::lround((x[i] - left) * 64.0);
        // A y at the top of the mask becomes rows * 64 and one at its bottom edge 0, in 64ths of a
        // pixel.
        points[i].y = std::lround((top + rows - y[i]) * 64.0);
    }
    char tags[4] = { FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON };
    short contours[1] = { 3 };
    FT_Outline outline {};
    outline.n_contours = 1;
    outline.n_points = 4;
    outline.points = points;
    outline.tags = tags;
    outline.contours = contours;
    outline.flags = FT_OUTLINE_NONE;
    FT_Bitmap bitmap {};
    bitmap.rows = static_cast<unsigned>(rows);
    bitmap.width = static_cast<unsigned>(width);
    bitmap.pitch = mask.pitch;
    // FreeType draws straight into the mask's own storage, so nothing is copied afterwards.
    bitmap.buffer = mask.bits.data();
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    bitmap.num_grays = 2;
    // Only the library call needs the lock; the steps before it work on local data.
    std::lock_guard lock(m_mutex);
    if (!m_library || FT_Outline_Get_Bitmap(m_library, &outline, &bitmap) != 0)
        return Mask {};
    return mask;
}

Mask quadMask(const double (&x)[4], const double (&y)[4])
{
    return Engine::instance().rasterize(x, y);
}

RealizedFont::~RealizedFont()
{
    // Runs while m_file is still held, since members are released after the destructor's body.
    // There is no size when FT_New_Size failed.
    if (m_size)
        Engine::instance().doneSize(m_size);
}

std::shared_ptr<const Glyph> RealizedFont::glyphLocked(uint32_t index) const
{
    auto found = m_glyphs.find(index);
    if (found != m_glyphs.end())
        return found->second;
    // Glyphs already handed out live on through their shared pointers.
    if (m_glyphs.size() >= kMaxGlyphsPerFont)
        m_glyphs.clear();
    std::shared_ptr<const Glyph> glyph = Engine::instance().render(*this, index);
    m_glyphs.emplace(index, glyph);
    return glyph;
}

void RealizedFont::glyphRun(const char32_t* values, size_t count, bool areIndices, GlyphRef* out) const
{
    // Taken once for the whole run, not once per glyph. out must have room for count entries.
    std::lock_guard lock(Engine::instance().mutex());
    for (size_t i = 0; i < count; ++i) {
        char32_t value = values[i];
        if (!areIndices && value < kDirectCodePoints) {
            // The table for low code points is made on first use. An entry without a glyph has not
            // been looked up yet, and filled entries survive a clearing of m_glyphs.
            if (!m_direct)
                m_direct = std::make_unique<std::array<GlyphRef, kDirectCodePoints>>();
            GlyphRef& entry = (*m_direct)[value];
            if (!entry.glyph)
                entry = glyphForLocked(value);
            out[i] = entry;
            continue;
        }
        if (areIndices) {
            out[i].index = static_cast<uint32_t>(value);
            // Indices refer to this font's own file, so no fallback font is tried for them.
            out[i].glyph = glyphLocked(out[i].index);
            continue;
        }
        out[i] = glyphForLocked(value);
    }
}

GlyphRef RealizedFont::glyphFor(char32_t codePoint) const
{
    std::lock_guard lock(Engine::instance().mutex());
    return glyphForLocked(codePoint);
}

GlyphRef RealizedFont::glyphForLocked(char32_t codePoint) const
{
    const uint32_t index = FT_Get_Char_Index(m_file->face, codePoint);
    // Index 0 means that the file has no glyph for the character.
    if (index == 0)
        return linkedGlyphLocked(codePoint);
    return { index, glyphLocked(index) };
}

GlyphRef RealizedFont::linkedGlyphLocked(char32_t codePoint) const
{
    // Characters that no font could supply are remembered here too.
    auto found = m_linked.find(codePoint);
    if (found != m_linked.end())
        return found->second;
    if (m_linked.size() >= kMaxGlyphsPerFont)
        m_linked.clear();
    GlyphRef linked;
    std::optional<FaceChoice> face = fallbackFace(codePoint, m_face, m_metrics.family);
    const RealizedFont* font = nullptr;
    if (face) {
        // The fallback font at this font's pixel size and turn; its glyphs
        // keep their own advances, while this font's metrics (ascent,
        // height, the widths of what it has) stay as they are.
        for (const auto& kept : m_linkedFonts)
            if (kept->m_face.file == face->file && kept->m_face.index == face->index
                && kept->m_face.synthesizeBold == face->synthesizeBold
                && kept->m_face.synthesizeItalic == face->synthesizeItalic)
                font = kept.get();
        if (!font) {
            // Takes the mutex a second time on this thread. The last argument says that both sizes
            // are em pixels already, so they are not converted again.
            auto made = Engine::instance().realize(*face, m_pixelsY, m_pixelsX, m_escapement, true);
            if (made) {
                font = made.get();
                // Holding the font here keeps the engine from counting it as idle while this font
                // exists.
                m_linkedFonts.push_back(std::move(made));
            }
        }
    }
    const uint32_t index = font ? FT_Get_Char_Index(font->m_file->face, codePoint) : 0;
    // The index counts in the fallback font's file, so it only goes with the glyph stored beside
    // it. With no font, or one that lacks the character too, this font's own glyph 0 is used.
    if (font && index != 0)
        linked = { index, font->glyphLocked(index) };
    else
        linked = { 0, glyphLocked(0) };
    m_linked.emplace(codePoint, linked);
    return linked;
}

uint64_t RealizedFont::nextSerial()
{
    static std::atomic<uint64_t> last { 0 };
    // The first serial is 1, and the atomic increment gives threads different numbers without the
    // engine's lock.
    return ++last;
}

std::shared_ptr<RealizedFont> realizeFont(const FaceChoice& face, int32_t height, int32_t width, int32_t escapement)
{
    // exactPixels stays false, so the sign of height chooses between em and cell height, and a
    // width of 0 keeps the natural proportions.
    return Engine::instance().realize(face, height, width, escapement);
}

} // namespace vx::font
