/*
 * Keeps a registry as a tree of keys in memory, read from one text file at first use and written
 * back whole after a change. A key handle holds a path and no pointer into the tree, so each call
 * resolves its handle again under the one registry lock before it touches a key. Reads copy from
 * the tree into the caller's buffers; writes change the tree and then save it. The ANSI functions
 * convert names and text and share the wide functions' path, so stored text is UTF-16.
 */
#include "vx/win_registry.h"

#include "char_case.h"
#include "code_pages.h"
#include "common/utf16.h"
#include "handle_table.h"
#include "settings_file.h"
#include "utf.h"
#include "vx/data_folder.h"
#include "vx/win_error.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The registry file looks like this (UTF-8):
//
//   [HKEY_CURRENT_USER\Software\Vendor\Product]
//   @="default value"
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,ff
//   "Path"=hex(2):25,00,...
//
// Quoted texts escape "\\", "\"", and line breaks as "\\n" and "\\r".
// Every key has a section, empty ones too. Text values are written as
// quoted text when they are well formed (one terminator at the end, no
// control characters); anything else is written as hex(type) bytes, so that
// every value survives a round trip byte for byte.

namespace {

// The order matters: a predefined handle's distance from kFirstPredefined is the index here and in
// m_roots, so 0x80000002 gives index 2, HKEY_LOCAL_MACHINE. The names must stay in upper case,
// because section() compares them with upper-cased text.
constexpr const char* kRootNames[] = { "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS" };
constexpr int kRootCount = 4;
constexpr uint32_t kFirstPredefined = 0x80000000u;

// One named value. The data is kept as raw bytes whatever the type, with text as little-endian
// UTF-16 including any terminators the caller passed.
struct Value {
    // Empty for the key's default value, which the file writes as "@".
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A node of the tree. It owns its subkeys, so erasing a child frees everything below it, and any
// Key pointer into that part dangles.
struct Key {
    std::u16string name;
    // Subkeys by upper-case name: enumeration comes out sorted.
    std::map<std::u16string, std::unique_ptr<Key>> children;
    // In order of creation, which is the order RegEnumValueW counts in; deleting one moves the
    // later ones down by one index.
    std::vector<Value> values;

    // Compares without regard to case; an empty name finds the default value. The pointer is good
    // only until values grows, shrinks or is replaced.
    Value* findValue(std::u16string_view valueName)
    {
        std::u16string wanted = vx::upperText(valueName);
        for (auto& value : values) {
            if (vx::upperText(value.name) == wanted)
                return &value;
        }
        return nullptr;
    }
};

// Where a handle points: a root and the upper-case names below it.
struct KeyPath {
    // An index into kRootNames and m_roots, from 0 to kRootCount - 1.
    int root = 0;
    std::vector<std::u16string> names;
};

// What the handle table stores for an open key. Since it holds only the path, the handle outlives
// deletion of the key and a reload: calls then fail with ERROR_KEY_DELETED, and work again if a
// key of that path comes back.
class KeyHandle final : public vx::KernelObject {
public:
    explicit KeyHandle(KeyPath path)
        : m_path(std::move(path))
    {
    }
    const KeyPath& path() const { return m_path; }

private:
    KeyPath m_path;
};

// ------------------------------------------------------------ file format

std::string escapeText(const std::string& text)
{
    // Line breaks must not reach the file raw, since load() splits it at each one. For values this
    // matters in the name: text data with control characters is written as hex and never comes
    // here.
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
    }
    return out;
}

std::string hexBytes(const std::vector<BYTE>& data)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i)
            out += ',';
        // High half first: 0x2a gives 2 and then 10, so "2a".
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// The text of a REG_SZ value when it can be written as quoted text.
std::optional<std::u16string> plainText(const Value& value)
{
    // An odd size would lose its last byte as text, and fewer than two bytes would leave nothing
    // for back() to look at below.
    if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2)
        return std::nullopt;
    std::u16string text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2)
        text += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (text.back() != 0)
        return std::nullopt;
    // Exactly one terminator comes off, because textBytes() adds exactly one when the line is
    // read. A second one is still in the text and fails the control character test, so such a
    // value goes out as hex.
    text.pop_back();
    for (char16_t c : text) {
        if (c < 0x20 || vxutf16::isSurrogate(c))
            return std::nullopt; // unpaired surrogates would not survive UTF-8
    }
    return text;
}

