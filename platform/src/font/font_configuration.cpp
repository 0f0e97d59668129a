/*
 * Turns a requested face name, weight and slant into a font file through a private fontconfig
 * configuration, and lists the names that can be asked for. Callers enter through chooseFace and
 * familyNames, which share one process-wide Configuration. Its constructor parses the aliases,
 * loads the configuration and records the installed families; after that only the memo of choices
 * changes. A lookup goes from the memo to a fontconfig match, whose pattern faceOfMatch reads and
 * destroys, and ends by picking the name to report.
 */
#include "font_configuration.h"

#include "utf.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

namespace vx::font {
namespace {

// Defines kConfigurationText, the text of platform/fonts/vimox-fonts.conf.
#include "vimox_fonts_conf.inc"

// Windows face names compare without regard to ASCII case.
std::string foldCase(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) {
        // The bytes of multi-byte UTF-8 characters lie outside A to Z and stay as they are, so
        // accented letters still compare by case.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

struct Alias {
    std::string name;
    std::string family;
};

// The <alias> entries of the configuration: a name and the family it
// accepts. fontconfig applies them while matching; the layer needs them as
// well to tell known names from unknown ones and to enumerate them.
std::vector<Alias> parseAliases(std::string_view text)
{
    std::vector<Alias> aliases;
    // Returns the text between a pair of tags and the position just past the closing one; npos as
    // the position means that no complete pair was found.
    auto element = [](std::string_view block, std::string_view tag, size_t from) -> std::pair<std::string, size_t> {
        std::string open = "<" + std::string(tag) + ">";
        std::string close = "</" + std::string(tag) + ">";
        size_t start = block.find(open, from);
        if (start == std::string_view::npos)
            return { {}, std::string_view::npos };
        start += open.size();
        size_t end = block.find(close, start);
        if (end == std::string_view::npos)
            return { {}, std::string_view::npos };
        return { std::string(block.substr(start, end - start)), end + close.size() };
    };
    size_t position = 0;
    // The search text has no closing bracket, so an alias element with attributes is found too.
    while ((position = text.find("<alias", position)) != std::string_view::npos) {
        size_t end = text.find("</alias>", position);
        if (end == std::string_view::npos)
            break;
        std::string_view block = text.substr(position, end - position);
        auto [name, afterName] = element(block, "family", 0);
        // The first family element is the alias's own name; the first one from the accept element
        // on is the family it stands for. Further families in the element are not read.
        size_t accept = block.find("<accept>", afterName == std::string_view::npos ? 0 : afterName);
        if (!name.empty() && accept != std::string_view::npos) {
            auto [family, afterFamily] = element(block, "family", accept);
            if (!family.empty())
                aliases.push_back({ name, family });
        }
        // The closing tag does not contain the search text, so resuming at it leads to the next
        // alias.
        position = end;
    }
    return aliases;
}

class Configuration {
public:
    static Configuration& instance()
    {
        // Never destroyed: font objects may still be in use while the
        // process exits.
        static Configuration* configuration = new Configuration;
        return *configuration;
    }

    std::optional<FaceChoice> choose(std::u16string_view faceName, int weight, bool italic, uint8_t pitchAndFamily)
    {
        std::string name = utf16ToUtf8(faceName.data(), static_cast<long>(faceName.size()));
        // Resolved before the key is built, so a nameless request shares the memo entry of its
        // default face.
        if (name.empty())
            name = defaultFaceFor(pitchAndFamily);
        // Only two weights are told apart: 500 asks for the regular face, 600 and 700 both for the
        // bold one.
        bool bold = weight >= 600;
        std::lock_guard lock(m_mutex);
        auto key = std::make_tuple(foldCase(name), bold, italic);
        auto found = m_choices.find(key);
        if (found != m_choices.end())
            return found->second;
        // A failed match is remembered as well, as an empty choice.
        std::optional<FaceChoice> choice = match(name, bold, italic);
        // Callers may invent any number of names; keep the memo bounded.
        if (m_choices.size() >= kMaxChoices)
            m_choices.clear();
        m_choices.emplace(key, choice);
        return choice;
    }

    std::vector<FamilyName> families()
    {
        std::lock_guard lock(m_mutex);
        std::vector<FamilyName> names;
        std::vector<std::string> seen;
        // The first spelling added wins, so an alias that differs from an installed family only in
        // ASCII case is left out.
        auto add = [&](const std::string& name, const std::string& family) {
            std::string folded = foldCase(name);
            if (std::find(seen.begin(), seen.end(), folded) != seen.end())
                return;
            seen.push_back(folded);
            names.push_back({ utf8ToUtf16(name), family });
        };
        for (const std::string& family : m_installed)
            add(family, family);
        for (const Alias& alias : m_aliases) {
            // An alias whose family is not installed is not offered; the others carry the
            // installed spelling of their family.
            if (installedFamily(alias.family))
                add(alias.name, *installedFamily(alias.family));
        }
        return names;
    }

private:
    Configuration()
    {
        m_aliases = parseAliases(kConfigurationText);
        m_config = FcConfigCreate();
        if (!m_config)
            return;
        if (!FcConfigParseAndLoadFromMemory(m_config, reinterpret_cast<const FcChar8*>(kConfigurationText), FcTrue)
            || !FcConfigBuildFonts(m_config)) {
            std::fprintf(stderr, "vxplatform: the font configuration could not be loaded\n");
            FcConfigDestroy(m_config);
            // A null m_config is what match() tests for, so after a failure here each lookup comes
            // back empty.
            m_config = nullptr;
            return;
        }
        FcFontSet* fonts = FcConfigGetFonts(m_config, FcSetSystem);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            // Only the first family name of a font counts, and the regular and bold files of one
            // family add a single entry.
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
                std::string name(reinterpret_cast<const char*>(family));
                if (std::find(m_installed.begin(), m_installed.end(), name) == m_installed.end())
                    m_installed.push_back(name);
            }
        }
        // Makes the order of families() independent of the order in which fontconfig scanned the
        // files.
        std::sort(m_installed.begin(), m_installed.end());
        if (m_installed.empty())
            std::fprintf(stderr, "vxplatform: no font files found (fonts-liberation2, fonts-dejavu-core)\n");
    }

