/*
 * Converts doubles to text and text to doubles, and holds the decimal point and thousands
 * separator that both directions share. A static object sets the two characters when the library
 * loads, so later calls find them ready. On the way out, strx picks one of three layouts, collects
 * plain ASCII with '.' as the point, and puts in the current point only when the text is stored.
 * On the way in, valx skips separators and reports the decimal places it found along with the
 * value. The small helpers at the end compare, round and copy doubles.
 */
#include "tulbmain/numbers.h"

#include "tulbgui/chr.h"
#include "tulbgui/real_rounding.h"
#include "tulbmain/cset.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "vx/win_locale.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// String resource whose first two characters are the default decimal point
// and thousands separator (".,,.//").
constexpr UINT kSeparatorResource = 712;
// The largest fixed-decimal value strx prints; larger ones give "?".
constexpr double kFixedLimit = 1e100;
// Significant digits that a double can carry.
constexpr qshort kMaxSignificantDigits = 15;

// Both have constant initial values, so they are set before any constructor runs and cannot
// overwrite what s_loader stores later.
qchar s_decimalPoint = '.';
qchar s_thousandsSeparator = ',';

// The first character of a locale text, or 0 when the locale gives none.
// The executive's build keeps the resource characters and does not call it.
[[maybe_unused]] qchar localeCharacter(LCTYPE type)
{
    WCHAR text[8] = {};
    const int n = GetLocaleInfoW(GetThreadLocale(), type, text, 8);
    // The count includes the closing null: 0 means the call failed and 1 means an empty text.
    // Hence also n - 1 below.
    if (n <= 1)
        return 0;
    qchar first = 0;
    if (CHRconvFromOs::convFromOs(text, n - 1, &first, 1) < 1)
        return 0;
    return first;
}

// Collects the text that strx builds; ASCII only, so bytes suffice.
class NumberText {
public:
    void append(char c)
    {
        // Characters past the capacity are dropped silently, so the text is cut rather than the
        // array overrun.
        if (m_length < kCapacity)
            m_text[m_length++] = c;
    }
    void append(const char* text, int n)
    {
        for (int i = 0; i < n; ++i)
            append(text[i]);
    }
    void appendZeros(int n)
    {
        for (int i = 0; i < n; ++i)
            append('0');
    }
    void appendInteger(qlong value)
    {
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
        append(digits, n);
    }
    // Into out, set 2, with the locale's decimal point in place of the
    // first '.'.
    void store(strxxx& out) const
    {
        qchar chars[kCapacity];
        bool pointReplaced = false;
        for (int i = 0; i < m_length; ++i) {
            chars[i] = static_cast<qbyte>(m_text[i]);
            // Only the first '.' is the decimal point. The builders write '.' whatever the locale
            // is, which keeps them free of it.
            if (!pointReplaced && chars[i] == '.') {
                chars[i] = s_decimalPoint;
                pointReplaced = true;
            }
        }
        out.set(chars, static_cast<qshort>(m_length), kCsetStandard);
    }

private:
    static constexpr int kCapacity = 400;
    char m_text[kCapacity];
    int m_length = 0;
};

// Formats with a C picture into a buffer large enough for any double.
int formatReal(char* buffer, size_t size, const char* picture, int precision, double x)
{
    const int n = std::snprintf(buffer, size, picture, precision, static_cast<long double>(x));
    if (n < 0)
        return 0;
    // snprintf returns the length it wanted, which can exceed the buffer. The result is cut to the
    // characters really there, so callers can append that many.
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}

void strxFixed(double x, qshort dp, NumberText& text)
{
    if (x >= kFixedLimit) {
        text.append('?');
        return;
    }
    if (dp < 0)
        dp = 0;
    char buffer[400];
    // Rounding comes first, so GDIroundReal rather than printf decides how a half is rounded.
    const int n = formatReal(buffer, sizeof buffer, "%-.*Lf", dp, GDIroundReal(x, dp));
    text.append(buffer, n);
}

void strxExponent(double x, qshort digits, NumberText& text)
{
    char buffer[64];
    // A negative digits gives the count of significant digits: -3 becomes precision 2, one digit
    // before the point and two after, so 1234 gives 1.23e+03.
    int n = formatReal(buffer, sizeof buffer, "%-.*Le", -digits - 1, x);
    // The exponent has at least two digits (e+5 is written e+05).
    const char* e = static_cast<const char*>(std::memchr(buffer, 'e', static_cast<size_t>(n)));
    if (e && buffer + n - e == 3) {
        // The place of the exponent's single digit, after 'e' and its sign. It moves one to the
        // right and a '0' takes its place.
        const int at = static_cast<int>(e - buffer) + 2;
        std::memmove(buffer + at + 1, buffer + at, static_cast<size_t>(n - at));
        buffer[at] = '0';
        ++n;
    }
    text.append(buffer, n);
}

