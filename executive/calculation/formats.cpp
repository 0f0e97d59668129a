// formatPairs (code 38): values turned into text under formats of letters,
// widths and a template; and the annuity solver (codes 77 and 78).

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "calculation/functions_internal.h"
#include "method_codes.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/numbers.h"
#include "tulbmain/strxxx.h"
#include "values/exec_state.h"
#include "vx/win32.h"

namespace {

// The format letters (tulbmain string 716); a letter's place selects its
// effect.
constexpr UINT kFormatLettersString = 716;
constexpr UINT kNullTextString = 25015;

// The order must match the letter string place for place, since parseFormat casts the position
// found to this enum. In the fallback string "-" is place 0 (right) and "A" is place 21 (null
// text).
enum Letter {
    kRight = 0,
    kCentre,
    kNumber,
    kFloating,
    kBoolean,
    kDate,
    kTime,
    kPad,
    kTemplate,
    kLower,
    kUpper,
    kEmptyZero,
    kParentheses,
    kThousands,
    kPlus,
    kCut,
    kSignAfter,
    kCapitalise,
    kPound,
    kDollar,
    kLeft,
    kNullText,
};

// The fallback is used when the string cannot be loaded or is empty. The buffer limits a loaded
// text to 255 characters.
std::u32string resourceText(UINT id, const char32_t* fallback)
{
    WCHAR text[256] = {};
    const int n = LoadStringW(vxThisModule(), id, text, 256);
    if (n <= 0)
        return fallback;
    std::u32string out;
    for (int i = 0; i < n; ++i)
        out.push_back(text[i]);
    return out;
}

// Loaded on the first call and kept for the life of the process, so a later change of the resource
// has no effect.
const std::u32string& formatLetters()
{
    static const std::u32string letters = resourceText(kFormatLettersString, U"-^NFBDTP:LUE(,+X)C\u00A3$<A");
    return letters;
}

enum class Kind { Own, Number, Floating, Boolean, Date };
enum class Align { Left, Right, Centre };

// What one format text asks for. The defaults describe an empty format: the value's own text, left
// aligned, neither padded nor cut.
struct Format {
    Align align = Align::Left;
    Kind kind = Kind::Own;
    int places = -1; // the value's own
    // May be negative: the number after the floating letter is read with a sign.
    int floatingDigits = 0;
    // Stays -1 unless a date or time letter is read; those letters also set the kind to Date, the
    // only kind that uses it.
    qshort dateSubtype = -1;
    char32_t pad = U' ';
    bool hasTemplate = false;
    std::u32string templateText;
    int caseMode = 0; // 1 lower, 2 upper, 3 capitalised
    bool emptyZero = false;
    bool parentheses = false;
    bool thousands = false;
    bool plus = false;
    bool cut = false;
    bool signAfter = false;
    // The sign itself, or 0 for none.
    char32_t currency = 0;
    bool nullText = false;
    // 0 means no width, and then neither padding nor cutting takes place.
    long width = 0;
};

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// Reads the format in one pass from left to right, where a later setting replaces an earlier one
// of the same sort. Digits that no letter claims are the width, so order matters: "N2,10" gives 2
// places, thousands separators and width 10, while "N210" reads 210 as places and limits it to 20.
// The value is needed only to choose a date subtype.
Format parseFormat(const std::u32string& text, fldval& value)
{
    Format format;
    const std::u32string& letters = formatLetters();
    bool afterDate = false;
    size_t i = 0;
    auto readNumber = [&](bool allowMinus, bool& negative) {
        long n = 0;
        negative = false;
        while (i < text.size() && (isDigit(text[i]) || (allowMinus && text[i] == U'-'))) {
            if (text[i] == U'-')
                negative = true;
            else if (n < 1000000)
                n = n * 10 + static_cast<long>(text[i] - U'0');
            ++i;
        }
        return n;
    };
    while (i < text.size()) {
        // Format letters match in either case. Only this copy is raised; the pad character and the
        // template are taken from the text as written.
        const char32_t c = csetCharCase(kCsetText, text[i], qtrue);
        if (isDigit(c)) {
            bool negative = false;
            const long n = readNumber(false, negative);
            format.width = n > 999999 ? 999999 : n;
            afterDate = false;
            continue;
        }
        ++i;
        const size_t at = letters.find(c);
        // Remembers whether the letter just before was the date letter, then clears the mark, so a
        // time letter joins a date only when it follows directly.
        const bool wasAfterDate = afterDate;
        afterDate = false;
        // A character that is not in the letter string counts as right alignment; the default
        // branch does the same for places beyond the enum.
        switch (at == std::u32string::npos ? kRight : static_cast<int>(at)) {
        case kRight:
            format.align = Align::Right;
            break;
        case kCentre:
            format.align = Align::Centre;
            break;
        case kLeft:
            format.align = Align::Left;
            break;
        case kNumber: {
            format.kind = Kind::Number;
            // Without digits places stays -1, and numberText then takes the value's own number of
            // places.
            if (i < text.size() && isDigit(text[i])) {
                bool negative = false;
                const long n = readNumber(false, negative);
                format.places = static_cast<int>(n > 20 ? 20 : n);
            }
            break;
        }
        case kFloating: {
            format.kind = Kind::Floating;
            bool negative = false;
            // A "-" within this run is taken as the number's sign and not as the right-align
            // letter: "F2-" yields -2.
            const long n = readNumber(true, negative);
            format.floatingDigits = static_cast<int>(negative ? -n : n);
            break;
        }
        case kBoolean:
            format.kind = Kind::Boolean;
            break;
        case kDate:
            format.kind = Kind::Date;
            // A value that is no date gets subtype 1. A date keeps its own subtype, except that 3
            // to 5 are brought down to 0 to 2; a time letter directly after adds the 3 back.
            if (value.type != fftDate)
                format.dateSubtype = 1;
            else
                format.dateSubtype = value.subtype >= 3 && value.subtype <= 5 ? value.subtype - 3 : value.subtype;
            afterDate = true;
            break;
        case kTime:
            if (wasAfterDate && format.dateSubtype >= 0 && format.dateSubtype <= 2)
                format.dateSubtype = static_cast<qshort>(format.dateSubtype + 3);
            else if (value.type != fftDate)
                format.dateSubtype = 6;
            else
                format.dateSubtype = value.subtype;
            format.kind = Kind::Date;
            break;
        case kPad:
            // The next character is consumed whatever it is, even a digit or a format letter:
            // "P010" pads with "0" to width 10. At the end of the text the letter has no effect.
            if (i < text.size())
                format.pad = text[i++];
            break;
        case kTemplate:
            format.hasTemplate = true;
            // The template takes the whole rest of the text, so other letters and the width must
            // stand before it.
            format.templateText = text.substr(i);
            i = text.size();
            break;
        case kLower:
            format.caseMode = 1;
            break;
        case kUpper:
            format.caseMode = 2;
            break;
        case kCapitalise:
            format.caseMode = 3;
            break;
        case kEmptyZero:
            format.emptyZero = true;
            break;
        case kParentheses:
            format.parentheses = true;
            break;
        case kThousands:
            format.thousands = true;
            break;
        case kPlus:
            format.plus = true;
            break;
        case kCut:
            format.cut = true;
            break;
        case kSignAfter:
            format.signAfter = true;
            break;
        case kPound:
        case kDollar:
            format.currency = c;
            break;
        case kNullText:
            format.nullText = true;
            break;
        default:
            format.align = Align::Right;
            break;
        }
    }
    return format;
}

std::u32string strText(const strxxx& text)
{
    return std::u32string(reinterpret_cast<const char32_t*>(text.chars()), static_cast<size_t>(text.length()));
}

// Formats the magnitude first and adds the sign last, so that separators and the currency sign end
// up between the sign and the digits. Floating formats pass their own digit count to strx; other
// formats use the places asked for, or else those argNumber reports for the value.
std::u32string numberText(fldval& value, const Format& format)
{
    qshort ownPlaces = 0;
    const double x = argNumber(value, ownPlaces);
    if (format.emptyZero && x == 0)
        return {};
    str255 out;
    if (format.kind == Kind::Floating) {
        strx(std::fabs(x), kFloatingPlaces24, out, static_cast<qshort>(format.floatingDigits));
    } else {
        const int places = format.places >= 0 ? format.places : ownPlaces;
        const double rounded = std::fabs(x);
        strx(rounded, static_cast<qshort>(places), out, executiveSettings().roundingDigits);
    }
    std::u32string digits = strText(out);
    if (format.thousands) {
        const qchar point = numberDecimalPoint();
        const char32_t separator = numberThousandsSeparator();
        // Grouping covers only the whole part, which ends at the decimal point, at an exponent or
        // at the end of the text.
        size_t end = digits.find_first_of(std::u32string { static_cast<char32_t>(point), U'e', U'E' });
        if (end == std::u32string::npos)
            end = digits.size();
        size_t begin = 0;
        while (begin < end && !isDigit(digits[begin]))
            ++begin;
        // Working from the right keeps the positions still to come valid after each insertion. For
        // 1234567.89 the point is at 7, so separators go in at 4 and then at 1. Stopping above
        // begin avoids a separator before the first digit, as with 123.
        for (long at = static_cast<long>(end) - 3; at > static_cast<long>(begin); at -= 3)
            digits.insert(static_cast<size_t>(at), 1, separator);
    }
    if (format.currency) {
        size_t first = 0;
        while (first < digits.size() && !isDigit(digits[first]))
            ++first;
        digits.insert(first, 1, format.currency);
    }
    const bool negative = x < 0 && digits.find_first_not_of(U"0.,") != std::u32string::npos;
    // Parentheses win over a trailing sign, which wins over a leading one. Values that are not
    // negative get a blank where the closing parenthesis or trailing sign would stand, so columns
    // of digits line up.
    if (format.parentheses)
        return negative ? U"(" + digits + U")" : digits + U" ";
    if (format.signAfter)
        return digits + (negative ? U"-" : format.plus ? U"+" : U" ");
    if (negative)
        return U"-" + digits;
    return format.plus ? U"+" + digits : digits;
}

// Mode 3 raises a character that follows no word character and lowers the rest, so "don't STOP"
// becomes "Don't Stop". A letter is recognised by having a second case; digits, "_" and the
// apostrophe also continue a word.
std::u32string changeCase(std::u32string text, int mode)
{
    bool afterWord = false;
    for (auto& c : text) {
        const bool upper = mode == 2 || (mode == 3 && !afterWord);
        // Must be worked out before c is overwritten, because it describes the original character.
        const bool word = (c >= U'0' && c <= U'9') || csetCharCase(kCsetText, c, qtrue) != c
            || csetCharCase(kCsetText, c, qfalse) != c || c == U'_' || c == U'\'';
        c = static_cast<char32_t>(csetCharCase(kCsetText, c, upper ? qtrue : qfalse));
        afterWord = word;
    }
    return text;
}

// Turns one value and its format into text. The steps run in a fixed order: conversion by kind,
// letter case, template, then width. Case therefore leaves the template's own characters alone,
// and the width counts them.
std::u32string pairText(fldval& value, fldval& formatValue)
{
    if (formatValue.type != fftCharacter) {
        // A width: negative aligns right.
        const qlong w = formatValue.getLong();
        std::u32string text = valueText(value).chars;
        // Widened before negation, because the most negative qlong has no positive counterpart. A
        // width of -8 puts five blanks before "abc". A text that is already long enough is
        // returned uncut.
        const size_t width = static_cast<size_t>(w < 0 ? -static_cast<qlonglong>(w) : w);
        if (width > 999999 || text.size() >= width)
            return text;
        const std::u32string padding(width - text.size(), U' ');
        return w < 0 ? padding + text : text + padding;
    }
    const Format format = parseFormat(valueText(formatValue).chars, value);
    std::u32string text;
    // A null value gives empty text, or the null text if its letter is set. Case, template and
    // width still apply to it afterwards.
    if (value.kind == kStoreNull) {
        if (format.nullText)
            text = resourceText(kNullTextString, U"NULL");
    } else {
        switch (format.kind) {
        case Kind::Number:
        case Kind::Floating:
            text = numberText(value, format);
            break;
        case Kind::Boolean: {
            // The conversion runs on a copy that is made independent first, so the argument in its
            // slot keeps its type.
            fldval copy;
            copy.assignRef(value);
            copy.makeOwnCopy();
            copy.conv(fftBoolean, 0);
            text = valueText(copy).chars;
            break;
        }
        case Kind::Date: {
            datestamptype date {};
            qbool ok = qtrue;
            value.getDate(date, format.dateSubtype, &ok);
            str80 dateFormat;
            // For dates the template serves as the date format, limited to 80 characters, and is
            // therefore not applied again as a template further down.
            if (format.hasTemplate) {
                const size_t n = format.templateText.size() < 80 ? format.templateText.size() : 80;
                dateFormat.set(reinterpret_cast<const qchar*>(format.templateText.data()), static_cast<qshort>(n), 2);
            } else {
                dateFormat.set(dateFormatOfSubtype(format.dateSubtype));
            }
            str255 out;
            if (ok)
                EXTdatestr(date, dateFormat, out);
            text = strText(out);
            break;
        }
        default:
            if (value.type == fftNumber || value.type == fftInteger) {
                // Options that numberText alone carries out send a number there even without a
                // number letter; places is then -1, so the value's own places hold.
                text = format.parentheses || format.thousands || format.plus || format.signAfter || format.currency
                        || format.emptyZero
                    ? numberText(value, format)
                    : valueText(value).chars;
            } else {
                text = valueText(value).chars;
            }
            break;
        }
    }
    if (format.caseMode)
        text = changeCase(text, format.caseMode == 1 ? 1 : format.caseMode == 2 ? 2 : 3);
    if (format.hasTemplate && format.kind != Kind::Date) {
        // The first capital X is replaced by the text: template "No. X!" with 12 gives "No. 12!".
        // Without an X the template goes in front.
        const size_t at = format.templateText.find(U'X');
        text = at == std::u32string::npos
            ? format.templateText + text
            : format.templateText.substr(0, at) + text + format.templateText.substr(at + 1);
    }
    const size_t width = static_cast<size_t>(format.width);
    if (width > 0 && text.size() < width) {
        const size_t missing = width - text.size();
        switch (format.align) {
        case Align::Left:
            text += std::u32string(missing, format.pad);
            break;
        case Align::Right:
            text = std::u32string(missing, format.pad) + text;
            break;
        case Align::Centre:
            // An odd remainder goes to the right: 5 missing characters become 2 before and 3
            // after.
            text = std::u32string(missing / 2, format.pad) + text + std::u32string(missing - missing / 2, format.pad);
            break;
        }
    } else if (width > 0 && text.size() > width && format.cut) {
        text.resize(width);
    }
    return text;
}

// One step of formatPairs' argument mode.
void formatStep(FunctionCall& call)
{
    CalcWorkArea& work = call.context.work;
    const qshort first = call.first();
    if (work.depth < first)
        work.depth = first;
    qshort& state = call.call.state;
    // The state tells values from formats: it is -1 before the first argument, odd once a value
    // has arrived and even once its format has. Two pairs run -1, 1, 2, 3, 4.
    if (state == -1) {
        state = 1;
        return;
    }
    if (state % 2 == 0) {
        ++state;
        return;
    }
    // A format arrived: the pair is the two slots on top.
    const qshort formatSlot = work.depth;
    const qshort valueSlot = static_cast<qshort>(formatSlot - 1);
    // A format with no value slot beneath it is passed over, but the state still advances so that
    // the alternation holds.
    if (valueSlot < first) {
        ++state;
        return;
    }
    const std::u32string text = pairText(work.slots[valueSlot], work.slots[formatSlot]);
    // The first pair's text replaces its value in the first slot, and later pairs append to it, so
    // that slot holds the result so far.
    if (valueSlot == first) {
        setText(work.slots[first], text, kCsetText);
    } else {
        Text soFar = valueText(work.slots[first]);
        soFar.chars += text;
        setText(work.slots[first], soFar);
    }
    // Drops the pair just used, leaving the collected text on top so that the next value and
    // format lie directly above it.
    work.depth = first;
    ++state;
}

// ---------------------------------------------------------------------------
// The annuity solver.

// g^n overflows a double for rates and period counts the solver takes
// (1.05^30000 is about 10^635), so the formulas below work with g^-n where
// g^n grows, and with n ln g through log1p and expm1, which also keep their
// digits at rates near 0. Above this exponent the left side of the equation
// is held divided by g^n.
constexpr double kLargestGrowthExponent = 200;

// The left side of the equation at one rate: value × e^scale.
struct ScaledBalance {
    double value = 0;
    double scale = 0;
};

// The terms of the equation, with the rate as a fraction per period (0.05 for 5 %). Amounts carry
// signs and balance to 0: at rate 0, a present value of 100 over 10 periods needs a payment of
// -10. period is the number k of the payment whose parts may be asked for.
struct Annuity {
    double rate = 0;
    double periods = 0;
    double payment = 0;
    double present = 0;
    double future = 0;
    double period = 1;
    bool due = false;

