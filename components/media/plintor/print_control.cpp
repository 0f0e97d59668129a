/*
 * Connects the host with the report: properties are answered from one table, and report data is
 * stored as it comes and read only when an action prints or shows it. readIfNeeded turns m_data
 * into m_kept, which printing and the view share, and new data drops both the view and the old
 * report at the next reading. viewMessage feeds window messages to the open view; a change of view
 * asked for during a mouse message is noted and carried out after it. Outcomes reach the host
 * through report as a completion or an error event.
 */
#include "print_control.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <utility>

#include "component_common.h"
#include "component_tables.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/window.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/extres.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"

namespace plintor {

namespace {

// Asks for the length first to size the buffer, then copies no more than both the buffer and the
// count reported by getChar allow. A value without characters gives an empty text.
std::u32string textOf(EXTfldval& value)
{
    const qlong n = value.getCharLen();
    if (n <= 0)
        return {};
    std::vector<qulong> chars(static_cast<size_t>(n));
    qlong got = 0;
    value.getChar(n, chars.data(), got, 0);
    return std::u32string(chars.begin(), chars.begin() + std::min(got, n));
}

using components::booleanValue;

} // namespace

using components::kFlagConstants;
using components::kFlagData;
using components::kTypeBinary;
using components::kTypeBoolean;
using components::kTypeBuiltIn;
using components::kTypeCharacter;
using components::kTypeInteger;
using components::PropertyRow;
using components::propertyRow;

std::u32string loadText(qlong id)
{
    qulong buffer[1024];
    const qlong n = RESloadString(components::moduleHandle(), id, buffer, 1024);
    std::u32string out;
    // n is held against the buffer's size as well, so a longer count never reads past the 1024
    // entries; zero or less leaves the text empty.
    for (qlong i = 0; i < n && i < 1024; ++i)
        out.push_back(static_cast<char32_t>(buffer[i]));
    return out;
}

void setText(EXTfldval& value, const std::u32string& text)
{
    std::vector<qulong> chars(text.begin(), text.end());
    value.setChar(chars.data(), static_cast<qlong>(chars.size()));
}

PrintControl::PrintControl(HWND window)
    : m_window(window)
{
    readHostColours();
}

// A property the host does not answer leaves its member as it was. Runs at construction and again
// on kMsgColoursChanged, hence the redraw at the end.
void PrintControl::readHostColours()
{
    EXTfldval value;
    if (ECOgetProperty(m_window, kPropForeColor, value))
        m_foreColour = static_cast<qcol>(value.getLong());
    if (ECOgetProperty(m_window, kPropBackColor, value))
        m_backColour = static_cast<qcol>(value.getLong());
    if (ECOgetProperty(m_window, kPropBackPattern, value))
        m_backPattern = static_cast<qushort>(value.getLong());
    WNDinvalidateRect(m_window, nullptr);
}

// Only notes the wish. The view calls this from inside its own mouse method, and replacing it here
// would destroy the object whose code is still running; viewMessage opens the new view once mouse
// has returned. Type 0 means no switch is waiting.
void PrintControl::switchView(int type, int startPage)
{
    m_switchType = type;
    m_switchPage = startPage;
}

// True means the message is used up and answer is its result; false sends the caller on to its own
// handling. Without a view only WM_PAINT is used.
bool PrintControl::viewMessage(qlong message, WPARAM wParam, LPARAM lParam, qlong& answer)
{
    answer = 0;
    // Handled before the test for a view, because the begin and end calls must run in either case:
    // a window whose paint region is not validated keeps receiving WM_PAINT.
    if (message == WM_PAINT) {
        WNDpaintStruct paint {};
        WNDbeginPaint(m_window, &paint);
        if (m_view)
            m_view->paint(paint.dc);
        else
            erase(paint.dc);
        WNDendPaint(m_window, &paint);
        return true;
    }
    if (!m_view)
        return false;
    switch (message) {
    case WM_ERASEBKGND:
        return true;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The window layer hands the object the code in wParam and the
        // thumb's position in lParam.
        m_view->scroll(message == WM_VSCROLL, static_cast<int>(wParam & 0xFFFF), static_cast<int>(lParam));
        return true;
    case WM_SIZE:
        m_view->sizeChanged();
        return false;
    case WM_KEYDOWN: {
        // The runtime hands the key over as its own key record; answering 0
        // takes it.
        const auto* key = reinterpret_cast<const qkey*>(lParam);
        if (!key || !m_view->key(static_cast<unsigned>(key->getVChar())))
            return false;
        answer = 0;
        return true;
    }
    case WM_MOUSEWHEEL:
        // The cast to short keeps the sign: a high word of 0xFF88 is 65416 unsigned but -120 here,
        // one step down.
        m_view->wheel(static_cast<short>(HIWORD(wParam)));
        return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: {
        // Signed for the same reason: with the mouse captured, a pointer left of or above the
        // window has negative coordinates, so 0xFFFF must become -1 and not 65535.
        const int x = static_cast<short>(lParam & 0xFFFF);
        const int y = static_cast<short>((lParam >> 16) & 0xFFFF);
        m_view->mouse(static_cast<UINT>(message), x, y);
        if (m_switchType) {
            const int type = m_switchType;
            // Cleared before openView, so that a failed opening is not tried again at each
            // following mouse message.
            m_switchType = 0;
            // The old view is gone either way; a new one that cannot be
            // had is reported as an action's failure is.
            const int code = openView(type, m_switchPage);
            if (code != kOk)
                report(code);
        }
        return true;
    }
    default:
        return false;
    }
}

std::u32string PrintControl::text(int id) const
{
    // The 34 ids 360 to 393 map to m_texts[0] to m_texts[33]; 369, for example, is m_texts[9]. An
    // empty entry counts as not set and falls through to the library's text.
    if (id >= 360 && id <= 393 && !m_texts[id - 360].empty())
        return m_texts[id - 360];
    return loadText(id);
}

// An option of the view: get answers it as a boolean, set turns it on for
// any value but 0.
template <bool PrintControl::*Flag> constexpr PropertyRow<PrintControl> PrintControl::flagRow(qlong id)
{
    return { .row = propertyRow(id, id, kTypeBoolean),
        .read = [](PrintControl& control, EXTfldval& value) { return booleanValue(value, control.*Flag); },
        .write = [](PrintControl& control, EXTfldval& value) -> qlong {
            control.*Flag = value.getLong() != 0;
            // An open view is placed again with all four options, so that
            // the bars it shows follow each of them as it is set.
            if (control.m_view)
                control.m_view->optionsChanged();
            return 1;
        } };
}

// A colour of the control: read as an integer, set and the window redrawn.
template <auto Colour> constexpr PropertyRow<PrintControl> PrintControl::colourRow(qlong id)
{
    return { .row = propertyRow(id, 0, kTypeBuiltIn),
        .read = [](PrintControl& control, EXTfldval& value) -> qlong {
            value.setLong(static_cast<qlong>(control.*Colour));
            return fftInteger;
        },
        .write = [](PrintControl& control, EXTfldval& value) -> qlong {
            // One template serves members of different types, so the value is cast to the member's
            // own; the member expression yields a reference type, which has to be stripped first.
            control.*Colour = static_cast<std::remove_reference_t<decltype(control.*Colour)>>(value.getLong());
            WNDinvalidateRect(control.m_window, nullptr);
            return 1;
        } };
}

// One of the texts the control shows (3365 to 3393): its own when set,
// else the library's. While the host assigns stored properties an empty
// text keeps the default.
template <qlong Id> constexpr PropertyRow<PrintControl> PrintControl::textRow(components::Listed listed)
{
    return { .row = propertyRow(Id, Id, kTypeCharacter),
        .read = [](PrintControl& control, EXTfldval& value) -> qlong {
            // Property ids lie 3000 above the text ids: 3393 asks for text 393. Going through
            // text() lets the host read the default where nothing was set.
            setText(value, control.text(static_cast<int>(Id - 3000)));
            return fftCharacter;
        },
        .write = [](PrintControl& control, EXTfldval& value) -> qlong {
            std::u32string text = textOf(value);
            // Outside loading an empty text is stored and clears an earlier one, after which
            // text() answers the library's default again.
            if (!text.empty() || !control.m_loading)
                control.m_texts[Id - kFirstText] = std::move(text);
            return 1;
        },
        .listed = listed };
}

// The control's properties, in the order its table lists them; the texts
// 3369 to 3377 are answered but not listed. Set answers 1 without a value.
constexpr PropertyRow<PrintControl> PrintControl::kPropertyRows[] = {
    colourRow<&PrintControl::m_foreColour>(kPropForeColor),
    colourRow<&PrintControl::m_backColour>(kPropBackColor),
    colourRow<&PrintControl::m_backPattern>(kPropBackPattern),
    { .row = propertyRow(kAction, kAction, kTypeInteger, kFlagData | kFlagConstants, 4001, 4004),
        .read = [](PrintControl&, EXTfldval& value) -> qlong {
            // The action is a command and not a state, so it reads as 0, the value action()
            // ignores.
            value.setLong(0);
            return fftInteger;
        },
        .write = [](PrintControl& control, EXTfldval& value) -> qlong {
            control.action(value.getLong());
            return 1;
        } },
    { .row = propertyRow(kReportData, kReportData, kTypeBinary, kFlagData),
        .read = [](PrintControl& control, EXTfldval& value) -> qlong {
            value.setBinary(fftBinary, control.m_data.data(), static_cast<qlong>(control.m_data.size()), 0);
            return fftBinary;
        },
        .write = [](PrintControl& control, EXTfldval& value) { return control.setReportData(value); } },
    { .row = propertyRow(kReportTitle, kReportTitle, kTypeCharacter),
        .read = [](PrintControl& control, EXTfldval& value) -> qlong {
            setText(value, control.m_title);
            return fftCharacter;
        },
        .write = [](PrintControl& control, EXTfldval& value) -> qlong {
            control.m_title = textOf(value).substr(0, 255);
            return 1;
        } },
    { .row = propertyRow(kZoomOn, kZoomOn, kTypeBoolean),
        .read =
            [](PrintControl& control, EXTfldval& value) {
                // While a view is open it holds the zoom state itself, and setting the property
                // leaves m_zoom alone; m_zoom is what the next view starts with.
                return booleanValue(value, control.m_view ? control.m_view->zoomed() : control.m_zoom);
            },
        .write = [](PrintControl& control, EXTfldval& value) -> qlong {
            if (control.m_view)
                control.m_view->setZoom(value.getLong() != 0);
            else
                control.m_zoom = value.getLong() != 0;
            return 1;
        } },
    { .row = propertyRow(kNoJobSetup, kNoJobSetup, kTypeBoolean),
        .read = [](PrintControl& control, EXTfldval& value) { return booleanValue(value, control.m_noJobSetup); },
        .write = [](PrintControl& control, EXTfldval& value) -> qlong {
            control.m_noJobSetup = value.getLong() != 0;
            WNDinvalidateRect(control.m_window, nullptr);
            return 1;
        } },
    components::integerMemberRow<&PrintControl::m_dataLength>(
        propertyRow(kReportDataLen, kReportDataLen, kTypeInteger, kFlagData)),
    textRow<3393>(),
    textRow<3365>(),
    textRow<3366>(),
    textRow<3367>(),
    textRow<3368>(),
    textRow<3384>(),
    textRow<3385>(),
    textRow<3386>(),
    textRow<3387>(),
    textRow<3388>(),
    textRow<3389>(),
    textRow<3390>(),
    textRow<3391>(),
    textRow<3392>(),
    textRow<3378>(),
    textRow<3379>(),
    textRow<3380>(),
    textRow<3381>(),
    textRow<3382>(),
    textRow<3383>(),
    flagRow<&PrintControl::m_showToolbar>(kShowToolbar),
    flagRow<&PrintControl::m_showStatusbar>(kShowStatusbar),
    flagRow<&PrintControl::m_showHScroll>(kShowHScroll),
    flagRow<&PrintControl::m_showVScroll>(kShowVScroll),
    textRow<3369>(components::Listed::No),
    textRow<3370>(components::Listed::No),
    textRow<3371>(components::Listed::No),
    textRow<3372>(components::Listed::No),
    textRow<3373>(components::Listed::No),
    textRow<3374>(components::Listed::No),
    textRow<3375>(components::Listed::No),
    textRow<3376>(components::Listed::No),
    textRow<3377>(components::Listed::No),
};

std::span<ECOproperty> PrintControl::propertyTable()
{
    return components::reportedTable<PrintControl>();
}

qlong PrintControl::propertyMessage(qlong message, EXTCompInfo* info)
{
    // The rows are tried first; an id they do not answer goes on to answerUnkeptId.
    if (const std::optional<qlong> answer
        = components::answerProperty<PrintControl>(kPropertyRows, *this, message, info, { .setWithoutValue = 1 }))
        return *answer;
    return components::answerUnkeptId(message, info);
}

// Stores the bytes without reading them, so bad data shows up as an error only at the next print
// or view action, not when the property is set.
qlong PrintControl::setReportData(EXTfldval& given)
{
    const qlong n = given.getBinLen();
    m_data.assign(static_cast<size_t>(std::max<qlong>(n, 0)), 0);
    qlong got = 0;
    if (n > 0)
        given.getBinary(n, m_data.data(), got);
    m_data.resize(static_cast<size_t>(std::clamp<qlong>(got, 0, n)));
    // Marks m_kept as outdated without dropping it: an open view goes on showing the old report
    // until readIfNeeded next runs.
    m_newData = true;
    return 1;
}

void PrintControl::erase(HDC dc)
{
    qrect area {};
    WNDgetClientRect(m_window, &area);
    void* brush = GDIcreateBrush(m_backPattern);
    if (!brush)
        return;
    // A pattern brush is drawn in the device context's text and background colours, so both must
    // be set before the fill.
    GDIsetTextColor(dc, m_foreColour);
    GDIsetBkColor(dc, m_backColour);
    GDIfillRect(dc, &area, brush);
    GDIdeleteObject(brush);
}

// Makes m_kept match m_data; after kOk it is never null, which print and openView rely on.
// Printing after new data therefore also closes an open view, since that view shows the old
// report.
int PrintControl::readIfNeeded()
{
    if (!m_newData && m_kept)
        return kOk;
    m_view.reset();
    m_kept.reset();
    // Read into a fresh object and kept only on success, so a report read halfway is never printed
    // or shown.
    auto report = std::make_shared<Report>();
    const int code = readReport(m_data.data(), m_data.size(), m_dataLength, *report);
    // Cleared on failure too; m_kept is then null, and that alone makes the next call read again.
    m_newData = false;
    if (code == kOk)
        m_kept = std::move(report);
    return code;
}

int PrintControl::print(const std::u32string& range)
{
    const int code = readIfNeeded();
    if (code != kOk)
        return code;
    PrintRequest request;
    request.range = range;
    request.title = m_title;
    request.showJobSetup = !m_noJobSetup;
    request.text = &PrintControl::textFor;
    request.control = this;
    return printReport(*m_kept, request, m_choice);
}

// The old view goes first, so after a failure none is open. The new one shares ownership of m_kept
// and refers back to this control as its owner.
int PrintControl::openView(int type, int startPage)
{
    m_view.reset();
    const int code = readIfNeeded();
    if (code != kOk)
        return code;
    m_view = std::make_unique<PageView>(m_window, *this, m_kept, type, startPage, m_zoom);
    WNDinvalidateRect(m_window, nullptr);
    return kOk;
}

void PrintControl::report(int code)
{
    if (code == kOk) {
        ECOsendEvent(m_window, kPrintComplete, nullptr, 0, 1);
        return;
    }
    EXTfldval values[2];
    values[0].setLong(code);
    // Error texts are numbered from 10000: a code of 12 loads text 10012.
    setText(values[1], loadText(10000 + code));
    ECOsendEvent(m_window, kPrintError, values, 2, 1);
}

// Kind 1 prints; 2 and 3 equal kPreview and kScreen, so they pass to openView unchanged, starting
// at page 1.
void PrintControl::action(qlong kind)
{
    if (kind == 0)
        return;
    // The engine comes first: without it nothing is read, printed or
    // shown, and any other value does nothing more.
    int code = readyEngine();
    if (code == kOk && kind == 1)
        code = print(U"");
    else if (code == kOk && (kind == 2 || kind == 3))
        code = openView(static_cast<int>(kind), 1);
    // Preview and screen raise nothing on success.
    if (code != kOk || kind == 1)
        report(code);
}

} // namespace plintor