// Picks the most readable form that parseValue() turns back into the same type and bytes. The
// tests go from narrow to general: a REG_DWORD that is not four bytes long, or a REG_SZ that
// plainText() refuses, falls through to the hex form with its type number.
std::string valueLine(const Value& value)
{
    std::string line = value.name.empty() ? "@" : "\"" + escapeText(vx::utf16ToUtf8(value.name.c_str())) + "\"";
    line += '=';
    if (auto text = plainText(value)) {
        line += "\"" + escapeText(vx::utf16ToUtf8(text->c_str())) + "\"";
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        uint32_t number;
        memcpy(&number, value.data.data(), 4);
        // "dword:" takes 6 characters, the number 8 and the terminator 1, so 15 of the 16 are
        // used.
        char hex[16];
        snprintf(hex, sizeof hex, "dword:%08x", number);
        line += hex;
    } else if (value.type == REG_BINARY) {
        line += "hex:" + hexBytes(value.data);
    } else {
        // The type is written in decimal, and parseValue() reads it in decimal; a value of type 2
        // with no data becomes "hex(2):".
        line += "hex(" + std::to_string(value.type) + "):" + hexBytes(value.data);
    }
    return line;
}

void writeKey(std::string& out, const Key& key, const std::string& path, bool isRoot)
{
    // A root exists without being listed, so its section is needed only to hold values. Any other
    // key is listed even when empty, or it would be gone after the next load.
    if (!isRoot || !key.values.empty()) {
        out += "\n[" + path + "]\n";
        for (const auto& value : key.values)
            out += valueLine(value) + "\n";
    }
    for (const auto& [upper, child] : key.children) {
        (void)upper;
        // The path is built from the names as they were spelled at creation, not from the
        // upper-case map keys, so the spelling survives a reload.
        writeKey(out, *child, path + "\\" + vx::utf16ToUtf8(child->name.c_str()), false);
    }
}

// A quoted text at text[*i] with its escapes resolved; *i moves past it.
std::optional<std::string> readQuoted(const std::string& text, size_t* i)
{
    // Returns nullopt when there is no opening quote or the closing one is missing, and *i then
    // stays where it was.
    if (*i >= text.size() || text[*i] != '"')
        return std::nullopt;
    std::string out;
    for (size_t k = *i + 1; k < text.size(); ++k) {
        if (text[k] == '\\' && k + 1 < text.size()) {
            // Stepping over the escaped character here keeps an escaped quote from ending the
            // text. Any character other than n and r stands for itself, which covers the backslash
            // and the quote.
            char escaped = text[++k];
            out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
        } else if (text[k] == '"') {
            *i = k + 1;
            return out;
        } else {
            out += text[k];
        }
    }
    return std::nullopt;
}

