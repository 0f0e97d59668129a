/*
 * Loads a desktop external as a shared library, finds its entry procedure by name and drives it
 * with messages, as the program it plugs into would. Nearly all traffic goes through send, which
 * fills a call block with the host's tables, chains the arguments as parameter records, calls the
 * entry procedure, turns the results into text and lets the external free what it added. Objects,
 * windows, properties and methods are thin layers over send, while messages of object windows come
 * in through callEntry. An external must be loaded before send does anything, and unloading says
 * goodbye to each object before the library goes. Events, values and names share one recursive
 * lock; call counts have tables per thread and a lock of their own. The Java bridge is a second
 * library with its own entry procedure, which shares the host's tables.
 */
#include "vxdesktop/desktop_host.h"

#include "common/utf16.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "vx/win32.h"
#include "vx/window_host.h"
#include "vxhost/host_messages.h"
#include "vxhost/installed_java.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace vxdesktop {

namespace {

// The host made last in this process. The window procedure and the list maker have no host
// argument and reach it through here.
DesktopHost* g_current = nullptr;
// Numbers the hosts made in this process, from 1 (0 marks no host).
std::atomic<uint64_t> g_hostSerials { 0 };

constexpr wchar_t kFrameClass[] = L"VxDesktopFrame";
constexpr wchar_t kObjectClass[] = L"VxDesktopObject";

// UTF-8 to UTF-16 for the platform calls. A character above U+FFFF becomes two units: U+1F600
// gives D83D DE00.
std::u16string wide(const std::string& utf8)
{
    std::u16string out;
    for (char32_t c : utf8ToUnicode(utf8)) {
        if (c >= 0x10000) {
            out.push_back(vxutf16::highSurrogate(c));
            out.push_back(vxutf16::lowSurrogate(c));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Gives the class name in 16-bit units, whatever the width of wchar_t. The argument is compared by
// address, so it has to be one of the two constants above. The static strings are filled at first
// use and keep the returned pointer valid afterwards.
const char16_t* className(const wchar_t* name)
{
    static std::u16string frame, object;
    std::u16string& slot = name == kFrameClass ? frame : object;
    if (slot.empty()) {
        for (const wchar_t* c = name; *c; ++c)
            slot.push_back(static_cast<char16_t>(*c));
    }
    return slot.c_str();
}

// Messages of an object's window go to the external's entry procedure.
LRESULT CALLBACK objectWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DesktopHost* host = DesktopHost::current();
    // While CreateWindowExW runs, the window is not yet in the object map, and during
    // DestroyWindow it is there no more; the messages of both moments therefore get the default
    // handling.
    if (!host || !host->entry() || !host->objectOfWindow(window))
        return DefWindowProcW(window, message, wParam, lParam);
    const Object* object = host->objectOfWindow(window);
    // The block starts without parameter records. If the external adds some while it handles the
    // message, callEntry has it free them.
    EXTCompInfo eci {};
    host->fillTables(eci, object->compId);
    return host->callEntry(window, message, wParam, lParam, eci);
}

void registerClasses()
{
    // Window classes belong to the process, not to a host, so a second host must not register them
    // again.
    static bool done = false;
    if (done)
        return;
    done = true;
    WNDCLASSW frame {};
    frame.lpfnWndProc = DefWindowProcW;
    frame.lpszClassName = reinterpret_cast<LPCWSTR>(className(kFrameClass));
    // A system colour stands in for a brush as its number plus 1, the platform's convention. The
    // object class below gets no brush, which leaves its background to the external.
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&frame);
    WNDCLASSW object {};
    object.lpfnWndProc = objectWindowProc;
    object.lpszClassName = reinterpret_cast<LPCWSTR>(className(kObjectClass));
    RegisterClassW(&object);
}

bool parseDateArgument(const std::string& text, datestamptype& date, qshort& subtype);

// A list of the argument's columns and rows; null when memory runs out.
std::unique_ptr<lsttype> listOfArgument(const Argument& argument)
{
    qshort error = 0;
    auto list = std::make_unique<lsttype>(listOrdinary, &error);
    if (error != 0)
        return nullptr;
    for (const Argument::Column& column : argument.columns) {
        const std::u32string name = utf8ToUnicode(column.name);
        // A str255 holds at most 255 characters, so a longer column name is cut there.
        str255 text(
            static_cast<qshort>(std::min<size_t>(name.size(), 255)), reinterpret_cast<const qchar*>(name.data()), 0);
        // A character column without a limit takes any text.
        const qlong length = column.length > 0 || column.type != kFftCharacter ? column.length : 100000000;
        if (list->addCol(static_cast<ffttype>(column.type), 0, length, &text) == 0)
            return nullptr;
        // Attributes are kept by the list's address and the column's number. colCnt() is the
        // number of the column just added, so this has to follow addCol. send drops them when the
        // outermost message ends.
        if ((column.nullable || column.flags != 0) && DesktopHost::current())
            DesktopHost::current()->setColumnAttributes(list.get(), list->colCnt(), column.nullable, column.flags);
    }
    for (const std::vector<std::string>& cells : argument.rows) {
        qlong row = 0;
        // Inserting at one past the last row appends; the number of the new row comes back in
        // `row`.
        if (list->insertRow(list->rowCnt() + 1, &row) != kListOk)
            return nullptr;
        // Cells beyond the last column are ignored, and a short row leaves its remaining columns
        // as insertRow made them.
        for (size_t column = 0; column < cells.size() && column < argument.columns.size(); ++column) {
            fldval cell;
            // A date column reads its text as a date variable does
            // ("2024-02-29", "13:45", ...); the value library's own text
            // reading follows the date format of the session instead.
            datestamptype date {};
            qshort subtype = 0;
            // Text in a date column that does not parse as a date is not an error here: it goes on
            // to the plain text reading.
            if (argument.columns[column].type == fftDate && parseDateArgument(cells[column], date, subtype))
                cell.setDate(date, subtype);
            else
                setValueText(cell, utf8ToUnicode(cells[column]));
            // Columns count from 1 in the list and from 0 in the argument.
            list->putColVal(row, static_cast<qshort>(column + 1), cell);
        }
    }
    list->storeRow();
    return list;
}

// "YYYY-MM-DD[ HH:MM[:SS[.hh]]]" or "HH:MM[:SS[.hh]]": a date and time,
// a date or a time with the parts it gives.
bool parseDateArgument(const std::string& text, datestamptype& date, qshort& subtype)
{
    // `date` must come in zeroed, because the flags hasDate and hasTime are only ever set here and
    // are read at the end. For "2024-02-29 13:45" the date takes 10 characters, the blank is
    // skipped, "13:45" gives two parts, and the subtype is 4 with no seconds.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
    const char* at = text.c_str();
    int used = 0;
    // %n is not counted in the result, so 3 means the whole date was read and `used` is set.
    // "13:45" stops at its colon with 1, and the text is then read from its start as a time.
    if (std::sscanf(at, "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3) {
        date.year = static_cast<qshort>(year);
        date.month = static_cast<qbyte>(month);
        date.day = static_cast<qbyte>(day);
        date.hasDate = qtrue;
        at += used;
        while (*at == ' ' || *at == 'T')
            ++at;
    }
    if (*at) {
        // Whatever follows the date has to begin with hours and minutes, else the whole text is
        // refused. Seconds and hundredths are optional, and the number of parts read tells which
        // were given.
        const int parts = std::sscanf(at, "%2d:%2d:%2d.%2d", &hour, &minute, &second, &hundredths);
        if (parts < 2)
            return false;
        date.hour = static_cast<qbyte>(hour);
        date.minute = static_cast<qbyte>(minute);
        date.second = static_cast<qbyte>(second);
        date.hundredths = static_cast<qbyte>(hundredths);
        date.hasTime = qtrue;
        date.hasSeconds = parts >= 3 ? qtrue : qfalse;
        date.hasHundredths = parts >= 4 ? qtrue : qfalse;
    }
    // Reached with neither flag set when the text is empty.
    if (!date.hasDate && !date.hasTime)
        return false;
    // Each part is checked alone against its highest value, so a leap second written as 60 is
    // refused.
    if (date.month > 12 || date.day > 31 || date.hour > 23 || date.minute > 59 || date.second > 59)
        return false;
    // Date subtypes of the host: 0 a date, 6 a time, 4 a date and time.
    subtype = date.hasDate && date.hasTime ? 4 : date.hasDate ? 0 : 6;
    return true;
}

} // namespace

// Gives `value` the content of the argument according to its kind. Only two kinds can fail: a list
// that could not be built and a date text that does not parse.
bool setArgument(fldval& value, const Argument& argument)
{
    switch (argument.kind) {
    case Argument::Kind::Text:
        setValueText(value, utf8ToUnicode(argument.text));
        break;
    case Argument::Kind::Integer:
        value.setLong(argument.integer);
        break;
    case Argument::Kind::Object:
        setObjectKey(value, argument.integer);
        break;
    case Argument::Kind::Binary:
        // The bytes travel in the argument's text. Their length is passed along, so zero bytes
        // among them are kept.
        value.setData(
            static_cast<ffttype>(kFftBinary), argument.text.data(), static_cast<qlong>(argument.text.size()), 0);
        break;
    case Argument::Kind::List: {
        std::unique_ptr<lsttype> list = listOfArgument(argument);
        if (!list)
            return false;
        // release() ends this function's ownership, so nothing here may delete the list after the
        // call.
        value.setList(list.release(), qtrue, qfalse);
        break;
    }
    case Argument::Kind::Number: {
        char* end = nullptr;
        const double n = std::strtod(argument.text.c_str(), &end);
        const size_t point = argument.text.find('.');
        // The decimal places come from the way the number is written: "12.50" has 5 characters
        // with the point at index 2, so 5 - 2 - 1 = 2 places, while "12" has none. More than 14
        // are cut to 14.
        const qshort places = point == std::string::npos ? 0 : static_cast<qshort>(argument.text.size() - point - 1);
        value.setNum(n, places > 14 ? 14 : places);
        break;
    }
    case Argument::Kind::Date: {
        datestamptype date {};
        qshort subtype = 0;
        if (!parseDateArgument(argument.text, date, subtype))
            return false;
        value.setDate(date, subtype);
        break;
    }
    case Argument::Kind::Boolean:
        // Host booleans: 2 true, 1 false.
        value.setBool(argument.integer ? 2 : 1, 0);
        break;
    case Argument::Kind::Null:
        // For a null, as for an empty value below, `integer` carries the type code and not a
        // value.
        value.setNull(static_cast<ffttype>(argument.integer), 0);
        break;
    case Argument::Kind::Constant:
        value.setLong(argument.integer);
        // Set after setLong, so that the constant type is the one that stays on the value.
        value.type = fftConstant;
        break;
    case Argument::Kind::Empty:
        // Type 0 means no type was asked for, and the value stays as it came in.
        if (argument.integer != 0)
            value.setEmpty(static_cast<ffttype>(argument.integer), 0);
        break;
    }
    return true;
}

DesktopHost::DesktopHost()
    : m_serial(++g_hostSerials)
{
    // A newer host takes the place of an older one as the current host, even while the older one
    // lives.
    g_current = this;
    // The host's font table: the externals look fonts up by index 1 to 31.
    m_fontTable = { "System", "Arial", "Helv", "Times New Roman", "Courier New", "Small Fonts", "MS Sans Serif" };
    // Ends with a slash because startJava appends "java/jre/..." to it directly.
    m_hostFolder = "./";
    // The version every external accepts (the data access modules want at
    // least 4.3); a script or test may answer another.
    m_calculations["sys(1)"] = "4.3.1.0";
}

DesktopHost::~DesktopHost()
{
    // The external and the bridge are told first, since their last messages can still use the
    // host's values, variables and tables, which are deleted below. The frame goes after the
    // object windows, which are its children and are destroyed in unload.
    unload();
    disconnectJava();
    unloadErrorTexts();
    // Values handed out by newValue that nobody gave back through freeValue.
    for (fldval* v : m_liveValues)
        delete v;
    m_liveValues.clear();
    for (auto& entry : m_variables)
        delete entry.second;
    m_variables.clear();
    m_scratch.clear();
    if (m_frame)
        DestroyWindow(reinterpret_cast<HWND>(m_frame));
    // A host made later may have become the current one; it must stay so when an older host ends.
    if (g_current == this)
        g_current = nullptr;
}

DesktopHost* DesktopHost::current()
{
    return g_current;
}

// Takes three steps: load the library, read the name of its entry procedure from string 31000, and
// look that name up among the exports. The members are set only after all three, so a failure
// leaves the host without an external, the earlier one being unloaded already. No message is sent
// from here.
bool DesktopHost::load(const std::string& path, std::string* error)
{
    unload();
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        // Taken before anything else is called, because another platform call could overwrite the
        // code.
        const DWORD code = GetLastError();
        if (error)
            *error = "cannot load " + vxhost::printableName(path) + ": "
                + vxhost::libraryLoadFailure(path, code, vxLastLoadFailure());
        return false;
    }
    char name[256] = {};
    const int n = LoadStringA(module, 31000, name, sizeof name);
    if (n <= 0) {
        if (error)
            *error = vxhost::printableName(path)
                + " is not a desktop external: it names no entry procedure (string 31000)";
        FreeLibrary(module);
        return false;
    }
    auto entry = reinterpret_cast<EXTentryProc>(GetProcAddress(module, name));
    if (!entry) {
        if (error)
            *error = vxhost::printableName(path) + " does not export " + vxhost::printableName(name);
        FreeLibrary(module);
        return false;
    }
    m_module = module;
    m_entry = entry;
    // The error-text library of the data access modules sits beside the
    // externals; a host without it gives no error texts. An external named
    // without a folder was found by the loader's search, and so is the
    // error-text library.
    if (!m_errorTexts) {
        // "ext/a.so" gives the folder "ext". A library already in m_errorTexts, from an earlier
        // load for instance, is kept.
        const size_t slash = path.find_last_of('/');
        if (slash != std::string::npos)
            loadErrorTexts(path.substr(0, slash));
        else
            loadErrorTextsBySearch();
    }
    return true;
}

void DesktopHost::unload()
{
    if (!m_entry)
        return;
    // destroyObject erases the entry it is given, so the iterator moves on before the entry under
    // it disappears.
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        const qlong key = it->first;
        ++it;
        destroyObject(key);
    }
    // Has to go out while m_entry is still set, because send does nothing without it. The pointer
    // is cleared before the library is freed, since it points into that library.
    send(ECM_DISCONNECT);
    m_entry = nullptr;
    FreeLibrary(static_cast<HMODULE>(m_module));
    m_module = nullptr;
}

