/*
 * Gives a field its common behaviour: a window message enters handleMessage, which unpacks it and
 * calls a hook such as paint, mouse, key or setPrimaryData, and what is left unanswered goes on to
 * WNDdefWindowProc. The text lives in one handle, m_text, which the data messages fill, read and
 * compare, and dataChanged follows a new value. Colours, pattern and theme exist both in the field
 * and in the host, so their setters take a toHost flag that picks the side to write. installField
 * and removeField frame the lifetime: app and window link first, then attach, then init, and at
 * the end detach before delete.
 */
#include "field_object.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "component_tables.h"
#include "field_catalogue.h"
#include "property_rows.h"
#include "tulbgui/backgrounds.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/theme.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extfldval.h"
#include "vx/win_locale.h"
#include "vx/win_registry.h"
#include "vx/win_system.h"
#include "vx/win_user.h"

namespace fields {

namespace {

// The drag record of the drag in progress (message 1033, step 1).
void* g_dragRecord = nullptr;

// Stock cursors are numbered 1-27 and live in the top byte of a cursor id.
constexpr qlong kStockCursorLimit = 28;
// Window long of the background theme.
constexpr int kThemeWindowLong = -22;

// Text fields keep their value as characters; a picture or binary value
// (the picture field's) keeps its bytes.
void keepAsCharactersUnlessBinary(EXTfldval& value)
{
    // An empty value is left as it is, since there is nothing to convert.
    if (!value.getFldVal())
        return;
    ffttype type {};
    value.getType(type, nullptr);
    if (type != fftPicture && type != fftBinary)
        value.conv(fftCharacter, 0);
}

// The client rectangle includes its last pixel, hence the added 1: left 0 and right 99 give a
// width of 100.
qlong clientExtent(HWND window, bool vertical)
{
    qrect client {};
    WNDgetClientRect(window, &client);
    return vertical ? client.bottom - client.top + 1 : client.right - client.left + 1;
}

} // namespace

// Only the design flag is settled here; colours, font and state are read from the host later, in
// init, once installField has set the app and linked the object to the window.
FieldObject::FieldObject(HWND window, qlong componentId)
    : m_window(window)
    , m_componentId(componentId)
{
    if (ECOisDesign(window))
        m_fieldFlags |= kFieldDesign;
}

FieldObject::~FieldObject()
{
    delete m_cursor;
    m_text.setSize(0);
}

// The number of characters is m_text.len() divided by the size of a qchar. setText writes no
// terminator, so a reader must go by that length.
const qchar* FieldObject::textCharacters() const
{
    return reinterpret_cast<const qchar*>(m_text.data());
}

// Property reads go through this window, which differs from the field's own once
// kFieldPropertyWindow is set. Writes to the host use m_window instead.
HWND FieldObject::propertySource() const
{
    return (m_fieldFlags & kFieldPropertyWindow) ? m_propertyWindow : m_window;
}

qlong FieldObject::readLong(qshort id)
{
    EXTfldval value;
    ECOgetProperty(propertySource(), id, value);
    return value.getLong();
}

// Disabled and active are two separate states, and a field must be both enabled and active to
// count as usable.
bool FieldObject::isInactive() const
{
    return (m_fieldFlags & kFieldDisabled) || !(m_fieldFlags & kFieldActive);
}

// The request is remembered only if theme state bit 2 is set at this moment; a request made
// without it is stored as off.
void FieldObject::setHotTracking(bool on)
{
    const bool themed = (WNDgetThemeState(m_window) & 2) != 0;
    m_hotTracking = static_cast<qbyte>(on && themed ? 1 : 0);
}

// The theme bit is tested again because the theme state can change after setHotTracking stored its
// answer.
bool FieldObject::hotTrackingOn() const
{
    return !isInactive() && (WNDgetThemeState(m_window) & 2) && (m_hotTracking & 1);
}

// A field that holds the mouse capture stays hot even when the hover flag is clear.
bool FieldObject::isHot() const
{
    if (!(m_hotTracking & 1))
        return false;
    if (m_stateFlags & kStateHover)
        return true;
    return WNDhasCapture(m_window, kWNDcaptureMouse) != 0;
}

// The flag is cleared and the capture released before the redraw, because isHot looks at both and
// would otherwise still report the field as hot while it is painted.
void FieldObject::endHover()
{
    if ((m_stateFlags & kStateHover) && WNDhasCapture(m_window, kWNDcaptureMouse)) {
        m_stateFlags = static_cast<qbyte>(m_stateFlags & ~kStateHover);
        WNDreleaseCapture(kWNDcaptureMouse);
        redraw();
    }
}

bool FieldObject::themesActive() const
{
    return WNDgetThemeState(m_window) != 0;
}

// A case that returns has settled the message; one that breaks lets WNDdefWindowProc handle it as
// well. Focus, text spec and property load messages, for instance, are noted here and then passed
// on.
qlong FieldObject::handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    switch (message) {
    case kMsgCaptureTick:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: {
        qkey key;
        // The low word is the first coordinate and the high word the second: 0x0014000A gives 10
        // and 20. The casts to a signed 16-bit type keep positions left of or above the window
        // negative, so 0xFFFF becomes -1.
        qpoint point { static_cast<qshort>(lParam & 0xFFFF), static_cast<qshort>((lParam >> 16) & 0xFFFF) };
        return static_cast<qbyte>(mouse(window, message, &key, &point));
    }
    case WM_PAINT: {
        WNDpaintStruct paintState {};
        WNDbeginPaint(window, &paintState);
        // The design drawing goes on top of the field's own, and both need the device context that
        // WNDendPaint gives up.
        const bool painted = paint(window, &paintState);
        if (isDesign())
            drawDesign(window, paintState.dc);
        WNDendPaint(window, &paintState);
        return static_cast<qbyte>(painted);
    }
    case WM_ERASEBKGND:
        if (eraseBackground(window, reinterpret_cast<HDC>(wParam)))
            return 1;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        // The answer is inverted here: 0 means that the field used the key, while the mouse
        // messages answer 1 for a used event.
        return key(window, message, reinterpret_cast<qkey*>(lParam)) ? 0 : 1;
    case kMsgEnabled:
    case kMsgDisabled: {
        // The message itself decides the disabled bit, but the active bit is read again from the
        // window, so both are up to date before the redraw.
        m_fieldFlags
            = static_cast<qbyte>((m_fieldFlags & ~kFieldDisabled) | (message == kMsgDisabled ? kFieldDisabled : 0));
        EXTfldval active;
        ECOgetProperty(window, kPropActive, active);
        m_fieldFlags = static_cast<qbyte>((m_fieldFlags & ~kFieldActive) | (active.getLong() ? kFieldActive : 0));
        redraw();
        return 1;
    }
    case kMsgColoursChanged:
        // endPropertyLoad sets kFieldLoading while it moves colours between field and host.
        // Reading them back during that time could pick up a half-moved set.
        if (!(m_fieldFlags & kFieldLoading)) {
            bool changed = false;
            const qcol fore = static_cast<qcol>(readLong(kPropForeColor));
            const qcol back = static_cast<qcol>(readLong(kPropBackColor));
            const qushort pattern = static_cast<qushort>(readLong(kPropBackPattern));
            const qlong theme = readLong(kPropBackgroundTheme);
            // Only values that differ are stored, with toHost false so that nothing is sent back
            // to the host that announced the change. One redraw at the end covers all four.
            if (fore != m_foreColor) {
                setForeColor(fore, false);
                changed = true;
            }
            if (back != m_backColor) {
                setBackColor(back, false);
                changed = true;
            }
            if (pattern != m_backPattern) {
                setBackPattern(pattern, false);
                changed = true;
            }
            if (theme != m_backgroundTheme) {
                setBackgroundTheme(theme, false);
                changed = true;
            }
            if (changed)
                redraw();
        }
        break;
    case kMsgTextSpec:
        if (lParam) {
            // The old justification must be saved before the copy overwrites the whole text spec,
            // because adjustJustification is given both the old and the new one.
            const qjst old = m_textSpec.jst;
            std::memcpy(&m_textSpec, reinterpret_cast<const void*>(lParam), sizeof m_textSpec);
            adjustJustification(old, &m_textSpec.jst);
            redraw();
        }
        break;
    case kMsgDrag:
        // Step 1 brings the drag record, which is kept for currentDragRecord. Outside design mode
        // the message is then answered here and does not reach the default handler.
        if (wParam == 1)
            g_dragRecord = reinterpret_cast<void*>(lParam);
        if (!isDesign())
            return static_cast<qlong>(0xFFFFFFFF);
        break;
    case kMsgTooltip:
        if (wParam == 4 && (m_stateFlags & kStateHover))
            return 1;
        break;
    case kMsgGetTextSpec:
        if (lParam)
            std::memcpy(reinterpret_cast<void*>(lParam), &m_textSpec, sizeof m_textSpec);
        return 1;
    case kMsgScrollStep: {
        // A nonzero wParam asks for the vertical unit. A unit of 0 means none was set, and the
        // caller's number is then left untouched.
        const qlong unit = wParam ? m_scrollUnitV : m_scrollUnitH;
        if (unit != 0 && lParam)
            *reinterpret_cast<qlong*>(lParam) = unit;
        return 1;
    }
    case kMsgFocus:
        if (wParam)
            focusIn();
        else
            focusOut();
        break;
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
    case kMsgInspectorValue:
    case ECM_OWNSBUILTINPROPERTY:
        return propertyMessage(message, wParam, lParam, info);
    case ECM_METHODCALL:
        return methodCall(message, wParam, lParam, info);
    case ECM_PROPERTYLOAD:
        if (wParam)
            endPropertyLoad();
        break;
    case ECM_GETDATACHANGE:
        return dataChangeState();
    case ECM_SETPRIMARYDATA:
        if (hasPrimaryData()) {
            resetDataChange();
            // The null value tells setPrimaryData to take the new value from the first parameter
            // of the call.
            return static_cast<qbyte>(setPrimaryData(info, nullptr));
        }
        break;
    case ECM_GETPRIMARYDATA:
        if (hasPrimaryData()) {
            resetDataChange();
            return static_cast<qbyte>(getPrimaryData(info));
        }
        break;
    case ECM_CMPPRIMARYDATA:
        if (hasPrimaryData())
            return comparePrimaryData(info);
        break;
    case ECM_PRIMARYDATALEN:
        if (hasPrimaryData())
            return static_cast<qbyte>(primaryDataLength(info, reinterpret_cast<qlong*>(lParam)));
        break;
    default:
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

void FieldObject::init()
{
    // These defaults give the three members and their change hooks a valid state before the host's
    // values are read below.
    setForeColor(kColorWindowText, false);
    setBackColor(kColorWindow, false);
    setBackPattern(0, false);

    const qbyte previous = m_hostAnswersColours;
    // While this is nonzero, the colour rows decline to answer a get. The reads below therefore
    // bring the host's values and not the defaults just stored. The earlier setting is put back
    // afterwards.
    m_hostAnswersColours = 1;
    setForeColor(static_cast<qcol>(readLong(kPropForeColor)), false);
    setBackColor(static_cast<qcol>(readLong(kPropBackColor)), false);
    setBackPattern(static_cast<qushort>(readLong(kPropBackPattern)), false);
    m_hostAnswersColours = previous;

    setBackgroundTheme(readLong(kPropBackgroundTheme), false);

    const qlong fontIndex = readLong(kPropFont);
    const qlong fontSize = readLong(kPropFontSize);
    ECOgetFont(m_window, &m_textSpec.fnt, static_cast<qshort>(fontIndex), static_cast<qshort>(fontSize));
    m_textSpec.style = static_cast<qbyte>(readLong(kPropFontStyle));
    m_textSpec.jst = readLong(kPropJustification);
    m_textSpec.textColor = static_cast<qcol>(readLong(kPropTextColor));

    // A named style is applied after the single font properties because it works on the same text
    // spec. str255 counts its characters from 1, so the name starts at name[1].
    EXTfldval style;
    ECOgetProperty(propertySource(), kPropFieldStyle, style);
    str255 name;
    style.getChar(name, 0);
    if (name.length() > 0)
        ECOgetStyle(m_app, &name[1], name.length(), &m_textSpec);

    // -514 is the enabled state, -506 the active state (the shared names).
    m_fieldFlags
        = static_cast<qbyte>((m_fieldFlags & ~kFieldDisabled) | (readLong(kPropEnabled) == 0 ? kFieldDisabled : 0));
    // From here on the base adjustJustification turns the justification of an incoming text spec
    // into 0. The value read from the property above is not affected.
    m_justificationFlags |= 0x01;
    m_fieldFlags = static_cast<qbyte>((m_fieldFlags & ~kFieldActive) | (readLong(kPropActive) != 0 ? kFieldActive : 0));
}

using components::integerValue;

// A colour or the back pattern: get leaves it to the web client when that
// keeps the colours' answers; set is refused while the colours are the web
// client's, and a changed value goes to the host and redraws the field.
template <qshort Id> constexpr components::PropertyRow<FieldObject> FieldObject::colourRow()
{
    // One template makes the row for four ids; colourOf picks the member that belongs to the id.
    return { .row = components::propertyRow(Id, 0),
        .read = [](FieldObject& field, EXTfldval& value) -> qlong {
            if (field.m_hostAnswersColours != 0)
                return components::kReadNothing;
            return integerValue(value, field.colourOf(Id));
        },
        .write = [](FieldObject& field, EXTfldval& value) -> qlong {
            if (field.m_coloursInHost)
                return 0;
            const qlong number = value.getLong();
            // The comparison uses the width in which the value is kept. A pattern has 16 bits, so
            // 65537 counts as 1 and is no change for a field whose pattern is 1.
            const bool differs = Id == kPropBackPattern
                ? static_cast<qushort>(number) != static_cast<qushort>(field.colourOf(Id))
                : static_cast<qcol>(number) != static_cast<qcol>(field.colourOf(Id));
            if (differs) {
                // The new value goes to the host only; the field's own copy is not changed in this
                // row.
                EXTfldval out;
                out.setLong(number);
                ECOsetProperty(field.m_window, Id, out);
                field.redraw();
            }
            return 1;
        },
        .listed = components::Listed::No };
}

// A scroll bar of the field's window.
template <qulong Bit> constexpr components::PropertyRow<FieldObject> FieldObject::scrollBarRow(qshort id)
{
    // The window style is the only store for this property, so get tests the bit and set changes
    // that one bit while keeping the rest of the style.
    return { .row = components::propertyRow(id, 0),
        .read =
            [](FieldObject& field, EXTfldval& value) {
                return integerValue(value, (WNDgetWindowLong(field.m_window, GWL_STYLE) & Bit) ? 1 : 0);
            },
        .write = [](FieldObject& field, EXTfldval& value) -> qlong {
            const qulong style = WNDgetWindowLong(field.m_window, GWL_STYLE);
            WNDsetWindowLong(field.m_window, GWL_STYLE, value.getLong() ? (style | Bit) : (style & ~Bit));
            field.redraw();
            return 1;
        },
        .listed = components::Listed::No };
}

// The properties every field keeps; each object lists those it offers in
// its own table.
constexpr components::PropertyRow<FieldObject> FieldObject::kPropertyRows[] = {
    colourRow<kPropBackPattern>(),
    colourRow<kPropBackColor>(),
    colourRow<kPropTextColor>(),
    colourRow<kPropForeColor>(),
    { .row = components::propertyRow(kPropCursor, 0),
        .read
        = [](FieldObject& field,
              EXTfldval& value) { return integerValue(value, field.m_cursor ? field.m_cursor->getCursorId() : 0); },
        .write = [](FieldObject& field, EXTfldval& value) { return field.setCursorProperty(value.getLong()); },
        .listed = components::Listed::No },
    scrollBarRow<WS_VSCROLL>(kPropVertScroll),
    scrollBarRow<WS_HSCROLL>(kPropHorzScroll),
    { .row = components::propertyRow(kPropColoursInHost, 0),
        .read = [](FieldObject& field, EXTfldval& value) { return integerValue(value, field.m_coloursInHost); },
        .write = [](FieldObject& field, EXTfldval& value) -> qlong {
            // A nonzero value makes the colour rows refuse a set, and makes endPropertyLoad read
            // the colours from the host instead of sending them there.
            field.m_coloursInHost = static_cast<qbyte>(value.getLong());
            return 1;
        },
        .listed = components::Listed::No },
};

const components::PropertyRow<FieldObject>* FieldObject::keptRow(qlong id)
{
    return components::answeringRow<FieldObject>(kPropertyRows, id);
}

qlong FieldObject::colourOf(qshort id) const
{
    // An id other than the three listed yields the text colour.
    switch (id) {
    case kPropBackPattern:
        return m_backPattern;
    case kPropBackColor:
        return static_cast<qlong>(m_backColor);
    case kPropForeColor:
        return static_cast<qlong>(m_foreColor);
    default:
        return static_cast<qlong>(m_textSpec.textColor);
    }
}

qlong FieldObject::setCursorProperty(qlong cursorId)
{
    // A stock number is moved to the top byte: 5 becomes 0x05000000. Ids from 28 upwards are taken
    // as they are.
    if (cursorId < kStockCursorLimit)
        cursorId = static_cast<qlong>(static_cast<qulong>(cursorId) << 24);
    delete m_cursor;
    // If the allocation fails the pointer is null; the window cursor then stays as it was and the
    // property reads as 0.
    m_cursor = new (std::nothrow) EXTCURref(cursorId, 0, m_app);
    // In design mode the cursor is kept as a property but not put on the window.
    if (m_cursor && !isDesign()) {
        if (void* cursor = m_cursor->getCursor())
            WNDsetWindowCursor(m_window, static_cast<qulong>(reinterpret_cast<uintptr_t>(cursor)));
    }
    redraw();
    return 1;
}

// The base answers the ids its rows keep; it lets any other id be
// assigned, and answers 0 for get and set of it. Set without a value takes
// 0.
qlong FieldObject::propertyMessage(qlong message, WPARAM, LPARAM, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = components::answerProperty<FieldObject>(
            kPropertyRows, *this, message, info, { .writeEmptyWithoutValue = true }))
        return *answer;
    return message == ECM_CANASSIGNPROPERTY ? 1 : 0;
}

// Settles who keeps the colours once the properties are loaded. If the field still holds them, it
// hands them to the host; if the host already does, the field copies them from there. Both ways
// end with the host answering for the colours.
void FieldObject::endPropertyLoad()
{
    m_fieldFlags |= kFieldLoading;
    if (m_coloursInHost == 0) {
        // The default colour of these three kinds is replaced by the button face before the
        // colours are sent, so the host stores the replaced colour.
        if ((m_componentId == kPushButton || m_componentId == kCheckBox || m_componentId == kRadioGroup)
            && m_backColor == kColorDefault)
            setBackColor(kColorButtonFace, false);
        // Marks the colours as the host's in the field itself, so a later load takes the other
        // branch and does not send them again.
        setColoursInHost(1, false);
        setForeColor(m_foreColor, true);
        setBackColor(m_backColor, true);
        setBackPattern(m_backPattern, true);
        m_hostAnswersColours = 1;
    } else {
        // Must come before the reads, as in init, or the field's own rows would answer them with
        // the old values.
        m_hostAnswersColours = 1;
        setForeColor(static_cast<qcol>(readLong(kPropForeColor)), false);
        setBackColor(static_cast<qcol>(readLong(kPropBackColor)), false);
        setBackPattern(static_cast<qushort>(readLong(kPropBackPattern)), false);
    }
    m_fieldFlags = static_cast<qbyte>(m_fieldFlags & ~kFieldLoading);
}

qlong FieldObject::methodCall(qlong, WPARAM, LPARAM, EXTCompInfo* info)
{
    // A call without info or parameters gets id 0, which matches neither branch and does nothing.
    const qlong id = info && info->params ? info->params->id : 0;
    if (id == -327) {
        redraw();
    } else if (id == 1) {
        // Id 1 is $isshift of the entry fields' method table. Its result, 1 or 0, is handed back
        // as an added parameter.
        EXTfldval shift;
        shift.setLong(qkey::getkeystate(kbShift) ? 1 : 0);
        ECOaddParam(info, &shift, 0, fftInteger, 0, 0, 0);
    }
    return 1;
}

bool FieldObject::eraseBackground(HWND window, HDC dc)
{
    qrect client {};
    WNDgetClientRect(window, &client);
    return eraseBackgroundRect(window, dc, client);
}

bool FieldObject::eraseBackgroundRect(HWND window, HDC dc, const qrect& area)
{
    qrect client = area;
    // A theme that paints the background itself ends the work here; colours and pattern count only
    // without one.
    if (WNDdrawThemeBackground(window, dc, &client, 255))
        return true;
    // A pattern brush takes its two colours from the device context, so they are set before the
    // fill. The old ones are put back so that later drawing in the same context keeps its colours.
    const qulong oldBack = GDIsetBkColor(dc, m_backColor);
    const qulong oldText = GDIsetTextColor(dc, m_foreColor);
    if (void* brush = GDIcreateBrush(m_backPattern)) {
        GDIfillRect(dc, &client, brush);
        GDIdeleteObject(brush);
    }
    GDIsetBkColor(dc, oldBack);
    GDIsetTextColor(dc, oldText);
    return true;
}

void FieldObject::adjustJustification(qjst, qjst* newJustification)
{
    if ((m_justificationFlags & 0x01) && newJustification)
        *newJustification = 0;
}

void FieldObject::invalidate(qrect* rect)
{
    WNDinvalidateRect(m_window, rect);
}

void FieldObject::redraw()
{
    invalidate(nullptr);
}

// Copies the text into the field's own block. A null text or a failed allocation returns false
// without calling dataChanged.
bool FieldObject::setText(const strxxx* text)
{
    if (!text)
        return false;
    const qlong count = text->length();
    const qlong bytes = count * static_cast<qlong>(sizeof(qchar));
    // The block gets 8 spare bytes, and setLen then sets the length to the text alone. Three
    // 32-bit characters take 12 bytes in a block of 20, and primaryDataLength reports 12.
    if (!m_text.setSize(bytes + 8))
        return false;
    m_text.setLen(bytes);
    auto* out = reinterpret_cast<qchar*>(m_text.data());
    // strxxx counts its characters from 1, the buffer from 0.
    for (qlong i = 0; i < count; ++i)
        out[i] = (*text)[static_cast<qshort>(i + 1)];
    dataChanged(true);
    return true;
}

bool FieldObject::setPrimaryData(EXTCompInfo* info, EXTfldval* value)
{
    // The old text is released first, so a call that finds no parameter returns false and leaves
    // the field empty.
    m_text.setSize(0);
    // Declared outside the branch because value points into it until the end of the method.
    std::optional<EXTfldval> fromParam;
    if (!value) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (!param || !param->value)
            return false;
        fromParam.emplace(param->value);
        value = &*fromParam;
    }
    keepAsCharactersUnlessBinary(*value);
    m_text.adopt(value->getHandle(qbyte { 1 }));
    dataChanged(true);
    return true;
}

