// Outgoing messages: Create, Address, Add enclosures and Send. A message is
// a record of ours registered in the platform's handle table under the
// outgoing kind; its id is the handle the host keeps. A handle that is not a
// live outgoing id (a read message's, a stale or made-up one) answers 17 and
// nothing is touched through it.

#include "postwright_session.h"

#include "vx/handles.h"

#include <array>
#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace postwright {
namespace {

// A lookup needs the kind as well as the id, and find relies on that when it casts the result
// straight to OutgoingMessage.
constexpr uint32_t kOutgoingKind = VX_HANDLE_KIND_USER + 20;
// Longest body in bytes. The body array has one more, so index 32767 is its last and is only ever
// a place for the closing zero.
constexpr size_t kMaxBody = 32767;

// The record holds raw pointers into the other members, and the recipient and file entries point
// into the text vectors. The object therefore has to stay where new put it and must not be copied,
// and a text vector must not grow while entries point into it.
struct OutgoingMessage {
    MapiMessage record {};
    char type[kTextSize] = {};
    char subject[kTextSize] = {};
    // The length read at Create; placeholders go behind it.
    uint16_t bodyLength = 0;
    char body[kMaxBody + 1] = {};
    std::vector<MapiRecipDesc> recipients;
    // Each area holds a name, its zero, then the address and its zero.
    std::vector<std::array<char, kTextSize>> recipientTexts;
    MapiRecipDesc* dialogRecipients = nullptr; // a Simple MAPI buffer
    std::vector<MapiFileDesc> files;
    std::vector<std::array<char, kTextSize>> paths;
    std::vector<std::array<char, kTextSize>> names;
    std::vector<std::array<char, 32>> types;
};

// Ids registered and not yet released, so that releaseAllOutgoing can reach them without the host
// naming each one.
std::set<uint32_t> g_live;

OutgoingMessage* find(uint32_t id)
{
    return static_cast<OutgoingMessage*>(vxHandleLookup(kOutgoingKind, id));
}

// The recipients in the record come either from our vectors or from a buffer the address dialog
// returned. Both are dropped here and the record's count and pointer are reset with them, so a
// later send can't follow a pointer to released entries.
void releaseRecipients(OutgoingMessage& message)
{
    if (message.dialogRecipients != nullptr && binding().freeBuffer != nullptr)
        binding().freeBuffer(message.dialogRecipients);
    message.dialogRecipients = nullptr;
    message.recipients.clear();
    message.recipientTexts.clear();
    message.record.nRecipCount = 0;
    message.record.lpRecips = nullptr;
}

// File entries point into paths, names and types, so all four vectors go together, and the
// record's pointer with them.
void releaseFiles(OutgoingMessage& message)
{
    message.files.clear();
    message.paths.clear();
    message.names.clear();
    message.types.clear();
    message.record.nFileCount = 0;
    message.record.lpFiles = nullptr;
}

void release(uint32_t id)
{
    OutgoingMessage* message = find(id);
    if (message == nullptr)
        return;
    releaseRecipients(*message);
    // The id leaves the table before the object is deleted, so a later lookup can't return a
    // dangling pointer.
    vxHandleUnregister(kOutgoingKind, id);
    g_live.erase(id);
    delete message;
}

// Parameter 1 as an outgoing message: 17 for 0 or for any id that is not a
// live outgoing message.
OutgoingMessage* messageOf(Command& command, uint32_t& id)
{
    id = static_cast<uint32_t>(command.number(1));
    return id == 0 ? nullptr : find(id);
}

} // namespace

void releaseAllOutgoing()
{
    // Works on a copy, because release erases from g_live and would invalidate the iterator of a
    // loop over the set itself.
    const std::set<uint32_t> live = g_live;
    for (uint32_t id : live)
        release(id);
}

int32_t createMessage(Command& command)
{
    if (command.count < 4)
        return kMissingParameter;
    auto* message = new (std::nothrow) OutgoingMessage();
    if (message == nullptr)
        return kNoMemory;
    command.text(2, message->type, 255);
    command.text(3, message->subject, 255);
    // Two bytes of length, the text, and a spare zero. The buffer starts zeroed, so a body that is
    // never written reads as length 0.
    std::vector<char> body(2 + kMaxBody + 1, '\0');
    if (command.has(4))
        extGetData(command.slot(4), kTypeShortText, static_cast<int32_t>(kMaxBody), body.data(), command.callback);
    uint16_t length = 0;
    std::memcpy(&length, body.data(), 2);
    // The length comes from the host and a 16-bit value can reach 65535, so it is cut to what the
    // body array holds before the copy.
    length = static_cast<uint16_t>(std::min<size_t>(length, kMaxBody));
    std::memcpy(message->body, body.data() + 2, length);
    message->body[length] = '\0';
    message->bodyLength = length;
    const bool receipt = command.has(5) && command.number(5) != 0;
    // Type and subject are required, while an empty body is accepted. Nothing is registered yet,
    // so deleting the message is enough to undo the work.
    if (message->type[0] == '\0' || message->subject[0] == '\0') {
        delete message;
        return kMissingParameter;
    }
    message->record.flFlags = receipt ? MAPI_RECEIPT_REQUESTED : 0;
    message->record.lpszMessageType = message->type;
    message->record.lpszSubject = message->subject;
    message->record.lpszNoteText = message->body;
    const uint32_t id = vxHandleRegister(kOutgoingKind, message);
    // Id 0 means the registration failed. It is also the value messageOf refuses without a lookup.
    if (id == 0) {
        delete message;
        return kNoMemory;
    }
    g_live.insert(id);
    command.setNumber(1, static_cast<int32_t>(id));
    return kDone;
}

