// The text family of the built-in functions, the scramble pair, token
// extraction, and the conversions that every family shares.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calculation/constants.h"
#include "calculation/functions_internal.h"
#include "method_codes.h"
#include "tulbmain/numbers.h"
#include "tulbmain/strxxx.h"
#include "vx/win32.h"

// ---------------------------------------------------------------------------
// Shared conversions.

Text valueText(fldval& value)
{
    // Tries the sources in order: the display text of a slot, the characters of a character value,
    // then the text form of other types. The display text comes first so that a date part such as
    // "1st" is not read as its number.
    Text text;
    const qshort slot = slotIndexOf(value);
    if (slot >= 0) {
        if (const std::u32string* display = slotDisplayText(*calcWorkArea(), slot)) {
            text.chars = *display;
            text.cset = kCsetStandard;
            return text;
        }
    }
    // Character values are copied at full length, while other types go through a str255 below. A
    // missing character run leaves the text empty, and an unset character set is replaced by
    // kCsetText.
    if (value.type == fftCharacter) {
        qlong n = 0;
        if (const qchar* run = value.charRun(n))
            text.chars.assign(reinterpret_cast<const char32_t*>(run), static_cast<size_t>(n));
        text.cset = value.cset == kCsetNone ? kCsetText : value.cset;
        return text;
    }
    if (value.type == fftNone)
        return text;
    str255 out;
    value.getText(out, qfalse);
    text.chars.assign(reinterpret_cast<const char32_t*>(out.chars()), static_cast<size_t>(out.length()));
    text.cset = out.getcset() == kCsetNone ? kCsetStandard : out.getcset();
    return text;
}

// A missing argument reads as empty text, so callers need to test has() only where absent and
// empty must differ.
Text argText(FunctionCall& call, int n)
{
    if (!call.has(n))
        return {};
    return valueText(call.arg(n));
}

Text inSet(const Text& text, qbyte cset)
{
    // Characters are 32-bit: relabelling keeps them as they are.
    Text out = text;
    out.cset = cset;
    return out;
}

// The old value is dropped before the characters are stored, so they must not lie in the value's
// own storage. Empty text is stored through setEmpty, and the character set is then not recorded.
void setText(fldval& value, const std::u32string& chars, qbyte cset)
{
    value.reset();
    if (chars.empty())
        value.setEmpty(fftCharacter, 0);
    else
        value.setChars(cset, reinterpret_cast<const qchar*>(chars.data()), static_cast<qlong>(chars.size()), 0);
}

void setEmptyCharacter(fldval& value)
{
    value.reset();
    value.setEmpty(fftCharacter, 0);
}

// Null differs from empty by its storage kind: isNullValue is true after this call.
void setNullCharacter(fldval& value)
{
    value.reset();
    value.setNull(fftCharacter, 0);
}

bool isNullValue(const fldval& value)
{
    return value.kind == kStoreNull;
}

// Constants do not count as integers here, so toNumberValue converts them, and argNumber has to
// name them separately to give them 0 places.
bool isIntegerValue(const fldval& value)
{
    return value.type == fftInteger || value.type == fftLongInteger;
}

double argNumber(fldval& value, qshort& places)
{
    double x = 0;
    places = 0;
    value.getNum(x, places, nullptr);
    if (isIntegerValue(value) || value.type == fftConstant)
        places = 0;
    return x;
}

double argNumber(fldval& value)
{
    qshort places = 0;
    return argNumber(value, places);
}

qlong argLong(fldval& value)
{
    return value.getLong();
}

// The comparisons are written as negations so that NaN, for which every comparison is false,
// enters the first branch and becomes 0. Infinity becomes 1e100 or -1e100.
double clampLimit(double x)
{
    if (!(x <= kCalcLimit))
        return std::isnan(x) ? 0 : kCalcLimit;
    if (!(x >= -kCalcLimit))
        return -kCalcLimit;
    return x;
}

void setFloating(fldval& value, double x)
{
    value.setNum(clampLimit(x), 255);
}

void toNumberValue(fldval& value)
{
    if (!isIntegerValue(value))
        value.conv(fftNumber, 255);
}

// The cast to unsigned char keeps bytes from 0x80 up from turning negative and widening into huge
// codes. A null pointer gives empty text.
std::u32string asciiText(const char* text)
{
    std::u32string out;
    for (; text && *text; ++text)
        out.push_back(static_cast<unsigned char>(*text));
    return out;
}

