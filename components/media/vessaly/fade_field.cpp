/*
 * Keeps a picture rendered to the field's size and brings it on screen through a fade made of
 * frames. New data goes through takePicture, which renders it into m_newImage and then starts a
 * fade or asks for a repaint. startFade either sets a timer, whose ticks reach runFrame through
 * timerTick, or loops over runFrame until the fade is over. m_clip carries the region from one
 * frame to the next; endFade or stopFade releases it with m_oldImage and gives back a style lent
 * to a fade to fill.
 */
#include "fade_field.h"

#include <algorithm>
#include <optional>

#include "component_tables.h"
#include "tulbgui/colors.h"
#include "tulbgui/pictures.h"
#include "tulbgui/window.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "tulbmain/strxxx.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_thread.h"
#include "vx/win_time.h"
#include "vx/win_user.h"

namespace vessaly {

namespace {

enum PropertyId : qlong {
    kPropStyle = 1,
    kPropFadeOnDataChange = 2,
    kPropDissolveSize = 3,
    kPropFillColor = 4,
    kPropStretch = 5,
    kPropDesignFade = 6,
    kPropBorderH = 7,
    kPropBorderV = 8,
    kPropFadeDataName = 9,
    kPropUseTimer = 10,
    kPropTimerInterval = 11,
};

constexpr qlong kMethodFadeNow = 1;
constexpr qlong kMethodFadeToFill = 2;
constexpr qlong kEventFadeFinished = 1;
constexpr WPARAM kNotifyFading = 30021;

class BusyCursor {
public:
    BusyCursor()
        : m_previous(WNDsetCursor(kWNDcursorWait))
    {
    }
    ~BusyCursor() { WNDsetCursor(m_previous); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    qulong m_previous;
};

// A memory context with a bitmap selected for its scope.
class BitmapContext {
public:
    explicit BitmapContext(HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(nullptr))
    {
        if (m_dc)
            m_previous = SelectObject(m_dc, bitmap);
    }
    // The old bitmap is selected back before DeleteDC, which frees the caller's bitmap for
    // deletion or for another context; a bitmap can be selected into only one at a time.
    ~BitmapContext()
    {
        if (m_dc) {
            SelectObject(m_dc, m_previous);
            DeleteDC(m_dc);
        }
    }
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;
    HDC dc() const { return m_dc; }

private:
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;
};

} // namespace

FadeField::FadeField(HWND window)
    : m_window(window)
{
    rebuildDissolveRegions();
}

FadeField::~FadeField()
{
    if (m_running && m_useTimer)
        KillTimer(m_window, kFadeTimer);
    m_running = false;
    for (HRGN& region : m_dissolve) {
        if (region)
            DeleteObject(region);
        region = nullptr;
    }
    if (m_clip)
        DeleteObject(m_clip);
    if (m_newImage)
        DeleteObject(m_newImage);
    if (m_oldImage)
        DeleteObject(m_oldImage);
}

// The window gives inclusive edges while GDI's RECT excludes right and bottom, so an area from 0
// to 199 becomes 0 to 200 and right serves as the width.
RECT FadeField::client() const
{
    qrect area {};
    WNDgetClientRect(m_window, &area);
    return RECT { area.left, area.top, area.right + 1, area.bottom + 1 };
}

COLORREF FadeField::fillColour() const
{
    return GDIgetRealColor(m_fillColor) & 0xFFFFFF;
}

// Must run again whenever m_dissolveSize changes, since the regions are cut for one cell size and
// for the client size at the time of the call.
void FadeField::rebuildDissolveRegions()
{
    BusyCursor busy;
    for (HRGN& region : m_dissolve) {
        if (region)
            DeleteObject(region);
        region = nullptr;
    }
    const RECT area = client();
    m_dissolve = buildDissolveRegions(area.right - area.left, area.bottom - area.top, m_dissolveSize);
}

// Takes ownership of region and deletes the one held before; null just clears it. Passing the
// region already held would leave m_clip pointing to a deleted one.
void FadeField::setClip(HRGN region)
{
    if (m_clip)
        DeleteObject(m_clip);
    m_clip = region;
}

void FadeField::selectRegion(HDC dc, HRGN region)
{
    SelectClipRgn(dc, region);
}

// Makes a bitmap filled with one colour, one pixel wider and higher than the client area. The
// caller owns it; null means that it could not be created.
HBITMAP FadeField::renderColour(qcol colour)
{
    const RECT area = client();
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right + 1, area.bottom + 1);
    ReleaseDC(nullptr, screen);
    if (!bitmap)
        return nullptr;
    BitmapContext context(bitmap);
    HBRUSH brush = CreateSolidBrush(GDIgetRealColor(colour) & 0xFFFFFF);
    RECT whole { 0, 0, area.right + 1, area.bottom + 1 };
    FillRect(context.dc(), &whole, brush);
    DeleteObject(brush);
    return bitmap;
}

// ---------------------------------------------------------------- properties

using components::kFlagColour;
using components::kFlagDataName;
using components::kFlagOwnConstants;
using components::kTypeBoolean;
using components::kTypeInteger;
using components::kTypePicture;
using components::propertyRow;

// The fade field's properties. The data name (9) is the web client's; every
// id without a row may be assigned and reads as an empty value, and set
// answers 1 without a value.
constexpr components::PropertyRow<FadeField> FadeField::kPropertyRows[] = {
    { .row = propertyRow(kPropStyle, 4001, kTypeInteger, kFlagOwnConstants, kFirstConstantText, kLastConstantText),
        .read = [](FadeField& field, EXTfldval& value) -> qlong {
            value.setLong(field.m_style);
            return fftInteger;
        },
        .write
        = [](FadeField& field, EXTfldval& value) { return field.setStyle(static_cast<qshort>(value.getLong())); } },
    components::booleanMemberRow<&FadeField::m_fadeOnDataChange>(
        propertyRow(kPropFadeOnDataChange, 4002, kTypeBoolean)),
    { .row = propertyRow(kPropDissolveSize, 4003, kTypeInteger),
        .read = [](FadeField& field, EXTfldval& value) -> qlong {
            value.setLong(field.m_dissolveSize);
            return fftInteger;
        },
        .write = [](FadeField& field, EXTfldval& value) -> qlong {
            // Kept between 2 and 32 pixels: 1 becomes 2 and 100 becomes 32. The lower bound also
            // keeps the tile loops of buildDissolveRegions moving.
            field.m_dissolveSize = static_cast<int>(std::clamp<qlong>(value.getLong(), 2, 32));
            field.rebuildDissolveRegions();
            return 1;
        } },
    { .row = propertyRow(kPropFillColor, 4004, kTypeInteger, kFlagColour),
        .read = [](FadeField& field, EXTfldval& value) -> qlong {
            value.setLong(static_cast<qlong>(field.m_fillColor));
            return fftInteger;
        },
        .write = [](FadeField& field, EXTfldval& value) -> qlong {
            field.m_fillColor = static_cast<qcol>(value.getLong());
            if (ECOisSetup(field.m_window))
                InvalidateRect(field.m_window, nullptr, FALSE);
            return 1;
        } },
    components::booleanMemberRow<&FadeField::m_stretch>(propertyRow(kPropStretch, 4005, kTypeBoolean)),
    components::integerMemberRow<&FadeField::m_designFade>(
        propertyRow(kPropDesignFade, 4006, kTypeInteger, kFlagColour)),
    components::integerMemberRow<&FadeField::m_borderH>(propertyRow(kPropBorderH, 4007, kTypeInteger)),
    components::integerMemberRow<&FadeField::m_borderV>(propertyRow(kPropBorderV, 4008, kTypeInteger)),
    { .row = propertyRow(kPropFadeDataName, 4009, kTypePicture, kFlagDataName), .passOn = true },
    components::booleanMemberRow<&FadeField::m_useTimer>(propertyRow(kPropUseTimer, 4010, kTypeBoolean)),
    { .row = propertyRow(kPropTimerInterval, 4011, kTypeInteger),
        .read = [](FadeField& field, EXTfldval& value) -> qlong {
            value.setLong(field.m_timerInterval);
            return fftInteger;
        },
        .write = [](FadeField& field, EXTfldval& value) -> qlong {
            field.m_timerInterval = static_cast<int>(std::max<qlong>(value.getLong(), 1));
            return 1;
        } },
};

std::span<ECOproperty> FadeField::propertyTable()
{
    return components::reportedTable<FadeField>();
}

qlong FadeField::propertyMessage(qlong message, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer
        = components::answerProperty<FadeField>(kPropertyRows, *this, message, info, { .setWithoutValue = 1 }))
        return *answer;
    return components::answerAnyIdAsEmpty(message, info);
}