// Fills the part of a call block that is alike for every message: the ids and the host's function
// tables. Parameter records are added by the caller.
void DesktopHost::fillTables(EXTCompInfo& eci, qlong compId)
{
    eci.mLibraryId = m_libraryId;
    eci.mCompId = compId;
    eci.mInstanceKey = m_instanceKey;
    eci.mEcoApi = componentTable();
    eci.mGdiApi = drawingTable();
    eci.mWndApi = windowTable();
    eci.mFldApi = valueTable();
    eci.mLstApi = listTable();
    eci.mFlatApi = flatTable();
    eci.mFileApi = fileTable();
    eci.mDamApi = damTable();
    // The one table the host does not fill itself: the bridge puts its functions here when
    // startJava connects it, and externals called later find them through the same pointer.
    eci.mZimbrelApi = m_javaTable;
    eci.mCalcContext = this;
}

// The short way in, used for window messages: it passes no arguments and reads no results, but it
// keeps the rule that an external gets to free the records it added.
qlong DesktopHost::callEntry(HWND__* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo& eci)
{
    if (!m_entry)
        return 0;
    const qlong answer = m_entry(window, message, wParam, lParam, &eci);
    // Records the external added are its own to free.
    bool added = false;
    for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext)
        added = added || (p->mOwnerFlags & kParamAddedByExternal);
    // The same block goes along, so the external finds its records in the chain.
    // ECM_MEMORYDELETION itself is left out, or it would be sent a second time for its own
    // records.
    if (added && message != ECM_MEMORYDELETION)
        m_entry(window, ECM_MEMORYDELETION, 0, 0, &eci);
    return answer;
}

