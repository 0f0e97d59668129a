// Sockmuse's data commands over a connection: reading a line, bytes, a
// file or a list, and sending text, bytes, a file or a list, with the send
// threads and the list and argument formats they use.
#include "socket_errors.h"
#include "sockmuse_commands.h"
#include "sockmuse_log.h"
#include "sockmuse_runtime.h"

#include "codecs/maker_codecs.h"

#include "vx/win_socket.h"
#include "vx/win_time.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sockmuse {

namespace {

// Size of a line buffer with its terminator, so a line holds at most 31999 bytes.
constexpr size_t kLineLimit = 32000;
// Four bytes less than the receive buffer, the same limit that readBytes puts on one read.
constexpr size_t kFileChunk = kReceiveBufferSize - 4;

// A read command's whole wait: the session's READ time-out counts from the
// command's start, not from each receive, so a peer that drips a byte now
// and then cannot hold a read for longer. On the platform clock.
uint64_t readDeadline(const TcpSession& session)
{
    // A time-out of 30 gives a deadline 30000 ms from now, while 0 gives the default of 120
    // seconds. A command takes the deadline once and passes it to each of its receives.
    const int seconds = session.readTimeout > 0 ? session.readTimeout : kDefaultReadSeconds;
    return GetTickCount64() + static_cast<uint64_t>(seconds) * 1000;
}

// Sends everything, looping over partial writes. 0 = sent, 1 = failed; the
// error table may set the connection's state.
int sendAll(TcpConnection& connection, int fd, const char* data, size_t length)
{
    if (length == 0)
        return 0;
    // One call is given the whole text. A count below the length is taken to mean that the peer
    // has gone, and reported as a failure.
    const int sent = vxSocketSend(fd, data, length);
    if (sent != SOCKET_ERROR && static_cast<size_t>(sent) < length) {
        showError("Socket closed prematurely by remote while sending data!");
        return 1;
    }
    if (sent == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        switch (error) {
        // A reset is recorded in the state and not shown. The caller goes on as after a normal
        // send, and the next send command finds kReset and marks the connection closed.
        case 10054:
            shared(connection.state).store(kReset);
            return 0;
        case 10053:
            shared(connection.state).store(kAbort);
            break;
        case 10058:
            shared(connection.state).store(kShutdown);
            break;
        default:
            break;
        }
        showError(socketErrorText(SocketCall::Send, error));
        // An interrupted call (10004) or one in progress (10036) shows its text but does not count
        // as a failure. The other errors that get here return 1.
        return (error == 10004 || error == 10036) ? 0 : 1;
    }
    return 0;
}

// Undoes what sendData or sendFileData set up before starting the worker: the connection's lock
// and the busy counters. The lock is taken on the command's thread and released here on the
// worker's, so it must not depend on which thread holds it.
void releaseAfterSend(TcpConnection& connection)
{
    TcpSession& session = *connection.session;
    unlockConnection(connection);
    shared(session.busyThreads).fetch_sub(1);
    shared(session.pendingCalls).fetch_sub(1);
    shared(session.busyConnections).fetch_sub(1);
}

// The common end of the three send threads. The state is settled before the lock is released, so a
// command waiting for the lock finds the connection either closed or ready again.
void finishSend(TcpConnection& connection)
{
    TcpSession& session = *connection.session;
    if (session.autoClose != 0) {
        // Closed before the state says so, since a server's listener may reuse a kClosed slot
        // straight away.
        closeOwnSocket(connection);
        shared(connection.state).store(kClosed);
    } else {
        // Only kSending turns into kActive. If sendAll stored kReset, kAbort or kShutdown, that
        // state stays for the next send command to find. On a client session sendData does not set
        // kSending, so the state is left alone.
        int32_t expected = kSending;
        shared(connection.state).compare_exchange_strong(expected, kActive);
    }
    releaseAfterSend(connection);
}

// The frame's opening: the log may roll over on one connection number,
// then the step line.
void startSendLog(TcpConnection& connection, const char* name)
{
    // With 5 listeners the log rolls over at connection number 8. This happens before the step
    // line is written, so that line opens the new log.
    if (loggingOn() && connection.number == 2 * connection.session->listeners - 2)
        rollLogFile();
    logLine(std::string("STEP 4: ") + name + " on connection number: ", connection.number);
}

void endSendLog(TcpConnection& connection, const char* name)
{
    if (connection.session->autoClose != 0)
        logLine(std::string("STEP 5: Closing socket in ") + name + " on connection number: ", connection.number, true);
}

// The text lies in the connection and not in the command, which returns while this thread is still
// sending. The result of sendAll is not needed here, because a lost connection shows in the state.
void sendTextThread(TcpConnection* connection, int fd)
{
    startSendLog(*connection, "SendDataThread");
    sendAll(*connection, fd, connection->sendText.data(), connection->sendText.size());
    endSendLog(*connection, "SendDataThread");
    finishSend(*connection);
}

void sendBinaryThread(TcpConnection* connection, int fd)
{
    startSendLog(*connection, "SendBinaryThread");
    sendAll(*connection, fd, connection->sendBinary.data(), connection->sendBinary.size());
    // Frees the bytes for use by the next send while the lock is still held.
    connection->sendBinary.clear();
    endSendLog(*connection, "SendBinaryThread");
    finishSend(*connection);
}

// Sends the optional prefix, then the file piece by piece. After a failed send no more is read,
// but the file is still closed and finishSend still runs.
void sendFileThread(TcpConnection* connection, int fd)
{
    startSendLog(*connection, "SendFileDataThread");
    bool failed = false;
    const size_t prefixLength = std::strlen(connection->prefix);
    if (prefixLength > 0)
        failed = sendAll(*connection, fd, connection->prefix, prefixLength) != 0;
    // The connection's receive buffer doubles as the file buffer, so a request stored in it is
    // overwritten. It may be as short as that request, hence the resize.
    connection->receiveBuffer.resize(kReceiveBufferSize);
    while (!failed && connection->file != nullptr) {
        const size_t count = std::fread(connection->receiveBuffer.data(), 1, kFileChunk, connection->file);
        if (count == 0)
            break;
        failed = sendAll(*connection, fd, connection->receiveBuffer.data(), count) != 0;
    }
    // sendFileData opened the file and this thread owns it from then on. The pointer is cleared so
    // that it is not closed a second time.
    if (connection->file != nullptr) {
        std::fclose(connection->file);
        connection->file = nullptr;
    }
    endSendLog(*connection, "SendFileDataThread");
    finishSend(*connection);
}

// Receives one byte at a time up to the delimiter or a full line buffer
// (32000 bytes with the terminator). A full line stops before the byte that
// would not fit, so the next read begins with it instead of losing it. A
// last line that the peer ends by closing, without a delimiter, is a line
// too; a read that gets nothing at all, or whose receive fails, fails.
// Every receive ends by the deadline.
bool readLineBytes(TcpConnection& connection, char delimiter, std::string& out, uint64_t deadline)
{
    out.clear();
    // The descriptor is read once, and the whole line is received from it. A closed connection
    // fails before anything is waited for.
    const int fd = shared(connection.socket).load();
    if (fd < 0)
        return false;
    while (out.size() < kLineLimit - 1) {
        char byte = 0;
        const int received = receiveBefore(fd, &byte, 1, deadline);
        // If the peer sends "abc" and closes, the line is "abc". If it closes at once, the read
        // fails.
        if (received == 0)
            return !out.empty();
        // A failed receive also gives up what came before it: out may hold bytes, but the callers
        // do not use them.
        if (received != 1)
            return false;
        // The delimiter is taken from the socket but not stored, so the next read begins after it.
        if (byte == delimiter)
            return true;
        out.push_back(byte);
    }
    return true;
}

} // namespace