// Outside the designer this just stores the style for the next fade. In the designer, once the
// field is set up, it also replaces m_newImage and, without the timer, returns only after the
// sample fade is over.
qlong FadeField::setStyle(qshort style)
{
    m_style = style;
    if (ECOisDesign(m_window) && ECOisSetup(m_window)) {
        // A sample fade from the design colour.
        m_noEvent = true;
        if (m_newImage)
            DeleteObject(m_newImage);
        m_newImage = renderColour(m_designFade);
        startFade();
    }
    return 1;
}

void FadeField::methodCall(EXTCompInfo* info)
{
    const qlong id = info && info->params ? info->params->id : 0;
    if (id == kMethodFadeNow) {
        startFade();
    } else if (id == kMethodFadeToFill) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (!param || !param->value)
            return;
        EXTfldval type(param->value);
        // A fade in progress stops first (a fade to fill gives its saved
        // style back), so the style saved now is the field's own.
        stopFade();
        m_savedStyle = m_style;
        // With style 5 and a fade to fill of type 12, m_savedStyle keeps 5, the fade runs as 12
        // and its end puts 5 back.
        m_style = static_cast<qshort>(type.getLong());
        // Set only after stopFade, which would clear it and put the style back; startFade then
        // finds no running fade and leaves it alone.
        m_toFill = true;
        startFade();
    }
}

