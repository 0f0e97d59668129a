#include "vxdesktop/desktop_host.h"

#include "common/utf8.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "vx/win32.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace vxdesktop {

namespace {

// Code page 1252 in both directions, built once from the platform layer's
// table.
struct CodePage1252 {
    char16_t toUnicode[256];
    std::unordered_map<char32_t, unsigned char> toByte;
    // Every 7-bit byte stands for its own character (as in every ANSI code
    // page), so a text of them alone widens without the table.
    bool sevenBitIsItself = true;
    CodePage1252()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            WCHAR unit = 0;
            if (MultiByteToWideChar(1252, 0, &byte, 1, &unit, 1) != 1)
                unit = static_cast<WCHAR>(b);
            toUnicode[b] = unit;
            toByte.emplace(unit, static_cast<unsigned char>(b));
            if (b < 0x80 && unit != b)
                sevenBitIsItself = false;
        }
    }
};

const CodePage1252& codePage()
{
    static const CodePage1252 table;
    return table;
}

} // namespace

std::u32string nativeToUnicode(const char* bytes, size_t n)
{
    std::u32string text(n, U'\0');
    nativeToUnicode(bytes, n, text.data());
    return text;
}

void nativeToUnicode(const char* bytes, size_t n, char32_t* characters)
{
    const CodePage1252& page = codePage();
    size_t i = 0;
    if (page.sevenBitIsItself) {
        // A fetched text is nearly always 7-bit: eight bytes at a time while
        // they are, each byte its own character.
        for (; i + 8 <= n; i += 8) {
            uint64_t eight = 0;
            std::memcpy(&eight, bytes + i, sizeof eight);
            if (eight & 0x8080808080808080u)
                break;
            for (size_t k = 0; k < 8; ++k)
                characters[i + k] = static_cast<unsigned char>(bytes[i + k]);
        }
    }
    const char16_t* table = page.toUnicode;
    for (; i < n; ++i)
        characters[i] = table[static_cast<unsigned char>(bytes[i])];
}

std::string unicodeToNative(const std::u32string& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text) {
        auto found = codePage().toByte.find(c);
        bytes.push_back(found != codePage().toByte.end() ? static_cast<char>(found->second) : '?');
    }
    return bytes;
}

std::string unicodeToUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c <= 0x10FFFF)
            vxutf8::append(out, c);
        else
            out += "\xEF\xBF\xBD";
    }
    return out;
}

std::u32string utf8ToUnicode(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::u32string valueText(fldval& value)
{
    if (value.type == fftCharacter) {
        qlong length = 0;
        const qchar* run = value.charRun(length);
        if (run)
            return std::u32string(reinterpret_cast<const char32_t*>(run), static_cast<size_t>(length));
    }
    str255 text;
    value.getText(text, qfalse);
    return std::u32string(reinterpret_cast<const char32_t*>(text.chars()), static_cast<size_t>(text.length()));
}

void setValueText(fldval& value, const std::u32string& text)
{
    value.setChars(0, reinterpret_cast<const qchar*>(text.data()), static_cast<qlong>(text.size()), 0);
}

// The core value library reads no integer from a cell of the object type
// (its integer read refuses the type), so the key is taken from the cell's
// own storage.
qlong objectKeyOf(const fldval& value)
{
    if (value.type != static_cast<ffttype>(kFftObjectReference) || value.kind != kStoreInCell)
        return 0;
    return value.data.integer;
}

void setObjectKey(fldval& value, qlong key)
{
    value.setLong(key);
    value.type = static_cast<ffttype>(kFftObjectReference);
}

ShownValue showValue(fldval& value)
{
    ShownValue shown;
    shown.type = value.type;
    if (value.type == static_cast<ffttype>(kFftObjectReference)) {
        shown.number = objectKeyOf(value);
        shown.text = std::to_string(shown.number);
        return shown;
    }
    if (value.type == static_cast<ffttype>(kFftBinary)) {
        qlong n = 0;
        const qbyte* data = value.getData(n);
        if (data && n > 0)
            shown.bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    if (value.type == fftInteger || value.type == fftLongInteger)
        shown.number = value.getLong();
    if (value.type == fftConstant) {
        // A constant shows the number it stands for; `number` is its id.
        shown.number = value.getLong();
        qlong standsFor = shown.number;
        constantNumber(shown.number, standsFor);
        shown.text = std::to_string(standsFor);
        return shown;
    }
    if (value.type == fftList && value.kind == kStoreList && value.data.list) {
        lsttype& list = *value.data.list;
        list.storeRow();
        for (qlong row = 1; row <= list.rowCnt(); ++row) {
            std::vector<std::string> cells;
            // A list without a definition has as many cells as each row.
            list.loadRow(row, qfalse);
            const qshort columns = list.colCnt();
            // A text list's rows are texts of their own.
            if (columns == 0 && list.listType() == listText) {
                str255 text;
                list.getRowText(row, text);
                std::u32string characters;
                for (qshort i = 1; i <= text.length(); ++i)
                    characters.push_back(static_cast<char32_t>(text[i]));
                cells.push_back(unicodeToUtf8(characters));
            }
            for (qshort column = 1; column <= columns; ++column) {
                fldval cell;
                if (list.getColInfo(column).type == fftConstant) {
                    // A constant cell shows the number it stands for.
                    list.getColVal(row, column, fftInteger, 0, cell);
                    qlong number = cell.getLong();
                    constantNumber(number, number);
                    cells.push_back(cell.isEmpty() ? std::string() : std::to_string(number));
                    continue;
                }
                list.getColVal(row, column, fftCharacter, 0, cell);
                cells.push_back(unicodeToUtf8(valueText(cell)));
            }
            shown.rows.push_back(std::move(cells));
        }
        shown.text = std::to_string(shown.rows.size()) + " rows";
        return shown;
    }
    shown.text = unicodeToUtf8(valueText(value));
    return shown;
}

} // namespace vxdesktop
