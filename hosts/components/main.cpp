// vxcomphost: loads a component library through the runtime's loader,
// makes one field of it, applies stored properties and primary data, and
// prints the field's state table; optionally writes a PNG snapshot.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/utf16.h"
#include "common/utf8.h"
#include "component_host.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/qkey.h"
#include "vx/modal_ui.h"
#include "vx/scripted_ui.h"
#include "vx/win32.h"
#include "vx/win_print.h"
#include "vx/window_host.h"
#include "vxhost/host_messages.h"

using namespace componenthost;

namespace {

void usage(FILE* out)
{
    std::fprintf(out,
        "usage: vxcomphost --object NAME [options]\n"
        "       vxcomphost [--library NAME] --list-objects\n"
        "       vxcomphost [--library NAME] --object NAME --list-properties\n"
        "       vxcomphost --help\n"
        "\n"
        "Loads a component library through the runtime's loader (a bare name, looked\n"
        "for beside the runtime's libraries: the program's folder in a build, lib/ of\n"
        "an installed tree), makes one field of an object, applies stored properties\n"
        "and primary data, and prints the field's state: the data-change state, the\n"
        "properties the host holds and the events raised, then the caret, captures,\n"
        "scroll bars, clipboard and beeps, then the --get and --call answers.\n"
        "\n"
        "  --library NAME        component library: wobrel (default; Push Button, List,\n"
        "                        Heading List, ...), pallisk (Data Grid), lindorv\n"
        "                        (tree), travin, fennick, vessaly, rondix, ...\n"
        "  --list-objects        lists the library's objects (ids and names)\n"
        "  --list-properties     lists the object's properties, methods and events (ids,\n"
        "                        names)\n"
        "  --object NAME         object name, for example \"Push Button\" (required)\n"
        "  --size WxH            field size (default 120x24)\n"
        "  --property ID=VALUE   stored property (a number or a text); repeatable\n"
        "  --property-file ID=FILE\n"
        "                        stored property of binary data: the file's bytes as\n"
        "                        they are (a printing control's report data, 3002);\n"
        "                        repeatable, applied with --property in the order given\n"
        "  --primary TEXT        primary data as text\n"
        "  --primary-file FILE   primary data as the file's bytes, as they are (a JPEG\n"
        "                        for the fennick picture field)\n"
        "  --primary-png FILE    primary data as a picture made of a PNG file (for the\n"
        "                        picture fields that take the system's pictures:\n"
        "                        vessaly's fading picture, wobrel's Picture)\n"
        "  --get ID              after the rest, reads property ID through the field and\n"
        "                        prints \"get ID ANSWER\"; repeatable\n"
        "  --call ID[=ARG,...]   after the rest, calls method ID (as --list-properties\n"
        "                        lists it) with at most 255 arguments (numbers or\n"
        "                        texts) and prints \"call ID RESULT\" and the events it\n"
        "                        raised; repeatable; an id the object lacks is refused\n"
        "  --answer KIND=BUTTON[:TEXT]\n"
        "                        answers the next dialog of that kind the field opens:\n"
        "                        KIND open, save (a file), folder, job-setup (a printing\n"
        "                        control's job setup), printer (the printer's own\n"
        "                        settings); BUTTON OK or Cancel; TEXT the file or folder\n"
        "                        chosen, or the job setup's fields (printer=NAME;\n"
        "                        copies=N;pages=RANGE;first=TRAY;other=TRAY); repeatable,\n"
        "                        taken in order; each dialog shown is printed as\n"
        "                        \"dialog KIND CAPTION BUTTON TEXT\", with \"default\" after\n"
        "                        it when no answer was given for it (it took its own);\n"
        "                        an answer no dialog took fails the run\n"
        "  --rows FILE           primary data as a list (for lists, heading lists, data\n"
        "                        grids and trees) from a CSV file (first line the\n"
        "                        column names) or a JSON file (.json: an array of\n"
        "                        objects, or of arrays after a first array of names);\n"
        "                        a column whose cells are all whole numbers is an\n"
        "                        integer column, all numbers a number column (as many\n"
        "                        decimal places as its cells are written with), any\n"
        "                        other a character column\n"
        "  --column NAME=KIND[,SUBTYPE[,LENGTH]]\n"
        "                        a variable of the form (KIND number, integer or\n"
        "                        character) whose column info a field bound to it\n"
        "                        by its data name (-443) gets; repeatable\n"
        "  --type TEXT           types the characters as keys\n"
        "  --focus               gives the field the focus\n"
        "  --disabled            disables the field\n"
        "  --snapshot FILE.png   writes a PNG of the field in its top window\n"
        "  --answer yes|no       how the message boxes a field opens are answered (such\n"
        "                        as \"Open the file ... with its program?\"): yes\n"
        "                        presses Yes (or OK), no presses No (or Cancel);\n"
        "                        default no. Each box is printed as\n"
        "                        \"box DESCRIPTION ANSWER\"\n"
        "  --help                this text\n"
        "\n"
        "Events are printed as \"event ID NAME\" with each parameter after it as\n"
        "NAME=VALUE, tab-separated (tabs, line breaks and backslashes in a value as\n"
        "\\t, \\n and \\\\).\n"
        "\n"
        "Texts are UTF-8. Files are regular files of at most 16 MB (--rows) or 64 MB\n"
        "(--primary-file, --primary-png, --property-file); the snapshot is never one\n"
        "of them.\n"
        "\n"
        "Exit status: 0 done, 1 the library, object, method id, file, snapshot or a\n"
        "dialog answer failed, 2 a wrong command line.\n"
        "\n"
        "Example:\n"
        "  printf 'Customer,Qty\\nAnn,3\\nBo,12\\n' > orders.csv\n"
        "  vxcomphost --library pallisk --object \"Data Grid\" --size 240x100 \\\n"
        "             --rows orders.csv --snapshot grid.png\n");
}

struct Column {
    std::string name;
    ffttype type = fftCharacter;
    qbyte subtype = 0;
    qlong length = 0;
};

bool parseColumn(const std::string& look, Column& column)
{
    const size_t equals = look.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    column.name = look.substr(0, equals);
    std::string kind = look.substr(equals + 1);
    int subtype = 0;
    long length = 0;
    const size_t comma = kind.find(',');
    if (comma != std::string::npos) {
        if (std::sscanf(kind.c_str() + comma + 1, "%d,%ld", &subtype, &length) < 1 || subtype < 0 || subtype > 255
            || length < 0)
            return false;
        kind.resize(comma);
    }
    if (kind == "number")
        column.type = fftNumber;
    else if (kind == "integer")
        column.type = fftInteger;
    else if (kind == "character")
        column.type = fftCharacter;
    else
        return false;
    column.subtype = static_cast<qbyte>(subtype);
    column.length = static_cast<qlong>(length);
    return true;
}

PropertyValue parseValue(const std::string& text)
{
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 0);
    if (!text.empty() && end && *end == 0)
        return static_cast<qlong>(number);
    return widen(text);
}

