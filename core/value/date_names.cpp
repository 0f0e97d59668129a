#include "date_names.h"

#include "date_statics.h"
#include "handles/handle.h"
#include "tulbmain/numbers.h"
#include "tulbmain/string_utilities.h"
#include "vx/win_locale.h"

#include <string>
#include <vector>

namespace {

// Each entry is null or a block: the length, then the characters. A block
// is either a checkedAlloc block of the table's own (owned) or one of the
// locale's blocks kept below, which the table only points to. Zero-initialised
// before any code runs.
const qchar* gEntries[kDateNameCount + 1];
bool gOwned[kDateNameCount + 1];

constexpr qlong kResourceYes = 700;
constexpr qlong kResourceNo = 701;
constexpr qlong kResourceMonthLetters = 702;
constexpr qlong kResourceOk = 709;
constexpr qlong kResourceCancel = 710;
constexpr qlong kResourceAm = 718;
constexpr qlong kResourcePm = 719;
constexpr qlong kResourceMonthLongFirst = 721;
constexpr qlong kResourceDayLongFirst = 733;
constexpr qlong kResourceOn = 780;
constexpr qlong kResourceOff = 781;
constexpr qlong kResourceTrue = 782;
constexpr qlong kResourceFalse = 783;
constexpr qlong kResourceDayShortFirst = 380;

// The string resource of an entry; 0 for the short month names (cut from
// one resource) and for entries without one.
qlong resourceOfEntry(qshort entry)
{
    switch (entry) {
    case kDateNameYes:
        return kResourceYes;
    case kDateNameNo:
        return kResourceNo;
    case kDateNameOk:
        return kResourceOk;
    case kDateNameCancel:
        return kResourceCancel;
    case kDateNameTrue:
        return kResourceTrue;
    case kDateNameFalse:
        return kResourceFalse;
    case kDateNameAm:
        return kResourceAm;
    case kDateNamePm:
        return kResourcePm;
    case kDateNameOn:
        return kResourceOn;
    case kDateNameOff:
        return kResourceOff;
    default:
        break;
    }
    if (entry >= kDateNameDayShort && entry < kDateNameDayShort + 7)
        return kResourceDayShortFirst + entry - kDateNameDayShort;
    if (entry >= kDateNameDayLong && entry < kDateNameDayLong + 7)
        return kResourceDayLongFirst + entry - kDateNameDayLong;
    if (entry >= kDateNameMonthLong && entry < kDateNameMonthLong + 12)
        return kResourceMonthLongFirst + entry - kDateNameMonthLong;
    return 0;
}

void resourceText(qshort entry, strxxx& out)
{
    if (entry >= kDateNameMonthShort && entry < kDateNameMonthShort + 12) {
        // Three characters each of "JANFEBMAR...".
        str255 letters;
        rstr(kResourceMonthLetters, letters);
        out.copy(letters, static_cast<qshort>((entry - kDateNameMonthShort) * 3 + 1), 3);
        out.setcset(kCsetStandard);
        return;
    }
    qlong id = resourceOfEntry(entry);
    if (id != 0)
        rstr(id, out);
    else {
        out.setcset(kCsetStandard);
        out.set();
    }
}

// The locale's answers for the entries it fills, with the locale they came
// from, and each answer made into a table block. The table is filled again
// at each load (the executive's at each first instance), and one locale
// gives the same names each time: the table points to these blocks instead
// of converting and copying forty texts at every load.
struct LocaleAnswers {
    LCID locale = 0;
    bool known = false;
    std::u16string texts[kDateNameCount + 1];
    // Empty for an empty answer, which leaves its entry to the resource.
    std::vector<qchar> blocks[kDateNameCount + 1];
};

// A UTF-16 answer of the locale as a table block; none for an empty one.
void makeBlock(const std::u16string& text, std::vector<qchar>& block)
{
    block.clear();
    if (text.empty())
        return;
    str255 converted;
    converted.set(reinterpret_cast<const WCHAR*>(text.data()), static_cast<qshort>(text.size()), kCsetText);
    const qlong length = converted.length();
    if (length <= 0)
        return;
    block.resize(static_cast<size_t>(length) + 1);
    block[0] = static_cast<qchar>(length);
    for (qlong i = 0; i < length; ++i)
        block[static_cast<size_t>(i) + 1] = converted.chars()[i];
}

void freeEntry(qshort entry)
{
    if (gOwned[entry])
        checkedFree(const_cast<qchar*>(gEntries[entry]));
    gEntries[entry] = nullptr;
    gOwned[entry] = false;
}

LocaleAnswers& localeAnswers()
{
    static LocaleAnswers answers;
    return answers;
}

void askDatePicture(LocaleAnswers& answers, qshort entry, const SYSTEMTIME& date, const WCHAR* picture)
{
    WCHAR answer[128];
    int units = GetDateFormatW(answers.locale, 0, &date, picture, answer, 128);
    // The answer counts the terminating zero.
    answers.texts[entry].assign(answer, units > 1 ? static_cast<size_t>(units - 1) : 0);
}

void askLocaleInfo(LocaleAnswers& answers, qshort entry, LCTYPE type)
{
    WCHAR answer[128];
    int units = GetLocaleInfoW(answers.locale, type, answer, 128);
    answers.texts[entry].assign(answer, units > 1 ? static_cast<size_t>(units - 1) : 0);
}

void askLocale(LocaleAnswers& answers)
{
    // The seven days from Monday 6 January 2003.
    for (WORD day = 0; day < 7; ++day) {
        SYSTEMTIME date = {};
        date.wYear = 2003;
        date.wMonth = 1;
        date.wDay = static_cast<WORD>(6 + day);
        date.wDayOfWeek = static_cast<WORD>((1 + day) % 7);
        askDatePicture(answers, static_cast<qshort>(kDateNameDayShort + day), date, u"ddd");
        askDatePicture(answers, static_cast<qshort>(kDateNameDayLong + day), date, u"dddd");
    }
    for (WORD month = 0; month < 12; ++month) {
        SYSTEMTIME date = {};
        date.wYear = 2003;
        date.wMonth = static_cast<WORD>(month + 1);
        date.wDay = 1;
        askDatePicture(answers, static_cast<qshort>(kDateNameMonthShort + month), date, u"MMM");
        askDatePicture(answers, static_cast<qshort>(kDateNameMonthLong + month), date, u"MMMM");
    }
    askLocaleInfo(answers, kDateNameAm, LOCALE_S1159);
    askLocaleInfo(answers, kDateNamePm, LOCALE_S2359);
    for (qshort entry = 1; entry <= kDateNameCount; ++entry)
        makeBlock(answers.texts[entry], answers.blocks[entry]);
}

} // namespace

