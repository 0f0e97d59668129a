// INI profile files. Declared in vx/win_registry.h with the other settings.
#include "vx/win_registry.h"

#include "char_case.h"
#include "settings_file.h"
#include "utf.h"
#include "vx/data_folder.h"
#include "vx/path.h"
#include "vx/win_error.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

std::mutex& profileMutex()
{
    static std::mutex* mutex = new std::mutex; // lives until the process ends
    return *mutex;
}

// The file a profile name stands for, always inside the settings folder:
// a relative name is taken inside it, an absolute name only when it lies
// inside it. A ".." step, a name outside the folder, or a name that is only
// the folder itself is refused (nullopt, last error ERROR_ACCESS_DENIED), so
// that no caller's file name reaches a file elsewhere.
std::optional<std::string> profilePath(LPCWSTR fileName)
{
    std::string name = vx::pathToHost(fileName ? fileName : u"win.ini");
    const std::string folder = vxSettingsFolder();
    if (!name.empty() && name[0] == '/') {
        if (name.compare(0, folder.size() + 1, folder + "/") != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
        name.erase(0, folder.size() + 1);
    }
    std::string path = folder;
    bool named = false;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t slash = name.find('/', begin);
        if (slash == std::string::npos)
            slash = name.size();
        std::string_view step = std::string_view(name).substr(begin, slash - begin);
        begin = slash + 1;
        if (step.empty() || step == ".")
            continue;
        if (step == "..") {
            SetLastError(ERROR_ACCESS_DENIED);
            return std::nullopt;
        }
        path += '/';
        path += step;
        named = true;
    }
    if (!named) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return path;
}

// A file holds one entry per line, and a section name ends at "]". A name
// or value that holds a line break, a section name with "]", or a key that
// would read back as something else (with "=", or starting as a section or
// comment line does) could add lines or sections of its own: it is refused
// (ERROR_INVALID_PARAMETER), and nothing is written.
bool breaksLines(std::u16string_view text)
{
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

bool acceptedSection(LPCWSTR section)
{
    std::u16string_view text(section);
    return !breaksLines(text) && text.find(u']') == std::u16string_view::npos;
}

bool acceptedKey(LPCWSTR key)
{
    std::u16string_view text(key);
    if (breaksLines(text) || text.find(u'=') != std::u16string_view::npos)
        return false;
    size_t first = text.find_first_not_of(u" \t");
    return first == std::u16string_view::npos || (text[first] != u'[' && text[first] != u';');
}

std::u16string trimmed(std::u16string_view text)
{
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::u16string(text.substr(begin, end - begin));
}

// The file's lines. UTF-8, with or without a byte order mark; a UTF-16 file
// (little-endian mark) is read too. A file that is not there has none;
// one that is there but cannot be read (too large, not a regular file, no
// permission) has none too, and `unreadable` (when given) gets the errno
// value, so that a write never replaces what it could not read.
std::vector<std::u16string> readLines(const std::string& path, int* unreadable = nullptr)
{
    std::vector<std::u16string> lines;
    auto content = vx::settings_file::read(path);
    if (!content) {
        if (unreadable && errno != ENOENT)
            *unreadable = errno;
        return lines;
    }
    std::u16string text;
    if (content->size() >= 2 && static_cast<unsigned char>((*content)[0]) == 0xFF
        && static_cast<unsigned char>((*content)[1]) == 0xFE) {
        for (size_t i = 2; i + 1 < content->size(); i += 2)
            text += static_cast<char16_t>(
                static_cast<unsigned char>((*content)[i]) | (static_cast<unsigned char>((*content)[i + 1]) << 8));
    } else {
        std::string_view bytes(*content);
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        text = vx::utf8ToUtf16(bytes);
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos)
            end = text.size();
        std::u16string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The lines of a profile file; none when the name is refused.
std::vector<std::u16string> readProfile(LPCWSTR fileName)
{
    auto path = profilePath(fileName);
    return path ? readLines(*path) : std::vector<std::u16string> {};
}

// The name of a "[name]" line, or nullopt for other lines.
std::optional<std::u16string> sectionName(const std::u16string& line)
{
    std::u16string text = trimmed(line);
    if (text.empty() || text[0] != u'[')
        return std::nullopt;
    size_t close = text.find(u']');
    return trimmed(std::u16string_view(text).substr(1, (close == std::u16string::npos ? text.size() : close) - 1));
}

struct Entry {
    std::u16string key;
    std::u16string value;
};

// The key and value of an entry line; nullopt for blank lines, comments and
// section lines. A line without "=" is a key without a value.
std::optional<Entry> entryOf(const std::u16string& line)
{
    std::u16string text = trimmed(line);
    if (text.empty() || text[0] == u';' || text[0] == u'[')
        return std::nullopt;
    size_t equals = text.find(u'=');
    if (equals == std::u16string::npos)
        return Entry { text, u"" };
    return Entry { trimmed(std::u16string_view(text).substr(0, equals)),
        trimmed(std::u16string_view(text).substr(equals + 1)) };
}

bool sameName(const std::u16string& a, const std::u16string& b)
{
    return vx::upperText(a) == vx::upperText(b);
}

// Lines [begin, end) of the first section of the name, entries only.
struct SectionRange {
    size_t header;
    size_t begin;
    size_t end;
};

std::optional<SectionRange> findSection(const std::vector<std::u16string>& lines, const std::u16string& name)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        auto found = sectionName(lines[i]);
        if (!found || !sameName(*found, name))
            continue;
        size_t end = i + 1;
        while (end < lines.size() && !sectionName(lines[end]))
            ++end;
        return SectionRange { i, i + 1, end };
    }
    return std::nullopt;
}