// Every property, method and object message goes through here. The order is fixed: build the
// records, call the external, copy results to text, let the external free its records, then drop
// the host's own. Without a loaded external the reply is an untouched Reply.
Reply DesktopHost::send(qulong message, uintptr_t wParam, intptr_t lParam, qlong id,
    const std::vector<Argument>& arguments, qlong compId, HWND__* window)
{
    Reply reply;
    if (!m_entry)
        return reply;
    EXTCompInfo eci {};
    fillTables(eci, compId);
    // The host's own records: the arguments 1..n, each carrying the id; a
    // message without arguments carries the id in an empty result record.
    std::vector<std::unique_ptr<tag_EXTParamInfo>> records;
    std::vector<std::unique_ptr<fldval>> values;
    auto addRecord = [&](qbyte number, const Argument* argument) {
        auto value = std::make_unique<fldval>();
        // An argument that cannot be made is noted as a fault but keeps its record, so the
        // arguments after it keep their numbers.
        if (argument && !setArgument(*value, *argument))
            record("fault", "argument list could not be made");
        // Lets variableNameOf find the argument's name from the address of its value during the
        // call.
        if (argument && !argument->name.empty())
            nameValue(value.get(), argument->name);
        auto record = std::make_unique<tag_EXTParamInfo>();
        record->mId = id;
        record->mValue = value.get();
        record->mNumber = number;
        // The chain uses plain pointers. They stay good while the vector grows, because only the
        // owning pointers move and not the records.
        if (!records.empty())
            records.back()->mNext = record.get();
        records.push_back(std::move(record));
        values.push_back(std::move(value));
    };
    // Number 0 is the result's place, so this record both carries the id in and can bring an
    // answer back.
    if (arguments.empty() && id != 0)
        addRecord(0, nullptr);
    // A parameter number is one byte: of 300 arguments, the first 255 are sent.
    for (size_t i = 0; i < arguments.size() && i < 255; ++i)
        addRecord(static_cast<qbyte>(i + 1), &arguments[i]);
    eci.mParamFirst = records.empty() ? nullptr : records.front().get();

    // Counts nested calls: the external may call the host, and the host may send again from there.
    // Lent values are dropped only when this is back at 0.
    ++m_depth;
    reply.answer = m_entry(static_cast<void*>(window), message, wParam, lParam, &eci);
    --m_depth;
    reply.libraryId = eci.mLibraryId;
    reply.compId = eci.mCompId;

    // The result is the last parameter 0 the external added, else the
    // host's own result record when the external wrote into it.
    tag_EXTParamInfo* result = nullptr;
    for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext) {
        if (p->mNumber == 0 && p->mValue) {
            // The host's own record counts only when something was written into it, while a record
            // the external added counts even when empty. With several of them, the last in the
            // chain wins.
            const bool own = !(p->mOwnerFlags & kParamAddedByExternal);
            if (!own || !static_cast<fldval*>(p->mValue)->isEmpty())
                result = p;
        }
        // Copied as text at once, since the values are gone when send returns.
        if (p->mNumber != 0 && (p->mOwnerFlags & kParamChanged) && p->mValue)
            reply.changed[p->mNumber] = showValue(*static_cast<fldval*>(p->mValue));
        if (p->mNumber != 0 && (p->mOwnerFlags & kParamAddedByExternal) && p->mValue)
            reply.added[p->mNumber] = showValue(*static_cast<fldval*>(p->mValue));
    }
    // The text is taken before the memory deletion below, in which the external may free the very
    // record that `result` points to.
    if (result) {
        reply.hasResult = true;
        reply.result = showValue(*static_cast<fldval*>(result->mValue));
    }
    bool added = false;
    for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext)
        added = added || (p->mOwnerFlags & kParamAddedByExternal);
    if (added && message != ECM_MEMORYDELETION)
        m_entry(static_cast<void*>(window), ECM_MEMORYDELETION, 0, 0, &eci);
    // Whatever the external left in the chain beyond the host's records is
    // a fault of the external; the host's records are its own.
    for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext) {
        if (p->mOwnerFlags & kParamAddedByExternal) {
            record("fault", "parameter record left after memory deletion");
            break;
        }
    }
    // Names are kept by address. Left behind, an entry would give its name to a later value that
    // happened to get the same address.
    for (const std::unique_ptr<fldval>& value : values)
        forgetValueName(value.get());
    // Values the host lent by reference live until the outermost message
    // ends, and so do the column attributes of argument lists.
    if (m_depth == 0) {
        m_scratch.clear();
        m_columnAttributes.clear();
    }
    return reply;
}

