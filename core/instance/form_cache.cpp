#include "instance/form_cache.h"

#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "instance/result_interpreter.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/tulb_instance.h"
#include "vx/data_folder.h"
#include "vx/path.h"
#include "vx/win_error.h"
#include "vx/win_files.h"
#include "vx/win_sync.h"
#include "vx/win_thread.h"

namespace {

constexpr char kFolderName[] = "formcache";
constexpr char kIndexName[] = "index.fci";
constexpr char kEntrySuffix[] = ".fca";
constexpr char kCoreDataKey[] = "_coredata";
// The host parameters the class key is made of, in key order.
const char* const kKeyParameters[] = { "VimoxClass", "VimoxLibrary", "WebServerUrl" };
constexpr char kServerParameter[] = "WebServerUrl";

constexpr qshort kColumnKey = 1;
constexpr qshort kColumnStored = 2;
constexpr qshort kColumnSize = 3;

// What every open reads of an index line: its key (empty for a free line)
// and the size it records.
struct LineSummary {
    str255 key;
    int64_t size = 0;
};

// Process-wide state, touched only under the runtime lock.
struct CacheState {
    lsttype* index = nullptr; // while a cache object is open
    HANDLE indexFile = nullptr;
    int openCount = 0;
    std::string folder; // with its trailing separator once used
    // The index file's path, in both forms, made with the folder's: every
    // exchange opens it twice.
    std::string indexPath;
    std::u16string indexWidePath;
    // The folder was found (or made) owner-only by this process; it is
    // looked at again only when the index cannot be opened in it.
    bool folderChecked = false;
    // The index file's bytes as this process last read or wrote them whole,
    // and the index they give, kept from the last close to the next open.
    // Every open still reads the whole file: only bytes equal to these take
    // the kept index again, so a change by anyone else, whatever its size
    // or time stamp, is read afresh, and only the unflattening is saved.
    std::vector<qbyte> indexBytes;
    bool indexBytesKnown = false;
    lsttype* keptIndex = nullptr;
    // The key and size of each line of the index held (open, or kept
    // between opens), read from it once and read again line by line where
    // this process changes the index, so that each open and each store
    // compares keys without reading every line's cells. Valid only while
    // linesKnown; dropped with the index they were read from.
    std::vector<LineSummary> lines;
    bool linesKnown = false;
};

CacheState& state()
{
    static CacheState cache;
    return cache;
}

void setAscii(strxxx& out, const char* text)
{
    out.set();
    out.setcset(kCsetStandard);
    for (const char* p = text; *p; ++p)
        out.concat(static_cast<qulong>(static_cast<unsigned char>(*p)), kCsetStandard);
}

std::string entryPath(qlong line)
{
    return state().folder + std::to_string(line) + kEntrySuffix;
}

std::u16string hostPath(const std::string& path)
{
    return vx::pathFromHost(path);
}

bool ensureFolder()
{
    CacheState& cache = state();
    if (cache.folder.empty()) {
        const char* data = vxDataFolder();
        if (!data || !*data)
            return false;
        cache.folder = std::string(data) + "/" + kFolderName + "/";
        cache.indexPath = cache.folder + kIndexName;
        cache.indexWidePath = hostPath(cache.indexPath);
    }
    const std::string folder = cache.folder.substr(0, cache.folder.size() - 1);
    struct stat info { };
    if (::lstat(folder.c_str(), &info) != 0) {
        if (::mkdir(folder.c_str(), 0700) != 0)
            return false;
        return true;
    }
    // Only a real folder of this user is used; it is kept owner-only.
    static const uid_t user = ::geteuid();
    if (!S_ISDIR(info.st_mode) || info.st_uid != user)
        return false;
    if ((info.st_mode & 0777) != 0700)
        ::chmod(folder.c_str(), 0700);
    return true;
}

// Opens a cache file for reading and writing, unshared, creating it when
// missing (owner-only). A file another holder keeps open is tried again a
// few times, a second apart. Null when it cannot be opened. The path is
// given in both forms.
HANDLE openCacheFile(const std::string& path, const std::u16string& wide)
{
    for (int retry = 0;; ++retry) {
        HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE && file) {
            // Only a file made now needs its mode set: every file of the
            // folder is made here, and the folder itself is owner-only.
            if (GetLastError() != ERROR_ALREADY_EXISTS)
                ::chmod(path.c_str(), 0600);
            return file;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || retry >= kFormCacheOpenTries)
            return nullptr;
        Sleep(kFormCacheRetryMilliseconds);
    }
}