namespace {

// ---------------------------------------------------------------------------
// Text functions.

// The characters of a name: digits, letters, '_', the quote and 0x80-0xFF
// below 256; letters above.
bool isWordCharacter(char32_t c)
{
    if (c < 256)
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\''
            || c >= 0x80;
    // Above 255 a character counts as a letter when its upper or lower case differs from itself,
    // so letters of scripts without case do not count.
    return csetCharCase(kCsetText, c, qtrue) != c || csetCharCase(kCsetText, c, qfalse) != c;
}

// Mode 0 is upper case, 1 lower case, and 2 capitalizes each word. The text is changed in place.
void changeCase(Text& text, int mode)
{
    if (text.chars.empty())
        return;
    auto* run = reinterpret_cast<qchar*>(text.chars.data());
    const qbyte cset = csetIsText(text.cset) ? text.cset : kCsetText;
    if (mode != 2) {
        csetChangeCase(cset, run, static_cast<qlong>(text.chars.size()), mode == 0 ? qtrue : qfalse);
        return;
    }
    bool afterWord = false;
    for (auto& c : text.chars) {
        // The character is classified before it is changed and remembered for the next one.
        // Because the quote belongs to a word, "don't stop" becomes "Don't Stop" and not "Don'T
        // Stop".
        const bool word = isWordCharacter(c);
        c = static_cast<char32_t>(csetCharCase(cset, c, afterWord ? qfalse : qtrue));
        afterWord = word;
    }
}

// Compares position by position, and the two limits work differently. The lower one is checked
// only over the length both texts share, and an empty one sets no limit. The upper one must be at
// least as long as the text, so an empty one admits only empty text. "B5" lies between "A0" and
// "Z9".
bool charsInRange(const std::u32string& text, const std::u32string& low, const std::u32string& high)
{
    if (!low.empty()) {
        if (text.empty())
            return false;
        const size_t n = text.size() < low.size() ? text.size() : low.size();
        for (size_t i = 0; i < n; ++i)
            if (text[i] < low[i])
                return false;
    }
    if (text.size() > high.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] > high[i])
            return false;
    return true;
}

// Each character becomes 8 lower-case hexadecimal digits of its code plus
// the key character. Nested scrambles grow eightfold each, so a result
// longer than the longest character value is refused before it is built.
qlong scramble(fldval& result, const Text& text, const std::u32string& key)
{
    // Dividing the limit by 8 avoids multiplying the length, which could overflow.
    if (text.chars.size() > calcLongestText() / 8)
        return kCalcErrorMemory;
    static const char kDigits[] = "0123456789abcdef";
    std::u32string out;
    out.reserve(text.chars.size() * 8);
    size_t k = 0;
    for (const char32_t c : text.chars) {
        // The key must not be empty, which scramblePair ensures; it is used again from its start
        // when it runs out. 'A' (65) with key character 'k' (107) gives 172, written as
        // "000000ac".
        const qulong value = static_cast<qulong>(c) + static_cast<qulong>(key[k]);
        char32_t word[8];
        for (int i = 0; i < 8; ++i)
            word[i] = static_cast<char32_t>(kDigits[(value >> (28 - 4 * i)) & 0xF]);
        out.append(word, 8);
        k = (k + 1) % key.size();
    }
    setText(result, out, kCsetText);
    return 0;
}

void unscramble(fldval& result, const Text& text, const std::u32string& key)
{
    // Every character was written as eight digits, so any other length cannot come from scramble
    // and gives the empty text.
    if (text.chars.size() % 8 != 0) {
        setEmptyCharacter(result);
        return;
    }
    std::u32string out;
    size_t k = 0;
    for (size_t at = 0; at < text.chars.size(); at += 8) {
        qulong value = 0;
        for (size_t i = 0; i < 8; ++i) {
            const char32_t c = text.chars[at + i];
            // A character that is not a digit counts as a lower-case
            // letter: its code minus 87.
            const qulong digit = c >= '0' && c <= '9' ? c - '0' : static_cast<qulong>(c) - 87;
            value = value * 16 + digit;
        }
        // Undoes the addition in scramble with the same key position: "000000ac" is 172, and less
        // 107 for 'k' this is 65, 'A'.
        out.push_back(static_cast<char32_t>(value - static_cast<qulong>(key[k])));
        k = (k + 1) % key.size();
    }
    setText(result, out, kCsetText);
}