// Answers the key, or 0 when the external refuses. The key travels in lParam, so the message needs
// no parameter record.
qlong DesktopHost::constructObject(qlong compId, qlong key, HWND__* window)
{
    Object object;
    object.key = key;
    object.compId = compId;
    object.window = window;
    // Entered before the message goes out, so that the object can be found by key or window while
    // the external is still constructing it. A refusal takes it out again.
    m_objects[key] = object;
    const Reply reply = send(ECM_OBJCONSTRUCT, 0, key, 0, {}, compId, window);
    if (!reply.answer) {
        m_objects.erase(key);
        return 0;
    }
    return key;
}

// A width or height of 0 or less makes an object without a window, for externals that have nothing
// to show.
qlong DesktopHost::createObject(qlong compId, int width, int height)
{
    HWND window = nullptr;
    if (width > 0 && height > 0) {
        registerClasses();
        // One frame is made on first need and is the parent of all the object windows of this
        // host.
        if (!m_frame) {
            m_frame = reinterpret_cast<HWND__*>(CreateWindowExW(0, reinterpret_cast<LPCWSTR>(className(kFrameClass)),
                nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr));
        }
        window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(className(kObjectClass)), nullptr, WS_CHILD | WS_VISIBLE,
            10, 10, width, height, reinterpret_cast<HWND>(m_frame), nullptr, nullptr, nullptr);
    }
    const qlong key = constructObject(compId, newObjectKey(), reinterpret_cast<HWND__*>(window));
    // constructObject only forgets the entry when it fails; the window was made here and has to be
    // destroyed here.
    if (!key && window)
        DestroyWindow(window);
    // Asks for a paint now that the window is known as an object's; a paint before that would not
    // have reached the external.
    if (key && window)
        InvalidateRect(window, nullptr, TRUE);
    return key;
}

