#include "component_host.h"

#include <cctype>
#include <cstdio>

#include "common/utf8.h"
#include "tulbgui/borders.h"
#include "tulbgui/colors.h"
#include "tulbgui/gdi_types.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/crb.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/clock.h"
#include "vx/scripted_ui.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/win_module.h"
#include "vx/win_user.h"
#include "vx/window_host.h"
#include "vxhost/host_messages.h"

namespace componenthost {

namespace {

const char16_t kTopClass[] = u"VxHostTop";

using tulb_form::kAttrStoredProperties;

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const VxComponentHost& host()
{
    return *vxComponentHost();
}

// A stored text in UTF-8; a value past U+10FFFF, which has none, as
// U+FFFD.
std::string utf8Text(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
        vxutf8::append(out, c <= 0x10FFFF ? static_cast<uint32_t>(c) : 0xFFFDu);
    return out;
}

std::string textOf(EXTfldval& value)
{
    str255 text;
    value.getChar(text, 0);
    return narrowText(text);
}

void assign(EXTfldval& out, const PropertyValue& value)
{
    if (const qlong* number = std::get_if<qlong>(&value)) {
        out.setLong(*number);
        return;
    }
    if (const BinaryValue* binary = std::get_if<BinaryValue>(&value)) {
        out.setBinary(fftBinary, reinterpret_cast<const qbyte*>(binary->bytes.data()),
            static_cast<qlong>(binary->bytes.size()), 0);
        return;
    }
    const std::u32string& text = std::get<std::u32string>(value);
    out.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
}

} // namespace

// The window object of a field window: the window layer hands it every
// message of the window, and it passes them to the component as the web
// client does, keys turned into qkey values as the plug-in makes them.
class FieldWindowProc : public WNDprocClass {
public:
    explicit FieldWindowProc(HostedField& field)
        : m_field(field)
    {
    }

    qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo*) override
    {
        if (!m_field.componentLink())
            return 0;
        switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP: {
            // A key the component sends to its own window (the auto tab)
            // carries its qkey in lParam and no virtual key: logged, then
            // passed back to the component as the web client would.
            if (wParam == 0 && lParam) {
                const qkey sent = *reinterpret_cast<const qkey*>(lParam);
                m_field.logKeyToWindow(sent);
                qkey copy = sent;
                return m_field.send(static_cast<qlong>(message), 0, reinterpret_cast<LPARAM>(&copy));
            }
            const vchar v = IsVirtChar(static_cast<unsigned int>(wParam));
            if (!v)
                return 1;
            qkey key(v);
            key.setCurrentKeyState();
            return m_field.send(static_cast<qlong>(message), 0, reinterpret_cast<LPARAM>(&key));
        }
        case WM_CHAR: {
            qkey key(static_cast<unsigned int>(wParam), static_cast<qulong>(lParam));
            key.setCurrentKeyState();
            // Tab, Return and Escape came as key-downs of their own, as in
            // the web client: a character of them is not taken again.
            const vchar v = key.getVChar();
            if (v == vcTab || v == vcReturn || v == vcEnter || v == vcEscape)
                return 0;
            return m_field.send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&key));
        }
        case WM_NULL:
            // The capture timer's tick, passed on as the web client does.
            m_field.countCaptureTick();
            return host().send(m_field.componentLink(), window, 0, wParam, lParam);
        default:
            // A component's child windows made with the field's window
            // object (a popup list, an edit part) reach it with their own
            // window, as in the web client.
            return host().send(m_field.componentLink(), window, static_cast<qlong>(message), wParam, lParam);
        }
    }

private:
    HostedField& m_field;
};

namespace {

// The session's top window stands for the page that holds the fields: a
// close asked for by input (Alt+F4 in a field) leaves it open, as the
// page stays while the session lasts.
LRESULT CALLBACK topWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerClasses()
{
    static const bool done = [] {
        WNDCLASSW topClass {};
        topClass.lpfnWndProc = topWindowProc;
        topClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        topClass.lpszClassName = reinterpret_cast<LPCWSTR>(kTopClass);
        RegisterClassW(&topClass);
        return true;
    }();
    (void)done;
}

void putText(EXTqlist& list, qlong row, qshort column, const char* text)
{
    EXTfldval cell;
    const std::u32string wide = widen(text);
    cell.setChar(reinterpret_cast<const qulong*>(wide.data()), static_cast<qlong>(wide.size()));
    list.putColVal(row, column, cell);
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong value)
{
    EXTfldval cell;
    cell.setLong(value);
    list.putColVal(row, column, cell);
}

} // namespace