// Writes what has already arrived on the connection to a file. It does not wait for more, so a
// sender that is still busy needs further calls, and those can append.
void Command::readFileData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    // A longer path is refused instead of opening a cut one.
    const std::string path = textParam(2, 4096);
    if (path.empty() || path.size() > 255)
        return status(kStatusBadParams);
    // Parameter 3 chooses between replacing the file and adding to its end. Left out, the bytes
    // are added.
    const bool replace = has(3) && intParam(3) != 0;
    const bool decode = has(6) && intParam(6) != 0;
    std::FILE* file = std::fopen(path.c_str(), replace ? "wb" : "ab");
    if (file == nullptr)
        return status(kStatusFileOpen);
    shared(connection->state).store(kReadingByCommand);
    const int fd = shared(connection->socket).load();
    std::string buffer(32000, '\0');
    int16_t result = kStatusDone;
    while (fd >= 0) {
        // Asks how many bytes are waiting and receives no more than that, so the receive does not
        // block. The loop ends normally when the count reaches 0.
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0)
            break;
        const int count
            = vxSocketRecv(fd, buffer.data(), std::min<size_t>(static_cast<size_t>(waiting), buffer.size()), 0);
        if (count <= 0) {
            result = kStatusSocket;
            break;
        }
        std::string piece = buffer.substr(0, static_cast<size_t>(count));
        // unescapeArgs works in place on a terminated text, which the added zero provides. The
        // result may be shorter, so the length is measured again afterwards.
        if (decode) {
            piece.push_back('\0');
            maker::unescapeArgs(piece.data(), connection->session->delimiterAlias);
            piece.resize(std::strlen(piece.c_str()));
        }
        if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
            result = kStatusFileIo;
            break;
        }
    }
    // Buffered bytes can still fail to reach the disk at the close. That is reported unless an
    // earlier error is already being returned.
    if (std::fclose(file) != 0 && result == kStatusDone)
        result = kStatusFileIo;
    status(result);
}