void DesktopHost::destroyObject(qlong key)
{
    auto it = m_objects.find(key);
    if (it == m_objects.end())
        return;
    // A copy, because the external runs code during the message below and the map may change
    // meanwhile. The entry is erased by key afterwards for the same reason.
    const Object object = it->second;
    // wParam 1: the object itself goes, so the external frees what it holds
    // for it (externals keep the object for any other wParam).
    send(ECM_OBJDESTRUCT, 1, key, 0, {}, object.compId, object.window);
    // Erased before the window is destroyed, so the window's last messages no longer go to an
    // external that has already freed the object.
    m_objects.erase(key);
    if (object.window)
        DestroyWindow(reinterpret_cast<HWND>(object.window));
}

const Object* DesktopHost::object(qlong key) const
{
    auto it = m_objects.find(key);
    return it == m_objects.end() ? nullptr : &it->second;
}

// Expects a real window: objects without one hold null here, and a null argument would match the
// first of them.
Object* DesktopHost::objectOfWindow(HWND__* window)
{
    for (auto& entry : m_objects) {
        if (entry.second.window == window)
            return &entry.second;
    }
    return nullptr;
}

// The property's id travels in the parameter record and the new value is parameter 1. An unknown
// key is still sent, with component id 0 and no window, so the external decides on the answer.
Reply DesktopHost::setProperty(qlong key, qlong propertyId, const Argument& value)
{
    const Object* o = object(key);
    return send(ECM_SETPROPERTY, 0, key, propertyId, { value }, o ? o->compId : 0, o ? o->window : nullptr);
}

// Without arguments, send adds an empty record 0 that holds the property id; the external can
// write the value into it or add a record of its own.
Reply DesktopHost::getProperty(qlong key, qlong propertyId)
{
    const Object* o = object(key);
    return send(ECM_GETPROPERTY, 0, key, propertyId, {}, o ? o->compId : 0, o ? o->window : nullptr);
}

Reply DesktopHost::callMethod(qlong key, qlong methodId, const std::vector<Argument>& arguments)
{
    const Object* o = object(key);
    return send(ECM_METHODCALL, 0, key, methodId, arguments, o ? o->compId : 0, o ? o->window : nullptr);
}

// Takes the path of a real window message, through objectWindowProc. An answer of 0 can also mean
// that the object is unknown or has no window.
intptr_t DesktopHost::sendWindowMessage(qlong key, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    const Object* o = object(key);
    if (!o || !o->window)
        return 0;
    return SendMessageW(reinterpret_cast<HWND>(o->window), message, wParam, lParam);
}

bool DesktopHost::moveObject(qlong key, int x, int y, int width, int height)
{
    const Object* o = object(key);
    if (!o || !o->window)
        return false;
    const bool moved = MoveWindow(reinterpret_cast<HWND>(o->window), x, y, width, height, TRUE) != FALSE;
    // Lets the messages that the move caused be handled before the caller looks at the result.
    vxPumpUntilIdle();
    return moved;
}

void DesktopHost::click(qlong key, int x, int y)
{
    const Object* o = object(key);
    if (!o || !o->window)
        return;
    // The caller counts from the corner of the object's client area, while the input call wants
    // screen coordinates.
    POINT at { x, y };
    ClientToScreen(reinterpret_cast<HWND>(o->window), &at);
    vxInputMouseClick(at.x, at.y, VX_MOUSE_LEFT);
    vxPumpUntilIdle();
}

bool DesktopHost::snapshot(qlong key, const std::string& path)
{
    const Object* o = object(key);
    if (!o || !o->window)
        return false;
    // Paints still waiting are done first, so that the picture shows the latest state.
    vxPumpUntilIdle();
    const std::u16string file = wide(path);
    // errno tells why a write failed; a picture that cannot be made (a
    // window too large) leaves it 0 rather than a stale value.
    errno = 0;
    return vxWindowSnapshotPNG(reinterpret_cast<HWND>(o->window), reinterpret_cast<LPCWSTR>(file.c_str())) != FALSE;
}

namespace {

// The bridge's string for a start whose machine runs but lacks the bridge's
// own class ("The Java bridge class ... could not be found.").
constexpr UINT kBridgeClassMissingText = 4003;

// The session the host made; slot 0 of the Java table answers it.
qlong g_javaSession = 0;

// The slot's function takes no argument and so cannot know its host, which is why the session is
// kept for the whole process.
qlong hostJavaSession()
{
    return g_javaSession;
}

} // namespace