// Opens the index file. The folder is checked once per process; should it
// be gone when the index is opened, it is checked (and made) again before
// one more try.
HANDLE openIndexFile()
{
    CacheState& cache = state();
    if (!cache.folderChecked && !(cache.folderChecked = ensureFolder()))
        return nullptr;
    if (HANDLE file = openCacheFile(cache.indexPath, cache.indexWidePath))
        return file;
    if (GetLastError() != ERROR_PATH_NOT_FOUND)
        return nullptr;
    cache.folderChecked = ensureFolder();
    return cache.folderChecked ? openCacheFile(cache.indexPath, cache.indexWidePath) : nullptr;
}

// Every write has reached the system when WriteFile returns; the cache's
// files are closed without forcing them onto the disk as well. A forced sync
// costs one to several milliseconds of the user-interface thread at each
// exchange, and a cache file that a crash leaves short is read as unreadable:
// its entry is dropped and the server sends the whole form again.
void closeFile(HANDLE& file)
{
    if (file)
        CloseHandle(file);
    file = nullptr;
}

// The whole file; false when it cannot be read whole.
bool readWhole(HANDLE file, std::vector<qbyte>& bytes)
{
    bytes.clear();
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > std::numeric_limits<int32_t>::max())
        return false;
    try {
        bytes.resize(static_cast<size_t>(size.QuadPart));
    } catch (...) {
        // Out of memory: the cached file counts as unreadable and the form is fetched again.
        return false;
    }
    // Read at offsets from the start, wherever the file pointer stands.
    size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(done);
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, &at) || got == 0)
            return false;
        done += got;
    }
    return true;
}

// Writes the bytes from the start of the file and cuts it after them.
bool writeWhole(HANDLE file, const std::vector<qbyte>& bytes)
{
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr) || put == 0)
            break;
        done += put;
    }
    // Cut at what was written: a short file then differs from the size the
    // index records and yields no content.
    SetEndOfFile(file);
    return done == bytes.size();
}

bool flattenList(lsttype& list, std::vector<qbyte>& bytes)
{
    bytes.clear();
    if (list.loadRow(-1, qfalse) != kListOk)
        return false;
    const qlong size = list.getFlatSize();
    if (size <= 0)
        return false;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (...) {
        // Out of memory: the form is not cached.
        return false;
    }
    return list.flatten(bytes.data()) == size;
}

// Key, date-time and size: columns of no fixed type, each cell keeping the
// type of its value.
lsttype* newEmptyIndex()
{
    return newListOfColumns(kColumnSize, crbFieldInfo { fftNone, 0, 0 });
}

void forgetKeptIndex()
{
    CacheState& cache = state();
    delete cache.keptIndex;
    cache.keptIndex = nullptr;
    cache.indexBytesKnown = false;
    cache.linesKnown = false;
}

// The index the bytes give. A file that does not hold an index of at least
// three columns is taken as empty: its entries are lost, and their lines and
// files are used again from line 1.
lsttype* parseIndex(const std::vector<qbyte>& bytes)
{
    if (!bytes.empty()) {
        qshort err = 0;
        auto* index = new (std::nothrow) lsttype(bytes.data(), static_cast<qlong>(bytes.size()), &err);
        if (index && err == 0 && !index->isRow() && index->colCnt() >= kColumnSize)
            return index;
        delete index;
    }
    return newEmptyIndex();
}

// The index read from its file: the kept one when the file holds the bytes
// it was kept for, else the one its bytes give.
lsttype* loadIndex(HANDLE file)
{
    CacheState& cache = state();
    std::vector<qbyte> bytes;
    if (!readWhole(file, bytes)) {
        forgetKeptIndex();
        return nullptr;
    }
    if (cache.keptIndex && cache.indexBytesKnown && bytes == cache.indexBytes)
        return std::exchange(cache.keptIndex, nullptr);
    forgetKeptIndex();
    lsttype* index = parseIndex(bytes);
    if (index) {
        cache.indexBytes = std::move(bytes);
        cache.indexBytesKnown = true;
    }
    return index;
}