// A PNG file as the system's shared picture of the PNG kind (type 10): the
// 16-byte head, a 40-byte pixel map header (big-endian) with the picture's
// size, then the PNG stream as it is. Empty when the bytes are no PNG.
std::string sharedPictureOfPng(const std::string& png)
{
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 24 || png.compare(0, 8, kSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0)
        return {};
    const auto be32 = [&png](size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24)
            | (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16)
            | (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8)
            | static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    const uint32_t width = be32(16);
    const uint32_t height = be32(20);
    if (width == 0 || height == 0 || width > 32767 || height > 32767)
        return {};
    std::string blob(56, '\0');
    blob[1] = 10;
    const auto put16 = [&blob](size_t at, uint32_t value) {
        blob[16 + at] = static_cast<char>((value >> 8) & 0xFF);
        blob[16 + at + 1] = static_cast<char>(value & 0xFF);
    };
    put16(0, 40); // the header's size
    blob[16 + 2] = static_cast<char>(0xCC); // version
    blob[16 + 3] = 0x10; // flags
    put16(10, height); // bottom
    put16(12, width); // right
    return blob + png;
}

// Rows for a list-kind field: column names and the cells as texts.
struct Rows {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> cells;
};

// One CSV record: cells split at commas; a cell in double quotes may hold
// commas and doubled quotes.
std::vector<std::string> csvRecord(const std::string& line)
{
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c != '\r') {
            cells.back().push_back(c);
        }
    }
    return cells;
}

// A small reader of the JSON a rows file holds: arrays, objects, strings,
// numbers, true, false and null (a value's text is kept, not its kind).
class JsonReader {
public:
    explicit JsonReader(const std::string& text)
        : m_text(text)
    {
    }

    struct Value {
        enum class Kind { Scalar, Array, Object } kind = Kind::Scalar;
        std::string text;
        std::vector<Value> items;
        std::vector<std::string> keys; // of an object, beside its items
    };

    bool read(Value& value, std::string& error)
    {
        if (!readValue(value, 0)) {
            error = "JSON: " + m_error + " at byte " + std::to_string(m_at + 1);
            return false;
        }
        skipBlanks();
        if (m_at != m_text.size()) {
            error = "JSON: text after the value at byte " + std::to_string(m_at + 1);
            return false;
        }
        return true;
    }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
    }
    bool fail(const char* why)
    {
        m_error = why;
        return false;
    }
    bool readString(std::string& out)
    {
        ++m_at; // the opening quote
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            if (c == '\\') {
                if (m_at >= m_text.size())
                    break;
                c = m_text[m_at++];
                if (c == 'n')
                    c = '\n';
                else if (c == 't')
                    c = '\t';
                else if (c == 'u') {
                    if (m_at + 4 > m_text.size())
                        return fail("short \\u escape");
                    const unsigned long code = std::strtoul(m_text.substr(m_at, 4).c_str(), nullptr, 16);
                    m_at += 4;
                    // Kept as UTF-8; the host widens it.
                    vxutf8::append(out, static_cast<uint32_t>(code));
                    continue;
                }
            }
            out.push_back(c);
        }
        if (m_at >= m_text.size())
            return fail("unterminated string");
        ++m_at;
        return true;
    }
    bool readValue(Value& value, int depth)
    {
        if (depth > 32)
            return fail("nested too deep");
        skipBlanks();
        if (m_at >= m_text.size())
            return fail("a value was expected");
        const char c = m_text[m_at];
        if (c == '[' || c == '{') {
            const bool object = c == '{';
            value.kind = object ? Value::Kind::Object : Value::Kind::Array;
            ++m_at;
            skipBlanks();
            if (m_at < m_text.size() && m_text[m_at] == (object ? '}' : ']')) {
                ++m_at;
                return true;
            }
            for (;;) {
                if (object) {
                    skipBlanks();
                    std::string key;
                    if (m_at >= m_text.size() || m_text[m_at] != '"' || !readString(key))
                        return m_error.empty() ? fail("a name in double quotes was expected") : false;
                    skipBlanks();
                    if (m_at >= m_text.size() || m_text[m_at] != ':')
                        return fail("':' was expected");
                    ++m_at;
                    value.keys.push_back(std::move(key));
                }
                value.items.emplace_back();
                if (!readValue(value.items.back(), depth + 1))
                    return false;
                skipBlanks();
                if (m_at < m_text.size() && m_text[m_at] == ',') {
                    ++m_at;
                    continue;
                }
                if (m_at < m_text.size() && m_text[m_at] == (object ? '}' : ']')) {
                    ++m_at;
                    return true;
                }
                return fail(object ? "',' or '}' was expected" : "',' or ']' was expected");
            }
        }
        if (c == '"')
            return readString(value.text);
        const size_t start = m_at;
        while (m_at < m_text.size()
            && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '.' || m_text[m_at] == '-'
                || m_text[m_at] == '+'))
            ++m_at;
        if (m_at == start)
            return fail("a value was expected");
        value.text = m_text.substr(start, m_at - start);
        if (value.text == "null")
            value.text.clear();
        return true;
    }

    const std::string& m_text;
    size_t m_at = 0;
    std::string m_error;
};

