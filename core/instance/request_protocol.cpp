#include "instance/request_protocol.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/component_library.h"
#include "forms/remote_form.h"
#include "forms/request_list.h"
#include "forms/subform.h"
#include "instance/executive_bridge.h"
#include "instance/file_writes.h"
#include "instance/form_cache.h"
#include "instance/playback.h"
#include "instance/result_interpreter.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/chr.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/data_folder.h"
#include "vx/win_user.h"

struct OpenFormEntry {
    OpenFormEntry* next = nullptr;
    str255 className;
    tTULBobj* subform = nullptr;
    qbyte keepPages = 0;
    lsttype* saved = nullptr;
};

namespace {

// The window message the first captured window gets after an error text
// was shown with the captures lifted.

// Names of the connect parameter that marks a Unicode server (upper case).
const char* const kUnicodeServerNames[] = { "VIMOXUNICODESERVER", "VODIREDIRIDEREDUDE" };

// The name of the host parameter that names the class to open.
constexpr char kClassParameter[] = "VimoxClass";

// An HTML error page from the web server is written to a file named
// vimox_error, a unique part, and .htm.
constexpr char kErrorPagePrefix[] = "vimox_error_";
constexpr char kErrorPageSuffix[] = ".htm";
// What is kept of such pages. A web server's error page says what it has to
// say in its first kilobytes; an answer that is no frame may be anything up
// to the largest answer taken (tens of megabytes), so only its start is
// kept, with a note of how much was left out. Pages of earlier runs and of
// other instances stay for the user to read, the newest kErrorPagesKept of
// them: the oldest go as new ones come.
constexpr size_t kErrorPageKeptBytes = size_t { 256 } * 1024;
constexpr size_t kErrorPagesKept = 16;

// Changed-data rows into a request list.
class RequestChangeSink : public IvarChangeSink {
public:
    RequestChangeSink(TULBrequest& request, tTULBinst& inst)
        : m_request(request)
        , m_inst(inst)
    {
    }
    bool addChange(qlong code, qlong formNumber, qlong identifier, fldval& value, fldval* selection) override
    {
        const qlong row = m_request.addRow(code);
        if (row == 0)
            return false;
        m_request.putLong(row, 2, formNumber);
        m_request.putLong(row, 3, identifier);
        // An item reference goes as the executive's text path of the item;
        // without the executive the value itself goes.
        fldval path;
        if (value.type == fftItemReference && m_inst.execLink()
            && execNotationPath(m_inst.execLink(), m_inst.forms().findForm(formNumber), value, path))
            m_request.putValue(row, 4, path);
        else
            m_request.putValue(row, 4, value);
        if (selection)
            m_request.putValue(row, 5, *selection);
        return !m_request.failed();
    }

private:
    TULBrequest& m_request;
    tTULBinst& m_inst;
};

void setAscii(strxxx& out, const char* text)
{
    out.set();
    out.setcset(kCsetStandard);
    for (const char* p = text; *p; ++p)
        out.concat(static_cast<qulong>(static_cast<unsigned char>(*p)), kCsetStandard);
}

bool isChangedDataCode(qlong code)
{
    return code == 6 || code == cTULBrowVariableValue || code == cTULBrowListLine || code == cTULBrowListSelection
        || code == cTULBrowMultiSelectLine;
}

qlong cellCode(lsttype& list, qlong row)
{
    fldval cell;
    if (list.getColVal(row, 1, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

// Copies a cell of a list in its own type.
void copyCell(lsttype& from, qlong row, qshort column, TULBrequest& to, qlong toRow, qshort toColumn)
{
    const crbFieldInfo info = from.getColInfo(column);
    fldval cell;
    const qshort read = from.getColVal(row, column, info.type, info.subtype, cell);
    if (read == kListOutOfMemory)
        to.setFailed(); // the value cannot be read: the request would lack it
    if (read != 0)
        return;
    to.putValue(toRow, toColumn, cell);
}

void cellText(lsttype& list, qlong row, qshort column, strxxx& out)
{
    out.set();
    fldval cell;
    if (list.getColVal(row, column, fftCharacter, 0, cell) == 0)
        cell.getText(out, qfalse);
}

// Puts the changed-data rows of the kept last request (a request whose send
// failed) into the new request, before its first row above code 2, so that
// no changed data is lost.
void carryOverChangedData(tTULBinst& inst, TULBrequest& request)
{
    if (!inst.exchange().lastRequest)
        return;
    lsttype& kept = *inst.exchange().lastRequest;
    qlong insertAt = 1;
    while (insertAt <= request.rowCount() && request.rowCode(insertAt) <= 2)
        ++insertAt;
    for (qlong row = 1; row <= kept.rowCnt(); ++row) {
        const qlong code = cellCode(kept, row);
        if (!isChangedDataCode(code))
            continue;
        const qlong newRow = request.insertRow(insertAt, code);
        if (newRow == 0)
            break;
        for (qshort column = 2; column <= 5 && column <= kept.colCnt(); ++column)
            copyCell(kept, row, column, request, newRow, column);
        insertAt = newRow + 1;
    }
}

// A copy of the request, kept as the last request once it is sent; null
// when memory ran out.
lsttype* copyOfRequest(lsttype& list)
{
    qshort err = 0;
    lsttype* copy = new (std::nothrow) lsttype(list, &err);
    if (copy && err != 0) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

void keepAsLastRequest(tTULBinst& inst, lsttype* copy)
{
    delete inst.exchange().lastRequest;
    inst.exchange().lastRequest = copy;
}

// The request list flattened whole into bytes; false when memory ran out
// on the way (a row buffer that could not be stored, a flattened form that
// could not be made).
bool flattenRequest(lsttype& list, std::vector<qbyte>& bytes)
{
    bytes.clear();
    if (list.loadRow(-1, qfalse) != kListOk)
        return false;
    const qlong size = list.getFlatSize();
    if (size <= 0)
        return list.rowCnt() == 0 && list.colCnt() == 0;
    bytes.resize(static_cast<size_t>(size));
    return list.flatten(bytes.data()) == size;
}

void dropLastRequest(tTULBinst& inst)
{
    delete inst.exchange().lastRequest;
    inst.exchange().lastRequest = nullptr;
}

// The server text as a 0-terminated run, or null. The run lives in the
// instance's string until the text changes.
const qchar* serverTextFor(tTULBinst& inst, eTULBmess type)
{
    if (type == cTULBmessConnect || !inst.serverSession().serverText || inst.serverSession().serverText->length() == 0)
        return nullptr;
    return inst.serverSession().serverText->cstring(inst.serverSession().serverText->getcset());
}

qlong parseNumber(const strxxx& text, qshort from, qshort to)
{
    qlong value = 0;
    for (qshort i = from; i <= to; ++i) {
        const qulong ch = text[i];
        if (ch < '0' || ch > '9')
            break;
        value = value * 10 + static_cast<qlong>(ch - '0');
        if (value > 0xFFFF)
            return 0xFFFF;
    }
    return value;
}

// Removes the oldest error pages of the data folder (by their time of
// change, then name) until kErrorPagesKept are left; the page just written
// (`newest`) stays. Only regular files named as the pages are are touched.
void dropOldErrorPages(const std::string& newest)
{
    const std::string folder = vxDataFolder();
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    struct Page {
        struct timespec changed;
        std::string path;
    };
    std::vector<Page> pages;
    const std::string_view prefix(kErrorPagePrefix);
    const std::string_view suffix(kErrorPageSuffix);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view fileName(entry->d_name);
        if (fileName.size() <= prefix.size() + suffix.size() || fileName.substr(0, prefix.size()) != prefix
            || fileName.substr(fileName.size() - suffix.size()) != suffix)
            continue;
        std::string path = folder + "/" + std::string(fileName);
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        pages.push_back({ info.st_mtim, std::move(path) });
    }
    ::closedir(listing);
    if (pages.size() <= kErrorPagesKept)
        return;
    std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) {
        if (a.changed.tv_sec != b.changed.tv_sec)
            return a.changed.tv_sec < b.changed.tv_sec;
        if (a.changed.tv_nsec != b.changed.tv_nsec)
            return a.changed.tv_nsec < b.changed.tv_nsec;
        return a.path < b.path;
    });
    size_t excess = pages.size() - kErrorPagesKept;
    for (const Page& page : pages) {
        if (excess == 0)
            break;
        if (page.path == newest)
            continue;
        ::unlink(page.path.c_str());
        --excess;
    }
}

// Writes an HTML error page into the data folder under a name of its own,
// readable by the user only (created exclusively, so that nothing planted
// under the name is followed or overwritten); the instance's previous page
// is removed first. The file's path, empty when it could not be written.
std::string writeErrorPage(tTULBinst& inst, const qbyte* bytes, size_t size)
{
    if (!inst.serverSession().errorPagePath.empty()) {
        ::unlink(inst.serverSession().errorPagePath.c_str());
        inst.serverSession().errorPagePath.clear();
    }
    std::string path = std::string(vxDataFolder()) + "/" + kErrorPagePrefix + "XXXXXX" + kErrorPageSuffix;
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(sizeof kErrorPageSuffix - 1));
    if (fd < 0)
        return std::string();
    path.assign(name.data());
    bool written = ::fchmod(fd, 0600) == 0;
    const size_t kept = std::min(size, kErrorPageKeptBytes);
    if (bytes)
        written = written && writeAll(fd, bytes, kept);
    if (kept < size) {
        const std::string note = "\n<!-- The answer held " + std::to_string(size) + " bytes; its first "
            + std::to_string(kept) + " are kept here. -->\n";
        written = written && writeAll(fd, note.data(), note.size());
    }
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || (size > 0 && !bytes)) {
        ::unlink(path.c_str());
        return std::string();
    }
    inst.serverSession().errorPagePath = path;
    dropOldErrorPages(path);
    return path;
}

