// The date and time functions of calculations, and dates on either side of
// + and -.

#include <cmath>
#include <cstdio>

#include "calculation/functions_internal.h"
#include "method_codes.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"
#include "value/date_statics.h"

namespace {

std::u32string strText(const strxxx& text)
{
    return std::u32string(reinterpret_cast<const char32_t*>(text.chars()), static_cast<size_t>(text.length()));
}

// Text longer than the target can hold is cut to its maximum length.
void toStr(const std::u32string& text, strxxx& out)
{
    const size_t n = text.size() < static_cast<size_t>(out.maxlength()) ? text.size() : out.maxlength();
    out.set(reinterpret_cast<const qchar*>(text.data()), static_cast<qshort>(n), kCsetStandard);
}

// The format of a date slot: the one it carries, else its subtype's.
std::u32string formatOfSlot(CalcWorkArea& work, qshort slot)
{
    // A format attached to the slot wins, for instance one that dateFromText put there. Otherwise
    // the subtype's format goes through the same EXTconvdfstr step as in dateFromText.
    if (const std::u32string* format = slotFormat(work, slot))
        return *format;
    str80 text;
    text.set(dateFormatOfSubtype(work.slots[slot].subtype));
    EXTconvdfstr(text, qtrue);
    return strText(text);
}

qbyte maskOf(const std::u32string& format)
{
    str80 text;
    toStr(format, text);
    return dateFormatMask(text);
}

// Reports whether the value holds a usable date: the read must succeed, a date part must be
// present and the month must not be 0. A value that is not a date is read with subtype 1.
bool readDate(fldval& value, datestamptype& date)
{
    qbool ok = qtrue;
    date = datestamptype {};
    value.getDate(date, value.type == fftDate ? value.subtype : 1, &ok);
    return ok && date.hasDate && date.month != 0;
}

// The suffix of a day from "th$1st$2nd$...": the letters after '$' and the
// day's digits; the text before the first '$' when the day is not listed.
std::u32string ordinalSuffix(qlong day)
{
    const std::u32string table = strText(dateStatics().ordinalSuffixes);
    const std::u32string digits = asciiText(std::to_string(day).c_str());
    const size_t firstDollar = table.find(U'$');
    size_t at = 0;
    while ((at = table.find(U'$' + digits, at)) != std::u32string::npos) {
        const size_t after = at + 1 + digits.size();
        // The next character must not be a digit, or day 2 would match an entry such as "$21st".
        // For day 1 in "th$1st$2nd" the match ends before "st", which runs up to the next '$'.
        if (after < table.size() && !(table[after] >= U'0' && table[after] <= U'9')) {
            const size_t end = table.find(U'$', after);
            return table.substr(after, end == std::u32string::npos ? std::u32string::npos : end - after);
        }
        at = after;
    }
    return table.substr(0, firstDollar);
}

std::u32string nameEntry(qshort entry)
{
    str80 text;
    dateName::get(entry, text, kCsetStandard, qfalse);
    return strText(text);
}

// Pads with zeros but does not cut: 7 in width 2 gives "07", while a longer number keeps all its
// digits.
std::u32string zeroPadded(qlong value, int width)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", width, static_cast<int>(value));
    return asciiText(digits);
}

// Leaves two things in the slot: the number for arithmetic and a display text, which valueText
// prefers when the result is used as text. Day 1 can thus count as 1 and read as "1st". A value
// without a usable date gives 0 and an empty display text.
void datePart(FunctionCall& call)
{
    CalcWorkArea& work = call.context.work;
    const qshort slot = call.slotOf(1);
    datestamptype date {};
    if (!readDate(call.arg(1), date)) {
        call.result().setLong(0);
        slotSetDisplayText(work, slot, U"");
        return;
    }
    qlong number = 0;
    std::u32string display;
    switch (call.call.code) {
    case function_codes::kDayOfMonth:
        number = date.day;
        display = asciiText(std::to_string(number).c_str()) + ordinalSuffix(number);
        break;
    case function_codes::kMonthOfYear:
        number = date.month;
        // The month names start at entry 39, so month 1 is 1 + 38.
        display = nameEntry(static_cast<qshort>(number + 38));
        break;
    case function_codes::kShortYear:
        // Adding 100 and taking the remainder again keeps the number in 0 to 99 for a negative
        // year as well.
        number = ((date.year % 100) + 100) % 100;
        display = zeroPadded(number, 2);
        break;
    case function_codes::kDayOfWeek: {
        // 420 is a multiple of 7, so adding it does not change the weekday. The double remainder
        // gives 0 to 6 also for a negative sum, and adding 1 makes it 1 to 7.
        const qlong sum = dateToDayNumber(date) + 420;
        number = sum > 9999999 ? 1 : ((sum % 7) + 7) % 7 + 1;
        display = nameEntry(static_cast<qshort>(number + 19));
        break;
    }
    default:
        number = date.year;
        display = zeroPadded(number, 4);
        break;
    }
    call.result().setLong(number);
    slotSetDisplayText(work, slot, display);
}