bool FieldObject::getPrimaryData(EXTCompInfo* info)
{
    // Without a text block no result parameter is added, and false tells the caller so.
    if (!m_text.info())
        return false;
    EXTfldval value;
    value.setHandle(fftCharacter, m_text.info(), 1, 0);
    ECOaddParam(info, &value, 0, fftCharacter, 0, 0, 0);
    return true;
}

// The length is in bytes, not characters. The info is not used, which lets dataLength pass null.
bool FieldObject::primaryDataLength(EXTCompInfo*, qlong* out)
{
    if (out)
        *out = m_text.len();
    return true;
}

// Answers 0 when there is nothing to compare, 1 when the values are equal and 2 when they differ.
qlong FieldObject::comparePrimaryData(EXTCompInfo* info)
{
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    if (!m_text.info() || !param || !param->value)
        return 0;
    EXTfldval value(param->value);
    // The same conversion as in setPrimaryData, so that the two blocks hold the same form and can
    // be compared byte by byte.
    keepAsCharactersUnlessBinary(value);
    handle other;
    other.adopt(value.getHandle(qbyte { 1 }));
    qlong answer = 2;
    if (other.info() && other.len() == m_text.len()
        && (m_text.len() == 0 || std::memcmp(other.data(), m_text.data(), static_cast<size_t>(m_text.len())) == 0))
        answer = 1;
    other.setSize(0);
    return answer;
}

