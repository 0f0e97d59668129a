/*
 * Holds the font and text attributes of one drawing for the object's lifetime, and lists the live
 * objects so that find can return the newest one with a given key. Construction copies the
 * attributes, makes a font where one is called for and registers last. remakeFont produces the
 * font and selectFont installs it, remembering what the context held at first. The destructor
 * undoes clip, font and registration, so the context must still be valid then.
 */
#include "text_state.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"

namespace styled_text {
namespace {

// The states of the drawings in progress, newest last. User-interface
// thread only, like every drawing service.
std::vector<TextState*>& states()
{
    static std::vector<TextState*> list;
    return list;
}

int alignModeOf(qjst jst)
{
    switch (jst) {
    case 1:
        return kJstAlignRight;
    case 2:
        return kJstAlignCentre;
    default:
        return kJstAlignLeft;
    }
}

} // namespace

TextState::TextState(const void* key, HDC dc, HDC fontDc, const GDItextSpecStruct* textSpec, bool drawing)
    : m_key(key)
    , m_dc(dc)
    , m_fontDc(fontDc)
    , m_drawing(drawing)
{
    if (textSpec) {
        m_font = textSpec->fnt;
        style = textSpec->style;
        specJst = textSpec->jst;
        color = textSpec->textColor;
        alignMode = alignModeOf(textSpec->jst);
        m_hasFont = true;
        remakeFont();
    }
    registerState();
}

// The copy shares the drawing's key and is registered after it, so find returns the copy until it
// is destroyed.
TextState::TextState(const TextState& drawing, HDC dc, HDC fontDc)
    : alignMode(drawing.alignMode)
    , style(drawing.style)
    , specJst(drawing.specJst)
    , color(drawing.color)
    , angle(drawing.angle)
    , m_key(drawing.m_key)
    , m_dc(dc)
    , m_fontDc(fontDc)
    , m_drawing(false)
    , m_hasFont(drawing.m_hasFont)
    , m_font(drawing.m_font)
{
    if (m_hasFont || angle != 0)
        remakeFont();
    registerState();
}

TextState::~TextState()
{
    clip.restore();
    // The made font has to leave the context before it is deleted below.
    if (m_previousFont)
        SelectObject(m_dc, m_previousFont);
    if (m_madeFont) {
        if (m_madeFontCached)
            GDIdeleteObject(m_madeFont);
        else
            DeleteObject(m_madeFont);
    }
    auto& list = states();
    // Removal is by address, so states may end in an order other than newest first.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TextState* TextState::find(const void* key)
{
    if (!key)
        return nullptr;
    const auto& list = states();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->m_key == key)
            return *it;
    }
    return nullptr;
}

void TextState::registerState()
{
    states().push_back(this);
}

void TextState::remakeFont()
{
    const auto cached = static_cast<HFONT>(GDIcreateDcFont(&m_font, style, m_fontDc));
    if (!cached)
        return;
    if (angle == 0) {
        selectFont(cached, true);
        return;
    }
    // The cache makes fonts without escapement: a rotated font is made
    // here from the cached font's description.
    LOGFONTW logFont {};
    const bool described = GetObjectW(cached, sizeof logFont, &logFont) == sizeof logFont;
    GDIdeleteObject(cached);
    if (!described)
        return;
    // GDI counts escapement in tenths of a degree: an angle of 90 gives 900, and -45 gives 450
    // just as 45 does.
    logFont.lfEscapement = 10 * std::abs(angle);
    logFont.lfOrientation = logFont.lfEscapement;
    if (const HFONT rotated = CreateFontIndirectW(&logFont))
        selectFont(rotated, false);
}

void TextState::selectFont(HFONT font, bool cached)
{
    const HGDIOBJ replaced = SelectObject(m_dc, font);
    // Only the first font replaced is the caller's; later ones were made here and are released
    // below, once the new font has taken their place.
    if (!m_previousFont)
        m_previousFont = replaced;
    if (m_madeFont) {
        if (m_madeFontCached)
            GDIdeleteObject(m_madeFont);
        else
            DeleteObject(m_madeFont);
    }
    m_madeFont = font;
    m_madeFontCached = cached;
}

int TextState::fontHeight() const
{
    TEXTMETRICW metrics {};
    GetTextMetricsW(m_dc, &metrics);
    return metrics.tmHeight;
}

} // namespace styled_text
