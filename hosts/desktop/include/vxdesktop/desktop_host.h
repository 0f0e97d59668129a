#pragma once

// vxdesktop: a stand-in for the desktop runtime that loads externals. It
// loads an external by file name, sends it component messages with a fresh
// component record, answers its callback tables over the core value and
// list library and the platform layer, and records what the external asked
// of it (trace lines, errors, events, host calls) for tests and scripts.
//
// Only one host exists at a time: the callback tables are plain functions
// that find it through a process global.

#include "desktop/desktop_records.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct fldval;
struct HWND__;

namespace vxdesktop {

// A value as the host shows it: its type and its text (UTF-8); an integer
// or an object value also has its number (the key of an object), a binary
// value its bytes, a list its rows of cell texts.
struct ShownValue {
    qlong type = 20;
    std::string text;
    qlong number = 0;
    std::string bytes;
    std::vector<std::vector<std::string>> rows;
};

// One argument of a message: a text, an integer, an object (by its key), a
// binary value or a list.
struct Argument {
    // Number: `text` is the decimal text; Date: `text` is
    // "YYYY-MM-DD[ HH:MM[:SS[.hh]]]" or "HH:MM[:SS[.hh]]"; Boolean: `integer`
    // 0 or 1; Null: a null value of type `integer`; Empty: an empty value of
    // type `integer` (0: a fresh value of no type); Constant: the host
    // constant of id `integer`.
    enum class Kind { Text, Integer, Empty, Object, Binary, List, Number, Date, Boolean, Null, Constant };
    // A column of a list argument.
    struct Column {
        std::string name;
        qlong type = 21;
        qlong length = 0; // most characters of a character column; 0 for no limit
        bool nullable = false; // list slot 156
        qlong flags = 0; // list slot 160 (0x10000 primary key, 0x100000 sequence)
    };
    Kind kind = Kind::Empty;
    std::string text; // a text (UTF-8), or the bytes of a binary value
    qlong integer = 0; // an integer, or the key of an object
    std::vector<Column> columns;
    // Cell texts of a list, row by row; each is converted to its column's
    // type as it is stored.
    std::vector<std::vector<std::string>> rows;
    // The name of the variable the argument stands for (what the host's
    // value information reports); empty for a plain value.
    std::string name;
    static Argument ofObject(qlong key)
    {
        Argument a;
        a.kind = Kind::Object;
        a.integer = key;
        return a;
    }
    static Argument ofBinary(std::string bytes)
    {
        Argument a;
        a.kind = Kind::Binary;
        a.text = std::move(bytes);
        return a;
    }
    static Argument ofList(std::vector<Column> columns, std::vector<std::vector<std::string>> rows)
    {
        Argument a;
        a.kind = Kind::List;
        a.columns = std::move(columns);
        a.rows = std::move(rows);
        return a;
    }
    static Argument ofText(std::string t)
    {
        Argument a;
        a.kind = Kind::Text;
        a.text = std::move(t);
        return a;
    }
    static Argument ofInteger(qlong n)
    {
        Argument a;
        a.kind = Kind::Integer;
        a.integer = n;
        return a;
    }
    static Argument ofNumber(std::string decimal)
    {
        Argument a;
        a.kind = Kind::Number;
        a.text = std::move(decimal);
        return a;
    }
    static Argument ofDate(std::string stamp)
    {
        Argument a;
        a.kind = Kind::Date;
        a.text = std::move(stamp);
        return a;
    }
    static Argument ofBoolean(bool on)
    {
        Argument a;
        a.kind = Kind::Boolean;
        a.integer = on ? 1 : 0;
        return a;
    }
    static Argument ofNull(qlong type)
    {
        Argument a;
        a.kind = Kind::Null;
        a.integer = type;
        return a;
    }
    static Argument ofEmpty(qlong type)
    {
        Argument a;
        a.kind = Kind::Empty;
        a.integer = type;
        return a;
    }
    static Argument ofConstant(qlong id)
    {
        Argument a;
        a.kind = Kind::Constant;
        a.integer = id;
        return a;
    }
    Argument named(std::string variableName) const
    {
        Argument a = *this;
        a.name = std::move(variableName);
        return a;
    }
};

// A host method call an external made (ECOcallHostMethod): the object, the
// method name and the texts of the parameters 1..n.
struct HostMethodCall {
    qlong objectKey = 0;
    std::string method;
    std::vector<std::string> parameters;
};

// A session an external registered with the host's session list.
struct HostSession {
    std::string name; // upper case
    std::string hostName;
    std::string userName;
};

struct Reply {
    qlong answer = 0;
    bool hasResult = false;
    ShownValue result;
    // Arguments the external flagged as changed (number -> new value).
    std::map<int, ShownValue> changed;
    // Parameters other than the result that the external added (number ->
    // value), such as a list it hands back under a number of its own.
    std::map<int, ShownValue> added;
    // The library and class fields of the record after the call (the
    // library iteration and the class ids write them).
    qlong libraryId = 0;
    qlong compId = 0;
};

// Something the external asked of the host.
struct HostEvent {
    std::string kind; // "trace", "error", "event", "call", "font", "cursor", ...
    std::string text;
    qlong number = 0;
};

struct Object {
    qlong key = 0;
    qlong compId = 0;
    HWND__* window = nullptr;
};

class DesktopHost {
public:
    DesktopHost();
    ~DesktopHost();
    DesktopHost(const DesktopHost&) = delete;
    DesktopHost& operator=(const DesktopHost&) = delete;