std::optional<size_t> findKey(
    const std::vector<std::u16string>& lines, const SectionRange& section, const std::u16string& key)
{
    for (size_t i = section.begin; i < section.end; ++i) {
        auto entry = entryOf(lines[i]);
        if (entry && sameName(entry->key, key))
            return i;
    }
    return std::nullopt;
}

// Writes one text into the caller's buffer, cut to fit; the characters
// written without the terminator.
DWORD putText(const std::u16string& text, LPWSTR buffer, DWORD size)
{
    size_t length = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.begin(), length, buffer);
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}

// Writes a list of names, each with its terminator, and one more terminator
// at the end. A list that does not fit is cut and still ends with two
// terminators; the answer is then size - 2.
DWORD putList(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size)
{
    std::u16string all;
    for (const auto& name : names) {
        all += name;
        all += u'\0';
    }
    if (all.size() + 1 <= size) {
        std::copy(all.begin(), all.end(), buffer);
        buffer[all.size()] = 0;
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::copy_n(all.begin(), size - 2, buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

std::optional<std::u16string> lookupValue(
    const std::vector<std::u16string>& lines, const std::u16string& section, const std::u16string& key)
{
    auto range = findSection(lines, section);
    if (!range)
        return std::nullopt;
    auto line = findKey(lines, *range, key);
    if (!line)
        return std::nullopt;
    std::u16string value = entryOf(lines[*line])->value;
    // Matching quotes around a value are not part of it.
    if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return value;
}

BOOL writeLines(const std::string& path, const std::vector<std::u16string>& lines)
{
    std::u16string text;
    for (const auto& line : lines) {
        text += line;
        text += u'\n';
    }
    int error = vx::settings_file::replace(path, vx::utf16ToUtf8(text.c_str(), static_cast<long>(text.size())));
    if (error != 0) {
        SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND : vxErrorFromErrno(error));
        return FALSE;
    }
    return TRUE;
}

} // namespace

DWORD GetPrivateProfileStringW(
    LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size, LPCWSTR fileName)
{
    if (!returned || size == 0)
        return 0;
    std::lock_guard lock(profileMutex());
    auto lines = readProfile(fileName);
    if (!section) {
        std::vector<std::u16string> names;
        for (const auto& line : lines) {
            if (auto name = sectionName(line))
                names.push_back(*name);
        }
        return putList(names, returned, size);
    }
    if (!key) {
        std::vector<std::u16string> keys;
        if (auto range = findSection(lines, section)) {
            for (size_t i = range->begin; i < range->end; ++i) {
                if (auto entry = entryOf(lines[i]))
                    keys.push_back(entry->key);
            }
        }
        return putList(keys, returned, size);
    }
    if (auto value = lookupValue(lines, section, key))
        return putText(*value, returned, size);
    std::u16string fallback = defaultValue ? defaultValue : u"";
    while (!fallback.empty() && fallback.back() == u' ')
        fallback.pop_back();
    return putText(fallback, returned, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName)
{
    if (!section || !key)
        return static_cast<UINT>(defaultValue);
    std::optional<std::u16string> value;
    {
        std::lock_guard lock(profileMutex());
        value = lookupValue(readProfile(fileName), section, key);
    }
    if (!value)
        return static_cast<UINT>(defaultValue);
    // Leading decimal digits with an optional sign; anything else is 0.
    size_t i = 0;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == u'-' || (*value)[i] == u'+'))
        negative = (*value)[i++] == u'-';
    uint32_t number = 0;
    while (i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9')
        number = number * 10 + static_cast<uint32_t>((*value)[i++] - u'0');
    return negative ? 0u - number : number;
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName)
{
    if (!section) {
        // All null asks to flush a cache; there is none.
        if (!key && !value)
            return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!acceptedSection(section) || (key && !acceptedKey(key)) || (key && value && breaksLines(value))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(profileMutex());
    auto file = profilePath(fileName);
    if (!file)
        return FALSE;
    const std::string& path = *file;
    int unreadable = 0;
    auto lines = readLines(path, &unreadable);
    if (unreadable != 0) {
        SetLastError(vxErrorFromErrno(unreadable));
        return FALSE;
    }
    auto range = findSection(lines, section);
    if (!key) {
        if (!range)
            return TRUE;
        lines.erase(lines.begin() + static_cast<long>(range->header), lines.begin() + static_cast<long>(range->end));
        return writeLines(path, lines);
    }
    std::u16string entry = std::u16string(key) + u"=" + (value ? value : u"");
    if (!range) {
        if (!value)
            return TRUE;
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.push_back(u"[" + std::u16string(section) + u"]");
        lines.push_back(entry);
        return writeLines(path, lines);
    }
    auto line = findKey(lines, *range, key);
    if (!value) {
        if (!line)
            return TRUE;
        lines.erase(lines.begin() + static_cast<long>(*line));
    } else if (line) {
        // The key keeps the spelling it has in the file.
        lines[*line] = entryOf(lines[*line])->key + u"=" + value;
    } else {
        // After the section's last entry, before the blank lines that
        // separate it from the next.
        size_t at = range->end;
        while (at > range->begin && trimmed(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + static_cast<long>(at), entry);
    }
    return writeLines(path, lines);
}

DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size)
{
    return GetPrivateProfileStringW(section, key, defaultValue, returned, size, u"win.ini");
}

UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue)
{
    return GetPrivateProfileIntW(section, key, defaultValue, u"win.ini");
}

BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value)
{
    return WritePrivateProfileStringW(section, key, value, u"win.ini");
}