// Bytes are pairs of digits, with commas and spaces skipped between them. "01,ff" gives 1 and 255,
// "1,2" is refused because a digit lacks its partner, and an empty text gives an empty list, which
// is a valid value.
std::optional<std::vector<BYTE>> readHex(const std::string& text)
{
    std::vector<BYTE> bytes;
    size_t i = 0;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    while (i < text.size()) {
        if (text[i] == ',' || text[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || digit(text[i]) < 0 || digit(text[i + 1]) < 0)
            return std::nullopt;
        bytes.push_back(static_cast<BYTE>(digit(text[i]) * 16 + digit(text[i + 1])));
        i += 2;
    }
    return bytes;
}

// The inverse of plainText(): low byte first, then one two-byte terminator. "A" becomes 41 00 00
// 00, and an empty text becomes 00 00.
std::vector<BYTE> textBytes(const std::u16string& text)
{
    std::vector<BYTE> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Reads what valueLine() writes; nullopt means the line is no value. The line must not be empty,
// since its first character is read at once; load() skips empty lines before calling.
std::optional<Value> parseValue(const std::string& line)
{
    Value value;
    size_t i = 0;
    if (line[0] == '@') {
        i = 1;
    } else {
        auto name = readQuoted(line, &i);
        if (!name)
            return std::nullopt;
        value.name = vx::utf8ToUtf16(*name);
    }
    if (i >= line.size() || line[i] != '=')
        return std::nullopt;
    std::string data = line.substr(i + 1);
    if (!data.empty() && data[0] == '"') {
        size_t k = 0;
        auto text = readQuoted(data, &k);
        if (!text)
            return std::nullopt;
        value.type = REG_SZ;
        value.data = textBytes(vx::utf8ToUtf16(*text));
    } else if (data.rfind("dword:", 0) == 0) {
        char* end = nullptr;
        // strtoul works in unsigned long, which can be wider than 32 bits, so the range is checked
        // before the number is narrowed. An end pointer that has not moved means there were no
        // digits.
        unsigned long number = strtoul(data.c_str() + 6, &end, 16);
        if (end == data.c_str() + 6 || number > 0xFFFFFFFFul)
            return std::nullopt;
        auto dword = static_cast<uint32_t>(number);
        value.type = REG_DWORD;
        value.data.resize(4);
        memcpy(value.data.data(), &dword, 4);
    } else if (data.rfind("hex", 0) == 0) {
        size_t colon = data.find(':');
        if (colon == std::string::npos)
            return std::nullopt;
        // Plain "hex:" is binary; a parenthesis after "hex" brings a type number instead. Reading
        // data[3] is within bounds because a colon was found after the three letters.
        value.type = REG_BINARY;
        if (data[3] == '(')
            value.type = static_cast<DWORD>(strtoul(data.c_str() + 4, nullptr, 10));
        auto bytes = readHex(data.substr(colon + 1));
        if (!bytes)
            return std::nullopt;
        value.data = std::move(*bytes);
    } else {
        return std::nullopt;
    }
    return value;
}

// ------------------------------------------------------------ the registry

class Registry {
public:
    // Not recursive: a function that holds it must not call another that takes it, such as
    // queryValue() or one of the Reg functions.
    std::mutex& mutex() { return m_mutex; }

    // Callers hold the mutex for everything below.
    Key& root(int index)
    {
        // The first access reads the file, and so does the first one after drop(). Everything that
        // goes through find() or create() gets this too.
        load();
        return m_roots[index];
    }

    // The names in the path must already be upper case, as the map is searched for them exactly. A
    // path without names gives the root itself, which always exists; null means that some step is
    // missing.
    Key* find(const KeyPath& path)
    {
        Key* key = &root(path.root);
        for (const auto& name : path.names) {
            auto found = key->children.find(name);
            if (found == key->children.end())
                return nullptr;
            key = found->second.get();
        }
        return key;
    }

    // Creates the missing keys of the path; *created tells whether the last
    // one is new.
    Key& create(const KeyPath& path, const std::vector<std::u16string>& displayNames, bool* created)
    {
        Key* key = &root(path.root);
        *created = false;
        // Once one key is missing, every key below it is new as well, so the flag left by the last
        // round is true whenever anything at all was created. displayNames runs parallel to
        // path.names and is read only for new keys.
        for (size_t i = 0; i < path.names.size(); ++i) {
            auto& slot = key->children[path.names[i]];
            *created = !slot;
            if (!slot) {
                slot = std::make_unique<Key>();
                slot->name = displayNames[i];
            }
            key = slot.get();
        }
        return *key;
    }

    // Writes the whole registry; ERROR_SUCCESS or the error.
    LSTATUS save()
    {
        // Does not load by itself: callers have been through find() first, so m_roots holds the
        // file's content and m_unreadable tells how that read went. Saving right after drop()
        // would write an empty registry.
        if (m_unreadable != 0)
            return static_cast<LSTATUS>(vxErrorFromErrno(m_unreadable));
        std::string out = "; Settings of the Vimox platform layer. Rewritten whole on every change.\n";
        for (int i = 0; i < kRootCount; ++i)
            writeKey(out, m_roots[i], kRootNames[i], true);
        int error = vx::settings_file::replace(filePath(), out);
        return error == 0 ? ERROR_SUCCESS : static_cast<LSTATUS>(vxErrorFromErrno(error));
    }

    // Forgets the tree so that the next access reads the file again. Every Key and Value pointer
    // taken before is invalid afterwards.
    void drop()
    {
        m_loaded = false;
        for (auto& rootKey : m_roots)
            rootKey = Key {};
    }

private:
    static std::string filePath() { return std::string(vxSettingsFolder()) + "/registry.txt"; }

    void load()
    {
        if (m_loaded)
            return;
        // Set before the read, so a file that is missing or unreadable is not tried again at every
        // call; only drop() leads to another attempt.
        m_loaded = true;
        auto content = vx::settings_file::read(filePath());
        if (!content) {
            // Not there: no settings yet. There but unreadable (too large,
            // not a regular file): the keys are empty, and no save may
            // replace the file with them.
            m_unreadable = errno == ENOENT ? 0 : errno;
            return;
        }
        m_unreadable = 0;
        Key* current = nullptr;
        size_t start = 0;
        while (start < content->size()) {
            size_t end = content->find('\n', start);
            if (end == std::string::npos)
                end = content->size();
            std::string line = content->substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == ';')
                continue;
            if (line[0] == '[') {
                // Null for a section that cannot be placed. The value lines after it are then
                // skipped instead of landing in the key of the section before.
                current = section(line);
            } else if (current) {
                // Lines that do not parse are dropped rather than failing
                // the whole file.
                if (auto value = parseValue(line)) {
                    // A name that occurs twice in a section keeps one entry: the later line
                    // replaces type, data and spelling, and the place in the order stays that of
                    // the first.
                    if (Value* existing = current->findValue(value->name))
                        *existing = std::move(*value);
                    else
                        current->values.push_back(std::move(*value));
                }
            }
        }
    }

    // The key of a "[ROOT\a\b]" line, created when missing; null when the
    // root is unknown.
    Key* section(const std::string& line)
    {
        // The last bracket is the end, because a key name may itself contain "]": splitSubKey()
        // lets it through.
        size_t close = line.rfind(']');
        if (close == std::string::npos)
            return nullptr;
        std::u16string path = vx::utf8ToUtf16(std::string_view(line).substr(1, close - 1));
        std::vector<std::u16string> parts;
        size_t begin = 0;
        while (begin <= path.size()) {
            size_t slash = path.find(u'\\', begin);
            if (slash == std::u16string::npos)
                slash = path.size();
            // Empty steps are passed over, so doubled or trailing separators in the file do no
            // harm.
            if (slash > begin)
                parts.push_back(path.substr(begin, slash - begin));
            begin = slash + 1;
        }
        if (parts.empty())
            return nullptr;
        Key* key = nullptr;
        for (int i = 0; i < kRootCount; ++i) {
            if (vx::upperText(parts[0]) == vx::utf8ToUtf16(kRootNames[i]))
                key = &m_roots[i];
        }
        for (size_t i = 1; key && i < parts.size(); ++i) {
            // Looking up by upper-case name merges sections that differ only in case; the spelling
            // seen first is the one that stays.
            auto& slot = key->children[vx::upperText(parts[i])];
            if (!slot) {
                slot = std::make_unique<Key>();
                slot->name = parts[i];
            }
            key = slot.get();
        }
        return key;
    }

    std::mutex m_mutex;
    bool m_loaded = false;
    // The errno value of a settings file that is there but was not read.
    int m_unreadable = 0;
    // The fixed top of the tree, in the order of kRootNames. Their name fields stay empty, since
    // save() passes the names from that table.
    Key m_roots[kRootCount];
};

Registry& registry()
{
    // Never destroyed, so code that runs during static destruction at exit can still use the
    // registry.
    static Registry* instance = new Registry; // lives until the process ends
    return *instance;
}

// The path a handle names; ERROR_INVALID_HANDLE when it names nothing.
LSTATUS pathOf(HKEY key, KeyPath* path)
{
    uint32_t id = vxHandleId(key);
    // Predefined handles are plain numbers with no entry in the handle table, so they must be
    // recognised before the lookup there. The registry lock is not needed: a KeyHandle's path does
    // not change once it is made.
    if (id >= kFirstPredefined && id < kFirstPredefined + kRootCount) {
        *path = KeyPath { static_cast<int>(id - kFirstPredefined), {} };
        return ERROR_SUCCESS;
    }
    auto handle = vx::handles::get<KeyHandle>(VX_HANDLE_KIND_KEY, key);
    if (!handle)
        return ERROR_INVALID_HANDLE;
    *path = handle->path();
    return ERROR_SUCCESS;
}

// Splits "a\b\c" into its names; a trailing separator is allowed, an empty
// name elsewhere is not. Line breaks are refused too: key names stand on
// lines of their own in the file.
LSTATUS splitSubKey(LPCWSTR subKey, std::vector<std::u16string>* names)
{
    // A null or empty subKey yields no names, so the caller's path stays that of the handle's own
    // key.
    if (!subKey)
        return ERROR_SUCCESS;
    std::u16string_view text(subKey);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t slash = text.find(u'\\', begin);
        if (slash == std::u16string_view::npos)
            slash = text.size();
        std::u16string_view name = text.substr(begin, slash - begin);
        // "a\\b" with a doubled separator or a leading one gives an empty name and is refused.
        // With a trailing one, begin reaches the end of the text and the loop stops before an
        // empty name is seen.
        if (name.empty() || name.find_first_of(u"\r\n") != std::u16string_view::npos)
            return ERROR_BAD_PATHNAME;
        names->emplace_back(name);
        begin = slash + 1;
    }
    return ERROR_SUCCESS;
}