    static DesktopHost* current();

    // Loads an external by file name (its entry procedure is named by its
    // string resource 31000) and sends nothing. False with a message when
    // the file or the entry cannot be had.
    bool load(const std::string& path, std::string* error = nullptr);
    // Sends ECM_DISCONNECT (when loaded) and frees the library.
    void unload();
    bool loaded() const { return m_entry != nullptr; }

    // Sends a component message with a fresh record. Arguments become
    // parameters 1..n, each carrying `id`; parameter 0 is the result.
    // Records the external added are freed with ECM_MEMORYDELETION after the
    // answer was read.
    Reply send(qulong message, uintptr_t wParam = 0, intptr_t lParam = 0, qlong id = 0,
        const std::vector<Argument>& arguments = {}, qlong compId = 0, HWND__* window = nullptr);

    // Creates an object of a class (ECM_OBJCONSTRUCT) on a headless window
    // of the given size (no window when width or height is 0); answers its
    // key, 0 when the external refused it.
    qlong createObject(qlong compId, int width = 0, int height = 0);
    void destroyObject(qlong key);
    const Object* object(qlong key) const;
    Reply setProperty(qlong key, qlong propertyId, const Argument& value);
    Reply getProperty(qlong key, qlong propertyId);
    Reply callMethod(qlong key, qlong methodId, const std::vector<Argument>& arguments);
    // A window message to an object's window (SendMessageW).
    intptr_t sendWindowMessage(qlong key, unsigned message, uintptr_t wParam, intptr_t lParam);
    // Moves and sizes the object's window (MoveWindow, repainted): the
    // external sees the window messages of a real move. False without a
    // window.
    bool moveObject(qlong key, int x, int y, int width, int height);
    // A click in the object's client coordinates, through the input queue.
    void click(qlong key, int x, int y);
    // Writes the object's window to a PNG file.
    bool snapshot(qlong key, const std::string& path);

    // Settings the tests and scripts give the host.
    void setSeparator(int number, const std::string& text) { m_separators[number] = text; }
    void setCalculation(const std::string& text, const std::string& answer) { m_calculations[text] = answer; }
    // A typed host variable that bind references ("@[name]", "@[row.col]"
    // of a row variable) and value information find by name (case
    // ignored). Setting it again changes the same host value, so a parsed
    // reference sees the new value at the next execution. False when a list
    // could not be made.
    bool setVariable(const std::string& name, const Argument& value);
    // The variable, else null; "row.col" finds the column of the row
    // variable's current row.
    fldval* variable(const std::string& name);
    // The name of a host value handed to the external as a named argument
    // or a variable; empty when it has none.
    std::string variableNameOf(const fldval* value) const;
    void nameValue(const fldval* value, const std::string& name);
    void forgetValueName(const fldval* value);

    // Column attributes of the lists made from arguments (null allowed, the
    // flag word), kept until the message that carries them ends.
    void setColumnAttributes(const void* list, qshort column, bool nullable, qlong flags);
    bool columnAttributes(const void* list, qshort column, bool& nullable, qlong& flags) const;

