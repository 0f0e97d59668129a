/*
 * Runs a command library inside the test process and answers its callbacks from maps in memory. A
 * test fills fields and lists by name, then call passes an entry number and parameters to the
 * library, which reads and writes through the static callback; that forwards to answer on the host
 * in s_current. Names turn into numeric references on first use, and the values and lists are
 * keyed by those references. The status the library writes is what call returns. Because s_current
 * is shared by all hosts, only one call can run at a time.
 */
#pragma once
// A small stand-in host for the list commands. It answers a list cell by
// the column's field reference, as the command interface has it; vxcmdhost
// does not yet map a column's reference to the list's column, so the
// commands that read or write list cells are driven through this one.
// Values are kept as texts; numbers are written with %.15g.

#include "command_interface/command_interface.h"

#include "vx/win_module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace listhost {

struct List {
    // A cell that was never written has no entry in its line's map, and reads as empty text.
    std::vector<std::map<int, std::string>> lines; // column reference -> cell
};

class ListHost {
public:
    explicit ListHost(const std::string& library)
    {
        m_module = LoadLibraryA(library.c_str());
        m_entry = reinterpret_cast<CommandEntryProc>(GetProcAddress(m_module, "XPOSTWRIGHT"));
    }
    ~ListHost() { FreeLibrary(m_module); }
    // Has to be true before call is used, because call goes straight through m_entry.
    bool loaded() const { return m_entry != nullptr; }

    // References count up from 1 in order of first use, which leaves 0 free to mean that no such
    // field exists.
    int field(const std::string& name)
    {
        auto found = m_refs.find(name);
        if (found != m_refs.end())
            return found->second;
        const int ref = static_cast<int>(m_refs.size()) + 1;
        m_refs[name] = ref;
        return ref;
    }
    void set(const std::string& name, const std::string& value) { m_values[field(name)] = value; }
    std::string get(const std::string& name) { return m_values[field(name)]; }
    List& list(const std::string& name) { return m_lists[field(name)]; }
    // Rows count from 1. The text for a missing line lets a test tell it from a line whose cell is
    // empty.
    std::string cell(const std::string& listName, size_t row, const std::string& column)
    {
        List& target = list(listName);
        return row >= 1 && row <= target.lines.size() ? target.lines[row - 1][field(column)] : "<no line>";
    }
    void addLine(const std::string& listName, const std::map<std::string, std::string>& cells)
    {
        std::map<int, std::string> line;
        for (const auto& [column, value] : cells)
            line[field(column)] = value;
        list(listName).lines.push_back(line);
    }