    // Without a face name the pitch and family of the request choose.
    static std::string defaultFaceFor(uint8_t pitchAndFamily)
    {
        // The high four bits are the family, the low two the pitch: 0x31 gives Courier New, 0x12
        // Times New Roman and 0 Arial.
        int family = pitchAndFamily & 0xF0;
        if ((pitchAndFamily & 0x03) == 1 /* FIXED_PITCH */ || family == 0x30 /* FF_MODERN */)
            return "Courier New";
        if (family == 0x10 /* FF_ROMAN */)
            return "Times New Roman";
        return "Arial";
    }

    const std::string* installedFamily(const std::string& name) const
    {
        // The pointer returned leads into m_installed, which does not change after the
        // constructor, so it stays valid.
        std::string folded = foldCase(name);
        for (const std::string& family : m_installed) {
            if (foldCase(family) == folded)
                return &family;
        }
        return nullptr;
    }

    // The spelling under which a known name is reported, or null.
    const std::string* knownName(const std::string& name) const
    {
        // An installed family goes before an alias of the same name.
        if (const std::string* family = installedFamily(name))
            return family;
        std::string folded = foldCase(name);
        for (const Alias& alias : m_aliases) {
            if (foldCase(alias.name) == folded)
                return &alias.name;
        }
        return nullptr;
    }

    std::optional<FaceChoice> match(const std::string& name, bool bold, bool italic)
    {
        if (!m_config)
            return std::nullopt;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return std::nullopt;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // A fixed language, so that the user's locale plays no part.
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("en"));
        // FcFontMatch expects both substitutions to be done: first the rules of the configuration,
        // then the defaults for what is still unset.
        FcConfigSubstitute(m_config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* font = FcFontMatch(m_config, pattern, &result);
        FcPatternDestroy(pattern);
        if (!font)
            return std::nullopt;

        // faceOfMatch destroys the pattern whether it succeeds or not, so font must not be used
        // after this call.
        std::optional<FaceChoice> choice = faceOfMatch(font, bold, italic);
        if (!choice)
            return std::nullopt;
        const std::string* known = knownName(name);
        // A request for "arial" with an alias "Arial" reports "Arial", while choice->family still
        // names the family of the file.
        choice->faceName = utf8ToUtf16(known ? *known : choice->family);
        return choice;
    }

    static constexpr size_t kMaxChoices = 512;

    // Covers m_choices and the fontconfig calls made by match().
    std::mutex m_mutex;
    FcConfig* m_config = nullptr;
    std::vector<Alias> m_aliases;
    std::vector<std::string> m_installed;
    std::map<std::tuple<std::string, bool, bool>, std::optional<FaceChoice>> m_choices;
};

} // namespace

std::optional<FaceChoice> faceOfMatch(FcPattern* font, bool bold, bool italic)
{
    FcChar8* file = nullptr;
    // The string belongs to the pattern, so it has to be copied before the pattern is destroyed.
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
        FcPatternDestroy(font);
        return std::nullopt;
    }
    FaceChoice choice;
    choice.file = reinterpret_cast<const char*>(file);
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch)
        choice.family = reinterpret_cast<const char*>(family);
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    int spacing = FC_PROPORTIONAL;
    // The results are not checked: a property the pattern lacks leaves the default set above.
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    FcPatternDestroy(font);
    choice.index = index;
    choice.boldFace = weight >= FC_WEIGHT_DEMIBOLD;
    choice.italicFace = slant != FC_SLANT_ROMAN;
    // A bold request met by a demibold file adds nothing, while one met by a regular file is
    // emboldened by the renderer.
    choice.synthesizeBold = bold && !choice.boldFace;
    choice.synthesizeItalic = italic && !choice.italicFace;
    choice.fixedPitch = spacing == FC_MONO;
    return choice;
}

std::optional<FaceChoice> chooseFace(std::u16string_view faceName, int weight, bool italic, uint8_t pitchAndFamily)
{
    return Configuration::instance().choose(faceName, weight, italic, pitchAndFamily);
}

std::vector<FamilyName> familyNames()
{
    return Configuration::instance().families();
}

} // namespace vx::font
