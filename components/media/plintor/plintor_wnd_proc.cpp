// plintor's entry procedure and its one object, the printing control: a
// field that holds a server report and prints it when $action is
// assigned, reporting through PrintComplete (2001) and PrintError (2002).

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "component_common.h"
#include "component_entry.h"
#include "component_tables.h"
#include "page_view.h"
#include "print_job.h"
#include "report_data.h"
#include "tulbgui/colors.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/window.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extres.h"
#include "tulbmain/strxxx.h"

namespace plintor {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kObjectNameText = 1002;
constexpr qshort kStoreGroupText = 1000;
constexpr qshort kComponentKind = 129;
constexpr qlong kConnectAnswer = 13;
constexpr qlong kGetDisplayName = 0x210000;
constexpr qlong kColoursChanged = 1028;

constexpr qlong kPrintComplete = 2001;
constexpr qlong kPrintError = 2002;

enum Property : qlong {
    kAction = 3001,
    kReportData = 3002,
    kShowToolbar = 3003,
    kShowStatusbar = 3004,
    kShowHScroll = 3005,
    kShowVScroll = 3006,
    kReportTitle = 3007,
    kZoomOn = 3008,
    kNoJobSetup = 3009,
    kReportDataLen = 3010,
    kFirstText = 3360,
    kLastText = 3393,
};

ECOproperty g_properties[] = {
    propertyRow(-464, 0, kTypeBuiltIn),
    propertyRow(-416, 0, kTypeBuiltIn),
    propertyRow(-417, 0, kTypeBuiltIn),
    propertyRow(kAction, kAction, kTypeInteger, kFlagData | kFlagConstants, 4001, 4004),
    propertyRow(kReportData, kReportData, kTypeBinary, kFlagData),
    propertyRow(kReportTitle, kReportTitle, kTypeCharacter),
    propertyRow(kZoomOn, kZoomOn, kTypeBoolean),
    propertyRow(kNoJobSetup, kNoJobSetup, kTypeBoolean),
    propertyRow(kReportDataLen, kReportDataLen, kTypeInteger, kFlagData),
    propertyRow(3393, 3393, kTypeCharacter),
    propertyRow(3365, 3365, kTypeCharacter),
    propertyRow(3366, 3366, kTypeCharacter),
    propertyRow(3367, 3367, kTypeCharacter),
    propertyRow(3368, 3368, kTypeCharacter),
    propertyRow(3384, 3384, kTypeCharacter),
    propertyRow(3385, 3385, kTypeCharacter),
    propertyRow(3386, 3386, kTypeCharacter),
    propertyRow(3387, 3387, kTypeCharacter),
    propertyRow(3388, 3388, kTypeCharacter),
    propertyRow(3389, 3389, kTypeCharacter),
    propertyRow(3390, 3390, kTypeCharacter),
    propertyRow(3391, 3391, kTypeCharacter),
    propertyRow(3392, 3392, kTypeCharacter),
    propertyRow(3378, 3378, kTypeCharacter),
    propertyRow(3379, 3379, kTypeCharacter),
    propertyRow(3380, 3380, kTypeCharacter),
    propertyRow(3381, 3381, kTypeCharacter),
    propertyRow(3382, 3382, kTypeCharacter),
    propertyRow(3383, 3383, kTypeCharacter),
    propertyRow(kShowToolbar, kShowToolbar, kTypeBoolean),
    propertyRow(kShowStatusbar, kShowStatusbar, kTypeBoolean),
    propertyRow(kShowHScroll, kShowHScroll, kTypeBoolean),
    propertyRow(kShowVScroll, kShowVScroll, kTypeBoolean),
};

ECOmethodParam g_errorParameters[] = { { 2101, kTypeCharacter, 0, 0 }, { 2102, kTypeCharacter, 0, 0 } };
ECOmethodEvent g_events[] = {
    { kPrintComplete, kPrintComplete, 0, 0, nullptr, 0, 0 },
    { kPrintError, kPrintError, 0, 2, g_errorParameters, 0, 0 },
};

std::u32string loadText(qlong id)
{
    qulong buffer[1024];
    const qlong n = RESloadString(components::moduleHandle(), id, buffer, 1024);
    std::u32string out;
    for (qlong i = 0; i < n && i < 1024; ++i)
        out.push_back(static_cast<char32_t>(buffer[i]));
    return out;
}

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

void setText(EXTfldval& value, const std::u32string& text)
{
    std::vector<qulong> chars(text.begin(), text.end());
    value.setChar(chars.data(), static_cast<qlong>(chars.size()));
}

// The printing control.
class PrintControl : public ViewOwner {
public:
    explicit PrintControl(HWND window)
        : m_window(window)
    {
        readHostColours();
    }

