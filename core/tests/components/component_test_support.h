/*
 * Gives component tests a live instance, a fake form object and a view of a library's message log,
 * all of which record what happens so that a test can compare it afterwards. ComponentTest creates
 * the instance ahead of the test body and collects error texts. A test then builds a StandInObject
 * on that instance, registers it with the host and can attach a component to it. The host calls
 * the object's overrides, which answer from maps and flags the test fills and store requests in
 * members the test reads. The object holds a bare pointer to the instance, so it has to be
 * destroyed first.
 */
#pragma once

// Shared fixture of the component tests: an instance whose error callback
// is recorded, a stand-in form object registered through the host entry,
// and access to the test component library's message log.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "instance/tulb_inst.h"
#include "testsupport/value_text.h"
#include "tulbmain/component_object.h"
#include "tulbmain/crb.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_instance.h"
#include "vx/win_module.h"

namespace componenttest {

// Widens one char to one char32_t without decoding, so it suits ASCII text; a two-byte UTF-8
// letter would come out as two characters.
inline std::u32string q(const std::string& text)
{
    return std::u32string(text.begin(), text.end());
}

// The result points into the string's own buffer. Keep the string in a named variable for as long
// as the pointer is used, as attach() does.
inline const qchar* qp(const std::u32string& text)
{
    return reinterpret_cast<const qchar*>(text.c_str());
}

using testsupport::narrow;
using testsupport::textOf;

// Replaces the content of out: it is emptied, given the standard character set, and then filled
// one character at a time.
inline void setText(strxxx& out, const std::string& text)
{
    // Without this the new text would be appended to whatever out held before.
    out.set();
    out.setcset(kCsetStandard);
    for (const char c : text)
        out.concat(static_cast<qulong>(static_cast<unsigned char>(c)), kCsetStandard);
}

// Overload for a bare fldval: it wraps the value and hands it to the testsupport version, so both
// kinds of value are rendered by the same rules.
inline std::string textOf(fldval& value)
{
    EXTfldval wrapper(&value);
    return textOf(wrapper);
}

// What the event path got from ECOsendEvent.
struct RaisedEvent {
    qlong id = 0;
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;
    bool executeNow = false;
};

// A form object as the component host interface sees it.
class StandInObject : public ComponentObject {
public:
    StandInObject(tTULBinst* inst, HWND window, qlong type, qlong fieldNumber)
        : m_inst(inst)
        , m_window(window)
        , m_type(type)
        , m_fieldNumber(fieldNumber)
    {
    }
    // Detaches first, while the object is still registered, and unregisters last. Registering is
    // left to the test; the constructor does not do it.
    ~StandInObject() override
    {
        if (m_link)
            vxComponentHost()->detach(m_link);
        vxComponentHost()->unregisterObject(this);
    }

    // Returns false when the host gives back no link. The two texts are locals because the
    // pointers passed on must stay valid during the call.
    bool attach(const std::string& library, const std::string& component)
    {
        const auto libraryText = q(library);
        const auto componentText = q(component);
        m_link = vxComponentHost()->attach(this, qp(libraryText), qp(componentText));
        return m_link != nullptr;
    }
    void detach()
    {
        vxComponentHost()->detach(m_link);
        // Clearing the link keeps the destructor from detaching the same component a second time.
        m_link = nullptr;
    }
    tTULBcomp* link() const { return m_link; }
    // As a form object whose window is destroyed under it while it stays
    // registered.
    void loseWindow() { m_window = nullptr; }

    tTULBinst* instance() override { return m_inst; }
    // The address of a private member serves as a form identity that is non-null and differs
    // between live objects; there is no form behind it.
    void* form() override { return &m_formMarker; }
    HWND window() override { return m_window; }
    qlong objectType() override { return m_type; }
    qlong fieldNumber() override { return m_fieldNumber; }
    tTULBcomp* componentLink() override { return m_link; }
    bool isSetup() override { return true; }
    bool hasFocus() override { return m_focus; }
    bool isOnFrontForm() override { return m_onFrontForm; }
    bool isLiveObject() override { return false; }
    void setEnabled(bool on) override { m_enabled = on; }
    bool isOpaque() override { return false; }
    // An id that was not set answers false and leaves value untouched. A known one comes back as
    // character data, whatever type it was set with.
    bool getProperty(qshort id, fldval& value) override
    {
        if (!m_properties.count(id))
            return false;
        str255 text;
        setText(text, m_properties[id]);
        EXTfldval wrapper(&value);
        wrapper.setChar(text, 0);
        return true;
    }
    // Accepts any id and keeps the value as text, so tests compare strings and the original data
    // type is lost.
    bool setProperty(qshort id, fldval& value) override
    {
        m_properties[id] = textOf(value);
        return true;
    }
    bool hasEvent(qlong eventId) override { return m_events.count(eventId) != 0; }
    bool variableInfo(strxxx&, crbFieldInfo&) override { return false; }
    // Copies the event into plain strings, since the list and its values belong to the call, and
    // answers true for each event.
    bool raiseEvent(qlong eventId, const strxxx& eventName, lsttype* parameters, const qkey&, bool executeNow) override
    {
        RaisedEvent event;
        event.id = eventId;
        event.name = narrow(eventName);
        event.executeNow = executeNow;
        if (parameters) {
            EXTqlist list(parameters);
            // List rows count from 1. Column 1 holds the parameter's name and column 2 its value,
            // so a list of two rows gives two pairs in order.
            for (qlong row = 1; row <= list.rowCnt(); ++row) {
                EXTfldval name;
                EXTfldval value;
                list.getColVal(row, 1, name);
                list.getColVal(row, 2, value);
                event.parameters.emplace_back(textOf(*name.getFldVal()), textOf(*value.getFldVal()));
            }
            list = qnil;
        }
        // Kept before the callback runs, so onEvent can already find this event at the end of
        // raised.
        raised.push_back(event);
        if (onEvent)
            onEvent();
        return true;
    }
    void destroy() override { destroyed = true; }
    // Creates no window. It notes parent, owner and a fixed choice of attribute columns as text,
    // replacing what an earlier call left.
    HWND createComponentField(HWND parent, crbtype* attributes, ComponentObject* owner) override
    {
        childParent = parent;
        childOwner = owner;
        childColumns.clear();
        // These columns are read as whole numbers and the two further down as characters; both end
        // up as strings under their column number.
        for (const qshort column : { 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 20, 32, 42, 47 })
            childColumns[column] = std::to_string(CRBgetLong(attributes, column));
        for (const qshort column : { 45, 46 }) {
            EXTfldval text;
            CRBgetData(attributes, column, fftCharacter, 0, text.getFldVal());
            childColumns[column] = textOf(text);
        }
        // A made-up, non-null handle, which tells the caller that the field exists. It must not be
        // used as a real window.
        return reinterpret_cast<HWND>(static_cast<intptr_t>(0x999));
    }