// Writes the open index to its file. Every change to the index is written
// at once, so the index in memory matches the bytes recorded here; when a
// write fails the index is read afresh after the last close.
bool rewriteIndex()
{
    CacheState& cache = state();
    std::vector<qbyte> bytes;
    const bool written
        = cache.index && cache.indexFile && flattenList(*cache.index, bytes) && writeWhole(cache.indexFile, bytes);
    cache.indexBytesKnown = written;
    if (written)
        cache.indexBytes = std::move(bytes);
    return written;
}

void lineKey(qlong line, str255& key)
{
    key.set();
    fldval cell;
    if (state().index->getColVal(line, kColumnKey, fftCharacter, 0, cell) == 0)
        cell.getText(key, qfalse);
}

int64_t lineSize(qlong line)
{
    fldval cell;
    if (state().index->getColVal(line, kColumnSize, fftInteger, 0, cell) != 0)
        return 0;
    const qlong size = cell.getLong();
    return size > 0 ? size : 0;
}

// Reads the line's key, and its size when it has a key, into the summary.
void readLineSummary(qlong line, LineSummary& summary)
{
    lineKey(line, summary.key);
    summary.size = summary.key.length() != 0 ? lineSize(line) : 0;
}

// Reads the summary of every line of the open index, once per index. When
// memory runs out it stays unknown, and the lines are read one by one.
void knowLines()
{
    CacheState& cache = state();
    if (cache.linesKnown)
        return;
    const qlong count = cache.index->rowCnt();
    try {
        cache.lines.assign(static_cast<size_t>(count > 0 ? count : 0), LineSummary());
    } catch (...) {
        // Out of memory: the line summaries stay unknown and are looked for again next time.
        return;
    }
    for (qlong line = 1; line <= count; ++line)
        readLineSummary(line, cache.lines[static_cast<size_t>(line - 1)]);
    cache.linesKnown = true;
}

// The key and size of a line of the open index: from the summary, or read
// into scratch without one.
const LineSummary& lineAt(qlong line, LineSummary& scratch)
{
    CacheState& cache = state();
    if (cache.linesKnown && line >= 1 && static_cast<size_t>(line) <= cache.lines.size())
        return cache.lines[static_cast<size_t>(line - 1)];
    readLineSummary(line, scratch);
    return scratch;
}

// Reads a line this process changed into the summary again; a line added
// at the end is added to it.
void lineChanged(qlong line)
{
    CacheState& cache = state();
    if (!cache.linesKnown || line < 1)
        return;
    if (static_cast<size_t>(line) > cache.lines.size()) {
        bool added = static_cast<size_t>(line) == cache.lines.size() + 1;
        try {
            if (added)
                cache.lines.emplace_back();
        } catch (...) {
            // Out of memory: the line is not added and the caller sees added as false.
            added = false;
        }
        if (!added) {
            cache.linesKnown = false;
            return;
        }
    }
    readLineSummary(line, cache.lines[static_cast<size_t>(line - 1)]);
}

// The last line that holds the key; 0 when none.
qlong lineOfKey(const strxxx& key)
{
    if (key.length() == 0)
        return 0;
    knowLines();
    LineSummary scratch;
    for (qlong line = state().index->rowCnt(); line >= 1; --line) {
        const str255& lineText = lineAt(line, scratch).key;
        if (lineText.length() != 0 && lineText.compare(key) == 0)
            return line;
    }
    return 0;
}

// A stored date-time as values: day number, then the time of day. A cell
// that holds no date counts as the oldest.
using Stamp = std::tuple<qlong, int, int, int, int>;

Stamp stampOf(const datestamptype& date)
{
    const qlong day = date.hasDate ? dateToDayNumber(date) : kDateNoDayNumber;
    if (!date.hasTime)
        return { day, 0, 0, 0, 0 };
    return { day, date.hour, date.minute, date.second, date.hundredths };
}