// Writes x with up to digits significant digits and no trailing zeros after the point. The value
// is first printed in exponent form, then its digits are laid out again around the point.
void strxSignificant(double x, qshort digits, NumberText& text)
{
    qshort significant = digits < kMaxSignificantDigits ? digits : kMaxSignificantDigits;
    // FIXME: no significant digits is not a meaningful request; it is served
    // as one digit.
    if (significant < 1)
        significant = 1;
    char buffer[64];
    // The '+' and '#' flags force a sign and a point, so the first digit is at buffer[1] even when
    // the precision is 0.
    formatReal(buffer, sizeof buffer, "%-+#.*Le", significant - 1, x);
    // buffer: sign, digit, point, significant - 1 digits, 'e', exponent.
    const bool negative = buffer[0] == '-';
    char mantissa[32];
    int count = 0;
    const char* p = buffer + 1;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && count < 31)
            mantissa[count++] = *p;
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    const int before = exponent + 1; // digits before the point

    if (negative)
        text.append('-');
    // The point falls outside the digits asked for. With 15 digits, 0.00123 has before = -2 and
    // digits 123; two zeros and three digits fit, giving .00123. 1e20 has before = 21 and gets the
    // exponent form below.
    if (before < 0 || before > digits) {
        while (count > 1 && mantissa[count - 1] == '0')
            --count;
        const int zeros = -before;
        if (before < 0 && zeros + count <= digits) {
            text.append('.');
            text.appendZeros(zeros);
            text.append(mantissa, count);
            return;
        }
        text.append(mantissa[0]);
        if (count > 1) {
            text.append('.');
            text.append(mantissa + 1, count - 1);
        }
        // This exponent has no '+' and no padding, unlike the one from strxExponent: 1e20, not
        // 1e+20.
        text.append('e');
        text.appendInteger(exponent);
        return;
    }
    // The point falls within the digits: 1234.5 at six digits gives 123450 with before = 4, and
    // dropping the last zero leaves 1234.5. With before = 0 nothing precedes the point, so 0.5 is
    // written .5.
    if (before < count) {
        int last = count;
        while (last > before && mantissa[last - 1] == '0')
            --last;
        text.append(mantissa, before);
        if (last > before) {
            text.append('.');
            text.append(mantissa + before, last - before);
        }
        return;
    }
    // A whole number with more places than the digits carried is filled up with zeros: 15 digits
    // and before = 18 add three.
    text.append(mantissa, count);
    text.appendZeros(before - count);
}

// Runs the set-up when the library is loaded.
struct SeparatorLoader {
    SeparatorLoader() { numberSeparatorsInit(); }
};
const SeparatorLoader s_loader;

} // namespace

// Sets the separators in rising order of preference: fixed characters, then the resource, then the
// user's locale. A source that gives nothing leaves the earlier choice standing.
void numberSeparatorsInit()
{
    s_decimalPoint = '.';
    s_thousandsSeparator = ',';
    str15 defaults;
    rstr(kSeparatorResource, defaults);
    if (defaults.length() >= 2) {
        // The string counts its characters from 1.
        s_decimalPoint = defaults[1];
        s_thousandsSeparator = defaults[2];
    }
#ifndef VX_EXECUTIVE_BUILD
    // The executive keeps the resource characters; tulbmain follows the
    // user's locale.
    if (const qchar point = localeCharacter(LOCALE_SDECIMAL))
        s_decimalPoint = point;
    if (const qchar separator = localeCharacter(LOCALE_STHOUSAND))
        s_thousandsSeparator = separator;
#endif
}

qchar numberDecimalPoint()
{
    return s_decimalPoint;
}

qchar numberThousandsSeparator()
{
    return s_thousandsSeparator;
}

// A dp below kFloatingPlaces asks for fixed decimals. Otherwise the sign of digits chooses:
// negative for the exponent form, zero or more for significant digits.
void strx(double x, qshort dp, strxxx& out, qshort digits)
{
    NumberText text;
    if (x == 0)
        x = 0; // no "-0"
    if (std::isnan(x) || std::isinf(x)) {
        text.append('?');
    } else if (dp < kFloatingPlaces) {
        strxFixed(x, dp, text);
    } else if (digits < 0) {
        strxExponent(x, digits, text);
    } else {
        strxSignificant(x, digits, text);
    }
    text.store(out);
}