    double timing() const { return due ? 1 : 0; }

    // The left side of v g^n + p (1 + i t)(g^n - 1)/i + f = 0 at rate r.
    ScaledBalance balance(double r) const
    {
        // At a rate of -1 the growth factor is 0: the present value drops out and only the last
        // payment remains, or nothing when payments fall at the start, since 1 + i t is then 0.
        // Handled first because log1p has no finite value there.
        if (r <= -1)
            return { future + (due ? 0 : payment), 0 };
        // The limit of (g^n - 1)/i at rate 0 is n, which avoids a division by 0.
        if (r == 0)
            return { present + periods * payment + future, 0 };
        const double exponent = periods * std::log1p(r);
        if (exponent <= kLargestGrowthExponent) {
            const double gn = std::pow(1 + r, periods);
            return { present * gn + payment * (1 + r * timing()) * (gn - 1) / r + future, 0 };
        }
        // The same sum divided by g^n, with the exponent handed back as the scale, so no term
        // overflows.
        return { present + payment * (1 + r * timing()) * -std::expm1(-exponent) / r + future * std::exp(-exponent),
            exponent };
    }
};

// Finds the rate by the secant method: a line through two points of the balance gives the next
// estimate. It starts from the guess and 1 % above it, and stops once a step is under 1e-8. After
// 39 rounds the last estimate is returned even if the steps have not settled.
double solveRate(const Annuity& a, double guess)
{
    double previous = guess;
    double current = guess * 1.01;
    ScaledBalance fPrevious = a.balance(previous);
    for (int round = 0; round < 39; ++round) {
        const ScaledBalance fCurrentScaled = a.balance(current);
        // The step depends only on the ratio of the two sides, so both are
        // brought to the larger scale.
        const double scale = std::max(fCurrentScaled.scale, fPrevious.scale);
        const double fCurrent = fCurrentScaled.value * std::exp(fCurrentScaled.scale - scale);
        const double fBefore = fPrevious.value * std::exp(fPrevious.scale - scale);
        // Equal sides give a line with no slope, so the midpoint is taken to avoid dividing by 0.
        double next = fCurrent == fBefore ? (current + previous) / 2
                                          : current - fCurrent * (current - previous) / (fCurrent - fBefore);
        // Keeps the rate above -1, where the growth factor is positive. The negated test also
        // catches a NaN.
        if (!(next >= -0.999999))
            next = -0.999999;
        if (std::fabs(next - current) < 1e-8)
            return next;
        // The second point of the next round: 10 % of the way back from the
        // new estimate to the previous one.
        previous = next + (current - next) * 0.1;
        fPrevious = a.balance(previous);
        current = next;
    }
    return current;
}

// An answer that overflowed: the sign of the term that grows with g^n, or
// `level` when that term is 0 (the rest of the formula).
double dominant(double growing, double level)
{
    return growing == 0 ? level : std::copysign(HUGE_VAL, growing);
}

// The interest part of payment k of the payment just solved for, with
// i > -1 and i != 0: -i / (1 + i t) times the balance before it, written
// with the payment solved for put in, as growth from the start and
// discount from the end, so that g^n never stands alone.
double interestPart(const Annuity& a, double i, double c)
{
    const double n = a.periods;
    const double logGrowth = std::log1p(i);
    // The periods of growth before the balance is taken: k - 1, or k when payments fall at the
    // start of a period. It never exceeds n, since solveAnnuity limits k to n.
    const double elapsed = a.period - 1 + a.timing();
    double balance = 0;
    if (i > 0) {
        const double rest = std::exp(-n * logGrowth);
        // This is g^(elapsed - n) - g^-n. The expm1 form keeps digits when little has grown; for
        // large exponents it could become 0 times infinity, so the two powers are subtracted
        // directly.
        const double passed = elapsed * logGrowth < kLargestGrowthExponent ? rest * std::expm1(elapsed * logGrowth)
                                                                           : std::exp((elapsed - n) * logGrowth) - rest;
        balance
            = (a.present * -std::expm1((elapsed - n) * logGrowth) - a.future * passed) / -std::expm1(-n * logGrowth);
    } else {
        // With a negative rate g^n shrinks, so the powers can be used as they are without
        // overflow.
        const double grown = std::exp(elapsed * logGrowth);
        balance
            = (a.present * grown * std::expm1((n - elapsed) * logGrowth) - a.future * std::expm1(elapsed * logGrowth))
            / std::expm1(n * logGrowth);
    }
    return -i * balance / c;
}

} // namespace

