#include "date_format.h"

#include "date_statics.h"

namespace {

constexpr qshort kDateFormatTrailer = 2; // mask and compiled flag

bool isDigit(qchar c)
{
    return c >= '0' && c <= '9';
}

// The text of a formatted date, cut at 255 characters.
class TextBuilder {
public:
    void append(qchar c)
    {
        // Characters beyond the capacity are dropped silently, so callers need no length check.
        if (m_length < kCapacity)
            m_chars[m_length++] = c;
    }
    void append(const strxxx& text)
    {
        // strxxx texts are indexed from 1; chars() of this class starts at 0.
        for (qshort i = 1; i <= text.length(); ++i)
            append(text[i]);
    }
    void appendAscii(const char* text)
    {
        // The cast keeps bytes above 127 from being sign-extended into huge character codes.
        for (; *text; ++text)
            append(static_cast<unsigned char>(*text));
    }
    // The decimal text of value, padded with zeros to width digits.
    void appendNumber(qlong value, int width)
    {
        // Ten digits are enough for a 32-bit value; padding goes straight to the text and takes no
        // room here.
        char digits[16];
        int count = 0;
        bool negative = value < 0;
        // Work on the negative side, which holds every 32-bit value.
        qlong rest = negative ? value : -value;
        // The remainder is zero or negative, so subtracting it gives the digit. Digits come out
        // last first, and 0 still yields one digit.
        do {
            digits[count++] = static_cast<char>('0' - rest % 10);
            rest /= 10;
        } while (rest != 0);
        // The sign goes before the padding and does not count towards width: -5 with width 2 gives
        // "-05".
        if (negative)
            append('-');
        for (int i = count; i < width; ++i)
            append('0');
        while (count > 0)
            append(static_cast<unsigned char>(digits[--count]));
    }
    const qchar* chars() const { return m_chars; }
    qshort length() const { return m_length; }

private:
    static constexpr qshort kCapacity = 255;
    qchar m_chars[kCapacity];
    qshort m_length = 0;
};

void appendName(TextBuilder& out, qshort entry, qbyte cset)
{
    str255 name;
    dateName::get(entry, name, cset, qfalse);
    out.append(name);
}

// The suffix of a day number: the entry of the ordinal text that names the
// number, else the default text before the first '$'.
void appendOrdinalSuffix(TextBuilder& out, qlong day)
{
    // Entries are separated by '$', each a number followed by its suffix. With "th$1st$2nd", day 2
    // appends "nd" and day 5 falls back to "th". The whole number must match, so day 21 needs an
    // entry of its own.
    const str80& suffixes = dateStatics().ordinalSuffixes;
    qshort length = suffixes.length();
    qshort at = 1;
    qshort defaultEnd = at;
    // Without a '$' the whole text is the default, and the search below does not run.
    while (defaultEnd <= length && suffixes[defaultEnd] != '$')
        ++defaultEnd;
    qshort chosenStart = 1;
    qshort chosenEnd = defaultEnd;
    at = defaultEnd + 1;
    while (at <= length) {
        qshort end = at;
        while (end <= length && suffixes[end] != '$')
            ++end;
        qlong number = 0;
        qshort digitsEnd = at;
        // The bound stops number at six digits, so a long digit string cannot overflow it.
        while (digitsEnd < end && isDigit(suffixes[digitsEnd]) && number < 100000) {
            number = number * 10 + static_cast<qlong>(suffixes[digitsEnd] - '0');
            ++digitsEnd;
        }
        // An entry without digits leaves number at 0; the first test keeps it from matching day 0.
        if (digitsEnd > at && number == day) {
            chosenStart = digitsEnd;
            chosenEnd = end;
            break;
        }
        at = end + 1;
    }
    for (qshort i = chosenStart; i < chosenEnd; ++i)
        out.append(suffixes[i]);
}

void appendDatePart(TextBuilder& out, qchar code, const datestamptype& date, const DateFormatView& view)
{
    qbyte cset = view.cset();
    // Without a date, its codes show zeros in place of a value. The test depends on the numeric
    // order of the codes: each one up to kDateCodeWeekdayLong is treated as part of the date.
    if (!date.hasDate && (code <= kDateCodeWeekdayLong || code == kDateCodeWeekdayShort)) {
        out.appendAscii(code == kDateCodeMonthShort || code == kDateCodeMonthLong ? "000" : "00");
        return;
    }
    // Time parts that are not present count as zero, so a date without a time is written as
    // midnight.
    qlong hour = date.hasTime ? date.hour : 0;
    qlong minute = date.hasTime ? date.minute : 0;
    qlong second = date.hasSeconds ? date.second : 0;
    qlong hundredths = date.hasHundredths ? date.hundredths : 0;
    bool incomplete = date.day == 0 || date.month == 0 || date.year == 0;
    bool validMonth = date.month >= 1 && date.month <= 12;
    qlong dayNumber = dateToDayNumber(date);
    // Weekday 0 stands for a date with no day number: the numeric code prints 0 and the name codes
    // print nothing. From 1 upwards it selects a name entry at weekday - 1.
    qshort weekday = dayNumber == kDateNoDayNumber ? 0 : dateDayOfWeek(date);

    switch (code) {
    case kDateCodeYear2:
        // Adding 100 keeps the result positive for negative years: 1905 gives "05" and -5 gives
        // "95".
        out.appendNumber(((date.year % 100) + 100) % 100, 2);
        break;
    case kDateCodeYear4:
        out.appendNumber(date.year, 1);
        break;
    case kDateCodeCentury:
        out.appendNumber(date.year / 100, 2);
        break;
    case kDateCodeMonth:
        out.appendNumber(date.month, 2);
        break;
    case kDateCodeMonthShort:
        // A month outside 1 to 12 would select an unrelated name entry, so it adds no text.
        if (validMonth)
            appendName(out, static_cast<qshort>(kDateNameMonthShort + date.month - 1), cset);
        break;
    case kDateCodeMonthLong:
        if (validMonth)
            appendName(out, static_cast<qshort>(kDateNameMonthLong + date.month - 1), cset);
        break;
    case kDateCodeDay:
        // The day is padded only beside a numeric month: day 5 is "05" there, but "5" next to a
        // month name.
        out.appendNumber(date.day, view.holds(kDateCodeMonth) ? 2 : 1);
        break;
    case kDateCodeDayOrdinal:
        out.appendNumber(date.day, 1);
        appendOrdinalSuffix(out, date.day);
        break;
    case kDateCodeWeekday:
        out.appendNumber(weekday, 1);
        break;
    case kDateCodeWeekdayLong:
        if (weekday > 0)
            appendName(out, static_cast<qshort>(kDateNameDayLong + weekday - 1), cset);
        break;
    case kDateCodeWeekdayShort:
        if (weekday > 0)
            appendName(out, static_cast<qshort>(kDateNameDayShort + weekday - 1), cset);
        break;
    case kDateCodeHour24:
        out.appendNumber(hour, 2);
        break;
    case kDateCodeHour12:
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        out.appendNumber(hour % 12 == 0 ? 12 : hour % 12, 1);
        break;
    case kDateCodeMinute:
        out.appendNumber(minute, 2);
        break;
    case kDateCodeSecond:
        out.appendNumber(second, 2);
        break;
    case kDateCodeHundredths:
        out.appendNumber(hundredths, 2);
        break;
    case kDateCodeAmPm:
        appendName(out, hour < 12 ? kDateNameAm : kDateNamePm, cset);
        break;
    case kDateCodeDayOfYear:
        // An incomplete date has no day of the year; question marks, as the
        // week codes show.
        if (incomplete || !validMonth)
            out.appendAscii("???");
        else
            out.appendNumber(dateDayOfYear(date), 3);
        break;
    case kDateCodeWeekOfYear:
        out.appendAscii("wy-");
        if (incomplete || !validMonth)
            out.appendAscii("??");
        else
            out.appendNumber(dateWeekOfYear(date), 2);
        break;
    case kDateCodeWeekOfMonth:
        out.appendAscii("wm-");
        if (incomplete || !validMonth)
            out.appendAscii("?");
        else
            out.appendNumber(dateWeekOfMonth(date), 1);
        break;
    default:
        break;
    }
}

} // namespace