void takeServerError(tTULBinst& inst, const qbyte* bytes, qlong length)
{
    if (!inst.serverSession().serverErrorText)
        inst.serverSession().serverErrorText = std::make_unique<str255>();
    str255& text = *inst.serverSession().serverErrorText;
    text.set();
    text.setcset(kCsetStandard);
    if (length < 0) {
        // A page from the web server rather than a text of the server.
        const std::string path = writeErrorPage(inst, bytes, static_cast<size_t>(-static_cast<int64_t>(length)));
        rstr(cTULBerrHtmlPageText, text);
        str255 where;
        where.setUtf8(reinterpret_cast<const qbyte*>(path.data()), static_cast<qlong>(path.size()));
        text.insertstr(where);
    } else if (bytes && length > 0) {
        std::vector<qchar> chars(static_cast<size_t>(length) + 1);
        const qlong n = CHRunicode::encodedCharactersToChar(
            0, const_cast<qbyte*>(bytes), length, chars.data(), static_cast<qlong>(chars.size()));
        text.set(chars.data(), static_cast<qshort>(n > 255 ? 255 : n), kCsetStandard);
    }
    inst.exchange().lastError = cTULBerrServer;
}

void disconnectCompletion(tTULBinst& inst)
{
    inst.forms().closeTopForms();
}

