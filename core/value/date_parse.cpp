/*
 * Reads a date and time out of free text, guided by the codes of a date format. The text is first
 * cut into short numbers and upper-cased words, separators serving only to end a run, and month
 * and AM/PM names are recognised on the way. The format's codes then claim the numbers, and parts
 * that stay open are filled from today or with defaults. Tokenising has to come before assigning,
 * and one parser serves one text, because the numbers and names it found stay in its fields.
 */
#include "date_parse.h"

#include "date_format.h"
#include "tulbmain/cset.h"
#include "tulbmain/strxxx.h"

namespace {

// Numbers past the tenth are dropped in flushDigits. Characters past the eightieth of a word are
// dropped in tokenize, and the word is then compared by its first 80.
constexpr int kMaxNumbers = 10;
constexpr int kMaxWord = 80;
// The format holds the code but the text gave nothing for it. Both markers are at most 0, which
// the <= 0 tests in assign rely on. An hour or minute of 0 may equal kNotInFormat, since time
// parts are compared with kMissing only.
constexpr qlong kMissing = -1;
// A part whose code the format does not hold.
constexpr qlong kNotInFormat = 0;

// One or two digits of the text. Once taken is set, no other format code can claim the number.
struct Number {
    qlong value = 0;
    bool cut = false; // more digits followed in the same run
    bool taken = false;
};

// A name upper-cased for comparison with upper-cased words.
class UpperName {
public:
    // dateName::get answers with the locale's name or else the resource text, so the words
    // recognised depend on the locale the name table was filled from.
    void load(qshort entry)
    {
        dateName::get(entry, m_text, kCsetText, qfalse);
        // Characters count from 1; index 0 holds the length.
        for (qshort i = 1; i <= m_text.length(); ++i)
            m_text[i] = csetCharCase(kCsetText, m_text[i], qtrue);
    }
    // The word counts from 0 and the name from 1. An empty name matches nothing.
    bool equals(const qchar* word, int length) const
    {
        if (length != m_text.length() || length == 0)
            return false;
        for (int i = 0; i < length; ++i) {
            if (word[i] != m_text[static_cast<qshort>(i + 1)])
                return false;
        }
        return true;
    }

private:
    str255 m_text;
};

// Keeps references to the text and the format view, so both must outlive the parser.
class DateParser {
public:
    DateParser(const strxxx& text, const DateFormatView& format)
        : m_text(text)
        , m_format(format)
    {
    }

    void tokenize();
    bool assign(qshort subtype, datestamptype& out);

private:
    qchar upperAt(qshort index) const;
    void flushDigits();
    void flushWord();
    qlong takeNumber(qlong low, qlong high);
    qlong takeYear(qshort pivot, bool joinAllowed);

    const strxxx& m_text;
    const DateFormatView& m_format;

    Number m_numbers[kMaxNumbers];
    int m_numberCount = 0;
    qchar m_digits[256];
    int m_digitCount = 0;
    qchar m_word[kMaxWord];
    int m_wordLength = 0;
    bool m_inWord = false;