qbyte dateCodeParts(qchar code)
{
    // Weekday, day-of-year and week codes depend on the complete date, so they report all its
    // parts. Codes not listed, am/pm among them, and literal characters report none.
    switch (code) {
    case kDateCodeHundredths:
        return kDatePartHundredths;
    case kDateCodeSecond:
        return kDatePartSeconds;
    case kDateCodeMinute:
        return kDatePartMinutes;
    case kDateCodeHour24:
    case kDateCodeHour12:
        return kDatePartHours;
    case kDateCodeDay:
    case kDateCodeDayOrdinal:
        return kDatePartDay;
    case kDateCodeMonth:
    case kDateCodeMonthShort:
    case kDateCodeMonthLong:
        return kDatePartMonth;
    case kDateCodeYear2:
    case kDateCodeYear4:
    case kDateCodeCentury:
        return kDatePartYear;
    case kDateCodeWeekday:
    case kDateCodeWeekdayLong:
    case kDateCodeWeekdayShort:
    case kDateCodeDayOfYear:
    case kDateCodeWeekOfYear:
    case kDateCodeWeekOfMonth:
        return kDatePartsDate;
    default:
        return 0;
    }
}

bool dateCodeIsDate(qchar code)
{
    return (dateCodeParts(code) & kDatePartsDate) != 0;
}

