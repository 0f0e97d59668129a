/*
 * Answers the Windows locale calls from a table built into the program: locale items, date and
 * time texts, string comparison and case mapping. A locale id is resolved to its table data first;
 * the item is then looked up, or a picture string is parsed into elements and filled from a
 * SYSTEMTIME. Comparison turns both strings into weight sequences and compares these level by
 * level. The A functions convert to UTF-16, share the wide code and convert text results back. The
 * one setting that changes is the current locale, an atomic shared by all threads; failures return
 * 0 or FALSE, mostly with the last error set.
 */
#include "vx/win_locale.h"

#include "char_case.h"
#include "code_pages.h"
#include "collation_table.h"
#include "common/utf16.h"
#include "locale_tables.h"
#include "vx/win_error.h"
#include "vx/win_time.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>
#include <wctype.h>

using vx::locale_tables::LocaleData;

namespace {

constexpr LCID kUnitedStates = 0x0409;

// Holds a language id without sort bits. vxLocaleSet stores an id only after findLocale has found
// it, which is why resolveLocale can look the value up without reporting an error of its own.
std::atomic<LCID> g_currentLocale { kUnitedStates };

// Built on the first call and never freed, so the LocaleData pointers and the string views into it
// that the functions below pass around stay valid until the process ends, during static
// destructors too.
const std::vector<LocaleData>& locales()
{
    static const auto* table = new std::vector<LocaleData>(vx::locale_tables::buildLocales());
    return *table;
}

// Matches the whole id and leaves the last error alone; resolveLocale and vxLocaleSet set it
// themselves.
const LocaleData* findLocale(LCID id)
{
    for (const auto& data : locales()) {
        if (data.id == id)
            return &data;
    }
    return nullptr;
}

// The data of a locale id: the default ids name the current locale, the
// invariant locale answers like English (United States), and a language
// without a country takes the country of its main locale. The sort id in
// the high word is ignored. Null (with ERROR_INVALID_PARAMETER) otherwise.
const LocaleData* resolveLocale(LCID locale)
{
    LANGID language = LANGIDFROMLCID(locale);
    switch (language) {
    case LOCALE_NEUTRAL:
    case LOCALE_USER_DEFAULT:
    case LOCALE_SYSTEM_DEFAULT:
    case 0x0C00: // LOCALE_CUSTOM_DEFAULT
    case 0x1000: // LOCALE_CUSTOM_UNSPECIFIED
    case 0x1400: // LOCALE_CUSTOM_UI_DEFAULT
        return findLocale(g_currentLocale.load());
    case LOCALE_INVARIANT:
    case LANG_ENGLISH:
        return findLocale(kUnitedStates);
    case LANG_GERMAN:
        return findLocale(0x0407);
    default:
        break;
    }
    // Other ids must be in the table exactly as given; a bare language other than English or
    // German gets no country added here.
    if (const LocaleData* data = findLocale(language))
        return data;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// A missing item gives nullopt without an error code. The date and time code dereferences the
// result unchecked, so each locale in the table must carry the day and month names, the date and
// time pictures and both day-half markers.
std::optional<std::u16string_view> lookup(const LocaleData& data, LCTYPE type)
{
    for (const auto& entry : data.entries) {
        if (entry.type == type)
            return entry.text;
    }
    return std::nullopt;
}

// Writes a result with its terminator the way the locale functions do: a
// size of 0 asks for the size, a smaller buffer fails.
template <typename Unit> int putResult(const std::basic_string<Unit>& text, Unit* buffer, int size)
{
    // Sizes count the terminator: a text of 5 units needs a buffer of 6, and a size of 5 fails
    // with nothing written. The same code serves UTF-16 units and ANSI bytes.
    int needed = static_cast<int>(text.size()) + 1;
    if (size < 0 || (size > 0 && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0)
        return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return needed;
}

// The value of a locale item, or nullopt with the error set.
std::optional<std::u16string_view> localeItem(LCID locale, LCTYPE type)
{
    const LocaleData* data = resolveLocale(locale);
    if (!data)
        return std::nullopt;
    auto text = lookup(*data, type);
    // Only a missing item is reported here; for an unknown locale resolveLocale has already set
    // its own error.
    if (!text)
        SetLastError(ERROR_INVALID_FLAGS);
    return text;
}

bool isNumberType(LCTYPE type)
{
    const auto& types = vx::locale_tables::kNumberTypes;
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

std::optional<DWORD> numberItem(LCID locale, LCTYPE type)
{
    // Tested before the locale is resolved, so a text item asked for as a number gives
    // ERROR_INVALID_FLAGS even when the locale id is bad as well.
    if (!isNumberType(type)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return std::nullopt;
    }
    auto text = localeItem(locale, type);
    if (!text)
        return std::nullopt;
    // The language ids are stored as hexadecimal text, the other number items as decimal. "0409"
    // is read as 0, 4, 0x40, 0x409, which is 1033. Characters that are not digits of the base are
    // skipped, and so are lower-case hex letters, so the table has to use capitals.
    bool hex = type == LOCALE_ILANGUAGE || type == LOCALE_IDEFAULTLANGUAGE;
    DWORD value = 0;
    for (char16_t c : *text) {
        if (c >= u'0' && c <= u'9')
            value = value * (hex ? 16 : 10) + (c - u'0');
        else if (hex && c >= u'A' && c <= u'F')
            value = value * 16 + (c - u'A' + 10);
    }
    return value;
}

// ---------------------------------------------------------------- dates

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the array.
int daysInMonth(int year, int month)
{
    static constexpr int kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday, like SYSTEMTIME's wDayOfWeek.
int dayOfWeek(int year, int month, int day)
{
    // January and February count as the end of the year before, which puts the leap day last. For
    // 1 January 2024 the year becomes 2023: 2023 + 505 - 20 + 5 + 0 + 1 = 2514, and 2514 % 7 = 1,
    // a Monday.
    static constexpr int kOffsets[12] = { 0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4 };
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// The result always holds a value, so callers dereference it directly. Working on a copy leaves
// the caller's structure unchanged.
std::optional<SYSTEMTIME> timeOrNow(const SYSTEMTIME* given)
{
    SYSTEMTIME time {};
    if (given)
        time = *given;
    else
        GetLocalTime(&time);
    return time;
}

// The digit count is a minimum, filled with zeros: 7 with two digits gives "07", 12 with one digit
// still gives "12".
std::u16string number(int value, int digits)
{
    char text[16];
    snprintf(text, sizeof text, "%0*d", digits, value);
    std::u16string result;
    for (const char* p = text; *p; ++p)
        result += static_cast<char16_t>(*p);
    return result;
}

// One element of a date or time picture: a run of one letter, or literal
// text (quoted text with its quotes removed).
struct PictureItem {
    char16_t letter = 0; // 0 for literal text
    int count = 0;
    std::u16string text;
};

// Splits a picture into elements and literals; only characters in the given letters form elements.
// "h:mm tt" with the time letters becomes h once, ":", m twice, " ", t twice. Neighbouring literal
// pieces are joined into one item, so two literals never stand side by side, and dropElements can
// remove a whole separator by removing one item.
std::vector<PictureItem> parsePicture(std::u16string_view picture, std::u16string_view letters)
{
    std::vector<PictureItem> items;
    auto appendLiteral = [&](std::u16string_view text) {
        if (text.empty())
            return;
        // A new item is started only after an element or at the beginning; otherwise the text is
        // added to the literal already there.
        if (items.empty() || items.back().letter != 0)
            items.push_back({});
        items.back().text += text;
    };
    size_t i = 0;
    while (i < picture.size()) {
        char16_t c = picture[i];
        if (c == u'\'') {
            // Quoted text runs to the next lone quote; '' stands for one
            // quote, inside quoted text and outside.
            std::u16string literal;
            size_t k = i + 1;
            if (k < picture.size() && picture[k] == u'\'') {
                appendLiteral(u"'");
                i += 2;
                continue;
            }
            while (k < picture.size()) {
                if (picture[k] == u'\'' && k + 1 < picture.size() && picture[k + 1] == u'\'') {
                    literal += u'\'';
                    k += 2;
                } else if (picture[k] == u'\'') {
                    break;
                } else {
                    literal += picture[k++];
                }
            }
            appendLiteral(literal);
            // Steps past the closing quote. Without one, k has reached the end of the picture, the
            // rest has been taken as literal text, and i ends one past the size, which still stops
            // the outer loop.
            i = k + 1;
        } else if (letters.find(c) != std::u16string_view::npos) {
            size_t run = i;
            while (run < picture.size() && picture[run] == c)
                ++run;
            items.push_back({ c, static_cast<int>(run - i), {} });
            i = run;
        } else {
            appendLiteral(picture.substr(i, 1));
            ++i;
        }
    }
    return items;
}

std::u16string formatDate(const LocaleData& data, const SYSTEMTIME& date, std::u16string_view picture)
{
    std::u16string out;
    // Worked out from the date itself; the caller's wDayOfWeek is not read, so a wrong or unset
    // value there does no harm.
    int weekday = dayOfWeek(date.wYear, date.wMonth, date.wDay);
    for (const auto& item : parsePicture(picture, u"dMyg")) {
        switch (item.letter) {
        case u'd':
            // One or two letters give the number, three the short name, more the full name. The
            // name items start with Monday while weekday 0 is Sunday, so (weekday + 6) % 7 turns
            // Sunday into 6, the seventh name, and Monday into 0.
            if (item.count <= 2)
                out += number(date.wDay, item.count);
            else
                out += *lookup(data, (item.count == 3 ? LOCALE_SABBREVDAYNAME1 : LOCALE_SDAYNAME1) + (weekday + 6) % 7);
            break;
        case u'M':
            if (item.count <= 2)
                out += number(date.wMonth, item.count);
            else
                out += *lookup(
                    data, (item.count == 3 ? LOCALE_SABBREVMONTHNAME1 : LOCALE_SMONTHNAME1) + date.wMonth - 1);
            break;
        case u'y':
            // The year 2005 gives "5" for y, "05" for yy and "2005" for three or more letters.
            if (item.count <= 2)
                out += number(date.wYear % 100, item.count);
            else
                out += number(date.wYear, 1);
            break;
        case u'g':
            out += data.era;
            break;
        default:
            out += item.text;
            break;
        }
    }
    return out;
}

// Drops the picture elements of the given letters together with the
// separator that joins each to the rest ("h:mm:ss tt" without seconds is
// "h:mm tt").
void dropElements(std::vector<PictureItem>& items, std::u16string_view letters)
{
    // The index moves on only past items that are kept. After an erase it is left at the item that
    // followed the removed ones, so neighbouring elements are each examined.
    for (size_t i = 0; i < items.size();) {
        if (items[i].letter == 0 || letters.find(items[i].letter) == std::u16string_view::npos) {
            ++i;
            continue;
        }
        // The separator before the element goes with it. In "h:mm:ss tt" the seconds are item 4
        // and the second ":" item 3; both are erased, and the space before the marker stays. A
        // literal at index 0 joins nothing on its left, hence the test for at least 2.
        if (i >= 2 && items[i - 1].letter == 0) {
            items.erase(items.begin() + static_cast<long>(i) - 1, items.begin() + static_cast<long>(i) + 1);
            --i;
        } else if (i + 1 < items.size() && items[i + 1].letter == 0) {
            // An element at the front takes the separator after it instead: "tt h:mm" without its
            // marker becomes "h:mm", with no leading space.
            items.erase(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(i) + 2);
        } else {
            items.erase(items.begin() + static_cast<long>(i));
        }
    }
}

std::u16string formatTime(const LocaleData& data, const SYSTEMTIME& time, std::u16string_view picture, DWORD flags)
{
    auto items = parsePicture(picture, u"hHmst");
    if (flags & TIME_NOMINUTESORSECONDS)
        dropElements(items, u"ms");
    else if (flags & TIME_NOSECONDS)
        dropElements(items, u"s");
    // Forcing the 24-hour clock also removes the marker, as the hour alone then tells morning from
    // afternoon.
    if (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT))
        dropElements(items, u"t");
    // Looked up even when the picture shows no marker, so both items must exist for the locale,
    // though they may be empty.
    std::u16string marker(*lookup(data, time.wHour < 12 ? LOCALE_S1159 : LOCALE_S2359));
    std::u16string out;
    for (const auto& item : items) {
        // Longer runs count as two letters: "hhh" prints like "hh".
        int digits = std::min(item.count, 2);
        switch (item.letter) {
        case u'h':
            // On the 12-hour clock, hours 0 and 12 both print as 12, and 13 prints as 1. The flag
            // makes h behave like H.
            if (flags & TIME_FORCE24HOURFORMAT)
                out += number(time.wHour, digits);
            else
                out += number(time.wHour % 12 == 0 ? 12 : time.wHour % 12, digits);
            break;
        case u'H':
            out += number(time.wHour, digits);
            break;
        case u'm':
            out += number(time.wMinute, digits);
            break;
        case u's':
            out += number(time.wSecond, digits);
            break;
        case u't':
            // A single t gives the first character of the marker; taking it from an empty marker
            // gives an empty text.
            out += item.count == 1 ? marker.substr(0, 1) : marker;
            break;
        default:
            out += item.text;
            break;
        }
    }
    return out;
}

// The formatted date, or nullopt with the error set.
std::optional<std::u16string> dateFor(LCID locale, DWORD flags, const SYSTEMTIME* given, const char16_t* format)
{
    const LocaleData* data = resolveLocale(locale);
    if (!data)
        return std::nullopt;
    // The calendar, reading-direction and override flags are accepted but do not change the text.
    DWORD known = DATE_SHORTDATE | DATE_LONGDATE | DATE_USE_ALT_CALENDAR | DATE_YEARMONTH | DATE_LTRREADING
        | DATE_RTLREADING | LOCALE_NOUSEROVERRIDE;
    DWORD pictures = flags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    // At most one picture flag may be set, and none together with a format. Clearing the lowest
    // set bit leaves something only when there were two or more: 3 & 2 is 2 and fails, 2 & 1 is 0
    // and passes.
    if ((flags & ~known) || (format && pictures) || (pictures & (pictures - 1))
        || (flags & DATE_LTRREADING && flags & DATE_RTLREADING)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return std::nullopt;
    }
    SYSTEMTIME date = *timeOrNow(given);
    // The order of the tests matters: the month is known to be in range before daysInMonth uses it
    // as an index. formatDate relies on this check too, for its month names.
    if (date.wYear < 1601 || date.wYear > 30827 || date.wMonth < 1 || date.wMonth > 12 || date.wDay < 1
        || date.wDay > daysInMonth(date.wYear, date.wMonth)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::u16string picture;
    // The caller's format comes first, then the picture the flags name; with neither, the short
    // date is used.
    if (format)
        picture = format;
    else
        picture = *lookup(*data,
            flags & DATE_LONGDATE        ? LOCALE_SLONGDATE
                : flags & DATE_YEARMONTH ? LOCALE_SYEARMONTH
                                         : LOCALE_SSHORTDATE);
    return formatDate(*data, date, picture);
}

std::optional<std::u16string> timeFor(LCID locale, DWORD flags, const SYSTEMTIME* given, const char16_t* format)
{
    const LocaleData* data = resolveLocale(locale);
    if (!data)
        return std::nullopt;
    DWORD known
        = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT | LOCALE_NOUSEROVERRIDE;
    // LOCALE_NOUSEROVERRIDE concerns the locale's own picture, so it is refused beside a format.
    // The TIME_ flags work with either, since formatTime applies them to the parsed picture.
    if ((flags & ~known) || (format && (flags & LOCALE_NOUSEROVERRIDE))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return std::nullopt;
    }
    SYSTEMTIME time = *timeOrNow(given);
    // The fields are unsigned, so upper limits are enough. The date fields are not checked, as a
    // time picture never prints them.
    if (time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::u16string picture = format ? std::u16string(format) : std::u16string(*lookup(*data, LOCALE_STIMEFORMAT));
    return formatTime(*data, time, picture, flags);
}

// An empty optional means the error is already set, so only 0 is returned. The size is compared
// with the length after conversion, in bytes.
int putAnsi(const std::optional<std::u16string>& text, LPSTR buffer, int size)
{
    if (!text)
        return 0;
    return putResult(vx::wideToAnsi(*text), buffer, size);
}

// ---------------------------------------------------------------- comparison

// Weights of one collation element. Primary: the character class and the
// base letter; secondary: the accent; tertiary: the case.
struct Element {
    uint32_t primary;
    uint8_t accent;
    uint8_t upper;
};

// The class sits above bit 24 and the character's value below it, at most 0x1FFFF, so the two
// never overlap. Comparing one number thus puts symbols before digits and digits before letters.
enum CharacterClass : uint32_t {
    kSymbolClass = 1u << 24,
    kDigitClass = 2u << 24,
    kLetterClass = 3u << 24,
};

// Declared early because sortKey needs it; the definition is further down, with the case mapping.
locale_t unicodeLocale();

// A binary search: the letter table must stay sorted by character, or entries will be missed.
const vx::collation::Letter* findLetter(char16_t c)
{
    const auto& letters = vx::collation::kLetters;
    auto found = std::lower_bound(std::begin(letters), std::end(letters), c,
        [](const vx::collation::Letter& letter, char16_t value) { return letter.character < value; });
    return found != std::end(letters) && found->character == c ? found : nullptr;
}

// Hyphens and apostrophes only break ties in a word sort, so that "coop"
// and "co-op" sort together.
bool isWordSortSpecial(char16_t c)
{
    return c == u'-' || c == u'\'' || c == 0x00AD || c == 0x2010 || c == 0x2011;
}

struct SortKey {
    std::vector<Element> elements;
    // Position in the text and character of each hyphen or apostrophe left out of the elements.
    std::vector<std::pair<size_t, char16_t>> specials;
};

// Builds the weights of a text in one pass. In a word sort "co-op" gives the elements c, o, o, p
// and the special (2, '-'); with SORT_STRINGSORT the hyphen becomes an ordinary symbol element
// instead.
SortKey sortKey(std::u16string_view text, DWORD flags)
{
    SortKey key;
    locale_t unicode = unicodeLocale();
    bool stringSort = (flags & SORT_STRINGSORT) != 0;
    bool ignoreSymbols = (flags & NORM_IGNORESYMBOLS) != 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (!stringSort && isWordSortSpecial(c)) {
            if (!ignoreSymbols)
                key.specials.emplace_back(i, c);
            continue;
        }
        auto wide = static_cast<wint_t>(c);
        bool upper = iswupper_l(wide, unicode) != 0;
        // The table is asked before the general letter test, which would place an accented Latin
        // letter after z. A base of several characters gives one element for each, all with the
        // letter's accent and case.
        if (const auto* letter = findLetter(c)) {
            for (char base : letter->base)
                key.elements.push_back({ kLetterClass | static_cast<uint32_t>(base), letter->accent, upper });
        } else if (c < 0x80 && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            // The primary weight uses the lower-case letter, so case shows only in the last field.
            key.elements.push_back({ kLetterClass | vx::lowerChar(c), 0, upper });
        } else if (c >= u'0' && c <= u'9') {
            key.elements.push_back({ kDigitClass | static_cast<uint32_t>(c - u'0'), 0, 0 });
        } else if (iswalpha_l(wide, unicode)) {
            // Letters of other scripts come after the Latin ones, in code
            // point order of their lower-case form.
            key.elements.push_back({ kLetterClass | (0x10000u + vx::lowerChar(c)), 0, upper });
        } else if (iswdigit_l(wide, unicode)) {
            // Digits of other scripts rank after 0 to 9 but still before the letters.
            key.elements.push_back({ kDigitClass | (0x10000u + c), 0, 0 });
        } else if (!ignoreSymbols) {
            key.elements.push_back({ kSymbolClass | c, 0, 0 });
        }
    }
    return key;
}

// Elements are compared through less alone. When one sequence is the beginning of the other, the
// shorter comes first.
template <typename Left, typename Right, typename Less> int compareSequences(const Left& a, const Right& b, Less less)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (less(a[i], b[i]))
            return -1;
        if (less(b[i], a[i]))
            return 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Each level runs over the whole text before the next is asked, so a later base letter outweighs
// an earlier accent or capital: "Ab" comes before "ac", though "ab" comes before "Ab". Equal
// primaries mean equal lengths, so the accent and case passes are never decided by length. For
// "coop" and "co-op" all elements match, and the empty list of specials puts "coop" first.
int compareKeys(const SortKey& a, const SortKey& b, DWORD flags)
{
    int result = compareSequences(
        a.elements, b.elements, [](const Element& x, const Element& y) { return x.primary < y.primary; });
    if (result == 0 && !(flags & (NORM_IGNORENONSPACE | LINGUISTIC_IGNOREDIACRITIC)))
        result = compareSequences(
            a.elements, b.elements, [](const Element& x, const Element& y) { return x.accent < y.accent; });
    if (result == 0 && !(flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)))
        result = compareSequences(
            a.elements, b.elements, [](const Element& x, const Element& y) { return x.upper < y.upper; });
    if (result == 0)
        result = compareSequences(a.specials, b.specials, std::less<>());
    return result;
}

} // namespace

// ---------------------------------------------------------------- case

namespace {

// The built-in "C.UTF-8" locale gives Unicode's simple case mapping without
// depending on the locales installed on the machine.
locale_t unicodeLocale()
{
    static locale_t locale = [] {
        locale_t created = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        // The static initialiser runs once, so the message appears at most once and the locale
        // chosen is kept for the life of the process.
        if (!created) {
            fprintf(stderr, "vxplatform: no C.UTF-8 locale; case mapping covers ASCII only\n");
            created = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
        }
        return created;
    }();
    return locale;
}

} // namespace

namespace vx {

// Maps one UTF-16 unit to one unit, so text can be changed in place. ASCII needs no locale; half
// of a surrogate pair is no character by itself and is returned as it is, as is a character whose
// mapping does not fit one unit.
char16_t upperChar(char16_t c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    if (vxutf16::isSurrogate(c))
        return c;
    auto mapped = towupper_l(static_cast<wint_t>(c), unicodeLocale());
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

// The counterpart of upperChar, with the same limits; sortKey also takes its primary letter
// weights from it.
char16_t lowerChar(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    if (vxutf16::isSurrogate(c))
        return c;
    auto mapped = towlower_l(static_cast<wint_t>(c), unicodeLocale());
    return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : c;
}

std::u16string upperText(std::u16string_view text)
{
    std::u16string result(text);
    for (char16_t& c : result)
        c = upperChar(c);
    return result;
}

} // namespace vx

BOOL vxLocaleSet(LCID locale)
{
    // Uses findLocale rather than resolveLocale, so a default id cannot be stored as the current
    // locale, which would make resolveLocale's lookup of it fail. On failure the old locale stays.
    if (!findLocale(LANGIDFROMLCID(locale))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_currentLocale.store(LANGIDFROMLCID(locale));
    return TRUE;
}

// There is no locale per thread: this and the four functions below read the same process-wide
// value, so a change made on one thread is seen by all.
LCID GetThreadLocale(void)
{
    return g_currentLocale.load();
}

LCID GetUserDefaultLCID(void)
{
    return g_currentLocale.load();
}

LCID GetSystemDefaultLCID(void)
{
    return g_currentLocale.load();
}

LANGID GetUserDefaultLangID(void)
{
    return LANGIDFROMLCID(g_currentLocale.load());
}

LANGID GetSystemDefaultLangID(void)
{
    return LANGIDFROMLCID(g_currentLocale.load());
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int dataSize)
{
    // A negative size, or a null buffer with a size above 0, is refused before the locale and item
    // are looked at.
    if (dataSize < 0 || (dataSize > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // These bits modify the request and are not part of the item number, so they must go before
    // the table is searched. Only LOCALE_RETURN_NUMBER has an effect.
    LCTYPE item = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    if (type & LOCALE_RETURN_NUMBER) {
        // The size is counted in WCHARs here: a 4-byte DWORD takes 2, and no terminator is added.
        constexpr int kUnits = sizeof(DWORD) / sizeof(WCHAR);
        auto value = numberItem(locale, item);
        if (!value)
            return 0;
        if (dataSize == 0)
            return kUnits;
        if (dataSize < kUnits) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // Copied bytewise because a WCHAR buffer need not be aligned for a DWORD.
        memcpy(data, &*value, sizeof(DWORD));
        return kUnits;
    }
    auto text = localeItem(locale, item);
    if (!text)
        return 0;
    return putResult(std::u16string(*text), data, dataSize);
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int dataSize)
{
    if (dataSize < 0 || (dataSize > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LCTYPE item = type & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    if (type & LOCALE_RETURN_NUMBER) {
        // Here the size counts bytes, so the same number takes 4.
        constexpr int kBytes = sizeof(DWORD);
        auto value = numberItem(locale, item);
        if (!value)
            return 0;
        if (dataSize == 0)
            return kBytes;
        if (dataSize < kBytes) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        memcpy(data, &*value, sizeof(DWORD));
        return kBytes;
    }
    auto text = localeItem(locale, item);
    if (!text)
        return 0;
    return putResult(vx::wideToAnsi(*text), data, dataSize);
}

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText, int dateSize)
{
    auto text = dateFor(locale, flags, date, format);
    return text ? putResult(*text, dateText, dateSize) : 0;
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR dateText, int dateSize)
{
    std::u16string wideFormat = vx::ansiToWide(format);
    // A null format has to reach dateFor as null, meaning the locale's own picture; an empty
    // string would be a picture that formats to nothing.
    return putAnsi(dateFor(locale, flags, date, format ? wideFormat.c_str() : nullptr), dateText, dateSize);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText, int timeSize)
{
    auto text = timeFor(locale, flags, time, format);
    return text ? putResult(*text, timeText, timeSize) : 0;
}

int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR timeText, int timeSize)
{
    std::u16string wideFormat = vx::ansiToWide(format);
    // As in GetDateFormatA, null is passed on to select the locale's own time picture.
    return putAnsi(timeFor(locale, flags, time, format ? wideFormat.c_str() : nullptr), timeText, timeSize);
}

int CompareStringW(LCID locale, DWORD flags, LPCWSTR string1, int count1, LPCWSTR string2, int count2)
{
    if (!string1 || !string2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The kana, width and linguistic casing flags are accepted but do not affect the result.
    DWORD known = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | SORT_STRINGSORT | NORM_IGNOREKANATYPE
        | NORM_IGNOREWIDTH | LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC | NORM_LINGUISTIC_CASING;
    if (flags & ~known) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // The locale is only checked for being known; the order is the same for every locale.
    if (!resolveLocale(locale))
        return 0;
    auto view = [](LPCWSTR text, int count) {
        // A negative count means the string ends at its terminator; otherwise exactly that many
        // units are compared, and 0 gives an empty text.
        return count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(count));
    };
    int result = compareKeys(sortKey(view(string1, count1), flags), sortKey(view(string2, count2), flags), flags);
    // The CSTR values are 1, 2 and 3, which keeps 0 free to mean failure.
    return result < 0 ? CSTR_LESS_THAN : result > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

int CompareStringA(LCID locale, DWORD flags, LPCSTR string1, int count1, LPCSTR string2, int count2)
{
    // Tested before the conversion, since the views below need real pointers.
    if (!string1 || !string2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto view = [](LPCSTR text, int count) {
        return count < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(count));
    };
    std::u16string wide1 = vx::ansiToWide(view(string1, count1));
    std::u16string wide2 = vx::ansiToWide(view(string2, count2));
    // Passes the converted lengths, which can differ from the caller's counts, and so keeps zero
    // characters inside a counted string.
    return CompareStringW(
        locale, flags, wide1.c_str(), static_cast<int>(wide1.size()), wide2.c_str(), static_cast<int>(wide2.size()));
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length)
{
    if (!text)
        return 0;
    // Works on exactly length units and does not stop at a terminator.
    for (DWORD i = 0; i < length; ++i)
        text[i] = vx::upperChar(text[i]);
    return length;
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length)
{
    if (!text)
        return 0;
    for (DWORD i = 0; i < length; ++i)
        text[i] = vx::lowerChar(text[i]);
    return length;
}

namespace {

// Each byte goes to UTF-16, through the map and back. If the mapped character has no ANSI byte,
// the original byte stays, so the length never changes. The cast to unsigned char keeps bytes from
// 0x80 up from turning negative.
DWORD mapAnsi(LPSTR text, DWORD length, char16_t (*map)(char16_t))
{
    if (!text)
        return 0;
    for (DWORD i = 0; i < length; ++i) {
        int byte = vx::ansiByteOf(map(vx::ansiCharOf(static_cast<unsigned char>(text[i]))));
        if (byte >= 0)
            text[i] = static_cast<char>(byte);
    }
    return length;
}

// Pointers below 0x10000 carry a single character.
bool isSingleCharacter(LPWSTR text)
{
    return (reinterpret_cast<uintptr_t>(text) >> 16) == 0;
}

// A single character comes back in the pointer value itself: 0x61 gives 0x41 when mapped to upper
// case. Null falls in this case too and comes back as null without being read. Otherwise the text
// must be writable and terminated; it is changed in place and the same pointer is returned.
LPWSTR mapWide(LPWSTR text, char16_t (*map)(char16_t))
{
    if (isSingleCharacter(text)) {
        auto c = static_cast<char16_t>(reinterpret_cast<uintptr_t>(text));
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(map(c)));
    }
    for (LPWSTR p = text; *p; ++p)
        *p = map(*p);
    return text;
}

} // namespace

DWORD CharUpperBuffA(LPSTR text, DWORD length)
{
    return mapAnsi(text, length, vx::upperChar);
}

DWORD CharLowerBuffA(LPSTR text, DWORD length)
{
    return mapAnsi(text, length, vx::lowerChar);
}

LPWSTR CharUpperW(LPWSTR text)
{
    return mapWide(text, vx::upperChar);
}

LPWSTR CharLowerW(LPWSTR text)
{
    return mapWide(text, vx::lowerChar);
}

// This and the three tests below ask the locale from unicodeLocale, so the answer depends neither
// on vxLocaleSet nor on the C library's current locale.
BOOL IsCharAlphaW(WCHAR c)
{
    return iswalpha_l(static_cast<wint_t>(c), unicodeLocale()) ? TRUE : FALSE;
}

BOOL IsCharAlphaNumericW(WCHAR c)
{
    return iswalnum_l(static_cast<wint_t>(c), unicodeLocale()) ? TRUE : FALSE;
}

BOOL IsCharUpperW(WCHAR c)
{
    return iswupper_l(static_cast<wint_t>(c), unicodeLocale()) ? TRUE : FALSE;
}

BOOL IsCharLowerW(WCHAR c)
{
    return iswlower_l(static_cast<wint_t>(c), unicodeLocale()) ? TRUE : FALSE;
}