    qlong m_monthName = 0; // 1-12 when a month name was read
    int m_amPm = 0; // 1 AM, 2 PM
    // Stays -1 until a run of three digits is read as a day of the year; such a run does not enter
    // m_numbers.
    qlong m_dayOfYear = -1;
};

qchar DateParser::upperAt(qshort index) const
{
    // A space is read after the last character.
    if (index > m_text.length())
        return ' ';
    return csetCharCase(kCsetText, m_text[index], qtrue);
}

// Closes the current run of digits. "1999" becomes 19, marked cut, and 99; "990305" becomes 99, 03
// and 05.
void DateParser::flushDigits()
{
    if (m_digitCount == 0)
        return;
    if (m_digitCount == 3 && m_format.holds(kDateCodeDayOfYear)) {
        m_dayOfYear = (m_digits[0] - '0') * 100 + (m_digits[1] - '0') * 10 + (m_digits[2] - '0');
    } else {
        // Numbers of at most two digits; a longer run is cut every two.
        for (int at = 0; at < m_digitCount; at += 2) {
            qlong value = m_digits[at] - '0';
            if (at + 1 < m_digitCount)
                value = value * 10 + (m_digits[at + 1] - '0');
            if (m_numberCount < kMaxNumbers) {
                Number& number = m_numbers[m_numberCount++];
                number.value = value;
                number.cut = at + 2 < m_digitCount;
            }
        }
    }
    m_digitCount = 0;
}

// Closes the current word and looks it up among the month names, short before long, then AM and
// PM. A word that matches none is dropped without an error, and a later month name replaces an
// earlier one.
void DateParser::flushWord()
{
    if (!m_inWord)
        return;
    m_inWord = false;
    int length = m_wordLength;
    m_wordLength = 0;
    UpperName name;
    for (qshort month = 0; month < 12; ++month) {
        name.load(static_cast<qshort>(kDateNameMonthShort + month));
        if (name.equals(m_word, length)) {
            m_monthName = month + 1;
            return;
        }
    }
    for (qshort month = 0; month < 12; ++month) {
        name.load(static_cast<qshort>(kDateNameMonthLong + month));
        if (name.equals(m_word, length)) {
            m_monthName = month + 1;
            return;
        }
    }
    name.load(kDateNameAm);
    if (name.equals(m_word, length)) {
        m_amPm = 1;
        return;
    }
    name.load(kDateNamePm);
    if (name.equals(m_word, length))
        m_amPm = 2;
}

void DateParser::tokenize()
{
    bool weekOfYear = m_format.holds(kDateCodeWeekOfYear);
    bool weekOfMonth = m_format.holds(kDateCodeWeekOfMonth);
    // The position after the last character reads as a space, so a run that reaches the end of the
    // text is closed like any other.
    qshort last = static_cast<qshort>(m_text.length() + 1);
    qshort index = 1;
    while (index <= last) {
        qchar c = upperAt(index);
        if (c == 'W' && index < last) {
            qchar next = upperAt(static_cast<qshort>(index + 1));
            bool dash = upperAt(static_cast<qshort>(index + 2)) == '-';
            // "wy-05" and "wm-2" as formatting writes them: skipped whole.
            if (weekOfYear && next == 'Y' && dash) {
                // The runs before the week are closed here because the jump passes over the
                // characters that would have ended them. If the week were not skipped, its digits
                // would enter m_numbers and could be claimed as a day or month.
                flushDigits();
                flushWord();
                index = static_cast<qshort>(index + 5);
                continue;
            }
            if (weekOfMonth && next == 'M' && dash) {
                flushDigits();
                flushWord();
                index = static_cast<qshort>(index + 4);
                continue;
            }
        }
        // Digits end a word and letters end a number, so "5Mar99" splits into 5, MAR and 99
        // without separators.
        if (c >= '0' && c <= '9') {
            flushWord();
            if (m_digitCount < 256)
                m_digits[m_digitCount++] = c;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c > 127) {
            flushDigits();
            // Characters above 127 count as letters, which keeps names with accents in one piece.
            m_inWord = true;
            if (m_wordLength < kMaxWord)
                m_word[m_wordLength++] = c;
        } else {
            flushDigits();
            flushWord();
        }
        ++index;
    }
    flushDigits();
    flushWord();
}

// Claims the first free number within the range and returns its index, or -1. Numbers out of range
// are passed over but stay free: with "m D Y" and "25/12/1999" the month skips 25 and takes 12,
// then the day takes 25.
qlong DateParser::takeNumber(qlong low, qlong high)
{
    for (int i = 0; i < m_numberCount; ++i) {
        Number& number = m_numbers[i];
        if (!number.taken && number.value >= low && number.value <= high) {
            number.taken = true;
            return i;
        }
    }
    return -1;
}

qlong DateParser::takeYear(qshort pivot, bool joinAllowed)
{
    qlong index = takeNumber(0, 99);
    if (index < 0)
        return kMissing;
    Number& number = m_numbers[index];
    // "19", "99" of one run give 1999.
    if (number.cut && joinAllowed && index + 1 < m_numberCount && !m_numbers[index + 1].taken) {
        m_numbers[index + 1].taken = true;
        return number.value * 100 + m_numbers[index + 1].value;
    }
    // Two digits fall into the hundred years that start at the pivot. With pivot 1980, 85 gives
    // 1985 and 79 gives 2079.
    qlong century = pivot / 100 * 100;
    if (number.value >= pivot % 100)
        return century + number.value;
    return century + 100 + number.value;
}

bool DateParser::assign(qshort subtype, datestamptype& out)
{
    qshort pivot = datePivotYear(subtype, m_format.pivotYear());
    bool holdsMonth
        = m_format.holds(kDateCodeMonth) || m_format.holds(kDateCodeMonthShort) || m_format.holds(kDateCodeMonthLong);
    bool holdsDay = m_format.holds(kDateCodeDay) || m_format.holds(kDateCodeDayOrdinal);
    qshort textLength = m_text.length();
    // A run of six digits (or four) is a packed date such as "990305",
    // not a year of four digits.
    bool joinAllowed = !((textLength == 6 && holdsMonth && holdsDay) || (textLength == 4 && (holdsMonth || holdsDay)));

    qlong year = kNotInFormat, month = kNotInFormat, day = kNotInFormat;
    qlong hour = kNotInFormat, minute = kNotInFormat, second = kNotInFormat, hundredths = kNotInFormat;
    bool monthFromNumber = false;
    bool hasDate = false, hasTime = false, hasSeconds = false, hasHundredths = false;

    auto take = [this](qlong low, qlong high) -> qlong {
        qlong index = takeNumber(low, high);
        return index < 0 ? kMissing : m_numbers[index].value;
    };

    // The order of the codes decides who claims first: "03/04/99" is 3 April under "D m Y" and 4
    // March under "m D Y".
    for (qshort i = 0; i < m_format.bodyLength(); ++i) {
        qchar code = m_format.body()[i];
        if (code < 1 || code > static_cast<qchar>(kDateCodeCount))
            continue;
        if (dateCodeIsDate(code))
            hasDate = true;
        switch (code) {
        case kDateCodeYear2:
        case kDateCodeYear4:
            year = takeYear(pivot, joinAllowed);
            break;
        case kDateCodeMonth:
        case kDateCodeMonthShort:
        case kDateCodeMonthLong:
            // A month given by name claims no number, so in "5 March 99" the 5 is left for the day
            // even when the month code comes first.
            if (m_monthName != 0) {
                month = m_monthName;
            } else {
                month = take(1, 12);
                monthFromNumber = month != kMissing;
            }
            break;
        case kDateCodeDay:
        case kDateCodeDayOrdinal:
            day = take(1, 31);
            break;
        case kDateCodeHour24:
        case kDateCodeHour12:
            hasTime = true;
            hour = take(0, 23);
            break;
        case kDateCodeMinute:
            hasTime = true;
            minute = take(0, 59);
            break;
        case kDateCodeSecond:
            hasTime = true;
            hasSeconds = true;
            second = take(0, 59);
            break;
        case kDateCodeHundredths:
            hasTime = true;
            hasHundredths = true;
            hundredths = take(0, 99);
            break;
        default:
            break;
        }
    }

    datestamptype now;
    dateNow(now);
    // The <= 0 tests cover both markers. A day of the year needs a year to count in, because from
    // March on the date depends on the leap day.
    if (m_dayOfYear >= 0 && (month <= 0 || day <= 0)) {
        if (year <= 0)
            year = now.year;
        datestamptype fromDayOfYear = {};
        if (dateFromDayOfYear(static_cast<qshort>(year), static_cast<qshort>(m_dayOfYear), fromDayOfYear)) {
            month = fromDayOfYear.month;
            day = fromDayOfYear.day;
        }
    }
    if (m_format.holds(kDateCodeDayOfYear) || m_format.holds(kDateCodeWeekOfYear)
        || m_format.holds(kDateCodeWeekOfMonth)) {
        // The date parts the text did not give come from today.
        if (year == kNotInFormat)
            year = now.year;
        if (month == kNotInFormat)
            month = now.month;
        // A missing day is filled here too, while a missing year or month waits for the steps
        // below, after the check for left-over numbers.
        if (day == kNotInFormat || day == kMissing)
            day = now.day;
    }

    bool leftOver = false;
    // A free number beside an unfilled part means that the text does not fit the format, as with
    // "12/25/1999" under "D m Y", where 25 is no month. Too few numbers are accepted, and so are
    // surplus ones when no part is missing.
    for (int i = 0; i < m_numberCount; ++i)
        leftOver = leftOver || !m_numbers[i].taken;
    if (leftOver
        && (year == kMissing || month == kMissing || day == kMissing || hour == kMissing || minute == kMissing
            || second == kMissing || hundredths == kMissing))
        return false;

    out = datestamptype {};
    if (hasDate) {
        // A day or month that is not in the format becomes the first; a year that is not in the
        // format stays 0.
        if (day == 0)
            day = 1;
        if (month == 0)
            month = 1;
        if (day == kMissing && month == kMissing && year > 0) {
            // A lone number in a format that starts with the year is the day.
            day = year % 100;
            // The year was made from this same number, so it is given up and today's year takes
            // its place.
            year = kMissing;
        }
        // The month code claimed the only number before the day code had its turn. Text "5" under
        // "m D Y" therefore means the 5th of the current month.
        if (day == kMissing && monthFromNumber && month != kMissing) {
            day = month;
            month = kMissing;
        }
        if (year == kMissing)
            year = now.year;
        if (month == kMissing)
            month = now.month;
        // Checked after the defaults are in, since the length of the month depends on the final
        // year and month. 30 February ends here.
        if (day < 1 || day > daysInMonth(static_cast<qshort>(year), static_cast<qshort>(month)))
            return false;
        out.year = static_cast<qshort>(year);
        out.month = static_cast<qbyte>(month);
        out.day = static_cast<qbyte>(day);
        out.hasDate = qtrue;
    }
    if (hasTime) {
        if (hour == kMissing)
            hour = 0;
        if (minute == kMissing)
            minute = 0;
        if (second == kMissing)
            second = 0;
        if (hundredths == kMissing)
            hundredths = 0;
        // 12 AM becomes hour 0 and 12 PM stays 12; 3 PM becomes 15.
        if (m_amPm == 1 && hour >= 12)
            hour -= 12;
        else if (m_amPm == 2 && hour < 12)
            hour += 12;
        out.hour = static_cast<qbyte>(hour);
        out.minute = static_cast<qbyte>(minute);
        out.second = static_cast<qbyte>(second);
        out.hundredths = static_cast<qbyte>(hundredths);
        out.hasTime = qtrue;
        out.hasSeconds = hasSeconds ? qtrue : qfalse;
        out.hasHundredths = hasHundredths ? qtrue : qfalse;
    }
    return true;
}

} // namespace

qshort datePivotYear(qshort subtype, qshort formatPivotYear)
{
    // Taken modulo 8, 255 would land in group 7, hence its own case. Adding 8 brings negative
    // subtypes into range: -1 becomes 7.
    int group = subtype == 255 ? 4 : subtype;
    group = ((group % 8) + 8) % 8;
    switch (group) {
    case 0:
        return 1900;
    case 1:
        return 1980;
    case 2:
        return 2000;
    default:
        return formatPivotYear != 0 ? formatPivotYear : 1980;
    }
}

qbool EXTcheckdate(strxxx& text, qshort subtype, strxxx& format, datestamptype& out)
{
    // Cleared before parsing and again on failure, so a refused text leaves no partly filled
    // result. An empty text counts as valid and gives a stamp with no date or time.
    out = datestamptype {};
    if (!text)
        return qtrue;
    // The text is read in set 1; with 32-bit characters that changes only
    // the label, so the caller's string is read as it stands.
    DateFormatView view(format);
    DateParser parser(text, view);
    parser.tokenize();
    if (!parser.assign(subtype, out)) {
        out = datestamptype {};
        return qfalse;
    }
    return qtrue;
}