void addHostFontsAndStyles(tTULBinst* inst)
{
    EXTqlist fonts(listOrdinary);
    fonts.addCol(fftCharacter, 0, 100, nullptr);
    for (const char* name : kHostFonts)
        putText(fonts, fonts.insertRow(fonts.rowCnt() + 1, nullptr, 0), 1, name);

    // Columns of a style: 2 the name, 4 the mask of what it sets (1 font,
    // 2 size, 4 style, 8 justification, 16 text colour), 5 one row of
    // values (1 in use, 2 font, 3 size, 4 style, 5 justification, 7 colour).
    EXTqlist styles(listOrdinary);
    for (qshort column = 1; column <= 5; ++column)
        styles.addCol(column == 2 ? fftCharacter : column == 5 ? fftList : fftInteger, 0, 0, nullptr);
    const struct {
        const char* name;
        qlong mask;
        const char* font;
        qlong size;
        qlong style;
        qlong colour;
    } rows[] = {
        { kHostStyleHeading, 0x17, "Arial", 14, 1, 0x000080 },
        { kHostStyleCode, 0x03, "Courier New", 10, 0, 0 },
    };
    for (const auto& r : rows) {
        const qlong row = styles.insertRow(styles.rowCnt() + 1, nullptr, 0);
        putText(styles, row, 2, r.name);
        putLong(styles, row, 4, r.mask);
        EXTqlist values(listOrdinary);
        for (qshort column = 1; column <= 7; ++column)
            values.addCol(column == 2 ? fftCharacter : fftInteger, 0, 0, nullptr);
        values.insertRow(1, nullptr, 0);
        putLong(values, 1, 1, 1);
        putText(values, 1, 2, r.font);
        putLong(values, 1, 3, r.size);
        putLong(values, 1, 4, r.style);
        putLong(values, 1, 5, 0);
        putLong(values, 1, 7, r.colour);
        EXTfldval list;
        list.setList(&values, 0);
        styles.putColVal(row, 5, list);
    }
    vxComponentHost()->setFontsAndStyles(inst, &fonts, &styles);
}

std::u32string widen(const std::string& text)
{
    return vxhost::decodeUtf8(text);
}

std::string narrowText(const strxxx& text)
{
    std::string out;
    for (qshort i = 1; i <= text.length(); ++i)
        vxutf8::append(out, text[i]);
    return out;
}

std::string describe(const PropertyValue& value)
{
    if (const qlong* number = std::get_if<qlong>(&value))
        return std::to_string(*number);
    if (const BinaryValue* binary = std::get_if<BinaryValue>(&value))
        return "(" + std::to_string(binary->bytes.size()) + " bytes)";
    return "\"" + utf8Text(std::get<std::u32string>(value)) + "\"";
}

// ---------------------------------------------------------------- session

HostSession::HostSession(int width, int height)
{
    TULB_InitInstance();
    // The instance's host module is the runtime's own library, so that the
    // loader finds component libraries by bare name beside it: the program's
    // folder in a build, lib/ of an installed tree.
    m_inst = TULB_Create(vxModuleOfAddress(reinterpret_cast<const void*>(&TULB_Create)), nullptr, nullptr);
    if (m_inst) {
        addHostIconPage(m_inst);
        addHostFontsAndStyles(m_inst);
        for (const qlong icon : { 200, 202, 206 })
            m_iconHolders.push_back(std::make_unique<EXTBMPref>(icon, 0, m_inst));
    }
    registerClasses();
    RECT frame { 0, 0, width, height };
    AdjustWindowRectEx(&frame, WS_POPUP, FALSE, 0);
    m_top = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kTopClass), reinterpret_cast<LPCWSTR>(u"host"),
        WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, frame.right - frame.left, frame.bottom - frame.top, nullptr,
        nullptr, nullptr, nullptr);
}

HostSession::~HostSession()
{
    if (m_top)
        DestroyWindow(m_top);
    m_iconHolders.clear();
    if (m_inst) {
        vxComponentHost()->freeIconCache(m_inst);
        TULB_Delete(m_inst);
    }
}

void HostSession::pump()
{
    vxPumpUntilIdle();
}

// ---------------------------------------------------------------- field