// Loads and connects the bridge on the first call, hands it its settings, starts the machine
// unless one is running, and makes a session. The settings have to precede the start. Each failure
// ends in a text that names the likeliest cause.
bool DesktopHost::startJava(const std::string& bridgePath, const std::string& packagePath,
    const std::vector<std::string>& options, std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_javaEntry) {
        HMODULE module = LoadLibraryA(bridgePath.c_str());
        if (!module) {
            const DWORD code = GetLastError();
            return fail("cannot load " + vxhost::printableName(bridgePath) + ": "
                + vxhost::libraryLoadFailure(bridgePath, code, vxLastLoadFailure()));
        }
        char name[256] = {};
        if (LoadStringA(module, 31000, name, sizeof name) <= 0)
            return fail(vxhost::printableName(bridgePath) + " names no entry procedure (string 31000)");
        auto entry = reinterpret_cast<EXTentryProc>(GetProcAddress(module, name));
        if (!entry)
            return fail(vxhost::printableName(bridgePath) + " does not export " + vxhost::printableName(name));
        m_javaModule = module;
        m_javaEntry = entry;
        EXTCompInfo eci {};
        fillTables(eci, 0);
        // Connecting is when the bridge can fill m_javaTable, which fillTables has put in the
        // block; the slots are read only after it.
        if (m_javaEntry(nullptr, ECM_CONNECT, 0, 0, &eci) == 0)
            return fail("the bridge refused the connection");
    }
    auto setPackagePath = EXTslotIn<extslot::java::SetPackagePath>(m_javaTable);
    auto setOptions = EXTslotIn<extslot::java::SetJVMOptions>(m_javaTable);
    auto setMachinePath = EXTslotIn<extslot::java::SetJVMPath>(m_javaTable);
    auto start = EXTslotIn<extslot::java::StartCoreJVM>(m_javaTable);
    auto createSession = EXTslotIn<extslot::java::CreateJavaSession>(m_javaTable);
    // These four are required. Setting the machine's path and asking whether one runs are
    // optional, and each is checked where it is used.
    if (!setPackagePath || !setOptions || !start || !createSession)
        return fail("the bridge left its table empty");
    // The package path ends with its own separator: the bridge appends the
    // standard folders to it.
    std::string path = packagePath;
    // "/opt/b.jar" becomes "/opt/b.jar:", while an empty path stays empty.
    if (!path.empty() && path.back() != ':')
        path += ':';
    // All options go over as one text, each followed by a blank: "-Xmx64m" and "-Xss1m" give
    // "-Xmx64m -Xss1m ".
    std::string optionText;
    for (const std::string& option : options)
        optionText += option + ' ';
    // A machine that an earlier host of this process started keeps running
    // (there is one per process); the bridge then ignores the settings.
    auto running = EXTslotIn<extslot::java::IsJVMRunning>(m_javaTable);
    setPackagePath(path.data(), static_cast<qlong>(path.size()));
    setOptions(optionText.data(), static_cast<qlong>(optionText.size()));
    // The runtime's own choice of machine, which the bridge takes after
    // VIMOXJVM and the machine bundled in the host folder: the installed
    // Java, so that a script needs no variable set.
    std::string machine = vxhost::installedJavaMachine().string();
    if (setMachinePath && !machine.empty())
        setMachinePath(machine.data(), static_cast<qlong>(machine.size()));
    {
        // Emptied so that the comparison after a failed start sees only what this start has
        // traced.
        std::lock_guard<std::recursive_mutex> lock(m_bookLock);
        m_lastTrace.clear();
    }
    if (!(running && running()) && !start()) {
        // A package path entry that is not there is the likelier cause: the
        // bridge's own classes come from it.
        std::string entry;
        // Goes through the entries as the caller gave them, split at the colons, and names the
        // first that cannot be read. Empty entries are skipped.
        for (std::istringstream entries(packagePath); std::getline(entries, entry, ':');) {
            if (!entry.empty() && ::access(entry.c_str(), R_OK) != 0)
                return fail("the Java virtual machine did not start: the package path names "
                    + vxhost::printableName(entry) + ": " + vxhost::errnoWords(errno));
        }
        // The machine started but the bridge's own class is in none of the
        // package path's entries (a jar of something else): the bridge's
        // trace says so, in its own string.
        char classMissing[512] = {};
        std::string lastTrace;
        {
            // Copied under the lock, because another thread may be recording a trace at this
            // moment.
            std::lock_guard<std::recursive_mutex> lock(m_bookLock);
            lastTrace = m_lastTrace;
        }
        // The expected sentence is read from the bridge's own strings and compared whole, so this
        // check does not depend on its wording.
        if (LoadStringA(static_cast<HMODULE>(m_javaModule), kBridgeClassMissingText, classMissing, sizeof classMissing)
                > 0
            && lastTrace == classMissing)
            return fail("the Java virtual machine started, but the bridge's classes are missing: "
                + vxhost::printable(lastTrace) + " The package path " + vxhost::printableName(packagePath)
                + " holds none of them: it names the bridge's jar or folder of classes");
        // Where the bridge looks: VIMOXJVM when set, else the machine
        // bundled in the host folder, else the installed Java's.
        const char* chosen = std::getenv("VIMOXJVM");
        if (chosen && *chosen)
            return fail("the Java virtual machine did not start from VIMOXJVM=" + vxhost::printable(chosen)
                + " (it names the JDK's libjvm.so, for example $JAVA_HOME/lib/server/libjvm.so)");
        const std::string bundled = m_hostFolder + "java/jre/lib/server/libjvm.so";
        if (::access(bundled.c_str(), F_OK) == 0)
            return fail("the Java virtual machine did not start from " + vxhost::printable(bundled));
        if (!machine.empty())
            return fail("the Java virtual machine did not start from the installed Java's " + vxhost::printable(machine)
                + " (JAVA_HOME, else /usr/lib/jvm/default-java, else /usr/bin/java; VIMOXJVM names another)");
        return fail("the Java virtual machine did not start: VIMOXJVM is not set, there is no "
            + vxhost::printable(bundled)
            + " and no installed Java (JAVA_HOME, /usr/lib/jvm/default-java, /usr/bin/java); set VIMOXJVM to the "
              "JDK's libjvm.so, for example VIMOXJVM=$JAVA_HOME/lib/server/libjvm.so");
    }
    const qlong session = createSession();
    if (session <= 0)
        return fail("the bridge made no Java session");
    g_javaSession = session;
    // From here on, whoever asks the table for the host's session gets the one just made.
    EXTputSlot<extslot::java::GetHostSession>(m_javaTable, &hostJavaSession);
    return true;
}

