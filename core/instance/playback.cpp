/*
 * Lets an instance either log its event traffic or replay logged requests, depending on which of
 * two switch files lies in the data folder. testModeStart picks the mode and keeps a TestModeState
 * for the instance in a shared map; the later calls look it up there and do nothing when there is
 * none. While recording, sent and received bytes go to two parallel logs. For playback, a start
 * must load the script before steps can play it: a step opens the next log pair or sends one
 * request, and the response is then compared with the recorded one. testModeEnd closes the
 * descriptors and drops the entry.
 */
#include "instance/playback.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "forms/request_list.h"
#include "instance/file_writes.h"
#include "instance/request_protocol.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/data_folder.h"
#include "vx/win_time.h"

namespace {

// Texts of the files and the script (string resources).
constexpr qlong kTextRecord = 800;
constexpr qlong kTextPlayback = 801;
constexpr qlong kTextInstance = 802;
constexpr qlong kTextLoop = 803;
constexpr qlong kTextDelay = 804;
constexpr qlong kTextReconnect = 805;
constexpr qlong kTextMessageLog = 806;
constexpr qlong kTextErrorLog = 807;
constexpr qlong kTextOutOfSync = 808;
constexpr qlong kTextWrongType = 809;
constexpr qlong kTextWrongData = 810;
constexpr qlong kTextMissing = 813;
constexpr qlong kTextHeaderFirst = 814;
constexpr qlong kTextHeaderLast = 819;
constexpr qlong kTextNotAvailable = 820;
constexpr qlong kTextTypeNames = 821;

// The message log's suffix is not among these constants: it comes from the string resource
// kTextMessageLog, which readScript also uses to cut a script line down to its base name.
constexpr char kResponseSuffix[] = ".rsp";
constexpr char kSwitchSuffix[] = ".txt";
constexpr char kCounterSuffix[] = ".dat";
constexpr char kErrorLogSuffix[] = ".csv";
constexpr char kUserDataInit[] = "evUserDataInit";
// A record switch of this many bytes or more is not taken.
constexpr off_t kMaxBaseNameBytes = 255;
// Script lines are 3 to 254 characters.
constexpr size_t kMinScriptLine = 3;
constexpr size_t kMaxScriptLine = 254;
// Largest log record read back.
constexpr uint32_t kMaxRecordBytes = 64u << 20;
// Playback instances are numbered by the byte of the counter file they
// hold locked.
constexpr int kMaxPlaybackInstances = 1000;
// The row codes an event names itself with.
constexpr qlong kRowEvent = 16;
constexpr qlong kRowServerEvent = 17;

// A log open for appending. The sequence starts at 0 for each file and steps with each record
// written to it, so messages and responses are numbered separately.
struct LogFile {
    int fd = -1;
    uint32_t sequence = 0;
};

// A record read back from a log, its 12-byte header already decoded; the length survives only as
// the size of bytes.
struct LogRecord {
    uint32_t sequence = 0;
    uint32_t type = 0;
    std::vector<qbyte> bytes;
};

// Holds plain descriptors, -1 meaning closed, and no destructor closes them. Whoever drops a state
// must close them first, or its locks stay held while the process lives.
struct TestModeState {
    // Record mode.
    int recordLock = -1;
    LogFile messages;
    LogFile responses;
    // Playback mode.
    int playbackLock = -1;
    // The log pair being replayed. An open pairMessages is what tells playbackStep that a pair is
    // in progress.
    int pairMessages = -1;
    int pairResponses = -1;
    int errorLog = -1;
    std::vector<std::string> lines; // the log lines of the script
    size_t next = 0; // the script line to open next
    bool looping = false;
    // Passes over the script when looping; 0 or less means no limit.
    qlong loopCount = 0;
    // Number of the pass now running, counted from 1.
    qlong loopCounter = 1;
    // Milliseconds to let pass after a sent request before the next one; 0 sends at every free
    // step.
    DWORD delay = 0;
    DWORD lastPlayed = 0;
    bool delayRunning = false;
    // Set once a recorded request has been sent and cleared by the response that gets compared, so
    // responses to other requests are not checked.
    bool compare = false;
    bool haveExpected = false;
    LogRecord expected;
    uint32_t lastRequestSequence = 0;
};

// The key is the instance's address, so the entry has to be erased before the instance goes; a
// later instance could be given the same address and would find the old state.
std::map<tTULBinst*, std::unique_ptr<TestModeState>>& states()
{
    static std::map<tTULBinst*, std::unique_ptr<TestModeState>> all;
    return all;
}

// Looks up with find, not operator[], so that asking about an instance without a test mode adds no
// empty entry.
TestModeState* stateOf(tTULBinst& inst)
{
    auto found = states().find(&inst);
    return found == states().end() ? nullptr : found->second.get();
}

// Characters are counted from 1. Anything outside ASCII becomes '?', so the result can be used in
// file names and widened byte by byte by appendUtf16.
std::string resourceText(qlong id)
{
    str255 text;
    rstr(id, text);
    std::string out;
    for (qshort i = 1; i <= text.length(); ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// The base names of the record and playback switch files. They come from
// the library's own string table, which stays as it is while the library
// is loaded, so every instance's start reuses the first reading.
const std::string& recordName()
{
    static const std::string name = resourceText(kTextRecord);
    return name;
}

const std::string& playbackName()
{
    static const std::string name = resourceText(kTextPlayback);
    return name;
}

// Changes A to Z only, whatever the locale, so a base name gives the same file name on every
// machine.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

std::string dataPath(const std::string& name)
{
    return std::string(vxDataFolder()) + "/" + name;
}

// A base name that stays a file name in the data folder.
bool isSafeBaseName(const std::string& name)
{
    // A NUL is refused because c_str() would end the path there, and the file opened would not be
    // the name checked. Two dots are refused anywhere, so "a..b" fails too.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// Uses lstat, so a symbolic link or a folder of that name counts as absent and cannot switch a
// test mode on.
bool exists(const std::string& path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads a small regular file whole (links are not followed).
bool readSmallFile(const std::string& path, off_t limit, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info { };
    // The limit itself is excluded: with a limit of 255, a file of 254 bytes is read and one of
    // 255 is refused.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size < limit;
    content.clear();
    if (ok) {
        content.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (ok && done < content.size()) {
            const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            // A read of 0 bytes here means the file shrank after fstat, which counts as failure.
            // The content may then be partly filled, so callers must go by the result.
            ok = got > 0;
            if (ok)
                done += static_cast<size_t>(got);
        }
    }
    ::close(fd);
    return ok;
}

// Holds byte `slot` of a counter file locked for the life of the returned
// descriptor; -1 when another holder has it. Open-file-description locks
// belong to the open file, so two instances of one process count apart,
// and a process that ends releases its slots.
int lockSlot(const std::string& path, off_t slot)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // The zeroed structure matters: an open-file-description lock requires l_pid to be 0, and the
    // call fails otherwise.
    struct flock lock { };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The slot is a byte offset. A lock may lie beyond the end of the file, so nothing has to be
    // written to the counter file.
    lock.l_start = slot;
    lock.l_len = 1;
    // F_OFD_SETLK does not wait: a slot held elsewhere fails at once, which lets playbackStart go
    // on to the next one.
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Resetting to -1 makes a second close do nothing, so the clean-up paths can call this without
// knowing what was opened.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Returns false at the end of the file even when some bytes were already read, so a record cut
// short is not taken for a whole one.
bool readAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<qbyte*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Shifts instead of copying memory, so the file is little-endian on any processor: 0x01020304 is
// stored as 04 03 02 01.
void putLittle32(qbyte* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<qbyte>(value >> (8 * i));
}

uint32_t little32(const qbyte* at)
{
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16)
        | (static_cast<uint32_t>(at[3]) << 24);
}

// Writes a 12-byte header and then the data. A second record of type 5 with 3 bytes begins 01 00
// 00 00, 05 00 00 00, 03 00 00 00. A closed log returns before the sequence is stepped.
void appendRecord(LogFile& log, qlong type, const qbyte* bytes, qlong length)
{
    if (log.fd < 0 || length < 0)
        return;
    qbyte header[12];
    putLittle32(header, log.sequence++);
    putLittle32(header + 4, static_cast<uint32_t>(type));
    putLittle32(header + 8, static_cast<uint32_t>(length));
    writeAll(log.fd, header, sizeof header);
    if (length > 0 && bytes)
        writeAll(log.fd, bytes, static_cast<size_t>(length));
}

// False covers the end of the log, a cut-off record, an oversized length and lack of memory alike.
// For the message log, playback takes each of them as the end of the pair.
bool readRecord(int fd, LogRecord& record)
{
    qbyte header[12];
    if (fd < 0 || !readAll(fd, header, sizeof header))
        return false;
    record.sequence = little32(header);
    record.type = little32(header + 4);
    const uint32_t length = little32(header + 8);
    // Checked before the resize, so that a damaged length field cannot ask for up to 4 GB.
    if (length > kMaxRecordBytes)
        return false;
    try {
        record.bytes.resize(length);
    } catch (...) {
        // Out of memory: the record counts as unreadable, ending the playback.
        return false;
    }
    return length == 0 || readAll(fd, record.bytes.data(), length);
}

// Rebuilds a list from its flattened bytes. The result is null for empty input, lack of memory or
// bytes that lsttype rejects, so callers must test it.
std::unique_ptr<lsttype> listOf(const qbyte* bytes, qlong length)
{
    if (!bytes || length <= 0)
        return nullptr;
    qshort err = 0;
    std::unique_ptr<lsttype> list(new (std::nothrow) lsttype(bytes, length, &err));
    if (list && err != 0)
        list.reset();
    return list;
}

// An unreadable cell gives 0, which is neither event code, so isUserDataInit passes over such a
// row.
qlong rowCode(lsttype& list, qlong row)
{
    fldval cell;
    if (list.getColVal(row, 1, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

// The message is the user-data initialisation event: the first row 16 or
// 17 (before any row above 17) names "evUserDataInit" in c4.
bool isUserDataInit(const qbyte* bytes, qlong length)
{
    std::unique_ptr<lsttype> list = listOf(bytes, length);
    if (!list)
        return false;
    // Only the first deciding row counts: codes 3, 16 are settled by the name in row 2, while 3,
    // 20, 16 end with false at row 2 and never reach the 16.
    for (qlong row = 1; row <= list->rowCnt(); ++row) {
        const qlong code = rowCode(*list, row);
        if (code > kRowServerEvent)
            return false;
        if (code != kRowEvent && code != kRowServerEvent)
            continue;
        fldval cell;
        str255 text;
        if (list->getColVal(row, 4, fftCharacter, 0, cell) == 0)
            cell.getText(text, qfalse);
        str255 wanted;
        wanted.setUtf8(reinterpret_cast<const qbyte*>(kUserDataInit), static_cast<qlong>(sizeof kUserDataInit - 1));
        return text.compare(wanted) == 0;
    }
    return false;
}

// Event traffic only: never connect, disconnect requests, reconnect,
// method calls, method errors, open-form or host requests.
bool isRecorded(qlong type)
{
    // The gaps are 9 to 14 and 19 to 24. Requests and responses are each filtered by their own
    // type.
    return (type >= 4 && type <= 8) || (type >= 15 && type <= 18) || (type >= 25 && type <= 99);
}

// Puts a zero byte after each character, so "A" becomes 41 00. That is UTF-16LE for the ASCII text
// the callers pass, not for UTF-8 sequences.
void appendUtf16(std::string& out, const std::string& text)
{
    for (unsigned char c : text) {
        out += static_cast<char>(c);
        out += '\0';
    }
}

// Raises playbackError even when no error log could be opened. That flag halts playbackStep until
// the next start, so a playback ends with the response that first differs.
void writeErrorLine(tTULBinst& inst, TestModeState& state, const std::string& message)
{
    inst.testMode().playbackError = true;
    if (state.errorLog < 0)
        return;
    SYSTEMTIME now {};
    GetLocalTime(&now);
    char date[64];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
        now.wMinute, now.wSecond);
    std::string server;
    if (inst.serverSession().serverText && inst.serverSession().serverText->length() > 0) {
        for (qshort i = 1; i <= inst.serverSession().serverText->length(); ++i)
            server += (*inst.serverSession().serverText)[i] < 0x80
                ? static_cast<char>((*inst.serverSession().serverText)[i])
                : '?';
    } else {
        server = resourceText(kTextNotAvailable);
    }
    // The type's name is found by offset from the first name resource: request type 5 reads string
    // 821 + 5 = 826.
    const std::string line = std::string(date) + "," + server + "," + message + ","
        + resourceText(kTextTypeNames + inst.testMode().lastRequestType) + ","
        + std::to_string(inst.testMode().lastRequestLength) + "," + std::to_string(inst.testMode().lastResponseLength)
        + "\r\n";
    std::string bytes;
    appendUtf16(bytes, line);
    writeAll(state.errorLog, bytes.data(), bytes.size());
}

void closePair(TestModeState& state)
{
    closeFd(state.pairMessages);
    closeFd(state.pairResponses);
}

// Reads the section of this playback instance from the script.
void readScript(TestModeState& state, qlong instanceNumber, tTULBinst& inst)
{
    std::string script;
    // Without a readable script no lines are added, and the first step then marks the playback
    // complete.
    if (!readSmallFile(dataPath(resourceText(kTextPlayback) + kSwitchSuffix), 16 << 20, script))
        return;
    const std::string heading = resourceText(kTextInstance) + std::to_string(instanceNumber);
    bool inSection = false;
    size_t at = 0;
    // The test is <= because the position moves one past each line end. For "a\nb" it goes 0, 2, 4
    // and stops, as 4 exceeds the size of 3.
    while (at <= script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!inSection) {
            // The whole line must match the heading, apart from case, so instance 1 does not take
            // the section of instance 12.
            inSection = lower(line) == lower(heading);
            continue;
        }
        // A line starting with '#' ends the section, so lines after it belong to no instance until
        // a heading matches, and this reading stops here.
        if (!line.empty() && line[0] == '#')
            break;
        if (line.size() < kMinScriptLine || line.size() > kMaxScriptLine)
            continue;
        // A '$' anywhere makes the line an option. Even an unknown option ends here and is not
        // taken as a log name.
        if (line.find('$') != std::string::npos) {
            const std::string loop = resourceText(kTextLoop);
            const std::string delay = resourceText(kTextDelay);
            if (startsWithIgnoringCase(line, loop)) {
                state.looping = true;
                // The search starts after the option's name. Text without digits after '='
                // converts to 0, which leaves the loop unlimited.
                const size_t equals = line.find('=', loop.size());
                if (equals != std::string::npos)
                    state.loopCount = std::atol(line.c_str() + equals + 1);
            } else if (startsWithIgnoringCase(line, delay)) {
                const size_t equals = line.find('=', delay.size());
                if (equals != std::string::npos)
                    state.delay = static_cast<DWORD>(std::strtoul(line.c_str() + equals + 1, nullptr, 10));
            } else if (lower(line) == lower(resourceText(kTextReconnect))) {
                inst.testMode().reconnect = true;
            }
            continue;
        }
        std::string base = lower(line);
        // Everything from the suffix on is dropped: with ".msg" as the suffix, "Run1.msg" gives
        // the base "run1", from which both file names of the pair are built.
        const size_t suffix = base.find(resourceText(kTextMessageLog));
        if (suffix != std::string::npos)
            base.resize(suffix);
        // A line that would name a file outside the data folder is skipped.
        if (isSafeBaseName(base))
            state.lines.push_back(base);
    }
}

// Sends the next recorded request with the current session; false when the
// message log is exhausted.
bool playNextRequest(tTULBinst& inst, TestModeState& state)
{
    LogRecord request;
    if (!readRecord(state.pairMessages, request))
        return false;
    LogRecord response;
    // Read together with each request, even one that turns out unreadable, so that both logs
    // advance by one record. A missing response is only noted here and reported when the real one
    // arrives.
    state.haveExpected = readRecord(state.pairResponses, response);
    state.expected = std::move(response);
    state.lastRequestSequence = request.sequence;
    std::unique_ptr<lsttype> list = listOf(request.bytes.data(), static_cast<qlong>(request.bytes.size()));
    if (!list)
        return true; // an unreadable record is passed over
    // The header row gets the current session ids and, for an event, the
    // current front form (else the secure byte).
    for (qlong row = 1; row <= list->rowCnt(); ++row) {
        if (rowCode(*list, row) != cTULBrowHeader)
            continue;
        // The recorded ids belong to the session that was logged, so they are replaced with those
        // of the running one. Only the first header row is changed.
        fldval value;
        value.setLong(inst.serverSession().sessionId1);
        list->putColVal(row, 2, value);
        value.setLong(inst.serverSession().sessionId2);
        list->putColVal(row, 3, value);
        value.setLong(request.type == cTULBmessEvent ? inst.forms().frontFormNumber() : inst.serverSession().secure);
        list->putColVal(row, 4, value);
        break;
    }
    // After release the unique_ptr no longer deletes the list; the request object holds the
    // pointer from here on.
    TULBrequest sent(&inst, list.release());
    sendRequest(inst, static_cast<eTULBmess>(request.type), &sent, 0);
    state.compare = true;
    // The wait counts from this send. The first request of a playback is not delayed, since
    // delayRunning is still false then.
    if (state.delay > 0) {
        state.delayRunning = true;
        state.lastPlayed = GetTickCount();
    }
    return true;
}

// Does nothing while an exchange is waiting or once playback is complete or in error. Opening a
// pair uses up the step, so its first request goes out on a later one.
void playbackStep(tTULBinst& inst, TestModeState& state)
{
    if (inst.exchange().state == kInstWaiting || !inst.testMode().playingBack
        || ((inst.testMode().playbackComplete || inst.testMode().playbackError)))
        return;
    if (state.pairMessages >= 0) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. With a delay of 500, the next request waits until 501 ms have passed.
        if (state.delayRunning && GetTickCount() - state.lastPlayed <= state.delay)
            return;
        if (playNextRequest(inst, state))
            return;
        // The pair is used up, and control goes on to open the next one within this same step.
        closePair(state);
    }
    if (state.next >= state.lines.size()) {
        // The empty case must be caught even when looping, or the code below would index into an
        // empty vector.
        if (!state.looping || state.lines.empty()) {
            inst.testMode().playbackComplete = true;
            return;
        }
        state.next = 0;
        // With a count of 3, the counter is 1, 2 and 3 at the ends of the three passes, and the
        // third end completes the playback.
        if (state.loopCount > 0 && state.loopCounter >= state.loopCount) {
            inst.testMode().playbackComplete = true;
            return;
        }
        ++state.loopCounter;
    }
    if (inst.testMode().reconnect) {
        // The host reconnects with the class of the page.
        std::vector<qchar> text { 0 };
        // Looks for the class among the host parameters, name in column 1 and value in column 2.
        // If none is found, the text stays a lone terminator.
        if (inst.serverSession().hostParameters) {
            for (qlong row = 1; row <= inst.serverSession().hostParameters->rowCnt(); ++row) {
                fldval name;
                str255 nameText;
                if (inst.serverSession().hostParameters->getColVal(row, 1, fftCharacter, 0, name) == 0)
                    name.getText(nameText, qfalse);
                nameText.upps();
                str255 wanted;
                wanted.setUtf8(reinterpret_cast<const qbyte*>("VIMOXCLASS"), 10);
                if (nameText.compare(wanted) != 0)
                    continue;
                fldval value;
                str255 valueText;
                if (inst.serverSession().hostParameters->getColVal(row, 2, fftCharacter, 0, value) == 0)
                    value.getText(valueText, qfalse);
                // The assignment replaces the initial terminator as well, so one has to be added
                // again afterwards.
                text.assign(valueText.cstring(valueText.getcset()),
                    valueText.cstring(valueText.getcset()) + valueText.length());
                text.push_back(0);
                break;
            }
        }
        hostRequest(inst, cTULBhostNewClass, text.data(), 0, 0);
    }
    // The position moves on before the open, so a line whose message log cannot be opened is
    // passed over at the next step instead of being tried again.
    const std::string base = state.lines[state.next++];
    const std::string messages = dataPath(base + resourceText(kTextMessageLog));
    state.pairMessages = ::open(messages.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Without a response log the requests are still sent, but compareResponse then checks nothing
    // for this pair.
    if (state.pairMessages >= 0)
        state.pairResponses = ::open(dataPath(base + kResponseSuffix).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// May run again for the same instance: the script position and results are reset, while the slot
// lock and error log stay, so the instance keeps its number.
void playbackStart(tTULBinst& inst, TestModeState& state)
{
    closePair(state);
    state.lines.clear();
    state.next = 0;
    state.loopCounter = 1;
    state.loopCount = 0;
    state.looping = false;
    state.delay = 0;
    state.delayRunning = false;
    state.compare = false;
    state.haveExpected = false;
    inst.testMode().playbackComplete = false;
    inst.testMode().playbackError = false;
    if (!inst.testMode().playingBack)
        return;
    if (state.playbackLock < 0) {
        const std::string counter = dataPath(resourceText(kTextPlayback) + kCounterSuffix);
        // Takes the lowest free slot. If others hold 1 and 2, this instance becomes 3, which also
        // selects its script section and its error log's name.
        for (int slot = 1; slot <= kMaxPlaybackInstances && state.playbackLock < 0; ++slot) {
            state.playbackLock = lockSlot(counter, slot);
            if (state.playbackLock >= 0)
                inst.testMode().playbackInstance = slot;
        }
        if (state.playbackLock < 0) {
            inst.testMode().playingBack = false;
            return;
        }
    }
    bool newLog = false;
    if (state.errorLog < 0) {
        const std::string path = dataPath(
            resourceText(kTextErrorLog) + std::to_string(inst.testMode().playbackInstance) + kErrorLogSuffix);
        // If the log cannot be opened, playback goes on without it, and a difference is still
        // flagged by writeErrorLine.
        state.errorLog = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat info { };
        newLog = state.errorLog >= 0 && ::fstat(state.errorLog, &info) == 0 && info.st_size == 0;
    }
    // A new log begins with the byte-order signature and the header; an
    // older one is appended to, so earlier runs survive.
    if (newLog) {
        const qbyte signature[2] = { 0xFF, 0xFE };
        writeAll(state.errorLog, signature, sizeof signature);
        std::string header;
        // The header texts are joined with nothing in between, so any separators have to be part
        // of the resources.
        for (qlong id = kTextHeaderFirst; id <= kTextHeaderLast; ++id)
            header += resourceText(id);
        header += "\r\n";
        std::string bytes;
        appendUtf16(bytes, header);
        writeAll(state.errorLog, bytes.data(), bytes.size());
    }
    readScript(state, inst.testMode().playbackInstance, inst);
}

// Checks the number of rows and the code in column 1 of each row; other cell values are not
// compared. A response of a type outside 5 to 96 is ignored and leaves the comparison pending.
void compareResponse(tTULBinst& inst, TestModeState& state, eTULBmess type, const qbyte* bytes, qlong length)
{
    if (!state.compare || type < 5 || type > 96)
        return;
    // The expectation is used up before the checks below, so a response they exclude still counts
    // as the answer to the request.
    state.compare = false;
    const bool haveExpected = state.haveExpected;
    state.haveExpected = false;
    LogRecord expected = std::move(state.expected);
    if (state.pairResponses < 0 || isUserDataInit(bytes, length) || (type >= 10 && type <= 14)
        || (type >= 19 && type <= 24))
        return;
    std::unique_ptr<lsttype> received = listOf(bytes, length);
    std::unique_ptr<lsttype> recorded
        = haveExpected ? listOf(expected.bytes.data(), static_cast<qlong>(expected.bytes.size())) : nullptr;
    if (!received || !recorded) {
        writeErrorLine(inst, state, resourceText(kTextMissing));
        return;
    }
    // A wrong sequence or type does not end the check, so one response can add up to three lines
    // to the log.
    if (expected.sequence != state.lastRequestSequence)
        writeErrorLine(inst, state, resourceText(kTextOutOfSync));
    if (expected.type != static_cast<uint32_t>(type))
        writeErrorLine(inst, state, resourceText(kTextWrongType));
    // Two lists without rows count as different, not as equal.
    bool same = received->rowCnt() == recorded->rowCnt() && received->rowCnt() > 0;
    for (qlong row = 1; same && row <= received->rowCnt(); ++row)
        same = rowCode(*received, row) == rowCode(*recorded, row);
    if (!same)
        writeErrorLine(inst, state, resourceText(kTextWrongData));
}

// The record switch's base name: lower case, without its first line feed
// and first carriage return; empty when it cannot be taken.
std::string recordBaseName()
{
    std::string text;
    if (!readSmallFile(dataPath(resourceText(kTextRecord) + kSwitchSuffix), kMaxBaseNameBytes, text))
        return std::string();
    const size_t feed = text.find('\n');
    if (feed != std::string::npos)
        text.erase(feed, 1);
    const size_t ret = text.find('\r');
    if (ret != std::string::npos)
        text.erase(ret, 1);
    text = lower(text);
    return isSafeBaseName(text) ? text : std::string();
}

bool startRecording(TestModeState& state)
{
    const std::string base = recordBaseName();
    if (base.empty())
        return false;
    const std::string messageSuffix = resourceText(kTextMessageLog);
    // Finds the first unused name: if the message logs of "run" and "run1" exist, this recording
    // becomes "run2". After 10000 names it gives up.
    for (int n = 0; n < 10000; ++n) {
        const std::string name = n == 0 ? base : base + std::to_string(n);
        if (exists(dataPath(name + messageSuffix)))
            continue;
        // O_EXCL makes the open fail if the file has appeared since the check, so an existing
        // recording is not overwritten.
        state.messages.fd = ::open(
            dataPath(name + messageSuffix).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (state.messages.fd < 0)
            return false;
        // Only the message log decides whether a name is free, so a response log left over under
        // this name is emptied.
        state.responses.fd = ::open(
            dataPath(name + kResponseSuffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (state.responses.fd < 0) {
            closeFd(state.messages.fd);
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

// The flags are cleared first, so that every early return leaves the instance in no test mode.
void testModeStart(tTULBinst& inst)
{
    TULBclaim claim(nullptr);
    inst.testMode().recording = false;
    inst.testMode().playingBack = false;
    inst.testMode().reconnect = false;
    const char* folder = vxDataFolder();
    if (!folder || !*folder)
        return;
    const bool record = exists(dataPath(recordName() + kSwitchSuffix));
    const bool playback = exists(dataPath(playbackName() + kSwitchSuffix));
    if (record == playback)
        return; // neither, or both: no test mode
    auto state = std::unique_ptr<TestModeState>(new (std::nothrow) TestModeState);
    if (!state)
        return;
    if (record) {
        // One instance records at a time.
        state->recordLock = lockSlot(dataPath(recordName() + kCounterSuffix), 0);
        if (state->recordLock < 0)
            return;
        if (!startRecording(*state)) {
            // Closed by hand because the state has no closing destructor; otherwise the slot would
            // stay locked and no instance could record until the process ends.
            closeFd(state->recordLock);
            return;
        }
        inst.testMode().recording = true;
    } else {
        // Only the mode is set here. The slot, the error log and the script wait for
        // playbackControl with start.
        inst.testMode().playingBack = true;
    }
    states()[&inst] = std::move(state);
}

void testModeEnd(tTULBinst& inst)
{
    TULBclaim claim(nullptr);
    auto found = states().find(&inst);
    if (found == states().end())
        return;
    TestModeState& state = *found->second;
    // The logs are closed before the lock, so another instance can begin recording only when these
    // files are finished. Without an entry the function has already returned, so a second call
    // does nothing.
    closeFd(state.messages.fd);
    closeFd(state.responses.fd);
    closeFd(state.recordLock);
    closePair(state);
    closeFd(state.errorLog);
    closeFd(state.playbackLock);
    states().erase(found);
}

// The type is not passed in but read from the pending exchange, so this must be called while
// pendingRequestType still describes these bytes.
void testModeRequestSent(tTULBinst& inst, const qbyte* bytes, qlong length)
{
    TestModeState* state = stateOf(inst);
    if (!state || !inst.testMode().recording)
        return;
    const qlong type = inst.exchange().pendingRequestType;
    if (isRecorded(type) && !isUserDataInit(bytes, length))
        appendRecord(state->messages, type, bytes, length);
}

// Recording and playback exclude each other: a response is either appended to the log or compared
// with the expected one.
void testModeResponseReceived(tTULBinst& inst, eTULBmess type, const qbyte* bytes, qlong length)
{
    TestModeState* state = stateOf(inst);
    if (!state)
        return;
    if (inst.testMode().recording) {
        if (isRecorded(type) && !isUserDataInit(bytes, length))
            appendRecord(state->responses, type, bytes, length);
    } else if (inst.testMode().playingBack) {
        compareResponse(inst, *state, type, bytes, length);
    }
}

// Start has to come first: a step before it finds no script lines and marks the playback complete,
// a flag that the next start clears.
void playbackControl(tTULBinst& inst, bool start)
{
    TULBclaim claim(&inst);
    TestModeState* state = stateOf(inst);
    if (!state)
        return;
    if (start)
        playbackStart(inst, *state);
    else
        playbackStep(inst, *state);
}