qlong interpretWithCache(tTULBinst& inst, lsttype* rows, eTULBmess type, bool& kept)
{
    const std::unique_ptr<TULBformCache> cache = formCacheForAnswer(inst);
    const qlong err = interpretResult(inst, rows, type, kept, cache.get());
    if (!inst.exchange().deferredResult) {
        if (err != 0)
            formCacheDrop(inst, cache.get());
        else
            formCacheStore(inst, cache.get(), rows);
        inst.serverSession().cacheKey.reset();
    }
    return err;
}

// The response's rows (an empty list for no bytes); null with the error
// number when they cannot be read. The reader is lenient (malformed rows are
// repaired), so what it still refuses is no answer at all and is reported
// rather than taken as an empty one.
lsttype* unflattenResponse(const qbyte* bytes, qlong length, qlong& error)
{
    error = 0;
    qshort err = 0;
    lsttype* rows = bytes && length > 0 ? new (std::nothrow) lsttype(bytes, length, &err)
                                        : new (std::nothrow) lsttype(listOrdinary, &err);
    if (rows && err != 0) {
        delete rows;
        rows = nullptr;
    }
    if (!rows)
        error = err == kListInvalid ? cTULBerrUnreadableResult : cTULBerrOutOfMemory;
    return rows;
}

void sendFirstQueuedOpenForm(tTULBinst& inst)
{
    OpenFormEntry* entry = inst.exchange().openFormQueue;
    if (!entry)
        return;
    inst.exchange().openFormQueue = entry->next;
    lsttype* saved = entry->saved;
    entry->saved = nullptr;
    // The saved list is taken over through openForm's copy.
    openForm(inst, entry->className, entry->subform, entry->keepPages, saved);
    delete saved;
    delete entry;
}

// Appends rows 3 (one per host parameter) and 38.
void appendParameterRows(tTULBinst& inst, TULBrequest& request)
{
    if (inst.serverSession().hostParameters) {
        lsttype& parameters = *inst.serverSession().hostParameters;
        for (qlong p = 1; p <= parameters.rowCnt(); ++p) {
            const qlong row = request.addRow(cTULBrowParameter);
            if (!row)
                break;
            copyCell(parameters, p, 1, request, row, 2);
            copyCell(parameters, p, 2, request, row, 3);
        }
    }
    const qlong row = request.addRow(cTULBrowAlphaSupport);
    if (row)
        request.putLong(row, 2, GDIhasAlphaSupport() ? 1 : 0);
}