// ---------------------------------------------------------------- pictures

void FadeField::takePicture(EXTCompInfo* info)
{
    // Clearing this lets the coming fade send its finished event. endFade sets it again, so a
    // later fade started by a method stays silent unless new data arrives.
    m_noEvent = false;
    SendMessageW(m_window, kMsgNotify, kNotifyFading, 1);
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    qlong length = 0;
    HBITMAP rendered = nullptr;
    if (param && param->value) {
        EXTfldval value(param->value);
        length = value.getBinLen();
        if (length > 0) {
            GDIpictGetBounds(value, &m_bounds);
            qHandleInfo* bytes = value.getHandle(0);
            // The fill colour is laid down first and shows wherever the picture does not reach,
            // such as in the borders of a stretched one.
            rendered = renderColour(m_fillColor);
            if (rendered && bytes) {
                BitmapContext context(rendered);
                const RECT area = client();
                // qrect edges are inclusive, hence the minus 1: a client area 200 wide gives 0 to
                // 199, and a horizontal border of 10 narrows it to 10 to 189.
                qrect target { area.left, area.top, area.right - 1, area.bottom - 1 };
                if (m_stretch) {
                    target.left += m_borderH;
                    target.right -= m_borderH;
                    target.top += m_borderV;
                    target.bottom -= m_borderV;
                    GDIdrawPicture(context.dc(), bytes->data, bytes->len, 0, &target, qfalse, qfalse);
                } else {
                    GDIdrawPicture(context.dc(), bytes->data, bytes->len, 2, &target, qtrue, qfalse);
                }
            }
            m_lastLength = length;
        }
    }
    // Missing or empty data, or a bitmap that could not be made, leads to a plain picture in the
    // design fade colour.
    if (!rendered)
        rendered = renderColour(m_designFade);
    if (m_newImage)
        DeleteObject(m_newImage);
    m_newImage = rendered;
    // m_lastLength keeps the length of the last picture that was not empty, so empty data that
    // follows a picture still starts a fade.
    if (m_fadeOnDataChange && m_lastLength != 0)
        startFade();
    else
        InvalidateRect(m_window, nullptr, FALSE);
}