Stamp lineStamp(qlong line)
{
    lsttype& index = *state().index;
    const crbFieldInfo info = index.getColInfo(kColumnStored);
    fldval cell;
    if (index.getColVal(line, kColumnStored, info.type, info.subtype, cell) != 0 || cell.type != fftDate)
        return { kDateNoDayNumber, 0, 0, 0, 0 };
    datestamptype date {};
    qbool ok = qfalse;
    cell.getDate(date, cell.subtype, &ok);
    if (!ok)
        return { kDateNoDayNumber, 0, 0, 0, 0 };
    return stampOf(date);
}

// Empties the line's key and size (a free line).
void freeLine(qlong line)
{
    fldval empty;
    empty.setEmpty(fftCharacter, 0);
    state().index->putColVal(line, kColumnKey, empty);
    fldval noSize;
    noSize.setEmpty(fftInteger, 0);
    state().index->putColVal(line, kColumnSize, noSize);
    lineChanged(line);
}

// Deletes an entry file; a file that is already gone counts as deleted,
// else its line could never be freed.
bool deleteEntryFile(qlong line)
{
    const std::u16string wide = hostPath(entryPath(line));
    if (DeleteFileW(reinterpret_cast<LPCWSTR>(wide.c_str())))
        return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Names of host parameters upper-cased, made once for a caller's names:
// they are constant ASCII, whose case does not depend on the locale.
template <size_t Count> struct UpperNames {
    explicit UpperNames(const char* const (&names)[Count])
    {
        for (size_t i = 0; i < Count; ++i) {
            setAscii(upper[i], names[i]);
            upper[i].upps();
        }
    }
    str255 upper[Count];
};

// Texts of host parameters named (ignoring case), each from the first row
// of its name; empty when absent. The rows are read once for all the names:
// the class key needs three, and every connect computes it.
template <size_t Count>
void parameterValues(lsttype* parameters, const UpperNames<Count>& names, str255 (&values)[Count])
{
    for (str255& value : values)
        value.set();
    if (!parameters)
        return;
    const str255(&wanted)[Count] = names.upper;
    bool found[Count] = {};
    size_t left = Count;
    for (qlong row = 1; row <= parameters->rowCnt() && left > 0; ++row) {
        fldval cell;
        str255 candidate;
        if (parameters->getColVal(row, 1, fftCharacter, 0, cell) == 0)
            cell.getText(candidate, qfalse);
        // Case is changed character by character, so only a name of a
        // wanted length can match.
        bool possible = false;
        for (size_t i = 0; i < Count; ++i)
            possible = possible || (!found[i] && candidate.length() == wanted[i].length());
        if (!possible)
            continue;
        candidate.upps();
        for (size_t i = 0; i < Count; ++i) {
            if (found[i] || candidate.compare(wanted[i]) != 0)
                continue;
            found[i] = true;
            --left;
            fldval valueCell;
            if (parameters->getColVal(row, 2, fftCharacter, 0, valueCell) == 0)
                valueCell.getText(values[i], qfalse);
            break;
        }
    }
}

} // namespace

void formCacheClassKey(lsttype* hostParameters, strxxx& key)
{
    key.set();
    key.setcset(kCsetStandard);
    str255 dot;
    setAscii(dot, ".");
    static const UpperNames keyNames(kKeyParameters);
    str255 values[std::size(kKeyParameters)];
    parameterValues(hostParameters, keyNames, values);
    bool first = true;
    for (const str255& value : values) {
        if (!first)
            key.concat(dot);
        key.concat(value);
        first = false;
    }
}

void formCacheCoreDataKey(lsttype* hostParameters, strxxx& key)
{
    setAscii(key, kCoreDataKey);
    static const char* const names[] = { kServerParameter };
    static const UpperNames serverName(names);
    str255 values[1];
    parameterValues(hostParameters, serverName, values);
    const str255& server = values[0];
    if (server.length() == 0)
        return;
    str255 dot;
    setAscii(dot, ".");
    key.concat(dot, server);
}

void formCacheTerm()
{
    forgetKeptIndex();
    std::vector<qbyte>().swap(state().indexBytes);
}

std::string formCachePath()
{
    TULBclaim claim(nullptr);
    return state().folder;
}

