// vxrc: compiles a library's resource text file into a resource blob and an
// assembler file that places the blob in the library.
//
//   vxrc <input .res.txt> <output blob> <output .S> [--depfile <file>]
//
// The assembler file puts the blob at the start of a ".vxres" section and
// exports the symbol vxResourceBlob (with its size) at its start; the blob's
// layout is described in platform/include/vx/resource_file.h. The depfile
// (Makefile syntax) lists the input and every file that a `file` resource
// includes, so that the build recompiles when one changes.
//
// Resource text format, one resource per line:
//
//   # a comment runs from '#' (outside quotes) to the end of the line
//   string <id> "<text>" ["<more text>" ...]
//   <type> <name> file "<path>"
//   <type> <name> hex <bytes> ...
//
// - string: a string-table entry, id 0 to 65535. Adjacent quoted pieces are
//   joined. Texts are UTF-8 and are stored as UTF-16.
// - Quoted texts take C escapes: \n \t \r \0 \" \' \\, \xHH (one character,
//   U+0000 to U+00FF) and \uHHHH (one UTF-16 unit).
// - <type>: a number 1 to 65535, a predefined name (case ignored, with or
//   without "RT_"): CURSOR 1, BITMAP 2, ICON 3, MENU 4, DIALOG 5, FONTDIR 7,
//   FONT 8, ACCELERATOR 9, RCDATA 10, MESSAGETABLE 11, GROUP_CURSOR 12,
//   GROUP_ICON 14, VERSION 16, HTML 23, MANIFEST 24; or a quoted custom
//   name ("Q7INF"). Type 6 (strings) is written with `string` lines.
// - <name>: a number 1 to 65535 or a quoted name. Names are stored in upper
//   case and found without regard to case.
// - file: the bytes of a file; the path is relative to the resource text
//   file's folder. A BITMAP file that begins with "BM" loses its 14-byte
//   file header, so the resource starts at the bitmap's info header, as
//   programs that read bitmap resources expect.
// - hex: bytes in hexadecimal, in groups of any even number of digits
//   ("37 43 4D 44" or "37434D44").
//
// A malformed line or a second resource with the same id stops the tool
// with the file name, the line number and the reason.
//
// FIXME: icon and cursor files are not split into their images and group
// directory; give the images and the group as separate resources.

#include "common/utf16.h"
#include "common/utf8.h"
#include "vx/resource_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Token {
    bool quoted = false;
    std::string text; // as written, for bare words
    std::u16string decoded; // for quoted texts
};

struct Key {
    bool isName = false;
    uint32_t id = 0;
    std::u16string name;

    auto tie() const { return std::tie(isName, id, name); }
    bool operator<(const Key& other) const { return tie() < other.tie(); }
    bool operator==(const Key& other) const { return tie() == other.tie(); }
};

struct Resource {
    Key type;
    Key name;
    std::vector<uint8_t> data;
    size_t line = 0;
};

struct Resources {
    std::map<uint32_t, std::u16string> strings;
    std::map<uint32_t, size_t> stringLines;
    std::vector<Resource> resources;
    std::vector<std::string> includedFiles;
};

void appendUtf16(std::u16string& out, uint32_t codePoint)
{
    if (codePoint >= 0x10000) {
        out += vxutf16::highSurrogate(codePoint);
        out += vxutf16::lowSurrogate(codePoint);
    } else {
        out += static_cast<char16_t>(codePoint);
    }
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (vxutf16::isHighSurrogate(c) && i + 1 < text.size() && vxutf16::isLowSurrogate(text[i + 1])) {
            c = vxutf16::combine(c, text[i + 1]);
            ++i;
        }
        vxutf8::append(out, c);
    }
    return out;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one UTF-8 character at `at`; throws on a malformed sequence.
uint32_t decodeUtf8(const std::string& line, size_t& at)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(line[i]); };
    uint8_t first = byte(at);
    int extra = first < 0x80     ? 0
        : (first & 0xE0) == 0xC0 ? 1
        : (first & 0xF0) == 0xE0 ? 2
        : (first & 0xF8) == 0xF0 ? 3
                                 : -1;
    if (extra < 0)
        throw Failure("malformed UTF-8");
    uint32_t codePoint = extra == 0 ? first : first & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if (at + i >= line.size() || (byte(at + i) & 0xC0) != 0x80)
            throw Failure("malformed UTF-8");
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = { 0, 0x80, 0x800, 0x10000 };
    if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF || vxutf16::isSurrogate(codePoint))
        throw Failure("malformed UTF-8");
    at += static_cast<size_t>(extra) + 1;
    return codePoint;
}