bool FadeField::paint()
{
    WNDpaintStruct paintState {};
    if (!WNDbeginPaint(m_window, &paintState))
        return false;
    HDC dc = paintState.dc;
    const RECT area = client();
    if (ECOisDesign(m_window)) {
        HBRUSH brush = CreateSolidBrush(fillColour());
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        if (ECOisShowNumber(m_window))
            ECOdrawNumber(m_window, dc);
    } else if (!(m_running && m_useTimer)) {
        // The tooltip's area is left out, so a repaint does not draw over a visible tip. While a
        // timer fade runs this branch is skipped, because the whole new image would show before
        // the fade is over.
        qrect tip {};
        if (ECOgetToolTipRect(m_window, &tip))
            ExcludeClipRect(dc, tip.left, tip.top, tip.right + 1, tip.bottom + 1);
        if (m_newImage) {
            BitmapContext context(m_newImage);
            BitBlt(dc, 0, 0, area.right, area.bottom, context.dc(), 0, 0, SRCCOPY);
        } else {
            HBRUSH brush = CreateSolidBrush(fillColour());
            FillRect(dc, &area, brush);
            DeleteObject(brush);
        }
    }
    ECOdrawMultiKnobs(m_window, dc);
    WNDendPaint(m_window, &paintState);
    return true;
}

// ---------------------------------------------------------------- the fade

void FadeField::startFade()
{
    if (m_useTimer) {
        if (m_running)
            stopFade();
        SetTimer(m_window, kFadeTimer, static_cast<UINT>(m_timerInterval), nullptr);
        m_running = true;
        m_frame = 0;
        return;
    }
    // Without the timer the whole fade runs within this call; between
    // frames the thread sleeps until the interval has passed (a sleep, not
    // a busy wait, so a manual clock moves on too).
    m_frame = 0;
    m_running = true;
    m_synchronous = true;
    // endFade or stopFade clears m_synchronous from within runFrame, and that is what ends the
    // loop.
    while (m_synchronous) {
        const DWORD start = GetTickCount();
        runFrame();
        if (!m_synchronous)
            break;
        // Only the rest of the interval is slept: with an interval of 40 ms and a frame of 15 ms,
        // 25 ms. The unsigned difference stays right when the tick count wraps round.
        const DWORD spent = GetTickCount() - start;
        if (spent < static_cast<DWORD>(m_timerInterval))
            Sleep(static_cast<DWORD>(m_timerInterval) - spent);
    }
}

// Cuts a fade off without notification or event, unlike endFade. When no fade runs it changes
// nothing, so callers need not check first.
void FadeField::stopFade()
{
    if (!m_running)
        return;
    if (m_useTimer)
        KillTimer(m_window, kFadeTimer);
    m_running = false;
    m_synchronous = false;
    setClip(nullptr);
    if (m_oldImage) {
        DeleteObject(m_oldImage);
        m_oldImage = nullptr;
    }
    if (m_toFill) {
        m_style = m_savedStyle;
        m_toFill = false;
    }
}

// A WM_TIMER already in the queue survives KillTimer, so a tick can arrive after the fade is over;
// m_running filters it out.
void FadeField::timerTick()
{
    if (m_running)
        runFrame();
}

void FadeField::runFrame()
{
    HDC dc = WNDstartDraw(m_window);
    if (!dc) {
        // Without a drawing context the fade is given up; otherwise the loop in startFade would go
        // on for as long as none can be had.
        stopFade();
        return;
    }
    qrect tip {};
    const bool hasTip = ECOgetToolTipRect(m_window, &tip);
    if (m_frame == 0)
        setUpStyle(dc);
    // The frame draws through the region the previous frame left.
    selectRegion(dc, m_clip);
    // Must follow selectRegion, which replaces the whole clip region and would drop the exclusion.
    if (hasTip)
        ExcludeClipRect(dc, tip.left, tip.top, tip.right + 1, tip.bottom + 1);
    // Counted before the test, so with m_steps at 10 frames 1 to 9 go to styleFrame and the tenth
    // draws the whole picture, which fills in whatever the style left out.
    ++m_frame;
    if (m_frame >= m_steps) {
        m_steps = m_frame;
        const RECT area = client();
        setClip(CreateRectRgn(area.left, area.top, area.right, area.bottom));
        selectRegion(dc, m_clip);
        drawPicture(dc);
    } else {
        styleFrame(dc);
    }
    SelectClipRgn(dc, nullptr);
    ECOdrawMultiKnobs(m_window, dc);
    WNDendDraw(m_window, dc);
    // Comes only after the drawing is closed, as endFade sends a message and may send an event.
    if (m_frame >= m_steps)
        endFade();
}