// Names the list and the two columns that take parsed arguments. Parameter 2 is a list field whose
// own text names the columns, separated by a comma.
void Command::setParsedArgsList()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    // Cleared first and set again at the very end, so a call that fails after this point leaves
    // the session without an argument list and not with half of one.
    session->argsList = session->argsNameColumn = session->argsValueColumn = 0;
    if (has(3))
        session->decode = intParam(3) != 0;
    const int32_t list = fieldRefParam(2);
    if (list == 0)
        return status(kStatusBadParams);
    // One byte more than the limit given to the read leaves room for the terminator.
    std::vector<char> text(1025, '\0');
    extReadFieldText(list, 1024, text.data(), m_callback);
    const std::string columns = text.data();
    const size_t comma = columns.find(',');
    if (comma == std::string::npos)
        return status(kStatusBadParams);
    const std::string nameColumn = columns.substr(0, comma);
    // Takes the text between the first and the second comma, or the rest if there is just one. In
    // "iName,iValue,iX" the commas are at 5 and 12, so 6 characters from position 6 give "iValue".
    const std::string valueColumn = columns.substr(comma + 1, columns.find(',', comma + 1) - comma - 1);
    // Only the low 16 bits of the reference are kept, as the session stores columns as 16-bit
    // numbers. An empty or unresolved name gives 0, which refuses the call below.
    const int32_t nameRef = nameColumn.empty() ? 0 : extResolveField(nameColumn.c_str(), m_callback) & 0xFFFF;
    const int32_t valueRef = valueColumn.empty() ? 0 : extResolveField(valueColumn.c_str(), m_callback) & 0xFFFF;
    if (nameRef == 0 || valueRef == 0)
        return status(kStatusBadParams);
    session->argsList = static_cast<int16_t>(list);
    session->argsNameColumn = static_cast<int16_t>(nameRef);
    session->argsValueColumn = static_cast<int16_t>(valueRef);
    status(kStatusDone);
}