    // The host's fore and back colours and back pattern.
    void readHostColours()
    {
        EXTfldval value;
        if (ECOgetProperty(m_window, -464, value))
            m_foreColour = static_cast<qcol>(value.getLong());
        if (ECOgetProperty(m_window, -416, value))
            m_backColour = static_cast<qcol>(value.getLong());
        if (ECOgetProperty(m_window, -417, value))
            m_backPattern = static_cast<qushort>(value.getLong());
        WNDinvalidateRect(m_window, nullptr);
    }

    ~PrintControl() override { m_view.reset(); }

    void propertyLoad(bool started) { m_loading = started; }

    // ViewOwner
    bool showToolbar() const override { return m_showToolbar; }
    bool showStatusbar() const override { return m_showStatusbar; }
    bool showVScroll() const override { return m_showVScroll; }
    bool showHScroll() const override { return m_showHScroll; }
    void printFromView(const std::u32string& range) override { report(print(range)); }
    void switchView(int type, int startPage) override
    {
        m_switchType = type;
        m_switchPage = startPage;
    }

    // Messages for an attached view; false when there is none or it does
    // not use the message.
    bool viewMessage(qlong message, WPARAM wParam, LPARAM lParam, qlong& answer)
    {
        answer = 0;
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
            m_view->scroll(
                message == WM_VSCROLL, static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
            return true;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: {
            const int x = static_cast<short>(lParam & 0xFFFF);
            const int y = static_cast<short>((lParam >> 16) & 0xFFFF);
            m_view->mouse(static_cast<UINT>(message), x, y);
            if (m_switchType) {
                const int type = m_switchType;
                m_switchType = 0;
                openView(type, m_switchPage);
            }
            return true;
        }
        default:
            return false;
        }
    }

    // The control's own text, or the library's default.
    std::u32string text(int id) const override
    {
        if (id >= 360 && id <= 393 && !m_texts[id - 360].empty())
            return m_texts[id - 360];
        return loadText(id);
    }