qlong DesktopHost::javaSession() const
{
    // The session belongs to the process but the table to this host: with slot 0 empty, this host
    // answers 0 even if another host has made a session.
    return m_javaTable[0] ? g_javaSession : 0;
}

void DesktopHost::disconnectJava()
{
    if (!m_javaEntry)
        return;
    EXTCompInfo eci {};
    fillTables(eci, 0);
    // Sent while the table is still filled. Afterwards the slots are emptied, because they must
    // not be called on a disconnected bridge; the library itself is not freed here.
    m_javaEntry(nullptr, ECM_DISCONNECT, 0, 0, &eci);
    m_javaEntry = nullptr;
    g_javaSession = 0;
    for (EXThostSlot& slot : m_javaTable)
        slot = nullptr;
}

// Answers whether the running work should stop: m_javaStopAnswer when the text begins with the
// stop prefix, else 0. With the prefix "Load", "Loading 3" matches and "Lo" does not; an empty
// prefix matches every text.
qlong DesktopHost::workingMessage(const std::string& text)
{
    // A text is recorded once while it stays the same.
    if (!m_workingShown || text != m_lastWorking)
        record("working", text, 1074);
    // Kept apart from the text, so that a first message with an empty text is still recorded
    // although m_lastWorking is empty too.
    m_workingShown = true;
    m_lastWorking = text;
    if (m_workingHook)
        m_workingHook(text);
    if (m_javaStopPrefix.empty() || text.compare(0, m_javaStopPrefix.size(), m_javaStopPrefix) == 0)
        return m_javaStopAnswer;
    return 0;
}

void DesktopHost::workingMessageEnd()
{
    record("working-end", std::string(), 1075);
    // After this the same text counts as new and is recorded again.
    m_workingShown = false;
    m_lastWorking.clear();
}

// Hands out a copy, so the caller can go through it while other threads go on recording.
std::vector<HostEvent> DesktopHost::events() const
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    return m_events;
}

std::vector<HostEvent> DesktopHost::eventsOfKind(const std::string& kind) const
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    std::vector<HostEvent> found;
    for (const HostEvent& e : m_events) {
        if (e.kind == kind)
            found.push_back(e);
    }
    return found;
}

// Also called by methods that hold the lock already, such as addSession, which works because the
// lock is recursive.
void DesktopHost::record(const std::string& kind, const std::string& text, qlong number)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    // Kept beside the events as well, where neither trimming nor clearEvents removes it; startJava
    // reads it to explain a failed start.
    if (kind == "trace")
        m_lastTrace = text;
    m_events.push_back(HostEvent { kind, text, number });
    // Trimmed in halves, so that keeping the newest costs a move of each
    // event once rather than one per event recorded.
    if (m_eventLimit != 0 && m_events.size() >= 2 * m_eventLimit) {
        // With a limit of 100, nothing happens up to 199 events; the 200th drops the oldest 100. A
        // limit of 0 keeps them all.
        const size_t dropped = m_events.size() - m_eventLimit;
        m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(dropped));
        m_droppedEvents += dropped;
    }
}

void DesktopHost::clearEvents()
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    m_events.clear();
    m_droppedEvents = 0;
}

void DesktopHost::setEventLimit(size_t limit)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    // Nothing is trimmed yet; the next event recorded does it. With 500 events held and a new
    // limit of 100, that event makes 501, and 401 are dropped.
    m_eventLimit = limit;
}

size_t DesktopHost::droppedEvents() const
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    return m_droppedEvents;
}

size_t DesktopHost::liveValues() const
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    // Counts what newValue gave out and freeValue has not taken back, so a leftover shows a value
    // the external did not free.
    return m_liveValues.size();
}

namespace {

size_t callSlot(uint64_t key, size_t size)
{
    // Spreads the keys by multiplying and taking bits from 40 upwards; for 1024 counters these are
    // ten bits. The mask works only for a power of two. Counting and reading both start their
    // search here and must agree.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (size - 1);
}

constexpr size_t kCallCounters = 1024; // more than all slots of all tables
static_assert((kCallCounters & (kCallCounters - 1)) == 0, "the call book's size is a power of two");

} // namespace

// One thread's counters. Only the owning thread stores into them; readers
// load them while it may be counting, so they are atomics, but plain loads
// and stores of them are all the counting needs.
struct DesktopHost::ThreadCalls {
    std::thread::id owner;
    struct Counter {
        // 0 marks a free counter, so the key of a real slot must not be 0.
        std::atomic<uint64_t> key { 0 };
        std::atomic<qlong> count { 0 };
    };
    std::array<Counter, kCallCounters> counters;
};

namespace {

// The table this thread counts in for the host it counted for last.
struct LastCallBook {
    // Hosts are told apart by serial and not by address, since a new host may sit where a
    // destroyed one was, and `calls` would then point to a table that is gone.
    uint64_t serial = 0;
    DesktopHost::ThreadCalls* calls = nullptr;
};
thread_local LastCallBook t_lastCallBook;

} // namespace