bool dateFormatIsCompiled(const strxxx& format)
{
    // The flag is the last character, with the mask just before it; a shorter text cannot hold
    // both.
    return format.length() >= kDateFormatTrailer && format[format.length()] == kDateFormatCompiled;
}

void dateFormatCompile(strxxx& format)
{
    // A second compile would append another trailer, so a compiled format is left alone.
    if (dateFormatIsCompiled(format))
        return;
    const DateStatics& statics = dateStatics();
    qbyte mask = 0;
    // Codes are tried in number order, and each takes all its matches before the next. A letter
    // group that contains another group must therefore have the lower code, or its inner letters
    // are replaced first.
    for (qshort code = 1; code <= kDateCodeCount; ++code) {
        const str15& letters = statics.codeTexts[code];
        // An empty group gives nothing to search for, so its code is left out.
        if (!letters)
            continue;
        for (;;) {
            qshort at = format.pos(letters);
            if (at == 0)
                break;
            // The code overwrites the first letter and the rest are deleted: a four-letter group
            // at position 3 leaves the code at 3 and removes three characters from position 4.
            format[at] = static_cast<qulong>(code);
            if (letters.length() > 1)
                format.deleet(static_cast<qshort>(at + 1), static_cast<qshort>(letters.length() - 1));
            mask = static_cast<qbyte>(mask | dateCodeParts(static_cast<qchar>(code)));
        }
    }
    // Cut the text before appending, so that the trailer fits: a maximum length of 20 leaves 18
    // characters for text.
    qshort room = static_cast<qshort>(format.maxlength() - kDateFormatTrailer);
    if (room < 0)
        room = 0;
    qshort keep = room < kDateFormatMaxText ? room : kDateFormatMaxText;
    // Element 0 holds the length, so writing it shortens the text.
    if (format.length() > keep)
        format[0] = static_cast<qulong>(keep);
    if (!format)
        format.setcset(kCsetStandard);
    // The order matters: DateFormatView reads the mask from the last place but one, and
    // dateFormatIsCompiled looks for the flag in the last.
    format.concat(static_cast<qulong>(mask), format.getcset());
    format.concat(static_cast<qulong>(kDateFormatCompiled), format.getcset());
}