// Reads a number and its decimal places. A failure returns qfalse with both outputs 0. An empty
// text passes the loop untouched and counts as zero.
qbool valx(const strxxx& text, double& x, qshort& dp)
{
    x = 0;
    dp = 0;
    if (!csetIsText(text.getcset())) {
        str255 copy(text);
        copy.convcset(kCsetStandard);
        return valx(copy, x, dp);
    }
    const qlong length = text.length();
    const qchar* chars = text.chars();
    // A single character must be a digit; a lone sign, point or space is refused here, before the
    // loop that would let it pass.
    if (length == 1) {
        if (chars[0] >= '0' && chars[0] <= '9') {
            x = chars[0] - '0';
            return qtrue;
        }
        return qfalse;
    }

    const qchar point = s_decimalPoint;
    const qchar separator = s_thousandsSeparator;
    // The first eight digits are gathered exactly in an integer, the rest
    // in floating point.
    qlonglong exactDigits = 0;
    double value = 0;
    qlong digitCount = 0;
    qshort places = 0;
    bool pointSeen = false;
    bool negative = false;
    bool exponentMode = false;
    bool exponentDigits = false;
    bool exponentNegative = false;
    qlong exponent = 0;
    const auto fail = [&]() {
        x = 0;
        dp = 0;
        return qfalse;
    };
    for (qlong i = 0; i < length; ++i) {
        const qchar c = chars[i];
        if (c >= '0' && c <= '9') {
            const int digit = static_cast<int>(c - '0');
            if (exponentMode) {
                exponent = exponent * 10 + digit;
                exponentDigits = true;
                // Testing after each digit keeps the exponent small enough for the qshort cast
                // below, however many digits follow.
                if (exponent > 100)
                    return fail();
                continue;
            }
            if (digitCount < 8)
                exactDigits = exactDigits * 10 + digit;
            else if (digitCount == 8)
                value = static_cast<double>(exactDigits) * 10 + digit;
            else
                value = value * 10 + digit;
            ++digitCount;
            // Counts the digits after the point: 1,234.50 gathers 123450 with two places, and
            // GDInormReal receives both.
            if (pointSeen)
                ++places;
        } else if (c == point || (c == '.' && separator != '.')) {
            if (pointSeen)
                return fail();
            pointSeen = true;
        } else if (c == '-') {
            // The sign may stand anywhere in its part, so 5- reads as -5. After an 'e' it belongs
            // to the exponent.
            if (exponentMode)
                exponentNegative = true;
            else
                negative = true;
        } else if (c == 'E' || c == 'e') {
            exponentMode = true;
        } else if (c <= ' ' || c == separator || c == '+') {
            continue;
        } else {
            return fail();
        }
    }
    double result = digitCount <= 8 ? static_cast<double>(exactDigits) : value;
    if (negative)
        result = -result;
    if (!exponentMode) {
        GDInormReal(result, 0, places);
        x = result;
        dp = places;
        return qtrue;
    }
    if (!exponentDigits)
        return fail();
    if (exponentNegative)
        exponent = -exponent;
    GDInormReal(result, static_cast<qshort>(exponent), places);
    if (std::isinf(result))
        return fail();
    x = result;
    // A number written with an exponent has no fixed count of places, so it is marked as floating.
    dp = kFloatingPlaces;
    return qtrue;
}

// Gives the sign of x as -1, 0 or 1. At nine places or fewer, a remainder below 1e-12 counts as
// zero, such as the 5.6e-17 left by 0.1 + 0.2 - 0.3. NaN fails each test and gives 0.
qshort compareReal(double x, qshort dp)
{
    if (dp <= 9 && std::fabs(x) < 1e-12)
        return 0;
    if (x > 0)
        return 1;
    if (x < 0)
        return -1;
    return 0;
}

qlong roundLong(double x)
{
    if (std::isnan(x))
        return 0;
    const double rounded = GDIroundReal(x, -1);
    constexpr double kLimit = 2147483647.0;
    // The limits are tested before the cast, because casting a double outside the integer's range
    // is undefined. The lower limit is -2147483647, so -2147483648 is not returned.
    if (rounded >= kLimit)
        return 2147483647;
    if (rounded <= -kLimit)
        return -2147483647;
    return static_cast<qlong>(rounded);
}

double readDouble(const void* source)
{
    double value;
    // Copying bytes lets the source lie at any alignment; the byte order is the machine's own.
    std::memcpy(&value, source, sizeof value);
    return value;
}

void writeDouble(double value, void* destination)
{
    std::memcpy(destination, &value, sizeof value);
}