// Row 2 from the form cache, when it holds one for the class, as the row
// after the header.
void insertCachedResultRow(tTULBinst& inst, TULBrequest& request)
{
    fldval row2;
    if (formCacheRow2(inst, row2)) {
        const qlong row = request.insertRow(2, cTULBrowCachedResult);
        if (row)
            request.putValue(row, 4, row2);
    }
}

// Appends rows 2, 3 (one per host parameter) and 38.
void appendClassRows(tTULBinst& inst, TULBrequest& request)
{
    fldval row2;
    if (formCacheRow2(inst, row2)) {
        const qlong row = request.addRow(cTULBrowCachedResult);
        if (row)
            request.putValue(row, 4, row2);
    }
    appendParameterRows(inst, request);
}

// The host parameter row of the class; 0 when absent.
qlong classParameterRow(lsttype& parameters)
{
    str255 wanted;
    setAscii(wanted, kClassParameter);
    str255 name;
    for (qlong row = 1; row <= parameters.rowCnt(); ++row) {
        cellText(parameters, row, 1, name);
        if (name.compare(wanted) == 0)
            return row;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Version.

qlong clientVersion()
{
    static const qlong version = [] {
        str255 text;
        rstr(31020, text);
        normaliseVersion(text);
        const qshort dot = text.pos(static_cast<qulong>('.'));
        if (dot == 0)
            return static_cast<qlong>(0);
        const qlong major = parseNumber(text, 1, static_cast<qshort>(dot - 1));
        const qlong minor = parseNumber(text, static_cast<qshort>(dot + 1), text.length());
        return static_cast<qlong>(major * 65536 + minor);
    }();
    return version;
}

// ---------------------------------------------------------------------------
// Requests.

void storeChangedData(tTULBinst& inst, TULBrequest& request)
{
    if (tTULBobj* current = inst.forms().current(); tTULBobj::isValid(current))
        current->storeDataChange();
    tTULBform* form = inst.forms().front();
    if (!tTULBobj::isValid(form))
        return;
    RequestChangeSink sink(request, inst);
    form->storeChanges(sink);
}

std::unique_ptr<TULBrequest> newRequest(tTULBinst& inst, bool withFormNumber, bool withVersion)
{
    auto request = std::make_unique<TULBrequest>(&inst);
    const qlong row = request->addRow(cTULBrowHeader);
    if (row) {
        request->putLong(row, 2, inst.serverSession().sessionId1);
        request->putLong(row, 3, inst.serverSession().sessionId2);
        request->putLong(row, 4, withFormNumber ? inst.forms().frontFormNumber() : 0);
        request->putLong(row, 5, withVersion ? clientVersion() : 0);
        request->putLong(row, 6, 1);
        request->putLong(row, 7, 0);
    }
    return request;
}

namespace {

// Sends a request; with take the request's own list becomes the kept last
// request, else a copy of it.
qlong sendRequestList(tTULBinst& inst, eTULBmess type, TULBrequest* request, qbyte flag, bool take)
{
    TULBclaim claim(&inst);
    if (inst.exchange().closing && type != cTULBmessDisconnect && type < 100) {
        // The instance is closing: only its disconnect still goes out.
        inst.exchange().lastError = 0;
        return 0;
    }
    if (type < 100) {
        inst.testMode().requestLogged = true;
        inst.testMode().lastRequestType = type;
    }
    if (inst.exchange().disconnected) {
        inst.exchange().lastError = cTULBerrDisconnected;
        if (type != cTULBmessDisconnect)
            reportLastError(inst);
        return cTULBerrDisconnected;
    }
    if (inst.exchange().state == kInstWaiting)
        return kSendOutstanding;

    inst.exchange().lastError = 0;
    inst.exchange().state = kInstWaiting;
    inst.exchange().pendingRequestType = type;

    std::vector<qbyte> bytes;
    if (request) {
        // A request goes out whole or not at all: when memory runs out while
        // it is completed, copied or flattened, nothing is sent, the kept
        // last request stays as it was, and the user hears of it.
        if (request->list())
            carryOverChangedData(inst, *request);
        lsttype* kept = nullptr;
        if (!request->failed()) {
            if (take) {
                if (flattenRequest(*request->list(), bytes))
                    kept = request->releaseList();
            } else {
                kept = copyOfRequest(*request->list());
                if (kept && !flattenRequest(*request->list(), bytes)) {
                    delete kept;
                    kept = nullptr;
                }
            }
        }
        if (!kept) {
            inst.exchange().pendingRequestType = 0;
            inst.exchange().state = kInstIdle;
            inst.exchange().lastError = cTULBerrOutOfMemory;
            if (type != cTULBmessDisconnect)
                reportLastError(inst);
            return inst.exchange().lastError;
        }
        keepAsLastRequest(inst, kept);
    }
    const qlong length = static_cast<qlong>(bytes.size());
    if (type < 100)
        inst.testMode().lastRequestLength = length;
    testModeRequestSent(inst, bytes.data(), length);

    const qchar* text = serverTextFor(inst, type);
    qbyte accepted = 0;
    if (inst.host().commProc)
        accepted = inst.host().commProc(&inst, type, bytes.empty() ? nullptr : bytes.data(), length,
            inst.host().userData, flag, text, inst.serverSession().secure);
    if (!accepted) {
        inst.exchange().pendingRequestType = 0;
        inst.exchange().state = kInstIdle;
        inst.exchange().lastError = cTULBerrCommFailed;
    }
    return inst.exchange().lastError;
}

} // namespace

qlong sendRequest(tTULBinst& inst, eTULBmess type, TULBrequest* request, qbyte flag)
{
    return sendRequestList(inst, type, request, flag, false);
}

qlong sendRequest(tTULBinst& inst, eTULBmess type, std::unique_ptr<TULBrequest> request, qbyte flag)
{
    return sendRequestList(inst, type, request.get(), flag, true);
}

qlong hostRequest(tTULBinst& inst, eTULBmess type, void* pointer, qlong length, qbyte flag)
{
    TULBclaim claim(&inst);
    const qchar* text = serverTextFor(inst, type);
    qbyte accepted = 0;
    if (inst.host().commProc)
        accepted = inst.host().commProc(&inst, type, static_cast<qbyte*>(pointer), length, inst.host().userData, flag,
            text, inst.serverSession().secure);
    if (!accepted)
        inst.exchange().lastError = cTULBerrCommFailed;
    return inst.exchange().lastError;
}

// ---------------------------------------------------------------------------
// Responses.

qlong receiveResponse(tTULBinst& inst, eTULBmess type, const qbyte* bytes, qlong length, const str255* serverText)
{
    TULBclaim claim(&inst);
    inst.exchange().interpreting = true;
    inst.testMode().lastResponseLength = length;
    testModeResponseReceived(inst, type, bytes, length);
    inst.testMode().requestLogged = false;
    inst.exchange().lastError = 0;

    if (type == cTULBmessConnectResult && serverText) {
        if (!inst.serverSession().serverText)
            inst.serverSession().serverText = std::make_unique<str255>();
        inst.serverSession().serverText->set(*serverText);
    }
    const qlong pending = inst.exchange().pendingRequestType;
    inst.exchange().state = kInstIdle;
    inst.exchange().pendingRequestType = 0;

    // An error or an empty result lets waiting client methods go on.
    if (type == cTULBmessError) {
        execSend(inst.execLink(), cTULBexecContinue);
        takeServerError(inst, bytes, length);
    } else if (type == cTULBmessNoResult) {
        execSend(inst.execLink(), cTULBexecContinue);
    } else {
        qlong readError = 0;
        lsttype* rows = unflattenResponse(bytes, length, readError);
        dropLastRequest(inst);
        bool kept = false;
        qlong err = 0;
        switch (type) {
        case cTULBmessConnect:
        case cTULBmessDisconnect:
        case cTULBmessEvent:
        case cTULBmessMethodCall:
        case cTULBmessMethodError:
        case cTULBmessDebug:
            err = cTULBerrUnexpectedResult;
            break;
        case cTULBmessDisconnectResult:
            if (pending == cTULBmessDisconnect)
                disconnectCompletion(inst);
            else
                err = cTULBerrUnexpectedResult;
            break;
        case cTULBmessEventResult:
        case cTULBmessMethodCallResult:
        case cTULBmessMethodErrorResult:
        case cTULBmessControlDownloadResult:
            if (pending != type - 1)
                err = cTULBerrUnexpectedResult;
            else
                err = rows ? interpretResult(inst, rows, type, kept) : readError;
            break;
        case cTULBmessConnectResult:
        case cTULBmessOpenFormResult:
        case cTULBmessOpenSubformResult: {
            const qlong wanted = type == cTULBmessConnectResult ? cTULBmessConnect
                : type == cTULBmessOpenFormResult               ? cTULBmessOpenForm
                                                                : cTULBmessOpenSubform;
            if (pending != wanted)
                err = cTULBerrUnexpectedResult;
            else
                err = rows ? interpretWithCache(inst, rows, type, kept) : readError;
            break;
        }
        case cTULBmessReconnectResult:
            if (pending != cTULBmessReconnect) {
                err = cTULBerrUnexpectedResult;
            } else if (!rows) {
                err = readError;
            } else {
                disconnectCompletion(inst);
                err = interpretWithCache(inst, rows, type, kept);
            }
            break;
        case cTULBmessDebugResult:
            if (rows) {
                interpretDebugRows(inst, rows);
                kept = true;
            } else {
                err = readError;
            }
            break;
        default:
            err = cTULBerrUnknownResult;
            break;
        }
        if (!kept)
            delete rows;
        if (err != 0)
            inst.exchange().lastError = err;
    }

    if (inst.exchange().state != kInstWaiting) {
        // The interpretation is over. The flag also drops after an error, so
        // that later open-form requests are not queued behind a response
        // that never comes.
        inst.exchange().interpreting = false;
        if (inst.exchange().lastError == 0)
            sendFirstQueuedOpenForm(inst);
    }
    return inst.exchange().lastError;
}

void reportLastError(tTULBinst& inst, const strxxx* argument)
{
    TULBclaim claim(&inst);
    const qlong error = inst.exchange().lastError;
    if (error == 0)
        return;
    str255 text;
    if (error == cTULBerrServer) {
        if (inst.serverSession().serverErrorText)
            text.set(*inst.serverSession().serverErrorText);
    } else {
        rstr(cTULBerrTextBase + error, text);
    }
    if (text.length() == 0)
        return;
    if (argument)
        text.insertstr(*argument);
    if (!inst.host().errorProc)
        return;

    // The text is shown with the mouse and keyboard captures lifted, which
    // are set again afterwards.
    void* mouseCapture = WNDgetCapture(kWNDcaptureMouse);
    void* keyboardCapture = WNDgetCapture(kWNDcaptureKeyboard);
    if (mouseCapture || keyboardCapture)
        WNDreleaseCapture(static_cast<qshort>(kWNDcaptureMouse | kWNDcaptureKeyboard));
    inst.host().errorProc(nullptr, text.cstring(text.getcset()), inst.host().userData, 0);
    if (mouseCapture)
        WNDsetCapture(mouseCapture, kWNDcaptureMouse);
    if (keyboardCapture)
        WNDsetCapture(keyboardCapture, kWNDcaptureKeyboard);
    void* first = mouseCapture ? mouseCapture : keyboardCapture;
    if (first)
        SendMessageW(static_cast<HWND>(first), kMsgCaptureRestored, 0, 0);
}

// ---------------------------------------------------------------------------
// Connect and disconnect.

namespace {

// The rows a connect builds from its host parameters (the header, one row 3
// per parameter and row 38) and the class's cache key, kept from the last
// connect built afresh. A page opened again, or given a new window, connects
// with the parameters of the last connect: its request starts from a copy of
// these rows (the copy shares their store until it changes) instead of
// reading and writing every parameter's cells again. They serve only a
// connect whose parameters, as the host gave them, flatten to the same bytes
// in the same encoding (which also settles whether their first row names a
// Unicode server), and whose header and row 38 hold the same values; any
// other connect builds its rows afresh, and they are kept in place of these.
struct ConnectRows {
    lsttype* rows = nullptr;
    std::vector<qbyte> parameterBytes;
    qbyte parameterEncoding = 0;
    bool unicodeServer = false;
    qlong sessionId1 = 0;
    qlong sessionId2 = 0;
    qlong alphaSupport = 0;
    str255 classKey;
};

// Touched only under the runtime lock, as every request is.
ConnectRows& keptConnectRows()
{
    static ConnectRows kept;
    return kept;
}

void forgetConnectRows()
{
    ConnectRows& kept = keptConnectRows();
    delete kept.rows;
    kept.rows = nullptr;
    std::vector<qbyte>().swap(kept.parameterBytes);
}

// The host parameters as given, flattened; whether they could be.
struct GivenParameters {
    std::vector<qbyte> bytes;
    bool flattened = false;
};

// Whether the kept rows were built from parameters given as these.
bool keptRowsHaveParameters(const GivenParameters& given, qbyte encoding)
{
    const ConnectRows& kept = keptConnectRows();
    return given.flattened && kept.rows && given.bytes == kept.parameterBytes && encoding == kept.parameterEncoding;
}

// Whether the first row names the Unicode-server parameter with a non-zero
// value.
bool namesUnicodeServer(lsttype& parameters)
{
    if (parameters.rowCnt() <= 0)
        return false;
    str255 name;
    cellText(parameters, 1, 1, name);
    name.upps();
    // Made once: the names are constant.
    static const auto wantedNames = [] {
        std::array<str255, std::size(kUnicodeServerNames)> names;
        for (size_t i = 0; i < names.size(); ++i)
            setAscii(names[i], kUnicodeServerNames[i]);
        return names;
    }();
    bool unicodeRow = false;
    for (const str255& wanted : wantedNames) {
        if (name.compare(wanted) == 0)
            unicodeRow = true;
    }
    fldval value;
    return unicodeRow && parameters.getColVal(1, 2, fftInteger, 0, value) == 0 && value.getLong() != 0;
}

// The header, the parameter rows and row 38 of a connect with the
// instance's host parameters, given as given, with the form cache opened
// for the class; row 2 is not among them.
std::unique_ptr<TULBrequest> connectRows(tTULBinst& inst, GivenParameters& given, qbyte encoding)
{
    lsttype& parameters = *inst.serverSession().hostParameters;
    ConnectRows& kept = keptConnectRows();
    const qlong alphaSupport = GDIhasAlphaSupport() ? 1 : 0;
    if (keptRowsHaveParameters(given, encoding) && inst.serverSession().sessionId1 == kept.sessionId1
        && inst.serverSession().sessionId2 == kept.sessionId2 && alphaSupport == kept.alphaSupport) {
        // A copy that could not be made leaves the request without a list:
        // it counts as failed and is not sent, as a new list that could not
        // be made.
        auto request = std::make_unique<TULBrequest>(&inst, copyOfRequest(*kept.rows));
        formCacheOpenForKey(inst, kept.classKey);
        return request;
    }
    std::unique_ptr<TULBrequest> request = newRequest(inst, false, true);
    str255 classKey;
    formCacheClassKey(&parameters, classKey);
    formCacheOpenForKey(inst, classKey);
    appendParameterRows(inst, *request);
    forgetConnectRows();
    if (given.flattened && !request->failed()) {
        kept.rows = copyOfRequest(*request->list());
        kept.parameterBytes = std::move(given.bytes);
        kept.parameterEncoding = encoding;
        kept.unicodeServer = inst.serverSession().unicodeServer;
        kept.sessionId1 = inst.serverSession().sessionId1;
        kept.sessionId2 = inst.serverSession().sessionId2;
        kept.alphaSupport = alphaSupport;
        kept.classKey.set(classKey);
    }
    return request;
}

} // namespace

void connectRowsTerm()
{
    forgetConnectRows();
}

void connectInstance(tTULBinst& inst, lsttype* parameters)
{
    TULBclaim claim(&inst);
    lsttype* copy = nullptr;
    if (parameters) {
        qshort err = 0;
        copy = new (std::nothrow) lsttype(*parameters, &err);
        if (copy && err != 0) {
            delete copy;
            copy = nullptr;
        }
        if (!copy) {
            // Without its parameters the connect would go out incomplete.
            inst.exchange().lastError = cTULBerrOutOfMemory;
            reportLastError(inst);
            return;
        }
    }
    // A first row naming the Unicode-server parameter with a non-zero value
    // switches the instance to UTF-8 text; the row itself is not sent.
    // Parameters given as those of the kept rows give what they gave then.
    GivenParameters given;
    const qbyte encoding = copy ? copy->utf8() : 0;
    if (copy)
        given.flattened = flattenRequest(*copy, given.bytes);
    const bool known = copy && keptRowsHaveParameters(given, encoding);
    inst.serverSession().unicodeServer = known ? keptConnectRows().unicodeServer : copy && namesUnicodeServer(*copy);
    if (inst.serverSession().unicodeServer)
        copy->deleteRow(1);
    setCurrentInstance(&inst);

    std::unique_ptr<TULBrequest> request;
    if (copy) {
        delete inst.serverSession().hostParameters;
        inst.serverSession().hostParameters = copy;
        request = connectRows(inst, given, encoding);
        insertCachedResultRow(inst, *request);
        if (inst.execLink() && execSend(inst.execLink(), cTULBexecTasksMissing) != 0) {
            qlong coreDataId = 0;
            if (formCacheCoreDataId(inst, coreDataId)) {
                const qlong row = request->addRow(cTULBrowCoreData);
                if (row)
                    request->putLong(row, 2, coreDataId);
            }
            const qlong row = request->addRow(cTULBrowCoreData);
            for (qshort column = 2; row && column <= kRequestColumns; ++column)
                request->putLong(row, column, 0);
        }
        formCacheClose(inst);
    } else {
        request = newRequest(inst, false, true);
    }
    const eTULBmess type = inst.exchange().connectSent ? cTULBmessReconnect : cTULBmessConnect;
    const qlong err = sendRequest(inst, type, std::move(request), 0);
    if (err == 0)
        inst.exchange().connectSent = true;
    else if (err != cTULBerrDisconnected && err != cTULBerrOutOfMemory) // those are reported at the send
        reportLastError(inst);
}

void disconnectInstance(tTULBinst& inst, qbyte flag)
{
    if (tulbFatClient()) {
        inst.exchange().connectSent = false;
        return;
    }
    TULBclaim claim(&inst);
    // Only the disconnect goes out meanwhile; an instance that lives on
    // (TULB_Disconnect) may connect again afterwards, one being destroyed
    // stays closing.
    const bool wasClosing = inst.exchange().closing;
    if (inst.exchange().state == kInstWaiting) {
        // The host waits (for a bounded time) for the outstanding result, so
        // that the disconnect can follow it.
        inst.exchange().closing = true;
        hostRequest(inst, cTULBhostWaitForResult, reinterpret_cast<void*>(static_cast<uintptr_t>(1)), 0, 0);
    }
    // Nothing uses the request after it is sent: its own list becomes the
    // last request, as a connect's does.
    sendRequest(inst, cTULBmessDisconnect, newRequest(inst, false, false), flag);
    inst.exchange().connectSent = false;
    inst.exchange().closing = wasClosing;
}

// ---------------------------------------------------------------------------
// Open another form.

void openForm(tTULBinst& inst, const strxxx& className, tTULBobj* subform, qbyte keepPages, lsttype* saved)
{
    TULBclaim claim(&inst);
    if (inst.exchange().interpreting) {
        auto* entry = new (std::nothrow) OpenFormEntry;
        if (entry && saved) {
            qshort err = 0;
            entry->saved = new (std::nothrow) lsttype(*saved, &err);
            if (!entry->saved || err != 0) {
                delete entry->saved;
                delete entry;
                entry = nullptr;
            }
        }
        if (!entry) {
            // Queued without its saved request the form would be asked for
            // differently: it is not asked for at all, and the user is told.
            inst.exchange().lastError = cTULBerrOutOfMemory;
            reportLastError(inst);
            return;
        }
        entry->className.set(className);
        entry->subform = subform;
        entry->keepPages = keepPages;
        OpenFormEntry** tail = &inst.exchange().openFormQueue;
        while (*tail)
            tail = &(*tail)->next;
        *tail = entry;
        return;
    }

    std::unique_ptr<TULBrequest> request;
    if (saved) {
        qshort err = 0;
        lsttype* copy = new (std::nothrow) lsttype(*saved, &err);
        if (copy && err != 0) {
            delete copy;
            copy = nullptr; // the request then counts as failed: nothing is sent
        }
        request = std::make_unique<TULBrequest>(&inst, copy);
    } else {
        request = newRequest(inst, false, true);
    }
    if (subform) {
        if (!saved)
            storeChangedData(inst, *request);
        if (isSubformObject(subform))
            static_cast<tTULBsubform*>(subform)->appendRequestRow(*request, keepPages != 0);
    }

    // The class parameter names the new class while the request is built;
    // for a subform the old class is put back afterwards.
    str255 oldClass;
    qlong classRow = 0;
    if (inst.serverSession().hostParameters) {
        classRow = classParameterRow(*inst.serverSession().hostParameters);
        if (classRow) {
            cellText(*inst.serverSession().hostParameters, classRow, 2, oldClass);
            fldval value;
            value.setChar(className, 0);
            inst.serverSession().hostParameters->putColVal(classRow, 2, value);
        }
    }
    formCacheOpen(inst, inst.serverSession().hostParameters);
    appendClassRows(inst, *request);
    sendRequest(inst, subform ? cTULBmessOpenSubform : cTULBmessOpenForm, std::move(request), 0);
    if (subform && classRow) {
        fldval value;
        value.setChar(oldClass, 0);
        inst.serverSession().hostParameters->putColVal(classRow, 2, value);
    }
    formCacheClose(inst);
}

void freeOpenFormQueue(tTULBinst& inst)
{
    while (OpenFormEntry* entry = inst.exchange().openFormQueue) {
        inst.exchange().openFormQueue = entry->next;
        delete entry->saved;
        delete entry;
    }
}
