#pragma once

// The older single-entry command interface of the desktop host, shared by
// the command externals and by the host stand-in (vxcmdhost).
//
// The host calls the external's one exported entry with a message number;
// during a call the external talks back through one variadic callback that
// takes an opcode and the opcode's arguments. Parameters, the status of a
// command and the value of a function travel in numbered host slots.

#include "vx/win_types.h"
#include "vx/win_user.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The callback: opcode, then the opcode's arguments. 16-bit arguments are
// passed sign-extended to 32 bits, addresses as pointers.
typedef int32_t (*HostCallback)(int32_t op, ...);

// The exported entry: message (read as a signed 16-bit value), the address
// of the instance cell the host keeps for this loaded instance (pointer
// sized, since an external keeps a block address in it), the host window,
// two arguments no external reads, and the callback.
typedef void (*CommandEntryProc)(
    int32_t message, void** instanceCell, HWND window, int32_t unused1, int32_t unused2, HostCallback callback);

enum ExternalMessage : int16_t {
    kExtMsgLoad = 0,
    kExtMsgCall = 1,
    kExtMsgUnload = 2,
    kExtMsgDescribe = 3,
    kExtMsgSetCallFlag = 4,
    kExtMsgIgnored = 5,
};

enum HostSlot : int32_t {
    kSlotStatus = 200,
    kSlotResult = 202,
    kSlotParamCount = 210,
    kSlotFirstParam = 211,
};

enum HostDataType : int32_t {
    kTypeNumber = 0,
    kTypeCString = 2,
    kTypeShortText = 3,
    kTypeTextLength = 4,
    kTypeDate = 5,
    kTypeTime = 6,
    kTypeTextHandle = 8,
    kTypeBinaryHandle = 10,
    kTypeBinaryLength = 11,
};

enum HostCallbackOp : int32_t {
    kCbResolveField = 28,
    kCbGetNumber = 29,
    kCbSetData = 30,
    kCbSetNumber = 31,
    kCbGetData = 38,
    kCbGetListCell = 39,
    kCbGetListNumber = 40,
    kCbSetListCell = 41,
    kCbSetListNumber = 42,
    kCbListOp = 43,
    kCbGetFieldInfo = 45,
    kCbNamedMemory = 47,
    kCbGetEntryNumber = 48,
    kCbGetCallRecord = 49,
    kCbGetTypedData = 51,
    kCbReadFieldText = 52,
    kCbGetCountedData = 74,
};

enum ListOperation : int32_t {
    kListEmpty = 0,
    kListStoreLine = 1,
    kListSetLineCount = 6,
};

enum NamedMemoryOp : int16_t {
    kMemFetch = 1,
    kMemStore = 3,
    kMemRemove = 4,
};

enum DescribeKind : int16_t {
    kDescribeParams = 5,
    kDescribeResult = 6,
};

// The longest field name the host is given: a length byte and 254
// characters.
constexpr size_t kMaxFieldName = 254;

// The call record that the host owns (op 49). Bytes named: describe kind
// at 6, a byte at 8 that a describe answer clears, the answer text at 10
// (length byte, characters from 11), and the message-4 flag at 14, which
// lies inside the answer text (the two belong to different messages).
struct HostCallRecord {
    uint8_t bytes[272];
};
constexpr size_t kCallRecordKind = 6;
constexpr size_t kCallRecordCleared = 8;
constexpr size_t kCallRecordAnswer = 10;
constexpr size_t kCallRecordFlag = 14;

#pragma pack(push, 1)
// Exchanged with op 45.
struct FieldInfoRecord {
    uint8_t nameLength;
    char name[255];
    int16_t slot;
    int16_t fieldType; // 15 = binary field, anything else a character field
    uint8_t reserved[72];
    int16_t result; // 1 = found
};
#pragma pack(pop)
static_assert(offsetof(FieldInfoRecord, slot) == 256);
static_assert(offsetof(FieldInfoRecord, fieldType) == 258);
static_assert(offsetof(FieldInfoRecord, result) == 332);

// Exchanged with op 74. The buffer address is pointer-sized; the fields keep
// their order.
struct CountedDataRecord {
    int16_t slot;
    int16_t dataType;
    int32_t value; // always 0
    uint32_t bufferSize;
    void* buffer;
};

// Exchanged with op 47. The block field is pointer-sized (it holds an
// address or a handle); the fields keep their order and the result stays at
// 332.
struct NamedMemoryRecord {
    uint8_t nameLength;
    char name[261];
    int16_t operation;
    uint8_t reserved1[8];
    void* block;
    uint8_t reserved2[52];
    int16_t result; // 1 = done
    uint8_t reserved3[10]; // 340 bytes, rounded up to the pointer alignment
};
static_assert(offsetof(NamedMemoryRecord, operation) == 262);
static_assert(offsetof(NamedMemoryRecord, block) == 272);
static_assert(offsetof(NamedMemoryRecord, result) == 332);
static_assert(sizeof(NamedMemoryRecord) >= 340);

// The wrappers around the callback. Each takes the callback last.
// Copies a zero-terminated text into a length byte and at most 254
// characters; `out` holds 255 bytes.
void toLengthPrefixed(const char* text, uint8_t out[255]);
int32_t extResolveField(const char* name, HostCallback callback);
// Numbers cross as 64-bit floats; these truncate toward zero to a signed
// 32-bit integer (out-of-range values are clamped).
int32_t extGetNumber(int32_t slot, HostCallback callback);
int32_t extGetPointer(int32_t slot, HostCallback callback);
int32_t extGetTypedNumber(int32_t slot, HostCallback callback);
void extSetData(int32_t slot, int32_t type, const void* data, HostCallback callback);
void extSetShort(int32_t slot, int16_t value, HostCallback callback);
void extSetNumber(int32_t slot, int32_t value, HostCallback callback);
void extSetDouble(int32_t slot, double value, HostCallback callback);
void extGetData(int32_t slot, int32_t type, int32_t maxLength, void* buffer, HostCallback callback);
void extGetTypedData(int32_t slot, int32_t type, int32_t maxLength, void* buffer, HostCallback callback);
void extGetListCell(
    int32_t list, int32_t row, int32_t column, int32_t type, int32_t maxLength, void* buffer, HostCallback callback);
int32_t extGetListNumber(int32_t list, int32_t row, int32_t column, HostCallback callback);
void extSetListCell(int32_t list, int32_t row, int32_t column, int32_t type, const void* data, HostCallback callback);
void extSetListNumber(int32_t list, int32_t row, int32_t column, double value, HostCallback callback);
void extListOp(int32_t operation, int32_t list, int32_t count, HostCallback callback);
int32_t extGetFieldInfo(FieldInfoRecord& record, HostCallback callback);
int32_t extNamedMemory(NamedMemoryRecord& record, HostCallback callback);
int32_t extGetEntryNumber(HostCallback callback);
HostCallRecord* extGetCallRecord(HostCallback callback);
void extReadFieldText(int32_t field, int32_t maxLength, char* buffer, HostCallback callback);
void extGetCountedData(CountedDataRecord& record, HostCallback callback);
// The bytes of a slot read whole: the host fills a moveable global block
// with a 4-byte length and the data (typed through extGetTypedData, else
// extGetData). Throws std::bad_alloc when no block can be had.
std::string readSlotBytes(int32_t slot, int32_t type, bool typed, HostCallback callback);

// Truncation of a host number toward zero into the 32-bit range.
int32_t truncateHostNumber(double value);