bool readRows(const std::string& path, Rows& rows, std::string& error)
{
    std::string content;
    if (!vxhost::readWholeFile(path, content, error, vxhost::kRowsFile))
        return false;
    const bool json = path.size() > 5 && path.substr(path.size() - 5) == ".json";
    if (json) {
        JsonReader::Value value;
        if (!JsonReader(content).read(value, error)) {
            error = vxhost::printable(path) + ": " + error;
            return false;
        }
        if (value.kind != JsonReader::Value::Kind::Array || value.items.empty()) {
            error = path + ": an array of rows was expected";
            return false;
        }
        const bool objects = value.items[0].kind == JsonReader::Value::Kind::Object;
        if (objects)
            rows.names = value.items[0].keys;
        for (size_t r = 0; r < value.items.size(); ++r) {
            const JsonReader::Value& row = value.items[r];
            if (row.kind != (objects ? JsonReader::Value::Kind::Object : JsonReader::Value::Kind::Array)) {
                error = path + ": row " + std::to_string(r + 1) + " is not like the first";
                return false;
            }
            std::vector<std::string> cells;
            if (objects) {
                // Cells by the names of the first row; others are left out.
                for (const std::string& name : rows.names) {
                    std::string cell;
                    for (size_t k = 0; k < row.keys.size(); ++k)
                        if (row.keys[k] == name)
                            cell = row.items[k].text;
                    cells.push_back(cell);
                }
            } else {
                for (const JsonReader::Value& item : row.items)
                    cells.push_back(item.text);
            }
            if (!objects && r == 0)
                rows.names = cells;
            else
                rows.cells.push_back(std::move(cells));
        }
    } else {
        std::istringstream lines(content);
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            if (line.empty() || line == "\r")
                continue;
            if (first)
                rows.names = csvRecord(line);
            else
                rows.cells.push_back(csvRecord(line));
            first = false;
        }
    }
    if (rows.names.empty()) {
        error = path + ": no column names (the first line or row names the columns)";
        return false;
    }
    for (size_t r = 0; r < rows.cells.size(); ++r) {
        if (rows.cells[r].size() > rows.names.size()) {
            error = path + ": row " + std::to_string(r + 1) + " has " + std::to_string(rows.cells[r].size())
                + " cells for " + std::to_string(rows.names.size()) + " columns";
            return false;
        }
        rows.cells[r].resize(rows.names.size());
    }
    return true;
}

bool isWholeNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
}

bool isNumber(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    std::strtod(text.c_str(), &end);
    return !text.empty() && !std::isspace(static_cast<unsigned char>(text[0])) && *end == 0 && errno == 0;
}

// Digits after the decimal point of a number written in plain notation.
int decimalPlaces(const std::string& text)
{
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return 0;
    size_t digits = 0;
    while (point + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[point + 1 + digits])))
        ++digits;
    return static_cast<int>(digits);
}

