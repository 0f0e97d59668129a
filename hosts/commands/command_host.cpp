/*
 * Plays the host for a command external, a library with one entry procedure that gets messages and
 * asks for everything else through a callback. load finds the entry and its command list, and call
 * and describe put their input into members, send a message and collect what the external left
 * behind. While a message runs, s_current leads the static callback to the host, and answer serves
 * each opcode from the parameters, fields, lists and named memory. Slot numbers tie these
 * together: slotValue turns one into a value, readInto and fromData convert between values and the
 * external's buffers.
 */
#include "command_host/command_host.h"

#include "vx/win_error.h"
#include "vx/win_memory.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"
#include "vxhost/host_messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cmdhost {

namespace {

// Field references handed out by op 28 start above every slot number
// (200 to 210 + the parameter count), so one 16-bit number names either.
constexpr int32_t kFirstFieldReference = 1000;
// The host's line-count variable, set when a list's count is read with op 39.
constexpr const char* kLineCountField = "#LN";

// The host whose message is being handled. The external gets a plain function pointer with no room
// for a host, so callback finds its object here; null outside a message.
CommandHost* s_current = nullptr;
// Atomic because it is set on a thread other than the one that runs the message and reads it.
std::atomic<bool> s_callbackFromOtherThread { false };

std::string lowerCase(std::string text)
{
    // The cast matters: tolower is undefined for a negative char, which a byte above 0x7F may be.
    for (char& character : text)
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return text;
}

std::string entryNameOf(const std::string& text)
{
    // The parameter list is cut first, so that a "~" inside it is not taken for the one before the
    // name: "Group~Send(a~b)" gives "Group~Send" and then "Send".
    std::string name = text.substr(0, text.find('('));
    const size_t tilde = name.rfind('~');
    if (tilde != std::string::npos)
        name = name.substr(tilde + 1);
    return name;
}

// Hours and minutes of a time of day, with seconds or not: "10:30",
// "7:05:59" (one or two digits of hour, two of minute and of second).
// Whether they are in range is the reader's business.
bool isTimeText(const std::string& text)
{
    const auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (!digit(0))
        return false;
    // One or two digits of hour, then up to two groups of ":NN" that move on by 3. "7:05:59" goes
    // 1, 4, 7 and ends at its size. "10" stops at 2 and fails the test for more than 3, so at
    // least the minutes are required.
    size_t at = digit(1) ? 2 : 1;
    for (int part = 0; part < 2 && at < text.size(); ++part) {
        if (text[at] != ':' || !digit(at + 1) || !digit(at + 2))
            return false;
        at += 3;
    }
    return at == text.size() && at > 3;
}

} // namespace

// A parameter given by value: literal is set and fieldName stays empty, which is how slotValue and
// writeSlot tell it from a field.
CallParameter CallParameter::value(HostValue value)
{
    CallParameter parameter;
    parameter.literal = std::move(value);
    return parameter;
}

// A parameter that stands for a field: the name is looked up when the external asks, so it sees
// the field's value at that moment and writes go to the field itself.
CallParameter CallParameter::field(std::string name)
{
    CallParameter parameter;
    parameter.fieldName = std::move(name);
    return parameter;
}

CommandHost::CommandHost()
    : m_thread(std::this_thread::get_id())
{
}

CommandHost::~CommandHost()
{
    unload();
}