TULBformCache::TULBformCache(str255& key, lsttype* hostParameters)
{
    claimRuntimeLock(nullptr);
    CacheState& cache = state();
    if (cache.index) {
        ++cache.openCount;
        m_open = true;
    } else {
        cache.indexFile = openIndexFile();
        if (cache.indexFile)
            cache.index = loadIndex(cache.indexFile);
        if (cache.index) {
            cache.openCount = 1;
            m_open = true;
        } else {
            closeFile(cache.indexFile);
        }
    }
    if (hostParameters)
        formCacheClassKey(hostParameters, key);
    if (!m_open || key.length() == 0)
        return;

    // The entry of the key (the last line that holds it), and the recorded
    // sizes of all entries.
    knowLines();
    const qlong lines = cache.index->rowCnt();
    LineSummary scratch;
    int64_t total = 0;
    for (qlong line = lines; line >= 1; --line) {
        const LineSummary& summary = lineAt(line, scratch);
        if (summary.key.length() == 0)
            continue;
        total += summary.size;
        if (m_line == 0 && summary.key.compare(key) == 0)
            m_line = line;
    }
    if (total <= kFormCacheLimit)
        return;
    // Over the limit the oldest other entry goes: only entries stored
    // before now count, compared as values.
    datestamptype now {};
    dateNow(now);
    Stamp oldest = stampOf(now);
    qlong candidate = 0;
    for (qlong line = lines; line >= 1; --line) {
        if (line == m_line || lineAt(line, scratch).key.length() == 0)
            continue;
        const Stamp stamp = lineStamp(line);
        if (stamp < oldest) {
            oldest = stamp;
            candidate = line;
        }
    }
    if (candidate != 0 && deleteEntryFile(candidate)) {
        freeLine(candidate);
        rewriteIndex();
    }
}

TULBformCache::~TULBformCache()
{
    closeEntryFile();
    delete m_content;
    m_content = nullptr;
    CacheState& cache = state();
    if (m_open && --cache.openCount <= 0) {
        cache.openCount = 0;
        closeFile(cache.indexFile);
        // Kept for the next open while it matches the file's bytes as last
        // read or written.
        delete cache.keptIndex;
        cache.keptIndex = cache.indexBytesKnown ? cache.index : nullptr;
        if (!cache.keptIndex) {
            delete cache.index;
            cache.linesKnown = false;
        }
        cache.index = nullptr;
    }
    releaseRuntimeLock();
}

bool TULBformCache::ensureEntryFile()
{
    if (!m_entryFile && m_line != 0) {
        const std::string path = entryPath(m_line);
        m_entryFile = openCacheFile(path, hostPath(path));
    }
    return m_entryFile != nullptr;
}

void TULBformCache::closeEntryFile()
{
    closeFile(m_entryFile);
}