// Reads the terms from arguments 1 to 5 (rate, periods, payment, present, future) and solves for
// the one given as a text starting with "?". Absent terms count as 0, and if several are marked
// the last one is solved for with the others at 0. The rate needs iteration; the other unknowns
// have direct formulas.
void solveAnnuity(FunctionCall& call, bool due)
{
    Annuity a;
    a.due = due;
    int unknown = 0;
    int paymentPart = 0; // 2 interest, 3 principal of payment k
    double* fields[5] = { &a.rate, &a.periods, &a.payment, &a.present, &a.future };
    for (int n = 1; n <= 5; ++n) {
        if (!call.has(n))
            continue;
        fldval& value = call.arg(n);
        if (value.type == fftCharacter) {
            const Text argument = valueText(value);
            const std::u32string& text = argument.chars;
            if (text.starts_with(U'?')) {
                unknown = n;
                if (n == 3 && (text == U"??" || text == U"???"))
                    paymentPart = static_cast<int>(text.size());
                continue;
            }
        }
        *fields[n - 1] = argNumber(value);
    }
    // Periods become a whole number from 1 to 30000. This must come before the payment number is
    // limited, as periods is its upper bound.
    a.periods = std::nearbyint(a.periods);
    if (a.periods < 1)
        a.periods = 1;
    if (a.periods > 30000)
        a.periods = 30000;
    if (call.has(6))
        a.period = std::nearbyint(argNumber(call.arg(6)));
    if (a.period < 1)
        a.period = 1;
    if (a.period > a.periods)
        a.period = a.periods;

    const double i = a.rate;
    const double n = a.periods;
    const double p = a.payment;
    const double v = a.present;
    const double f = a.future;
    const double t = a.timing();
    const double c = 1 + i * t;
    // n ln g, and with it g^n = e^exponent and g^-n = e^-exponent.
    const double exponent = i > -1 ? n * std::log1p(i) : 0;
    // The A of the formulas below; 0 at rate 0 only to avoid the division, as that rate has its
    // own branches.
    const double annuityValue = i != 0 ? p * c / i : 0;
    double x = 0;
    switch (unknown) {
    case 1:
        x = solveRate(a, calcAnnuityRateGuess());
        break;
    case 2:
        if (i <= -1) {
            x = 0;
        } else if (i == 0) {
            // Without a payment the factor 1e100 replaces the division by 0 and keeps the sign: a
            // huge count, or 0 when the amounts cancel.
            x = p != 0 ? -(v + f) / p : -(v + f) * 1e100;
        } else {
            // (A - f) / (A + v) with both sides multiplied by i.
            x = std::log((p * c - f * i) / (p * c + v * i)) / std::log1p(i);
        }
        x = std::nearbyint(x);
        // Also turns a NaN into 0, as the logarithm of a negative ratio gives when no count of
        // periods fits.
        if (!(x >= 0))
            x = 0;
        break;
    // The two last forms are the same formula, using g^-n for positive rates and g^n for negative
    // ones, so that neither power can overflow.
    case 3:
        if (i <= -1)
            x = -(f * 1e100);
        else if (i == 0)
            x = -(v + f) / n;
        else if (i > 0)
            x = -(v + f * std::exp(-exponent)) * i / (-std::expm1(-exponent) * c);
        else
            x = -(v * std::exp(exponent) + f) * i / (std::expm1(exponent) * c);
        // Interest and principal add up to the payment. For 1000 at 10 % over one period, paid at
        // its end, the payment of -1100 splits into -100 and -1000.
        if (paymentPart && i > -1) {
            // The parts of payment k split the payment just solved for.
            const double payment = x;
            // At rate 0 nothing grows: the interest is -(0 p + v i).
            double interest = -(0.0 * payment + v * i);
            if (i != 0)
                interest = interestPart(a, i, c);
            x = paymentPart == 2 ? interest : payment - interest;
        }
        break;
    case 4:
        if (i <= -1) {
            x = -(f * 1e100);
        } else if (i == 0) {
            x = -(f + p * n);
        } else {
            // (A - f) g^-n - A
            x = p * c * (std::expm1(-exponent) / i) - f * std::exp(-exponent);
            // With a negative rate g^-n can overflow, and two infinities of opposite sign would
            // give a NaN, so the sign of the growing term A - f decides the answer.
            if (!std::isfinite(x))
                x = dominant(annuityValue - f, -annuityValue);
        }
        break;
    case 5:
        if (i <= -1) {
            x = 0;
        } else if (i == 0) {
            x = -(v + p * n);
        } else {
            // A - g^n (A + v)
            x = -(p * c * (std::expm1(exponent) / i)) - v * std::exp(exponent);
            // Here it is g^n that overflows, at positive rates, and the growing term is -(A + v).
            if (!std::isfinite(x))
                x = dominant(-(annuityValue + v), annuityValue);
        }
        break;
    // No argument was marked as unknown, so the result is 0.
    default:
        x = 0;
        break;
    }
    setFloating(call.result(), x);
}

// Returns false for codes that do not belong to this group, without touching the call.
bool callFormatFunction(FunctionCall& call, qlong&)
{
    switch (call.call.code) {
    case function_codes::kFormatPairs:
        formatStep(call);
        // After the last argument only the first slot is kept, so a final value that came without
        // a format is dropped.
        if (call.final)
            call.context.work.depth = call.first();
        return true;
    case function_codes::kAnnuity:
    case function_codes::kAnnuityDue:
        // Code 78 puts payments at the start of each period, so each one grows for one period more
        // than under the other code.
        solveAnnuity(call, call.call.code == 78);
        return true;
    default:
        return false;
    }
}