// The list a field gets as its primary data, typed as a server's list is:
// a column whose cells are all whole numbers is an integer column, all
// numbers a number column with as many decimal places as its cells are
// written with (at most 8), any other a character column.
EXTqlist makeList(const Rows& rows)
{
    constexpr int kMaxPlaces = 8;
    EXTqlist list(listOrdinary);
    std::vector<ffttype> kinds;
    std::vector<int> places;
    for (size_t c = 0; c < rows.names.size(); ++c) {
        bool whole = !rows.cells.empty();
        bool numeric = !rows.cells.empty();
        int columnPlaces = 0;
        for (const auto& row : rows.cells) {
            whole = whole && isWholeNumber(row[c]);
            numeric = numeric && isNumber(row[c]);
            columnPlaces = std::max(columnPlaces, decimalPlaces(row[c]));
        }
        kinds.push_back(whole ? fftInteger : numeric ? fftNumber : fftCharacter);
        places.push_back(std::min(columnPlaces, kMaxPlaces));
        const std::u32string wide = widen(rows.names[c]);
        str31 name;
        name.set();
        for (size_t i = 0; i < wide.size() && i < 31; ++i)
            name.concat(static_cast<qulong>(wide[i]), kCsetStandard);
        list.addCol(kinds.back(), kinds.back() == fftNumber ? static_cast<qbyte>(places.back()) : 0,
            kinds.back() == fftCharacter ? 255 : 0, &name);
    }
    for (const auto& row : rows.cells) {
        const qlong line = list.insertRow(0, nullptr, 0);
        for (size_t c = 0; c < row.size(); ++c) {
            EXTfldval cell;
            if (kinds[c] == fftInteger) {
                cell.setLong(static_cast<qlong>(std::strtol(row[c].c_str(), nullptr, 10)));
            } else if (kinds[c] == fftNumber) {
                cell.setNum(std::strtod(row[c].c_str(), nullptr), static_cast<qshort>(places[c]));
            } else {
                const std::u32string wide = widen(row[c]);
                cell.setChar(reinterpret_cast<const qulong*>(wide.data()), static_cast<qlong>(wide.size()));
            }
            list.putColVal(line, static_cast<qshort>(c + 1), cell);
        }
    }
    return list;
}

// What a component library offers, asked of the library itself with the
// messages the runtime's loader sends when it reads its object tables.
struct LibraryObject {
    qlong id = 0;
    std::string name;
    std::vector<std::pair<qlong, std::string>> properties;
    std::vector<std::pair<qlong, std::string>> methods;
    std::vector<std::pair<qlong, std::string>> events;
};

class LibraryProbe {
public:
    ~LibraryProbe()
    {
        if (m_module)
            FreeLibrary(m_module);
    }

    // Loads NAME.so by its bare name, as the loader does: from the folder
    // of the system's libraries (beside the program in a build, lib/ of
    // an installed tree).
    bool open(const std::string& library, std::string& error)
    {
        m_module = LoadLibraryA((library + ".so").c_str());
        if (!m_module) {
            error = "cannot load the component library " + library + ": " + vxhost::systemErrorWords(GetLastError());
            return false;
        }
        char entry[81] = {};
        if (LoadStringA(m_module, 31000, entry, sizeof entry) > 0)
            m_proc = reinterpret_cast<ECOentryProc>(GetProcAddress(m_module, entry));
        if (!m_proc) {
            error = library + " is not a component library: it names no entry procedure";
            return false;
        }
        // A desktop or command external names an entry procedure too, but
        // its entry expects the desktop runtime's tables, which a form
        // field's call does not carry: a form component is built on the
        // runtime itself.
        if (!usesRuntime()) {
            m_proc = nullptr;
            error = library
                + " is not a component library of the web client: it is not built on the runtime "
                  "(tulbmain), as a desktop or command external is (vxdesktop and vxcmdhost load those)";
            return false;
        }
        return true;
    }

    std::vector<LibraryObject> objects()
    {
        std::vector<LibraryObject> objects;
        EXTCompInfo info {};
        const qlong count = message(info, ECM_GETCOMPLIBINFO, 0, -1);
        freeParams(info);
        for (qlong index = 1; index <= count && index <= 1000; ++index) {
            LibraryObject object;
            message(info, ECM_GETCOMPID, static_cast<WPARAM>(index), -1);
            object.id = info.compId;
            for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
                if (p->number == 0 && p->value) {
                    EXTfldval value(p->value);
                    str255 text;
                    value.getChar(text, qfalse);
                    object.name = narrowText(text);
                }
            }
            freeParams(info);
            object.properties = table(ECM_GETPROPNAME, object.id);
            object.methods = table(ECM_GETMETHODNAME, object.id);
            object.events = table(ECM_GETEVENTNAME, object.id);
            objects.push_back(std::move(object));
        }
        return objects;
    }

private:
    // Whether the loaded library links the runtime (tulbmain.so), read from
    // its dynamic section as the system's loader keeps it.
    bool usesRuntime() const
    {
        char path[4096] = {};
        const DWORD length = GetModuleFileNameA(m_module, path, sizeof path);
        if (length == 0 || length >= sizeof path)
            return false;
        void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            return false;
        link_map* map = nullptr;
        bool found = false;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld) {
            const char* strings = nullptr;
            for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
                if (entry->d_tag == DT_STRTAB)
                    strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
            for (const ElfW(Dyn)* entry = map->l_ld; strings && entry->d_tag != DT_NULL; ++entry)
                if (entry->d_tag == DT_NEEDED && std::strcmp(strings + entry->d_un.d_val, "tulbmain.so") == 0)
                    found = true;
        }
        dlclose(handle);
        return found;
    }

    qlong message(EXTCompInfo& info, qlong message, WPARAM wParam, qlong compId)
    {
        info = EXTCompInfo {};
        info.compId = compId;
        return m_proc(nullptr, message, wParam, 0, &info);
    }

    // Rows of id and name from a table message's result list.
    std::vector<std::pair<qlong, std::string>> table(qlong tableMessage, qlong compId)
    {
        std::vector<std::pair<qlong, std::string>> rows;
        EXTCompInfo info {};
        if (message(info, tableMessage, 0, compId) != 0) {
            for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
                if (p->number != 0 || !p->value)
                    continue;
                EXTfldval value(p->value);
                EXTqlist list;
                value.getList(&list, qfalse);
                for (qlong row = 1; row <= list.rowCnt(); ++row) {
                    EXTfldval id;
                    list.getColVal(row, 1, fftInteger, 0, id);
                    EXTfldval name;
                    list.getColVal(row, 2, fftCharacter, 0, name);
                    str255 text;
                    name.getChar(text, qfalse);
                    rows.emplace_back(id.getLong(), narrowText(text));
                }
            }
        }
        freeParams(info);
        return rows;
    }

    // The library's parameter records and their values are the caller's
    // to free once read.
    static void freeParams(EXTCompInfo& info)
    {
        tag_EXTParamInfo* entry = info.params;
        info.params = nullptr;
        while (entry) {
            tag_EXTParamInfo* next = entry->next;
            if (entry->value) {
                EXTfldval owner(entry->value);
                owner.setDedivOvoa(qtrue);
            }
            delete entry;
            entry = next;
        }
    }

    HMODULE m_module = nullptr;
    ECOentryProc m_proc = nullptr;
};