void FadeField::endFade()
{
    if (m_useTimer)
        KillTimer(m_window, kFadeTimer);
    m_running = false;
    SendMessageW(m_window, kMsgNotify, kNotifyFading, 0);
    if (m_noEvent) {
        // After a fade to fill no repaint is asked for, as paint would bring back m_newImage over
        // the fill.
        if (!m_toFill)
            InvalidateRect(m_window, nullptr, FALSE);
    } else if (ECOisVIMOXinTrueRuntime(m_window)) {
        ECOsendEvent(m_window, kEventFadeFinished, nullptr, 0, 1);
    }
    m_noEvent = true;
    setClip(nullptr);
    if (m_oldImage) {
        DeleteObject(m_oldImage);
        m_oldImage = nullptr;
    }
    m_synchronous = false;
    if (m_toFill) {
        m_style = m_savedStyle;
        m_toFill = false;
    }
}

// Draws nothing for a missing image or an empty rectangle. Equal sizes are copied pixel for pixel;
// otherwise the source is stretched, so one 100 wide is shrunk into a target 50 wide.
void FadeField::drawImage(HDC dc, HBITMAP image, const RECT& source, const RECT& target)
{
    if (!image)
        return;
    BitmapContext context(image);
    const int targetWidth = target.right - target.left;
    const int targetHeight = target.bottom - target.top;
    const int sourceWidth = source.right - source.left;
    const int sourceHeight = source.bottom - source.top;
    if (targetWidth <= 0 || targetHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    if (targetWidth == sourceWidth && targetHeight == sourceHeight)
        BitBlt(dc, target.left, target.top, targetWidth, targetHeight, context.dc(), source.left, source.top, SRCCOPY);
    else
        StretchBlt(dc, target.left, target.top, targetWidth, targetHeight, context.dc(), source.left, source.top,
            sourceWidth, sourceHeight, SRCCOPY);
}

// The picture of the fade through the selected region: the fill colour
// when fading to fill (and for dissolve to fill), else the new image.
void FadeField::drawPicture(HDC dc)
{
    const RECT area = client();
    if (m_toFill || m_style == 26 || !m_newImage) {
        HBRUSH brush = CreateSolidBrush(fillColour());
        FillRect(dc, &area, brush);
        DeleteObject(brush);
        return;
    }
    drawImage(dc, m_newImage, area, area);
}

// Unlike drawPicture this fills or draws only target and does not look at the style, so style 26
// gets the image here.
void FadeField::drawNewImage(HDC dc, const RECT& source, const RECT& target)
{
    if (m_toFill || !m_newImage) {
        HBRUSH brush = CreateSolidBrush(fillColour());
        FillRect(dc, &target, brush);
        DeleteObject(brush);
        return;
    }
    drawImage(dc, m_newImage, source, target);
}

// Keeps what dc shows at the moment of the call. m_oldImage stays null when the bitmap cannot be
// made, which drawImage accepts; stopFade or endFade deletes it.
void FadeField::copyScreenToOldImage(HDC dc)
{
    if (m_oldImage)
        DeleteObject(m_oldImage);
    const RECT area = client();
    m_oldImage = CreateCompatibleBitmap(dc, area.right, area.bottom);
    if (!m_oldImage)
        return;
    BitmapContext context(m_oldImage);
    BitBlt(context.dc(), 0, 0, area.right, area.bottom, dc, 0, 0, SRCCOPY);
}

} // namespace vessaly