// Stores the column layout that readListData and sendListData share: each line of the format list
// gives one data column and the delimiter or width that goes with it. Both commands refuse a
// session without it.
void Command::setListFormat()
{
    if (m_count < 5)
        return status(kStatusBadParams);
    TcpSession* session = sessionParam(1);
    if (session == nullptr)
        return status(kStatusBadId);
    const int32_t dataList = fieldRefParam(2);
    const int32_t nameColumn = fieldRefParam(4);
    const int32_t delimiterColumn = fieldRefParam(5);
    if (dataList == 0 || nameColumn == 0 || delimiterColumn == 0)
        return status(kStatusBadParams);
    int16_t countColumn = 0;
    std::memcpy(&countColumn, m_block + kOffLineCountColumn, 2);
    const int32_t formatList = slot(3);
    const int32_t lines = extGetListNumber(formatList, 0, countColumn, m_callback);
    // More lines than the table has entries are refused, not cut, and the earlier format stays in
    // place.
    if (lines < 1 || lines > static_cast<int32_t>(kListFormatEntries))
        return status(kStatusBadParams);
    session->dataList = static_cast<int16_t>(dataList);
    session->listFormatCount = static_cast<int16_t>(lines);
    // Entries past the last line are cleared as well, so a shorter format leaves nothing of a
    // longer one behind.
    for (int32_t row = 1; row <= static_cast<int32_t>(kListFormatEntries); ++row) {
        ListFormatEntry& entry = session->listFormat[row - 1];
        std::memset(&entry, 0, sizeof entry);
        if (row > lines)
            continue;
        char name[kMaxFieldName + 1] = {};
        char delimiter[kMaxFieldName + 1] = {};
        extGetListCell(
            formatList, row, nameColumn, kTypeCString, static_cast<int32_t>(kMaxFieldName), name, m_callback);
        extGetListCell(
            formatList, row, delimiterColumn, kTypeCString, static_cast<int32_t>(kMaxFieldName), delimiter, m_callback);
        name[kMaxFieldName] = delimiter[kMaxFieldName] = '\0';
        // A line with an empty name keeps its place in the layout with column 0.
        entry.column = static_cast<int16_t>(name[0] != '\0' ? extResolveField(name, m_callback) & 0xFFFF : 0);
        // A leading digit makes the text a width: "20" gives width 20 and delimiter 0, while ","
        // gives width 0 and that delimiter. Widths above 32767 are cut to fit the 16-bit field. A
        // digit can therefore not serve as a delimiter.
        if (delimiter[0] >= '0' && delimiter[0] <= '9')
            entry.width = static_cast<int16_t>(std::min(std::atoi(delimiter), 32767));
        else
            entry.delimiter = delimiter[0];
    }
    status(kStatusDone);
}

// Fills the data list set by setListFormat, row by row, with one delimited text for each column of
// the format.
void Command::readListData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    if (session.listFormatCount == 0 || session.dataList == 0)
        return status(kStatusWrongMode);
    int32_t lines = intParam(2);
    // Zero or less asks for one line, and 250000 is cut to 100000, so the list cannot be made
    // larger than that.
    if (lines <= 0)
        lines = 1;
    lines = std::min(lines, 100000);
    const bool decode = has(3) && intParam(3) != 0;
    // Emptied before the line count is set, so no old value remains in a cell for which nothing
    // arrives.
    extListOp(kListEmpty, session.dataList, 0, m_callback);
    extListOp(kListSetLineCount, session.dataList, lines, m_callback);
    shared(connection->state).store(kReadingByCommand);
    std::string cell;
    // One deadline covers the whole list. A slow peer cannot win a new wait with each cell.
    const uint64_t deadline = readDeadline(session);
    for (int32_t row = 1; row <= lines; ++row) {
        for (int16_t index = 0; index < session.listFormatCount; ++index) {
            const ListFormatEntry& entry = session.listFormat[index];
            // A column with a width has delimiter 0, so its text ends at a zero byte, which is
            // also what sendListData writes after it. A cell whose read fails stays empty, and the
            // loop goes on with the next one.
            if (!readLineBytes(*connection, entry.delimiter, cell, deadline))
                continue;
            if (decode) {
                cell.push_back('\0');
                maker::unescapeArgs(cell.data(), session.delimiterAlias);
                cell.resize(std::strlen(cell.c_str()));
            }
            extSetListCell(session.dataList, row, entry.column, kTypeCString, cell.c_str(), m_callback);
        }
    }
    status(kStatusDone);
}