    // Host method calls and the session list.
    const std::vector<HostMethodCall>& hostMethodCalls() const { return m_methodCalls; }
    void recordMethodCall(HostMethodCall call);
    // The answer of every host method call (1).
    qshort methodCallAnswer() const { return m_methodAnswer; }
    const std::vector<HostSession>& sessions() const { return m_sessions; }
    // False when a session of that name is registered already.
    bool addSession(const HostSession& session);
    void removeSession(const std::string& name);
    // Loads the host's error-text library (DEDIVOVO.so) from a folder (the
    // folder of the program or VX_BIN_DIR by default). False when missing.
    bool loadErrorTexts(const std::string& folder = std::string());
    // Loads it by bare name, where the loader looks (beside vxplatform.so,
    // then beside the program), else as loadErrorTexts() does.
    bool loadErrorTextsBySearch();
    void unloadErrorTexts();
    // The folder ends in a separator, as callers append names to it.
    void setHostFolder(const std::string& folder)
    {
        m_hostFolder = folder;
        if (m_hostFolder.empty() || (m_hostFolder.back() != '/' && m_hostFolder.back() != '\\'))
            m_hostFolder += '/';
    }
    const std::string& hostFolder() const { return m_hostFolder; }
    void setDesignMode(bool on) { m_designMode = on; }
    // The library preference for Java results ($javareturnsnative of the
    // library's preferences; true by default): the host hands it to an
    // external through component slots 40 and 160.
    void setJavaReturnsNative(bool on) { m_javaReturnsNative = on; }
    bool javaReturnsNative() const { return m_javaReturnsNative; }
    // The library field of every record (externals that offer several
    // libraries tell them apart by it).
    void setLibraryId(qlong id) { m_libraryId = id; }
    // Called with each event the external raises (ECOsendCompEvent),
    // before it is recorded, on the thread that raises it.
    void setEventHook(std::function<void(EXTCompInfo*, qlong)> hook) { m_eventHook = std::move(hook); }
    const std::function<void(EXTCompInfo*, qlong)>& eventHook() const { return m_eventHook; }
    bool designMode() const { return m_designMode; }

    // What the external asked: a copy taken under the book's lock, since
    // externals record from threads of their own.
    std::vector<HostEvent> events() const;
    std::vector<HostEvent> eventsOfKind(const std::string& kind) const;
    void clearEvents();
    // A host that runs long without reading its events keeps only the
    // newest `limit` of them (at most twice that many between trims; 0, the
    // default, keeps all); droppedEvents() counts those let go since the
    // last clearEvents().
    void setEventLimit(size_t limit);
    size_t droppedEvents() const;
    void record(const std::string& kind, const std::string& text, qlong number = 0);
    // Host values handed to the external and not given back.
    size_t liveValues() const;
    // Number of host calls made through each table slot, keyed "fld:20".
    qlong callCount(const std::string& slot) const;
    // Counts a call of a table's slot. The table's name (at most four
    // letters) is a literal at every caller, so the key is worked out there.
    void countCall(const char* table, int offset)
    {
        countKey(callKey(table, std::char_traits<char>::length(table), offset));
    }
    // A slot's key in the call book: the table's name in the high half
    // (never zero, which marks a free counter), the offset in the low half.
    static constexpr uint64_t callKey(const char* table, size_t nameLength, int offset)
    {
        uint64_t name = 0;
        for (size_t i = 0; i < nameLength && i < 4; ++i)
            name = (name << 8) | static_cast<unsigned char>(table[i]);
        return ((name | 0x80000000u) << 32) | static_cast<uint32_t>(offset);
    }
    // One thread's counters of the call book (defined with the host).
    struct ThreadCalls;

    // The host's own table of 32 Java bridge slots (EXTCompInfo +72).
    EXThostSlot* javaTable() { return m_javaTable; }
    // Java: loads the bridge library (zimbrel) beside the external and
    // connects it, so that it fills the table; hands it the package path
    // and the options (each ended by a space), starts the machine and makes
    // the host's session, which slot 0 answers. Every external then gets
    // the same table. False with a message when a step fails. The bridge
    // is disconnected when the host goes, and never unloaded: the machine
    // keeps its natives.
    bool startJava(const std::string& bridgePath, const std::string& packagePath,
        const std::vector<std::string>& options, std::string* error = nullptr);
    qlong javaSession() const;
    // Sends the bridge ECM_DISCONNECT (its worker ends); the table is
    // emptied.
    void disconnectJava();
    // The answer to the working message of a threaded Java call (1074): the
    // stop request, given while the message text starts with `prefix`
    // (every text when it is empty); 0 otherwise.
    void setJavaStopAnswer(qlong answer, const std::string& prefix = std::string())
    {
        m_javaStopAnswer = answer;
        m_javaStopPrefix = prefix;
    }
    // Called with each working message before the host answers it (a test
    // does its own work there, as a host serves its events).
    void setWorkingMessageHook(std::function<void(const std::string&)> hook) { m_workingHook = std::move(hook); }
    qlong workingMessage(const std::string& text);
    void workingMessageEnd();
    // Font table of ECOgetFont (index 1 to 31) and the font registry of
    // drawing slot 604.
    int fontIndexOf(const std::string& name) const;
    qshort fontNumber(const std::string& name);
    std::string fontName(qshort number) const;
    const std::string& fontTableEntry(int index) const;

    // The module of the loaded external.
    void* module() const { return m_module; }
    EXTentryProc entry() const { return m_entry; }