void FieldObject::dataChanged(bool redrawNow)
{
    if (redrawNow)
        redraw();
}

// A unit is the distance the content moves for one scroll position. With a unit of 0 the page
// codes do not move at all.
void FieldObject::setScrollUnits(qlong horizontal, qlong vertical)
{
    m_scrollUnitH = horizontal;
    m_scrollUnitV = vertical;
}

// The codes are the standard Windows ones: 0 and 1 a line back or forward, 2 and 3 a page, 4 and 5
// a thumb position, 6 and 7 the two ends. Another code returns false and changes nothing.
bool FieldObject::scroll(HWND window, qlong message, qlong code, qlong position)
{
    const bool vertical = message == WM_VSCROLL;
    const qshort bar = vertical ? SB_VERT : SB_HORZ;
    int current = 0;
    int minimum = 0;
    int maximum = 0;
    int page = 0;
    WNDgetScrollPos(window, bar, &current);
    WNDgetScrollRange(window, bar, &minimum, &maximum, &page);
    // The last position is the one where the final page just fits: a range of 0 to 99 with a page
    // of 10 ends at 90.
    if (minimum < maximum)
        maximum = maximum - page + 1;
    qlong next = current;
    switch (code) {
    case 0:
        next = current - 1;
        break;
    case 1:
        next = current + 1;
        break;
    case 2:
    case 3: {
        const qlong unit = vertical ? m_scrollUnitV : m_scrollUnitH;
        // A page is the number of whole units that fit in the window: an extent of 200 with a unit
        // of 16 gives 12.
        const qlong step = unit ? clientExtent(window, vertical) / unit : 0;
        next = code == 2 ? current - step : current + step;
        break;
    }
    case 4:
    case 5:
        next = position;
        break;
    case 6:
        next = minimum;
        break;
    case 7:
        next = maximum;
        break;
    default:
        return false;
    }
    if (code != 6 && next < minimum)
        next = minimum;
    if (next > maximum)
        next = maximum;
    if (next != current) {
        WNDsetScrollPos(window, bar, next, 1);
        // The content moves against the position: going from 10 to 13 gives -3, and with a unit of
        // 16 the window content shifts by -48.
        const qlong delta = current - next;
        if (vertical)
            WNDscrollWindow(window, 0, static_cast<int>(delta * m_scrollUnitV));
        else
            WNDscrollWindow(window, static_cast<int>(delta * m_scrollUnitH), 0);
    }
    return true;
}