// Sends the list on the calling thread and not on a worker, so the command returns when the last
// cell has been handed to the socket.
void Command::sendListData()
{
    if (m_count < 1)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    const int32_t state = shared(connection->state).load();
    // An earlier send found the connection broken. The call is settled and the connection marked
    // closed, without an error for the host.
    if (state == kShutdown || state == kAbort || state == kReset) {
        shared(session.pendingCalls).fetch_sub(1);
        shared(connection->state).store(kClosed);
        return status(kStatusDone);
    }
    if (session.listFormatCount == 0 || session.dataList == 0) {
        shared(connection->state).store(kClosed);
        return status(kStatusWrongMode);
    }
    int16_t countColumn = 0;
    std::memcpy(&countColumn, m_block + kOffLineCountColumn, 2);
    const int32_t lines = extGetListNumber(session.dataList, 0, countColumn, m_callback);
    if (lines <= 0) {
        shared(connection->state).store(kClosed);
        return status(kStatusBadParams);
    }
    // The previous send, if any, is done before this one writes.
    joinWorker(*connection);
    // Held until all rows are out, so that no other send puts its bytes between two cells. The
    // descriptor is read after the lock is taken.
    lockConnection(*connection);
    const int fd = shared(connection->socket).load();
    int16_t result = kStatusDone;
    if (has(2)) {
        // The prefix limit is 100 below the chunk size and at most 1023. A chunk size of 256
        // allows 156, while 0 counts as 8192 and gives 1023. The inner maximum keeps the result
        // from going below 0.
        const int limit = std::min(std::max(session.chunkSize > 0 ? session.chunkSize : 8192, 100) - 100, 1023);
        const std::string prefix = textParam(2, limit);
        if (!prefix.empty() && sendAll(*connection, fd, prefix.data(), prefix.size()) != 0)
            result = kStatusSocket;
    }
    if (result == kStatusDone)
        shared(connection->state).store(kSending);
    // Both loops also test the result, so the first failed send stops the whole list.
    for (int32_t row = 1; row <= lines && result == kStatusDone; ++row) {
        for (int16_t index = 0; index < session.listFormatCount && result == kStatusDone; ++index) {
            const ListFormatEntry& entry = session.listFormat[index];
            int32_t length = 0;
            // The length is asked for first so that the buffer fits the cell. Lengths outside 0 to
            // 32000 are brought into that range, and a longer text is read only up to the limit.
            extGetListCell(session.dataList, row, entry.column, kTypeTextLength, 4, &length, m_callback);
            const int32_t cellLength = std::clamp(length, 0, 32000);
            std::vector<char> cell(static_cast<size_t>(cellLength) + 2, '\0');
            extGetListCell(session.dataList, row, entry.column, kTypeCString, cellLength, cell.data(), m_callback);
            const size_t textLength = std::strlen(cell.data());
            // The separator takes the place of the terminator and goes out with the text: "abc"
            // with ',' is sent as the 4 bytes "abc,". A column with a width sends a zero byte
            // instead.
            cell[textLength] = entry.width != 0 ? '\0' : entry.delimiter;
            if (sendAll(*connection, fd, cell.data(), textLength + 1) != 0)
                result = kStatusSocket;
        }
    }
    if (result == kStatusDone) {
        if (session.autoClose != 0) {
            closeOwnSocket(*connection);
            shared(connection->state).store(kClosed);
        } else {
            shared(connection->state).store(kActive);
        }
    }
    // Reached after success and failure alike, so from here on the lock and the pending call are
    // always settled.
    unlockConnection(*connection);
    shared(session.pendingCalls).fetch_sub(1);
    status(result);
}