void dateFormatDecompile(strxxx& format)
{
    if (!dateFormatIsCompiled(format))
        return;
    const DateStatics& statics = dateStatics();
    // The format is rebuilt in place, so its text and character set are saved before set() clears
    // it.
    str255 text(format);
    qshort length = static_cast<qshort>(text.length() - kDateFormatTrailer);
    qbyte cset = format.getcset();
    format.set();
    for (qshort i = 1; i <= length; ++i) {
        qchar c = text[i];
        // Values from 1 to kDateCodeCount are codes; anything else is a literal and is copied back
        // unchanged.
        if (c >= 1 && c <= static_cast<qchar>(kDateCodeCount)) {
            const str15& letters = statics.codeTexts[c];
            for (qshort j = 1; j <= letters.length(); ++j)
                format.concat(letters[j], cset);
        } else {
            format.concat(c, cset);
        }
    }
    // A format with no body never reaches concat, so its set is restored here.
    format.setcset(cset);
}

DateFormatView::DateFormatView(const strxxx& format)
    : m_text(format)
{
    // m_text is a copy, so the caller's format stays uncompiled.
    if (!dateFormatIsCompiled(m_text))
        dateFormatCompile(m_text);
    qshort length = m_text.length();
    if (length >= kDateFormatTrailer) {
        // With 12 characters, the flag is at 12, the mask at 11, and the text ends at 10.
        m_mask = static_cast<qbyte>(m_text[static_cast<qshort>(length - 1)]);
        length = static_cast<qshort>(length - kDateFormatTrailer);
    }
    // A trailing pivot year: four digits, with the spaces before them.
    if (length >= 4 && isDigit(m_text[length]) && isDigit(m_text[static_cast<qshort>(length - 1)])
        && isDigit(m_text[static_cast<qshort>(length - 2)]) && isDigit(m_text[static_cast<qshort>(length - 3)])) {
        // If that text ends in " 1980", digits 7 to 10 give pivot 1980. The length drops to 6,
        // then to 5 as the space goes, so neither is printed.
        qshort pivot = 0;
        for (qshort i = static_cast<qshort>(length - 3); i <= length; ++i)
            pivot = static_cast<qshort>(pivot * 10 + static_cast<qshort>(m_text[i] - '0'));
        m_pivotYear = pivot;
        length = static_cast<qshort>(length - 4);
        while (length > 0 && m_text[length] == ' ')
            --length;
    }
    m_bodyLength = length;
}

bool DateFormatView::holds(qchar code) const
{
    // body() counts from 0, unlike m_text. The pivot year and trailer lie outside the range
    // searched.
    for (qshort i = 0; i < m_bodyLength; ++i) {
        if (body()[i] == code)
            return true;
    }
    return false;
}

qbyte dateFormatMask(const strxxx& format)
{
    // An empty format uses no parts, so it is answered without building a view.
    if (!format)
        return 0;
    DateFormatView view(format);
    return view.mask();
}

void EXTconvdfstr(strxxx& format, qbool back)
{
    if (back)
        dateFormatDecompile(format);
    else
        dateFormatCompile(format);
}

void EXTdatestr(datestamptype date, strxxx& format, strxxx& out)
{
    DateFormatView view(format);
    qbyte cset = view.cset();
    TextBuilder text;
    // Nothing present at all: nothing but placeholders, so no text.
    if (date.hasDate || date.hasTime || date.hasSeconds || date.hasHundredths) {
        for (qshort i = 0; i < view.bodyLength(); ++i) {
            qchar c = view.body()[i];
            if (c >= 1 && c <= static_cast<qchar>(kDateCodeCount))
                appendDatePart(text, c, date, view);
            else
                text.append(c);
        }
    }
    out.setcset(cset);
    // When no part is present the length is 0, and out still carries the format's character set.
    out.set(text.chars(), text.length(), cset);
}