    // Parameters: "@name" passes a field, anything else is a literal.
    int call(int entry, const std::vector<std::string>& parameters)
    {
        // Kept as a copy of our own, because the library may write into a literal parameter
        // through slotText.
        m_params = parameters;
        m_entryNumber = entry;
        // Stays -1 when the library returns without setting a status, which keeps that case apart
        // from status 0.
        m_status = -1;
        // Set before entering the library, since the callback has no other way to find this
        // object.
        s_current = this;
        m_entry(kExtMsgCall, &m_cell, nullptr, 0, 0, &ListHost::callback);
        s_current = nullptr;
        return m_status;
    }

private:
    // Gives the text behind a slot for both reading and writing. With two parameters,
    // kSlotParamCount + 1 and + 2 lead to them: "@name" goes on to the field's value, a literal to
    // the parameter itself. Other slots are used directly as keys in m_values, where a missing one
    // starts empty.
    std::string* slotText(int32_t slot)
    {
        // The parameter count is made up on request, so anything written to that slot is lost at
        // the next request.
        static std::string scratch;
        if (slot == kSlotParamCount) {
            scratch = std::to_string(m_params.size());
            return &scratch;
        }
        if (slot > kSlotParamCount && slot <= kSlotParamCount + static_cast<int32_t>(m_params.size())) {
            std::string& parameter = m_params[static_cast<size_t>(slot - kSlotFirstParam)];
            if (!parameter.empty() && parameter[0] == '@')
                return &m_values[field(parameter.substr(1))];
            return &parameter;
        }
        return &m_values[slot];
    }
    // Whole numbers come out without a decimal point: 3.0 gives "3" and 0.5 gives "0.5".
    static std::string number(double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", value);
        return text;
    }
    // Dates and times arrive as three 16-bit words and are joined without padding, so 9, 30, 0 as
    // a time becomes "9:30:0". Other data is taken as zero-terminated text.
    static std::string fromData(int32_t type, const void* data)
    {
        if (type == kTypeDate || type == kTypeTime) {
            int16_t words[3];
            std::memcpy(words, data, sizeof words);
            char text[32];
            std::snprintf(text, sizeof text, type == kTypeDate ? "%d-%d-%d" : "%d:%d:%d", words[0], words[1], words[2]);
            return text;
        }
        return static_cast<const char*>(data);
    }
    // Writes a stored text in the form the library asked for. A number ignores maxLength, and text
    // that isn't numeric gives 0. Short text "abc" takes five bytes, a 16-bit 3 and the letters,
    // with no closing zero. Other types get a closing zero, so their buffer needs maxLength + 1
    // bytes.
    static void readInto(const std::string& value, int32_t type, int32_t maxLength, void* buffer)
    {
        if (type == kTypeNumber) {
            const double number = std::strtod(value.c_str(), nullptr);
            std::memcpy(buffer, &number, sizeof number);
            return;
        }
        const size_t count = std::min(value.size(), static_cast<size_t>(maxLength < 0 ? 0 : maxLength));
        if (type == kTypeShortText) {
            const uint16_t length = static_cast<uint16_t>(count);
            std::memcpy(buffer, &length, 2);
            std::memcpy(static_cast<char*>(buffer) + 2, value.data(), count);
            return;
        }
        std::memcpy(buffer, value.data(), count);
        static_cast<char*>(buffer)[count] = '\0';
    }
    // A list can be named by a parameter slot or by its field reference. For a slot, the
    // parameter's text is the field name, with or without "@". Unlike list, this does not create a
    // missing list but answers nullptr.
    List* listAt(int32_t reference)
    {
        if (reference > kSlotParamCount && reference <= kSlotParamCount + static_cast<int32_t>(m_params.size())) {
            const std::string& parameter = m_params[static_cast<size_t>(reference - kSlotFirstParam)];
            reference = field(parameter[0] == '@' ? parameter.substr(1) : parameter);
        }
        auto found = m_lists.find(reference);
        return found == m_lists.end() ? nullptr : &found->second;
    }

    static int32_t callback(int32_t op, ...)
    {
        va_list args;
        va_start(args, op);
        const int32_t result = s_current->answer(op, args);
        va_end(args);
        return result;
    }