void Command::readLine()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    shared(connection->state).store(kReadingByCommand);
    std::string line;
    // The line ends at a carriage return, which is consumed. A line feed after it stays in the
    // socket and is the first byte of the next read.
    if (readLineBytes(*connection, '\r', line, readDeadline(*connection->session))) {
        if (has(3) && intParam(3) != 0) {
            line.push_back('\0');
            maker::unescapeArgs(line.data(), connection->session->delimiterAlias);
            line.resize(std::strlen(line.c_str()));
        }
    } else {
        // A failed read drops any partial bytes. The host gets an empty text and a successful
        // status, so an empty line and a failure look the same to it.
        line.clear();
    }
    setText(2, line);
    status(kStatusDone);
}

// Reads a given number of bytes, or what is waiting, into a text or binary field. Binary data is
// added to the field's value, and text replaces it.
void Command::readBytes()
{
    if (m_count < 3)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    const int type = fieldType(2);
    if (type < 0)
        return status(kStatusBadParams);
    shared(connection->state).store(kReadingByCommand);
    const int fd = shared(connection->socket).load();
    int waiting = 0;
    if (fd >= 0)
        ::ioctl(fd, FIONREAD, &waiting);
    // A binary field (type 15) takes what is waiting now and ignores parameter 3. A text field
    // takes the number asked for, where 0 also means what is waiting.
    int64_t wanted = type == 15 ? waiting : intParam(3);
    if (type != 15 && wanted == 0)
        wanted = waiting;
    // Negative requests become 0, and large ones are cut to four bytes below the buffer size. With
    // 0 wanted the loop is skipped and the read succeeds with nothing.
    wanted = std::max<int64_t>(0, std::min<int64_t>(wanted, static_cast<int64_t>(kReceiveBufferSize) - 4));
    std::string bytes(static_cast<size_t>(wanted), '\0');
    size_t total = 0;
    const uint64_t deadline = readDeadline(*connection->session);
    // A receive may bring fewer bytes than asked for: with 10 wanted and 4 received, the next one
    // asks for 6. The deadline is the same for all of them.
    while (total < bytes.size()) {
        // Without a socket the error is set by hand, so that the failure path below shows a
        // fitting text.
        const int count = fd < 0 ? (WSASetLastError(WSAENOTSOCK), SOCKET_ERROR)
                                 : receiveBefore(fd, bytes.data() + total, bytes.size() - total, deadline);
        if (count <= 0) {
            if (count < 0)
                showError(socketErrorText(SocketCall::Receive, WSAGetLastError()));
            else
                showError("Socket closed prematurely by remote while receiving data!");
            // A time-out or a close ends the read as a whole. The bytes received so far are
            // dropped and the host's field is not changed.
            shared(connection->state).store(kClosed);
            return status(kStatusSocket);
        }
        total += static_cast<size_t>(count);
    }
    if (type == 15) {
        // The host's calls give no way to add to a value where it lies:
        // the field is read, joined and set back.
        std::string joined = handleParam(2, kTypeBinaryHandle);
        joined += bytes;
        setHandle(slot(2), kTypeBinaryHandle, joined);
    } else {
        if (has(4) && intParam(4) != 0) {
            bytes.push_back('\0');
            maker::unescapeArgs(bytes.data(), connection->session->delimiterAlias);
            bytes.resize(std::strlen(bytes.c_str()));
        }
        setText(2, bytes);
    }
    status(kStatusDone);
}

