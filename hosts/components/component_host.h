#pragma once

// The component test host: drives a component library headlessly through
// tulbmain's real loader, as the web client would. A HostSession holds a
// real instance and a top window; each HostedField is a field window with a
// stand-in form object registered through the runtime's host entry, with a
// built-in property store, an event log and the state the web client keeps
// for a field. Input given to the field window as platform messages is
// turned into what the web client sends the component.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/component_object.h"
#include "tulbmain/crb.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/qkey.h"
#include "vx/win_types.h"

class EXTBMPref;
class EXTfldval;
struct fldval;

namespace componenthost {

// The bytes of a binary property (a printing control's report data), as
// they are.
struct BinaryValue {
    std::string bytes;
    friend bool operator==(const BinaryValue&, const BinaryValue&) = default;
};

// A stored or assigned property: a number, a text or bytes.
using PropertyValue = std::variant<qlong, std::u32string, BinaryValue>;

struct RaisedEvent {
    qlong id = 0;
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;
};

class HostSession;
class FieldWindowProc;

class HostedField : public ComponentObject {
public:
    HostedField(HostSession& session, std::string library, std::string component, int fieldNumber);
    ~HostedField() override;
    HostedField(const HostedField&) = delete;
    HostedField& operator=(const HostedField&) = delete;

    // Makes the window at the rectangle (in the top window), links the
    // component, sends construct, then the property load with the stored
    // properties. False when the window cannot be made or the component is
    // unknown.
    bool create(int left, int top, int width, int height);
    void destroyField();

    // Properties the web client holds for the field before construct.
    void storeProperty(qshort id, PropertyValue value) { m_stored.emplace_back(id, std::move(value)); }

    // What the web client does with a field.
    bool setProperty(qlong id, const PropertyValue& value);
    // The component's answer (a text), or "(none)" when it gives none.
    std::string getProperty(qlong id);
    // A method of the component by id, with the arguments in order; the
    // result's text in `result` ("(none)" when the method sets none). False
    // when the component does not take the call.
    bool callMethod(qlong id, const std::vector<PropertyValue>& arguments, std::string& result);
    void setPrimaryText(const std::u32string& text);
    // Primary data as bytes, as they are (a JPEG file's), in a binary value,
    // or in a picture value when `picture` (a shared picture's bytes).
    void setPrimaryBytes(const std::string& bytes, bool picture = false);
    void setPrimaryValue(EXTfldval& value);
    // ECM_GETDATACHANGE, then, for 2 to 5, ECM_GETPRIMARYDATA: the state
    // and the fetched value as text.
    qlong fetchDataChange(std::string& value);
    qlong send(qlong message, WPARAM wParam, LPARAM lParam);
    // Focus message 28681 (and the host's own focus bit).
    void setFocus(bool in);
    // Enabled (1026) or disabled (1027), with the host's -514 kept in step.
    void setEnabledState(bool enabled);

    // A key as the plug-in makes it, sent as key down (256) and key up (257).
    void pressKey(const qkey& key);
    // Left button messages at a point of the field's client area.
    void mouse(UINT message, int x, int y);
    // Puts the mouse at a client point, steps the virtual clock and runs
    // the queue: while the field holds mouse capture, the window layer's
    // capture timer sends it ticks (message 0) with that point; the timer
    // fires at most every 10 ms of the clock. The ticks the component got.
    int captureTicks(int x, int y, DWORD milliseconds);
    void countCaptureTick() { ++m_captureTicks; }
    // Resizes the field window, as a form does; the component gets the
    // size message through the window layer.
    void resize(int width, int height);

    // A variable of the form with its column info: the data name of a
    // field bound to it gives the component its type and length, and
    // primary data comes with that info.
    void bindColumn(const std::string& name, ffttype type, qbyte subtype, qlong length);
    // A variable of the form that a component reaches by name (a combo
    // box's $listname): the host keeps its own copy of the value.
    void setVariable(const std::string& name, EXTfldval& value);

    // State tables, one line a row, tab-separated: the caret, the captures,
    // the scroll bars, the clipboard text and the beeps so far.
    std::vector<std::string> stateTables();