// The boxes a field opens are shown to no one here: each is printed with
// the answer given to it, which is the command line's, never the box's
// default button (a question's default may be Yes, and a Yes may hand a
// file to a program).
struct BoxAnswers {
    bool yes = false;
    HWND answered = nullptr;
};

void answerBox(HWND box, void* context)
{
    auto& answers = *static_cast<BoxAnswers*>(context);
    if (box == answers.answered) {
        // The click was not taken: the box closes with its cancel answer.
        vxModalEnd(box);
        return;
    }
    answers.answered = box;
    std::string shown(vxModalDescribe(box, nullptr, 0) + 1, '\0');
    shown.resize(vxModalDescribe(box, shown.data(), static_cast<DWORD>(shown.size())));
    // One line each: a line break or tab in the box's text is a space.
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c >= 0 && c < 32; }, ' ');
    struct Button {
        const char16_t* text;
        const char* name;
    };
    static const Button kYes[] = { { u"Yes", "Yes" }, { u"OK", "OK" } };
    static const Button kNo[] = { { u"No", "No" }, { u"Cancel", "Cancel" } };
    const std::span<const Button> choices = answers.yes ? std::span<const Button>(kYes) : std::span<const Button>(kNo);
    for (const Button& button : choices) {
        RECT rect {};
        if (!vxModalButtonRect(box, reinterpret_cast<LPCWSTR>(button.text), &rect))
            continue;
        std::printf("box\t%s\t%s\n", shown.c_str(), button.name);
        // A click in the button's middle, through the input queue, as a
        // person's click goes; the box takes it in its own loop.
        vxInputMouseClick((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, VX_MOUSE_LEFT);
        return;
    }
    std::printf("box\t%s\tclosed\n", shown.c_str());
    vxModalEnd(box);
}

std::string objectNames(const std::vector<LibraryObject>& objects)
{
    std::string names;
    for (const LibraryObject& object : objects)
        names += (names.empty() ? "\"" : ", \"") + object.name + "\"";
    return names;
}

// A dialog a field may open, by the name --answer gives it.
struct DialogKind {
    const char* name;
    int kind;
};
constexpr DialogKind kDialogKinds[] = {
    { "open", VX_UI_OPEN_FILE },
    { "save", VX_UI_SAVE_FILE },
    { "folder", VX_UI_BROWSE_FOLDER },
    { "job-setup", VX_UI_JOB_SETUP },
    { "printer", VX_UI_PRINT },
};

const char* dialogName(int kind)
{
    for (const DialogKind& known : kDialogKinds)
        if (known.kind == kind)
            return known.name;
    return nullptr;
}

// An answer of --answer: the dialog's kind, its button and its text.
struct DialogAnswer {
    int kind = 0;
    int button = IDOK;
    std::u16string text;
};

bool parseAnswer(const std::string& look, DialogAnswer& answer)
{
    const size_t equals = look.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string kind = look.substr(0, equals);
    answer.kind = 0;
    for (const DialogKind& known : kDialogKinds)
        if (kind == known.name)
            answer.kind = known.kind;
    std::string button = look.substr(equals + 1);
    const size_t colon = button.find(':');
    std::string text;
    if (colon != std::string::npos) {
        text = button.substr(colon + 1);
        button.resize(colon);
    }
    for (char& c : button)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (answer.kind == 0 || (button != "ok" && button != "cancel"))
        return false;
    answer.button = button == "ok" ? IDOK : IDCANCEL;
    answer.text.clear();
    for (const char32_t c : widen(text))
        vxutf16::putUnits(c, [&answer](char16_t unit) { answer.text.push_back(unit); });
    return true;
}

// A text of the output, on one line of tab-separated columns: a tab, a
// line break or a backslash in it is written as \t, \n or \\, other
// control characters as \xHH.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (static_cast<unsigned char>(c) < 32 || c == 127) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string utf8Of(const WCHAR* text)
{
    std::string out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        if (vxutf16::isHighSurrogate(c) && vxutf16::isLowSurrogate(text[i + 1])) {
            c = vxutf16::combine(c, text[i + 1]);
            ++i;
        } else if (vxutf16::isSurrogate(c)) {
            c = 0xFFFD; // half of a pair: no UTF-8 of its own
        }
        vxutf8::append(out, c);
    }
    return out;
}

// "event ID NAME" and each parameter as NAME=VALUE, tab-separated.
void printEvent(const RaisedEvent& event)
{
    std::printf("event\t%ld\t%s", static_cast<long>(event.id), escaped(event.name).c_str());
    for (const auto& [name, value] : event.parameters)
        std::printf("\t%s=%s", escaped(name).c_str(), escaped(value).c_str());
    std::printf("\n");
}

