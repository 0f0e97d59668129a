/*
 * Compiles the text of a display format into sections of items, then writes numbers, characters or
 * booleans through them. A format's constructor runs compile, which cuts the text at semicolons,
 * handles the notation common to the three kinds itself and passes other characters to the
 * section's kindChar; validate settles a section before it is kept. Formatting picks a section by
 * the value's sign or state, walks its items and writes through a FormatWriter, which stops at a
 * fixed capacity. Numbers are first turned into plain digit runs, so one walk serves doubles and
 * integers. A compile error is remembered in the format until check turns it into a message.
 */
#include "format_language.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "component_common.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/extres.h"
#include "tulbmain/string_utilities.h"

namespace fields {

namespace {

// The colour names in value order; a name matches with or without its "k".
constexpr const char* kColourNames[kFormatColourCount]
    = { "kBlack", "kDarkBlue", "kDarkGreen", "kDarkCyan", "kDarkRed", "kDarkMagenta", "kDarkYellow", "kDarkGray",
          "kBlue", "kGreen", "kCyan", "kRed", "kMagenta", "kYellow", "kGray", "kWhite" };

// Locale data items of the boolean texts.
constexpr qshort kItemYes = 7;
constexpr qshort kItemNo = 8;
constexpr qshort kItemTrue = 11;
constexpr qshort kItemFalse = 12;
constexpr qshort kItemOn = 53;
constexpr qshort kItemOff = 54;

// The significant digits a number keeps, and so the longest run of them
// written: the precision is cut so that integer and fraction digits
// together stay within it, and integer digits past it are written as
// zeros.
constexpr int kSignificantDigits = 15;
// The most fraction digits printed before the cut above.
constexpr int kMostFractionDigits = 16;
// Values at or above this are not formatted: the fixed-point print of the
// largest value accepted stays within a small bounded buffer.
constexpr long double kLargestFormatted = 1e100L;

// Folds the letters A to Z only and leaves other characters unchanged, which is enough because the
// names compared are plain ASCII.
qchar asciiLower(qchar ch)
{
    return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
}

// The name is counted and the candidate ends in a zero, so a match needs both to end together:
// "kRe" does not match "kRed", nor does "kReds".
bool sameIgnoringCase(const qchar* name, int length, const char* candidate)
{
    int i = 0;
    for (; i < length && candidate[i]; ++i) {
        if (asciiLower(name[i]) != asciiLower(static_cast<qchar>(candidate[i])))
            return false;
    }
    return i == length && candidate[i] == 0;
}

bool isDigitPlaceholder(qchar ch)
{
    return ch == '#' || ch == '0' || ch == '?';
}

// A printed number split into its digit runs.
struct NumberDigits {
    // Most significant digit first and without leading zeros. It is empty for a value below one,
    // so that "#" writes nothing there and "0" supplies its own zero.
    std::u32string integer;
    // Trailing zeros are removed; the placeholders decide whether they are written back.
    std::u32string fraction;
    // Holds digits only, without sign or leading zeros, and is filled only for a scientific
    // section.
    std::u32string exponent;
    bool exponentNegative = false;
};

// The step through unsigned char keeps a char with its high bit set from being sign-extended into
// a huge code.
std::u32string widenAscii(const char* text, size_t length)
{
    std::u32string out;
    for (size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char32_t>(static_cast<unsigned char>(text[i])));
    return out;
}

// Prints value with precision digits in fixed or exponent notation, the
// point always present; false when the result does not look as expected.
bool printNumber(long double value, int precision, bool scientific, std::string& printed)
{
    // 1e100 has 101 integer digits; 16 fraction digits at most follow.
    char buffer[160];
    // The "#" flag keeps the point even at precision 0, and splitDouble finds the integer digits
    // by that point.
    const int written = std::snprintf(buffer, sizeof buffer, scientific ? "%#.*Le" : "%#.*Lf", precision, value);
    // snprintf returns the length it needed, so a value of the buffer size or more means that the
    // text was cut.
    if (written <= 0 || written >= static_cast<int>(sizeof buffer))
        return false;
    printed.assign(buffer, static_cast<size_t>(written));
    // printf takes its decimal character from the C locale; where that is not a point, the print
    // is refused here rather than split wrongly.
    return printed.find('.') != std::string::npos;
}

// Turns the magnitude of input into digit runs, after applying the section's percentage and
// scaling. The sign is left to choose and writeNumber. Returns false for an infinity, a NaN or a
// value too large to print, and digits may then be partly filled.
bool splitDouble(const NumberSection& section, double input, NumberDigits& digits)
{
    long double value = std::fabs(static_cast<long double>(input));
    if (!std::isfinite(value))
        return false;
    if (section.percent)
        value *= 100;
    // Tested after the percentage, which can raise the value past the limit, and before the
    // scaling, which can only lower it.
    if (value >= kLargestFormatted)
        return false;
    for (int i = 0; i < section.scaleCount; ++i)
        value *= 0.001L;
    int precision = std::min<int>(section.fractionDigits, kMostFractionDigits);
    std::string printed;
    if (!printNumber(value, precision, section.scientific, printed))
        return false;
    size_t point = printed.find('.');
    // A lone "0" before the point does not count as a digit: 0.5 yields no integer digits, so
    // "#.0" writes it without a leading zero while "0.0" writes one.
    size_t integerCount = printed.compare(0, point, "0") == 0 ? 0 : point;
    const int room = std::max(kSignificantDigits - static_cast<int>(integerCount), 0);
    // Printing again, rather than cutting the text, rounds at the shorter precision. With four
    // fraction placeholders 123456789012.3456 has 12 integer digits, which leaves room for 3 more,
    // and becomes 123456789012.346.
    if (room < precision) {
        precision = room;
        if (!printNumber(value, precision, section.scientific, printed))
            return false;
        // The second rounding can carry into the integer part, as 9.99 does when it becomes 10.0,
        // so the point and the digit count are taken anew.
        point = printed.find('.');
        integerCount = printed.compare(0, point, "0") == 0 ? 0 : point;
    }
    digits.integer = widenAscii(printed.data(), integerCount);
    if (integerCount > static_cast<size_t>(kSignificantDigits)) {
        // The fixed print carries every digit of the binary value: the
        // number rounded at the last significant digit kept, and zeros for
        // the integer digits past it (none of them is a digit the number
        // keeps).
        std::string rounded;
        if (!printNumber(value, kSignificantDigits - 1, true, rounded))
            return false;
        const size_t exponentAt = rounded.find('e');
        if (exponentAt == std::string::npos)
            return false;
        // The exponent gives the count of integer digits. 12345678901234567890 prints as
        // 1.23456789012346e+19, so count is 20.
        const size_t count = static_cast<size_t>(std::atoi(rounded.c_str() + exponentAt + 1)) + 1;
        // Joins the digits on both sides of the point, 15 in all; the resize then fills up with
        // zeros, giving 12345678901234600000 in the same example.
        std::string kept = rounded.substr(0, 1) + rounded.substr(2, exponentAt - 2);
        kept.resize(count, '0');
        digits.integer = widenAscii(kept.data(), kept.size());
    }
    const size_t exponentAt = printed.find('e');
    if (section.scientific && exponentAt == std::string::npos)
        return false;
    const size_t fractionEnd = exponentAt == std::string::npos ? printed.size() : exponentAt;
    std::string fraction = printed.substr(point + 1, fractionEnd - point - 1);
    // With the zeros gone, 1.50 gives "1.5" under "0.0#" and "1.50" under "0.00", since only a "0"
    // placeholder restores them.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    digits.fraction = widenAscii(fraction.data(), fraction.size());
    if (section.scientific) {
        // The print writes at least two exponent digits, as in "e-05". Sign and leading zeros are
        // taken off to leave "5"; an exponent of zero becomes an empty run, which "0" placeholders
        // fill.
        size_t at = exponentAt + 1;
        if (at < printed.size() && (printed[at] == '+' || printed[at] == '-'))
            digits.exponentNegative = printed[at++] == '-';
        while (at < printed.size() && printed[at] == '0')
            ++at;
        digits.exponent = widenAscii(printed.data() + at, printed.size() - at);
    }
    return true;
}

// Walks a number section's items and writes the digits.
void writeNumber(const NumberSection& section, const NumberDigits& digits, bool addMinus, FormatWriter& out)
{
    // These values stand unless the call below replaces them with the separators in use.
    qulong decimalPoint = '.';
    qulong thousands = ',';
    EXTgetDpchAndCoch(decimalPoint, thousands);

    enum class Part { Integer, Fraction, Exponent };
    Part part = Part::Integer;
    // run, next, left and remaining describe the part being written: its digits, the next one to
    // write, how many are unwritten and how many placeholders are still to come. The point and the
    // exponent letter reset all four together.
    const std::u32string* run = &digits.integer;
    size_t next = 0;
    qlong left = static_cast<qlong>(run->size());
    qlong remaining = section.integerDigits;
    bool digitWritten = false;
    bool spacePadding = false;
    bool started = false;
    bool exponentStarted = false;
    // Counts the positions, thousands separators included, that wrote nothing because the number
    // was too short; the pad character later fills that many.
    qlong suppressed = 0;
    qlong padPosition = -1;

    auto writeDigit = [&] {
        out.put(static_cast<qchar>((*run)[next++]));
        --left;
        digitWritten = true;
    };
    // The digits that have no placeholder of their own go before the first.
    auto writeExcess = [&](bool withThousands) {
        // Writes digits until as many are left as there are placeholders. For 1234567 under
        // "#,##0" it writes 1, a separator since six digits are left, then 2 and 3; the four
        // placeholders and the comma item write "4,567".
        while (left > remaining) {
            writeDigit();
            if (withThousands && left + 1 > 6 && left % 3 == 0)
                out.put(static_cast<qchar>(thousands));
        }
    };

    for (int i = 0; i < section.itemCount; ++i) {
        const qchar item = section.items[i];
        // A literal takes two items, so its character is written here and skipped. Were it walked
        // as an item, a quoted "0" would count as a placeholder.
        if (section.isPairStart(i)) {
            out.put(section.items[++i]);
            continue;
        }
        // Sign and excess digits wait for the first placeholder or point, so literals before it
        // stay in front: -5 under "$0" gives "$-5". The point counts too, because ".00" has no
        // integer placeholder and must still show the 12 of 12.5.
        if (!started && (isDigitPlaceholder(item) || item == '.')) {
            started = true;
            if (addMinus)
                out.put('-');
            writeExcess(section.commaCount > 0);
        }
        // The exponent has its own start, since the excess can only be written after the letter
        // and sign: an exponent of 100 under a single placeholder writes "10" here and the last
        // "0" at the placeholder.
        if (part == Part::Exponent && !exponentStarted && isDigitPlaceholder(item)) {
            exponentStarted = true;
            writeExcess(false);
        }
        if (isDigitPlaceholder(item)) {
            // Fraction digits are left-aligned, so they are used from the first one on and only
            // the positions after the last digit are padded.
            if (part == Part::Fraction) {
                if (next < run->size())
                    writeDigit();
                else if (item == '0')
                    out.put('0');
                else if (item == '?')
                    out.put(' ');
                continue;
            }
            // Integer and exponent digits stand right-aligned: position
            // "remaining" has a digit when enough digits are left.
            const qlong before = remaining--;
            if (left < before) {
                if (item == '0') {
                    out.put('0');
                    // A padding zero counts as a digit, so a following comma is written: 42 under
                    // "0,000" gives "0,042".
                    digitWritten = true;
                } else if (item == '?') {
                    out.put(' ');
                    spacePadding = true;
                } else {
                    ++suppressed;
                }
            } else {
                writeDigit();
            }
            continue;
        }
        switch (item) {
        // A separator follows the padding before it: it is written after a digit, becomes a space
        // after "?" padding, and is otherwise suppressed, so that the number does not begin with a
        // comma.
        case ',':
            if (digitWritten)
                out.put(static_cast<qchar>(thousands));
            else if (spacePadding)
                out.put(' ');
            else
                ++suppressed;
            break;
        case '.':
            // The integer run needs no flush here, because the excess was written at the start and
            // each remaining digit had its placeholder.
            out.put(static_cast<qchar>(decimalPoint));
            part = Part::Fraction;
            run = &digits.fraction;
            next = 0;
            left = static_cast<qlong>(run->size());
            remaining = 0;
            break;
        case 'E':
        case 'e':
            out.put(item);
            if (digits.exponentNegative)
                out.put('-');
            else if (section.exponentSignAlways)
                out.put('+');
            part = Part::Exponent;
            run = &digits.exponent;
            next = 0;
            left = static_cast<qlong>(run->size());
            remaining = section.exponentDigits;
            break;
        case 'p':
            // Only the place is noted, as the number of suppressed positions is not known until
            // the walk ends.
            padPosition = out.length();
            break;
        default:
            // Scaling commas (">") write nothing.
            break;
        }
    }
    // With "*" as pad character before "#,##0", 42 suppresses two placeholders and the comma and
    // so becomes "***42", as wide as the format itself.
    if (section.padChar && padPosition >= 0 && suppressed > 0)
        out.insert(padPosition, section.padChar, suppressed);
}

// The length is limited to what out can hold before it is narrowed to qshort.
void copyOut(const qchar* chars, qlong length, strxxx& out)
{
    out.set(chars, static_cast<qshort>(std::min<qlong>(length, out.maxlength())), kCsetText);
}

} // namespace

// Returns 0 for an unknown name, which compile reports as an error. The second comparison starts
// one character into the stored name and so accepts it without the "k".
qlong formatColourOfName(const qchar* name, int length)
{
    for (int i = 0; i < kFormatColourCount; ++i) {
        if (sameIgnoringCase(name, length, kColourNames[i]) || sameIgnoringCase(name, length, kColourNames[i] + 1))
            return kFirstFormatColour + i;
    }
    return 0;
}

// Loads the text of an error from the library's resources; a nonzero ch is inserted into it, to
// show which character was at fault.
void languageErrorText(qlong id, qchar ch, strxxx& message)
{
    message.set();
    RESloadString(components::moduleHandle(), id, message);
    if (ch) {
        str15 character;
        character.set(static_cast<qulong>(ch), kCsetText);
        message.insertstr(character);
    }
}

// ---------------------------------------------------------------- writer

void FormatWriter::put(qchar ch)
{
    // Characters past the capacity are dropped without a sign to the caller, so output that is too
    // long ends up cut.
    if (m_length < m_capacity)
        m_buffer[m_length++] = ch;
}

void FormatWriter::put(const strxxx& text)
{
    for (qshort i = 0; i < text.length(); ++i)
        put(text.chars()[i]);
}

// Inserts count copies of ch at a position and shifts the rest to the right. Whatever is pushed
// past the capacity is lost: with capacity 10 and 8 characters, inserting 3 at position 2 keeps 7
// of the old ones and fills the buffer.
void FormatWriter::insert(qlong at, qchar ch, qlong count)
{
    at = std::clamp<qlong>(at, 0, m_length);
    count = std::min(count, m_capacity - at);
    if (count <= 0)
        return;
    const qlong kept = std::min(m_length, m_capacity - count);
    // Runs from the end backwards because source and target overlap; forwards, it would overwrite
    // characters not yet moved.
    for (qlong i = kept - 1; i >= at; --i)
        m_buffer[i + count] = m_buffer[i];
    for (qlong i = 0; i < count; ++i)
        m_buffer[at + i] = ch;
    m_length = kept + count;
}

// ---------------------------------------------------------------- sections

void FormatSection::pushItem(qchar ch)
{
    // A full section is only marked here; validate then fails, so a format is refused rather than
    // kept with items left out.
    if (itemCount >= kFormatMaxItems) {
        overflow = true;
        return;
    }
    items[itemCount++] = ch;
}

// The base accepts no characters of its own, and false makes compile report the character as
// unexpected.
bool FormatSection::kindChar(qchar, FormatReader&)
{
    return false;
}

bool FormatSection::validate()
{
    return errorId == 0 && !overflow;
}

void FormatSection::pushLiteral(qchar ch)
{
    // Room for both items is needed before the first is added, since a marker without its
    // character would break the walks that skip pairs.
    if (itemCount > kFormatMaxItems - 2) {
        overflow = true;
        return;
    }
    pushItem(kLiteralMarker);
    pushItem(ch);
}

void FormatSection::setError(qlong id, qchar ch)
{
    // The first error is kept, so the message tells of the earliest fault in the section.
    if (errorId != 0)
        return;
    errorId = id;
    errorChar = ch;
}

void NumberSection::pushItem(qchar ch)
{
    // Notes the index that the item is about to take. validate compares commas with it to tell
    // separators from trailing, scaling commas.
    if (ch != ',' && itemCount < kFormatMaxItems)
        lastNonComma = static_cast<qshort>(itemCount);
    FormatSection::pushItem(ch);
}

bool NumberSection::kindChar(qchar ch, FormatReader& reader)
{
    switch (ch) {
    case '#':
    case '0':
    case '?':
        pushItem(ch);
        // The exponent is tested first because afterDecimal stays set once a point was read: in
        // "0.00E+00" the last two zeros are exponent digits.
        if (scientific)
            ++exponentDigits;
        else if (afterDecimal)
            ++fractionDigits;
        else
            ++integerDigits;
        return true;
    case '$':
    case '(':
    case ')':
    case '+':
    case '-':
        pushLiteral(ch);
        return true;
    case '%':
        // The sign is written as a literal while the flag multiplies the value by 100, so 0.25
        // under "0%" gives "25%".
        pushLiteral('%');
        percent = true;
        return true;
    case ',':
        pushItem(',');
        ++commaCount;
        return true;
    case '.':
        pushItem('.');
        afterDecimal = true;
        return true;
    case 'E':
    case 'e': {
        pushItem(ch);
        scientific = true;
        // The sign is consumed and not kept as an item, since writeNumber writes it from the
        // value: "E+" shows a plus for exponents that are not negative, "E-" shows only a minus.
        const qchar sign = reader.peek();
        if (sign == '-' || sign == '+') {
            reader.next();
            exponentSignAlways = sign == '+';
        } else {
            setError(kErrorExponentSign, 0);
        }
        return true;
    }
    default:
        return false;
    }
}

// Settles what can be known only when the whole section is read, and changes it while doing so:
// trailing commas turn into scaling marks. It must run before the section formats a number.
bool NumberSection::validate()
{
    if (errorId != 0)
        return false;
    // Commas after the last other item scale the value by 1/1000 each.
    for (int i = 0; i < itemCount; ++i) {
        if (isPairStart(i)) {
            ++i;
            continue;
        }
        // In "#,##0,," the last placeholder has index 4, so the commas at 5 and 6 become ">",
        // scaleCount is 2 and one separator remains; 12345678 is then shown as 12.
        if (items[i] == ',' && i > lastNonComma) {
            items[i] = '>';
            ++scaleCount;
            --commaCount;
        }
    }
    if (commaCount > 0) {
        bool placeholderSeen = false;
        for (int i = 0; i < itemCount && errorId == 0; ++i) {
            if (isPairStart(i)) {
                ++i;
                continue;
            }
            if (isDigitPlaceholder(items[i]))
                placeholderSeen = true;
            if (items[i] != ',')
                continue;
            // Counts the integer placeholders to the right of this comma, stopping at the point or
            // the exponent. "#,##0" has three and passes; "#,#0" has two and is an error, as its
            // comma would not stand between thousands.
            int after = 0;
            for (int j = i + 1; j < itemCount; ++j) {
                if (isPairStart(j)) {
                    ++j;
                    continue;
                }
                if (items[j] == '.' || items[j] == 'E' || items[j] == 'e')
                    break;
                after += isDigitPlaceholder(items[j]) ? 1 : 0;
            }
            if (!placeholderSeen || integerDigits == 0 || after < 3 || after % 3 != 0)
                setError(kErrorCommaPlacing, 0);
        }
    }
    // The exponent print has exactly one digit before the point, so a mantissa with another number
    // of integer placeholders cannot be matched to it.
    if (errorId == 0 && scientific) {
        if (exponentDigits == 0)
            setError(kErrorExponentDigits, 0);
        else if (integerDigits != 1)
            setError(kErrorMantissaDigits, 0);
    }
    return errorId == 0 && !overflow;
}

bool CharacterSection::kindChar(qchar ch, FormatReader&)
{
    switch (ch) {
    // The punctuation that number sections take as literals: a character
    // format such as @@@-@@ needs its dash.
    case '$':
    case '(':
    case ')':
    case '+':
    case '-':
        pushLiteral(ch);
        return true;
    case '&':
    case '@':
        pushItem(ch);
        ++placeholders;
        return true;
    case '<':
        fillFromLeft = true;
        return true;
    case 'U':
    case 'u':
        // The flags hold for the whole section and not from this place on: the last U or L read
        // decides the case of all its characters. The item itself writes nothing, but it keeps a
        // section made of "U" alone from being dropped as empty.
        upperCase = true;
        lowerCase = false;
        pushItem(ch);
        return true;
    case 'L':
    case 'l':
        lowerCase = true;
        upperCase = false;
        pushItem(ch);
        return true;
    case 'X':
    case 'x':
        dropExcess = true;
        return true;
    default:
        return false;
    }
}

// Capital letters stand for texts read from the locale data, small ones for fixed single letters;
// formatBoolean resolves both. There is no small form of "O".
bool BooleanSection::kindChar(qchar ch, FormatReader&)
{
    switch (ch) {
    case '1':
    case 'O':
    case 'T':
    case 'Y':
    case 't':
    case 'y':
        pushItem(ch);
        ++placeholders;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- compiling

void CompiledFormat::compile(const qchar* text, qlong length, int maxSections)
{
    if (!text)
        length = 0;
    // Refused before a section is made, so m_sections gains nothing from a text that is too long.
    if (length > kFormatMaxText) {
        m_tooLong = true;
        m_valid = false;
        return;
    }
    FormatReader reader { text, length };
    // Text after the last permitted section is not read, and so is not checked either.
    for (int index = 0; index < maxSections && !reader.atEnd(); ++index) {
        std::unique_ptr<FormatSection> section = makeSection();
        while (!reader.atEnd() && reader.peek() != ';') {
            const qchar ch = reader.next();
            // The notation handled in this chain comes before kindChar, so no kind can give a
            // space, quote, "P", "[" or backslash a meaning of its own.
            if (ch == ' ') {
                section->pushLiteral(' ');
            } else if (ch == '"' || ch == '\'') {
                // Either quote character ends the run, whichever began it. A semicolon inside is
                // taken as a literal here and does not end the section.
                while (!reader.atEnd() && reader.peek() != '"' && reader.peek() != '\'')
                    section->pushLiteral(reader.next());
                reader.next();
            } else if (ch == 'P' || ch == 'p') {
                section->pushItem('p');
                // A section has one pad character; a later "P" replaces it.
                section->padChar = reader.next();
            } else if (ch == '[') {
                const qlong start = reader.position;
                while (!reader.atEnd() && reader.peek() != ']')
                    reader.next();
                const qlong colour = formatColourOfName(text + start, static_cast<int>(reader.position - start));
                reader.next();
                if (colour)
                    section->colour = colour;
                else
                    section->setError(kErrorColourName, 0);
            } else if (ch == '\\') {
                if (!reader.atEnd())
                    section->pushLiteral(reader.next());
            } else if (!section->kindChar(ch, reader)) {
                section->setError(kErrorUnexpected, ch);
            }
        }
        // Compiling stops at the first section that fails, with its error kept for check.
        if (!section->validate()) {
            m_valid = false;
            // An overflow has no text of its own: it is a format too
            // complex to keep, told as one too long.
            m_errorId = section->errorId ? section->errorId : kErrorFormatTooLong;
            m_errorChar = section->errorChar;
            return;
        }
        // An empty section leaves its slot null but still uses up its index, so in "0;;0" the
        // third section keeps its meaning and negative values fall back to the first.
        if (section->itemCount > 0) {
            m_sections[index] = std::move(section);
            m_allSectionsEmpty = false;
        }
        if (reader.peek() == ';')
            reader.next();
    }
}

bool CompiledFormat::check(strxxx& message) const
{
    // The message is left untouched when the format is valid.
    if (m_valid)
        return true;
    if (m_tooLong)
        languageErrorText(kErrorFormatTooLong, 0, message);
    else
        languageErrorText(m_errorId, m_errorChar, message);
    return false;
}

// ---------------------------------------------------------------- numbers

NumberFormat::NumberFormat(const qchar* text, qlong length)
{
    // Up to four sections: positive, negative, zero and null. compile is called here and not in a
    // base constructor because it needs this class's makeSection, which virtual dispatch does not
    // reach until the base is built.
    compile(text, length, 4);
}

std::unique_ptr<FormatSection> NumberFormat::makeSection() const
{
    return std::make_unique<NumberSection>();
}

// Picks the section for a value. A null result means there is nothing to walk, and answer then
// tells whether that is a success. colour is changed only when the chosen section names one, so
// the caller's default survives.
const NumberSection* NumberFormat::choose(int sign, bool isNull, bool& addMinus, bool& answer, qlong* colour) const
{
    addMinus = false;
    answer = false;
    if (!usable())
        return nullptr;
    const NumberSection* chosen = nullptr;
    if (isNull) {
        chosen = section(3);
        // No section for null: nothing is written and that is a success.
        answer = true;
    } else if (sign < 0) {
        chosen = section(1);
        // Only the fallback asks for a minus; a negative section of its own, such as "(0)", shows
        // the sign in its own way.
        if (!chosen) {
            chosen = section(0);
            addMinus = true;
        }
    } else if (sign == 0) {
        chosen = section(2) ? section(2) : section(0);
    } else {
        chosen = section(0);
    }
    if (chosen && colour && chosen->colour)
        *colour = chosen->colour;
    return chosen;
}

// Returns false when no section applies or the value cannot be split, and out is then left as it
// was.
bool NumberFormat::formatDouble(double value, strxxx& out, bool isNull, qlong* colour) const
{
    bool addMinus = false;
    bool answer = false;
    const int sign = value < 0 ? -1 : value > 0 ? 1 : 0;
    const NumberSection* chosen = choose(sign, isNull, addMinus, answer, colour);
    if (!chosen) {
        if (answer)
            out.set();
        return answer;
    }
    NumberDigits digits;
    if (!splitDouble(*chosen, value, digits))
        return false;
    qchar buffer[255];
    // The writer stops at out's maximum length, which must therefore not exceed the 255 characters
    // of buffer.
    FormatWriter writer(buffer, out.maxlength());
    writeNumber(*chosen, digits, addMinus, writer);
    copyOut(buffer, writer.length(), out);
    return true;
}

bool NumberFormat::formatLong(qlong value, strxxx& out, bool isNull, qlong* colour) const
{
    bool addMinus = false;
    bool answer = false;
    const int sign = value < 0 ? -1 : value > 0 ? 1 : 0;
    const NumberSection* chosen = choose(sign, isNull, addMinus, answer, colour);
    if (!chosen) {
        if (answer)
            out.set();
        return answer;
    }
    // 64 bits: a percentage of a large value and the magnitude of the
    // smallest value do not fit 32.
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    // Multiplied before the scaling divides, or digits would be lost: 1234 with a percentage and
    // one scaling comma gives 123400 and then 123, whereas dividing first would give 100.
    if (chosen->percent)
        magnitude *= 100;
    for (int i = 0; i < chosen->scaleCount; ++i)
        magnitude /= 1000;
    NumberDigits digits;
    // Zero leaves the run empty, just as splitDouble does, so that "#" and "0" treat both kinds of
    // number alike.
    if (magnitude != 0) {
        const std::string text = std::to_string(magnitude);
        digits.integer = widenAscii(text.data(), text.size());
    }
    qchar buffer[255];
    FormatWriter writer(buffer, out.maxlength());
    writeNumber(*chosen, digits, addMinus, writer);
    copyOut(buffer, writer.length(), out);
    return true;
}

// ---------------------------------------------------------------- characters

CharacterFormat::CharacterFormat(const qchar* text, qlong length)
{
    compile(text, length, 2);
}

std::unique_ptr<FormatSection> CharacterFormat::makeSection() const
{
    return std::make_unique<CharacterSection>();
}

// Writes text through the first section, or through the second when it is null or empty. There is
// no fallback between them: without the section needed, the result is an empty text and still
// true. The buffer receives no terminator; length tells how much was written.
bool CharacterFormat::formatText(
    const qchar* chars, qlong count, qchar* buffer, qlong size, qlong* length, bool isNull, qlong* colour) const
{
    if (!usable() || !buffer || size < 0)
        return false;
    if (!chars)
        count = 0;
    FormatWriter out(buffer, size);
    const bool empty = isNull || count <= 0;
    const auto* section = static_cast<const CharacterSection*>(m_sections[empty ? 1 : 0].get());
    if (empty)
        count = 0;
    if (section) {
        if (colour && section->colour)
            *colour = section->colour;
        auto convert = [&](qchar ch) -> qchar {
            if (section->upperCase)
                return static_cast<qchar>(uppc(ch, kCsetText));
            if (section->lowerCase)
                return static_cast<qchar>(lowc(ch, kCsetText));
            return ch;
        };
        const qlong placeholders = section->placeholders;
        qlong next = 0;
        qlong last = count; // characters at or after this are left out
        qlong placeholdersLeft = placeholders;
        bool started = false;
        // Deals once with text longer than the placeholders. For "abcde" under "@@@", "ab" is
        // written ahead of the first placeholder; with "X" only "cde" is kept, and with "X" and
        // "<" only "abc".
        auto start = [&] {
            started = true;
            if (count <= placeholders)
                return;
            const qlong excess = count - placeholders;
            if (!section->dropExcess) {
                while (next < excess)
                    out.put(convert(chars[next++]));
            } else if (section->fillFromLeft) {
                last = placeholders;
            } else {
                next = excess;
            }
        };
        // Without placeholders the loop would never call start, so the text is handled before any
        // literal; "U" alone thus writes all of it in upper case.
        if (placeholders == 0)
            start();
        for (int i = 0; i < section->itemCount; ++i) {
            const qchar item = section->items[i];
            if (section->isPairStart(i)) {
                out.put(section->items[++i]);
                continue;
            }
            if (item != '&' && item != '@')
                continue;
            if (!started)
                start();
            const qlong charactersLeft = last - next;
            // Filling from the left pads once the characters run out, otherwise padding comes
            // first: "ab" under "@@@@" gives two spaces and "ab", and with "<" it gives "ab" and
            // two spaces.
            const bool pad = section->fillFromLeft ? charactersLeft <= 0 : placeholdersLeft > charactersLeft;
            --placeholdersLeft;
            if (pad) {
                // "@" keeps its width with a space, while "&" writes the pad character or, without
                // one, nothing.
                if (item == '@')
                    out.put(' ');
                else if (section->padChar)
                    out.put(section->padChar);
            } else {
                out.put(convert(chars[next++]));
            }
        }
    }
    if (length)
        *length = out.length();
    return true;
}

// ---------------------------------------------------------------- booleans

BooleanFormat::BooleanFormat(const qchar* text, qlong length)
{
    compile(text, length, 3);
}

std::unique_ptr<FormatSection> BooleanFormat::makeSection() const
{
    return std::make_unique<BooleanSection>();
}

// State 2 is true, 1 is false, and others use the third section. A false value without a section
// of its own uses the first, whose items then write their false texts, so "Y" alone serves both
// states.
bool BooleanFormat::formatBoolean(qshort state, strxxx& out, qlong* colour) const
{
    if (!usable())
        return false;
    const FormatSection* section = nullptr;
    if (state == 2)
        section = m_sections[0].get();
    else if (state == 1)
        section = m_sections[1] ? m_sections[1].get() : m_sections[0].get();
    else
        section = m_sections[2].get();
    qchar buffer[255];
    FormatWriter writer(buffer, out.maxlength());
    if (section) {
        if (colour && section->colour)
            *colour = section->colour;
        for (int i = 0; i < section->itemCount; ++i) {
            if (section->isPairStart(i)) {
                writer.put(section->items[++i]);
                continue;
            }
            // With neither true nor false to show, only the literals of the section are written.
            if (state != 1 && state != 2)
                continue;
            const bool on = state == 2;
            str255 text;
            switch (section->items[i]) {
            case '1':
                writer.put(on ? '1' : '0');
                break;
            case 't':
                writer.put(on ? 'T' : 'F');
                break;
            case 'y':
                writer.put(on ? 'Y' : 'N');
                break;
            case 'T':
                EXTlocReadDataItem(on ? kItemTrue : kItemFalse, text, kCsetText, 0);
                writer.put(text);
                break;
            case 'Y':
                EXTlocReadDataItem(on ? kItemYes : kItemNo, text, kCsetText, 1);
                writer.put(text);
                break;
            case 'O':
                EXTlocReadDataItem(on ? kItemOn : kItemOff, text, kCsetText, 0);
                writer.put(text);
                break;
            default:
                break;
            }
        }
    }
    copyOut(buffer, writer.length(), out);
    return true;
}

} // namespace fields
