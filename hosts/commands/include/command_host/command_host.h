#pragma once

// CommandHost: loads a command external by file name and drives it through
// the command interface: load, call, describe and unload messages, and the
// answers to its callback opcodes (slots, typed values, movable handles,
// named fields and lists, named memory, the call record).
//
// One host drives one library at a time, on the thread that created it. A
// callback from any other thread is refused and fails the run.

#include "command_host/host_value.h"
#include "command_interface/command_interface.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cmdhost {

struct ExternalEntry {
    std::string name; // without a group prefix
    std::string text; // the whole entry string
};

struct LibraryInfo {
    std::string kind; // "7CMD" or "7FNC"
    int firstId = 0;
    std::string entryName; // the exported entry
    std::vector<ExternalEntry> entries;
};

// A parameter of a call: a literal value or a field given by reference.
struct CallParameter {
    std::optional<HostValue> literal;
    std::string fieldName;

    static CallParameter value(HostValue value);
    static CallParameter field(std::string name);
};

struct CallOutcome {
    std::optional<HostValue> status; // slot 200
    std::optional<HostValue> result; // slot 202
    std::vector<std::string> changedFields;
    bool failed = false; // a callback came from another thread
    // Which of the arguments given the external read or wrote, and the
    // highest argument it asked for (1-based; above the count given when
    // it asked for one that was left out).
    std::vector<bool> argumentsUsed;
    int highestArgumentAsked = 0;
};

class CommandHost {
public:
    CommandHost();
    ~CommandHost();
    CommandHost(const CommandHost&) = delete;
    CommandHost& operator=(const CommandHost&) = delete;

    // Loads the library, reads "Q7INF" and the entry strings, finds the
    // entry and sends the load message. False with a reason in error().
    bool load(const std::string& path);
    // Sends unload and frees the library. Named memory stays.
    void unload();
    bool loaded() const { return m_entry != nullptr; }
    const LibraryInfo& info() const { return m_info; }
    const std::string& error() const { return m_error; }

    // The entry number of a name (case ignored) or a decimal number; 0 when
    // neither.
    int entryNumber(const std::string& nameOrNumber) const;
    CallOutcome call(int entryNumber, const std::vector<CallParameter>& parameters);
    // Sends the describe message for an entry with the given kind and
    // returns the answer text of the call record.
    std::string describe(int entryNumber, int kind);
    // Sends an arbitrary message (4, 5 or an unknown one).
    void sendMessage(int16_t message);

    void setField(const std::string& name, HostValue value);
    const HostValue* field(const std::string& name) const;
    void* namedMemory(const std::string& name) const;
    // Stores a block under the name (nullptr removes it), as a host-side
    // component does before the external's first call.
    void setNamedMemory(const std::string& name, void* block);
    const HostCallRecord& callRecord() const { return m_callRecord; }
    void* instanceCell() const { return m_instanceCell; }

    // The opcodes outside the host's table that externals called, in turn.
    const std::vector<int32_t>& unlistedOps() const { return m_unlistedOps; }

    // Every field name the external asked to resolve, as it reached the host.
    const std::vector<std::string>& resolvedNames() const { return m_resolvedNames; }

    // The callback that is handed to the external.
    static int32_t callback(int32_t op, ...);

private:
    int32_t answer(int32_t op, va_list arguments);
    HostValue* slotValue(int32_t slot, bool forWriting, std::string* fieldName);
    void writeSlot(int32_t slot, HostValue value);
    void readInto(const HostValue& value, int32_t type, int32_t maxLength, void* buffer, uint32_t bufferSize);
    HostValue fromData(int32_t type, const void* data);
    HostList* listOf(int32_t reference);
    bool isListColumn(const std::string& name) const;
    // The position in the list of the column named by a column field's
    // reference; none for anything else.
    std::optional<size_t> columnIndex(const HostList& list, int32_t column) const;
    const HostValue* cellOf(const HostList& list, int32_t row, int32_t column) const;
    int32_t fieldReference(const std::string& name);

    void* m_module = nullptr;
    CommandEntryProc m_entry = nullptr;
    LibraryInfo m_info;
    std::string m_error;
    void* m_instanceCell = nullptr;

    std::map<std::string, HostValue> m_fields;
    std::vector<std::string> m_fieldIds; // reference = kFirstFieldReference + index
    std::map<std::string, void*> m_namedMemory;
    std::vector<std::string> m_resolvedNames;
    HostCallRecord m_callRecord {};

    // The current call.
    int m_entryNumber = 0;
    std::vector<CallParameter> m_parameters;
    std::vector<HostValue> m_literalCopies;
    CallOutcome m_outcome;
    std::thread::id m_thread;
    std::vector<int32_t> m_unlistedOps;
};

} // namespace cmdhost