void addMonths(FunctionCall& call)
{
    fldval& first = call.result();
    // The subtype is read now because the slot is reset before the new date is written.
    const qshort subtype = first.type == fftDate ? first.subtype : kSubtypeDefault;
    datestamptype date {};
    if (!readDate(first, date)) {
        first.setLong(0);
        slotSetDisplayText(call.context.work, call.slotOf(1), std::u32string());
        return;
    }
    const qlong n = call.has(2) ? argLong(call.arg(2)) : 0;
    // Counts months from year 0 with January as 0, in 64 bits so that a large n cannot overflow.
    // 31 January 2023 plus 1 is 2023 * 12 + 0 + 1 = 24277, which splits into year 2023 and
    // remainder 1, February; the day is then cut to 28.
    qlonglong count = static_cast<qlonglong>(date.year) * 12 + date.month - 1 + n;
    // Results outside the range are pinned: 0 or below gives 1 January of year 0, and 120000 or
    // above gives 31 December 9999.
    if (count <= 0) {
        date.year = 0;
        date.month = 1;
        date.day = 1;
    } else {
        if (count > 120000)
            count = 120000;
        const qlonglong year = count / 12;
        if (year >= 10000) {
            date.year = 9999;
            date.month = 12;
            date.day = 31;
        } else {
            date.year = static_cast<qshort>(year);
            date.month = static_cast<qbyte>(count % 12 + 1);
            const qshort last = daysInMonth(date.year, date.month);
            if (date.day > last)
                date.day = static_cast<qbyte>(last);
        }
    }
    first.reset();
    first.setDate(date, subtype);
}

void dateFromText(FunctionCall& call)
{
    CalcWorkArea& work = call.context.work;
    const bool time = call.call.code == 35;
    const qshort slot = call.slotOf(1);
    str80 format;
    qshort subtype = time ? kDateSubtypeTime : 1;
    // A format given by the caller replaces the built-in one and makes the result the default
    // subtype, for code 35 as well.
    if (call.has(2)) {
        toStr(argText(call, 2).chars, format);
        subtype = kSubtypeDefault;
    } else {
        format.set(dateFormatOfSubtype(subtype));
        EXTconvdfstr(format, qtrue);
    }
    const std::u32string formatText = strText(format);
    str255 text;
    // Both arguments must be read before the result is written, because the result takes the slot
    // of argument 1.
    toStr(argText(call, 1).chars, text);
    datestamptype date {};
    EXTcheckdate(text, subtype == kSubtypeDefault ? kDateSubtypeDefault : subtype, format, date);
    fldval& result = call.result();
    result.reset();
    result.setDate(date, subtype);
    // Attaching the format to the slot lets formatOfSlot and calcDateArithmetic find it later.
    slotSetFormat(work, slot, formatText);
}

bool isTime(const fldval& value)
{
    return value.type == fftDate && value.subtype == kDateSubtypeTime;
}

} // namespace

// False means that the code belongs to another family. An unusable date is not an error here, so
// the second parameter stays unnamed.
bool callDateFunction(FunctionCall& call, qlong&)
{
    switch (call.call.code) {
    case function_codes::kDateFromText:
    case function_codes::kTimeFromText:
        dateFromText(call);
        return true;
    case function_codes::kDayOfMonth:
    case function_codes::kMonthOfYear:
    case function_codes::kShortYear:
    case function_codes::kDayOfWeek:
    case function_codes::kFullYear:
        datePart(call);
        return true;
    case function_codes::kAddMonths:
        addMonths(call);
        return true;
    default:
        return false;
    }
}

// Handles + (code 1) and - when at least one side is a date, and returns false otherwise so that
// the caller can do plain arithmetic. The result goes into the left slot, even when only the right
// side is a date.
bool calcDateArithmetic(CalcWorkArea& work, qshort code, qshort leftSlot, qshort rightSlot)
{
    fldval& left = work.slots[leftSlot];
    fldval& right = work.slots[rightSlot];
    const bool leftDate = left.type == fftDate;
    const bool rightDate = right.type == fftDate;
    if (!leftDate && !rightDate)
        return false;
    // The date side's format (the left's when both are dates), widened to
    // the parts that either side shows.
    const qshort dateSlot = leftDate ? leftSlot : rightSlot;
    // Format, subtype and the carried-format flag are taken before the left slot is reset, since
    // that slot may be the one they come from.
    const std::u32string format = formatOfSlot(work, dateSlot);
    qbyte mask = maskOf(format);
    if (leftDate && rightDate)
        mask |= maskOf(formatOfSlot(work, rightSlot));
    const qshort subtype = work.slots[dateSlot].subtype;
    const bool carriesFormat = slotFormat(work, dateSlot) != nullptr;
    // Dates become numbers under one shared mask, so that both sides count in the same unit; other
    // values are used as they are.
    auto number = [&](fldval& value) {
        if (value.type == fftDate) {
            datestamptype date {};
            qbool ok = qtrue;
            value.getDate(date, value.subtype, &ok);
            return dateToNumberByMask(date, mask);
        }
        return argNumber(value);
    };
    const double a = number(left);
    const double b = number(right);
    double x = code == 1 ? a + b : a - b;
    // Two times subtracted give a plain number, their difference. Other pairs go on to a date
    // result.
    if (isTime(left) && isTime(right) && code == 2) {
        left.reset();
        left.setNum(x, 255);
        return true;
    }
    if (isTime(left) && right.type == fftNumber) {
        // Times wrap at midnight.
        x = std::fmod(x, 1440.0);
        // fmod keeps the sign, so a negative result is moved up by one day: 30 - 60 = -30 becomes
        // 1410. In the other direction 1410 + 60 = 1470 has already become 30.
        if (x < 0)
            x += 1440;
    }
    datestamptype date {};
    dateFromNumberByMask(x, mask, date);
    left.reset();
    left.setDate(date, subtype);
    // Only a format that the slot carried itself is passed on; one derived from the subtype can be
    // derived again.
    if (carriesFormat)
        slotSetFormat(work, leftSlot, format);
    return true;
}