// Finds this thread's table or makes it. The tables are held by pointer, so their addresses last
// while the vector grows. A new thread that gets the id of an ended one counts on in its table,
// which leaves the totals right.
DesktopHost::ThreadCalls* DesktopHost::threadCalls()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_callLock);
    for (const std::unique_ptr<ThreadCalls>& calls : m_threadCalls)
        if (calls->owner == self)
            return calls.get();
    m_threadCalls.push_back(std::make_unique<ThreadCalls>());
    m_threadCalls.back()->owner = self;
    return m_threadCalls.back().get();
}

void DesktopHost::countKey(uint64_t key)
{
    LastCallBook& book = t_lastCallBook;
    // The lock is taken only when the thread counts for another host than last time; otherwise
    // counting needs no lock.
    if (book.serial != m_serial) {
        book.calls = threadCalls();
        book.serial = m_serial;
    }
    auto& counters = book.calls->counters;
    // Looks from the key's place onwards and wraps from 1023 to 0, until it meets the key or a
    // free counter.
    for (size_t probe = 0, at = callSlot(key, kCallCounters); probe < kCallCounters;
         ++probe, at = (at + 1) & (kCallCounters - 1)) {
        ThreadCalls::Counter& counter = counters[at];
        const uint64_t held = counter.key.load(std::memory_order_relaxed);
        if (held == 0)
            counter.key.store(key, std::memory_order_release);
        if (held == 0 || held == key) {
            counter.count.store(counter.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
    }
}

// Takes a table's name and an offset, as in "dam:8", and adds up the counts of all threads. A text
// it cannot read answers 0, the same as a slot never called.
qlong DesktopHost::callCount(const std::string& slot) const
{
    // A table's name has at most four letters; no colon at all is npos.
    const size_t colon = slot.find(':');
    if (colon > 4)
        return 0;
    int offset = 0;
    try {
        offset = std::stoi(slot.substr(colon + 1));
    } catch (const std::exception&) { // not a number, or out of range
        return 0;
    }
    const uint64_t key = callKey(slot.data(), colon, offset);
    qlong total = 0;
    std::lock_guard<std::mutex> lock(m_callLock);
    for (const std::unique_ptr<ThreadCalls>& calls : m_threadCalls) {
        for (size_t probe = 0, at = callSlot(key, kCallCounters); probe < kCallCounters;
             ++probe, at = (at + 1) & (kCallCounters - 1)) {
            const ThreadCalls::Counter& counter = calls->counters[at];
            const uint64_t held = counter.key.load(std::memory_order_acquire);
            if (held == key)
                total += counter.count.load(std::memory_order_relaxed);
            // A free counter ends the search: keys are never taken out, so this key would have
            // been put here at the latest.
            if (held == key || held == 0)
                break;
        }
    }
    return total;
}

// Counts from 1, and 0 means not found. The name has to match exactly, letter case included.
int DesktopHost::fontIndexOf(const std::string& name) const
{
    for (size_t i = 0; i < m_fontTable.size(); ++i) {
        if (m_fontTable[i] == name)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// Numbers names in the order they are first asked for, in a registry separate from the font table.
// New names go at the end, so numbers given out earlier keep their meaning.
qshort DesktopHost::fontNumber(const std::string& name)
{
    auto it = std::find(m_fontRegistry.begin(), m_fontRegistry.end(), name);
    if (it != m_fontRegistry.end())
        return static_cast<qshort>(it - m_fontRegistry.begin() + 1);
    m_fontRegistry.push_back(name);
    return static_cast<qshort>(m_fontRegistry.size());
}

std::string DesktopHost::fontName(qshort number) const
{
    if (number < 1 || static_cast<size_t>(number) > m_fontRegistry.size())
        return std::string();
    return m_fontRegistry[static_cast<size_t>(number) - 1];
}

const std::string& DesktopHost::fontTableEntry(int index) const
{
    // The answer is a reference, so an index out of range needs an empty text that outlives the
    // call.
    static const std::string none;
    if (index < 1 || static_cast<size_t>(index) > m_fontTable.size())
        return none;
    return m_fontTable[static_cast<size_t>(index) - 1];
}

// The host stays the owner and deletes what is left in its destructor. Null when memory runs out.
fldval* DesktopHost::newValue()
{
    auto* value = new (std::nothrow) fldval();
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    if (value)
        m_liveValues.push_back(value);
    return value;
}

bool DesktopHost::freeValue(fldval* value)
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    // Only the address is compared, so a pointer that is unknown or was freed before is refused
    // without being read.
    auto it = std::find(m_liveValues.begin(), m_liveValues.end(), value);
    if (it == m_liveValues.end())
        return false;
    m_liveValues.erase(it);
    delete value;
    return true;
}

bool DesktopHost::isLiveValue(fldval* value) const
{
    std::lock_guard<std::recursive_mutex> lock(m_bookLock);
    return std::find(m_liveValues.begin(), m_liveValues.end(), value) != m_liveValues.end();
}

fldval* DesktopHost::keepScratch(std::unique_ptr<fldval> value)
{
    // The pointer returned survives growth of the list and lasts until send clears it at the end
    // of the outermost message.
    m_scratch.push_back(std::move(value));
    return m_scratch.back().get();
}

std::string DesktopHost::separatorAnswer(int number) const
{
    auto it = m_separators.find(number);
    return it == m_separators.end() ? std::string() : it->second;
}

// Null means that no answer is set, which differs from an empty one. The pointer leads into the
// map, so it should not be kept past a change of that answer.
const std::string* DesktopHost::calculationAnswer(const std::string& text) const
{
    auto it = m_calculations.find(text);
    return it == m_calculations.end() ? nullptr : &it->second;
}

} // namespace vxdesktop