    // Paints the field (and the top window) and writes a PNG.
    bool snapshot(const std::string& path);
    // The colour of a client pixel after painting, as 0xRRGGBB.
    qulong pixel(int x, int y);
    // The colour of a client pixel as it stands, without painting (what a
    // component drew outside painting), as 0xRRGGBB.
    qulong shownPixel(int x, int y);

    // Keys the component sent to its own window (the auto tab).
    const std::vector<qkey>& keysToWindow() const { return m_keysToWindow; }
    void logKeyToWindow(const qkey& key) { m_keysToWindow.push_back(key); }

    const std::vector<RaisedEvent>& events() const { return m_events; }
    void clearEvents() { m_events.clear(); }
    // Client code run for each event raised to execute at once, after it is
    // logged, as an event method that calls back into the field does.
    void setEventHandler(std::function<void(const RaisedEvent&)> handler) { m_eventHandler = std::move(handler); }
    const std::map<qshort, PropertyValue>& hostProperties() const { return m_properties; }

    // ComponentObject
    tTULBinst* instance() override;
    void* form() override { return &m_formMarker; }
    HWND window() override { return m_window; }
    qlong objectType() override { return 2; }
    qlong fieldNumber() override { return m_fieldNumber; }
    tTULBcomp* componentLink() override { return m_link; }
    bool isSetup() override { return m_setup; }
    bool hasFocus() override { return m_focus; }
    bool isOnFrontForm() override { return true; }
    bool isLiveObject() override { return false; }
    void setEnabled(bool on) override;
    bool isOpaque() override { return true; }
    bool getProperty(qshort id, fldval& value) override;
    bool setProperty(qshort id, fldval& value) override;
    bool hasEvent(qlong) override { return true; }
    bool variableInfo(strxxx& name, crbFieldInfo& info) override;
    fldval* variableCell(strxxx& name, bool changed) override;
    bool raiseEvent(
        qlong eventId, const strxxx& eventName, lsttype* parameters, const qkey& key, bool executeNow) override;
    void destroy() override { }
    HWND createComponentField(HWND, crbtype*, ComponentObject*) override { return nullptr; }

private:
    HostSession& m_session;
    std::string m_library;
    std::string m_component;
    int m_fieldNumber;
    HWND m_window = nullptr;
    std::unique_ptr<FieldWindowProc> m_proc;
    tTULBcomp* m_link = nullptr;
    bool m_registered = false;
    bool m_setup = false;
    bool m_focus = false;
    std::vector<std::pair<qshort, PropertyValue>> m_stored;
    std::map<qshort, PropertyValue> m_properties;
    std::vector<RaisedEvent> m_events;
    std::function<void(const RaisedEvent&)> m_eventHandler;
    std::vector<qkey> m_keysToWindow;
    int m_captureTicks = 0;
    std::map<std::string, crbFieldInfo> m_columns;
    std::map<std::string, std::unique_ptr<EXTfldval>> m_variables;
    int m_formMarker = 0;
};

class HostSession {
public:
    // width and height of the top window's client area.
    HostSession(int width, int height);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    bool ready() const { return m_inst && m_top; }
    tTULBinst* instance() const { return m_inst; }
    HWND top() const { return m_top; }
    // Runs the message queue until it is idle.
    void pump();

private:
    tTULBinst* m_inst = nullptr;
    HWND m_top = nullptr;
    // A page no form claims lives while a reference holds it: the session
    // holds one to each of its icons.
    std::vector<std::unique_ptr<EXTBMPref>> m_iconHolders;
};

// The fonts list the host gives its instance: font number n is the n-th.
inline constexpr const char* kHostFonts[] = { "Arial", "Times New Roman", "Courier New" };
// Its styles: "Heading" sets font Arial, size 14, bold and dark blue text;
// "Code" sets font Courier New and size 10.
inline constexpr const char* kHostStyleHeading = "Heading";
inline constexpr const char* kHostStyleCode = "Code";
void addHostFontsAndStyles(tTULBinst* inst);

// Adds the host's icon page (check images 200 and 206, radio image 202,
// each with its mode cells) to the instance.
void addHostIconPage(tTULBinst* inst);

// Text of a property value for state tables.
std::string describe(const PropertyValue& value);
std::u32string widen(const std::string& text);
// The UTF-8 form of a text of the library (its object, property and method
// names), characters above U+FFFF among them.
std::string narrowText(const strxxx& text);

} // namespace componenthost