void FieldObject::focusIn()
{
    m_fieldFlags |= kFieldFocus;
    redraw();
}

void FieldObject::focusOut()
{
    m_fieldFlags = static_cast<qbyte>(m_fieldFlags & ~kFieldFocus);
    redraw();
}

// With toHost the value is only sent, and the field's own theme stays as it is. Otherwise the
// window long is set before themeChanged, so the hook finds the new theme in place.
void FieldObject::setBackgroundTheme(qlong theme, bool toHost)
{
    if (toHost) {
        EXTfldval value;
        value.setLong(theme);
        ECOsetProperty(m_window, kPropBackgroundTheme, value);
        return;
    }
    m_backgroundTheme = theme;
    WNDsetWindowLong(m_window, kThemeWindowLong, static_cast<qulong>(theme));
    themeChanged();
}

void FieldObject::sendClick(qlong flags)
{
    // The double click bit is tested first, so flags of 3 send one double click event and no
    // click.
    if (flags & 0x02)
        ECOsendEvent(m_window, kEventDoubleClick, nullptr, 0, 1);
    else if (flags & 0x01)
        ECOsendEvent(m_window, kEventClick, nullptr, 0, 1);
}

namespace {

void assignToHost(HWND window, qshort id, qlong value)
{
    EXTfldval out;
    out.setLong(value);
    ECOsetProperty(window, id, out);
}

} // namespace