// Wraps the path in a new handle; *result is written only on success. The caller closes it with
// RegCloseKey.
LSTATUS newHandle(KeyPath path, PHKEY result)
{
    uint32_t id = vx::handles::insert(VX_HANDLE_KIND_KEY, std::make_shared<KeyHandle>(std::move(path)));
    if (id == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    *result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(id));
    return ERROR_SUCCESS;
}

// The key a handle names, under the registry's lock.
LSTATUS keyOf(HKEY handle, Key** key)
{
    // The caller must hold the lock for as long as it uses *key. A handle whose key is gone gives
    // ERROR_KEY_DELETED, as distinct from ERROR_INVALID_HANDLE for one that was never valid or is
    // closed.
    KeyPath path;
    if (LSTATUS status = pathOf(handle, &path); status != ERROR_SUCCESS)
        return status;
    *key = registry().find(path);
    return *key ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Hands value data to a caller: the size alone when there is no buffer,
// ERROR_MORE_DATA with the size when the buffer is too small.
LSTATUS deliver(const std::vector<BYTE>& bytes, DWORD type, LPDWORD typeOut, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    // The type is given even when the data does not fit, so a caller can learn type and size in
    // one call.
    if (typeOut)
        *typeOut = type;
    if (!dataSize)
        return ERROR_SUCCESS;
    auto size = static_cast<DWORD>(bytes.size());
    if (!data) {
        *dataSize = size;
        return ERROR_SUCCESS;
    }
    // With a four-byte value and *dataSize 2, *dataSize becomes 4 and the buffer is left
    // untouched.
    if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    // A vector without elements may have a null data pointer, which memcpy must not get.
    if (size)
        memcpy(data, bytes.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS queryValue(HKEY handle, LPCWSTR valueName, DWORD* type, std::vector<BYTE>* bytes)
{
    // Copies type and bytes out under the lock, so the callers convert and deliver them after it
    // is released. A null name means the default value.
    std::lock_guard lock(registry().mutex());
    Key* key = nullptr;
    if (LSTATUS status = keyOf(handle, &key); status != ERROR_SUCCESS)
        return status;
    const Value* value = key->findValue(valueName ? valueName : u"");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    *type = value->type;
    *bytes = value->data;
    return ERROR_SUCCESS;
}

// The types whose bytes are text and so need converting between ANSI and UTF-16; for others the
// ANSI functions pass the bytes through as they are.
bool isTextType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Copies a name into a caller's buffer of *length characters (terminator
// included); ERROR_MORE_DATA when it does not fit.
LSTATUS deliverName(const std::u16string& name, LPWSTR buffer, LPDWORD length)
{
    if (!buffer || !length)
        return ERROR_INVALID_PARAMETER;
    // The terminator needs a place too: a name of 5 characters needs *length of at least 6 and
    // sets it to 5. On ERROR_MORE_DATA *length is left as it was and does not tell the size
    // needed.
    if (*length <= name.size())
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

} // namespace

// Open handles stay usable, as their paths are looked up in the tree read next.
void vxSettingsReload(void)
{
    std::lock_guard lock(registry().mutex());
    registry().drop();
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyPath path;
    std::vector<std::u16string> names;
    if (LSTATUS status = pathOf(key, &path); status != ERROR_SUCCESS)
        return status;
    if (LSTATUS status = splitSubKey(subKey, &names); status != ERROR_SUCCESS)
        return status;
    for (const auto& name : names)
        path.names.push_back(vx::upperText(name));
    {
        // The lock covers only the test for existence. If the key is deleted before the handle is
        // made, the handle reports ERROR_KEY_DELETED at its first use.
        std::lock_guard lock(registry().mutex());
        if (!registry().find(path))
            return ERROR_FILE_NOT_FOUND;
    }
    return newHandle(std::move(path), result);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    std::u16string wide = vx::ansiToWide(subKey);
    return RegOpenKeyExW(key, subKey ? wide.c_str() : nullptr, options, desired, result);
}

LSTATUS RegCreateKeyExW(
    HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyPath path;
    std::vector<std::u16string> names;
    if (LSTATUS status = pathOf(key, &path); status != ERROR_SUCCESS)
        return status;
    if (LSTATUS status = splitSubKey(subKey, &names); status != ERROR_SUCCESS)
        return status;
    std::vector<std::u16string> displayNames = path.names; // names of existing keys are not used
    for (const auto& name : names) {
        path.names.push_back(vx::upperText(name));
        displayNames.push_back(name);
    }
    {
        std::lock_guard lock(registry().mutex());
        // The path without the new names is the handle's own key. It is checked first because
        // create() makes every missing step, and would otherwise bring a deleted parent back,
        // spelled in upper case.
        KeyPath base { path.root,
            std::vector<std::u16string>(path.names.begin(), path.names.end() - static_cast<long>(names.size())) };
        if (!registry().find(base))
            return ERROR_KEY_DELETED;
        bool created = false;
        registry().create(path, displayNames, &created);
        // Opening an existing key leaves the file alone; only a new key causes a save.
        if (created) {
            if (LSTATUS status = registry().save(); status != ERROR_SUCCESS)
                return status;
        }
        if (disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return newHandle(std::move(path), result);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM desired,
    LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result, LPDWORD disposition)
{
    std::u16string wide = vx::ansiToWide(subKey);
    return RegCreateKeyExW(key, subKey ? wide.c_str() : nullptr, reserved, nullptr, options, desired,
        securityAttributes, result, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    DWORD valueType = REG_NONE;
    std::vector<BYTE> bytes;
    if (LSTATUS status = queryValue(key, valueName, &valueType, &bytes); status != ERROR_SUCCESS)
        return status;
    return deliver(bytes, valueType, type, data, dataSize);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string wideName = vx::ansiToWide(valueName);
    DWORD valueType = REG_NONE;
    std::vector<BYTE> bytes;
    if (LSTATUS status = queryValue(key, wideName.c_str(), &valueType, &bytes); status != ERROR_SUCCESS)
        return status;
    if (isTextType(valueType)) {
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        // Converted before delivery, so that the size reported counts ANSI bytes. The stored "A"
        // with its terminator, 41 00 00 00, comes out as 41 00 with size 2.
        std::string ansi = vx::wideToAnsi(text);
        bytes.assign(ansi.begin(), ansi.end());
    }
    return deliver(bytes, valueType, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(registry().mutex());
    Key* target = nullptr;
    if (LSTATUS status = keyOf(key, &target); status != ERROR_SUCCESS)
        return status;
    std::u16string name = valueName ? valueName : u"";
    Value* value = target->findValue(name);
    if (!value) {
        // push_back may move the vector's elements, so the pointer is taken afterwards, from the
        // new last element.
        target->values.push_back(Value { name, type, {} });
        value = &target->values.back();
    }
    value->type = type;
    // With no data, both pointers are null and the value becomes empty. An existing value takes
    // the new type as well and keeps the spelling of its name.
    value->data.assign(data, data + dataSize);
    return registry().save();
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string wideName = vx::ansiToWide(valueName);
    if (!isTextType(type))
        return RegSetValueExW(key, wideName.c_str(), reserved, type, data, dataSize);
    // The text is taken by its length and not up to the first zero, since a REG_MULTI_SZ has zeros
    // between its strings. No terminator is added; the caller's count decides whether one is
    // stored.
    std::u16string text = vx::ansiToWide(std::string_view(reinterpret_cast<const char*>(data), dataSize));
    std::vector<BYTE> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return RegSetValueExW(key, wideName.c_str(), reserved, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    std::lock_guard lock(registry().mutex());
    Key* target = nullptr;
    if (LSTATUS status = keyOf(key, &target); status != ERROR_SUCCESS)
        return status;
    Value* value = target->findValue(valueName ? valueName : u"");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    // The pointer's distance from the start of the array is the index to erase.
    target->values.erase(target->values.begin() + (value - target->values.data()));
    return registry().save();
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    KeyPath path;
    std::vector<std::u16string> names;
    if (LSTATUS status = pathOf(key, &path); status != ERROR_SUCCESS)
        return status;
    if (LSTATUS status = splitSubKey(subKey, &names); status != ERROR_SUCCESS)
        return status;
    // An empty subKey adds no names, so the handle's own key is the one deleted.
    for (const auto& name : names)
        path.names.push_back(vx::upperText(name));
    if (path.names.empty())
        return ERROR_ACCESS_DENIED; // a root key cannot go
    std::lock_guard lock(registry().mutex());
    Key* target = registry().find(path);
    if (!target)
        return ERROR_FILE_NOT_FOUND;
    // Only a key without subkeys can go; the caller has to delete from the bottom up. Its values
    // go with it.
    if (!target->children.empty())
        return ERROR_ACCESS_DENIED;
    // The map entry belongs to the parent, so the last name is kept aside and the shortened path
    // looked up. That lookup cannot fail, as the target was just found below it under the same
    // lock. target dangles after the erase.
    std::u16string last = path.names.back();
    path.names.pop_back();
    registry().find(path)->children.erase(last);
    return registry().save();
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
    LPDWORD classLength, PFILETIME lastWriteTime)
{
    std::lock_guard lock(registry().mutex());
    Key* target = nullptr;
    if (LSTATUS status = keyOf(key, &target); status != ERROR_SUCCESS)
        return status;
    // Indexes follow the sorted upper-case names, so creating or deleting a subkey between calls
    // can shift the ones after it.
    if (index >= target->children.size())
        return ERROR_NO_MORE_ITEMS;
    auto child = target->children.begin();
    std::advance(child, index);
    if (LSTATUS status = deliverName(child->second->name, name, nameLength); status != ERROR_SUCCESS)
        return status;
    // Keys carry no class and no write time here.
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = 0;
    if (classLength)
        *classLength = 0;
    if (lastWriteTime)
        *lastWriteTime = FILETIME {};
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD, LPDWORD type,
    LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(registry().mutex());
    Key* target = nullptr;
    if (LSTATUS status = keyOf(key, &target); status != ERROR_SUCCESS)
        return status;
    if (index >= target->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& value = target->values[index];
    // The name goes first, and a success replaces *valueNameLength with the length without
    // terminator. If the data then gives ERROR_MORE_DATA, the caller must set the name length
    // again before it retries.
    if (LSTATUS status = deliverName(value.name, valueName, valueNameLength); status != ERROR_SUCCESS)
        return status;
    return deliver(value.data, value.type, type, data, dataSize);
}

LSTATUS RegCloseKey(HKEY key)
{
    uint32_t id = vxHandleId(key);
    // The roots have nothing to release, so closing one succeeds and the handle stays valid.
    if (id >= kFirstPredefined && id < kFirstPredefined + kRootCount)
        return ERROR_SUCCESS;
    return vx::handles::remove(VX_HANDLE_KIND_KEY, id) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