    qlong propertyMessage(qlong message, EXTCompInfo* info)
    {
        if (message == ECM_CANASSIGNPROPERTY)
            return 1;
        const qlong id = info && info->params ? info->params->id : 0;
        if (message == ECM_GETPROPERTY) {
            EXTfldval value;
            qshort type = fftInteger;
            switch (id) {
            case kAction:
                value.setLong(0);
                break;
            case kReportData:
                value.setBinary(fftBinary, m_data.data(), static_cast<qlong>(m_data.size()), 0);
                type = fftBinary;
                break;
            case kShowToolbar:
                value.setBool(m_showToolbar ? 2 : 1), type = fftBoolean;
                break;
            case kShowStatusbar:
                value.setBool(m_showStatusbar ? 2 : 1), type = fftBoolean;
                break;
            case kShowHScroll:
                value.setBool(m_showHScroll ? 2 : 1), type = fftBoolean;
                break;
            case kShowVScroll:
                value.setBool(m_showVScroll ? 2 : 1), type = fftBoolean;
                break;
            case kReportTitle:
                setText(value, m_title), type = fftCharacter;
                break;
            case kZoomOn:
                value.setBool((m_view ? m_view->zoomed() : m_zoom) ? 2 : 1), type = fftBoolean;
                break;
            case kNoJobSetup:
                value.setBool(m_noJobSetup ? 2 : 1), type = fftBoolean;
                break;
            case kReportDataLen:
                value.setLong(m_dataLength);
                break;
            case -464:
                value.setLong(static_cast<qlong>(m_foreColour));
                break;
            case -416:
                value.setLong(static_cast<qlong>(m_backColour));
                break;
            case -417:
                value.setLong(m_backPattern);
                break;
            default:
                if (id < 3365 || id > kLastText)
                    return 0;
                setText(value, text(static_cast<int>(id - 3000)));
                type = fftCharacter;
                break;
            }
            ECOaddParam(info, &value, id, type, 0, 0, 0);
            return 1;
        }
        if (message != ECM_SETPROPERTY)
            return 0;
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (!param || !param->value)
            return 1;
        EXTfldval given(param->value);
        switch (id) {
        case kAction:
            action(given.getLong());
            break;
        case kReportData: {
            const qlong n = given.getBinLen();
            m_data.assign(static_cast<size_t>(std::max<qlong>(n, 0)), 0);
            qlong got = 0;
            if (n > 0)
                given.getBinary(n, m_data.data(), got);
            m_data.resize(static_cast<size_t>(std::clamp<qlong>(got, 0, n)));
            m_newData = true;
            break;
        }
        case kShowToolbar:
            m_showToolbar = given.getLong() != 0;
            break;
        case kShowStatusbar:
            m_showStatusbar = given.getLong() != 0;
            break;
        case kShowHScroll:
            m_showHScroll = given.getLong() != 0;
            // An open view takes all four options at once.
            if (m_view)
                m_view->optionsChanged();
            break;
        case kShowVScroll:
            m_showVScroll = given.getLong() != 0;
            break;
        case kReportTitle:
            m_title = textOf(given).substr(0, 255);
            break;
        case kZoomOn:
            if (m_view)
                m_view->setZoom(given.getLong() != 0);
            else
                m_zoom = given.getLong() != 0;
            break;
        case kNoJobSetup:
            m_noJobSetup = given.getLong() != 0;
            break;
        case kReportDataLen:
            m_dataLength = given.getLong();
            break;
        case -464:
            m_foreColour = static_cast<qcol>(given.getLong());
            break;
        case -416:
            m_backColour = static_cast<qcol>(given.getLong());
            break;
        case -417:
            m_backPattern = static_cast<qushort>(given.getLong());
            break;
        default: {
            if (id < 3365 || id > kLastText)
                return 0;
            std::u32string value = textOf(given);
            // While the host assigns stored properties an empty text keeps
            // the default.
            if (value.empty() && m_loading)
                return 1;
            m_texts[id - kFirstText] = std::move(value);
            break;
        }
        }
        if (id == -464 || id == -416 || id == -417 || id == kNoJobSetup)
            WNDinvalidateRect(m_window, nullptr);
        return 1;
    }

    void erase(HDC dc)
    {
        qrect area {};
        WNDgetClientRect(m_window, &area);
        void* brush = GDIcreateBrush(m_backPattern);
        if (!brush)
            return;
        GDIsetTextColor(dc, m_foreColour);
        GDIsetBkColor(dc, m_backColour);
        GDIfillRect(dc, &area, brush);
        GDIdeleteObject(brush);
    }

private:
    static std::u32string textFor(void* control, int id) { return static_cast<PrintControl*>(control)->text(id); }

    // Reads the report when the data changed or no report is kept.
    int readIfNeeded()
    {
        if (!m_newData && m_kept)
            return kOk;
        m_view.reset();
        m_kept.reset();
        auto report = std::make_shared<Report>();
        const int code = readReport(m_data.data(), m_data.size(), m_dataLength, *report);
        m_newData = false;
        if (code == kOk)
            m_kept = std::move(report);
        return code;
    }

    int print(const std::u32string& range)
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

    int openView(int type, int startPage)
    {
        m_view.reset();
        const int code = readIfNeeded();
        if (code != kOk)
            return code;
        m_view = std::make_unique<PageView>(m_window, *this, m_kept, type, startPage, m_zoom);
        WNDinvalidateRect(m_window, nullptr);
        return kOk;
    }

