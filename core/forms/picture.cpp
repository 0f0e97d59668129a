/*
 * Loads a picture from the form definition's attribute row and paints it in the object's
 * rectangle. create settles which of two forms is kept: an alpha image stays as a copy of its
 * bytes, while another picture becomes a pixmap that the object owns until it is destroyed.
 * paintPart draws the alpha bytes if there are any, and otherwise the pixmap, once or in tiles.
 * The tiled flag comes from the options and can be changed later as a property.
 */
#include "forms/picture.h"

#include <new>

#include "forms/form_definition.h"
#include "tulbgui/pictures.h"
#include "tulbgui/window.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "vx/win_gdi.h"
#include "vx/win_user.h"

namespace {
constexpr qshort kAttrPicture = 11;
constexpr qlong kOptionTiled = 1 << 22;
// A picture cell may begin with this marker byte, which is not picture data.
constexpr qbyte kPictureMarker = 16;

constexpr qshort kPropTiled = -1014;

qlong cellLong(lsttype& list, qshort column)
{
    if (column > list.colCnt())
        return 0;
    fldval cell;
    if (list.getColVal(1, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

} // namespace

tTULBpicture::tTULBpicture(FormHost* inst, tTULBobj* parent)
    : tTULBobj(inst, parent, kObjWindowless)
{
}

tTULBpicture::~tTULBpicture()
{
    if (m_pixmap)
        GDIdeleteHPIXMAP(m_pixmap);
}

// Answers null when the allocation fails, instead of throwing.
tTULBobj* makePictureObject(FormHost* inst, tTULBobj* parent)
{
    return new (std::nothrow) tTULBpicture(inst, parent);
}

bool tTULBpicture::create(HWND parentWindow, lsttype& attributes)
{
    // A second call must not load again, as it would overwrite m_pixmap and lose the first one.
    if (isSetup())
        return true;
    if (!tTULBobj::create(parentWindow, attributes))
        return false;
    // Cleared after the base class has run, so the picture ends up neither enabled nor active
    // whatever was set there.
    m_state &= static_cast<qbyte>(~(kObjStateEnabled | kObjStateActive));
    m_tiled = (cellLong(attributes, form_definition::kAttrOptions) & kOptionTiled) != 0;
    // From here on a missing column, a failed read or an empty cell still counts as success: the
    // object exists without a picture.
    if (kAttrPicture > attributes.colCnt())
        return true;
    fldval cell;
    if (attributes.getColVal(1, kAttrPicture, fftBinary, 0, cell) != 0)
        return true;
    qlong length = 0;
    qbyte* bytes = cell.getData(length);
    if (!bytes || length <= 0)
        return true; // a picture without data paints nothing
    // A cell of 501 bytes that starts with the marker has 500 bytes of picture; the marker alone
    // leaves none.
    const bool marked = bytes[0] == kPictureMarker;
    qbyte* data = marked ? bytes + 1 : bytes;
    const qlong dataLength = marked ? length - 1 : length;
    if (dataLength <= 0)
        return true;
    if (GDIisAlphaImage(data, dataLength)) {
        m_alpha = true;
        // The bytes are copied because the cell they come from ends with this function, while each
        // paint needs them.
        m_alphaData.assign(data, data + dataLength);
        // This pixmap serves only to learn the size and is deleted at once.
        if (HPIXMAP sizing = GDIHPIXMAPfromSharedPicture(data, dataLength)) {
            HPIXMAPinfo info {};
            GDIgetHPIXMAPinfo(sizing, &info);
            m_width = info.width;
            m_height = info.height;
            GDIdeleteHPIXMAP(sizing);
        }
        return true;
    }
    m_pixmap = GDIHPIXMAPfromSharedPicture(data, dataLength);
    if (m_pixmap) {
        HPIXMAPinfo info {};
        GDIgetHPIXMAPinfo(m_pixmap, &info);
        m_width = info.width;
        m_height = info.height;
    }
    return true;
}

void tTULBpicture::paintPart(HWND window, const WNDpaintStruct& paint)
{
    // Reset before the early returns, so that a paint that draws nothing reports 0 copies.
    m_lastCopies = 0;
    if (!isVisible() || !paint.dc)
        return;
    const POINT scrolled = scrollOffset(window);
    qrect rect { m_rect.left - scrolled.x, m_rect.top - scrolled.y, m_rect.right - scrolled.x,
        m_rect.bottom - scrolled.y };
    // The edges are inclusive: equal left and right still mean one pixel, and only a smaller right
    // means empty.
    if (rect.right < rect.left || rect.bottom < rect.top)
        return;
    if (m_alpha) {
        GDIdrawPicture(paint.dc, m_alphaData.data(), static_cast<qlong>(m_alphaData.size()), 0, &rect, qfalse, qfalse);
        m_lastCopies = 1;
        return;
    }
    // The tiling loops step by these sizes and would not end with a step of 0.
    if (!m_pixmap || m_width <= 0 || m_height <= 0)
        return;
    qrect source { 0, 0, m_width - 1, m_height - 1 };
    if (!m_tiled) {
        GDIdrawHPIXMAP(paint.dc, m_pixmap, &source, &rect, qtrue);
        m_lastCopies = 1;
        return;
    }
    // Copies from the top-left corner, row by row, clipped to the
    // rectangle; a further copy while its start lies before the (inclusive)
    // far edge.
    const int saved = SaveDC(paint.dc);
    // The clip call excludes its right and bottom edges, hence the added 1. The saved state is
    // restored after the loops, so that the clip does not affect later drawing on this device
    // context.
    IntersectClipRect(paint.dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1);
    for (qlong top = rect.top; top < rect.bottom; top += m_height) {
        for (qlong left = rect.left; left < rect.right; left += m_width) {
            qrect copy { left, top, left + m_width - 1, top + m_height - 1 };
            GDIdrawHPIXMAP(paint.dc, m_pixmap, &source, &copy, qfalse);
            ++m_lastCopies;
        }
    }
    RestoreDC(paint.dc, saved);
}

bool tTULBpicture::getProperty(qshort id, fldval& value)
{
    if (id == kPropTiled) {
        value.setLong(m_tiled ? 1 : 0);
        return true;
    }
    return tTULBobj::getProperty(id, value);
}

bool tTULBpicture::setProperty(qshort id, fldval& value)
{
    if (id == kPropTiled) {
        const bool tiled = value.getLong() != 0;
        if (tiled != m_tiled) {
            m_tiled = tiled;
            // Without a window only the flag changes, and the next paint uses it.
            if (m_window) {
                RECT area = rectInParent();
                InvalidateRect(m_window, &area, TRUE);
            }
        }
        return true;
    }
    return tTULBobj::setProperty(id, value);
}