int badCommandLine(const std::string& why)
{
    std::fprintf(stderr, "vxcomphost: %s\n%s", why.c_str(), vxhost::helpHint("vxcomphost").c_str());
    return vxhost::kExitBadCommandLine;
}

} // namespace

int main(int argc, char** argv)
{
    std::string library = "wobrel";
    std::string object;
    std::string primary;
    std::string snapshot;
    std::string typed;
    std::string rowsFile;
    std::string primaryFile;
    bool primaryPng = false;
    std::vector<qlong> reads;
    std::vector<std::pair<qlong, std::vector<PropertyValue>>> calls;
    std::vector<Column> columns;
    bool hasPrimary = false;
    bool focus = false;
    bool disabled = false;
    bool listObjects = false;
    bool listProperties = false;
    BoxAnswers boxAnswers;
    int width = 120;
    int height = 24;
    std::vector<std::pair<qshort, PropertyValue>> stored;
    // The stored properties read from files: the index in `stored`, the file.
    std::vector<std::pair<size_t, std::string>> propertyFiles;
    std::vector<DialogAnswer> answers;
    constexpr size_t kMostArguments = 255;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        static const char* const kWithValue[]
            = { "--library", "--object", "--size", "--property", "--primary", "--rows", "--column", "--type",
                  "--snapshot", "--primary-file", "--primary-png", "--get", "--call", "--property-file", "--answer" };
        bool needsValue = false;
        for (const char* option : kWithValue)
            needsValue = needsValue || arg == option;
        if (needsValue && !hasValue)
            return badCommandLine(arg + " needs a value");
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return vxhost::kExitSuccess;
        } else if (arg == "--library") {
            library = argv[++i];
        } else if (arg == "--object") {
            object = argv[++i];
        } else if (arg == "--size") {
            char extra = 0;
            if (std::sscanf(argv[++i], "%dx%d%c", &width, &height, &extra) != 2 || width <= 0 || height <= 0
                || width > 4000 || height > 4000)
                return badCommandLine(std::string("--size needs WIDTHxHEIGHT, got ") + argv[i]);
        } else if (arg == "--property") {
            const std::string look = argv[++i];
            const size_t equals = look.find('=');
            const std::string idText = look.substr(0, equals);
            char* end = nullptr;
            const long id = std::strtol(idText.c_str(), &end, 10);
            if (equals == std::string::npos || equals == 0 || *end != 0 || id < -32768 || id > 32767)
                return badCommandLine("--property needs ID=VALUE, got " + look);
            stored.emplace_back(static_cast<qshort>(id), parseValue(look.substr(equals + 1)));
        } else if (arg == "--property-file") {
            const std::string look = argv[++i];
            const size_t equals = look.find('=');
            const std::string idText = look.substr(0, equals);
            char* end = nullptr;
            const long id = std::strtol(idText.c_str(), &end, 10);
            if (equals == std::string::npos || equals == 0 || *end != 0 || id < -32768 || id > 32767
                || equals + 1 == look.size())
                return badCommandLine("--property-file needs ID=FILE, got " + look);
            stored.emplace_back(static_cast<qshort>(id), BinaryValue {});
            propertyFiles.emplace_back(stored.size() - 1, look.substr(equals + 1));
        } else if (arg == "--answer") {
            // yes or no answers the boxes a field opens; KIND=... queues the
            // answer of the next dialog of that kind.
            const std::string given = argv[++i];
            if (given == "yes" || given == "no") {
                boxAnswers.yes = given == "yes";
                continue;
            }
            DialogAnswer answer;
            if (!parseAnswer(given.c_str(), answer))
                return badCommandLine("--answer needs yes, no or KIND=OK|Cancel[:TEXT] with KIND open, save, "
                                      "folder, job-setup or printer, got "
                    + given);
            answers.push_back(std::move(answer));
        } else if (arg == "--primary") {
            primary = argv[++i];
            hasPrimary = true;
        } else if (arg == "--rows") {
            rowsFile = argv[++i];
        } else if (arg == "--column") {
            Column column;
            if (!parseColumn(argv[++i], column))
                return badCommandLine(std::string("--column needs NAME=KIND[,SUBTYPE[,LENGTH]], got ") + argv[i]);
            columns.push_back(column);
        } else if (arg == "--type") {
            typed = argv[++i];
        } else if (arg == "--snapshot") {
            snapshot = argv[++i];
        } else if (arg == "--primary-file" || arg == "--primary-png") {
            primaryFile = argv[++i];
            primaryPng = arg == "--primary-png";
        } else if (arg == "--get") {
            char* end = nullptr;
            const long id = std::strtol(argv[++i], &end, 10);
            if (!end || *end != 0 || end == argv[i])
                return badCommandLine(std::string("--get needs a property id, got ") + argv[i]);
            reads.push_back(static_cast<qlong>(id));
        } else if (arg == "--call") {
            const std::string look = argv[++i];
            const size_t equals = look.find('=');
            char* end = nullptr;
            const std::string idText = look.substr(0, equals);
            const long id = std::strtol(idText.c_str(), &end, 10);
            if (idText.empty() || !end || *end != 0)
                return badCommandLine("--call needs ID[=ARG,...], got " + look);
            std::vector<PropertyValue> arguments;
            if (equals != std::string::npos) {
                std::stringstream list(look.substr(equals + 1));
                for (std::string item; std::getline(list, item, ',');)
                    arguments.push_back(parseValue(item));
            }
            // A call numbers its arguments in one byte.
            if (arguments.size() > kMostArguments)
                return badCommandLine("--call " + idText + " has " + std::to_string(arguments.size())
                    + " arguments; a method takes at most " + std::to_string(kMostArguments));
            calls.emplace_back(static_cast<qlong>(id), std::move(arguments));
        } else if (arg == "--focus") {
            focus = true;
        } else if (arg == "--disabled") {
            disabled = true;
        } else if (arg == "--list-objects") {
            listObjects = true;
        } else if (arg == "--list-properties") {
            listProperties = true;
        } else {
            return badCommandLine((arg.size() > 1 && arg[0] == '-' ? "unknown option " : "unexpected argument ") + arg);
        }
    }
    if (object.empty() && !listObjects)
        return badCommandLine("--object is required (--list-objects lists them)");
    if (int(hasPrimary) + int(!rowsFile.empty()) + int(!primaryFile.empty()) > 1)
        return badCommandLine("--primary, --primary-file, --primary-png and --rows exclude each other");
    // The snapshot never replaces one of the files it is made from (also
    // through another path or a link).
    std::vector<std::string> inputs { rowsFile, primaryFile };
    for (const auto& [index, file] : propertyFiles)
        inputs.push_back(file);
    for (const std::string& input : inputs)
        if (!snapshot.empty() && !input.empty() && vxhost::sameFile(snapshot, input))
            return badCommandLine(std::string("the snapshot ")
                                      .append(snapshot)
                                      .append(" is the input ")
                                      .append(input)
                                      .append(": give another file"));
    {
        // The loader takes bare names only (letters, digits, '_'), found
        // beside the runtime's libraries.
        bool bare = !library.empty() && library.size() <= 80;
        for (const char c : library)
            bare = bare && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!bare)
            return badCommandLine("--library takes a bare name such as wobrel (the library is looked for beside "
                                  "the runtime's libraries: the program's folder in a build, lib/ of an "
                                  "installed tree), not a path or a file name: "
                + library);
    }
    Rows rows;
    std::string error;
    if (!rowsFile.empty() && !readRows(rowsFile, rows, error)) {
        std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
        return vxhost::kExitRunFailure;
    }
    std::string primaryBytes;
    if (!primaryFile.empty() && !vxhost::readWholeFile(primaryFile, primaryBytes, error, vxhost::kDataFile)) {
        std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
        return vxhost::kExitRunFailure;
    }
    for (const auto& [index, file] : propertyFiles) {
        if (!vxhost::readWholeFile(file, std::get<BinaryValue>(stored[index].second).bytes, error, vxhost::kDataFile)) {
            std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
            return vxhost::kExitRunFailure;
        }
    }
    if (primaryPng) {
        primaryBytes = sharedPictureOfPng(primaryBytes);
        if (primaryBytes.empty()) {
            std::fprintf(stderr, "vxcomphost: %s is not a PNG file\n", vxhost::printable(primaryFile).c_str());
            return vxhost::kExitRunFailure;
        }
    }

    HostSession session(width + 20, height + 20);
    if (!session.ready()) {
        std::fprintf(stderr, "vxcomphost: no instance or window\n");
        return vxhost::kExitRunFailure;
    }
    LibraryProbe probe;
    if (!probe.open(library, error)) {
        std::fprintf(stderr, "vxcomphost: %s\n", error.c_str());
        return vxhost::kExitRunFailure;
    }
    const std::vector<LibraryObject> objects = probe.objects();
    const LibraryObject* definition = nullptr;
    for (const LibraryObject& candidate : objects)
        if (candidate.name == object)
            definition = &candidate;
    if (listObjects) {
        for (const LibraryObject& candidate : objects)
            std::printf("object\t%ld\t%s\n", static_cast<long>(candidate.id), candidate.name.c_str());
        if (objects.empty()) {
            std::fprintf(stderr, "vxcomphost: %s lists no objects: it offers no field to make\n", library.c_str());
            return vxhost::kExitRunFailure;
        }
    }
    if (!object.empty() && !definition) {
        std::fprintf(stderr, "vxcomphost: %s has no object \"%s\"; its objects: %s\n", library.c_str(), object.c_str(),
            objectNames(objects).c_str());
        return vxhost::kExitRunFailure;
    }
    if (listProperties && definition) {
        for (const auto& [id, name] : definition->properties)
            std::printf("property\t%ld\t%s\n", static_cast<long>(id), name.c_str());
        for (const auto& [id, name] : definition->methods)
            std::printf("method\t%ld\t%s\n", static_cast<long>(id), name.c_str());
        for (const auto& [id, name] : definition->events)
            std::printf("event\t%ld\t%s\n", static_cast<long>(id), name.c_str());
    }
    if (listObjects || listProperties)
        return vxhost::kExitSuccess;
    // Methods are called by the ids the object lists; one it lacks is
    // refused before the field is made, rather than sent to no effect.
    for (const auto& call : calls) {
        const qlong id = call.first;
        const bool known = std::any_of(definition->methods.begin(), definition->methods.end(),
            [id](const std::pair<qlong, std::string>& method) { return method.first == id; });
        if (!known) {
            std::string listed;
            for (const auto& [methodId, name] : definition->methods)
                listed += (listed.empty() ? "" : ", ") + std::to_string(methodId) + " " + name;
            std::fprintf(stderr, "vxcomphost: \"%s\" has no method %ld; %s\n", object.c_str(), static_cast<long>(id),
                listed.empty() ? "it has no methods" : ("its methods: " + listed).c_str());
            return vxhost::kExitRunFailure;
        }
    }
    // The dialogs the field opens take these answers in order; the log of
    // what was shown starts empty.
    vxScriptClearAnswers(0);
    vxScriptedUiLogClear();
    for (const DialogAnswer& answer : answers)
        vxScriptAnswer(
            answer.kind, answer.button, answer.text.empty() ? nullptr : reinterpret_cast<LPCWSTR>(answer.text.c_str()));

    vxModalSetHost(answerBox, &boxAnswers);
    HostedField field(session, library, object, 1);
    for (auto& [id, value] : stored)
        field.storeProperty(id, value);
    for (const Column& column : columns)
        field.bindColumn(column.name, column.type, column.subtype, column.length);
    if (!field.create(10, 10, width, height)) {
        std::fprintf(stderr, "vxcomphost: the field of \"%s\" could not be made\n", object.c_str());
        return vxhost::kExitRunFailure;
    }
    // A field bound to a variable gets its value (empty without --primary)
    // with the column info.
    if (!rowsFile.empty()) {
        EXTqlist list = makeList(rows);
        EXTfldval value;
        value.setList(&list, qtrue);
        field.setPrimaryValue(value);
    } else if (!primaryFile.empty()) {
        field.setPrimaryBytes(primaryBytes, primaryPng);
    } else if (hasPrimary || !columns.empty()) {
        field.setPrimaryText(widen(primary));
    }
    if (disabled)
        field.setEnabledState(false);
    if (focus)
        field.setFocus(true);
    // The text is UTF-8: each character is one key, as a person types it.
    for (const char32_t c : widen(typed))
        field.pressKey(qkey(static_cast<qulong>(c), 0, 0, 0));
    session.pump();

    std::string value;
    const qlong state = field.fetchDataChange(value);
    std::printf("data change\t%ld\t%s\n", static_cast<long>(state), value.c_str());
    for (const auto& [id, property] : field.hostProperties())
        std::printf("property\t%d\t%s\n", id, describe(property).c_str());
    for (const RaisedEvent& event : field.events())
        printEvent(event);
    for (const std::string& row : field.stateTables())
        std::printf("%s\n", row.c_str());
    int status = vxhost::kExitSuccess;
    // Property reads and method calls go through the field, as a method
    // of the web client reaches it; each call lists the events it raised.
    for (const qlong id : reads)
        std::printf("get\t%ld\t%s\n", static_cast<long>(id), field.getProperty(id).c_str());
    for (const auto& [id, arguments] : calls) {
        field.clearEvents();
        std::string result;
        // The runtime sends method number N to the component as id -N.
        if (!field.callMethod(-id, arguments, result)) {
            std::fprintf(
                stderr, "vxcomphost: %s did not take the call of method %ld\n", object.c_str(), static_cast<long>(id));
            status = vxhost::kExitRunFailure;
        }
        std::printf("call\t%ld\t%s\n", static_cast<long>(id), result.c_str());
        for (const RaisedEvent& event : field.events())
            printEvent(event);
    }
    // The dialogs the field opened (message boxes aside), with the answer
    // each took. Dialogs of a kind take that kind's answers in order: those
    // past the answers given took their default.
    std::map<int, size_t> shownOfKind;
    for (UINT index = 0; index < vxScriptedUiLogCount(); ++index) {
        VxShownDialog shown {};
        const char* name = vxScriptedUiLogEntry(index, &shown) ? dialogName(shown.kind) : nullptr;
        if (!name)
            continue;
        const size_t given = static_cast<size_t>(std::count_if(answers.begin(), answers.end(),
            [&shown](const DialogAnswer& answer) { return answer.kind == shown.kind; }));
        const bool answered = shownOfKind[shown.kind]++ < given;
        std::printf("dialog\t%s\t%s\t%s\t%s%s\n", name, escaped(utf8Of(shown.caption)).c_str(),
            shown.result == IDCANCEL ? "Cancel" : "OK", escaped(utf8Of(shown.answerText)).c_str(),
            answered ? "" : "\tdefault");
    }
    for (const DialogKind& known : kDialogKinds) {
        if (const UINT left = vxScriptPendingAnswers(known.kind); left > 0) {
            std::fprintf(stderr, "vxcomphost: %u answer%s for a %s dialog %s not taken: the field opened no more\n",
                left, left == 1 ? "" : "s", known.name, left == 1 ? "was" : "were");
            status = vxhost::kExitRunFailure;
        }
    }
    vxScriptClearAnswers(0);
    if (!snapshot.empty()) {
        // Written where it is asked to go: a folder that is not there is
        // reported, not made.
        errno = 0;
        if (!field.snapshot(snapshot)) {
            std::fprintf(stderr, "vxcomphost: cannot write the snapshot %s: %s\n", snapshot.c_str(),
                vxhost::errnoWords(errno ? errno : EIO).c_str());
            status = vxhost::kExitRunFailure;
        }
    }
    field.destroyField();
    vxModalSetHost(nullptr, nullptr);
    return status;
}