    // The arguments carry no type information, so each case must take them in exactly the order
    // and types the library passes for that operation.
    int32_t answer(int32_t op, va_list args)
    {
        switch (op) {
        case kCbResolveField: {
            // The name has its length in the first byte: 2, 'I', 'D' reads as "ID". An unknown
            // name is not added here, so a test has to mention a field before the library can
            // resolve it.
            const auto* prefixed = va_arg(args, const uint8_t*);
            const std::string name(reinterpret_cast<const char*>(prefixed + 1), prefixed[0]);
            return m_refs.count(name) ? m_refs[name] : 0;
        }
        case kCbGetNumber: {
            const int32_t slot = va_arg(args, int32_t);
            *va_arg(args, double*) = std::strtod(slotText(slot)->c_str(), nullptr);
            return 0;
        }
        case kCbSetData: {
            const int32_t slot = va_arg(args, int32_t);
            const int32_t type = va_arg(args, int32_t);
            *slotText(slot) = fromData(type, va_arg(args, const void*));
            return 0;
        }
        case kCbSetNumber: {
            const int32_t slot = va_arg(args, int32_t);
            const double value = *va_arg(args, const double*);
            // The status slot is caught here and goes to call's return value instead of into
            // m_values.
            if (slot == kSlotStatus)
                m_status = static_cast<int>(value);
            else
                *slotText(slot) = number(value);
            return 0;
        }
        case kCbGetData: {
            const int32_t slot = va_arg(args, int32_t);
            const int32_t type = va_arg(args, int32_t);
            const int32_t maxLength = va_arg(args, int32_t);
            readInto(*slotText(slot), type, maxLength, va_arg(args, void*));
            return 0;
        }
        case kCbGetListCell: {
            List* target = listAt(va_arg(args, int32_t));
            const int32_t column = va_arg(args, int32_t);
            const int32_t type = va_arg(args, int32_t);
            void* buffer = va_arg(args, void*);
            // Row and maximum length come together as a pair of integers behind one pointer.
            const auto* rowAndLength = va_arg(args, const int32_t*);
            std::string value;
            // Row 0 asks for the number of lines: a list of three gives "3", which reads as 3.0
            // when a number is wanted. A missing list or a row past the end leaves the value
            // empty, which reads as 0.
            if (target != nullptr && rowAndLength[0] == 0)
                value = std::to_string(target->lines.size());
            else if (target != nullptr && rowAndLength[0] >= 1 && static_cast<size_t>(rowAndLength[0]) <= target->lines.size())
                value = target->lines[static_cast<size_t>(rowAndLength[0] - 1)][column];
            readInto(value, type, rowAndLength[1], buffer);
            return 0;
        }
        case kCbSetListCell:
        case kCbSetListNumber: {
            List* target = listAt(va_arg(args, int32_t));
            const int32_t row = va_arg(args, int32_t);
            const int32_t column = va_arg(args, int32_t);
            std::string value;
            // Both operations share list, row and column; after that, one passes a type and data
            // and the other a pointer to a double.
            if (op == kCbSetListCell) {
                const int32_t type = va_arg(args, int32_t);
                value = fromData(type, va_arg(args, const void*));
            } else {
                value = number(*va_arg(args, const double*));
            }
            // A write outside the existing lines is dropped. The list has to be given its lines
            // first, through kCbListOp or addLine.
            if (target != nullptr && row >= 1 && static_cast<size_t>(row) <= target->lines.size())
                target->lines[static_cast<size_t>(row - 1)][column] = value;
            return 0;
        }
        case kCbListOp: {
            const int32_t operation = va_arg(args, int32_t);
            List* target = listAt(va_arg(args, int32_t));
            const int32_t count = va_arg(args, int32_t);
            if (target == nullptr)
                return 0;
            if (operation == kListEmpty)
                target->lines.clear();
            else if (operation == kListSetLineCount && count >= 0)
                target->lines.resize(static_cast<size_t>(count));
            else if (operation == kListStoreLine && count >= 1) {
                if (target->lines.size() < static_cast<size_t>(count))
                    target->lines.resize(static_cast<size_t>(count));
                // The stored line: the current values of the list's fields,
                // shown here as "stored" in every cell.
                auto& line = target->lines[static_cast<size_t>(count - 1)];
                // Only cells already in the line are marked. A line just added by the resize has
                // none and stays empty.
                for (auto& [column, value] : line)
                    value = "stored";
            }
            return 0;
        }
        // Only the block's pointer is kept, never its contents, and removing a name frees nothing.
        // The map belongs to the host object, so a block stored in one call can be fetched in the
        // next.
        case kCbNamedMemory: {
            auto* record = va_arg(args, NamedMemoryRecord*);
            const std::string name(record->name, record->nameLength);
            record->result = 0;
            if (record->operation == kMemFetch) {
                auto found = m_memory.find(name);
                record->block = found == m_memory.end() ? nullptr : found->second;
                record->result = found == m_memory.end() ? 0 : 1;
            } else if (record->operation == kMemStore) {
                m_memory[name] = record->block;
                record->result = 1;
            } else if (record->operation == kMemRemove) {
                record->result = m_memory.erase(name) ? 1 : 0;
            }
            return record->result;
        }
        case kCbGetEntryNumber:
            *va_arg(args, int32_t*) = m_entryNumber;
            return 0;
        case kCbReadFieldText: {
            const int32_t slot = va_arg(args, int32_t);
            const int32_t maxLength = va_arg(args, int32_t);
            readInto(*slotText(slot), kTypeCString, maxLength, va_arg(args, char*));
            return 0;
        }
        // Operations not handled above answer 0 and leave their arguments unread.
        default:
            return 0;
        }
    }

    static inline ListHost* s_current = nullptr;
    HMODULE m_module = nullptr;
    CommandEntryProc m_entry = nullptr;
    // Its address goes to the entry procedure on every call, so what the library leaves in it is
    // still there the next time.
    void* m_cell = nullptr;
    std::map<std::string, int> m_refs;
    std::map<int, std::string> m_values;
    std::map<int, List> m_lists;
    std::map<std::string, void*> m_memory;
    std::vector<std::string> m_params;
    int m_entryNumber = 0;
    int m_status = -1;
};

} // namespace listhost
