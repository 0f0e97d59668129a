#include "instance/control_download.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/replacing_file.h"
#include "components/component_library.h"
#include "instance/file_writes.h"
#include "instance/form_cache.h"
#include "instance/request_protocol.h"
#include "instance/result_interpreter.h"
#include "instance/runtime_lock.h"
#include "instance/tulb_inst.h"
#include "tulbgui/drawing.h"
#include "tulbgui/uncompress.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/data_folder.h"
#include "vx/library_file.h"
#include "vx/path.h"
#include "vx/resource_file.h"
#include "vx/win_module.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"

namespace {

// Module kinds of the check list.
enum ModuleKind : qlong { kKindComponent = 0, kKindHost = 1, kKindGui = 2, kKindMain = 3, kKindExecutive = 4 };

// Columns of the download list kept in the instance: the name as the
// server spelled it, the file identifier, the unpacked size, the target
// path, the announced version and the kind.
constexpr qshort kLineName = 1;
constexpr qshort kLineFileId = 2;
constexpr qshort kLineSize = 3;
constexpr qshort kLineTarget = 4;
constexpr qshort kLineVersion = 5;
constexpr qshort kLineKind = 6;
constexpr qshort kLineColumns = 6;

// The string of a library's version and the machine a library is made
// for (vx/library_file.h).
using vx::kThisMachine;
using vx::kVersionString;
// Object kinds that name no component library.
constexpr qlong kObjectKindsWithoutLibrary[] = { 27, 72, 999 };
// Columns of the form definition and of an object's attribute row.
constexpr qshort kDefinitionMethods = 5;
constexpr qshort kDefinitionObjects[] = { 8, 4 };
constexpr qshort kObjectAttributes = 5;
constexpr qshort kAttributeKind = 2;
// Texts of the question.
constexpr qlong kTextNeedDownload = 2905;
constexpr qlong kTextPressOk = 2906;
constexpr qlong kTextTitle = 2907;
constexpr qlong kTextRestart = 2909;
constexpr qlong kTextServerTooOld = 2910;
constexpr qlong kTextUncheckedSource = 2912;
constexpr qlong kTextFromServer = 2913;
// The first bytes of a downloaded file's content are skipped; bytes 8-11
// give the length N of the file that follows from byte 12.
constexpr size_t kFileHeader = 12;
constexpr size_t kFileLengthAt = 8;
// The side folder of new core modules (in the per-user data folder: the
// plug-in's folder is written only by the updater) and the updater, a
// program of the plug-in's folder (programs here have no suffix).
constexpr char kSideFolder[] = "vimoxnew";
constexpr char kUpdaterName[] = "vxupdate";
constexpr int kUpdaterMaxFiles = 10;
// The window message the first captured window gets after a question.

void setAscii(strxxx& out, const char* text)
{
    out.set();
    out.setcset(kCsetStandard);
    for (const char* p = text; *p; ++p)
        out.concat(static_cast<qulong>(static_cast<unsigned char>(*p)), kCsetStandard);
}

std::string asciiOf(const strxxx& text)
{
    std::string out;
    for (qshort i = 1; i <= text.length(); ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The loader's rule for a module name from the server: letters, digits and
// "_" only, so it can never name a file outside the plug-in's folder.
bool isBareName(const std::string& name)
{
    if (name.empty() || name.size() > 80)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The folder of the host module (with its trailing separator) and the
// module's own name without folder and extension.
bool hostModule(tTULBinst& inst, std::string& folder, std::string& name)
{
    WCHAR path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(inst.host().module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const std::string full = vx::pathToHost(std::u16string_view(reinterpret_cast<const char16_t*>(path), length));
    const size_t slash = full.rfind('/');
    folder = slash == std::string::npos ? std::string("./") : full.substr(0, slash + 1);
    name = slash == std::string::npos ? full : full.substr(slash + 1);
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return true;
}

// The file of a module in a folder: its name with the platform's library
// suffix, found without regard to case.
std::string moduleFile(const std::string& folder, const std::string& name)
{
    std::string exact = folder + name + ".so";
    if (::access(exact.c_str(), F_OK) == 0)
        return exact;
    std::string folded = folder + lower(name) + ".so";
    if (::access(folded.c_str(), F_OK) == 0)
        return folded;
    return exact;
}

struct Version {
    qlong major = 0;
    qlong minor = 0;
};

qlong parseNumber(const std::string& text)
{
    qlong value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 0xFFFF)
            return 0xFFFF;
    }
    return value;
}

// "7.15" -> 7 and 15; a text without "." gives 0 and 0.
Version splitVersion(const std::string& text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return {};
    return { parseNumber(text.substr(0, dot)), parseNumber(text.substr(dot + 1)) };
}

bool notOlder(const Version& local, const Version& server)
{
    return local.major > server.major || (local.major == server.major && local.minor >= server.minor);
}

// The version string of a library file, read without loading it,
// normalised ("VER 7 15 ..." -> "7.15"); empty when it has none.
std::string fileVersion(const std::string& path)
{
    const std::u16string wide = vx::pathFromHost(path);
    char16_t text[257] = {};
    const int n = vxReadResourceStringFromFile(
        reinterpret_cast<LPCWSTR>(wide.c_str()), kVersionString, reinterpret_cast<LPWSTR>(text), 257);
    if (n <= 0)
        return std::string();
    str255 version;
    version.set(reinterpret_cast<const qoschar*>(text), static_cast<qshort>(n), kCsetStandard);
    version.setcset(kCsetStandard);
    normaliseVersion(version);
    return asciiOf(version);
}

std::string normalisedText(const std::string& raw)
{
    str255 text;
    setAscii(text, raw.c_str());
    normaliseVersion(text);
    return asciiOf(text);
}

// The local version of a module by its kind; empty when it cannot be read.
std::string localVersion(tTULBinst& inst, qlong kind, const std::string& path)
{
    str255 text;
    switch (kind) {
    case kKindHost:
        hostRequest(inst, cTULBhostVersionText, &text, 0, 0);
        normaliseVersion(text);
        return text.length() ? asciiOf(text) : std::string();
    case kKindGui: {
        qchar chars[256] = {};
        const qshort n = GDIreadVersion(chars, 255);
        if (n <= 0)
            return std::string();
        text.set(chars, n, kCsetStandard);
        normaliseVersion(text);
        return asciiOf(text);
    }
    case kKindMain:
        rstr(kVersionString, text);
        normaliseVersion(text);
        return asciiOf(text);
    default:
        // Component libraries and, without a link to ask, the executive:
        // the version string of the file.
        return fileVersion(path);
    }
}

std::string cellText(lsttype& list, qlong row, qshort column)
{
    fldval cell;
    str255 text;
    if (list.getColVal(row, column, fftCharacter, 0, cell) == 0)
        cell.getText(text, qfalse);
    return asciiOf(text);
}

qlong cellLong(lsttype& list, qlong row, qshort column)
{
    fldval cell;
    if (list.getColVal(row, column, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

// The list a cell holds (the cell keeps it), or null.
lsttype* cellList(lsttype& list, qlong row, qshort column, fldval& holder)
{
    if (list.getColVal(row, column, fftList, 0, holder) != 0 || holder.kind != kStoreList)
        return nullptr;
    return holder.data.list;
}

struct CheckLine {
    std::string name;
    qlong kind = 0;
};

bool listed(const std::vector<CheckLine>& lines, const std::string& name)
{
    for (const CheckLine& line : lines)
        if (lower(line.name) == lower(name))
            return true;
    return false;
}

// The modules the form needs: the core modules, then the libraries its
// objects name.
std::vector<CheckLine> checkList(tTULBinst& inst, lsttype* definition, const std::string& hostName)
{
    std::vector<CheckLine> lines { { hostName, kKindHost }, { "tulbgui", kKindGui }, { "tulbmain", kKindMain } };
    bool methods = false;
    if (definition) {
        fldval holder;
        lsttype* table = cellList(*definition, 1, kDefinitionMethods, holder);
        methods = table && table->rowCnt() > 0;
    }
    if (inst.execLink() || methods)
        lines.push_back({ "tulbexec", kKindExecutive });
    if (!definition)
        return lines;
    for (qshort column : kDefinitionObjects) {
        fldval objectsHolder;
        lsttype* objects = cellList(*definition, 1, column, objectsHolder);
        for (qlong object = 1; objects && object <= objects->rowCnt(); ++object) {
            fldval attributesHolder;
            lsttype* attributes = cellList(*objects, object, kObjectAttributes, attributesHolder);
            if (!attributes)
                continue;
            const qlong kind = cellLong(*attributes, 1, kAttributeKind);
            bool noLibrary = false;
            for (qlong without : kObjectKindsWithoutLibrary)
                noLibrary = noLibrary || kind == without;
            const std::string library = cellText(*attributes, 1, tulb_form::kAttrLibrary);
            if (!noLibrary && !library.empty() && !listed(lines, library))
                lines.push_back({ library, kKindComponent });
        }
    }
    return lines;
}

lsttype* newDownloadList()
{
    qshort err = 0;
    auto* list = new (std::nothrow) lsttype(listOrdinary, &err);
    if (!list)
        return nullptr;
    for (qshort column = 1; err == 0 && column <= kLineColumns; ++column)
        if (!list->addCol(fftNone, 0, 0, nullptr))
            err = 1;
    if (err != 0) {
        delete list;
        return nullptr;
    }
    return list;
}

void putText(lsttype& list, qlong row, qshort column, const std::string& text)
{
    str255 value;
    setAscii(value, text.c_str());
    fldval cell;
    cell.setChar(value, 0);
    list.putColVal(row, column, cell);
}

void putLong(lsttype& list, qlong row, qshort column, qlong number)
{
    fldval cell;
    cell.setLong(number);
    list.putColVal(row, column, cell);
}

void dropDownload(tTULBinst& inst)
{
    delete inst.download().list;
    inst.download().list = nullptr;
    inst.download().total = 0;
}

// Asks the user (OK and Cancel unless ask is false); true for OK.
bool askUser(tTULBinst& inst, const strxxx& title, const strxxx& text, bool ask)
{
    if (!inst.host().errorProc)
        return false;
    void* mouseCapture = WNDgetCapture(kWNDcaptureMouse);
    void* keyboardCapture = WNDgetCapture(kWNDcaptureKeyboard);
    if (mouseCapture || keyboardCapture)
        WNDreleaseCapture(static_cast<qshort>(kWNDcaptureMouse | kWNDcaptureKeyboard));
    str255 titleCopy(title);
    str255 textCopy(text);
    const qbyte answer = inst.host().errorProc(titleCopy.cstring(titleCopy.getcset()),
        textCopy.cstring(textCopy.getcset()), inst.host().userData, ask ? 1 : 0);
    if (mouseCapture)
        WNDsetCapture(mouseCapture, kWNDcaptureMouse);
    if (keyboardCapture)
        WNDsetCapture(keyboardCapture, kWNDcaptureKeyboard);
    void* first = mouseCapture ? mouseCapture : keyboardCapture;
    if (first)
        SendMessageW(static_cast<HWND>(first), kMsgCaptureRestored, 0, 0);
    return ask && answer != 0;
}

// Asks the server for file line (type 17 with row 30); false when the
// request could not be sent (error 5 is then shown).
bool requestFile(tTULBinst& inst, qlong line)
{
    lsttype& list = *inst.download().list;
    list.setCurRow(line);
    std::unique_ptr<TULBrequest> request = newRequest(inst, false, false);
    const qlong row = request->addRow(cTULBrowControlDownload);
    if (row) {
        request->putLong(row, 2, cellLong(list, line, kLineFileId));
        request->putLong(row, 3, 1);
        str255 name;
        setAscii(name, cellText(list, line, kLineName).c_str());
        fldval value;
        value.setChar(name, 0);
        request->putValue(row, 4, value);
    }
    const qlong err = sendRequest(inst, cTULBmessControlDownload, request.get(), 0);
    if (err == 0)
        return true;
    inst.exchange().lastError = cTULBerrDownloadRequest;
    reportLastError(inst);
    return false;
}

// The control check; true when a download was started. declined is set
// when the user refused (or could not be offered) a needed download.
bool controlCheck(tTULBinst& inst, lsttype* definition, fldval& versionData, bool& declined)
{
    declined = false;
    inst.download().updatingCore = false;
    dropDownload(inst);
    std::string folder;
    std::string hostName;
    if (!hostModule(inst, folder, hostName))
        return false;
    const std::vector<CheckLine> lines = checkList(inst, definition, hostName);

    qlong dataLength = 0;
    qbyte* data = versionData.type == fftBinary ? versionData.getData(dataLength) : nullptr;
    qshort err = 0;
    lsttype* versions = data && dataLength > 0 ? new (std::nothrow) lsttype(data, dataLength, &err) : nullptr;
    if (!versions || err != 0) {
        delete versions;
        declined = dataLength > 0;
        return false;
    }

    bool serverTooOld = false;
    std::string names;
    for (const CheckLine& line : lines) {
        if (line.kind == kKindComponent && inst.download().updatingCore)
            break;
        qlong found = 0;
        for (qlong row = 1; row <= versions->rowCnt() && !found; ++row)
            if (lower(cellText(*versions, row, 1)) == lower(line.name))
                found = row;
        if (!found)
            continue;
        fldval infoHolder;
        lsttype* info = cellList(*versions, found, 2, infoHolder);
        if (!info || info->rowCnt() < 1)
            continue;
        const std::string serverText = normalisedText(cellText(*info, 1, 3));
        if (cellText(*info, 1, 3).empty())
            continue;
        const std::string spelled = cellText(*versions, found, 1);
        // A name the loader would refuse is never fetched or written.
        if (!isBareName(spelled))
            continue;
        const Version server = splitVersion(serverText);
        const bool core = line.kind != kKindComponent;
        const std::string local = moduleFile(folder, core ? line.name : spelled);
        if (::access(local.c_str(), F_OK) == 0) {
            const std::string localText = localVersion(inst, line.kind, local);
            if (localText.empty()) {
                inst.exchange().lastError = cTULBerrVersionRead;
                str255 argument;
                setAscii(argument, (line.name + ".DLL").c_str());
                reportLastError(inst, &argument);
                inst.exchange().lastError = 0;
                continue;
            }
            if (notOlder(splitVersion(localText), server))
                continue;
        }
        if (server.major < 4)
            serverTooOld = true;
        if (!inst.download().list && !(inst.download().list = newDownloadList()))
            break;
        lsttype& list = *inst.download().list;
        if (list.addRow() != 0)
            break;
        const qlong at = list.rowCnt();
        const std::string target
            = core ? std::string(vxDataFolder()) + "/" + kSideFolder + "/" + lower(spelled) + ".so" : local;
        putText(list, at, kLineName, spelled);
        putLong(list, at, kLineFileId, cellLong(*info, 1, 4));
        putLong(list, at, kLineSize, cellLong(*info, 1, 1));
        putText(list, at, kLineTarget, target);
        putText(list, at, kLineVersion, serverText);
        putLong(list, at, kLineKind, line.kind);
        inst.download().total += cellLong(*info, 1, 2) + 100;
        if (core && server.major >= 4)
            inst.download().updatingCore = true;
        names += (names.empty() ? "" : ",") + spelled;
    }
    delete versions;
    if (!inst.download().list)
        return false;

    str255 title;
    rstr(kTextTitle, title);
    str255 text;
    bool ask = true;
    if (serverTooOld) {
        rstr(kTextServerTooOld, text);
        ask = false;
    } else {
        rstr(kTextNeedDownload, text);
        str255 list;
        setAscii(list, names.c_str());
        text.concat(list);
        // The server the code comes from, by name: the user answers for
        // that server, not for the page.
        str255 host;
        const qlong saved = inst.exchange().lastError;
        hostRequest(inst, cTULBhostServerHost, &host, 0, 0);
        inst.exchange().lastError = saved;
        if (host.length()) {
            str255 from;
            rstr(kTextFromServer, from);
            from.insertstr(host);
            text.concat(from);
        }
        str255 press;
        rstr(kTextPressOk, press);
        text.concat(press);
        if (inst.download().updatingCore) {
            str255 restart;
            rstr(kTextRestart, restart);
            text.concat(restart);
        }
    }
    const bool agreed = askUser(inst, title, text, ask);
    if (!agreed || !requestFile(inst, 1)) {
        declined = true;
        inst.download().updatingCore = false;
        dropDownload(inst);
        return false;
    }
    return true;
}

// Whether the host carried the result being handled over a connection
// whose peer it checked. The answer is the host's; a failed or unknown
// request is an ordinary "no", never an error of the exchange.
bool carriedOverCheckedConnection(tTULBinst& inst)
{
    qlong checked = 0;
    const qlong saved = inst.exchange().lastError;
    hostRequest(inst, cTULBhostCheckedTransport, &checked, 4, 0);
    inst.exchange().lastError = saved;
    return checked == 1;
}

// SHA-256 of the bytes in lower-case hexadecimal; empty when it cannot be
// worked out.
std::string sha256Hex(const qbyte* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes, length, digest, &size, EVP_sha256(), nullptr) != 1)
        return std::string();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0xF];
    }
    return out;
}

// Whether the user listed the digest for the module: the key of the
// module's lower-case name in [TrustedControls] of the settings file
// platform.ini holds one or more digests in hexadecimal, separated by
// commas or blanks, in any case.
bool digestListed(const std::string& module, const std::string& digest)
{
    if (digest.empty())
        return false;
    const std::u16string key(module.begin(), module.end());
    char16_t value[4096] = {};
    const DWORD length = GetPrivateProfileStringW(u"TrustedControls", reinterpret_cast<LPCWSTR>(key.c_str()), u"",
        reinterpret_cast<LPWSTR>(value), 4096, u"platform.ini");
    std::string listed;
    for (DWORD i = 0; i <= length && i < 4096; ++i) {
        const char16_t c = i < length ? value[i] : u',';
        if (c == u',' || c == u' ' || c == u'\t' || c == u';') {
            if (listed == digest)
                return true;
            listed.clear();
        } else if (c >= u'A' && c <= u'Z') {
            listed += static_cast<char>(c - u'A' + 'a');
        } else {
            listed += c < 0x80 ? static_cast<char>(c) : '?';
        }
    }
    return false;
}

bool isElfLibraryForThisMachine(const std::vector<qbyte>& bytes, size_t from, size_t length)
{
    if (length < sizeof(Elf64_Ehdr))
        return false;
    Elf64_Ehdr header {};
    std::memcpy(&header, bytes.data() + from, sizeof header);
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64
        && header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_type == ET_DYN && header.e_machine == kThisMachine;
}

// Writes the file of the current download line from row 31's data: unpacks
// it, takes the library from byte 12 (N bytes, N at byte 8), checks where
// it came from, checks it in a temporary file beside the target and renames
// it over the target. A library refused for where it came from sets
// refusedDigest to its SHA-256, for the user's list.
bool writeFile(tTULBinst& inst, lsttype& rows, qlong row, std::string& refusedDigest)
{
    lsttype& list = *inst.download().list;
    const qlong line = list.curRow();
    const qlong announced = cellLong(list, line, kLineSize);
    fldval cell;
    if (rows.getColVal(row, 2, fftBinary, 0, cell) != 0 || announced < static_cast<qlong>(kFileHeader) + 1
        || announced > kGDIuncompressMaxSize)
        return false;
    qlong packedLength = 0;
    qbyte* packed = cell.getData(packedLength);
    std::vector<qbyte> bytes;
    try {
        bytes.resize(static_cast<size_t>(announced));
    } catch (...) {
        // Out of memory (or a length too large to hold): the control is not unpacked.
        return false;
    }
    // The capacity is the announced size: a stream that unpacks to more
    // does not fit and fails.
    qlong unpacked = announced;
    if (!packed || !GDIuncompress(bytes.data(), unpacked, packed, packedLength) || unpacked < 13)
        return false;
    const uint32_t n = static_cast<uint32_t>(bytes[kFileLengthAt])
        | (static_cast<uint32_t>(bytes[kFileLengthAt + 1]) << 8)
        | (static_cast<uint32_t>(bytes[kFileLengthAt + 2]) << 16)
        | (static_cast<uint32_t>(bytes[kFileLengthAt + 3]) << 24);
    if (static_cast<uint64_t>(n) > static_cast<uint64_t>(unpacked) - kFileHeader)
        return false;
    if (!isElfLibraryForThisMachine(bytes, kFileHeader, n))
        return false;
    const std::string digest = sha256Hex(bytes.data() + kFileHeader, n);
    if (!carriedOverCheckedConnection(inst)) {
        if (!digestListed(lower(cellText(list, line, kLineName)), digest)) {
            refusedDigest = digest.empty() ? std::string("?") : digest;
            return false;
        }
    }
    // A core module waits in the side folder for the updater under a name
    // that carries the digest of the bytes checked here ("tulbmain.<sha-256>.so"):
    // the updater installs only bytes of that digest, so a file put in the
    // side folder in its place is refused.
    std::string target = cellText(list, line, kLineTarget);
    if (cellLong(list, line, kLineKind) != kKindComponent) {
        if (digest.empty() || target.size() < 3 || target.compare(target.size() - 3, 3, ".so") != 0)
            return false;
        target.insert(target.size() - 3, "." + digest);
        putText(list, line, kLineTarget, target);
        // A path too long for the list's text is not written at all.
        if (cellText(list, line, kLineTarget) != target)
            return false;
    }

    const size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string folder = target.substr(0, slash);
    if (::access(folder.c_str(), F_OK) != 0 && ::mkdir(folder.c_str(), 0700) != 0)
        return false;
    // Written beside the target under a fresh name, never through a link,
    // and renamed over it once checked; removed on any failure.
    vxfile::ReplacingFile file;
    if (file.open(target) != 0)
        return false;
    bool ok = ::fchmod(file.descriptor(), 0700) == 0 && writeAll(file.descriptor(), bytes.data() + kFileHeader, n);
    // The version string, read from the file without loading it, must be
    // the one the server announced.
    ok = ok && fileVersion(file.temporary()) == cellText(list, line, kLineVersion);
    return ok && file.commit() == 0;
}

// Shows error 6 once, with the module's name and, for a library refused
// for where it came from, the reason and its digest. The error is then
// done with: the download ends and the page goes on.
void reportWriteError(tTULBinst& inst, const std::string& refusedDigest)
{
    lsttype& list = *inst.download().list;
    str255 argument;
    setAscii(argument, (lower(cellText(list, list.curRow(), kLineName)) + ".dll").c_str());
    inst.exchange().lastError = cTULBerrDownloadWrite;
    if (refusedDigest.empty()) {
        reportLastError(inst, &argument);
    } else {
        // Error 6's text and the reason go out as one text, the way a text
        // of the server's is shown.
        str255 text;
        rstr(cTULBerrTextBase + cTULBerrDownloadWrite, text);
        text.insertstr(argument);
        str255 reason;
        rstr(kTextUncheckedSource, reason);
        str255 digest;
        setAscii(digest, refusedDigest.c_str());
        reason.insertstr(digest);
        str255 gap;
        setAscii(gap, "\r\r");
        text.concat(gap);
        text.concat(reason);
        if (!inst.serverSession().serverErrorText)
            inst.serverSession().serverErrorText = std::make_unique<str255>();
        inst.serverSession().serverErrorText->set(text);
        inst.exchange().lastError = cTULBerrServer;
        reportLastError(inst);
    }
    inst.exchange().lastError = 0;
}

// Host request 109 with the targets of all files and the updater's path.
void startUpdater(tTULBinst& inst)
{
    lsttype& list = *inst.download().list;
    std::string folder;
    std::string hostName;
    hostModule(inst, folder, hostName);
    std::vector<std::vector<qchar>> texts;
    auto textOf = [](const std::string& text) {
        std::vector<qchar> chars(text.begin(), text.end());
        chars.push_back(0);
        return chars;
    };
    const qlong count = list.rowCnt() < kUpdaterMaxFiles ? list.rowCnt() : kUpdaterMaxFiles;
    for (qlong line = 1; line <= count; ++line)
        texts.push_back(textOf(cellText(list, line, kLineTarget)));
    const std::vector<qchar> updater = textOf(folder + kUpdaterName);
    TULBupdaterRecord record {};
    record.count = static_cast<uint16_t>(count);
    for (size_t i = 0; i < texts.size(); ++i)
        record.paths[i] = texts[i].data();
    record.updater = updater.data();
    hostRequest(inst, cTULBhostRunUpdater, &record, 4, 0);
}

} // namespace

qlong controlCheckPass(tTULBinst& inst, lsttype& rows, qlong type, TULBformCache* cache, bool& deferred)
{
    deferred = false;
    bool session = type == cTULBmessOpenFormResult || type == cTULBmessOpenSubformResult;
    qlong formRow = 0;
    bool fromCache = false;
    bool versionsPresent = false;
    fldval versions;
    for (qlong row = 1; row <= rows.rowCnt() && !(session && formRow && versionsPresent); ++row) {
        const qlong code = cellLong(rows, row, 1);
        if (code == kResultForm || code == kResultFormCached || code == kResultPackedForm) {
            if (!formRow) {
                formRow = row;
                fromCache = code == kResultFormCached;
            }
        } else if (code == kResultSession) {
            inst.serverSession().sessionId1 = cellLong(rows, row, 2);
            inst.serverSession().sessionId2 = cellLong(rows, row, 3);
            inst.serverSession().secure = cellLong(rows, row, 4) != 0 ? 1 : 0;
            session = true;
        } else if (code == kResultControlVersions && !versionsPresent) {
            // A cell read from a row may point into the row's buffer, which
            // the next row read replaces.
            rows.getColVal(row, 2, fftBinary, 0, versions);
            versions.makeOwnCopy();
            versionsPresent = true;
            inst.serverSession().versionsPresent = 1;
        }
    }
    if (!session || !formRow || !versionsPresent)
        return 0;

    fldval definition;
    if (fromCache) {
        if (!cache || !cache->cell(kResultForm, 3, definition))
            return 0; // the main pass reports the missing definition
    } else {
        rows.getColVal(formRow, 3, fftList, kSubtypeSingleRow, definition);
        definition.makeOwnCopy();
    }
    lsttype* definitionList = definition.kind == kStoreList ? definition.data.list : nullptr;
    bool declined = false;
    if (controlCheck(inst, definitionList, versions, declined)) {
        qshort err = 0;
        auto* held = new (std::nothrow) lsttype(rows, &err);
        if (held && err == 0) {
            delete inst.exchange().deferredResult;
            inst.exchange().deferredResult = held;
            inst.exchange().deferredType = type;
            deferred = true;
            return 0;
        }
        delete held;
        dropDownload(inst);
        declined = true;
    }
    if (!declined)
        return 0;
    inst.exchange().lastError = cTULBerrDownloadDeclined;
    disconnectInstance(inst, 0);
    inst.exchange().disconnected = true;
    inst.exchange().lastError = cTULBerrDownloadDeclined;
    return inst.exchange().lastError;
}

void controlFileArrived(tTULBinst& inst, lsttype& rows, qlong row)
{
    if (!inst.download().list || !inst.exchange().deferredResult)
        return;
    lsttype& list = *inst.download().list;
    std::string refusedDigest;
    const bool written = writeFile(inst, rows, row, refusedDigest);
    if (!written)
        reportWriteError(inst, refusedDigest);
    if (written && list.curRow() < list.rowCnt() && requestFile(inst, list.curRow() + 1))
        return;

    // The last file (or a failure): the held-back result is interpreted
    // now (a failed file leaves its form without the component), or, after
    // a core update, the updater is started instead.
    lsttype* held = inst.exchange().deferredResult;
    const eTULBmess heldType = static_cast<eTULBmess>(inst.exchange().deferredType);
    if (inst.download().updatingCore) {
        startUpdater(inst);
        inst.download().updatingCore = false;
    } else {
        // The result stays marked as held back while it is interpreted, so
        // that no second control check runs on it. A failed file was shown
        // already; what the interpretation finds is the error now.
        inst.exchange().lastError = 0;
        const std::unique_ptr<TULBformCache> cache = formCacheForAnswer(inst);
        const qlong err = interpretResultRows(inst, *held, heldType, cache.get());
        if (err != 0)
            formCacheDrop(inst, cache.get());
        else
            formCacheStore(inst, cache.get(), held);
    }
    inst.serverSession().cacheKey.reset();
    dropDownload(inst);
    delete inst.exchange().deferredResult;
    inst.exchange().deferredResult = nullptr;
    inst.exchange().deferredType = 0;
}

void controlDownloadInfo(tTULBinst& inst, qchar* buffer, qshort capacity, qbyte* last, qlong* total)
{
    if (last)
        *last = 0;
    if (total)
        *total = 0;
    if (buffer && capacity > 0)
        buffer[0] = 0;
    if (!inst.download().list)
        return;
    lsttype& list = *inst.download().list;
    const std::string name = cellText(list, list.curRow(), kLineName);
    if (buffer && capacity > 0) {
        const size_t room = static_cast<size_t>(capacity - 1);
        size_t i = 0;
        for (; i < name.size() && i < room; ++i)
            buffer[i] = static_cast<qchar>(static_cast<unsigned char>(name[i]));
        buffer[i] = 0;
    }
    if (last)
        *last = list.curRow() >= list.rowCnt() ? 1 : 0;
    if (total)
        *total = inst.download().total;
}
