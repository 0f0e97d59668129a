// The environment of the external: its lifetime, texts, settings in the
// registry of the current user, the bean list kept there between runs, the
// search path list, jar time stamps and the commands of the host.

#include "hurlen.h"

#include "vx/handles.h"
#include "vx/win32.h"
#include "vx/win_commdlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace hurlen {

namespace {

// Holds the process's single Environment. The slot is null until createEnvironment fills it and
// again after destroyEnvironment moves the object out, so environment() returning null means "not
// connected". The static lives inside the function, so it is built on first use.
std::unique_ptr<Environment>& environmentSlot()
{
    static std::unique_ptr<Environment> slot;
    return slot;
}

std::string settingsKey(bool cache)
{
    return "Software\\" + resourceText(2) + "\\" + resourceText(1) + " " + resourceText(5) + "\\"
        + resourceText(cache ? 11 : 10);
}

// Creates the key when it does not exist yet, so even a read leaves the key behind. The caller
// owns the handle and has to close it; null means the registry refused.
HKEY openKey(bool cache)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey(cache).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Returns false and leaves out untouched when the key or the value is missing or the data does not
// fit in the buffer. Callers use false to mean "not stored", for example to detect the first run
// or the end of the numbered rows.
bool readValue(bool cache, const std::string& name, std::string& out)
{
    HKEY key = openKey(cache);
    if (!key)
        return false;
    char buffer[2048] = {};
    // One byte less than the zeroed buffer, so a terminator follows even data stored without one.
    // At most 2047 bytes can be read; a longer value makes the query fail.
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const bool ok
        = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    // The stored size normally counts the terminator, so strnlen cuts the text at the first zero
    // byte, or at size if there is none.
    if (ok)
        out.assign(buffer, strnlen(buffer, std::min<size_t>(size, sizeof buffer - 1)));
    return ok;
}

void writeValue(bool cache, const std::string& name, const std::string& value)
{
    if (HKEY key = openKey(cache)) {
        // The length includes the terminating zero, as REG_SZ data requires.
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
            static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
}

// False also when the value does not exist; saveBeanList relies on this to stop its deletion loop.
bool deleteValue(const std::string& name)
{
    HKEY key = openKey(false);
    if (!key)
        return false;
    // Widens byte by byte, which is exact for the decimal row numbers this is called with.
    std::u16string wide(name.begin(), name.end());
    const bool ok = RegDeleteValueW(key, reinterpret_cast<LPCWSTR>(wide.c_str())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

std::string defaultJarFolder()
{
    return hostFolder() + resourceText(102);
}

bool fileOpens(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// The folder has no trailing separator: "/x/beans/a.jar" gives "/x/beans", while a bare "a.jar"
// gives an empty text, which findPath finds in no list.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Empty pieces are dropped: "a;;b;" gives "a" and "b". At the last piece end is list.size(), so
// start becomes size + 1 and the loop ends; an empty list yields no entries.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

// The folder picker: the classic open dialog, which answers a folder.
// Empty when the user cancels.
std::string pickFolder()
{
    const std::string title = resourceText(823);
    std::u16string wideTitle(title.begin(), title.end());
    std::u16string buffer(1024, u'\0');
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrTitle = wideTitle.c_str();
    dialog.Flags = OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    if (!vxGetOpenFileNameW(&dialog))
        return std::string();
    std::string folder;
    for (char16_t c : buffer) {
        if (c == u'\0')
            break;
        // The rest of the program handles paths as byte strings, so a code unit below 256 becomes
        // one byte and a higher one becomes '?'.
        folder.push_back(c < 256 ? static_cast<char>(c) : '?');
    }
    return folder;
}

Environment* environment()
{
    return environmentSlot().get();
}

// Recursive, so a thread that already holds it may call a function that takes it again, such as
// controlOfWindow.
std::recursive_mutex& controlLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// A second call while an environment exists does nothing, so repeated connects share the same one.
void createEnvironment()
{
    if (environmentSlot())
        return;
    auto e = std::make_unique<Environment>();
    // Texts 21000 to 21006 are pieces of one long list, joined in the order of their ids and cut
    // at 1023 bytes.
    for (qlong id = 21000; id <= 21006; ++id)
        e->reserved += resourceText(id);
    if (e->reserved.size() > 1023)
        e->reserved.resize(1023);
    // The handle table gets the raw pointer. Moving the unique_ptr into the slot afterwards does
    // not move the object, so the registered address stays valid.
    e->handle = vxHandleRegister(kEnvironmentKind, e.get());
    environmentSlot() = std::move(e);
}

// Takes the controls out of the shared list first, then disposes of the beans, and frees the
// environment last. The slot stays filled while the beans are disposed of, and a call without an
// environment returns at once.
void destroyEnvironment()
{
    std::unique_ptr<Environment> e;
    std::vector<BeanControl*> controls;
    {
        std::lock_guard<std::recursive_mutex> lock(controlLock());
        if (!environmentSlot())
            return;
        // The swap and the unregistering happen under one lock, so another thread holding the lock
        // sees either the full list or none of it. The disposal below runs without the lock, as in
        // destroyControl.
        controls.swap(environmentSlot()->controls);
        for (BeanControl* c : controls)
            vxHandleUnregister(kControlKind, c->handle);
    }
    for (BeanControl* c : controls) {
        disposeBean(*c);
        delete c;
    }
    e = std::move(environmentSlot());
    vxHandleUnregister(kEnvironmentKind, e->handle);
    // A Bean holds its icon as a plain pointer without a destructor, so the bitmaps have to be
    // deleted before e goes out of scope and frees the jars.
    for (auto& jar : e->jars)
        for (auto& bean : jar->beans)
            if (bean->icon)
                GDIdeleteBitmap(bean->icon);
}

// A missing string gives an empty text, not an error. The module comes from ECOglobals(), so the
// callbacks must be set up before the first call.
std::string resourceText(qlong id)
{
    char buffer[1024] = {};
    const qlong n = RESloadString(ECOglobals().moduleInstance, id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Replaces the first "$" alone: "$ of $" with "3" becomes "3 of $". Text without a "$" comes back
// unchanged.
std::string replaceDollar(const std::string& text, const std::string& with)
{
    const size_t at = text.find('$');
    return at == std::string::npos ? text : text.substr(0, at) + with + text.substr(at + 1);
}

std::string hostFolder()
{
    str255 path;
    FILEgetHostPath(nullptr, &path);
    std::string text(reinterpret_cast<const char*>(path.chars()), path.length());
    // An empty path stays empty; adding a slash would turn it into the root folder.
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

std::string textOf(EXTfldval& value)
{
    const qlong n = value.getCharLen();
    std::string text(static_cast<size_t>(std::max<qlong>(n, 0)), '\0');
    qlong length = 0;
    if (n > 0)
        value.getChar(n, text.data(), length);
    // The buffer was sized by the announced length; this cuts it to the number of characters
    // really delivered.
    text.resize(static_cast<size_t>(std::clamp<qlong>(length, 0, n)));
    return text;
}

void setText(EXTfldval& value, const std::string& text)
{
    value.setChar(text.data(), static_cast<qlong>(text.size()));
}

std::string upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void addResult(EXTCompInfo* eci, EXTfldval& value, qbyte number)
{
    ECOaddParam(eci, &value, 0, 0, 0, number, 0);
}

void writeSetting(const std::string& name, const std::string& value)
{
    writeValue(false, name, value);
}

// ---- path list

std::string normalisePaths(const std::string& list)
{
    std::string out;
    for (const std::string& folder : split(list))
        out += (out.empty() ? "" : ";") + folder;
    return out;
}

// Returns the byte offset of the entry in list, not its index, or -1. The comparison ignores case:
// in "a;bb;c" the folder "BB" is found at 2.
int findPath(const std::string& list, const std::string& folder)
{
    size_t start = 0;
    for (const std::string& entry : split(list)) {
        // Searching from the end of the previous entry keeps the offset right when one entry is
        // contained in another: in "ab;b" the second entry is found at 3, not at 1 inside "ab".
        start = list.find(entry, start);
        if (upper(entry) == upper(folder))
            return static_cast<int>(start);
        start += entry.size();
    }
    return -1;
}

// Refuses an empty folder, one containing ";", a folder already listed in any case, and a result
// longer than 1023 bytes. The list is assigned after the last check, so a refusal leaves it as it
// was.
bool addPath(std::string& list, const std::string& folder)
{
    if (folder.empty() || folder.find(';') != std::string::npos || findPath(list, folder) >= 0)
        return false;
    std::string grown = normalisePaths(list);
    if (!grown.empty())
        grown += ";";
    grown += folder;
    if (grown.size() > 1023)
        return false;
    list = grown;
    return true;
}

// Removes the first match, ignoring case. The list is rebuilt even when nothing matches, so empty
// entries disappear from it either way.
bool deletePath(std::string& list, const std::string& folder)
{
    std::string out;
    bool removed = false;
    for (const std::string& entry : split(list)) {
        if (!removed && upper(entry) == upper(folder)) {
            removed = true;
            continue;
        }
        out += (out.empty() ? "" : ";") + entry;
    }
    list = out;
    return removed;
}

// ---- bean list

void writeVJBEANS()
{
    Environment* e = environment();
    if (!e)
        return;
    // A class path of this system: ":" after every jar.
    std::string text;
    // Jars without beans, without a path or whose file does not open are left out. If none remain,
    // the variable is not touched.
    for (auto& jar : e->jars)
        if (!jar->beans.empty() && !jar->path.empty() && fileOpens(jar->path))
            text += jar->path + ":";
    if (!text.empty())
        setenv("VJBEANS", text.c_str(), 1);
}

// Runs once per environment and is called before anything that needs the paths or the registry of
// jars. The flag is set first, so a nested call returns at once.
void loadBeanList()
{
    Environment* e = environment();
    if (!e || e->listLoaded)
        return;
    e->listLoaded = true;
    std::string flag;
    // A missing EnumAtStartup marks the first run for this user: the default folder is stored as
    // the only path, and there are no bean rows to read.
    if (!readValue(false, "EnumAtStartup", flag)) {
        writeValue(false, "EnumAtStartup", "0");
        e->paths = defaultJarFolder();
        writeValue(false, "JarPaths", e->paths);
        return;
    }
    readValue(false, "JarPaths", e->paths);
    e->paths = normalisePaths(e->paths);
    // A default folder of another host folder: the host has moved.
    const std::string marker = upper(resourceText(102));
    bool moved = false;
    std::string paths;
    for (const std::string& entry : split(e->paths)) {
        const size_t at = upper(entry).find(marker);
        std::string kept = entry;
        // An entry that contains text 102 but has something other than the current host folder
        // before it counts as an old default. With text 102 as T and the host in "/new/", "/old/T"
        // becomes "/new/T".
        if (at != std::string::npos && upper(entry.substr(0, at)) != upper(hostFolder())) {
            moved = true;
            kept = defaultJarFolder();
        }
        // Several old defaults turn into the same new folder, so it is added once.
        if (findPath(paths, kept) < 0)
            paths += (paths.empty() ? "" : ";") + kept;
    }
    // Rows are numbered from 1 and the first missing number ends the list, which is why
    // saveBeanList must write them without gaps.
    for (int n = 1;; ++n) {
        std::string row;
        if (!readValue(false, std::to_string(n), row))
            break;
        // 'library','bean','jar path','class'
        std::vector<std::string> fields;
        if (row.size() >= 2 && row.front() == '\'' && row.back() == '\'') {
            const std::string inner = row.substr(1, row.size() - 2);
            size_t start = 0;
            // Strips the outer quotes and cuts at each "','", three characters long:
            // 'L','B','/x/a.jar','C' yields L, B, /x/a.jar and C. A row that does not give exactly
            // four fields, or whose jar does not open, is skipped.
            for (size_t at = inner.find("','");; at = inner.find("','", start)) {
                fields.push_back(inner.substr(start, at == std::string::npos ? std::string::npos : at - start));
                if (at == std::string::npos)
                    break;
                start = at + 3;
            }
        }
        if (fields.size() != 4 || !fileOpens(fields[2]))
            continue;
        Jar* jar = nullptr;
        Bean* bean = findOrAdd(fields[0], fields[1], &jar);
        if (!bean)
            continue;
        bean->className = fields[3];
        jar->path = fields[2];
    }
    if (moved) {
        e->paths = paths;
        writeValue(false, "JarPaths", e->paths);
        // Rewrites the rows against the new paths, so jars outside them lose their rows. It must
        // follow the assignment of e->paths, which saveBeanList filters by.
        saveBeanList();
    }
    writeVJBEANS();
}

void saveBeanList()
{
    Environment* e = environment();
    if (!e)
        return;
    // Old rows go first: if the new list is shorter, leftover rows would follow it and be read
    // back at the next start.
    for (int n = 1; deleteValue(std::to_string(n)); ++n) { }
    int n = 0;
    for (auto& jar : e->jars) {
        if (findPath(e->paths, folderOf(jar->path)) < 0)
            continue;
        for (auto& bean : jar->beans)
            writeValue(false, std::to_string(++n),
                "'" + jar->libraryName + "','" + bean->name + "','" + jar->path + "','" + bean->className + "'");
    }
    writeValue(false, "EnumAtStartup", "0");
    writeValue(false, "JarPaths", e->paths);
}

// ---- jar time stamps

std::string jarTimeStamp(const std::string& jarPath)
{
    struct stat info { };
    if (::stat(jarPath.c_str(), &info) != 0)
        return std::string();
    std::tm local {};
    const time_t when = info.st_mtime;
    localtime_r(&when, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
        local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

namespace {
// Turns a path into a flat value name: "/x/a.jar" becomes "_x_a.jar". Reading and writing must
// both go through it to meet at the same value.
std::string cacheName(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '_');
    std::replace(path.begin(), path.end(), '/', '_');
    return path;
}
} // namespace

// Empty when no stamp was stored for the jar.
std::string storedTimeStamp(const std::string& jarPath)
{
    std::string stamp;
    readValue(true, cacheName(jarPath), stamp);
    return stamp;
}

void storeTimeStamp(const std::string& jarPath)
{
    writeValue(true, cacheName(jarPath), jarTimeStamp(jarPath));
}

// ---- commands

void replyFoundJars(EXTCompInfo* eci, qbyte number)
{
    Environment* e = environment();
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    for (int column = 0; column < 3; ++column)
        list.addCol(kFftInteger, 0, 0, &none);
    // Each row holds a jar id, 1 and the id of the row before. Found jars 4096 and 4098 give
    // (4096, 1, 1) and (4098, 1, 4096); the first row refers to 1, the id libraryInfo takes for
    // the start of the jars.
    qlong previous = 1;
    for (qlong id : e ? e->foundJars : std::vector<qlong> {}) {
        const qlong row = list.insertRow(list.rowCnt() + 1);
        const qlong cells[3] = { id, 1, previous };
        for (qshort column = 1; column <= 3; ++column) {
            EXTfldval cell;
            cell.setLong(cells[column - 1]);
            list.putColVal(row, column, cell);
        }
        previous = id;
    }
    EXTfldval value;
    value.setList(&list, 1);
    addResult(eci, value, number);
}

// Returns 1 on every path; the outcome of a command travels as a result parameter instead. The
// typed command is upper-cased before the comparison, so the command strings in the resources must
// be in upper case.
qlong runCommand(EXTCompInfo* eci)
{
    Environment* e = environment();
    tag_EXTParamInfo* first = ECOfindParamNum(eci, 1);
    if (!e || !first)
        return 1;
    EXTfldval commandValue(static_cast<fldval*>(first->mValue), false);
    const std::string command = upper(textOf(commandValue));
    tag_EXTParamInfo* second = ECOfindParamNum(eci, 2);
    EXTfldval argument(second ? static_cast<fldval*>(second->mValue) : nullptr, false);
    auto answer = [&](qlong n) {
        EXTfldval value;
        value.setLong(n);
        addResult(eci, value);
    };
    // Comes before the dispatch because the path commands work on e->paths, which is empty until
    // the stored list is loaded.
    loadBeanList();
    if (command == resourceText(10000)) { // GETPATHS
        // The answer replaces the caller's own second parameter, so that has to be a list already,
        // and the host must be told that it changed.
        if (second && argument.isList()) {
            EXTqlist list(kListTypeOrdinary);
            str15 none;
            list.addCol(kFftCharacter, 0, kColumnLengthMax, &none);
            for (const std::string& folder : split(e->paths)) {
                const qlong row = list.insertRow(list.rowCnt() + 1);
                EXTfldval cell;
                setText(cell, folder);
                list.putColVal(row, 1, cell);
            }
            argument.setList(&list, 1);
            ECOsetParameterChanged(eci, 2);
        }
    } else if (command == resourceText(10001) || command == resourceText(10002)) { // ADDPATH, DELETEPATH
        const std::string folder = second ? textOf(argument) : std::string();
        if (folder.empty() || folder.find(';') != std::string::npos)
            return 1;
        if (command == resourceText(10001)) {
            addPath(e->paths, folder);
            answer(1);
        } else {
            answer(deletePath(e->paths, folder) ? 1 : 0);
        }
    } else if (command == resourceText(10003)) { // ENUMBEANS
        WNDsetCursor(3);
        e->beansFound = 0;
        if (startEnvironment())
            searchBeans();
        replyFoundJars(eci, 255);
        // Counts the beans of every registered jar, including those loaded from the stored list,
        // not just those of this search.
        qlong count = 0;
        for (auto& jar : e->jars)
            count += static_cast<qlong>(jar->beans.size());
        answer(count);
    } else if (command == resourceText(10004)) { // STARTVM
        answer(startEnvironment() ? 1 : 0);
    } else if (command == resourceText(10005)) { // SETUPDIALOG
        runSetupDialog(eci, 255);
    } else if (command == resourceText(10006)) { // REQUESTPATH
        const std::string folder = pickFolder();
        // Cancelling the picker adds no result at all.
        if (!folder.empty()) {
            EXTfldval value;
            setText(value, folder);
            addResult(eci, value);
        }
    }
    return 1;
}

} // namespace hurlen