// With toHost the member is left alone and the hook is not called; only a local set does both. The
// back colour and pattern setters follow the same rule.
void FieldObject::setForeColor(qcol color, bool toHost)
{
    if (toHost)
        return assignToHost(m_window, kPropForeColor, static_cast<qlong>(color));
    m_foreColor = color;
    foreColorChanged();
}

void FieldObject::setBackColor(qcol color, bool toHost)
{
    if (toHost)
        return assignToHost(m_window, kPropBackColor, static_cast<qlong>(color));
    m_backColor = color;
    backColorChanged();
}

void FieldObject::setBackPattern(qushort pattern, bool toHost)
{
    if (toHost)
        return assignToHost(m_window, kPropBackPattern, pattern);
    m_backPattern = pattern;
    backPatternChanged();
}

// Unlike the other colour setters, a local change calls no hook, and the caller has to redraw.
void FieldObject::setTextColor(qcol color, bool toHost)
{
    if (toHost)
        return assignToHost(m_window, kPropTextColor, static_cast<qlong>(color));
    m_textSpec.textColor = color;
}

void FieldObject::setColoursInHost(qbyte on, bool toHost)
{
    if (toHost)
        return assignToHost(m_window, kPropColoursInHost, on);
    m_coloursInHost = on;
}

qshort FieldObject::dragMode()
{
    return static_cast<qshort>(readLong(kPropDragMode));
}