qlong scramblePair(FunctionCall& call)
{
    std::u32string key = calcScrambleKey();
    // A key argument replaces the default key even when it is empty; the result is then the empty
    // text and the default is not used instead.
    if (call.has(2)) {
        key = argText(call, 2).chars;
        if (key.empty()) {
            setEmptyCharacter(call.result());
            return 0;
        }
    }
    if (key.empty()) {
        setEmptyCharacter(call.result());
        return 0;
    }
    // The characters are 32-bit: relabelling keeps them as they are.
    Text text = argText(call, 1);
    text.cset = kCsetText;
    // Code 102 scrambles and the other code of the pair reverses it. Only scrambling can fail,
    // because only it lengthens the text.
    if (call.call.code == 102)
        return scramble(call.result(), text, key);
    unscramble(call.result(), text, key);
    return 0;
}

// takeToken: the variable named by argument 2 keeps the text after its
// first delimiter; the text before it is the result.
qlong takeToken(FunctionCall& call)
{
    const Text name = argText(call, 2);
    const std::u32string delimiters = argText(call, 3).chars;
    tVarRef variable;
    if (!calcFindVariableByName(call.context.location, name.chars, variable))
        return kCalcErrorExtended;
    fldval value;
    variable.read(value);
    const Text text = valueText(value);
    // Each character of argument 3 is a delimiter by itself. With ",;" the text "a,b;c" gives "a"
    // and leaves "b;c" in the variable.
    const size_t at = text.chars.find_first_of(delimiters);
    fldval rest;
    // Without a delimiter the whole text is the result and the variable becomes empty, so repeated
    // calls use up the list.
    if (at == std::u32string::npos) {
        setText(call.result(), text);
        setEmptyCharacter(rest);
    } else {
        setText(call.result(), text.chars.substr(0, at), text.cset);
        setText(rest, text.chars.substr(at + 1), text.cset);
    }
    variable.assign(rest);
    return 0;
}

qlong extended(FunctionCall& call)
{
    const qlong selector = argLong(call.arg(1));
    if (selector == 200271002) {
        const std::u32string text = argText(call, 2).chars;
        const std::u32string set = argText(call, 3).chars;
        size_t n = 0;
        // Skips the leading characters that occur in the set and gives the position, from 1, of
        // the first that does not. "123abc" with the digits gives 4; if all characters match, the
        // result is the length plus 1.
        while (n < text.size() && set.find(text[n]) != std::u32string::npos)
            ++n;
        call.result().setLong(static_cast<qlong>(n + 1));
        return 0;
    }
    if (selector == 200271004)
        return takeToken(call);
    return kCalcErrorExtended;
}

qlong unicodeValue(FunctionCall& call)
{
    const Text text = argText(call, 1);
    const qlong n = call.has(2) ? argLong(call.arg(2)) : 1;
    // Positions count from 1. Empty text is an error even with the default position, whereas
    // kCharCode answers -1 in that case.
    if (n < 1 || n > static_cast<qlong>(text.chars.size()))
        return kCalcErrorCharacterNumber;
    const qulong code = text.chars[static_cast<size_t>(n - 1)];
    // Characters are held in 32 bits and can exceed the last Unicode code point, for example after
    // unscrambling with another key.
    if (code > 0x10FFFF)
        return kCalcErrorCodePoint;
    if (call.has(3) && argLong(call.arg(3)) != 0) {
        char digits[16];
        // The hexadecimal form is not padded: 65 gives "U+41".
        std::snprintf(digits, sizeof digits, "U+%X", code);
        setText(call.result(), asciiText(digits), kCsetText);
        return 0;
    }
    call.result().setLong(static_cast<qlong>(code));
    return 0;
}