bool CommandHost::load(const std::string& path)
{
    // The old library goes first, so a load that fails leaves the host with no library rather than
    // with the previous one.
    unload();
    m_info = LibraryInfo {};
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD code = GetLastError();
        m_error = "cannot load " + vxhost::printableName(path) + ": "
            + vxhost::libraryLoadFailure(path, code, vxLastLoadFailure());
        return false;
    }
    HRSRC resource = FindResourceA(module, "Q7INF", MAKEINTRESOURCEA(10));
    const DWORD size = resource ? SizeofResource(module, resource) : 0;
    const auto* bytes = resource ? static_cast<const uint8_t*>(LockResource(LoadResource(module, resource))) : nullptr;
    // Six bytes are the least that is read below: four of kind and two of first string id.
    if (bytes == nullptr || size < 6) {
        m_error = vxhost::printableName(path) + " is not a command external: it has no Q7INF resource";
        FreeLibrary(module);
        return false;
    }
    m_info.kind.assign(reinterpret_cast<const char*>(bytes), 4);
    // Low byte first: 0xE8 0x03 gives 0x03E8, which is 1000.
    m_info.firstId = bytes[4] | (bytes[5] << 8);

    // Entry strings follow one another from the first id; a string that
    // begins with "*" names the library's export and ends them.
    std::string exportName;
    for (int index = 0; index < 1000; ++index) {
        char text[1024];
        const int length = LoadStringA(module, static_cast<UINT>(m_info.firstId + index), text, sizeof text);
        if (length <= 0)
            break;
        if (text[0] == '*') {
            exportName = text + 1;
            break;
        }
        m_info.entries.push_back({ entryNameOf(text), text });
    }
    // Without a "*" string the first entry's name serves as the export.
    if (exportName.empty() && !m_info.entries.empty())
        exportName = m_info.entries.front().name;
    m_info.entryName = exportName;
    // Only a local until the export is found: m_entry stays null on failure, so sendMessage and
    // unload do nothing after a failed load. m_info may still hold the entries read so far.
    auto entry = reinterpret_cast<CommandEntryProc>(GetProcAddress(module, exportName.c_str()));
    if (entry == nullptr) {
        m_error = vxhost::printableName(path) + " does not export "
            + (exportName.empty() ? std::string("its entry") : vxhost::printable(exportName));
        FreeLibrary(module);
        return false;
    }
    m_module = module;
    m_entry = entry;
    // The external is handed the address of this cell with each message and can keep its own
    // pointer there; a newly loaded library must not find the one of its predecessor.
    m_instanceCell = nullptr;
    sendMessage(kExtMsgLoad);
    return true;
}

void CommandHost::unload()
{
    if (m_entry == nullptr)
        return;
    // The message must come before FreeLibrary, as the code that handles it lies in the module.
    // Clearing m_entry afterwards makes a second unload, such as the destructor's, do nothing.
    sendMessage(kExtMsgUnload);
    FreeLibrary(static_cast<HMODULE>(m_module));
    m_entry = nullptr;
    m_module = nullptr;
}