qlong FieldObject::pageSize(bool vertical)
{
    const qlong unit = vertical ? m_scrollUnitV : m_scrollUnitH;
    const qlong pages = unit ? clientExtent(m_window, vertical) / unit : 0;
    // At least 1, also when no unit is set or the window is smaller than one unit, so paging by
    // this amount still moves.
    return pages < 1 ? 1 : pages;
}

bool FieldObject::keyScroll(qulong keyCode)
{
    struct Mapping {
        qulong key;
        bool vertical;
        qlong code;
    };
    // Pairs a key code with a direction and a code of scroll. The thumb codes do not occur, so the
    // position passed below can be 0.
    static const Mapping mappings[] = {
        { 17, true, 0 },
        { 18, true, 1 },
        { 19, false, 0 },
        { 20, false, 1 },
        { 21, true, 2 },
        { 22, true, 3 },
        { 23, false, 2 },
        { 24, false, 3 },
        { 25, true, 6 },
        { 26, true, 7 },
    };
    for (const Mapping& m : mappings) {
        if (m.key == keyCode) {
            scroll(m_window, m.vertical ? WM_VSCROLL : WM_HSCROLL, m.code, 0);
            // A listed key counts as used even when the bar is already at its end and nothing
            // moves.
            return true;
        }
    }
    return false;
}

