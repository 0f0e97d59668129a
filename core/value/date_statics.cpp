#include "date_statics.h"

#include "date_format.h"
#include "tulbmain/string_utilities.h"
#include "vx/win_locale.h"

namespace {

// Used when a string resource is missing (a copy of the value library in a
// module without the date resources still gets working formats).
constexpr const char* kFallbackCodeLetters = "YyCMmnDdWwHhNSsAVEGF";
constexpr const char* kFallbackDateMonthFirst = "m D Y";
constexpr const char* kFallbackDateDayFirst = "D m Y";
constexpr const char* kFallbackDateTimeMonthFirst = "m D Y  H:N:S";
constexpr const char* kFallbackDateTimeDayFirst = "D m Y  H:N:S";
constexpr const char* kFallbackTime = "H:N";
constexpr const char* kFallbackSeven = "D m CY  H:N";
constexpr const char* kFallbackOrdinals = "th$1st$2nd$3rd$21st$22nd$23rd$31st$";

constexpr qlong kResourceCodeFirst = 16009;
constexpr qlong kResourceDateFormat = 707;
constexpr qlong kResourceDateTimeDayFirst = 680;
constexpr qlong kResourceDateTimeMonthFirst = 681;
constexpr qlong kResourceTimeFormat = 708;
constexpr qlong kResourceSevenFormat = 15102;
constexpr qlong kResourceOrdinals = 720;

void setAscii(strxxx& out, const char* text)
{
    out.setcset(kCsetStandard);
    out.set();
    for (; *text; ++text)
        out.concat(static_cast<qulong>(static_cast<unsigned char>(*text)), kCsetStandard);
}

void loadWithFallback(qlong id, strxxx& out, const char* fallback)
{
    rstr(id, out);
    if (!out)
        setAscii(out, fallback);
}

// The letter of a date code: the first word of its resource text (for the
// first code the part after '~'), cut at the first space or '='.
void loadCodeText(qshort code, strxxx& out)
{
    str255 text;
    rstr(kResourceCodeFirst + code - 1, text);
    if (code == 1) {
        qshort tilde = text.pos(static_cast<qulong>('~'));
        if (tilde > 0)
            text.deleet(1, tilde);
    }
    qshort end = 0;
    while (end < text.length() && text[end + 1] != ' ' && text[end + 1] != '=')
        ++end;
    text[0] = static_cast<qulong>(end);
    if (!text) {
        text.set(static_cast<qulong>(static_cast<unsigned char>(kFallbackCodeLetters[code - 1])), kCsetStandard);
    }
    out = text;
}

// The letters of every date code, worked out from the string resources once
// per process. A library's string table does not change while it is loaded,
// and each first instance of the executive loads its date texts again (the
// executive is unloaded with its last instance and loaded with the next):
// reading twenty resources for the same letters each time was a good part
// of a first page's set-up.
struct CodeLetters {
    str15 texts[kDateCodeCount + 1];
};

const CodeLetters& codeLetters()
{
    static const CodeLetters letters = [] {
        CodeLetters made;
        for (qshort code = 1; code <= kDateCodeCount; ++code)
            loadCodeText(code, made.texts[code]);
        return made;
    }();
    return letters;
}

// Built on load, freed on unload.
struct DateStaticsLifetime {
    DateStaticsLifetime() noexcept { dateStaticsInit(); }
    ~DateStaticsLifetime() { dateStaticsTerm(); }
    DateStaticsLifetime(const DateStaticsLifetime&) = delete;
    DateStaticsLifetime& operator=(const DateStaticsLifetime&) = delete;
};

} // namespace

DateStatics& dateStatics()
{
    static DateStatics statics;
    return statics;
}

DateFormatSlot dateFormatSlotOfSubtype(qshort subtype)
{
    int group = subtype == 255 ? 4 : subtype;
    group = ((group % 8) + 8) % 8;
    if (group <= 2)
        return kDateFormatSlotDate;
    if (group <= 5)
        return kDateFormatSlotDateTime;
    if (group == 6)
        return kDateFormatSlotTime;
    return kDateFormatSlotSeven;
}

bool localeMonthFirst()
{
    WCHAR answer[8] = {};
    int length = GetLocaleInfoW(GetThreadLocale(), LOCALE_IDATE, answer, 8);
    return !(length > 0 && answer[0] == u'1');
}

str80& dateFormatOfSubtype(qshort subtype)
{
    str80& format = dateStatics().formats[dateFormatSlotOfSubtype(subtype)];
    if (!dateFormatIsCompiled(format))
        dateFormatCompile(format);
    return format;
}

void dateExchangeFormat(str80& format, qshort subtype)
{
    // Chosen by the whole subtype: 3-5 and every value outside 0-7 share
    // the date-and-time format.
    DateFormatSlot slot = kDateFormatSlotDateTime;
    if (subtype >= 0 && subtype <= 2)
        slot = kDateFormatSlotDate;
    else if (subtype == 6)
        slot = kDateFormatSlotTime;
    else if (subtype == 7)
        slot = kDateFormatSlotSeven;
    str80& stored = dateStatics().formats[slot];
    str80 previous(stored);
    stored = format;
    format = previous;
}

void dateStaticsInit()
{
    DateStatics& statics = dateStatics();
    dateNamesInit();

    const CodeLetters& letters = codeLetters();
    for (qshort code = 1; code <= kDateCodeCount; ++code)
        statics.codeTexts[code] = letters.texts[code];

    bool monthFirst = localeMonthFirst();
    loadWithFallback(kResourceDateFormat, statics.formats[kDateFormatSlotDate],
        monthFirst ? kFallbackDateMonthFirst : kFallbackDateDayFirst);
    if (monthFirst)
        loadWithFallback(
            kResourceDateTimeMonthFirst, statics.formats[kDateFormatSlotDateTime], kFallbackDateTimeMonthFirst);
    else
        loadWithFallback(
            kResourceDateTimeDayFirst, statics.formats[kDateFormatSlotDateTime], kFallbackDateTimeDayFirst);
    loadWithFallback(kResourceTimeFormat, statics.formats[kDateFormatSlotTime], kFallbackTime);
    loadWithFallback(kResourceSevenFormat, statics.formats[kDateFormatSlotSeven], kFallbackSeven);
    loadWithFallback(kResourceOrdinals, statics.ordinalSuffixes, kFallbackOrdinals);
}

void dateStaticsTerm()
{
    dateNamesTerm();
}

namespace {
DateStaticsLifetime gDateStaticsLifetime;
} // namespace