    void report(int code)
    {
        if (code == kOk) {
            ECOsendEvent(m_window, kPrintComplete, nullptr, 0, 1);
            return;
        }
        EXTfldval values[2];
        values[0].setLong(code);
        setText(values[1], loadText(10000 + code));
        ECOsendEvent(m_window, kPrintError, values, 2, 1);
    }

    void action(qlong kind)
    {
        if (kind < 1 || kind > 3)
            return;
        if (kind == 1) {
            report(print(U""));
            return;
        }
        // Preview and screen raise nothing on success.
        const int code = openView(static_cast<int>(kind), 1);
        if (code != kOk)
            report(code);
    }

    HWND m_window;
    std::vector<uint8_t> m_data;
    qlong m_dataLength = 0;
    std::u32string m_title;
    std::u32string m_texts[34];
    qcol m_foreColour = kColorTableFlag | 0x33;
    qcol m_backColour = kColorTableFlag | 0x33;
    qushort m_backPattern = 0;
    bool m_showToolbar = true;
    bool m_showStatusbar = true;
    bool m_showHScroll = true;
    bool m_showVScroll = true;
    bool m_zoom = false;
    bool m_noJobSetup = false;
    bool m_loading = false;
    bool m_newData = false;
    std::shared_ptr<Report> m_kept;
    PrinterChoice m_choice;
    std::unique_ptr<PageView> m_view;
    int m_switchType = 0;
    int m_switchPage = 1;
};

// What the library answers alike with every other: names, tables, icon and
// store group.
LibraryDescription describeLibrary()
{
    LibraryDescription library;
    library.libraryNameText = kLibraryNameText;
    library.objectNameText = kObjectNameText;
    library.componentKind = kComponentKind;
    library.idForFirstIndexOnly = false;
    library.properties = g_properties;
    library.events = g_events;
    library.firstConstantText = 4001;
    library.lastConstantText = 4004;
    library.iconId = 1000;
    library.storeGroupText = kStoreGroupText;
    library.storeGroupAnswersOne = true;
    return library;
}

const LibraryDescription g_library = describeLibrary();

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = answerStandardMessage(g_library, message, wParam, info))
        return *answer;
    auto* control = objectOf<PrintControl>(window, info);
    switch (message) {
    case kGetDisplayName:
        ECOsetCustomTabName(moduleHandle(), info, kObjectNameText);
        return ECOreturnCompID(moduleHandle(), info, kObjectNameText, kComponentKind);
    case ECM_CONSTPREFIX: {
        EXTfldval prefix;
        setText(prefix, loadText(4000));
        ECOaddParam(info, &prefix, 0, fftCharacter, 0, 0, 0);
        return 1;
    }
    case ECM_SETPROPERTY:
    case ECM_CANASSIGNPROPERTY:
    case ECM_GETPROPERTY:
        return control ? control->propertyMessage(message, info) : 0;
    case ECM_CONNECT:
        return kConnectAnswer;
    case ECM_OBJCONSTRUCT:
        return constructObject<PrintControl>(window, info, window);
    case ECM_OBJDESTRUCT:
        return destructObject<PrintControl>(window, info);
    case ECM_CANBECURRENT:
    case ECM_ACCEPTSMOUSE:
        return 1;
    case ECM_PROPERTYLOAD:
        if (control)
            control->propertyLoad(wParam == 0);
        break;
    case kColoursChanged:
        // The host's colours and pattern changed: read them again.
        if (control)
            control->readHostColours();
        break;
    case WM_ERASEBKGND:
        if (control && wParam) {
            qlong answer = 0;
            if (!control->viewMessage(message, wParam, lParam, answer))
                control->erase(reinterpret_cast<HDC>(wParam));
            return 0;
        }
        break;
    default:
        if (control) {
            qlong answer = 0;
            if (control->viewMessage(message, wParam, lParam, answer))
                return answer;
        }
        break;
    }
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace plintor

VX_COMPONENT_ENTRY(PlintorWndProc, plintor::entry)