HostedField::HostedField(HostSession& session, std::string library, std::string component, int fieldNumber)
    : m_session(session)
    , m_library(std::move(library))
    , m_component(std::move(component))
    , m_fieldNumber(fieldNumber)
{
    // What the web client answers for a new, enabled and active field.
    m_properties[kPropEnabled] = qlong { 1 };
    m_properties[kPropActive] = qlong { 1 };
    // Colours of a new field as a form stores them: window text on the
    // window colour, the buttons on the default colour (they show it as
    // button face); back pattern 1 fills with the back colour.
    const bool button = m_component == "Push Button" || m_component == "Check Box" || m_component == "Radio Group";
    m_properties[-464] = qlong { static_cast<qlong>(kColorWindowText) };
    m_properties[kPropTextColor] = qlong { static_cast<qlong>(kColorWindowText) };
    m_properties[-416] = qlong { static_cast<qlong>(button ? kColorDefault : kColorWindow) };
    m_properties[-417] = qlong { 1 };
}

HostedField::~HostedField()
{
    destroyField();
}

tTULBinst* HostedField::instance()
{
    return m_session.instance();
}

bool HostedField::create(int left, int top, int width, int height)
{
    m_proc = std::make_unique<FieldWindowProc>(*this);
    qrect rect { left, top, left + width - 1, top + height - 1 };
    WNDborderStruct border {};
    // Every message reaches the field's procedure, typed characters too,
    // as the web client's form objects take them.
    m_window = static_cast<HWND>(WNDcreateWindow(
        m_session.top(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, kWNDflagRouteAll, m_proc.get(), &rect, &border));
    if (!m_window)
        return false;
    if (!host().registerObject(this)) {
        WNDdestroyWindow(m_window);
        m_window = nullptr;
        return false;
    }
    m_registered = true;
    const std::u32string library = widen(m_library);
    const std::u32string component = widen(m_component);
    m_link = host().attach(
        this, reinterpret_cast<const qchar*>(library.c_str()), reinterpret_cast<const qchar*>(component.c_str()));
    if (!m_link || host().componentId(m_link) == 0)
        return false;
    for (const auto& [id, value] : m_stored)
        m_properties[id] = value;
    // The attribute row carries the stored properties as the server sends
    // them: column 101 holds a count and the ids (32-bit big-endian), the
    // columns after it the values. Construct applies them between the two
    // property-load notices.
    crbtype* row = CRBcreate();
    if (row) {
        std::vector<qbyte> ids(4 + 4 * m_stored.size());
        auto put = [&](size_t at, qulong value) {
            for (int i = 0; i < 4; ++i)
                ids[at + static_cast<size_t>(i)] = static_cast<qbyte>(value >> (24 - 8 * i));
        };
        put(0, static_cast<qulong>(m_stored.size()));
        for (size_t i = 0; i < m_stored.size(); ++i)
            put(4 + 4 * i, static_cast<qulong>(static_cast<qlong>(m_stored[i].first)));
        EXTfldval list;
        list.setBinary(fftBinary, ids.data(), static_cast<qlong>(ids.size()), 0);
        CRBsetData(row, kAttrStoredProperties, list.getFldVal());
        for (size_t i = 0; i < m_stored.size(); ++i) {
            EXTfldval cell;
            assign(cell, m_stored[i].second);
            CRBsetData(row, static_cast<qshort>(kAttrStoredProperties + 1 + i), cell.getFldVal());
        }
    }
    host().construct(m_link, m_window, row);
    if (row)
        CRBdestroy(row);
    m_setup = true;
    return true;
}

void HostedField::destroyField()
{
    if (m_link) {
        if (m_window)
            host().destruct(m_link, m_window);
        host().detach(m_link);
        m_link = nullptr;
    }
    // Unregistering an object that is not registered does nothing.
    host().unregisterObject(this);
    m_registered = false;
    if (m_window) {
        WNDdestroyWindow(m_window);
        m_window = nullptr;
    }
}

qlong HostedField::send(qlong message, WPARAM wParam, LPARAM lParam)
{
    if (!m_link)
        return 0;
    return host().send(m_link, m_window, message, wParam, lParam);
}

bool HostedField::setProperty(qlong id, const PropertyValue& value)
{
    if (!m_link)
        return false;
    EXTfldval cell;
    assign(cell, value);
    return host().setPropertyById(m_link, m_window, id, cell);
}

std::string HostedField::getProperty(qlong id)
{
    EXTfldval out;
    if (!m_link || !host().getPropertyById(m_link, m_window, id, out))
        return "(none)";
    return textOf(out);
}

bool HostedField::callMethod(qlong id, const std::vector<PropertyValue>& arguments, std::string& result)
{
    result = "(none)";
    if (!m_link)
        return false;
    std::vector<EXTfldval> values(arguments.size());
    std::vector<tag_EXTParamInfo> params(arguments.size());
    for (size_t index = 0; index < arguments.size(); ++index) {
        assign(values[index], arguments[index]);
        params[index] = tag_EXTParamInfo {};
        params[index].id = id;
        params[index].type = std::holds_alternative<qlong>(arguments[index]) ? fftInteger
            : std::holds_alternative<BinaryValue>(arguments[index])          ? fftBinary
                                                                             : fftCharacter;
        params[index].value = values[index].getFldVal();
        params[index].number = static_cast<qbyte>(index + 1);
        params[index].next = index + 1 < arguments.size() ? &params[index + 1] : nullptr;
    }
    EXTfldval out;
    const bool taken = host().callMethod(m_link, m_window, id, nullptr, params.empty() ? nullptr : params.data(), out);
    m_session.pump();
    if (taken && !out.isEmpty())
        result = textOf(out);
    return taken;
}

void HostedField::setPrimaryBytes(const std::string& bytes, bool picture)
{
    EXTfldval value;
    value.setBinary(picture ? fftPicture : fftBinary, reinterpret_cast<const qbyte*>(bytes.data()),
        static_cast<qlong>(bytes.size()), 0);
    setPrimaryValue(value);
}

void HostedField::setPrimaryText(const std::u32string& text)
{
    EXTfldval value;
    value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
    setPrimaryValue(value);
}

void HostedField::setPrimaryValue(EXTfldval& value)
{
    if (!m_link)
        return;
    // The column info of the variable that the data name names, if the
    // form has one; else none.
    crbFieldInfo info {};
    const auto name = m_properties.find(kPropDataName);
    if (name != m_properties.end() && std::holds_alternative<std::u32string>(name->second)) {
        const auto column = m_columns.find(lowered(utf8Text(std::get<std::u32string>(name->second))));
        if (column != m_columns.end())
            info = column->second;
    }
    host().setPrimaryData(m_link, value, info);
}

qlong HostedField::fetchDataChange(std::string& value)
{
    value.clear();
    if (!m_link)
        return 0;
    EXTfldval out;
    const qlong state = host().fetchDataChange(m_link, out);
    if (state >= 2 && state <= 5)
        value = textOf(out);
    return state;
}

void HostedField::setFocus(bool in)
{
    m_focus = in;
    if (in)
        SetFocus(m_window);
    send(kMsgFocus, in ? 1 : 0, 0);
}

void HostedField::setEnabled(bool on)
{
    m_properties[kPropEnabled] = qlong { on ? 1 : 0 };
}

void HostedField::setEnabledState(bool enabled)
{
    setEnabled(enabled);
    send(enabled ? kMsgEnabled : kMsgDisabled, 0, 0);
}

void HostedField::pressKey(const qkey& key)
{
    qkey copy = key;
    send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&copy));
    send(WM_KEYUP, 0, reinterpret_cast<LPARAM>(&copy));
}