// Splits a line into bare words and quoted texts, dropping the comment.
std::vector<Token> tokenize(const std::string& line)
{
    std::vector<Token> tokens;
    size_t at = 0;
    while (at < line.size()) {
        char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        if (c == '#')
            break;
        Token token;
        if (c != '"') {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r' && line[at] != '"'
                && line[at] != '#')
                token.text += line[at++];
            tokens.push_back(std::move(token));
            continue;
        }
        token.quoted = true;
        ++at;
        bool closed = false;
        while (at < line.size()) {
            c = line[at];
            if (c == '"') {
                ++at;
                closed = true;
                break;
            }
            if (c != '\\') {
                appendUtf16(token.decoded, decodeUtf8(line, at));
                continue;
            }
            if (++at >= line.size())
                break;
            char escape = line[at++];
            switch (escape) {
            case 'n':
                token.decoded += u'\n';
                break;
            case 't':
                token.decoded += u'\t';
                break;
            case 'r':
                token.decoded += u'\r';
                break;
            case '0':
                token.decoded += u'\0';
                break;
            case '"':
                token.decoded += u'"';
                break;
            case '\'':
                token.decoded += u'\'';
                break;
            case '\\':
                token.decoded += u'\\';
                break;
            case 'x':
            case 'u': {
                size_t digits = escape == 'x' ? 2 : 4;
                uint32_t value = 0;
                for (size_t i = 0; i < digits; ++i) {
                    int digit = at < line.size() ? hexValue(line[at]) : -1;
                    if (digit < 0)
                        throw Failure(std::string("\\") + escape + " needs " + std::to_string(digits) + " hex digits");
                    value = value * 16 + static_cast<uint32_t>(digit);
                    ++at;
                }
                token.decoded += static_cast<char16_t>(value);
                break;
            }
            default:
                throw Failure(std::string("unknown escape \\") + escape);
            }
        }
        if (!closed)
            throw Failure("missing closing quote");
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string lower(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

uint32_t parseNumber(const Token& token, uint32_t lowest, uint32_t highest, const char* what)
{
    const std::string& text = token.text;
    bool valid = !token.quoted && !text.empty();
    uint64_t value = 0;
    size_t start = 0;
    int base = 10;
    if (valid && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    for (size_t i = start; valid && i < text.size(); ++i) {
        int digit = hexValue(text[i]);
        if (digit < 0 || digit >= base)
            valid = false;
        else
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (value > highest)
            valid = false;
    }
    if (!valid || value < lowest || value > highest) {
        throw Failure(std::string(what) + " must be a number from " + std::to_string(lowest) + " to "
            + std::to_string(highest) + ", not '" + (token.quoted ? toUtf8(token.decoded) : text) + "'");
    }
    return static_cast<uint32_t>(value);
}

Key nameKey(const Token& token, const char* what)
{
    Key key;
    if (!token.quoted) {
        key.id = parseNumber(token, 1, 0xFFFF, what);
        return key;
    }
    if (token.decoded.empty())
        throw Failure(std::string(what) + " name is empty");
    if (token.decoded[0] == u'#')
        throw Failure(std::string(what) + " name may not begin with '#': write the number itself");
    if (token.decoded.size() > 0xFFFF)
        throw Failure(std::string(what) + " name is too long");
    key.isName = true;
    for (char16_t c : token.decoded)
        key.name += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    return key;
}

Key typeKey(const Token& token)
{
    if (token.quoted)
        return nameKey(token, "type");
    static const std::map<std::string, uint32_t> kTypes
        = { { "cursor", 1 }, { "bitmap", 2 }, { "icon", 3 }, { "menu", 4 }, { "dialog", 5 }, { "fontdir", 7 },
              { "font", 8 }, { "accelerator", 9 }, { "rcdata", 10 }, { "messagetable", 11 }, { "group_cursor", 12 },
              { "group_icon", 14 }, { "version", 16 }, { "html", 23 }, { "manifest", 24 }, { "string", 6 } };
    std::string word = lower(token.text);
    if (word.starts_with("rt_"))
        word.erase(0, 3);
    Key key;
    if (auto found = kTypes.find(word); found != kTypes.end())
        key.id = found->second;
    else if (!token.text.empty() && hexValue(token.text[0]) >= 0 && token.text[0] <= '9')
        key.id = parseNumber(token, 1, 0xFFFF, "type");
    else
        throw Failure("unknown resource type '" + token.text + "'");
    if (key.id == 6)
        throw Failure("strings are written with 'string' lines");
    return key;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot read '" + path.string() + "'");
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void parseLine(const std::vector<Token>& tokens, size_t lineNumber, const std::filesystem::path& folder, Resources& out)
{
    if (tokens.empty())
        return;
    if (!tokens[0].quoted && lower(tokens[0].text) == "string") {
        if (tokens.size() < 3)
            throw Failure("expected: string <id> \"<text>\"");
        uint32_t id = parseNumber(tokens[1], 0, 0xFFFF, "string id");
        std::u16string text;
        for (size_t i = 2; i < tokens.size(); ++i) {
            if (!tokens[i].quoted)
                throw Failure("string text must be quoted, found '" + tokens[i].text + "'");
            text += tokens[i].decoded;
        }
        if (text.size() > 0xFFFF)
            throw Failure("string is longer than 65535 UTF-16 units");
        if (auto previous = out.stringLines.find(id); previous != out.stringLines.end())
            throw Failure("duplicate string id " + std::to_string(id) + " (first on line "
                + std::to_string(previous->second) + ")");
        out.strings[id] = std::move(text);
        out.stringLines[id] = lineNumber;
        return;
    }

    if (tokens.size() < 3)
        throw Failure("expected: string <id> \"<text>\", <type> <name> file \"<path>\" or <type> <name> hex <bytes>");
    Resource resource;
    resource.line = lineNumber;
    resource.type = typeKey(tokens[0]);
    resource.name = nameKey(tokens[1], "resource");
    std::string form = tokens[2].quoted ? std::string() : lower(tokens[2].text);
    if (form == "file") {
        if (tokens.size() != 4 || !tokens[3].quoted)
            throw Failure("expected: <type> <name> file \"<path>\"");
        std::filesystem::path path = folder / std::filesystem::path(toUtf8(tokens[3].decoded));
        resource.data = readFile(path);
        out.includedFiles.push_back(path.lexically_normal().string());
        bool isBitmap = !resource.type.isName && resource.type.id == 2;
        if (isBitmap && resource.data.size() >= 14 && resource.data[0] == 'B' && resource.data[1] == 'M')
            resource.data.erase(resource.data.begin(), resource.data.begin() + 14);
    } else if (form == "hex") {
        for (size_t i = 3; i < tokens.size(); ++i) {
            const std::string& digits = tokens[i].text;
            if (tokens[i].quoted || digits.size() % 2 != 0)
                throw Failure("hex bytes must be pairs of hex digits, found '" + digits + "'");
            for (size_t j = 0; j < digits.size(); j += 2) {
                int high = hexValue(digits[j]);
                int low = hexValue(digits[j + 1]);
                if (high < 0 || low < 0)
                    throw Failure("'" + digits + "' is not hexadecimal");
                resource.data.push_back(static_cast<uint8_t>(high * 16 + low));
            }
        }
    } else {
        throw Failure("expected 'file' or 'hex' after the resource name");
    }
    for (const auto& other : out.resources) {
        if (other.type == resource.type && other.name == resource.name)
            throw Failure("duplicate resource (first on line " + std::to_string(other.line) + ")");
    }
    out.resources.push_back(std::move(resource));
}

Resources parseFile(const std::filesystem::path& input)
{
    std::ifstream in(input, std::ios::binary);
    if (!in)
        throw Failure(input.string() + ": cannot read the file");
    Resources resources;
    std::filesystem::path folder = input.parent_path();
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        try {
            parseLine(tokenize(line), lineNumber, folder, resources);
        } catch (const Failure& failure) {
            throw Failure(input.string() + ":" + std::to_string(lineNumber) + ": error: " + failure.what());
        }
    }
    return resources;
}

// --- blob --------------------------------------------------------------

class BlobWriter {
public:
    size_t size() const { return m_bytes.size(); }
    void align(size_t alignment)
    {
        while (m_bytes.size() % alignment != 0)
            m_bytes.push_back(0);
    }
    void put16(uint32_t value)
    {
        m_bytes.push_back(static_cast<uint8_t>(value));
        m_bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void put32(uint32_t value)
    {
        put16(value & 0xFFFF);
        put16(value >> 16);
    }
    void set32(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    void putBytes(const void* data, size_t length)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    }
    void putText(const std::u16string& text)
    {
        for (char16_t c : text)
            put16(c);
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

uint32_t checkedOffset(size_t offset)
{
    constexpr auto kMaxBlob = static_cast<size_t>(VX_RESOURCE_MAX_BLOB_SIZE);
    if (offset >= kMaxBlob)
        throw Failure("the resources are larger than " + std::to_string(kMaxBlob) + " bytes");
    return static_cast<uint32_t>(offset);
}

std::vector<uint8_t> buildBlob(const Resources& resources)
{
    BlobWriter blob;
    blob.putBytes(VX_RESOURCE_MAGIC, 4);
    blob.put16(VX_RESOURCE_VERSION);
    blob.put16(VX_RESOURCE_HEADER_SIZE);
    blob.put32(0); // total size, set at the end
    blob.put32(static_cast<uint32_t>(resources.strings.size()));
    blob.put32(static_cast<uint32_t>(resources.resources.size()));
    blob.put32(0);

    size_t stringDirectory = blob.size();
    for (size_t i = 0; i < resources.strings.size(); ++i) {
        blob.put32(0);
        blob.put32(0);
        blob.put32(0);
    }
    size_t resourceDirectory = blob.size();
    for (size_t i = 0; i < resources.resources.size() * (VX_RESOURCE_ENTRY_SIZE / 4); ++i)
        blob.put32(0);

    // Name records, each written once.
    std::map<std::u16string, uint32_t> nameOffsets;
    auto keyValue = [&](const Key& key) -> uint32_t {
        if (!key.isName)
            return key.id;
        auto [found, inserted] = nameOffsets.try_emplace(key.name, 0);
        if (inserted) {
            blob.align(2);
            found->second = checkedOffset(blob.size());
            blob.put16(static_cast<uint32_t>(key.name.size()));
            blob.putText(key.name);
        }
        return VX_RESOURCE_NAME_FLAG | found->second;
    };
    for (size_t i = 0; i < resources.resources.size(); ++i) {
        const Resource& resource = resources.resources[i];
        size_t entry = resourceDirectory + i * VX_RESOURCE_ENTRY_SIZE;
        blob.set32(entry, keyValue(resource.type));
        blob.set32(entry + 4, keyValue(resource.name));
    }

    size_t index = 0;
    for (const auto& [id, text] : resources.strings) {
        blob.align(2);
        size_t entry = stringDirectory + index++ * VX_RESOURCE_STRING_ENTRY_SIZE;
        blob.set32(entry, id);
        blob.set32(entry + 4, checkedOffset(blob.size()));
        blob.set32(entry + 8, static_cast<uint32_t>(text.size()));
        blob.putText(text);
        blob.put16(0);
    }
    for (size_t i = 0; i < resources.resources.size(); ++i) {
        const Resource& resource = resources.resources[i];
        blob.align(8);
        size_t entry = resourceDirectory + i * VX_RESOURCE_ENTRY_SIZE;
        blob.set32(entry + 8, checkedOffset(blob.size()));
        blob.set32(entry + 12, checkedOffset(resource.data.size()));
        blob.putBytes(resource.data.data(), resource.data.size());
    }
    blob.align(8);
    std::vector<uint8_t> bytes = blob.bytes();
    BlobWriter sized;
    sized.putBytes(bytes.data(), bytes.size());
    sized.set32(8, checkedOffset(bytes.size()));
    return sized.bytes();
}

// --- outputs -----------------------------------------------------------

std::string assemblerString(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string depfilePath(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        else if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

void writeFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        throw Failure("cannot write '" + path + "'");
}

void writeText(const std::string& path, const std::string& text)
{
    writeFile(path, text.data(), text.size());
}

int usage()
{
    std::fprintf(stderr, "usage: vxrc <input .res.txt> <output blob> <output .S> [--depfile <file>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    std::string depfile;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--depfile") {
            if (++i >= argc)
                return usage();
            depfile = argv[i];
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 3)
        return usage();
    const std::string& input = positional[0];
    const std::string& blobPath = positional[1];
    const std::string& asmPath = positional[2];

    try {
        Resources resources = parseFile(input);
        std::vector<uint8_t> blob = buildBlob(resources);
        writeFile(blobPath, blob.data(), blob.size());

        std::string absoluteBlob = std::filesystem::absolute(blobPath).lexically_normal().string();
        std::ostringstream assembler;
        assembler << "/* Generated by vxrc; do not edit. */\n"
                  << "    .section " << VX_RESOURCE_SECTION << ",\"a\",@progbits\n"
                  << "    .balign 16\n"
                  << "    .globl " << VX_RESOURCE_SYMBOL << "\n"
                  << "    .type " << VX_RESOURCE_SYMBOL << ", @object\n"
                  << VX_RESOURCE_SYMBOL << ":\n"
                  << "    .incbin \"" << assemblerString(absoluteBlob) << "\"\n"
                  << "    .size " << VX_RESOURCE_SYMBOL << ", . - " << VX_RESOURCE_SYMBOL << "\n"
                  << "    .section .note.GNU-stack,\"\",@progbits\n";
        writeText(asmPath, assembler.str());

        if (!depfile.empty()) {
            std::string rule = depfilePath(blobPath) + ":";
            rule += " " + depfilePath(std::filesystem::absolute(input).lexically_normal().string());
            for (const auto& file : resources.includedFiles)
                rule += " " + depfilePath(std::filesystem::absolute(file).lexically_normal().string());
            writeText(depfile, rule + "\n");
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        for (const std::string& output : { blobPath, asmPath, depfile }) {
            if (!output.empty())
                std::remove(output.c_str());
        }
        return 1;
    }
    return 0;
}