// Takes a number as it stands or finds a name without regard to case. Names count from 1 in the
// order of the library's strings, so the second entry is 2; 0 means that no name matched. A number
// is not checked against the entry count here, and one beyond int gives -1.
int CommandHost::entryNumber(const std::string& nameOrNumber) const
{
    if (!nameOrNumber.empty() && std::all_of(nameOrNumber.begin(), nameOrNumber.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        // A number past every entry, even past 32 bits, is no entry: never
        // wrapped into the number of another.
        errno = 0;
        const long long number = std::strtoll(nameOrNumber.c_str(), nullptr, 10);
        return errno == ERANGE || number > INT_MAX ? -1 : static_cast<int>(number);
    }
    const std::string wanted = lowerCase(nameOrNumber);
    for (size_t index = 0; index < m_info.entries.size(); ++index) {
        if (lowerCase(m_info.entries[index].name) == wanted)
            return static_cast<int>(index + 1);
    }
    return 0;
}

// The one way into the external. Callbacks are answered only between setting and restoring
// s_current, and only on the thread that sends this message, which is why m_thread is taken anew
// each time.
void CommandHost::sendMessage(int16_t message)
{
    if (m_entry == nullptr)
        return;
    // Kept and put back, so that a message sent while another is being handled returns the
    // callbacks to the outer host.
    CommandHost* previous = s_current;
    s_current = this;
    m_thread = std::this_thread::get_id();
    m_entry(message, &m_instanceCell, nullptr, 0, 0, &CommandHost::callback);
    s_current = previous;
}

// Runs one command. The entry number and parameters are not passed to the entry but kept in
// members, from which the callback hands them out. The outcome starts empty and is filled by
// slotValue, writeSlot and the list operations while the message runs.
CallOutcome CommandHost::call(int entryNumber, const std::vector<CallParameter>& parameters)
{
    m_entryNumber = entryNumber;
    m_parameters = parameters;
    // Copies run in step with m_parameters, with an empty value in the place of a field parameter,
    // so one index fits both. Writes to a literal land in the copy and leave the caller's
    // parameters as they were.
    m_literalCopies.clear();
    for (const CallParameter& parameter : parameters)
        m_literalCopies.push_back(parameter.literal.value_or(HostValue {}));
    m_outcome = CallOutcome {};
    m_outcome.argumentsUsed.assign(parameters.size(), false);
    // Cleared first, so that a stray callback during an earlier message does not count against
    // this call.
    s_callbackFromOtherThread = false;
    sendMessage(kExtMsgCall);
    m_outcome.failed = s_callbackFromOtherThread.exchange(false);
    m_parameters.clear();
    return m_outcome;
}

// Asks the external for a text about an entry. The question goes into the call record, which the
// external gets through kCbGetCallRecord, and the answer comes back in the same record as a length
// byte and its characters.
std::string CommandHost::describe(int entryNumber, int kind)
{
    m_entryNumber = entryNumber;
    // Zeroed, so an external that writes no answer gives length 0 and an empty text instead of the
    // previous one.
    std::memset(&m_callRecord, 0, sizeof m_callRecord);
    // The kind is stored low byte first: 0x0102 is written as 02 01.
    m_callRecord.bytes[kCallRecordKind] = static_cast<uint8_t>(kind & 0xFF);
    m_callRecord.bytes[kCallRecordKind + 1] = static_cast<uint8_t>(kind >> 8);
    sendMessage(kExtMsgDescribe);
    const uint8_t length = m_callRecord.bytes[kCallRecordAnswer];
    // The room after the length byte; a length that claims more is cut to it, so nothing past the
    // record is read.
    const size_t available = sizeof m_callRecord.bytes - kCallRecordAnswer - 1;
    return { reinterpret_cast<const char*>(m_callRecord.bytes + kCallRecordAnswer + 1),
        std::min<size_t>(length, available) };
}

void CommandHost::setField(const std::string& name, HostValue value)
{
    m_fields[name] = std::move(value);
}

// Null means the field does not exist, which differs from a field that holds an empty value.
const HostValue* CommandHost::field(const std::string& name) const
{
    auto found = m_fields.find(name);
    return found == m_fields.end() ? nullptr : &found->second;
}

void* CommandHost::namedMemory(const std::string& name) const
{
    auto found = m_namedMemory.find(name);
    return found == m_namedMemory.end() ? nullptr : found->second;
}

// Only the pointer is kept: the block is neither copied nor freed here. A null block removes the
// name.
void CommandHost::setNamedMemory(const std::string& name, void* block)
{
    if (block == nullptr)
        m_namedMemory.erase(name);
    else
        m_namedMemory[name] = block;
}

// Gives a name its number, the same one each time it is asked for. The first name gets 1000, the
// next 1001. The number is a position in m_fieldIds, so names may only be added at the end:
// removing or reordering them would make references the external holds point to other fields.
int32_t CommandHost::fieldReference(const std::string& name)
{
    auto found = std::find(m_fieldIds.begin(), m_fieldIds.end(), name);
    if (found == m_fieldIds.end()) {
        m_fieldIds.push_back(name);
        found = m_fieldIds.end() - 1;
    }
    return kFirstFieldReference + static_cast<int32_t>(found - m_fieldIds.begin());
}

// Finds the value behind a slot number or field reference and does not return null: what is unset
// or unknown reads as an empty value. fieldName is filled only for a field, so callers take an
// empty name to mean a literal or a special slot. With forWriting a missing field is created;
// without it, reading leaves the fields unchanged.
HostValue* CommandHost::slotValue(int32_t slot, bool forWriting, std::string* fieldName)
{
    static HostValue none;
    none = HostValue {};
    if (slot == kSlotStatus)
        return m_outcome.status ? &*m_outcome.status : &none;
    if (slot == kSlotResult)
        return m_outcome.result ? &*m_outcome.result : &none;
    if (slot == kSlotParamCount) {
        none = HostValue::ofNumber(double(m_parameters.size()));
        return &none;
    }
    std::string name;
    if (slot >= kSlotFirstParam && slot < kFirstFieldReference) {
        // The first parameter slot is argument 1. Requests past the given parameters are noted
        // too: with 2 parameters, asking for the fifth sets highestArgumentAsked to 5, marks
        // nothing as used and reads as empty.
        const int argument = slot - kSlotFirstParam + 1;
        m_outcome.highestArgumentAsked = std::max(m_outcome.highestArgumentAsked, argument);
        if (static_cast<size_t>(argument) <= m_outcome.argumentsUsed.size())
            m_outcome.argumentsUsed[static_cast<size_t>(argument - 1)] = true;
    }
    if (slot >= kSlotFirstParam && slot < kSlotFirstParam + static_cast<int32_t>(m_parameters.size())) {
        const CallParameter& parameter = m_parameters[static_cast<size_t>(slot - kSlotFirstParam)];
        if (parameter.literal)
            return &m_literalCopies[static_cast<size_t>(slot - kSlotFirstParam)];
        name = parameter.fieldName;
    } else if (slot >= kFirstFieldReference && slot < kFirstFieldReference + static_cast<int32_t>(m_fieldIds.size())) {
        // The name may belong to a list column that has no field of its own; fieldName is then
        // still set, though the value is empty.
        name = m_fieldIds[static_cast<size_t>(slot - kFirstFieldReference)];
    } else {
        return &none;
    }
    if (fieldName)
        *fieldName = name;
    auto found = m_fields.find(name);
    if (found == m_fields.end()) {
        if (!forWriting)
            return &none;
        found = m_fields.emplace(name, HostValue {}).first;
    }
    return &found->second;
}

// Stores a value the external sends and notes the field it changed. Writes to the parameter count
// or to an unknown slot are dropped.
void CommandHost::writeSlot(int32_t slot, HostValue value)
{
    // Status and result are handled before slotValue, which returns the shared empty value while
    // they are unset; a write through it would be lost.
    if (slot == kSlotStatus) {
        m_outcome.status = std::move(value);
        return;
    }
    if (slot == kSlotResult) {
        m_outcome.result = std::move(value);
        return;
    }
    std::string name;
    HostValue* target = slotValue(slot, true, &name);
    if (name.empty()) {
        // A literal parameter takes the value for the rest of the call only.
        if (slot >= kSlotFirstParam && slot < kSlotFirstParam + static_cast<int32_t>(m_literalCopies.size()))
            *target = std::move(value);
        return;
    }
    *target = std::move(value);
    // Each field is listed once, in the order of first change, however often it is written.
    if (std::find(m_outcome.changedFields.begin(), m_outcome.changedFields.end(), name)
        == m_outcome.changedFields.end())
        m_outcome.changedFields.push_back(name);
}

// Converts a value to the external's type and writes it to its buffer. bufferSize is the full size
// when the external stated one; 0 means it did not, and then maxLength alone bounds a text. A
// negative maxLength counts as 0. An unknown type leaves the buffer untouched.
void CommandHost::readInto(const HostValue& value, int32_t type, int32_t maxLength, void* buffer, uint32_t bufferSize)
{
    if (buffer == nullptr)
        return;
    const std::string text = value.asText();
    const size_t bound = maxLength < 0 ? 0 : static_cast<size_t>(maxLength);
    switch (type) {
    case kTypeNumber: {
        if (bufferSize != 0 && bufferSize < sizeof(double))
            return;
        const double number = value.asNumber();
        std::memcpy(buffer, &number, sizeof number);
        return;
    }
    case kTypeCString: {
        // The terminator comes on top of maxLength: "HELLO" with 3 writes "HEL" and a zero, four
        // bytes. A stated buffer size includes it, so a size of 3 gives "HE" and a zero.
        size_t count = std::min(text.size(), bound);
        if (bufferSize > 0)
            count = std::min<size_t>(count, bufferSize - 1);
        std::memcpy(buffer, text.data(), count);
        static_cast<char*>(buffer)[count] = '\0';
        return;
    }
    case kTypeShortText: {
        // Two bytes of length come first and there is no terminator, so the text may hold zeros.
        // The count is held to 0xFFFF, the most those two bytes can say; a stated size of 5 leaves
        // room for 3 characters.
        size_t count = std::min({ text.size(), bound, size_t(0xFFFF) });
        if (bufferSize > 0)
            count = std::min<size_t>(count, bufferSize < 2 ? 0 : bufferSize - 2);
        const uint16_t length = static_cast<uint16_t>(count);
        std::memcpy(buffer, &length, 2);
        std::memcpy(static_cast<char*>(buffer) + 2, text.data(), count);
        return;
    }
    case kTypeTextLength:
    case kTypeBinaryLength: {
        const int32_t length = static_cast<int32_t>(text.size());
        std::memcpy(buffer, &length, sizeof length);
        return;
    }
    case kTypeDate:
    case kTypeTime: {
        // A text that is not hours and minutes (seconds optional) is no
        // time: the buffer is left as the external gave it.
        if (type == kTypeTime && !isTimeText(text))
            return;
        // Parts that sscanf does not reach stay 0: "10:30" gives 10, 30, 0, and "2024-03-05" gives
        // 2024, 3, 5.
        int parts[3] = { 0, 0, 0 };
        std::sscanf(text.c_str(), type == kTypeDate ? "%d-%d-%d" : "%d:%d:%d", &parts[0], &parts[1], &parts[2]);
        uint16_t words[3];
        for (int index = 0; index < 3; ++index)
            words[index] = static_cast<uint16_t>(parts[index]);
        std::memcpy(buffer, words, sizeof words);
        return;
    }
    case kTypeTextHandle:
    case kTypeBinaryHandle: {
        // The external passes a small movable block; the host resizes it and
        // fills it with a 32-bit length and the bytes.
        HGLOBAL block = static_cast<HGLOBAL>(buffer);
        // The four length bytes do not count themselves: "abc" needs 7 bytes, with 3 in the first
        // four. maxLength plays no part, since the block is made to fit the text. If it cannot be
        // resized, its content stays as it was.
        if (GlobalReAlloc(block, 4 + text.size(), GMEM_MOVEABLE) == nullptr)
            return;
        auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
        if (bytes == nullptr)
            return;
        const uint32_t length = static_cast<uint32_t>(text.size());
        std::memcpy(bytes, &length, 4);
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the text is counted by the four bytes before it
        std::memcpy(bytes + 4, text.data(), text.size());
        GlobalUnlock(block);
        return;
    }
    default:
        return;
    }
}

// The reverse of readInto: makes a value from the external's data. The type alone says how many
// bytes are read, so it must match what data points to. Null data and unknown types give an empty
// text.
HostValue CommandHost::fromData(int32_t type, const void* data)
{
    if (data == nullptr)
        return HostValue::ofText({});
    switch (type) {
    case kTypeNumber: {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        return HostValue::ofNumber(number);
    }
    case kTypeCString:
        return HostValue::ofText(static_cast<const char*>(data));
    case kTypeShortText: {
        uint16_t length = 0;
        std::memcpy(&length, data, 2);
        return HostValue::ofText(std::string(static_cast<const char*>(data) + 2, length));
    }
    case kTypeDate:
    case kTypeTime: {
        // Three words are read for either type, so six bytes must be there. Words 2024, 3, 5
        // become "2024-03-05", and a time of 7 and 5 becomes "07:05".
        uint16_t words[3];
        std::memcpy(words, data, sizeof words);
        char text[32];
        if (type == kTypeDate)
            std::snprintf(text, sizeof text, "%04u-%02u-%02u", words[0], words[1], words[2]);
        else
            std::snprintf(text, sizeof text, "%02u:%02u", words[0], words[1]);
        return HostValue::ofText(text);
    }
    case kTypeTextHandle:
    case kTypeBinaryHandle: {
        HGLOBAL block = const_cast<HGLOBAL>(data);
        // The block may be larger than its content, so the length in front decides and the size
        // only limits it: a 10-byte block that claims 50 gives 6 bytes. The block is unlocked but
        // not freed; it remains the external's.
        const SIZE_T size = GlobalSize(block);
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
        std::string content;
        if (bytes != nullptr && size >= 4) {
            uint32_t length = 0;
            std::memcpy(&length, bytes, 4);
            // A length beyond the block is cut to what the block holds.
            length = static_cast<uint32_t>(std::min<SIZE_T>(length, size - 4));
            content.assign(reinterpret_cast<const char*>(bytes) + 4, length);
        }
        if (bytes != nullptr)
            GlobalUnlock(block);
        return type == kTypeTextHandle ? HostValue::ofText(std::move(content))
                                       : HostValue::ofBinary(std::move(content));
    }
    default:
        return HostValue::ofText({});
    }
}

// The list behind a slot or reference, or null when the value is not a list. The pointer belongs
// to the value and must not outlive it.
HostList* CommandHost::listOf(int32_t reference)
{
    HostValue* value = slotValue(reference, false, nullptr);
    if (value == nullptr || value->kind != HostValue::Kind::List || !value->list)
        return nullptr;
    return value->list.get();
}

// Lets kCbResolveField give a reference to a column name even when no field has that name; without
// it the external could not address such a column.
bool CommandHost::isListColumn(const std::string& name) const
{
    for (const auto& [fieldName, value] : m_fields) {
        if (value.kind == HostValue::Kind::List && value.list
            && std::find(value.list->columns.begin(), value.list->columns.end(), name) != value.list->columns.end())
            return true;
    }
    return false;
}

// Turns a column's field reference into its position from 0: with columns A and B, the reference
// of B gives 1. A plain position such as 2 lies below the first reference and is refused.
std::optional<size_t> CommandHost::columnIndex(const HostList& list, int32_t column) const
{
    // A column is named by the field reference of its column field (op 28);
    // a reference to a field that is not a column of this list names none.
    if (column < kFirstFieldReference || column >= kFirstFieldReference + static_cast<int32_t>(m_fieldIds.size()))
        return std::nullopt;
    const std::string& name = m_fieldIds[static_cast<size_t>(column - kFirstFieldReference)];
    auto found = std::find(list.columns.begin(), list.columns.end(), name);
    if (found == list.columns.end())
        return std::nullopt;
    return static_cast<size_t>(found - list.columns.begin());
}

// Rows count from 1, so row 1 is lines[0]. Null is returned for a row or column outside the list,
// and also for a line shorter than the column list, as lines grow only as far as they are written.
const HostValue* CommandHost::cellOf(const HostList& list, int32_t row, int32_t column) const
{
    const std::optional<size_t> index = columnIndex(list, column);
    if (!index || row < 1 || static_cast<size_t>(row) > list.lines.size())
        return nullptr;
    const auto& line = list.lines[static_cast<size_t>(row - 1)];
    return *index < line.size() ? &line[*index] : nullptr;
}

// The function the external calls. The opcode decides which arguments follow, so nothing about
// them can be checked here; a call outside a message has no host and gets 0.
int32_t CommandHost::callback(int32_t op, ...)
{
    if (s_current == nullptr)
        return 0;
    if (std::this_thread::get_id() != s_current->m_thread) {
        // Only the entry's own thread may call back; anything else fails
        // the run and gets nothing.
        s_callbackFromOtherThread = true;
        return 0;
    }
    va_list arguments;
    va_start(arguments, op);
    const int32_t result = s_current->answer(op, arguments);
    va_end(arguments);
    return result;
}

// Answers one opcode. Each case must take its arguments in the external's order and with its
// types, or the ones after them are misread. Results mostly go through pointers the external
// passes; resolving a field and named memory also answer with the return value.
int32_t CommandHost::answer(int32_t op, va_list arguments)
{
    switch (op) {
    case kCbResolveField: {
        const auto* prefixed = va_arg(arguments, const uint8_t*);
        // The name comes with its length in the first byte and no terminator. It is noted whether
        // or not it is known; an unknown name gets 0, which no field reference can be.
        const std::string name(reinterpret_cast<const char*>(prefixed + 1), prefixed[0]);
        m_resolvedNames.push_back(name);
        return m_fields.count(name) || isListColumn(name) ? fieldReference(name) : 0;
    }
    case kCbGetNumber: {
        const int32_t slot = va_arg(arguments, int32_t);
        auto* number = va_arg(arguments, double*);
        *number = slotValue(slot, false, nullptr)->asNumber();
        return 0;
    }
    case kCbSetData: {
        const int32_t slot = va_arg(arguments, int32_t);
        const int32_t type = va_arg(arguments, int32_t);
        const void* data = va_arg(arguments, const void*);
        writeSlot(slot, fromData(type, data));
        return 0;
    }
    case kCbSetNumber: {
        const int32_t slot = va_arg(arguments, int32_t);
        const auto* number = va_arg(arguments, const double*);
        writeSlot(slot, HostValue::ofNumber(*number));
        return 0;
    }
    case kCbGetData:
    case kCbGetTypedData: {
        const int32_t slot = va_arg(arguments, int32_t);
        const int32_t type = va_arg(arguments, int32_t);
        const int32_t maxLength = va_arg(arguments, int32_t);
        void* buffer = va_arg(arguments, void*);
        // These opcodes carry no buffer size, so 0 is passed and the external's maxLength is the
        // limit.
        readInto(*slotValue(slot, false, nullptr), type, maxLength, buffer, 0);
        return 0;
    }
    case kCbGetListCell: {
        const int32_t list = va_arg(arguments, int32_t);
        const int32_t column = va_arg(arguments, int32_t);
        const int32_t type = va_arg(arguments, int32_t);
        void* buffer = va_arg(arguments, void*);
        // Points to two numbers, the row and the longest text to write. Here the row comes last,
        // unlike in the other cell operations, where it precedes the column.
        const auto* rowAndLength = va_arg(arguments, const int32_t*);
        HostList* target = listOf(list);
        if (target == nullptr)
            return 0;
        const int32_t row = rowAndLength[0];
        // Row 0 asks for the number of lines, which is also left in the line-count field.
        if (row == 0) {
            const HostValue count = HostValue::ofNumber(double(target->lines.size()));
            m_fields[kLineCountField] = count;
            readInto(count, type, rowAndLength[1], buffer, 0);
            return 0;
        }
        // A cell that is not there is read as an empty value, so the buffer is written as for an
        // empty cell. A missing list, above, leaves it untouched.
        HostValue cell;
        if (const HostValue* found = cellOf(*target, row, column))
            cell = *found;
        readInto(cell, type, rowAndLength[1], buffer, 0);
        return 0;
    }
    case kCbGetListNumber: {
        const int32_t list = va_arg(arguments, int32_t);
        const int32_t row = va_arg(arguments, int32_t);
        const int32_t column = va_arg(arguments, int32_t);
        auto* number = va_arg(arguments, double*);
        HostList* target = listOf(list);
        *number = 0;
        if (target == nullptr)
            return 0;
        if (row == 0)
            *number = double(target->lines.size());
        else if (const HostValue* cell = cellOf(*target, row, column))
            *number = cell->asNumber();
        return 0;
    }
    case kCbSetListCell:
    case kCbSetListNumber: {
        const int32_t list = va_arg(arguments, int32_t);
        const int32_t row = va_arg(arguments, int32_t);
        const int32_t column = va_arg(arguments, int32_t);
        HostValue value;
        if (op == kCbSetListCell) {
            const int32_t type = va_arg(arguments, int32_t);
            value = fromData(type, va_arg(arguments, const void*));
        } else {
            value = HostValue::ofNumber(*va_arg(arguments, const double*));
        }
        // The name is fetched separately because listOf does not pass it on. It stays empty for a
        // list given as a literal, and then no changed field is noted.
        std::string name;
        slotValue(list, false, &name);
        HostList* target = listOf(list);
        const std::optional<size_t> index = target ? columnIndex(*target, column) : std::nullopt;
        // The limit on rows keeps one stray number from growing the list without bound.
        if (!index || row < 1 || row > 1000000)
            return 0;
        if (target->lines.size() < static_cast<size_t>(row))
            target->lines.resize(static_cast<size_t>(row));
        auto& line = target->lines[static_cast<size_t>(row - 1)];
        if (line.size() <= *index)
            line.resize(*index + 1);
        line[*index] = std::move(value);
        if (!name.empty()
            && std::find(m_outcome.changedFields.begin(), m_outcome.changedFields.end(), name)
                == m_outcome.changedFields.end())
            m_outcome.changedFields.push_back(name);
        return 0;
    }
    case kCbListOp: {
        const int32_t operation = va_arg(arguments, int32_t);
        const int32_t list = va_arg(arguments, int32_t);
        // The new number of lines for kListSetLineCount, the line to write, from 1, for
        // kListStoreLine; emptying ignores it. An operation or count that fits no branch returns
        // before a change is noted.
        const int32_t count = va_arg(arguments, int32_t);
        std::string name;
        slotValue(list, false, &name);
        HostList* target = listOf(list);
        if (target == nullptr)
            return 0;
        if (operation == kListEmpty) {
            target->lines.clear();
        } else if (operation == kListSetLineCount && count >= 0 && count <= 1000000) {
            target->lines.resize(static_cast<size_t>(count));
        } else if (operation == kListStoreLine && count >= 1 && count <= 1000000) {
            if (target->lines.size() < static_cast<size_t>(count))
                target->lines.resize(static_cast<size_t>(count));
            auto& line = target->lines[static_cast<size_t>(count - 1)];
            line.clear();
            // The line is built anew from the fields named like the columns, in column order. A
            // column without a field gets an empty cell, so later cells keep their places.
            for (const std::string& column : target->columns) {
                const HostValue* value = field(column);
                line.push_back(value ? *value : HostValue {});
            }
        } else {
            return 0;
        }
        if (!name.empty()
            && std::find(m_outcome.changedFields.begin(), m_outcome.changedFields.end(), name)
                == m_outcome.changedFields.end())
            m_outcome.changedFields.push_back(name);
        return 0;
    }
    case kCbGetFieldInfo: {
        auto* record = va_arg(arguments, FieldInfoRecord*);
        std::string name;
        const HostValue* value = slotValue(record->slot, false, &name);
        // Only a slot that leads to a field has a name; literals, status and result answer 0.
        record->result = name.empty() ? 0 : 1;
        // Cut so that the length fits its one byte; the name is copied without a terminator, so
        // nameLength alone marks its end.
        const size_t length = std::min<size_t>(name.size(), 254);
        record->nameLength = static_cast<uint8_t>(length);
        std::memcpy(record->name, name.data(), length);
        record->fieldType = value->kind == HostValue::Kind::Binary ? 15 : 0;
        return 0;
    }
    case kCbNamedMemory: {
        auto* record = va_arg(arguments, NamedMemoryRecord*);
        // The stated length is limited to the array, so the name is not read past the record.
        const std::string name(record->name, std::min<size_t>(record->nameLength, sizeof record->name));
        record->result = 0;
        if (record->operation == kMemFetch) {
            auto found = m_namedMemory.find(name);
            record->block = found == m_namedMemory.end() ? nullptr : found->second;
            record->result = found == m_namedMemory.end() ? 0 : 1;
        } else if (record->operation == kMemStore) {
            m_namedMemory[name] = record->block;
            record->result = 1;
        } else if (record->operation == kMemRemove) {
            record->result = m_namedMemory.erase(name) ? 1 : 0;
        }
        return record->result;
    }
    case kCbGetEntryNumber:
        *va_arg(arguments, int32_t*) = m_entryNumber;
        return 0;
    // Hands out the host's own record, not a copy: describe reads its answer from what the
    // external writes there.
    case kCbGetCallRecord:
        *va_arg(arguments, HostCallRecord**) = &m_callRecord;
        return 0;
    case kCbReadFieldText: {
        const int32_t reference = va_arg(arguments, int32_t);
        const int32_t maxLength = va_arg(arguments, int32_t);
        char* buffer = va_arg(arguments, char*);
        std::string name;
        const HostValue* value = slotValue(reference, false, &name);
        // Gives the name of a field rather than its content, or for a list its columns as "A,B". A
        // literal that is not a list has no name and gives an empty text.
        std::string text = name;
        if (value->kind == HostValue::Kind::List && value->list) {
            text.clear();
            for (size_t index = 0; index < value->list->columns.size(); ++index)
                text += (index ? "," : "") + value->list->columns[index];
        }
        if (buffer != nullptr && maxLength > 0) {
            // Here maxLength includes the terminator, unlike in readInto: "NAME" with 4 gives
            // "NAM" and a zero.
            const size_t count = std::min<size_t>(text.size(), static_cast<size_t>(maxLength) - 1);
            std::memcpy(buffer, text.data(), count);
            buffer[count] = '\0';
        }
        return 0;
    }
    case kCbGetCountedData: {
        auto* record = va_arg(arguments, CountedDataRecord*);
        // Must be caught here, since readInto takes a size of 0 to mean that none was stated and
        // would write anyway.
        if (record->bufferSize == 0)
            return 0;
        readInto(*slotValue(record->slot, false, nullptr), record->dataType,
            static_cast<int32_t>(std::min<uint32_t>(record->bufferSize, 0x7FFFFFFF)), record->buffer,
            record->bufferSize);
        return 0;
    }
    default:
        // An opcode the host does not list: answered 0, and noted, since a
        // real host promises nothing for it.
        m_unlistedOps.push_back(op);
        return 0;
    }
}

} // namespace cmdhost