void HostedField::mouse(UINT message, int x, int y)
{
    const LPARAM point = static_cast<LPARAM>((static_cast<qulong>(y & 0xFFFF) << 16) | static_cast<qulong>(x & 0xFFFF));
    send(message, message == WM_MOUSEMOVE ? 0 : MK_LBUTTON, point);
}

int HostedField::captureTicks(int x, int y, DWORD milliseconds)
{
    POINT point { x, y };
    ClientToScreen(m_window, &point);
    SetCursorPos(point.x, point.y);
    const int before = m_captureTicks;
    vxClockAdvance(milliseconds);
    m_session.pump();
    return m_captureTicks - before;
}

void HostedField::resize(int width, int height)
{
    SetWindowPos(m_window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_session.pump();
}

void HostedField::bindColumn(const std::string& name, ffttype type, qbyte subtype, qlong length)
{
    m_columns[lowered(name)] = crbFieldInfo { type, subtype, length };
}

void HostedField::setVariable(const std::string& name, EXTfldval& value)
{
    auto cell = std::make_unique<EXTfldval>();
    *cell = value;
    m_variables[lowered(name)] = std::move(cell);
}

fldval* HostedField::variableCell(strxxx& name, bool)
{
    const auto found = m_variables.find(lowered(narrowText(name)));
    return found == m_variables.end() ? nullptr : found->second->getFldVal();
}

bool HostedField::variableInfo(strxxx& name, crbFieldInfo& info)
{
    const auto found = m_columns.find(lowered(narrowText(name)));
    if (found == m_columns.end())
        return false;
    info = found->second;
    return true;
}

std::vector<std::string> HostedField::stateTables()
{
    std::vector<std::string> rows;
    auto row = [&](const std::string& text) { rows.push_back(text); };
    // The caret of the thread (one at a time), where it stands.
    POINT at {};
    if (GetCaretPos(&at))
        row("caret\t" + std::to_string(at.x) + "\t" + std::to_string(at.y));
    else
        row("caret\tnone");
    row(std::string("capture\tmouse\t") + (m_window && WNDhasCapture(m_window, kWNDcaptureMouse) ? "yes" : "no"));
    row(std::string("capture\tkeyboard\t") + (m_window && WNDhasCapture(m_window, kWNDcaptureKeyboard) ? "yes" : "no"));
    for (const int bar : { SB_HORZ, SB_VERT }) {
        SCROLLINFO info {};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        const char* name = bar == SB_HORZ ? "horizontal" : "vertical";
        if (m_window && GetScrollInfo(m_window, bar, &info))
            row(std::string("scroll\t") + name + "\t" + std::to_string(info.nMin) + "\t" + std::to_string(info.nMax)
                + "\t" + std::to_string(info.nPage) + "\t" + std::to_string(info.nPos));
        else
            row(std::string("scroll\t") + name + "\tnone");
    }
    qHandleInfo* block = nullptr;
    ECOclipboardGetText(block);
    if (block) {
        std::string text = "\"";
        const auto* chars = reinterpret_cast<const qchar*>(block->data);
        for (qlong i = 0; i < block->len / static_cast<qlong>(sizeof(qchar)); ++i)
            text.push_back(chars[i] >= 32 && chars[i] < 127 ? static_cast<char>(chars[i]) : '?');
        row("clipboard\t" + text + "\"");
        HANglobalFree(block);
    } else {
        row("clipboard\tnone");
    }
    row("beeps\t" + std::to_string(vxBeepCount()));
    return rows;
}

bool HostedField::snapshot(const std::string& path)
{
    RedrawWindow(m_session.top(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    m_session.pump();
    std::u16string wide(path.begin(), path.end());
    return vxWindowSnapshotPNG(m_session.top(), reinterpret_cast<LPCWSTR>(wide.c_str())) != FALSE;
}

qulong HostedField::pixel(int x, int y)
{
    // The whole top window is painted again, so that a transparent field
    // is drawn over its parent's fresh background.
    RedrawWindow(m_session.top(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    m_session.pump();
    return shownPixel(x, y);
}

qulong HostedField::shownPixel(int x, int y)
{
    HDC dc = GetDC(m_window);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(m_window, dc);
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

bool HostedField::getProperty(qshort id, fldval& value)
{
    const auto found = m_properties.find(id);
    if (found == m_properties.end())
        return false;
    EXTfldval wrapper(&value);
    assign(wrapper, found->second);
    return true;
}

bool HostedField::setProperty(qshort id, fldval& value)
{
    EXTfldval wrapper(&value);
    ffttype type {};
    wrapper.getType(type, nullptr);
    PropertyValue stored;
    if (type == fftCharacter) {
        str255 text;
        wrapper.getChar(text, 0);
        std::u32string chars;
        for (qshort i = 1; i <= text.length(); ++i)
            chars.push_back(static_cast<char32_t>(text[i]));
        stored = chars;
    } else {
        stored = wrapper.getLong();
    }
    const bool changed = m_properties.count(id) == 0 || m_properties[id] != stored;
    m_properties[id] = stored;
    if (!changed || !m_setup || !m_link)
        return true;
    // The web client tells the field of its colours and text look changing.
    if (id == -464 || id == -416 || id == -417 || id == -1019) {
        send(kMsgColoursChanged, 0, 0);
    } else if (id == kPropTextColor) {
        GDItextSpecStruct look {};
        send(kMsgGetTextSpec, 0, reinterpret_cast<LPARAM>(&look));
        look.textColor = static_cast<qcol>(std::get<qlong>(stored));
        send(kMsgTextSpec, 0, reinterpret_cast<LPARAM>(&look));
    }
    return true;
}

bool HostedField::raiseEvent(qlong eventId, const strxxx& eventName, lsttype* parameters, const qkey&, bool executeNow)
{
    RaisedEvent event;
    event.id = eventId;
    event.name = narrowText(eventName);
    if (parameters) {
        EXTqlist list(parameters);
        for (qlong row = 1; row <= list.rowCnt(); ++row) {
            EXTfldval name;
            EXTfldval value;
            list.getColVal(row, 1, name);
            list.getColVal(row, 2, value);
            event.parameters.emplace_back(textOf(name), textOf(value));
        }
        list = qnil;
    }
    m_events.push_back(std::move(event));
    if (executeNow && m_eventHandler) {
        // A copy: the handler may raise further events.
        const RaisedEvent logged = m_events.back();
        m_eventHandler(logged);
    }
    return true;
}

} // namespace componenthost