void styleCode(FunctionCall& call)
{
    qshort found = 0;
    const qlong kind = constValue(call.arg(1), 850, 859, &found);
    std::u32string out;
    // Each value becomes exactly eight digits and a '#'. The cast makes a negative value its
    // 32-bit pattern, so the nine-character buffer is enough.
    auto hex = [&](qlong value) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", static_cast<qulong>(value));
        out += asciiText(digits);
        out.push_back(U'#');
    };
    // An accepted kind gives character 27, the kind as a character, then one value, or two for
    // kind 12. Kind 1 with 255 ends in "000000FF#". Other kinds give the empty text, and a missing
    // value counts as 0.
    if (found && ((kind >= 1 && kind <= 8) || kind == 11 || kind == 12)) {
        out.push_back(27);
        out.push_back(static_cast<char32_t>(kind));
        hex(call.has(2) ? argLong(call.arg(2)) : 0);
        if (kind == 12)
            hex(call.has(3) ? argLong(call.arg(3)) : 0);
    }
    setText(call.result(), out, kCsetNeutral);
}

void localeName(fldval& result)
{
    // The zeroed buffers stay empty strings if a call fails, so the loops below still end. A usual
    // result is "en_US".
    WCHAR language[16] = {};
    WCHAR country[16] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, language, 16);
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, country, 16);
    std::u32string out;
    for (const WCHAR* c = language; *c; ++c)
        out.push_back(*c);
    out.push_back(U'_');
    for (const WCHAR* c = country; *c; ++c)
        out.push_back(*c);
    setText(result, out, kCsetText);
}

} // namespace