bool dateNameTableSet(qshort entry, const qchar* text, qlong length)
{
    if (entry < 1 || entry > kDateNameCount || length <= 0)
        return true;
    qchar* block = static_cast<qchar*>(checkedAlloc(static_cast<qlong>((length + 1) * sizeof(qchar))));
    if (block == nullptr)
        return false;
    block[0] = static_cast<qchar>(length);
    for (qlong i = 0; i < length; ++i)
        block[i + 1] = text[i];
    freeEntry(entry);
    gEntries[entry] = block;
    gOwned[entry] = true;
    return true;
}

void dateNameTable::clear()
{
    for (qshort entry = 0; entry <= kDateNameCount; ++entry)
        freeEntry(entry);
}

void dateNamesTerm()
{
    dateNameTable::clear();
}

void dateNamesInit()
{
    dateNameTable::clear();
    LocaleAnswers& answers = localeAnswers();
    const LCID locale = GetThreadLocale();
    if (!answers.known || answers.locale != locale) {
        answers.locale = locale;
        askLocale(answers);
        answers.known = true;
    }
    // An empty answer leaves the entry to its resource text.
    for (qshort entry = 1; entry <= kDateNameCount; ++entry) {
        if (!answers.blocks[entry].empty())
            gEntries[entry] = answers.blocks[entry].data();
    }
}

void dateName::get(qshort entry, strxxx& out, qbyte cset, qbool clean)
{
    const qchar* own = entry >= 1 && entry <= kDateNameCount ? gEntries[entry] : nullptr;
    if (own != nullptr) {
        out.setcset(kCsetText);
        out.set(own + 1, static_cast<qshort>(own[0] > 255 ? 255 : own[0]), kCsetText);
    } else if (entry >= 1 && entry <= kDateNameCount) {
        resourceText(entry, out);
    } else {
        out.setcset(kCsetStandard);
        out.set();
    }
    out.convcset(cset);
    if (clean && (entry == kDateNameYes || entry == kDateNameNo)) {
        qshort ampersand = out.pos(static_cast<qulong>('&'), out.getcset());
        if (ampersand > 0)
            out.deleet(ampersand, 1);
        out.convcase(1);
    }
}

void EXTlocReadDataItem(qshort entry, strxxx& out, qbyte cset, qbyte clean)
{
    dateName::get(entry, out, cset, clean);
}

void EXTgetDpchAndCoch(qulong& point, qulong& separator)
{
    point = numberDecimalPoint();
    separator = numberThousandsSeparator();
}
