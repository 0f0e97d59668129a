#pragma once

// Which font file draws a face name. The lookup goes through fontconfig
// with the layer's own configuration (compiled in from
// platform/fonts/vimox-fonts.conf), never the machine's or the user's, so
// the answer is the same everywhere the font packages are installed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// fontconfig's pattern, as its header declares it.
typedef struct _FcPattern FcPattern;

namespace vx::font {

struct FaceChoice {
    std::string file;
    int index = 0;
    // The family of the chosen file ("Liberation Sans").
    std::string family;
    // The name the font reports as its face: the name asked for when it is
    // known (a family or a mapped Windows name), else the fallback family.
    std::u16string faceName;
    // Weight and slant the file lacks and the renderer adds.
    bool synthesizeBold = false;
    bool synthesizeItalic = false;
    // The file's own weight and italic flag.
    bool boldFace = false;
    bool italicFace = false;
    bool fixedPitch = false;
};

// The face fontconfig matched (a pattern it returned, which this destroys),
// for the weight and italic flag asked for: its file, index and family, the
// file's own weight, slant and pitch, and what the renderer must add. Empty
// when the match names no file. The face name is left to the caller.
std::optional<FaceChoice> faceOfMatch(FcPattern* font, bool bold, bool italic);

// The face for a name, weight and italic flag. An empty name picks a family
// by the pitch and family byte of a logical font. Empty only when no font
// file at all can be found.
std::optional<FaceChoice> chooseFace(std::u16string_view faceName, int weight, bool italic, uint8_t pitchAndFamily);

// A family the configuration offers, under its own name or a mapped one.
struct FamilyName {
    std::u16string name;
    // The family that draws it ("Liberation Sans" for "Arial").
    std::string family;
};
// The installed families first, then the mapped Windows names, each once.
std::vector<FamilyName> familyNames();

} // namespace vx::font
