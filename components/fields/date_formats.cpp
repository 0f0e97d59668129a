// Display formats of $displayformat, built once from the regional settings:
// the short and long date pictures of the "intl" profile section and the
// time picture of the current user's "Control Panel\International" key,
// turned into the web client's date format letters.

#include "field_object.h"

#include <optional>
#include <string>

#include "vx/win_error.h"
#include "vx/win_locale.h"
#include "vx/win_registry.h"
#include "vx/win_system.h"

namespace fields {

namespace {

// The three formats carry at most 80 characters each.
constexpr size_t kFormatMax = 80;

// The three converted pictures, already in format letters. dateTimeFormat() hands them out singly
// or joins a date and the time with two blanks.
struct Formats {
    std::u32string shortDate;
    std::u32string longDate;
    std::u32string time;
};

// Holds the built formats between calls. An empty optional means not built yet: formats() fills it
// and forgetDateTimeFormats() empties it.
std::optional<Formats>& builtFormats()
{
    static std::optional<Formats> formats;
    return formats;
}

// The locale's own picture is passed as the default of the profile lookup, so a missing "intl"
// entry still gives a usable picture.
std::u16string profileText(const char16_t* key, LCTYPE localeDefault)
{
    char16_t fallback[100] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, localeDefault, reinterpret_cast<LPWSTR>(fallback), 100);
    char16_t text[200] = {};
    GetProfileStringW(reinterpret_cast<LPCWSTR>(u"intl"), reinterpret_cast<LPCWSTR>(key),
        reinterpret_cast<LPCWSTR>(fallback), reinterpret_cast<LPWSTR>(text), 200);
    return text;
}

// The time picture; an empty value gives "hh:mm:ss", an unreadable key or
// value "HH:mm:ss".
std::u16string timePicture()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(u"Control Panel\\International"), 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return u"HH:mm:ss";
    char16_t text[100] = {};
    // One character is held back because a registry string may be stored without its terminator:
    // at most 198 of the 200 bytes are filled, and the last zero ends the text. A longer value
    // makes the query fail and gives "HH:mm:ss".
    DWORD size = sizeof text - sizeof(char16_t);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(
        key, reinterpret_cast<LPCWSTR>(u"sTimeFormat"), nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return u"HH:mm:ss";
    if (text[0] == 0)
        return u"hh:mm:ss";
    return text;
}

// Runs of one picture letter become one format letter; a quoted section is
// dropped (to the end when unclosed); anything else is copied.
std::u32string convertPicture(const std::u16string& picture, bool time)
{
    // As a date, "ddd dd/MM/yyyy" becomes "V D/M/y"; as a time, "h:mm tt" becomes "h:N A".
    std::u32string out;
    for (size_t i = 0; i < picture.size();) {
        const char16_t c = picture[i];
        if (c == u'\'') {
            const size_t close = picture.find(u'\'', i + 1);
            // Two adjacent quotes close at once and so add nothing to the result.
            i = close == std::u16string::npos ? picture.size() : close + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        char32_t letter = 0;
        if (time) {
            // The run length plays no part in times: "h" and "hh" both give h.
            switch (c) {
            case u'H':
                letter = U'H';
                break;
            case u'h':
                letter = U'h';
                break;
            case u'm':
                // Minutes become N, which keeps them apart from the M of months when a date and a
                // time are joined in one format.
                letter = U'N';
                break;
            case u's':
                letter = U'S';
                break;
            case u't':
                letter = U'A';
                break;
            default:
                break;
            }
        } else {
            switch (c) {
            case u'd':
                // The length of the run picks the letter: "d" and "dd" give D, "ddd" gives V, and
                // four or more give w.
                letter = run <= 2 ? U'D' : run == 3 ? U'V' : U'w';
                break;
            case u'y':
                letter = run <= 3 ? U'Y' : U'y';
                break;
            case u'M':
                letter = run <= 2 ? U'M' : run == 3 ? U'm' : U'n';
                break;
            default:
                break;
            }
        }
        if (letter) {
            out.push_back(letter);
            i += run;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    // The limit applies to each picture by itself, before joining; a date with a time can reach 80
    // + 2 + 80 = 162 characters.
    if (out.size() > kFormatMax)
        out.resize(kFormatMax);
    return out;
}

// The reference points into the stored formats, so it must not be kept across a call of
// forgetDateTimeFormats().
const Formats& formats()
{
    auto& built = builtFormats();
    if (!built) {
        Formats made;
        made.shortDate = convertPicture(profileText(u"sShortDate", LOCALE_SSHORTDATE), false);
        made.longDate = convertPicture(profileText(u"sLongDate", LOCALE_SLONGDATE), false);
        made.time = convertPicture(timePicture(), true);
        // Stored after all three are converted, so an exception on the way leaves the cache empty
        // and not half filled.
        built = std::move(made);
    }
    return *built;
}

void assign(strxxx& out, const std::u32string& text)
{
    out.set();
    out.setcset(kCsetStandard);
    for (const char32_t c : text)
        out.concat(static_cast<qulong>(c), kCsetStandard);
}

} // namespace

// A kind outside 1 to 5 leaves out untouched; subtype may be null when the caller has no use for
// it.
void FieldObject::dateTimeFormat(strxxx& out, qlong kind, qshort* subtype)
{
    const Formats& f = formats();
    switch (kind) {
    case 1:
        assign(out, f.time);
        break;
    case 2:
        assign(out, f.shortDate);
        break;
    case 3:
        assign(out, f.shortDate + U"  " + f.time);
        break;
    case 4:
        assign(out, f.longDate);
        break;
    case 5:
        assign(out, f.longDate + U"  " + f.time);
        break;
    default:
        break;
    }
    if (subtype)
        *subtype = kind == 1 ? 6 : kind == 2 ? 2 : 7;
}

// For use after the regional settings change: the next dateTimeFormat() reads the profile and the
// registry again.
void FieldObject::forgetDateTimeFormats()
{
    builtFormats().reset();
}

} // namespace fields
