// Received mail: Get message list, Read message, Get enclosure list, Save
// message (the text export), Save enclosure, Delete message and Dispose
// message. A read message is the record our Simple MAPI library handed out,
// registered in the platform's handle table under the read kind; its id is
// the handle the host keeps. A handle that is not a live read id (an
// outgoing message's, a stale or made-up one) answers 17.

#include "postwright_session.h"

#include "vx/handles.h"
#include "vx/win_codepage.h"
#include "vx/win_commdlg.h"
#include "vx/win_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace postwright {
namespace {

// Lets the host list, read, export and delete received mail through the loaded MAPI functions,
// copying each result into host fields and list cells. Two ways of naming a message run side by
// side. List, read, delete and save enclosure work with the message id text, while readMessage
// also hands out a numeric handle that the enclosure list, the text export and dispose look up
// through readMessageOf. Each handle is also kept in g_read, so releaseAllRead can free whatever
// was not disposed of. The session block's texts serve as working buffers and arrive cleared for
// each command.
constexpr uint32_t kReadKind = VX_HANDLE_KIND_USER + 21;
constexpr size_t kCopyChunk = 32767;

// The read messages handed to the host, released at the latest at Logoff.
std::set<uint32_t> g_read;

// MAPI records may hold null for a missing text, which std::string cannot be built from. The
// result is still the caller's own pointer, or a literal, and must not be freed.
const char* orEmpty(const char* text)
{
    return text == nullptr ? "" : text;
}

// Year, month, day, hour and minute of "YYYY/MM/DD HH:MM", each read from
// its position; a part past the end reads as 0.
void dateParts(const char* date, int16_t parts[5])
{
    static const size_t offsets[5] = { 0, 5, 8, 11, 14 };
    const std::string text = orEmpty(date);
    for (int i = 0; i < 5; ++i) {
        parts[i] = 0;
        size_t at = offsets[i];
        int value = 0;
        // Stops at the first character that is not a digit, so "14:05" at offset 11 gives 14 for
        // the hour and 5 for the minute. The limit on value keeps a long run of digits from
        // overflowing the int.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 10000)
            value = value * 10 + (text[at++] - '0');
        parts[i] = static_cast<int16_t>(value);
    }
}

// Splits one date text over two cells of a row. Seconds are set to 0 because the text has none,
// and an empty text gives all zeros.
void setDateCell(Command& command, int32_t list, int32_t row, int32_t dateColumn, int32_t timeColumn, const char* date)
{
    int16_t parts[5];
    dateParts(date, parts);
    const int16_t day[3] = { parts[0], parts[1], parts[2] };
    const int16_t time[3] = { parts[3], parts[4], 0 };
    extSetListCell(list, row, dateColumn, kTypeDate, day, command.callback);
    extSetListCell(list, row, timeColumn, kTypeTime, time, command.callback);
}

std::string senderAddress(const MapiMessage& message)
{
    return message.lpOriginator != nullptr ? orEmpty(message.lpOriginator->lpszAddress) : "";
}

// Looks up the message whose handle the host passed as parameter 1. Null means 0 or no live read
// handle. The record stays registered, and the id is handed back for a caller that wants to
// unregister it.
MapiMessage* readMessageOf(Command& command, uint32_t& id)
{
    id = static_cast<uint32_t>(command.number(1));
    return id == 0 ? nullptr : static_cast<MapiMessage*>(vxHandleLookup(kReadKind, id));
}

std::u16string wide(const std::string& text)
{
    // UTF-8 never has fewer bytes than UTF-16 has units, so the text size plus one for the
    // terminator is always enough.
    std::u16string out(text.size() + 1, u'\0');
    const int count = MultiByteToWideChar(
        CP_UTF8, 0, text.c_str(), -1, reinterpret_cast<LPWSTR>(out.data()), static_cast<int>(out.size()));
    // A length of -1 makes the call count the terminator too: "ab" returns 3 and is cut to 2. A
    // failed conversion returns 0 and gives an empty string.
    out.resize(count > 0 ? static_cast<size_t>(count - 1) : 0);
    return out;
}

std::string narrow(const char16_t* text)
{
    // The file dialog yields at most 250 units of up to 3 UTF-8 bytes each, 750 bytes and a
    // terminator, which fits in 1024.
    std::string out(1024, '\0');
    const int count = WideCharToMultiByte(
        CP_UTF8, 0, reinterpret_cast<LPCWSTR>(text), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(count > 0 ? static_cast<size_t>(count - 1) : 0);
    return out;
}

// The file dialog; the chosen path or empty for a cancel or a failure.
std::string chooseFile(bool save, const std::string& initial)
{
    char16_t file[251] = {};
    const std::u16string start = wide(initial.substr(0, 250));
    // At most 250 units go into the zeroed array of 251, so the suggested name always ends in a
    // zero.
    std::memcpy(file, start.data(), std::min<size_t>(start.size(), 250) * sizeof(char16_t));
    // The dialog expects pairs of label and pattern, each ended by a zero, with one more zero
    // after the last. That final one is the literal's own terminator.
    static const char16_t openFilter[] = u"Text\0*.txt\0";
    static const char16_t saveFilter[] = u"Text\0message.txt\0";
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = reinterpret_cast<LPCWSTR>(save ? saveFilter : openFilter);
    dialog.lpstrFile = reinterpret_cast<LPWSTR>(file);
    dialog.nMaxFile = 250;
    dialog.lpstrTitle = reinterpret_cast<LPCWSTR>(save ? u"Save Message" : u"Append Message to:");
    // Explorer-style, as a dialog without a hook always is.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : 0);
    const BOOL chosen = save ? vxGetSaveFileNameW(&dialog) : vxGetOpenFileNameW(&dialog);
    if (!chosen)
        return {};
    file[250] = u'\0';
    return narrow(file);
}

// write may take only part of the data, so the loop goes on from where it stopped: if 100 of 300
// bytes were taken, the next call offers 200. Empty input succeeds without a write.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

std::string exportText(const MapiMessage& message)
{
    // The blank lines and the rule of 60 signs set this message apart from whatever the file
    // already holds.
    std::string out = "\n\n" + std::string(60, '=') + "\n\n";
    out += "From: " + std::string(message.lpOriginator ? orEmpty(message.lpOriginator->lpszName) : "") + "\n";
    out += "Date: " + std::string(orEmpty(message.lpszDateReceived)) + "\n";
    out += "Subject: " + std::string(orEmpty(message.lpszSubject)) + "\n";
    // Only the first recipient is named, and the line stays empty when there is none.
    out += "To: "
        + std::string(message.nRecipCount > 0 && message.lpRecips ? orEmpty(message.lpRecips[0].lpszName) : "")
        + "\n\n";
    out += orEmpty(message.lpszNoteText);
    return out;
}

// Copies in chunks of 32767 bytes; the copy takes the source's access and
// write times (Linux keeps no creation time).
int32_t copyFile(const char* source, const char* destination)
{
    // The source is opened first, so a missing one fails before the destination is created or
    // emptied. O_NOFOLLOW refuses a source that is a symbolic link.
    const int in = open(source, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return static_cast<int32_t>(MAPI_E_ATTACHMENT_OPEN_FAILURE);
    const int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return static_cast<int32_t>(MAPI_E_ATTACHMENT_OPEN_FAILURE);
    }
    // The source's times as they were before this copy read it.
    struct stat info { };
    const bool haveTimes = fstat(in, &info) == 0;
    std::vector<char> buffer(kCopyChunk + 1);
    int32_t status = kDone;
    for (;;) {
        size_t got = 0;
        // read may deliver less than asked for, so a chunk is filled by several reads. Only the
        // end of the file or an error leaves it short.
        while (got < kCopyChunk) {
            const ssize_t part = read(in, buffer.data() + got, kCopyChunk - got);
            if (part < 0) {
                status = static_cast<int32_t>(MAPI_E_ATTACHMENT_OPEN_FAILURE);
                break;
            }
            if (part == 0)
                break;
            got += static_cast<size_t>(part);
        }
        if (status != kDone || !writeAll(out, std::string(buffer.data(), got))) {
            status = static_cast<int32_t>(MAPI_E_ATTACHMENT_OPEN_FAILURE);
            break;
        }
        // A short chunk means the source is finished: 40000 bytes go as 32767 and 7233. A file of
        // exactly 32767 bytes takes a second round that reads and writes nothing.
        if (got < kCopyChunk)
            break;
    }
    // The times are set after the last write, since writing would change them again.
    if (status == kDone && haveTimes) {
        const timespec times[2] = { info.st_atim, info.st_mtim };
        futimens(out, times);
    }
    close(in);
    // A delayed write error may show up only on close, so it turns a success into a failure but
    // does not replace an earlier error.
    if (close(out) != 0 && status == kDone)
        status = static_cast<int32_t>(MAPI_E_ATTACHMENT_OPEN_FAILURE);
    return status;
}

} // namespace

int32_t getMessageList(Command& command)
{
    if (command.count < 10)
        return kMissingParameter;
    // The index is the parameter number: 1 is the list itself and 2 to 9 are its columns. All nine
    // must resolve before the list is touched.
    int32_t columns[10] = {};
    for (int i = 1; i <= 9; ++i) {
        columns[i] = command.field(i);
        if (columns[i] == 0)
            return kNoSuchField;
    }
    const int32_t list = columns[1];
    PostwrightSession& block = command.block;
    command.text(10, block.texts[0], 255);
    // The sender address column is optional; if it is absent or unknown it stays 0 and is skipped
    // in each row.
    const int32_t addressColumn = command.has(16) ? command.field(16) : 0;
    extListOp(kListEmpty, list, 0, command.callback);
    MAPI_ULONG result = SUCCESS_SUCCESS;
    for (int32_t row = 1;; ++row) {
        // Each search continues after the id in texts[1], which is empty on the first round and so
        // starts at the first message. texts[0] restricts the message type and texts[2] receives
        // the id found.
        result = binding().findNext(
            block.session, 0, block.texts[0], block.texts[1], MAPI_GUARANTEE_FIFO, 0, block.texts[2]);
        if (result != SUCCESS_SUCCESS)
            break;
        block.texts[2][255] = '\0';
        extListOp(kListStoreLine, list, row, command.callback);
        // If the line count does not match after adding a line, the host could not extend the
        // list. Rows already filled stay in place.
        if (command.lineCount(list) != row)
            return kNoMemory;
        MapiMessage* message = nullptr;
        // Only the envelope is requested, as the list shows no body, and MAPI_PEEK keeps listing
        // from marking messages as read.
        if (binding().readMail(block.session, 0, block.texts[2], MAPI_ENVELOPE_ONLY | MAPI_PEEK, 0, &message)
                == SUCCESS_SUCCESS
            && message != nullptr) {
            extSetListCell(list, row, columns[2], kTypeCString, orEmpty(message->lpszMessageType), command.callback);
            extSetListCell(list, row, columns[3], kTypeCString, block.texts[2], command.callback);
            setDateCell(command, list, row, columns[4], columns[5], message->lpszDateReceived);
            extSetListCell(list, row, columns[6], kTypeCString,
                message->lpOriginator ? orEmpty(message->lpOriginator->lpszName) : "", command.callback);
            if (addressColumn != 0)
                extSetListCell(
                    list, row, addressColumn, kTypeCString, senderAddress(*message).c_str(), command.callback);
            extSetListCell(list, row, columns[7], kTypeCString, orEmpty(message->lpszSubject), command.callback);
            extSetListNumber(list, row, columns[8], (message->flFlags & MAPI_UNREAD) ? 1 : 0, command.callback);
            extSetListNumber(list, row, columns[9], message->nFileCount, command.callback);
            binding().freeBuffer(message);
        } else {
            // A message that cannot be read still shows its id, and empty
            // cells rather than whatever the line held.
            extSetListCell(list, row, columns[2], kTypeCString, "", command.callback);
            extSetListCell(list, row, columns[3], kTypeCString, block.texts[2], command.callback);
            setDateCell(command, list, row, columns[4], columns[5], "");
            for (int c : { 6, 7 })
                extSetListCell(list, row, columns[c], kTypeCString, "", command.callback);
            if (addressColumn != 0)
                extSetListCell(list, row, addressColumn, kTypeCString, "", command.callback);
            for (int c : { 8, 9 })
                extSetListNumber(list, row, columns[c], 0, command.callback);
        }
        // The id just found becomes the starting point of the next search; without this step the
        // loop would find the same message again.
        std::memcpy(block.texts[1], block.texts[2], kTextSize);
    }
    // Running out of messages is how the loop normally ends, so it counts as success, for an empty
    // mailbox too. Other results are passed on.
    return result == MAPI_E_NO_MESSAGES ? kDone : static_cast<int32_t>(result);
}

int32_t readMessage(Command& command)
{
    if (command.count < 9)
        return kMissingParameter;
    PostwrightSession& block = command.block;
    command.text(3, block.texts[2], 255);
    MapiMessage* message = nullptr;
    // Enclosures are suppressed because only saveEnclosure needs their files. Without MAPI_PEEK
    // the call also asks for the message to be marked as read.
    const MAPI_ULONG result = binding().readMail(block.session, 0, block.texts[2], MAPI_SUPPRESS_ATTACH, 0, &message);
    if (result != SUCCESS_SUCCESS)
        return static_cast<int32_t>(result);
    if (message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    const uint32_t id = vxHandleRegister(kReadKind, message);
    // Without a handle nobody could release the record later, so it is freed here.
    if (id == 0) {
        binding().freeBuffer(message);
        return kNoMemory;
    }
    // From here on the record lives until disposeMessage or releaseAllRead frees it, and the host
    // holds only its id.
    g_read.insert(id);
    command.setNumber(1, static_cast<int32_t>(id));
    int16_t parts[5];
    dateParts(message->lpszDateReceived, parts);
    const int16_t day[3] = { parts[0], parts[1], parts[2] };
    const int16_t time[3] = { parts[3], parts[4], 0 };
    extSetData(command.slot(4), kTypeDate, day, command.callback);
    extSetData(command.slot(5), kTypeTime, time, command.callback);
    command.setText(6, message->lpOriginator ? orEmpty(message->lpOriginator->lpszName) : "");
    if (command.has(11))
        command.setText(11, senderAddress(*message).c_str());
    command.setText(7, orEmpty(message->lpszSubject));
    command.setText(8, orEmpty(message->lpszNoteText));
    command.setNumber(9, (message->flFlags & MAPI_RECEIPT_REQUESTED) ? 1 : 0);
    // Parameter 12 is a recipient list whose own text names up to three fields, in the order name,
    // address, class. That text is read before the list is emptied.
    if (command.has(12)) {
        std::vector<char> names(4049, '\0');
        extReadFieldText(command.slot(12), 4048, names.data(), command.callback);
        std::string text(names.data());
        int32_t columns[3] = {};
        // Takes one name per round, up to the next comma. "A,,C" leaves the second column at 0,
        // which is skipped in the rows below, so an unwanted column can be left blank.
        for (int i = 0; i < 3; ++i) {
            const size_t comma = text.find(',');
            const std::string name = text.substr(0, comma);
            if (!name.empty() && name.size() <= 254) {
                const int32_t reference = extResolveField(name.c_str(), command.callback);
                columns[i] = (reference & 0xFFFF) == 0 ? 0 : reference;
            }
            if (comma == std::string::npos)
                break;
            text.erase(0, comma + 1);
        }
        const int32_t list = command.slot(12);
        extListOp(kListEmpty, list, 0, command.callback);
        // A count of 0 beside a recipient pointer that is set is taken as one recipient.
        const MAPI_ULONG count = message->nRecipCount == 0 && message->lpRecips != nullptr ? 1 : message->nRecipCount;
        for (MAPI_ULONG i = 0; i < count && message->lpRecips != nullptr; ++i) {
            const int32_t row = static_cast<int32_t>(i + 1);
            const MapiRecipDesc& recipient = message->lpRecips[i];
            extListOp(kListStoreLine, list, row, command.callback);
            if (columns[2] != 0)
                extSetListNumber(list, row, columns[2], recipient.ulRecipClass, command.callback);
            if (columns[0] != 0)
                extSetListCell(list, row, columns[0], kTypeCString, orEmpty(recipient.lpszName), command.callback);
            if (columns[1] != 0)
                extSetListCell(list, row, columns[1], kTypeCString, orEmpty(recipient.lpszAddress), command.callback);
        }
    }
    return kDone;
}

int32_t getEnclosureList(Command& command)
{
    if (command.count < 4)
        return kMissingParameter;
    uint32_t id = 0;
    MapiMessage* message = readMessageOf(command, id);
    if (message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    const int32_t list = command.field(2);
    const int32_t nameColumn = command.field(3);
    const int32_t sizeColumn = command.field(4);
    if (list == 0 || nameColumn == 0 || sizeColumn == 0)
        return kNoSuchField;
    // An optional column still has to resolve once it is named; only leaving the parameter out
    // means there is none.
    int32_t longColumn = 0;
    if (command.has(5)) {
        longColumn = command.field(5);
        if (longColumn == 0)
            return kNoSuchField;
    }
    const int32_t n = static_cast<int32_t>(message->nFileCount);
    if (n == 0 || message->lpFiles == nullptr) {
        extListOp(kListEmpty, list, 0, command.callback);
        return kDone;
    }
    // All lines are created in one step, and reading the count back shows whether the host had
    // room for them.
    extListOp(kListSetLineCount, list, n, command.callback);
    if (command.lineCount(list) != n)
        return kNoMemory;
    for (int32_t i = 0; i < n; ++i) {
        const MapiFileDesc& file = message->lpFiles[i];
        const int32_t row = i + 1;
        const char* path = orEmpty(file.lpszPathName);
        const char* name = orEmpty(file.lpszFileName);
        // With both texts present and no long column, the single column shows the name, or the
        // path if the name is empty. With a long column the two are kept apart, and an empty path
        // shows as "nada".
        if (file.lpszPathName != nullptr && file.lpszFileName != nullptr) {
            if (longColumn == 0) {
                extSetListCell(list, row, nameColumn, kTypeCString, name[0] ? name : path, command.callback);
            } else {
                extSetListCell(list, row, nameColumn, kTypeCString, name, command.callback);
                extSetListCell(list, row, longColumn, kTypeCString, path[0] ? path : "nada", command.callback);
            }
        } else if (name[0] != '\0') {
            extSetListCell(list, row, nameColumn, kTypeCString, name, command.callback);
            if (longColumn != 0) {
                char full[256] = {};
                char* part = nullptr;
                // Used only for the last part of the name, so "C:\x\a.txt" puts "a.txt" in the
                // long column. A name ending in a separator has no last part, and the cell is left
                // alone.
                if (GetFullPathNameA(name, 255, full, &part) != 0 && part != nullptr)
                    extSetListCell(list, row, longColumn, kTypeCString, part, command.callback);
            }
        } else {
            const bool ole = (file.flFlags & MAPI_OLE) != 0;
            // The static label needs both flags. An entry with no name and no OLE flag gets an
            // empty cell.
            const char* label = ole && (file.flFlags & MAPI_OLE_STATIC) ? "static OLE object" : ole ? "OLE object" : "";
            extSetListCell(list, row, nameColumn, kTypeCString, label, command.callback);
        }
    }
    return kDone;
}

int32_t saveMessage(Command& command)
{
    if (command.count < 3)
        return kMissingParameter;
    uint32_t id = 0;
    const int32_t handle = command.number(1);
    if (handle == 0)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    PostwrightSession& block = command.block;
    // A non-zero parameter 4 writes a new file; otherwise the message is appended to an existing
    // one.
    const bool newFile = command.has(4) && command.number(4) != 0;
    command.text(5, block.texts[1], 255);
    command.text(3, block.texts[0], 255);
    if (block.texts[0][0] == '\0')
        return kMissingParameter;
    MapiMessage* message = readMessageOf(command, id);
    if (message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    // Parameter 5 is offered as the file name for a new file only.
    const std::string path = chooseFile(newFile, newFile ? block.texts[1] : "");
    // This answer stands unless everything below succeeds, so it also covers a cancelled dialog.
    int32_t status = static_cast<int32_t>(MAPI_E_FAILURE);
    if (!path.empty()) {
        // A new file is created or emptied, readable by its owner only. Appending has no O_CREAT,
        // so it fails when the file does not exist.
        const int fd = newFile ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                               : open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            // A new file receives the bare message text. An appended one gets exportText with its
            // separator and header lines, written from the end of the file.
            const bool written = (newFile || lseek(fd, 0, SEEK_END) >= 0)
                && writeAll(fd, newFile ? std::string(orEmpty(message->lpszNoteText)) : exportText(*message));
            // close runs first in the condition, so the descriptor is released even when writing
            // failed.
            if (close(fd) == 0 && written)
                status = kDone;
        }
    }
    // The buffer still holds the suggested name, so it is cleared: parameter 5 reports the path
    // written on success and comes back empty on failure.
    std::memset(block.texts[1], 0, kTextSize);
    if (status == kDone)
        std::snprintf(block.texts[1], kTextSize, "%s", path.c_str());
    command.setText(5, block.texts[1]);
    return status;
}

int32_t saveEnclosure(Command& command)
{
    if (command.count < 4)
        return kMissingParameter;
    PostwrightSession& block = command.block;
    command.text(1, block.texts[2], 255);
    if (block.texts[2][0] == '\0')
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    // Enclosures are counted from 1, in the same order as the rows of getEnclosureList.
    const int32_t index = command.number(2);
    if (index == 0)
        return kMissingParameter;
    command.text(4, block.texts[0], 255);
    MapiMessage* message = nullptr;
    // Flags of 0 ask for the whole message, with the enclosures placed in files that the record
    // points to. No handle is registered, so the record must be freed before returning.
    if (binding().readMail(block.session, 0, block.texts[2], 0, 0, &message) != SUCCESS_SUCCESS || message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    int32_t status = kDone;
    if (message->nFileCount == 0 || message->lpFiles == nullptr) {
        status = static_cast<int32_t>(MAPI_E_ATTACHMENT_NOT_FOUND);
    } else {
        // Goes through every enclosure and not just the wanted one, because reading produced a
        // file for each and all of them have to be removed.
        for (MAPI_ULONG i = 0; i < message->nFileCount; ++i) {
            const char* path = message->lpFiles[i].lpszPathName;
            if (path == nullptr || path[0] == '\0')
                continue;
            // Index 2 matches i = 1. The copy has to come before the unlink below, which deletes
            // its source.
            if (static_cast<int32_t>(i + 1) == index)
                status = block.texts[0][0] ? copyFile(path, block.texts[0]) : kMissingParameter;
            if (unlink(path) != 0)
                status = static_cast<int32_t>(MAPI_E_ATTACHMENT_OPEN_FAILURE);
        }
    }
    // The paths used in the loop belong to this record, so it is freed only after the loop.
    binding().freeBuffer(message);
    return status;
}

int32_t deleteMessage(Command& command)
{
    if (command.count < 3)
        return kMissingParameter;
    PostwrightSession& block = command.block;
    command.text(3, block.texts[0], 255);
    if (block.texts[0][0] == '\0')
        return kMissingParameter;
    // Deletes by the message id text, so the message need not have been read first, and the MAPI
    // result is the answer.
    return static_cast<int32_t>(binding().deleteMail(block.session, 0, block.texts[0], 0, 0));
}

int32_t disposeMessage(Command& command)
{
    if (command.count < 1)
        return kMissingParameter;
    uint32_t id = 0;
    MapiMessage* message = readMessageOf(command, id);
    if (message == nullptr)
        return static_cast<int32_t>(MAPI_E_INVALID_MESSAGE);
    // The handle is withdrawn from both the table and the set before the record is freed, so
    // neither can lead to freed memory, and Logoff will not free it again.
    vxHandleUnregister(kReadKind, id);
    g_read.erase(id);
    const MAPI_ULONG result = binding().freeBuffer(message);
    // Sets the host's copy of the handle to 0, which readMessageOf refuses without a lookup.
    command.setNumber(1, 0);
    return static_cast<int32_t>(result);
}

// Must run before unloadMapi, because the records can be freed only while freeBuffer is bound.
// With no binding, the ids are still withdrawn and forgotten.
void releaseAllRead()
{
    for (uint32_t id : g_read) {
        void* message = vxHandleLookup(kReadKind, id);
        vxHandleUnregister(kReadKind, id);
        if (message != nullptr && binding().freeBuffer != nullptr)
            binding().freeBuffer(message);
    }
    // The set is emptied after the loop, since erasing entries during it would invalidate the
    // iterator in use.
    g_read.clear();
}

} // namespace postwright