int32_t addressMessage(Command& command)
{
    if (command.count < 4)
        return kMissingParameter;
    uint32_t id = 0;
    OutgoingMessage* message = messageOf(command, id);
    if (message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    const int32_t list = command.field(2);
    const int32_t nameColumn = command.field(3);
    const int32_t classColumn = command.field(4);
    if (list == 0 || nameColumn == 0 || classColumn == 0)
        return kNoSuchField;
    const bool dialog = command.has(5) && command.number(5) != 0;
    const int32_t addressColumn = command.has(6) ? command.field(6) : 0;
    const int32_t rows = command.lineCount(list);
    // A new call replaces the earlier recipients instead of adding to them. The checks above come
    // first, so a bad id or field name leaves the old list as it was.
    releaseRecipients(*message);
    if (rows <= 0 && !dialog)
        return static_cast<int32_t>(MAPI_E_UNKNOWN_RECIPIENT);
    int32_t status = kDone;
    if (rows > 0) {
        // At most 10000 rows are taken; rows after that are not read.
        const size_t n = static_cast<size_t>(std::min<int32_t>(rows, 10000));
        // Both vectors get their full size before any pointer is taken, so the entries stay valid
        // while the rows are filled.
        try {
            message->recipients.assign(n, MapiRecipDesc {});
            message->recipientTexts.assign(n, std::array<char, kTextSize> {});
        } catch (const std::bad_alloc&) {
            releaseRecipients(*message);
            return kNoMemory;
        }
        size_t filled = 0;
        for (size_t i = 0; i < n; ++i) {
            char* area = message->recipientTexts[i].data();
            const int32_t row = static_cast<int32_t>(i + 1);
            extGetListCell(list, row, nameColumn, kTypeCString, 255, area, command.callback);
            area[255] = '\0';
            // A row without a name ends the loop with an error. The rows before it stay in the
            // message, and the dialog is skipped because status is no longer kDone.
            if (area[0] == '\0') {
                status = kMissingParameter;
                break;
            }
            double recipientClass = 0;
            extGetListCell(list, row, classColumn, kTypeNumber, 0, &recipientClass, command.callback);
            MapiRecipDesc& entry = message->recipients[i];
            // The class is narrowed to 16 bits and then sign-extended, so a 16-bit -1 arrives as
            // 0xFFFFFFFF.
            entry.ulRecipClass = static_cast<MAPI_ULONG>(
                static_cast<int32_t>(static_cast<int16_t>(truncateHostNumber(recipientClass))));
            entry.lpszName = area;
            const size_t nameLength = std::strlen(area);
            // The address goes behind the name's zero in the same area; a name
            // that fills the area leaves no room, and then no address.
            const int32_t room = 255 - static_cast<int32_t>(nameLength + 1);
            // A name of 10 characters gives room 244: the address starts at area[11] and its last
            // zero can fall on area[255], the end of the area. A name of 254 characters gives room
            // 0 and the address is left out.
            if (addressColumn != 0 && room > 0) {
                char* address = area + nameLength + 1;
                extGetListCell(list, row, addressColumn, kTypeCString, room, address, command.callback);
                address[room] = '\0';
                entry.lpszAddress = address[0] != '\0' ? address : nullptr;
            }
            ++filled;
        }
        // Only rows that were filled stay in the message.
        message->recipients.resize(filled);
        message->record.nRecipCount = static_cast<MAPI_ULONG>(filled);
        message->record.lpRecips = filled ? message->recipients.data() : nullptr;
    }
    if (dialog && status == kDone) {
        MAPI_ULONG newCount = 0;
        MapiRecipDesc* newRecipients = nullptr;
        // The rows filled above are the dialog's starting list. When the call fails, its code is
        // returned and those rows stay in the message.
        const MAPI_ULONG result = binding().address(command.block.session, 0, nullptr, 0, nullptr,
            message->record.nRecipCount, message->record.lpRecips, 0, 0, &newCount, &newRecipients);
        if (result != SUCCESS_SUCCESS)
            return static_cast<int32_t>(result);
        if (newCount == 0) {
            if (newRecipients != nullptr)
                binding().freeBuffer(newRecipients);
            releaseRecipients(*message);
            return static_cast<int32_t>(MAPI_E_UNKNOWN_RECIPIENT);
        }
        // Our own entries can go only now, since the dialog call was still reading them. The
        // returned buffer then belongs to the message until releaseRecipients frees it.
        releaseRecipients(*message);
        message->dialogRecipients = newRecipients;
        message->record.nRecipCount = newCount;
        message->record.lpRecips = newRecipients;
    }
    return status;
}

int32_t addEnclosures(Command& command)
{
    if (command.count < 4)
        return kMissingParameter;
    uint32_t id = 0;
    OutgoingMessage* message = messageOf(command, id);
    if (message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    const int32_t list = command.field(2);
    const int32_t pathColumn = command.field(3);
    const int32_t nameColumn = command.field(4);
    if (list == 0 || pathColumn == 0 || nameColumn == 0)
        return kNoSuchField;
    int32_t typeColumn = 0;
    if (command.has(5)) {
        typeColumn = command.field(5);
        if (typeColumn == 0)
            return kNoSuchField;
    }
    const int32_t rows = command.lineCount(list);
    // As with recipients, a new call replaces the earlier files, and only after the id and field
    // names have been checked.
    releaseFiles(*message);
    if (rows <= 0)
        return kMissingParameter;
    const size_t n = static_cast<size_t>(std::min<int32_t>(rows, 10000));
    try {
        message->files.assign(n, MapiFileDesc {});
        message->paths.assign(n, std::array<char, kTextSize> {});
        message->names.assign(n, std::array<char, kTextSize> {});
        message->types.assign(n, std::array<char, 32> {});
    } catch (const std::bad_alloc&) {
        releaseFiles(*message);
        return kNoMemory;
    }
    int32_t status = kDone;
    size_t filled = 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t row = static_cast<int32_t>(i + 1);
        char* path = message->paths[i].data();
        char* name = message->names[i].data();
        char* type = message->types[i].data();
        extGetListCell(list, row, pathColumn, kTypeCString, 255, path, command.callback);
        extGetListCell(list, row, nameColumn, kTypeCString, 255, name, command.callback);
        if (typeColumn != 0)
            extGetListCell(list, row, typeColumn, kTypeCString, 31, type, command.callback);
        // One check of the path decides whether the row counts; an empty name or type is passed on
        // as empty text.
        path[255] = name[255] = type[31] = '\0';
        if (path[0] == '\0') {
            status = kMissingParameter;
            break;
        }
        MapiFileDesc& entry = message->files[i];
        // A provisional position, the row's index. It stands only if the placeholders below don't
        // fit in the body.
        entry.nPosition = static_cast<MAPI_ULONG>(i);
        entry.lpszPathName = path;
        entry.lpszFileName = name;
        entry.lpFileType = typeColumn != 0 ? type : nullptr;
        ++filled;
    }
    // Shrinking drops the unfilled entries without moving the rest, so the pointer taken below is
    // good until the next release.
    message->files.resize(filled);
    message->record.nFileCount = static_cast<MAPI_ULONG>(filled);
    message->record.lpFiles = filled ? message->files.data() : nullptr;

    // One space behind the body text for each enclosure, when they fit.
    const size_t length = message->bodyLength;
    const size_t k = filled;
    // With a body of 32760 bytes, 7 files just fit: the spaces take 32760 to 32766 and the zero
    // takes 32767. With 8, the body is left alone. bodyLength is not raised, so a second call
    // writes its spaces over those of the first.
    if (length + k <= kMaxBody) {
        for (size_t i = 0; i < k; ++i) {
            message->body[length + i] = ' ';
            message->files[i].nPosition = static_cast<MAPI_ULONG>(length + i);
        }
        message->body[length + k] = '\0';
    }
    return status;
}

int32_t sendMessage(Command& command)
{
    if (command.count < 1)
        return kMissingParameter;
    uint32_t id = 0;
    OutgoingMessage* message = messageOf(command, id);
    if (message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    const MAPI_FLAGS flags = command.has(2) && command.number(2) != 0 ? MAPI_DIALOG : 0;
    const MAPI_ULONG result = binding().sendMail(command.block.session, 0, &message->record, flags, 0);
    // The message is released whether or not the send succeeded, so a retry needs a new Create.
    // Parameter 1 is then set to 0 to keep the host from holding a dead id.
    release(id);
    command.setNumber(1, 0);
    return static_cast<int32_t>(result);
}

} // namespace postwright