// The return value tells only whether the code belongs to this family; a failure is reported
// through error, still with true.
bool callTextFunction(FunctionCall& call, qlong& error)
{
    // The result is the slot of argument 1, so the cases copy their arguments into locals before
    // they write to it.
    fldval& result = call.result();
    switch (call.call.code) {
    case function_codes::kTextLength:
        result.setLong(static_cast<qlong>(argText(call, 1).chars.size()));
        return true;
    case function_codes::kTextPosition:
    case function_codes::kLastPosition: {
        const std::u32string find = argText(call, 1).chars;
        const std::u32string within = argText(call, 2).chars;
        qlong at = 0;
        // Both positions count from 1, with 0 for not found: "ab" in "ababa" gives 1 for the first
        // and 3 for the last. An empty search text gives 0 for code 18 but the length plus 1 for
        // the last position.
        if (call.call.code == 18) {
            const size_t found = find.empty() ? std::u32string::npos : within.find(find);
            at = found == std::u32string::npos ? 0 : static_cast<qlong>(found + 1);
        } else if (find.empty()) {
            at = static_cast<qlong>(within.size() + 1);
        } else {
            const size_t found = within.rfind(find);
            at = found == std::u32string::npos ? 0 : static_cast<qlong>(found + 1);
        }
        result.setLong(at);
        return true;
    }
    case function_codes::kSubText: {
        const Text text = argText(call, 1);
        // Without a start the text is taken from its first character; an
        // explicit start below 1 gives the empty text.
        const qlong start = call.has(2) ? argLong(call.arg(2)) : 1;
        // Without a count the whole length is used, which reaches the end from any start.
        const qlong count = call.has(3) ? argLong(call.arg(3)) : static_cast<qlong>(text.chars.size());
        if (start < 1) {
            setText(result, std::u32string(), text.cset);
            return true;
        }
        setText(result, text);
        result.mid(start, count);
        return true;
    }
    case function_codes::kLeftText:
    case function_codes::kRightText: {
        const Text text = argText(call, 1);
        qlong n = call.has(2) ? argLong(call.arg(2)) : 0;
        if (n < 0)
            n = 0;
        // Limiting the count to the length keeps the subtraction for the right part from wrapping
        // around. A missing or negative count gives the empty text.
        const size_t keep = static_cast<size_t>(n) < text.chars.size() ? static_cast<size_t>(n) : text.chars.size();
        if (call.call.code == 174)
            setText(result, text.chars.substr(0, keep), text.cset);
        else
            setText(result, text.chars.substr(text.chars.size() - keep), text.cset);
        return true;
    }
    case function_codes::kCharsInRange:
        result.setLong(charsInRange(argText(call, 1).chars, argText(call, 2).chars, argText(call, 3).chars) ? 1 : 0);
        return true;
    case function_codes::kUpperText:
    case function_codes::kLowerText:
    case function_codes::kCapitalizeText: {
        Text text = argText(call, 1);
        changeCase(text, call.call.code == 26 ? 0 : call.call.code == 72 ? 1 : 2);
        setText(result, text);
        return true;
    }
    case function_codes::kTrimText: {
        Text text = argText(call, 1);
        // Both ends are trimmed unless argument 2 or 3 is 0. Only the first character of argument
        // 4 is used, and a blank if it is missing or empty.
        const bool leading = !call.has(2) || argLong(call.arg(2)) != 0;
        const bool trailing = !call.has(3) || argLong(call.arg(3)) != 0;
        char32_t c = U' ';
        if (call.has(4)) {
            const std::u32string chars = argText(call, 4).chars;
            if (!chars.empty())
                c = chars[0];
        }
        // from and to enclose what is kept. If the text consists only of the trimmed character,
        // from reaches to, and the second loop stops at once.
        size_t from = 0;
        size_t to = text.chars.size();
        if (leading)
            while (from < to && text.chars[from] == c)
                ++from;
        if (trailing)
            while (to > from && text.chars[to - 1] == c)
                --to;
        setText(result, text.chars.substr(from, to - from), text.cset);
        return true;
    }
    case function_codes::kReplaceFirst:
    case function_codes::kReplaceAll: {
        Text text = argText(call, 1);
        const std::u32string find = argText(call, 2).chars;
        const std::u32string by = argText(call, 3).chars;
        const bool all = call.call.code == 155;
        // Replacing every occurrence by a text holding a character 0 changes
        // nothing.
        const bool refused = all && by.find(U'\0') != std::u32string::npos;
        size_t reserve = text.chars.size();
        if (!find.empty() && !refused && all && by.size() > find.size()) {
            // Nested replacements multiply the length: a result longer than
            // the longest character value is refused before it is built. A
            // one-character search (the usual one) is counted in one plain
            // pass over the text.
            size_t count = 0;
            if (find.size() == 1)
                count = static_cast<size_t>(std::count(text.chars.begin(), text.chars.end(), find[0]));
            else
                for (size_t at = text.chars.find(find); at != std::u32string::npos;
                     at = text.chars.find(find, at + find.size()))
                    ++count;
            const size_t longest = calcLongestText();
            // The length is compared first so that the subtraction cannot wrap, and dividing
            // avoids an overflow in count times growth. Replacing "," by ", " in "a,b,c" counts 2
            // and grows 5 characters to 7.
            if (count > 0
                && (text.chars.size() > longest || count > (longest - text.chars.size()) / (by.size() - find.size()))) {
                error = kCalcErrorMemory;
                return true;
            }
            // The count gives the result's length: it is built without growing.
            reserve += count * (by.size() - find.size());
        }
        if (!find.empty() && !refused) {
            // The text is built once, left to right, so that many
            // occurrences cost no more than one pass.
            std::u32string out;
            size_t from = 0;
            size_t at = 0;
            while ((at = text.chars.find(find, from)) != std::u32string::npos) {
                if (out.empty())
                    out.reserve(reserve);
                out.append(text.chars, from, at - from);
                out += by;
                // The search goes on after the occurrence in the old text, so inserted text is not
                // searched again and replacing "a" by "aa" ends.
                from = at + find.size();
                if (!all)
                    break;
            }
            // As the search text is not empty, from is still 0 only when nothing was found; the
            // text is then kept unchanged.
            if (from != 0) {
                out.append(text.chars, from, std::u32string::npos);
                text.chars = std::move(out);
            }
        }
        setText(result, text);
        return true;
    }
    case function_codes::kCharCode: {
        const std::u32string text = argText(call, 1).chars;
        const qlong n = call.has(2) ? argLong(call.arg(2)) : 1;
        result.setLong(
            n < 1 || n > static_cast<qlong>(text.size()) ? -1 : static_cast<qlong>(text[static_cast<size_t>(n - 1)]));
        return true;
    }
    case function_codes::kUnicodeValue:
        error = unicodeValue(call);
        return true;
    case function_codes::kExtended:
        error = extended(call);
        return true;
    case function_codes::kScrambleText:
    case function_codes::kUnscrambleText:
        error = scramblePair(call);
        return true;
    case function_codes::kStyleCode:
        styleCode(call);
        return true;
    case function_codes::kPatternMatch:
        error = callPatternMatch(call);
        return true;
    case function_codes::kLocaleName:
        localeName(result);
        return true;
    default:
        return false;
    }
}