    // hasEvent() looks for the key alone, so an entry mapped to false still counts as present.
    std::map<qlong, bool> m_events;
    std::map<qshort, std::string> m_properties;
    bool m_onFrontForm = true;
    bool m_focus = false;
    bool m_enabled = true;
    bool destroyed = false;
    std::vector<RaisedEvent> raised;
    // Run for each event after it is kept, inside the component's call, as
    // an event method that runs at once.
    std::function<void()> onEvent;
    HWND childParent = nullptr;
    ComponentObject* childOwner = nullptr;
    std::map<qshort, std::string> childColumns;

private:
    tTULBinst* m_inst;
    HWND m_window;
    qlong m_type;
    qlong m_fieldNumber;
    tTULBcomp* m_link = nullptr;
    int m_formMarker = 0;
};

// Holds a library loaded by the test itself, so that its statics (the
// message log) outlive the loader's own reference.
class LibraryLog {
public:
    // If the library does not load, the three function pointers stay null and each accessor falls
    // back to its default.
    explicit LibraryLog(const char* name)
    {
        std::u16string wide(name, name + std::char_traits<char>::length(name));
        m_module = LoadLibraryW(reinterpret_cast<LPCWSTR>(wide.c_str()));
        if (m_module) {
            m_log = reinterpret_cast<const char* (*)()>(GetProcAddress(m_module, "vxCompTestLog"));
            m_clear = reinterpret_cast<void (*)()>(GetProcAddress(m_module, "vxCompTestClearLog"));
            m_objectsSeen = reinterpret_cast<int (*)()>(GetProcAddress(m_module, "vxCompTestObjectsSeen"));
        }
        // The log lives in the library and may hold messages from earlier use, so each holder
        // starts by emptying it.
        clear();
    }
    ~LibraryLog()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    LibraryLog(const LibraryLog&) = delete;
    LibraryLog& operator=(const LibraryLog&) = delete;

    // True once the library is loaded and exports its log function; a missing clear or counter
    // function does not show here.
    bool loaded() const { return m_log != nullptr; }
    HMODULE module() const { return m_module; }
    // Copies the library's text, so the result stays valid after a later clear or unload.
    std::string text() const { return m_log ? m_log() : std::string(); }
    // Library-wide messages since the last clear that found an object.
    int objectsSeen() const { return m_objectsSeen ? m_objectsSeen() : -1; }
    void clear()
    {
        if (m_clear)
            m_clear();
    }

private:
    HMODULE m_module = nullptr;
    const char* (*m_log)() = nullptr;
    void (*m_clear)() = nullptr;
    int (*m_objectsSeen)() = nullptr;
};

// An instance created as the plug-in creates it, with a recorded error
// callback; its host module is the test program, so component libraries are
// looked for in the output folder.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Library-wide setup comes before the first instance is created. The callback is set after
        // the null check, because host() needs an instance.
        TULB_InitInstance();
        m_inst = TULB_Create(nullptr, nullptr, nullptr);
        ASSERT_NE(m_inst, nullptr);
        m_inst->host().errorProc = &ComponentTest::recordError;
        m_inst->host().userData = this;
    }
    void TearDown() override { TULB_Delete(m_inst); }

    // Static because the host takes a plain function pointer; userData, set in SetUp(), leads back
    // to the running test. Characters are cut to their low byte, and a null text is recorded as an
    // empty message.
    static qbyte recordError(const qchar*, const qchar* text, void* userData, qbyte)
    {
        std::string message;
        for (; text && *text; ++text)
            message.push_back(static_cast<char>(*text));
        static_cast<ComponentTest*>(userData)->m_errors.push_back(message);
        return 1;
    }

    tTULBinst* m_inst = nullptr;
    std::vector<std::string> m_errors;
};

} // namespace componenttest
