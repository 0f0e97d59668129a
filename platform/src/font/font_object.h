#pragma once

// Font objects: the logical font behind an HFONT, the stock fonts, and the
// hooks through which the drawing layer's SelectObject, GetObject,
// GetStockObject and new device contexts reach them.

#include "vx/win_font.h"

#include "font_engine.h"
#include "gdi/dc.h"

#include <memory>

namespace vx::font {

class FontObject : public gdi::GdiObject {
public:
    explicit FontObject(const LOGFONTW& logFont);

    const LOGFONTW& logFont() const { return m_logFont; }

    // The realized form at a device height and width. The logical font
    // never changes and face choices are fixed once made, so the last one
    // realized is kept and handed out again while the sizes are the same
    // (every text call in a context asks for it). Call with the GDI lock
    // held.
    std::shared_ptr<RealizedFont> realized(int32_t deviceHeight, int32_t deviceWidth);

private:
    LOGFONTW m_logFont;
    std::shared_ptr<RealizedFont> m_realized;
    int32_t m_realizedHeight = 0;
    int32_t m_realizedWidth = 0;
};

// The font text in a context is drawn with: the selected font, or the
// system font when none is selected. Call with the GDI lock held.
struct TextFont {
    LOGFONTW logFont {};
    std::shared_ptr<RealizedFont> font;
};
// Empty font pointer when no face can be realized (no font files).
TextFont textFontOf(gdi::Dc& dc);

// The realized form of a logical font at a device height and width.
std::shared_ptr<RealizedFont> realizeLogicalFont(const LOGFONTW& logFont, int32_t deviceHeight, int32_t deviceWidth);

// The face name of a logical font, at most LF_FACESIZE - 1 characters.
std::u16string faceNameOf(const LOGFONTW& logFont);

} // namespace vx::font