// Copies the field's value into the connection and leaves the sending to a worker, so success here
// means that the send was started. Its outcome shows later in the connection's state.
void Command::sendData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    const int type = fieldType(2);
    if (type < 0)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    shared(session.busyConnections).fetch_add(1);
    const int32_t state = shared(connection->state).load();
    // An earlier send left the connection broken. Nothing is sent: the counters are settled, wake
    // is set and the state becomes kClosed.
    if (state == kShutdown || state == kAbort || state == kReset) {
        shared(session.wake).store(1);
        shared(session.busyConnections).fetch_sub(1);
        shared(session.pendingCalls).fetch_sub(1);
        shared(connection->state).store(kClosed);
        return status(kStatusDone);
    }
    // Stays locked when the command returns, and the worker unlocks it in releaseAfterSend. A path
    // added between here and startWorker that leaves early has to unlock it itself.
    lockConnection(*connection);
    // Read after the lock is taken, because the send before this one may have closed the socket
    // under autoClose.
    const int fd = shared(connection->socket).load();
    if (session.server != 0)
        shared(connection->state).store(kSending);
    // Raised before the worker starts, so that the worker's own decrement cannot come first.
    shared(session.busyThreads).fetch_add(1);
    if (type == 15) {
        connection->sendBinary = handleParam(2, kTypeBinaryHandle);
        startWorker(*connection, sendBinaryThread, connection, fd);
    } else {
        connection->sendText = handleParam(2, kTypeTextHandle);
        startWorker(*connection, sendTextThread, connection, fd);
    }
    status(kStatusDone);
}

void Command::sendFileData()
{
    if (m_count < 2)
        return status(kStatusBadParams);
    TcpConnection* connection = connectionParam(1);
    if (connection == nullptr)
        return status(kStatusBadId);
    TcpSession& session = *connection->session;
    shared(session.busyConnections).fetch_add(1);
    // The way out for a call that starts no worker: it settles what releaseAfterSend would
    // otherwise settle and marks the connection closed. Even a bad path or a missing file
    // therefore ends the connection.
    auto refuse = [&](int16_t code) {
        unlockConnection(*connection);
        shared(session.busyConnections).fetch_sub(1);
        shared(session.pendingCalls).fetch_sub(1);
        shared(connection->state).store(kClosed);
        status(code);
    };
    const int32_t state = shared(connection->state).load();
    if (state == kShutdown || state == kAbort || state == kReset) {
        shared(session.wake).store(1);
        // This path has not taken the lock, but refuse unlocks, so busy is raised by hand first.
        shared(connection->busy).fetch_add(1);
        return refuse(kStatusDone);
    }
    lockConnection(*connection);
    // Both are emptied so that nothing from an earlier file send is used. The worker sends
    // whatever prefix it finds here.
    connection->path[0] = '\0';
    connection->prefix[0] = '\0';
    // A longer path is refused instead of opening a cut one.
    const std::string path = textParam(2, 4096);
    if (path.empty() || path.size() > 255)
        return refuse(kStatusBadParams);
    if (has(3)) {
        // The same limit as in sendListData. At most 1023 characters and the terminator are copied
        // into the connection.
        const int limit = std::min(std::max(session.chunkSize > 0 ? session.chunkSize : 8192, 100) - 100, 1023);
        const std::string prefix = textParam(3, limit);
        std::memcpy(connection->prefix, prefix.c_str(), prefix.size() + 1);
    }
    std::memcpy(connection->path, path.c_str(), path.size() + 1);
    // Opened here and not in the worker, so a file that cannot be opened is reported as this
    // command's status.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return refuse(kStatusFileOpen);
    // From here the file belongs to the worker, which closes it after the last piece or a failed
    // send.
    connection->file = file;
    const int fd = shared(connection->socket).load();
    if (session.server != 0)
        shared(connection->state).store(kSending);
    shared(session.busyThreads).fetch_add(1);
    startWorker(*connection, sendFileThread, connection, fd);
    status(kStatusDone);
}

} // namespace sockmuse