qlong FieldObject::dataLength()
{
    qlong length = 0;
    primaryDataLength(nullptr, &length);
    return length;
}

bool FieldObject::setEnabledState(HWND window, bool enabled)
{
    m_fieldFlags = static_cast<qbyte>((m_fieldFlags & ~kFieldDisabled) | (enabled ? 0 : kFieldDisabled));
    // An inactive field still answers true if its window has a scroll bar. Enabling alone is not
    // enough for the first return, since the active bit must be set too.
    if (!isInactive())
        return true;
    return (WNDgetWindowLong(window, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL)) != 0;
}

// One record is shared by all fields; it is null until a field has received step 1 of a drag.
void* FieldObject::currentDragRecord()
{
    return g_dragRecord;
}

tTULBdrag* FieldObject::dragRecordOf(LPARAM lParam)
{
    auto* record = reinterpret_cast<tTULBdrag*>(lParam);
    // The null test has to come before the look at the magic number, which confirms that the
    // pointer leads to a drag record.
    if (!record || record->magic != kDragRecordMagic)
        return nullptr;
    return record;
}

bool FieldObject::setDragData(LPARAM lParam, EXTfldval& value)
{
    tTULBdrag* record = dragRecordOf(lParam);
    // Both the type and the value must be there before either is set, so a false answer means that
    // neither was touched.
    if (!record || !record->dragType || !record->dragValue)
        return false;
    EXTfldval type(record->dragType);
    type.setLong(1);
    EXTfldval target(record->dragValue);
    target = value;
    return true;
}

qlong installField(FieldObject* object, HWND window, EXTCompInfo* info, void (*beforeAttach)(FieldObject&))
{
    if (!object || !info)
        return 1;
    // The app comes first because init needs it for the named style, and the object is linked to
    // the window before attach and init run. beforeAttach is optional and sees the object before
    // any properties are read.
    object->setApp(ECOgetApp(static_cast<locptype*>(info->object)));
    ECOinsertObject(info, window, object, 0);
    if (beforeAttach)
        beforeAttach(*object);
    object->attach(info);
    object->init();
    return 1;
}

qlong removeField(HWND window, EXTCompInfo* info)
{
    // The object installed for the window ends here: detach still works on a whole object, then it
    // is deleted. If none is linked, nothing happens and the answer is still 1.
    if (auto* object = static_cast<FieldObject*>(ECOremoveObject(info, window, 0))) {
        object->detach(info);
        delete object;
    }
    return 1;
}

} // namespace fields