    // Internal: the entry call with a fresh record (used by the tables too).
    qlong callEntry(HWND__* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo& eci);
    void fillTables(EXTCompInfo& eci, qlong compId);
    qlong newObjectKey() { return ++m_lastKey; }
    qlong constructObject(qlong compId, qlong key, HWND__* window);
    Object* objectOfWindow(HWND__* window);
    fldval* newValue();
    bool freeValue(fldval* value);
    bool isLiveValue(fldval* value) const;
    fldval* keepScratch(std::unique_ptr<fldval> value);
    std::string separatorAnswer(int number) const;
    const std::string* calculationAnswer(const std::string& text) const;
    qlong instanceKey() const { return m_instanceKey; }

private:
    void* m_module = nullptr;
    EXTentryProc m_entry = nullptr;
    qlong m_instanceKey = 1;
    qlong m_lastKey = 100;
    std::map<qlong, Object> m_objects;
    std::map<int, std::string> m_separators;
    std::map<std::string, std::string> m_calculations;
    std::map<std::string, fldval*> m_variables; // owned; keyed in lower case
    std::vector<std::string> m_rowCells; // keys that copy a row variable's cell
    std::map<std::pair<const void*, qshort>, std::pair<bool, qlong>> m_columnAttributes;
    std::map<const fldval*, std::string> m_valueNames;
    std::vector<HostMethodCall> m_methodCalls;
    qshort m_methodAnswer = 1;
    std::vector<HostSession> m_sessions;
    void* m_errorTexts = nullptr;
    std::string m_hostFolder;
    bool m_designMode = false;
    bool m_javaReturnsNative = true;
    qlong m_libraryId = 0;
    std::function<void(EXTCompInfo*, qlong)> m_eventHook;
    // Externals may raise events and make values on threads of their own.
    mutable std::recursive_mutex m_bookLock;
    std::vector<HostEvent> m_events;
    // The newest trace line, kept apart from the events that are trimmed:
    // why the Java bridge did not start.
    std::string m_lastTrace;
    size_t m_eventLimit = 0;
    size_t m_droppedEvents = 0;
    // The call book: each thread that calls the host counts in a table of
    // its own (open-addressed, keyed by callKey), which only that thread
    // writes: counting sits on every cell a fetch writes and takes neither
    // a lock nor a locked instruction. Reading a count adds up the threads'
    // tables under the lock that guards their list.
    void countKey(uint64_t key);
    ThreadCalls* threadCalls();
    const uint64_t m_serial; // tells this host from one made later at the same address
    mutable std::mutex m_callLock;
    std::vector<std::unique_ptr<ThreadCalls>> m_threadCalls;
    std::vector<std::unique_ptr<fldval>> m_scratch;
    std::vector<fldval*> m_liveValues;
    std::vector<std::string> m_fontRegistry;
    std::vector<std::string> m_fontTable;
    EXThostSlot m_javaTable[kZimbrelTableSlots] = {};
    void* m_javaModule = nullptr;
    EXTentryProc m_javaEntry = nullptr;
    qlong m_javaStopAnswer = 0;
    std::string m_javaStopPrefix;
    bool m_workingShown = false;
    std::function<void(const std::string&)> m_workingHook;
    std::string m_lastWorking;
    HWND__* m_frame = nullptr;
    int m_depth = 0;
};

// Text helpers: the external's native set is code page 1252.
std::u32string nativeToUnicode(const char* bytes, size_t n);
// The same into the caller's room for n characters.
void nativeToUnicode(const char* bytes, size_t n, char32_t* characters);
std::string unicodeToNative(const std::u32string& text);
std::string unicodeToUtf8(const std::u32string& text);
std::u32string utf8ToUnicode(const std::string& text);

// The host's tables (one row of slots each).
EXThostTable componentTable();
EXThostTable drawingTable();
EXThostTable windowTable();
EXThostTable valueTable();
EXThostTable listTable();
EXThostTable flatTable();
EXThostTable fileTable();
EXThostTable damTable();

// Host constants: each group is a range of constant ids standing for
// numbers. False when the id belongs to no group.
bool constantNumber(qlong id, qlong& number);
// The id of the constant of group first..last that stands for `number`; 0
// when there is none.
qlong constantOfNumber(qlong first, qlong last, qlong number);
// Fills the data-access table's slots (bind references, type texts, date
// formatting, the session list).
void fillDataAccessSlots(EXThostSlot* table);

// Text and shown form of a host value.
std::u32string valueText(fldval& value);
void setValueText(fldval& value, const std::u32string& text);
ShownValue showValue(fldval& value);
// An object value keeps the object's key in the cell under the object type;
// objectKeyOf answers 0 for any other value.
qlong objectKeyOf(const fldval& value);
void setObjectKey(fldval& value, qlong key);
// Fills a host value from an argument; false when a list could not be made.
bool setArgument(fldval& value, const Argument& argument);

} // namespace vxdesktop
