#include "print_control.h"

#include <algorithm>
#include <utility>

#include "component_common.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/window.h"
#include "tulbmain/extres.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"

namespace plintor {

namespace {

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

} // namespace

std::u32string loadText(qlong id)
{
    qulong buffer[1024];
    const qlong n = RESloadString(components::moduleHandle(), id, buffer, 1024);
    std::u32string out;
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

void PrintControl::readHostColours()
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

void PrintControl::switchView(int type, int startPage)
{
    m_switchType = type;
    m_switchPage = startPage;
}

bool PrintControl::viewMessage(qlong message, WPARAM wParam, LPARAM lParam, qlong& answer)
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
        m_view->wheel(static_cast<short>(HIWORD(wParam)));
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

std::u32string PrintControl::text(int id) const
{
    if (id >= 360 && id <= 393 && !m_texts[id - 360].empty())
        return m_texts[id - 360];
    return loadText(id);
}

qlong PrintControl::propertyMessage(qlong message, EXTCompInfo* info)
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

void PrintControl::erase(HDC dc)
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

int PrintControl::readIfNeeded()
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
    setText(values[1], loadText(10000 + code));
    ECOsendEvent(m_window, kPrintError, values, 2, 1);
}

void PrintControl::action(qlong kind)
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

} // namespace plintor
