#include "font_fallback.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

namespace vx::font {
namespace {

// Defines kFallbackConfigurationText, the text of
// platform/fonts/vimox-fallback-fonts.conf.
#include "vimox_fallback_fonts_conf.inc"

// Answers kept; beyond this the memo starts over (text may hold any number
// of different characters).
constexpr size_t kMaxAnswers = 4096;

bool isControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

class FallbackFonts {
public:
    static FallbackFonts& instance()
    {
        // Never destroyed: fonts may be drawn while the process exits.
        static FallbackFonts* fonts = new FallbackFonts;
        return *fonts;
    }

    std::optional<FaceChoice> find(char32_t codePoint, bool bold, bool italic, uint8_t family)
    {
        std::lock_guard lock(m_mutex);
        const char* preferred = preferredFamily(family);
        auto key = std::make_tuple(codePoint, bold, italic, preferred);
        auto found = m_answers.find(key);
        if (found != m_answers.end())
            return found->second;
        if (!m_loaded)
            load();
        std::optional<FaceChoice> answer = match(codePoint, bold, italic, preferred);
        if (m_answers.size() >= kMaxAnswers)
            m_answers.clear();
        m_answers.emplace(key, answer);
        return answer;
    }

private:
    FallbackFonts() = default;

    // The layer's own family of the chosen font's kind: it has the most
    // symbols, and its letters sit best beside the Liberation faces.
    static const char* preferredFamily(uint8_t family)
    {
        switch (family & 0xF0) {
        case 0x10: // FF_ROMAN
            return "DejaVu Serif";
        case 0x30: // FF_MODERN
            return "DejaVu Sans Mono";
        default:
            return "DejaVu Sans";
        }
    }

    // Made on the first missing character: scanning the font folders'
    // caches takes a moment that text the chosen font covers never needs.
    void load()
    {
        m_loaded = true;
        m_config = FcConfigCreate();
        if (!m_config)
            return;
        if (!FcConfigParseAndLoadFromMemory(
                m_config, reinterpret_cast<const FcChar8*>(kFallbackConfigurationText), FcTrue)
            || !FcConfigBuildFonts(m_config)) {
            std::fprintf(stderr, "vxplatform: the fallback font configuration could not be loaded\n");
            FcConfigDestroy(m_config);
            m_config = nullptr;
            return;
        }
        // Outline fonts only: the layer renders outlines, so a bitmap-only
        // or colour font would draw nothing. (Filtered here rather than by
        // the configuration's rejectfont patterns, which fontconfig keeps
        // in a form the leak checker cannot follow.)
        m_fonts = FcFontSetCreate();
        FcFontSet* installed = FcConfigGetFonts(m_config, FcSetSystem);
        for (int i = 0; m_fonts && installed && i < installed->nfont; ++i) {
            FcPattern* font = installed->fonts[i];
            FcBool scalable = FcFalse;
            FcBool colour = FcFalse;
            FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
            FcPatternGetBool(font, FC_COLOR, 0, &colour);
            if (!scalable || colour)
                continue;
            FcPatternReference(font);
            if (!FcFontSetAdd(m_fonts, font))
                FcPatternDestroy(font);
        }
    }

    std::optional<FaceChoice> match(char32_t codePoint, bool bold, bool italic, const char* preferred)
    {
        if (!m_config || !m_fonts)
            return std::nullopt;
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* wanted = FcCharSetCreate();
        if (!pattern || !wanted || !FcCharSetAddChar(wanted, codePoint)) {
            if (pattern)
                FcPatternDestroy(pattern);
            if (wanted)
                FcCharSetDestroy(wanted);
            return std::nullopt;
        }
        // The character set outranks the family in the match, so a font
        // that has the character wins; among those, the weakly bound
        // family is preferred.
        FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        FcCharSetDestroy(wanted);
        FcValue familyValue {};
        familyValue.type = FcTypeString;
        familyValue.u.s = reinterpret_cast<const FcChar8*>(preferred);
        FcPatternAddWeak(pattern, FC_FAMILY, familyValue, FcFalse);
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // A fixed language, so that the user's locale plays no part.
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("en"));
        FcConfigSubstitute(m_config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* font = FcFontSetMatch(m_config, &m_fonts, 1, pattern, &result);
        FcPatternDestroy(pattern);
        if (!font)
            return std::nullopt;

        // The best match need not have the character when no font has it.
        FcCharSet* covered = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &covered) != FcResultMatch
            || !FcCharSetHasChar(covered, codePoint)) {
            FcPatternDestroy(font);
            return std::nullopt;
        }
        return faceOfMatch(font, bold, italic);
    }

    std::mutex m_mutex;
    bool m_loaded = false;
    FcConfig* m_config = nullptr;
    FcFontSet* m_fonts = nullptr;
    std::map<std::tuple<char32_t, bool, bool, const char*>, std::optional<FaceChoice>> m_answers;
};

} // namespace

std::optional<FaceChoice> fallbackFace(char32_t codePoint, const FaceChoice& chosen, uint8_t family)
{
    if (isControl(codePoint))
        return std::nullopt;
    const bool bold = chosen.boldFace || chosen.synthesizeBold;
    const bool italic = chosen.italicFace || chosen.synthesizeItalic;
    return FallbackFonts::instance().find(codePoint, bold, italic, family);
}

} // namespace vx::font