lsttype* TULBformCache::content()
{
    if (!m_open || m_line == 0)
        return nullptr;
    if (m_content || !ensureEntryFile())
        return m_content;
    std::vector<qbyte> bytes;
    // A file that is short of (or longer than) the size the index recorded
    // was not written whole: it gives no content.
    if (!readWhole(m_entryFile, bytes) || bytes.empty() || static_cast<int64_t>(bytes.size()) != lineSize(m_line))
        return nullptr;
    qshort err = 0;
    auto* list = new (std::nothrow) lsttype(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    if (list && (err != 0 || list->isRow())) {
        delete list;
        list = nullptr;
    }
    m_content = list;
    return m_content;
}

bool TULBformCache::cell(qlong code, qshort column, fldval& out)
{
    lsttype* list = content();
    if (!list || column < 1 || column > list->colCnt())
        return false;
    for (qlong row = list->rowCnt(); row >= 1; --row) {
        fldval rowCode;
        if (list->getColVal(row, 1, fftInteger, 0, rowCode) != 0 || rowCode.getLong() != code)
            continue;
        const crbFieldInfo info = list->getColInfo(column);
        return list->getColVal(row, column, info.type, info.subtype, out) == 0;
    }
    return false;
}

bool TULBformCache::fill(lsttype& result, qlong row, qlong code, qshort column)
{
    fldval value;
    if (!cell(code, column, value))
        return false;
    fldval codeCell;
    codeCell.setLong(code);
    return result.putColVal(row, column, value) == 0 && result.putColVal(row, 1, codeCell) == 0;
}

void TULBformCache::store(lsttype& list, const strxxx& key)
{
    CacheState& cache = state();
    if (!m_open || key.length() == 0)
        return;
    std::vector<qbyte> bytes;
    if (!flattenList(list, bytes))
        return;
    lsttype& index = *cache.index;
    if (m_line == 0) {
        knowLines();
        LineSummary scratch;
        for (qlong line = index.rowCnt(); line >= 1 && m_line == 0; --line) {
            if (lineAt(line, scratch).key.length() == 0)
                m_line = line;
        }
        if (m_line == 0) {
            if (index.addRow() != 0)
                return;
            m_line = index.rowCnt();
            lineChanged(m_line);
        }
        closeEntryFile();
    }
    datestamptype now {};
    dateNow(now);
    fldval keyCell;
    keyCell.setChar(key, 0);
    fldval stored;
    stored.setDate(now, kSubtypeDefault);
    fldval size;
    size.setLong(static_cast<qlong>(bytes.size()));
    index.putColVal(m_line, kColumnKey, keyCell);
    index.putColVal(m_line, kColumnStored, stored);
    index.putColVal(m_line, kColumnSize, size);
    lineChanged(m_line);
    rewriteIndex();
    if (ensureEntryFile())
        writeWhole(m_entryFile, bytes);
    delete m_content;
    m_content = nullptr;
}

void TULBformCache::drop()
{
    if (!m_open || m_line == 0)
        return;
    closeEntryFile();
    delete m_content;
    m_content = nullptr;
    if (deleteEntryFile(m_line)) {
        freeLine(m_line);
        rewriteIndex();
    }
    m_line = 0;
}

void TULBformCache::findEntry(const strxxx& key)
{
    if (!m_open)
        return;
    const qlong found = lineOfKey(key);
    if (found == m_line)
        return;
    closeEntryFile();
    delete m_content;
    m_content = nullptr;
    m_line = found;
}

std::unique_ptr<TULBformCache> formCacheForResult(const str255* key)
{
    if (!key || key->length() == 0)
        return nullptr;
    str255 copy(*key);
    return std::unique_ptr<TULBformCache>(new (std::nothrow) TULBformCache(copy, nullptr));
}

bool formCacheCompleteRow(TULBformCache* cache, lsttype& rows, qlong row, qlong code)
{
    if (!cache || code >= 0)
        return false;
    const qlong positive = -code;
    if (positive == 4) {
        // The definition is required; the variable definitions (c5) are
        // taken as they were stored, empty when the stored row had none.
        fldval definition;
        fldval definitions;
        if (!cache->cell(positive, 3, definition))
            return false;
        if (!cache->cell(positive, 5, definitions))
            definitions.setEmpty(fftCharacter, 0);
        fldval codeCell;
        codeCell.setLong(positive);
        return rows.putColVal(row, 3, definition) == 0
            && (rows.colCnt() < 5 || rows.putColVal(row, 5, definitions) == 0) && rows.putColVal(row, 1, codeCell) == 0;
    }
    return cache->fill(rows, row, positive, 2);
}

void formCacheCoreDataRow(lsttype* hostParameters, lsttype& rows, qlong row)
{
    constexpr qshort kCoreDataColumns = 5;
    str255 key;
    formCacheCoreDataKey(hostParameters, key);
    TULBformCache cache(key, nullptr);
    const crbFieldInfo info = rows.getColInfo(5);
    fldval data;
    const bool empty = rows.getColVal(row, 5, info.type, info.subtype, data) != 0 || data.isEmpty();
    if (empty) {
        fldval identifier;
        fldval cached;
        if (cache.cell(28, 2, identifier) && cache.cell(28, 5, cached)) {
            rows.putColVal(row, 2, identifier);
            rows.putColVal(row, 5, cached);
        }
    }
    qshort err = 0;
    lsttype line(listOrdinary, &err);
    if (err != 0)
        return;
    for (qshort column = 1; column <= kCoreDataColumns; ++column) {
        if (!line.addCol(fftNone, 0, 0, nullptr))
            return;
    }
    if (line.addRow() != 0)
        return;
    for (qshort column = 1; column <= kCoreDataColumns && column <= rows.colCnt(); ++column) {
        const crbFieldInfo columnInfo = rows.getColInfo(column);
        fldval cell;
        if (rows.getColVal(row, column, columnInfo.type, columnInfo.subtype, cell) == 0)
            line.putColVal(1, column, cell);
    }
    cache.store(line, key);
}

VX_EXTERN_C VX_EXPORT void TULB_getCachePath(strxxx* out)
{
    if (!out)
        return;
    try {
        const std::string path = formCachePath();
        out->set();
        out->setUtf8(reinterpret_cast<const qbyte*>(path.data()), static_cast<qlong>(path.size()));
    } catch (...) {
        // Nothing leaves the entry; a throw (out of memory) leaves the value empty or as it was.
    }
}

// ---------------------------------------------------------------- use by the protocol

namespace {

// The cache a connect or open-form request keeps open while it is built
// (between formCacheOpen and formCacheClose), per instance.
std::map<tTULBinst*, std::unique_ptr<TULBformCache>>& requestCaches()
{
    static std::map<tTULBinst*, std::unique_ptr<TULBformCache>> caches;
    return caches;
}

// The cache to store or drop through for the instance's key, which an
// interpretation may have changed: the one the result was interpreted with,
// pointed at the key's entry, or a new one when none was open.
TULBformCache* cacheForKey(TULBformCache* cache, str255& key, std::unique_ptr<TULBformCache>& own)
{
    if (cache) {
        cache->findEntry(key);
        return cache;
    }
    own.reset(new (std::nothrow) TULBformCache(key, nullptr));
    return own.get();
}

} // namespace

void formCacheOpen(tTULBinst& inst, lsttype* hostParameters)
{
    TULBclaim claim(&inst);
    if (!inst.serverSession().cacheKey)
        inst.serverSession().cacheKey = std::make_unique<str255>();
    inst.serverSession().cacheKey->set();
    auto cache = std::unique_ptr<TULBformCache>(
        new (std::nothrow) TULBformCache(*inst.serverSession().cacheKey, hostParameters));
    requestCaches()[&inst] = std::move(cache);
}

void formCacheOpenForKey(tTULBinst& inst, const str255& key)
{
    TULBclaim claim(&inst);
    if (!inst.serverSession().cacheKey)
        inst.serverSession().cacheKey = std::make_unique<str255>();
    inst.serverSession().cacheKey->set(key);
    auto cache
        = std::unique_ptr<TULBformCache>(new (std::nothrow) TULBformCache(*inst.serverSession().cacheKey, nullptr));
    requestCaches()[&inst] = std::move(cache);
}

bool formCacheRow2(tTULBinst& inst, fldval& c4)
{
    TULBclaim claim(&inst);
    auto found = requestCaches().find(&inst);
    return found != requestCaches().end() && found->second && found->second->cell(kResultCachedResult, 4, c4);
}

bool formCacheCoreDataId(tTULBinst& inst, qlong& id)
{
    TULBclaim claim(&inst);
    str255 key;
    formCacheCoreDataKey(inst.serverSession().hostParameters, key);
    TULBformCache cache(key, nullptr);
    fldval cell;
    if (!cache.cell(kResultCoreData, 2, cell))
        return false;
    id = cell.getLong();
    return true;
}

std::unique_ptr<TULBformCache> formCacheForAnswer(tTULBinst& inst)
{
    TULBclaim claim(&inst);
    return formCacheForResult(inst.serverSession().cacheKey.get());
}

void formCacheStore(tTULBinst& inst, TULBformCache* cache, lsttype* result)
{
    TULBclaim claim(&inst);
    if (!result || !inst.serverSession().cacheKey || inst.serverSession().cacheKey->length() == 0)
        return;
    str255 key(*inst.serverSession().cacheKey);
    std::unique_ptr<TULBformCache> own;
    if (TULBformCache* use = cacheForKey(cache, key, own))
        use->store(*result, key);
}

void formCacheDrop(tTULBinst& inst, TULBformCache* cache)
{
    TULBclaim claim(&inst);
    if (!inst.serverSession().cacheKey || inst.serverSession().cacheKey->length() == 0)
        return;
    str255 key(*inst.serverSession().cacheKey);
    std::unique_ptr<TULBformCache> own;
    if (TULBformCache* use = cacheForKey(cache, key, own))
        use->drop();
}

void formCacheClose(tTULBinst& inst)
{
    TULBclaim claim(&inst);
    requestCaches().erase(&inst);
}
