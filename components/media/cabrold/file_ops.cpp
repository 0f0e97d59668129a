/*
 * Carries out file reads, writes, listings and launches for a button-like control, either when the
 * button is clicked, when a property is assigned or when a method is called. Names supplied
 * through properties and methods pass through confinedPath, which keeps them under one folder;
 * names the user picked in a dialog are used as chosen. Clicks and odd action numbers lead to
 * perform, which reports through events, while methodCall reports through its result. Both share
 * readFile, writeFile and listFolder, and m_fileData holds the last data read or assigned. The
 * rest keeps the property table, painting and mouse state.
 */
#include "file_ops.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/byte_order.h"
#include "common/utf16.h"
#include "component_common.h"
#include "launched_program.h"
#include "tulbgui/chr.h"
#include "tulbgui/colors.h"
#include "tulbgui/control_drawing.h"
#include "tulbgui/drawing.h"
#include "tulbgui/drawing_objects.h"
#include "tulbgui/fonts.h"
#include "tulbgui/styled_text.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extbmpref.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "tulbmain/strxxx.h"
#include "vx/data_folder.h"
#include "vx/path.h"
#include "vx/win_files.h"
#include "vx/win_messages.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"

namespace cabrold {

namespace {

// Property ids and the text numbers of property names are separate series that overlap: 3008 is
// the id of kPropTypeList here, but also the name text of kPropTitle in the property rows.
enum PropertyId : qlong {
    kPropFileOpsDataName = 3003,
    kPropButtonStyle = -538,
    kPropIconId = -250,
    kPropAction = 3001,
    kPropCreator = 3004,
    kPropFileType = 3005,
    kPropFileName = 3006,
    kPropFileData = 3018,
    kPropTitle = -400,
    kPropTypeList = 3008,
    kPropReadPath = 3019,
    kPropSendFinished = 3020,
    kPropUseFileName = 3021,
    kPropReadEncoding = 3022,
    kPropWriteEncoding = 3023,
};

// The cases of methodCall; the numbers must stay equal to those in the library's method table.
enum MethodId : qlong {
    kReadFile = 3200,
    kSeparator = 3201,
    kWriteFile = 3202,
    kCreateDir = 3203,
    kFileExists = 3204,
    kFileList = 3205,
    kOsOperation = 3206,
    kTempPath = 3207,
    kDeleteFile = 3208,
    kReportError = 3209,
    kSplitPath = 3210,
};

// The numbers passed to raise; they must stay equal to those in the library's event table.
enum EventId : qlong {
    kEventRead = 2001,
    kEventWrite = 2002,
    kEventError = 2003,
    kEventFinished = 2004,
    kEventDirSelected = 2005,
    kEventDirList = 2006,
    kEventCancel = 2007,
};

// With this encoding the bytes of a file are kept as they are, without conversion to or from
// characters.
constexpr qlong kEncodingBinary = 1548;
// An "entire" file value starts with eight fixed letters and a four-byte big-endian length, 12
// bytes in all, followed by the contents.
constexpr qlong kEntireHeader = 12;
// Files larger than this are refused rather than read into memory whole.
constexpr off_t kLargestFile = 0x7FFFFFF0 - kEntireHeader;

// Reads a value as UTF-32 text. A value without characters gives an empty string, and the length
// reported by getChar is clamped to the buffer before it is used as a range.
std::u32string valueText(EXTfldval& value)
{
    const qlong length = value.getCharLen();
    if (length <= 0)
        return {};
    std::vector<qulong> buffer(static_cast<size_t>(length) + 1);
    qlong got = 0;
    value.getChar(length, buffer.data(), got, 0);
    return std::u32string(buffer.begin(), buffer.begin() + std::clamp<qlong>(got, 0, length));
}

void setText(EXTfldval& value, const std::u32string& text)
{
    value.setChar(reinterpret_cast<const qulong*>(text.data()), static_cast<qlong>(text.size()));
}

// Turns UTF-32 text into a path for the system calls, going through UTF-16 because that is what
// vx::pathToHost takes.
std::string hostOf(const std::u32string& text)
{
    std::u16string wide;
    for (char32_t c : text) {
        if (c < 0x10000) {
            wide.push_back(static_cast<char16_t>(c));
        } else {
            wide.push_back(vxutf16::highSurrogate(c));
            wide.push_back(vxutf16::lowSurrogate(c));
        }
    }
    return vx::pathToHost(wide);
}

// The way back from hostOf, used for names read from a folder. A high surrogate in the last
// position has no partner and is copied as it stands.
std::u32string fromHost(const std::string& text)
{
    const std::u16string wide = vx::pathFromHost(text);
    std::u32string out;
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (vxutf16::isHighSurrogate(c) && i + 1 < wide.size()) {
            c = vxutf16::combine(c, wide[i + 1]);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// Resolves links and ".." to an absolute path. realpath needs the path to exist, so a missing
// folder gives an empty string, which the callers treat as a failure.
std::string realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

// Whether candidate is the folder or lies under it. Both are resolved
// paths; the folder "/" holds every absolute path.
bool isInside(const std::string& candidate, const std::string& folder)
{
    if (candidate == folder)
        return true;
    // The character after the folder's name must be a slash, otherwise a sibling would pass:
    // "/d/files2/a" begins with "/d/files", but the next character is "2". For the folder "/" the
    // slash has already been compared.
    const bool endsWithSlash = !folder.empty() && folder.back() == '/';
    return candidate.size() > folder.size() && candidate.compare(0, folder.size(), folder) == 0
        && (endsWithSlash || candidate[folder.size()] == '/');
}

// The one rule for the names the server gives every file method: no control
// characters, C0 or C1, and no line or paragraph separator (a line break
// would split a name wherever it is written out again, and a C1 control
// steers a terminal as an escape does) and no quotes, which would end the
// name where a program is handed it. A name that breaks it is refused by
// every method alike.
bool isAcceptableName(const std::u32string& path)
{
    // An empty name passes this test, so the callers check for emptiness themselves.
    return std::none_of(path.begin(), path.end(), [](char32_t c) {
        return c < 32 || (c >= 127 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == U'"' || c == U'\'';
    });
}

// A folder and a name below it, without doubling the slash of the folder
// "/".
std::string joined(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Asks the window for a property as a number and answers the fallback when the property cannot be
// had.
qlong hostLong(HWND window, qshort id, qlong fallback)
{
    EXTfldval value;
    if (!ECOgetProperty(window, id, value))
        return fallback;
    return value.getLong();
}

// Low words 0 to 9 are positions in the table and are replaced by the encoding constant there,
// with the upper bits kept: 2 becomes 1501 and 0x10002 becomes 0x10000 | 1501. Values that are
// already constants, such as 1548, lie above 9 and pass unchanged.
qlong mapEncoding(qlong value)
{
    static const qlong mapped[10] = { 1548, 1508, 1501, 1502, 1503, 1500, 1504, 1505, 1506, 1507 };
    const qlong low = value & 0xFFFF;
    return low <= 9 ? (value & ~0xFFFF) | mapped[low] : value;
}

// The returned number is the type of the value just stored, which is what a property row's read
// function has to return.
qlong textValue(EXTfldval& value, const std::u32string& text)
{
    setText(value, text);
    return fftCharacter;
}

using components::integerValue;

// The rule for number properties that are stored as given; numberRow needs a function even when
// nothing is mapped.
qlong sameNumber(qlong value)
{
    return value;
}

// Styles 2 and 3 show as the plain button.
qlong buttonStyleOf(qlong value)
{
    return value == 2 || value == 3 ? 1 : value;
}

// Any value but 0 is stored as 254, so reading the property back gives 0 or 254.
qlong borderOf(qlong value)
{
    return value ? 254 : 0;
}

using components::kTypeBoolean;
using components::kTypeBuiltIn;
using components::kTypeCharacter;
using components::kTypeInteger;
using components::PropertyRow;
using components::propertyRow;

// Folds the letters a to z only. Accented letters stay as they are, so the listing's name matching
// remains case-sensitive for them.
std::u32string upper(std::u32string text)
{
    for (char32_t& c : text) {
        if (c >= U'a' && c <= U'z')
            c = c - U'a' + U'A';
    }
    return text;
}

// The patterns of a type list's extension part: ".txt.doc" gives *.txt
// and *.doc.
std::vector<std::u32string> patternsOf(const std::u32string& extensions)
{
    std::vector<std::u32string> out;
    if (extensions == U"*.*") {
        out.push_back(extensions);
        return out;
    }
    // Characters before the first dot are dropped, because a pattern starts at a dot: "*.txt"
    // loses its star, then the dot opens "*." and the letters complete "*.txt". An extension part
    // without a dot gives no pattern.
    std::u32string current;
    for (char32_t c : extensions) {
        if (c == U'.') {
            if (!current.empty())
                out.push_back(current);
            current = U"*.";
        } else if (!current.empty()) {
            current.push_back(c);
        }
    }
    if (!current.empty())
        out.push_back(current);
    return out;
}

// Splits at commas without trimming. The callers read the parts in threes, as description,
// extensions and one more that they skip. An empty list still gives one empty part, which the
// callers' bound of i + 1 excludes.
std::vector<std::u32string> triplets(const std::u32string& list)
{
    std::vector<std::u32string> parts;
    std::u32string part;
    for (char32_t c : list) {
        if (c == U',') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    parts.push_back(part);
    return parts;
}

// Strips plain spaces at both ends; a text of nothing but spaces becomes empty.
std::u32string trimmed(const std::u32string& text)
{
    const size_t first = text.find_first_not_of(U' ');
    if (first == std::u32string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(U' ') - first + 1);
}

// The matching rule of the folder listing: no backtracking.
bool matches(const std::u32string& nameIn, const std::u32string& patternIn)
{
    const std::u32string name = upper(nameIn);
    const std::u32string pattern = upper(patternIn);
    if (pattern == U"*.*")
        return true;
    // The star jumps to the first place where the pattern's next character occurs and the choice
    // is final. "report.txt" fits "*.txt": the dot is found at 6 and the rest agrees. "a.b.txt"
    // does not: the star stops at the dot at 1, and "T" then meets "B".
    size_t n = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == U'*') {
            if (p + 1 == pattern.size())
                return true;
            const size_t at = name.find(pattern[p + 1], n);
            if (at == std::u32string::npos)
                return false;
            n = at;
            continue;
        }
        if (n >= name.size() || name[n] != pattern[p])
            return false;
        ++n;
    }
    // The name must be used up as well, so "a.txtx" does not fit "*.txt".
    return n == name.size();
}

} // namespace

// ---------------------------------------------------------------- the user's file folder

std::string userFilesFolder()
{
    // An empty setting in platform.ini selects "files" under the data folder.
    char16_t configured[1024] = {};
    GetPrivateProfileStringW(u"Files", u"Folder", u"", reinterpret_cast<LPWSTR>(configured), 1024, u"platform.ini");
    std::string folder = configured[0] ? vx::pathToHost(configured) : std::string(vxDataFolder()) + "/files";
    // Runs on every call and its result is ignored, since the folder usually exists already. mkdir
    // makes the last level only; if the parents are missing, realFolder fails later and the
    // callers refuse the path.
    mkdir(folder.c_str(), 0700);
    return folder;
}

// Turns a given name into a host path under the user's file folder, or answers an empty string
// when it may not be used. The parent is resolved and must exist, while the last part may be
// missing so that files and folders can be created. With the folder "/d/files", "sub/a.txt"
// resolves "/d/files/sub" and then appends "a.txt". An empty answer goes to refusalCode for the
// reason.
std::string confinedPath(const std::u32string& pathIn)
{
    if (!isAcceptableName(pathIn))
        return {};
    const std::string path = hostOf(pathIn);
    if (path.empty())
        return {};
    const std::string folder = realFolder(userFilesFolder());
    if (folder.empty())
        return {};
    // An absolute path is taken as written here; the comparison with the folder further down
    // decides whether it is accepted.
    std::string full = path[0] == '/' ? path : joined(folder, path);
    // Without this "sub/" would end in an empty last part. A lone "/" is kept.
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    const size_t slash = full.find_last_of('/');
    const std::string leaf = full.substr(slash + 1);
    // The last part is appended without being resolved, so "/d/files/.." would still begin with
    // the folder's name although it means "/d". A ".." further up is resolved along with the
    // parent.
    if (leaf == "..")
        return {};
    // A slash at position 0 means the parent is the root, for which the substring would be empty.
    const std::string parent = realFolder(slash == 0 ? "/" : full.substr(0, slash));
    if (parent.empty())
        return {};
    // A last part of "." stands for the parent itself. listFolder relies on this: it passes "."
    // for an empty path and gets the user's folder back.
    std::string target = leaf == "." || leaf.empty() ? parent : joined(parent, leaf);
    if (!isInside(target, folder))
        return {};
    // A link inside the folder cannot lead elsewhere.
    struct stat info { };
    // lstat looks at the entry itself, not at what it points to. A failing lstat is no refusal,
    // because the target may be about to be created.
    if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return {};
    return target;
}

// Explains an empty answer of confinedPath, telling a missing folder from a forbidden path. With
// the folder "/d/files", "no/a.txt" climbs to "/d/files", which exists and lies inside, so the
// code is kCodeNotFound. If "out" is a link to "/tmp", "out/x/a.txt" climbs to "/d/files/out",
// resolves outside and gives kCodeRefused.
qlong refusalCode(const std::u32string& pathIn)
{
    // A path that names no ".." and stays under the folder as written
    // failed only because a folder on the way is missing.
    const std::string path = hostOf(pathIn);
    const std::string folder = realFolder(userFilesFolder());
    if (path.empty() || folder.empty() || !isAcceptableName(pathIn))
        return kCodeRefused;
    if (path[0] == '/' && !isInside(path, folder))
        return kCodeRefused;
    // Walks the parts between slashes. Only a part that is exactly ".." refuses the path; a name
    // such as "..a" goes on.
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return kCodeRefused;
        start = end + 1;
    }
    // The deepest part of the path that exists must resolve inside the
    // folder, so a link on the way does not count as a missing folder.
    std::string existing = path[0] == '/' ? path : joined(folder, path);
    struct stat info { };
    // The path exists, so a missing folder cannot be the reason it was turned down. lstat makes a
    // link count as existing even when its target is gone.
    if (lstat(existing.c_str(), &info) == 0)
        return kCodeRefused;
    // Drops one part at a time until something exists. Reaching the root leaves an empty string,
    // which ends the loop and leads to a refusal.
    while (!existing.empty() && lstat(existing.c_str(), &info) != 0) {
        const size_t slash = existing.find_last_of('/');
        existing = slash == std::string::npos || slash == 0 ? std::string() : existing.substr(0, slash);
    }
    const std::string resolved = existing.empty() ? std::string() : realFolder(existing);
    return !resolved.empty() && isInside(resolved, folder) ? kCodeNotFound : kCodeRefused;
}

// Translates a system error into the control's codes; unlisted errors become 998. Callers that
// close a descriptor first save errno, because close may change it. readFile also passes ENOMEM
// for a file above the size limit, which therefore reports kCodeRefused.
qlong codeOfErrno(int error)
{
    switch (error) {
    case 0:
        return kCodeOk;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return kCodeNotFound;
    case EACCES:
    case EPERM:
    case ENOMEM:
        return kCodeRefused;
    case EEXIST:
    case ENOTEMPTY:
        return kCodeExists;
    case EMFILE:
    case ENFILE:
        return -42;
    case ENOSPC:
        return -34;
    case EROFS:
        return -44;
    case EBUSY:
        return -47;
    case EISDIR:
        return -56;
    default:
        return 998;
    }
}

// ---------------------------------------------------------------- construction

FileOpsObject::FileOpsObject(HWND window, EXTCompInfo* info)
    : m_window(window)
{
    // Takes the starting look from the window's properties. Later changes arrive through
    // handleMessage, so a value read here and changed afterwards needs a case there too.
    m_app = ECOgetApp(info ? static_cast<locptype*>(info->object) : nullptr);
    WNDsetWindowLong(window, kWNDlongFlags, WNDgetWindowLong(window, kWNDlongFlags) | 0x40000);
    m_textSpec.fnt = components::defaultFieldFont();
    m_enabled = hostLong(window, kPropActive, 1) != 0;
    // The fallback of -1 marks a window without a font property, in which case the default font
    // set above stays.
    const qlong font = hostLong(window, kPropFont, -1);
    if (font >= 0)
        ECOgetFont(window, &m_textSpec.fnt, static_cast<qshort>(font),
            static_cast<qshort>(hostLong(window, kPropFontSize, 0)));
    m_textSpec.style = static_cast<qbyte>(hostLong(window, kPropFontStyle, 0));
    m_textSpec.jst = static_cast<qjst>(hostLong(window, kPropJustification, 0));
    m_textSpec.textColor = static_cast<qcol>(hostLong(window, kPropTextColor, 0));
}

// ---------------------------------------------------------------- events

void FileOpsObject::raise(qlong eventId, EXTfldval* values, qshort count)
{
    ECOsendEvent(m_window, eventId, values, count, 1);
}

// A cancelled dialog has an event of its own without parameters; other codes travel as the single
// parameter of the error event.
void FileOpsObject::raiseError(qlong code)
{
    if (code == kCodeCancelled) {
        raise(kEventCancel, nullptr, 0);
        return;
    }
    EXTfldval value;
    value.setLong(code);
    raise(kEventError, &value, 1);
}

// The values follow the order of the event table: path, two fixed texts, then the data. With data
// it sends what m_fileData holds at this moment, so readFile must have succeeded before.
void FileOpsObject::raiseFileEvent(qlong eventId, const std::u32string& path, bool withData)
{
    EXTfldval values[4];
    setText(values[0], path);
    setText(values[1], U"TEXT");
    setText(values[2], U"mdos");
    if (withData)
        values[3] = m_fileData;
    raise(eventId, values, withData ? 4 : 3);
}

// ---------------------------------------------------------------- file steps

qlong FileOpsObject::readFile(const std::string& hostPath, bool entire)
{
    // Loads a file into m_fileData and answers a code. On a failure the previous m_fileData stays
    // as it was.
    const int descriptor = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return codeOfErrno(errno);
    struct stat info { };
    // The checks use the open descriptor, so they concern the very file that is read below.
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode) || info.st_size > kLargestFile) {
        // errno is meaningful only if fstat itself failed; info is still zeroed then, so neither
        // of the first two tests applies. It is picked up before close can overwrite it.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : (info.st_size > kLargestFile ? ENOMEM : errno);
        close(descriptor);
        return codeOfErrno(error);
    }
    std::vector<qbyte> bytes(static_cast<size_t>(info.st_size) + 4);
    size_t total = 0;
    // A short read counts the bytes actually read.
    for (;;) {
        // Asks for what is still missing from the size seen at the start: for 10 bytes, a read
        // that gives 6 is followed by a request for 4. A file that grows meanwhile is cut at the
        // first size, and one that shrinks ends the loop with a read of 0.
        const ssize_t got = read(descriptor, bytes.data() + total, static_cast<size_t>(info.st_size) - total);
        if (got < 0) {
            const int error = errno;
            close(descriptor);
            return codeOfErrno(error);
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
        if (total >= static_cast<size_t>(info.st_size))
            break;
    }
    close(descriptor);
    // Prefixes the contents with the header that writeFile expects. The length is stored with its
    // highest byte first: 300 bytes give 0, 0, 1, 44. The size limit leaves room for these 12
    // bytes, so the sum stays below 0x7FFFFFFF.
    if (entire) {
        std::vector<qbyte> data(kEntireHeader + total);
        std::memcpy(data.data(), "TEXTmdos", 8);
        data[8] = static_cast<qbyte>(total >> 24);
        data[9] = static_cast<qbyte>(total >> 16);
        data[10] = static_cast<qbyte>(total >> 8);
        data[11] = static_cast<qbyte>(total);
        std::memcpy(data.data() + kEntireHeader, bytes.data(), total);
        m_fileData.setBinary(fftBinary, data.data(), static_cast<qlong>(data.size()), 0);
        return kCodeOk;
    }
    // The bytes are converted by the chosen encoding, but kept as binary data if that is the
    // binary one or if the conversion gives no characters.
    CHRconvFromUnicodeEncoding decoded(static_cast<qshort>(m_readEncoding), bytes.data(), static_cast<qlong>(total));
    if (decoded.isChar() && m_readEncoding != kEncodingBinary)
        m_fileData.setChar(reinterpret_cast<const qulong*>(decoded.charDataPtr()), decoded.charLen());
    else
        m_fileData.setBinary(fftBinary, bytes.data(), static_cast<qlong>(total), 0);
    return kCodeOk;
}

qlong FileOpsObject::writeFile(const std::string& hostPath, EXTfldval& value, bool entire)
{
    // The bytes are collected completely before the file is opened, because opening empties an
    // existing file. The value comes as a parameter since perform writes m_fileData while the
    // write method passes its own argument.
    std::vector<qbyte> out;
    if (entire) {
        const qlong length = value.getBinLen();
        // A value too short to hold the header has no contents to write; the call ends here
        // without touching the file.
        if (length < kEntireHeader)
            return kCodeOk;
        std::vector<qbyte> data(static_cast<size_t>(length));
        qlong got = 0;
        value.getBinary(length, data.data(), got);
        // The length in the header is limited by the bytes present: a value of 112 bytes whose
        // header says 500 writes the 100 that follow the header.
        const qulong declared = readU32BE(data.data() + 8);
        const size_t count = std::min<size_t>(declared, static_cast<size_t>(got) - kEntireHeader);
        out.assign(data.begin() + kEntireHeader, data.begin() + kEntireHeader + static_cast<std::ptrdiff_t>(count));
    } else {
        ffttype type = fftNone;
        value.getType(type, nullptr);
        // Raw bytes are written when the encoding is binary and the value is not text. All other
        // combinations go through characters.
        if (m_writeEncoding != kEncodingBinary || type == fftCharacter) {
            std::u32string text = valueText(value);
            if (m_writeEncoding == kEncodingBinary) {
                // Characters kept as they are: one byte each, as the bytes came.
                for (char32_t c : text)
                    out.push_back(static_cast<qbyte>(c));
            } else {
                // The converter is given the length in bytes, and a UTF-32 character takes four.
                CHRconvToUnicodeEncoding encoded(static_cast<qshort>(m_writeEncoding),
                    reinterpret_cast<qbyte*>(text.data()), static_cast<qlong>(text.size() * 4), 1);
                if (encoded.len() > 0)
                    out.assign(encoded.dataPtr(), encoded.dataPtr() + encoded.len());
            }
        } else {
            const qlong length = value.getBinLen();
            out.resize(static_cast<size_t>(std::max<qlong>(length, 0)));
            qlong got = 0;
            if (length > 0)
                value.getBinary(length, out.data(), got);
            out.resize(static_cast<size_t>(std::max<qlong>(got, 0)));
        }
    }
    // With nothing to write the file is not opened, so an existing file keeps its contents and a
    // new one is not created.
    if (out.empty())
        return kCodeOk;
    // O_NOFOLLOW makes the open fail if the last part is a link, which also covers dialog paths
    // that did not go through confinedPath. The mode 0600 applies to newly created files; an
    // existing one keeps its own.
    const int descriptor = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return codeOfErrno(errno);
    size_t written = 0;
    // write may take fewer bytes than offered, so the rest is offered again. A failure midway
    // leaves the bytes written so far in the file.
    while (written < out.size()) {
        const ssize_t put = write(descriptor, out.data() + written, out.size() - written);
        if (put <= 0) {
            const int error = errno;
            close(descriptor);
            return codeOfErrno(error);
        }
        written += static_cast<size_t>(put);
    }
    close(descriptor);
    return kCodeOk;
}

// Puts the names of the files that fit the type list into a one-column list. A folder that is
// refused or cannot be opened gives an empty list, and the code is kCodeOk in that case too.
qlong FileOpsObject::listFolder(const std::u32string& path, EXTfldval& result, bool confined)
{
    EXTqlist list(listOrdinary);
    str31 name;
    name.set(reinterpret_cast<const qchar*>(U"name"), 4, 2);
    list.addCol(fftCharacter, 0, 256, &name);
    std::vector<std::u32string> patterns;
    const auto parts = triplets(m_typeList);
    // Takes the second part of every group of three, the extensions, and skips the description and
    // the third.
    for (size_t i = 0; i + 1 < parts.size(); i += 3) {
        for (const auto& p : patternsOf(parts[i + 1]))
            patterns.push_back(p);
    }
    const std::string folder = confined ? confinedPath(path.empty() ? U"." : path) : hostOf(path);
    // A type list without patterns lists nothing, so the folder is not even opened.
    if (!folder.empty() && !patterns.empty()) {
        if (DIR* directory = opendir(folder.c_str())) {
            while (dirent* entry = readdir(directory)) {
                struct stat info { };
                const std::string full = joined(folder, entry->d_name);
                // Leaves out folders, which includes the entries "." and "..". stat follows links,
                // so a link is judged by its target and dropped if that is missing.
                if (stat(full.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
                    continue;
                const std::u32string entryName = fromHost(entry->d_name);
                for (const auto& pattern : patterns) {
                    if (matches(entryName, pattern)) {
                        const qlong row = list.insertRow(0, nullptr, 0);
                        EXTfldval cell;
                        setText(cell, entryName);
                        list.putColVal(row, 1, cell);
                        // One fitting pattern is enough; without leaving the loop, a name that
                        // fits two patterns would appear twice.
                        break;
                    }
                }
            }
            closedir(directory);
        }
    }
    result.setList(&list, qtrue);
    return kCodeOk;
}

// Builds the filter text of the file dialogs from the type list. "Text files,.txt.doc,X" becomes
// "Text files *.txt;*.doc|*.txt;*.doc|".
std::u32string FileOpsObject::dialogFilter() const
{
    std::u32string filter;
    const auto parts = triplets(m_typeList);
    for (size_t i = 0; i + 1 < parts.size(); i += 3) {
        const std::u32string& description = parts[i];
        const std::u32string extensions = trimmed(parts[i + 1]);
        // Skips a group that has no description or whose extensions are shorter than a dot and one
        // letter.
        if (description.empty() || extensions.size() < 2)
            continue;
        std::u32string pattern;
        for (const auto& p : patternsOf(extensions))
            pattern += (pattern.empty() ? U"" : U";") + p;
        filter += description;
        // The pattern is added to the visible description unless it is already written there.
        if (description.find(pattern) == std::u32string::npos)
            filter += U" " + pattern;
        filter += U"|" + pattern + U"|";
    }
    return filter;
}

// ---------------------------------------------------------------- actions

qlong FileOpsObject::perform()
{
    // Runs the stored action from 0 to 11, reports the outcome through one event and also answers
    // the code. Clearing the lowest bit joins the numbers in pairs: 0 reads, 2 writes, 4 reads
    // with the header, 6 writes with the header, 8 asks for a folder and 10 lists one. The lowest
    // bit matters to the property, which runs odd actions on assignment.
    if (m_action < 0 || m_action > 11) {
        raiseError(kCodeBadAction);
        return kCodeBadAction;
    }
    const HINSTANCE module = components::moduleHandle();
    str255 title;
    // A str255 holds 255 characters, so longer titles, filters and names are cut before they are
    // handed over.
    title.set(
        reinterpret_cast<const qchar*>(m_title.data()), static_cast<qshort>(std::min<size_t>(m_title.size(), 255)), 2);
    str255 filter;
    const std::u32string filterText = dialogFilter();
    filter.set(reinterpret_cast<const qchar*>(filterText.data()),
        static_cast<qshort>(std::min<size_t>(filterText.size(), 255)), 2);
    auto pathFrom = [](const str255& chosen) {
        std::u32string out;
        for (qshort i = 1; i <= chosen.length(); ++i)
            out.push_back(static_cast<char32_t>(chosen[i]));
        return out;
    };
    qlong code = kCodeOk;
    const qlong action = m_action & ~1;
    if (action == 2 || action == 6) {
        std::string host;
        std::u32string shown = m_fileName;
        if (m_useFileName) {
            // A name the user picked in the save dialog may lie anywhere, while a name assigned
            // through the property must stay under the user's folder. m_fileNameFromDialog tells
            // them apart, so each place that changes m_fileName has to set or clear it.
            host = m_fileNameFromDialog ? hostOf(m_fileName) : confinedPath(m_fileName);
            if (host.empty())
                code = m_fileName.empty() ? kCodeEmptyPath : refusalCode(m_fileName);
        } else {
            str255 path;
            // The current name is put in before the dialog opens, and the same variable holds the
            // chosen name afterwards.
            path.set(reinterpret_cast<const qchar*>(m_fileName.data()),
                static_cast<qshort>(std::min<size_t>(m_fileName.size(), 255)), 2);
            if (!ECOsaveFileDialog(module, GetForegroundWindow(), title, filter, path, nullptr, 0)) {
                code = kCodeCancelled;
            } else {
                // The chosen name is remembered, so a later action with m_useFileName set goes to
                // the same file without a dialog.
                m_fileName = pathFrom(path);
                m_fileNameFromDialog = true;
                shown = m_fileName;
                host = hostOf(m_fileName);
            }
        }
        if (code == kCodeOk)
            code = writeFile(host, m_fileData, action == 6);
        if (code == kCodeOk)
            raiseFileEvent(kEventWrite, shown, false);
        else
            raiseError(code);
        return code;
    }
    if (action == 8) {
        str255 path;
        if (!ECOgetDirectoryDialog(module, GetForegroundWindow(), title, path, nullptr, 0)) {
            raiseError(kCodeCancelled);
            return kCodeCancelled;
        }
        EXTfldval value;
        setText(value, pathFrom(path));
        raise(kEventDirSelected, &value, 1);
        return kCodeOk;
    }
    if (action == 10) {
        EXTfldval value;
        // The listing is confined to the user's folder; an empty m_readPath lists that folder
        // itself.
        listFolder(m_readPath, value, true);
        raise(kEventDirList, &value, 1);
        return kCodeOk;
    }
    std::string host;
    std::u32string shown = m_fileName;
    if (m_useFileName) {
        host = m_fileNameFromDialog ? hostOf(m_fileName) : confinedPath(m_fileName);
        if (host.empty())
            code = m_fileName.empty() ? kCodeEmptyPath : refusalCode(m_fileName);
    } else {
        str255 path;
        if (!ECOloadFileDialog(module, GetForegroundWindow(), title, filter, path, nullptr, 0)) {
            code = kCodeCancelled;
        } else {
            // Unlike after saving, the chosen name goes into the event but not into m_fileName.
            shown = pathFrom(path);
            host = hostOf(shown);
        }
    }
    if (code == kCodeOk)
        code = readFile(host, action == 4);
    if (code == kCodeOk)
        raiseFileEvent(kEventRead, shown, true);
    else
        raiseError(code);
    return code;
}

// ---------------------------------------------------------------- primary data

qlong FileOpsObject::setPrimaryData(EXTCompInfo* info)
{
    // Without a value in the first parameter the data becomes the number 0. Data set from here is
    // not a change by the control, so the flag is cleared.
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    if (param && param->value) {
        EXTfldval given(param->value);
        m_fileData = given;
    } else {
        m_fileData.setLong(0);
    }
    m_dataChanged = false;
    return 1;
}

// Handing out the data also clears m_dataChanged, as the receiver is then up to date.
qlong FileOpsObject::getPrimaryData(EXTCompInfo* info)
{
    m_dataChanged = false;
    EXTfldval copy;
    copy = m_fileData;
    ECOaddParam(info, &copy, 0, fftNone, 0, 0, 0);
    return 1;
}

// Answers 1 for equal and 2 for different. Without a value to compare, the data counts as equal
// when it is empty.
qlong FileOpsObject::comparePrimaryData(EXTCompInfo* info)
{
    tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
    if (!param || !param->value)
        return m_fileData.isEmpty() ? 1 : 2;
    if (m_fileData.isEmpty())
        return 2;
    EXTfldval other(param->value);
    ffttype mine = fftNone;
    ffttype theirs = fftNone;
    m_fileData.getType(mine, nullptr);
    other.getType(theirs, nullptr);
    // If either side is binary, both are compared byte by byte, with the lengths first so that
    // equal-sized buffers suffice. The one extra byte is zero in both and does not affect the
    // result.
    if (mine == fftBinary || theirs == fftBinary) {
        const qlong length = m_fileData.getBinLen();
        if (length != other.getBinLen())
            return 2;
        std::vector<qbyte> a(static_cast<size_t>(length) + 1);
        std::vector<qbyte> b(static_cast<size_t>(length) + 1);
        qlong got = 0;
        m_fileData.getBinary(length, a.data(), got);
        other.getBinary(length, b.data(), got);
        return a == b ? 1 : 2;
    }
    return m_fileData.compare(other) == 0 ? 1 : 2;
}

// Writes the length in bytes through the pointer in lParam; a null pointer is skipped and the
// answer is still 1.
qlong FileOpsObject::primaryDataLength(LPARAM lParam)
{
    if (lParam)
        *reinterpret_cast<qlong*>(lParam) = m_fileData.getBinLen();
    return 1;
}

// ---------------------------------------------------------------- properties

// A text of the control, cut to its longest: get answers it, set stores
// it and redraws.
template <std::u32string FileOpsObject::*Text, size_t Longest>
constexpr PropertyRow<FileOpsObject> FileOpsObject::textRow(qlong id, qlong name, qlong type, qlong flags)
{
    // The member and the length limit are template arguments, so the functions in the row need no
    // captures and the row can be a constant. A limit of npos stores the text uncut.
    return { .row = propertyRow(id, name, type, flags),
        .read = [](FileOpsObject& file, EXTfldval& value) { return textValue(value, file.*Text); },
        .write =
            [](FileOpsObject& file, EXTfldval& value) {
                file.*Text = valueText(value).substr(0, Longest);
                return file.redrawn();
            } };
}

// A number of the control: get answers it, set stores the value as the
// rule maps it and redraws.
template <qlong FileOpsObject::*Number, qlong (*Rule)(qlong)>
constexpr PropertyRow<FileOpsObject> FileOpsObject::numberRow(ECOproperty row, components::Listed listed)
{
    // The rule is applied when storing, so get answers the mapped number: a button style set to 2
    // reads back as 1.
    return { .row = row,
        .read = [](FileOpsObject& file, EXTfldval& value) { return integerValue(value, file.*Number); },
        .write =
            [](FileOpsObject& file, EXTfldval& value) {
                file.*Number = Rule(value.getLong());
                return file.redrawn();
            },
        .listed = listed };
}

// The control's properties, in the order its table lists them. The data
// name and the built-in text properties are the web client's; the back
// colour and the border theme are answered but not listed. Set without a
// value takes an empty one.
constexpr PropertyRow<FileOpsObject> FileOpsObject::kPropertyRows[] = {
    textRow<&FileOpsObject::m_text, 255>(kPropText, 3010, kTypeCharacter, 0x400000),
    { .row = propertyRow(kPropFileOpsDataName, 3003, kTypeCharacter, 0x401000) },
    { .row = propertyRow(kPropJustification, 3011, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFont, 3012, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFontSize, 3013, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFontStyle, 3014, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropFieldStyle, 3015, kTypeBuiltIn), .passOn = true },
    { .row = propertyRow(kPropTextColor, 3016, kTypeBuiltIn), .passOn = true },
    numberRow<&FileOpsObject::m_buttonStyle, buttonStyleOf>(
        propertyRow(kPropButtonStyle, 3002, kTypeInteger, 0x80000, 730, 738)),
    numberRow<&FileOpsObject::m_iconId, sameNumber>(propertyRow(kPropIconId, 3007, kTypeInteger, 0x2000000)),
    { .row = propertyRow(kPropAction, 3001, kTypeInteger, 0x40000, 3101, 3112),
        .read = [](FileOpsObject& file, EXTfldval& value) { return integerValue(value, file.m_action); },
        .write =
            [](FileOpsObject& file, EXTfldval& value) {
                // The number is stored in every case, but an odd one also runs at once unless the
                // control is in design mode or loading: 3 writes immediately, while 2 waits for a
                // click.
                file.m_action = value.getLong();
                if (!file.m_design && !file.m_loading && (file.m_action & 1))
                    file.perform(); // the outcome goes out through the events; the assignment answers 1
                return file.redrawn();
            } },
    textRow<&FileOpsObject::m_creator, 15>(kPropCreator, 3004, kTypeCharacter, 0),
    textRow<&FileOpsObject::m_type, 15>(kPropFileType, 3005, kTypeCharacter, 0),
    { .row = propertyRow(kPropFileName, 3006, kTypeCharacter),
        .read = [](FileOpsObject& file, EXTfldval& value) { return textValue(value, file.m_fileName); },
        .write =
            [](FileOpsObject& file, EXTfldval& value) {
                file.m_fileName = valueText(value).substr(0, 255);
                // An assigned name is not the user's choice, so from here on it goes through
                // confinedPath again.
                file.m_fileNameFromDialog = false;
                return file.redrawn();
            } },
    // The file's data is taken, not read back: get answers 0.
    { .row = propertyRow(kPropFileData, 3018, components::kTypeAny, components::kFlagData),
        .write =
            [](FileOpsObject& file, EXTfldval& value) {
                file.m_fileData = value;
                // Marks the data as changed until the primary data is next set or fetched.
                file.m_dataChanged = true;
                return file.redrawn();
            } },
    textRow<&FileOpsObject::m_title, 255>(kPropTitle, 3008, kTypeCharacter, 0),
    textRow<&FileOpsObject::m_typeList, std::u32string::npos>(kPropTypeList, 3009, kTypeCharacter, 0),
    { .row = propertyRow(kPropReadPath, 3019, kTypeCharacter, components::kFlagData),
        .read = [](FileOpsObject& file, EXTfldval& value) { return textValue(value, file.m_readPath); },
        .write = [](FileOpsObject& file, EXTfldval& value) { return file.setReadPath(valueText(value)); } },
    { .row = propertyRow(kPropSendFinished, 3020, kTypeInteger, components::kFlagData),
        .read = [](FileOpsObject&, EXTfldval& value) { return integerValue(value, 0); },
        .write =
            [](FileOpsObject& file, EXTfldval& value) {
                // Acts as a trigger and stores nothing: 1 or a true boolean raises the event, and
                // reading the property answers 0.
                if (value.getLong() == 1 || value.getBool(nullptr) == 2)
                    file.raise(kEventFinished, nullptr, 0);
                return file.redrawn();
            } },
    { .row = propertyRow(kPropUseFileName, 3021, kTypeBoolean, components::kFlagData),
        .read = [](FileOpsObject& file, EXTfldval& value) -> qlong {
            // Booleans of EXTfldval use 2 for true and 1 for false; the same numbers appear in the
            // method results.
            value.setBool(file.m_useFileName ? 2 : 1);
            return fftBoolean;
        },
        .write =
            [](FileOpsObject& file, EXTfldval& value) {
                file.m_useFileName = value.getLong() == 1;
                return file.redrawn();
            } },
    numberRow<&FileOpsObject::m_readEncoding, mapEncoding>(
        propertyRow(kPropReadEncoding, 3022, kTypeInteger, 0x80000, 1500, 1548)),
    numberRow<&FileOpsObject::m_writeEncoding, mapEncoding>(
        propertyRow(kPropWriteEncoding, 3023, kTypeInteger, 0x80000, 1501, 1548)),
    { .row = propertyRow(kPropBackColor, 0),
        .read = [](FileOpsObject& file,
                    EXTfldval& value) { return integerValue(value, static_cast<qlong>(file.m_backColor)); },
        .listed = components::Listed::No },
    numberRow<&FileOpsObject::m_border, borderOf>(propertyRow(kPropBackgroundTheme, 0), components::Listed::No),
};

std::span<ECOproperty> FileOpsObject::propertyTable()
{
    return components::reportedTable<FileOpsObject>();
}

qlong FileOpsObject::propertyMessage(qlong message, EXTCompInfo* info)
{
    if (const std::optional<qlong> answer = components::answerProperty<FileOpsObject>(
            kPropertyRows, *this, message, info, { .writeEmptyWithoutValue = true }))
        return *answer;
    // Any other id may be assigned; get and set answer 0 for it.
    return message == ECM_CANASSIGNPROPERTY ? 1 : 0;
}

// Marks the whole window for repainting and answers 1, so that a property row can return it
// directly as the result of a successful set.
qlong FileOpsObject::redrawn()
{
    WNDinvalidateRect(m_window, nullptr);
    return 1;
}

// Assigning the path reads the file straight away. Success or failure goes out as an event, and
// the assignment itself answers 1 either way. The path is cut to 255 characters before it is used,
// so the file read is the one the property reads back.
qlong FileOpsObject::setReadPath(const std::u32string& path)
{
    m_readPath = path.substr(0, 255);
    const std::string host = confinedPath(m_readPath);
    const qlong code = m_readPath.empty() ? kCodeEmptyPath
        : host.empty()                    ? refusalCode(m_readPath)
                                          : readFile(host, false);
    if (code == kCodeOk)
        raiseFileEvent(kEventRead, m_readPath, true);
    else
        raiseError(code);
    return redrawn();
}

// ---------------------------------------------------------------- methods

qlong FileOpsObject::methodCall(EXTCompInfo* info)
{
    // A call without parameters information gets id 0, which no case matches, and is answered with
    // 1 by the default.
    const qlong id = info && info->params ? info->params->id : 0;
    const qshort count = ECOgetParamCount(info);
    auto param = [&](qlong number) -> fldval* {
        tag_EXTParamInfo* p = ECOfindParamNum(info, number);
        return p ? p->value : nullptr;
    };
    EXTfldval none;
    // An empty value takes the place of a missing first parameter, so path is then empty and the
    // file methods answer kCodeEmptyPath instead of reading through null.
    EXTfldval first(param(1) ? param(1) : none.getFldVal());
    const std::u32string path = valueText(first);
    EXTfldval result;
    // Most methods answer a number through the code helper; a case that answers something else
    // must change this type as well as the result.
    qshort resultType = fftInteger;
    auto code = [&](qlong c) { result.setLong(c); };
    switch (id) {
    case kReadFile: {
        const std::string host = confinedPath(path);
        qlong c = path.empty() ? kCodeEmptyPath : host.empty() ? refusalCode(path) : readFile(host, false);
        // The data goes to the second parameter only after a successful read, and the parameter is
        // marked as changed so that the caller receives it. m_fileData keeps the same data.
        if (c == kCodeOk && param(2)) {
            EXTfldval target(param(2));
            target = m_fileData;
            ECOsetParameterChanged(info, 2);
        }
        code(c);
        break;
    }
    case kSeparator:
        setText(result, U"/");
        resultType = fftCharacter;
        break;
    case kWriteFile: {
        if (!param(2)) {
            code(kCodeEmptyPath);
            break;
        }
        const std::string host = confinedPath(path);
        EXTfldval data(param(2));
        code(path.empty() ? kCodeEmptyPath : host.empty() ? refusalCode(path) : writeFile(host, data, false));
        break;
    }
    case kCreateDir: {
        // Makes a single level: confinedPath needs the parent to exist, so "a/b" requires "a"
        // first. A folder that is already there reports kCodeExists.
        const std::string host = confinedPath(path);
        if (path.empty())
            code(kCodeEmptyPath);
        else if (host.empty())
            code(refusalCode(path));
        else
            code(mkdir(host.c_str(), 0700) == 0 ? kCodeOk : codeOfErrno(errno));
        break;
    }
    case kFileExists: {
        const std::string host = confinedPath(path);
        struct stat infoStat { };
        // Files and folders both count. A refused name gives the same false as a missing one, with
        // no code to tell them apart.
        result.setBool(!path.empty() && !host.empty() && stat(host.c_str(), &infoStat) == 0 ? 2 : 1);
        resultType = fftBoolean;
        break;
    }
    case kFileList:
        listFolder(path, result, true);
        resultType = fftList;
        break;
    case kOsOperation: {
        EXTfldval second(param(2) ? param(2) : none.getFldVal());
        EXTfldval third(param(3) ? param(3) : none.getFldVal());
        result.setBool(osOperation(path, valueText(second), third.getLong() != 0) ? 2 : 1);
        resultType = fftBoolean;
        break;
    }
    case kTempPath: {
        WCHAR buffer[256] = {};
        const DWORD length = GetTempPathW(256, buffer);
        std::u32string text;
        // GetTempPathW answers the length it would need when the buffer is too small, so the loop
        // is also bounded by the buffer.
        for (DWORD i = 0; i < length && i < 255; ++i)
            text.push_back(buffer[i]);
        setText(result, text);
        resultType = fftCharacter;
        break;
    }
    case kDeleteFile: {
        const std::string host = confinedPath(path);
        struct stat infoStat { };
        if (path.empty())
            code(kCodeEmptyPath);
        else if (host.empty())
            code(refusalCode(path));
        else if (lstat(host.c_str(), &infoStat) != 0)
            code(codeOfErrno(errno));
        else
            code((S_ISDIR(infoStat.st_mode) ? rmdir(host.c_str()) : unlink(host.c_str())) == 0 ? kCodeOk
                                                                                               : codeOfErrno(errno));
        break;
    }
    case kReportError:
        // The first parameter is the message and the second the caption; nothing is shown unless
        // both are given. This case returns without adding a result.
        if (param(1) && param(2)) {
            EXTfldval title(param(2));
            std::u32string message = path;
            std::u32string caption = valueText(title);
            std::u16string m16(message.begin(), message.end());
            std::u16string c16(caption.begin(), caption.end());
            MessageBoxW(
                nullptr, reinterpret_cast<LPCWSTR>(m16.c_str()), reinterpret_cast<LPCWSTR>(c16.c_str()), MB_TASKMODAL);
        }
        return 1;
    case kSplitPath: {
        // Works on the text alone and needs all five parameters, otherwise the answer is 1.
        // "/a/b/c.tar.gz" gives an empty first part, then "/a/b/", "c.tar" and ".gz".
        if (count != 5) {
            code(1);
            break;
        }
        const size_t slash = path.find_last_of(U'/');
        const std::u32string folder = slash == std::u32string::npos ? U"" : path.substr(0, slash + 1);
        std::u32string file = slash == std::u32string::npos ? path : path.substr(slash + 1);
        const size_t dot = file.find_last_of(U'.');
        const std::u32string extension = dot == std::u32string::npos ? U"" : file.substr(dot);
        // The extension has been copied by now; cutting the name earlier would lose it.
        if (dot != std::u32string::npos)
            file = file.substr(0, dot);
        const std::u32string parts[4] = { U"", folder, file, extension };
        for (int i = 0; i < 4; ++i) {
            // The outputs are parameters 2 to 5, so part 0 goes to parameter 2.
            if (fldval* target = param(i + 2)) {
                EXTfldval value(target);
                setText(value, parts[i].substr(0, 255));
                ECOsetParameterChanged(info, static_cast<qshort>(i + 2));
            }
        }
        code(0);
        break;
    }
    default:
        return 1;
    }
    ECOaddParam(info, &result, 0, resultType, 0, 0, 0);
    return 1;
}

namespace {

// Characters that draw nothing or draw as a blank, and so change how the
// text around them reads without showing themselves: direction controls
// (U+202E makes "invoice_\u202Efdp.desktop" read as a PDF), zero-width and
// other format characters, line and paragraph separators, every space
// other than the plain one, the C1 controls, and letters that draw as a
// blank (the braille blank, the Hangul fillers); a long run of them pushes
// a name's real ending out of sight.
bool isMisleading(char32_t c)
{
    // The plain space is left out on purpose of this test, since visibleName shows one or two of
    // them as they are; isBlankLooking adds it for counting runs.
    return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160
        || c == 0x1680 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x2000 && c <= 0x200F)
        || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x2800 || c == 0x3000 || c == 0x3164
        || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB) || c == 0x110BD
        || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3)
        || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool isBlankLooking(char32_t c)
{
    return c == U' ' || isMisleading(c);
}

// Writes at least four hexadecimal digits, lowest first at the front: 0xAD collects D, A, 0, 0 and
// gives "U+00AD". Larger characters get as many digits as they need, such as "U+E0001".
std::u32string codeOf(char32_t c)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    for (char32_t rest = c; rest != 0 || digits.size() < 4; rest >>= 4)
        digits.insert(digits.begin(), kDigits[rest & 0xF]);
    std::u32string out = U"U+";
    out.append(digits.begin(), digits.end());
    return out;
}

// A file name as the question shows it: each character that draws nothing
// or draws as a blank by its code ("<U+202E>"), and a run of more than two
// of them, of any kinds together, by its count and the codes in it ("<60
// blanks>" for plain blanks only, "<60 blanks: U+0020 U+2800>"), so that
// what the user reads is the name the file has.
std::u32string visibleName(const std::u32string& path)
{
    std::u32string out;
    for (size_t i = 0; i < path.size();) {
        if (!isBlankLooking(path[i])) {
            out += path[i++];
            continue;
        }
        // A run is measured over mixed kinds, so alternating different blanks cannot keep it
        // short. A space, U+2800 and a space between "a" and "b" give "a<3 blanks: U+0020
        // U+2800>b".
        size_t run = 1;
        while (i + run < path.size() && isBlankLooking(path[i + run]))
            ++run;
        if (run > 2) {
            std::u32string kinds;
            for (size_t k = i; k < i + run; ++k)
                if (kinds.find(path[k]) == std::u32string::npos)
                    kinds += path[k];
            const std::string count = "<" + std::to_string(run) + " blanks";
            out.append(count.begin(), count.end());
            // Each kind is listed once, in the order in which it first appears; a run of plain
            // spaces needs no list.
            if (kinds != U" ") {
                out += U':';
                for (char32_t kind : kinds)
                    out += U' ' + codeOf(kind);
            }
            out += U'>';
        } else {
            for (size_t k = i; k < i + run; ++k)
                out += path[k] == U' ' ? std::u32string(U" ") : U"<" + codeOf(path[k]) + U">";
        }
        i += run;
    }
    return out;
}

// UTF-16 of the text (characters beyond the first plane as surrogate pairs).
std::u16string utf16Of(const std::u32string& text)
{
    std::u16string out;
    for (char32_t c : text) {
        // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give 0xD83D and the
        // lower ten 0xDE00. Numbers beyond 0x10FFFF have no pair and become U+FFFD.
        if (c > 0xFFFF && c <= 0x10FFFF) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    return out;
}

} // namespace

bool FileOpsObject::osOperation(const std::u32string& path, const std::u32string& operation, bool createProcess)
{
    // Answers true if the file was handed to a program. The verb, the path and the file's
    // existence are checked before the user is asked, so no question appears for a request that
    // would be refused anyway.
    if (path.empty())
        return false;
    // Only the verbs that open a file for the user, and the hosting
    // program started on a file; nothing that prints, runs or otherwise
    // acts on a file the server names.
    // An empty operation opens the file with its associated program, as
    // "open" does.
    const std::u32string verb = upper(operation);
    // This name is compared exactly, while the verbs are compared without regard to case.
    const bool hostingProgram = operation == U"dv_url";
    if (verb != U"OPEN" && verb != U"EDIT" && !verb.empty() && !hostingProgram)
        return false;
    const std::string host = confinedPath(path);
    struct stat infoStat { };
    if (host.empty() || stat(host.c_str(), &infoStat) != 0)
        return false;
    // The user agrees before the server's file is handed to a program, and
    // sees its name as it is.
    const std::u16string p16 = utf16Of(U"Open the file " + visibleName(path) + U" with its program?");
    if (MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(p16.c_str()), u"Open file", MB_YESNO | MB_TASKMODAL) != IDYES)
        return false;
    // The hosting program is decided first, so createProcess has no effect on it.
    if (hostingProgram)
        return startHostingProgram(host);
    // The shell is used for a named verb without createProcess. With createProcess, or with an
    // empty operation, the file goes to launchOrHandOver, where "open" and "edit" make no
    // difference.
    if (!createProcess && !verb.empty())
        return openWithShell(host, verb == U"EDIT");
    return launchOrHandOver(host);
}

// ---------------------------------------------------------------- window messages

namespace {

// The focus frame lies this far inside the window: clear of the button's
// 3D edges and of its text's surroundings.
constexpr qlong kFocusInset = 4;

} // namespace

// Draws the background by style, then the text with an optional icon, then the focus frame. A
// style that draws its own face clears drawContent; the flat style and style 20 fill the area
// themselves.
void FileOpsObject::paint()
{
    WNDpaintStruct state {};
    WNDbeginPaint(m_window, &state);
    HDC dc = state.dc;
    qrect content {};
    WNDgetClientRect(m_window, &content);
    const qcol back = m_backColor == kColorDefault ? kColorButtonFace : m_backColor;
    const qulong look = (m_pressed ? kButtonPressed : 0) | (m_enabled ? 0 : kButtonDisabled);
    auto fill = [&]() {
        GDIsetTextColor(dc, back);
        GDIfillRect(dc, &content, GDIgetStockBrush(4));
    };
    bool drawContent = true;
    switch (m_buttonStyle) {
    case 0:
        fill();
        break;
    case 1:
    case 7:
        GDIdrawSystemPushButton(dc, &content, kColor3dShadow, 0, back, back, m_textSpec.textColor,
            look | (m_buttonStyle == 7 ? kButtonNoTheme : 0));
        break;
    case 4:
        GDIdrawHeadingButton(dc, &content, back, back, look);
        break;
    case 5:
        GDIdrawComboButton(dc, &content, look);
        drawContent = false;
        break;
    case 6:
        GDIdrawSystem3dPushButton(dc, &content, back, back, look | 0x800);
        drawContent = false;
        break;
    case 20:
        fill();
        content.left += 1;
        content.top += 1;
        content.right -= 1;
        content.bottom -= 1;
        // All four edges move by 2, so the content shifts without changing size: 1, 1, 78, 22
        // becomes 3, 3, 80, 24.
        if (m_pressed) {
            content.left += 2;
            content.top += 2;
            content.right += 2;
            content.bottom += 2;
        }
        break;
    default:
        break;
    }
    if (drawContent) {
        void* font = GDIcreateFont(&m_textSpec.fnt, m_textSpec.style);
        void* previousFont = GDIselectObject(dc, font);
        auto* chars = reinterpret_cast<qchar*>(m_text.data());
        const auto length = static_cast<qshort>(std::min<size_t>(m_text.size(), 255));
        const int tw = GDItextWidth(dc, chars, length);
        const int g = GDIfontPart(&m_textSpec.fnt, m_textSpec.style, eGDIfontAscentDescent);
        const int left = static_cast<int>(content.left);
        const int top = static_cast<int>(content.top);
        const int right = static_cast<int>(content.right);
        const int bottom = static_cast<int>(content.bottom);
        int x = left;
        // Centres the text's height: with edges 0 and 23 and a font height of 13, y is (23 - 13 +
        // 1) / 2 = 5. The icon layouts below may replace it.
        int y = top + (bottom - top - g + 1) / 2;
        EXTBMPref icon(m_iconId, 0, m_app);
        qrect image {};
        if (m_iconId)
            icon.getRect(&image, EXTBMPref::getBmpSize(m_iconId));
        // The right and bottom edges belong to the rectangle, so a 16-pixel image spans 0 to 15
        // and needs the added 1.
        const int w = static_cast<int>(image.right - image.left + 1);
        const int h = static_cast<int>(image.bottom - image.top + 1);
        if (m_iconId && !!icon && w > 0) {
            qrect place {};
            // Text and icon are centred as one block with a gap of about 8. With edges 0 and 79,
            // an icon of 16 and a text of 30, the margin is (79 - 16 - 30 - 8) / 2 = 12.
            // Justification 0 puts the text at 13 and the icon at 50; justification 1 puts the
            // icon at 12 and the text at 36. Justification 2 places the icon above the text with a
            // gap of 4.
            switch (m_textSpec.jst) {
            case 0: {
                const int dx = (right - left - w - tw - 8) / 2;
                x = left + dx + 1;
                place = qrect { left + dx + tw + 8, top + (bottom - top - h) / 2, 0, 0 };
                break;
            }
            case 1: {
                const int iconLeft = left + (right - left - w - tw - 8) / 2;
                place = qrect { iconLeft, top + (bottom - top - h) / 2, 0, 0 };
                x = iconLeft + w + 8;
                break;
            }
            case 2: {
                const int dy = (bottom - top - h - g - 4) / 2;
                place = qrect { left + (right - left - w) / 2, top + dy, 0, 0 };
                y = static_cast<int>(place.top) + h + 4;
                x = left + (right - left - tw + 1) / 2;
                break;
            }
            default:
                place = qrect { left, top, 0, 0 };
                y = top;
                break;
            }
            // The cases above set the corner only; the far edges follow from the image size,
            // inclusive again.
            place.right = place.left + w - 1;
            place.bottom = place.top + h - 1;
            icon.draw(dc, &place, EXTBMPref::getBmpSize(m_iconId), ePicModeNormal, m_enabled ? 0 : 1,
                static_cast<qulong>(-1), 0, 0, 0);
        } else {
            // Without an icon, 1 aligns the text right, 2 centres it and anything else aligns it
            // left.
            x = m_textSpec.jst == 1 ? right - tw : m_textSpec.jst == 2 ? left + (right - left - tw + 1) / 2 : left;
        }
        GDIsetTextColor(dc, m_enabled ? m_textSpec.textColor : kColorGreyText);
        GDIdrawText(dc, x, y, chars, length, 0);
        // The font must leave the device context before it is deleted.
        GDIselectObject(dc, previousFont);
        GDIdeleteObject(font);
    }
    // The keyboard's place: a dotted frame inside the button's edges, as
    // the other push buttons draw it; the flat style has no edges to sit in.
    if (m_focused && !m_design && m_buttonStyle != 0) {
        qrect focus {};
        WNDgetClientRect(m_window, &focus);
        focus.left += kFocusInset;
        focus.top += kFocusInset;
        focus.right -= kFocusInset;
        focus.bottom -= kFocusInset;
        // In a window too small for the inset the edges would meet or cross, so no frame is drawn.
        if (focus.right > focus.left && focus.bottom > focus.top)
            GDIdrawFocusRect(dc, &focus);
    }
    WNDendPaint(m_window, &state);
}

// Sets handled to true for messages that end here. Notifications about colours, focus and text
// update the object and then clear it, so that the caller can go on processing them.
qlong FileOpsObject::handleMessage(qlong message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    switch (message) {
    case WM_PAINT:
        paint();
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!m_enabled || m_design)
            return 0;
        // The capture keeps moves and the release coming to this window while the pointer is
        // outside it, which the tracking below depends on.
        WNDsetCapture(m_window, kWNDcaptureMouse);
        m_captured = true;
        m_pressed = true;
        WNDredrawWindow(m_window, nullptr, nullptr, 2);
        return 1;
    case WM_MOUSEMOVE: {
        if (!m_captured)
            return 0;
        qrect client {};
        WNDgetClientRect(m_window, &client);
        // The coordinates are signed 16-bit halves of lParam. During capture they can be negative:
        // 0xFFFB is -5, which would look like a point far to the right without the cast.
        const int x = static_cast<qshort>(lParam & 0xFFFF);
        const int y = static_cast<qshort>((lParam >> 16) & 0xFFFF);
        const bool in = x >= client.left && x <= client.right && y >= client.top && y <= client.bottom;
        // Redraws only when the pointer crosses the edge, not on every move.
        if (in != m_pressed) {
            m_pressed = in;
            WNDredrawWindow(m_window, nullptr, nullptr, 2);
        }
        return 1;
    }
    case WM_LBUTTONUP:
        if (!m_captured)
            return 0;
        WNDreleaseCapture(kWNDcaptureMouse);
        m_captured = false;
        // Releasing outside does nothing, because the last move has already cleared m_pressed. The
        // capture and the pressed face are dropped before perform, which may open a dialog and
        // return much later.
        if (m_pressed) {
            m_pressed = false;
            WNDredrawWindow(m_window, nullptr, nullptr, 2);
            perform();
        }
        return 1;
    case kMsgEnabled:
    case kMsgDisabled:
        m_enabled = message == kMsgEnabled;
        WNDinvalidateRect(m_window, nullptr);
        return 1;
    case kMsgColoursChanged:
        // The present colour is the fallback, so it stays if the window does not answer.
        m_backColor = static_cast<qcol>(hostLong(m_window, kPropBackColor, static_cast<qlong>(m_backColor)));
        WNDinvalidateRect(m_window, nullptr);
        handled = false;
        return 0;
    case kMsgFocus:
        if (m_focused != (wParam != 0)) {
            m_focused = wParam != 0;
            WNDinvalidateRect(m_window, nullptr);
        }
        handled = false;
        return 0;
    case kMsgTextSpec:
        // The font, style, justification and colour are copied, so nothing keeps pointing at the
        // sender's structure; a null pointer leaves the look unchanged.
        if (const auto* textLook = reinterpret_cast<const GDItextSpecStruct*>(lParam)) {
            m_textSpec.fnt = textLook->fnt;
            m_textSpec.style = textLook->style;
            m_textSpec.jst = textLook->jst;
            m_textSpec.textColor = textLook->textColor;
        }
        WNDinvalidateRect(m_window, nullptr);
        handled = false;
        return 0;
    default:
        break;
    }
    handled = false;
    return 0;
}

} // namespace cabrold
