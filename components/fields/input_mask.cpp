/*
 * Turns a mask text into a flat array of (code, character) pairs and then answers questions about
 * it: what a placeholder accepts, what a value looks like on screen, and how placeholder numbers
 * and pair numbers convert. recompile resets the state and runs compile, which reads the text once
 * and stops at the first error, leaving the pairs read so far. The remaining methods read that
 * array and change nothing in the mask. Character classes sit in a separate list, tied to their
 * pairs by order alone.
 */
#include "input_mask.h"

#include <algorithm>

#include "format_language.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/string_utilities.h"
#include "vx/win_locale.h"

namespace fields {

namespace {

bool isDigit(qchar ch)
{
    return ch >= '0' && ch <= '9';
}

// Letters are what the platform's wide-character classification says, not
// the C library's locale; characters beyond UTF-16's first plane are none.
bool isLetter(qchar ch)
{
    return ch > 0 && ch <= 0xFFFF && IsCharAlphaW(static_cast<WCHAR>(ch));
}

// A letter of the "A" and "N" placeholders: upper case, a lower-case letter
// turned into its upper-case form.
bool upperLetter(qchar& ch)
{
    if (!isLetter(ch))
        return false;
    // A lower-case letter whose upper-case form is not itself a letter is refused, and ch is
    // written only on success, so a failed test leaves the caller's character as it was.
    const qchar upper = static_cast<qchar>(uppc(ch, kCsetText));
    if (upper != ch && !isLetter(upper))
        return false;
    ch = upper;
    return true;
}

} // namespace

InputMask::InputMask(const qchar* text, qlong length, bool isSigned)
{
    recompile(text, length, isSigned);
}

void InputMask::recompile(const qchar* text, qlong length, bool isSigned)
{
    // classOfPair finds a class by counting class pairs, so classes left from an earlier mask
    // would shift the index of the new ones.
    m_classes.clear();
    m_empty = true;
    m_valid = true;
    m_signed = isSigned;
    m_usesSeparators = false;
    m_errorId = 0;
    m_errorChar = 0;
    std::fill(std::begin(m_items), std::end(m_items), 0);
    m_itemCount = 0;
    m_overflow = false;
    m_keepLiterals = false;
    m_symbolPrompts = false;
    m_placeholders = 0;
    m_sourceLength = 0;
    // A signed mask begins with "0" as its prompt until a ">" names another; 0 means no prompt
    // chosen, which promptFor resolves symbol by symbol.
    m_prompt = isSigned ? '0' : 0;
    if (!text)
        length = 0;
    compile(text, length);
    // Empty means no placeholder, whether or not an error stopped the
    // compiling: the pairs before the error stay in force.
    m_empty = m_placeholders == 0;
}

void InputMask::fail(qlong id, qchar ch)
{
    m_valid = false;
    m_errorId = id;
    m_errorChar = ch;
}

bool InputMask::pushPair(qchar code, qchar ch)
{
    // A pair takes two slots: at 158 items the last pair still fits in slots 158 and 159, at 160
    // the call fails and compile stops.
    if (m_itemCount > kMaskMaxItems - 2) {
        m_overflow = true;
        fail(kErrorMaskOverflow, 0);
        return false;
    }
    m_items[m_itemCount++] = code;
    m_items[m_itemCount++] = ch;
    if (code != '\\')
        ++m_placeholders;
    return true;
}

qchar InputMask::promptFor(qchar symbol) const
{
    // An explicit prompt wins over the symbol prompts. With symbol prompts a digit placeholder
    // shows "#" and the other kinds, classes included, show "@".
    if (m_prompt)
        return m_prompt;
    if (m_symbolPrompts)
        return symbol == '#' ? '#' : '@';
    return '_';
}

void InputMask::compile(const qchar* text, qlong length)
{
    if (length > kMaskMaxText) {
        fail(kErrorMaskTooLong, 0);
        return;
    }
    // Example: "##-A" unsigned becomes ('#','_') ('#','_') ('\','-') ('A','_'), that is 8 items, 4
    // pairs and 3 placeholders.
    m_sourceLength = static_cast<qshort>(length);
    std::copy(text, text + length, m_source);
    qlong i = 0;
    while (i < length) {
        const qchar ch = text[i++];
        switch (ch) {
        case '#':
        case '@':
        case 'A':
        case 'a':
        case 'N':
        case 'n':
            if (!pushPair(ch, promptFor(ch)))
                return;
            break;
        case '"': {
            CharacterClass ranges;
            while (i < length && text[i] != '"') {
                const qchar low = text[i++];
                // "a-f" gives one range and "f-a" the same one, its ends swapped. A dash right
                // before the closing quote stands for itself, so "a-" means the two characters a
                // and dash.
                if (i + 1 < length && text[i] == '-' && text[i + 1] != '"') {
                    const qchar high = text[i + 1];
                    i += 2;
                    ranges.push_back({ std::min(low, high), std::max(low, high) });
                } else {
                    ranges.push_back({ low, low });
                }
            }
            // Without a closing quote the class runs to the end of the text; i then passes length
            // and the outer loop ends.
            ++i; // the closing quote
            if (!ranges.empty()) {
                // The pair goes in first and the class after it, and empty quotes add neither, so
                // the nth class pair belongs to the nth class.
                if (!pushPair(kMaskClassCode, promptFor(kMaskClassCode)))
                    return;
                m_classes.push_back(std::move(ranges));
            }
            break;
        }
        case '>':
            // A doubled ">" before the first placeholder switches to symbol prompts. Elsewhere the
            // character after ">" becomes the prompt of the placeholders that follow, those
            // already compiled keep theirs, and a ">" at the very end does nothing.
            if (i < length && text[i] == '>' && m_placeholders == 0) {
                m_symbolPrompts = true;
                ++i;
            } else if (i < length) {
                m_prompt = text[i++];
            }
            break;
        case '^':
            m_keepLiterals = true;
            break;
        case '*':
        case ',':
            // The symbols are stored as typed; show replaces them with the decimal and thousands
            // characters it asks for at display time.
            m_usesSeparators = true;
            if (!pushPair('\\', ch))
                return;
            break;
        case '\\':
            if (i < length && !pushPair('\\', text[i++]))
                return;
            break;
        case '0':
        case '9':
        case '[':
        case ']':
        case '{':
        case '}':
            fail(kErrorMaskReserved, ch);
            return;
        default:
            if (!pushPair('\\', ch))
                return;
            break;
        }
    }
    if (m_placeholders == 0)
        fail(kErrorMaskNoPlaceholder, 0);
}

bool InputMask::errorText(strxxx& message) const
{
    if (m_valid)
        return true;
    languageErrorText(m_errorId, m_errorChar, message);
    return false;
}

qlong InputMask::classOfPair(qlong pair) const
{
    // With the pairs digit, class, literal, class, pair 3 has one class pair before it and so uses
    // class 1.
    qlong index = 0;
    for (qlong p = 0; p < pair; ++p)
        index += pairCode(p) == kMaskClassCode ? 1 : 0;
    return index;
}

bool InputMask::accepts(qchar& ch, qlong placeholder) const
{
    if (ch == 0)
        return true;
    const qlong pair = pairOfPlaceholder(placeholder);
    // pairOfPlaceholder answers pairCount() for an index past the end, which this range test turns
    // into a refusal.
    if (pair < 0 || pair >= pairCount() || pairIsLiteral(pair))
        return false;
    const bool sign = ch == '+' || ch == '-';
    switch (pairCode(pair)) {
    case '#':
        // An unsigned mask takes a sign only where "#" is the very first pair; in "$#" the digit
        // is pair 1 and refuses it.
        return isDigit(ch) || (sign && (m_signed || pair == 0));
    case '@':
        return (ch >= 0x20 && ch <= 0x7E) || (ch >= 0x80 && ch <= 0xFF);
    case 'A':
        return upperLetter(ch);
    case 'a':
        return isLetter(ch);
    case 'N':
        return isDigit(ch) || upperLetter(ch) || (sign && m_signed);
    case 'n':
        return isDigit(ch) || isLetter(ch) || (sign && m_signed);
    case kMaskClassCode: {
        const qlong index = classOfPair(pair);
        if (index < 0 || index >= static_cast<qlong>(m_classes.size()))
            return false;
        const auto& ranges = m_classes[static_cast<size_t>(index)];
        return std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) { return ch >= r.low && ch <= r.high; });
    }
    default:
        return false;
    }
}

bool InputMask::show(const qchar* chars, qlong count, qchar* out, qlong* length, qlong size) const
{
    qulong decimalPoint = '.';
    qulong thousands = ',';
    EXTgetDpchAndCoch(decimalPoint, thousands);
    if (!chars)
        count = 0;
    qlong written = 0;
    qlong next = 0;
    bool complete = true;
    for (qlong pair = 0; pair < pairCount(); ++pair) {
        // Tested before writing, so an output that fills exactly with the last pair still counts
        // as complete.
        if (written >= size) {
            complete = false;
            break;
        }
        qchar ch = pairCharacter(pair);
        if (pairIsLiteral(pair)) {
            if (ch == '*')
                ch = static_cast<qchar>(decimalPoint);
            else if (ch == ',')
                ch = static_cast<qchar>(thousands);
        } else if (next < count) {
            // An unfilled position (0) keeps the prompt but still uses up its place in the value:
            // "1", 0 under "##" shows "1_".
            if (chars[next])
                ch = chars[next];
            ++next;
        }
        out[written++] = ch;
    }
    if (length)
        *length = written;
    return complete;
}

qlong InputMask::decimalPair() const
{
    qulong decimalPoint = '.';
    qulong thousands = ',';
    EXTgetDpchAndCoch(decimalPoint, thousands);
    // Once a mask uses "*" or ",", the decimal point is the "*" literal; otherwise a literal equal
    // to the current decimal character counts.
    const qchar wanted = m_usesSeparators ? '*' : static_cast<qchar>(decimalPoint);
    for (qlong pair = 0; pair < pairCount(); ++pair) {
        if (pairIsLiteral(pair) && pairCharacter(pair) == wanted)
            return pair;
    }
    return -1;
}

qlong InputMask::pairOfPlaceholder(qlong placeholder) const
{
    // In "##-A" placeholder 2 is pair 3, because the literal at pair 2 is passed over.
    qlong seen = 0;
    for (qlong pair = 0; pair < pairCount(); ++pair) {
        if (pairIsLiteral(pair))
            continue;
        if (seen++ == placeholder)
            return pair;
    }
    // Past the last placeholder: the position after the last pair.
    return pairCount();
}

qlong InputMask::placeholderOfPair(qlong pair) const
{
    // Literals up to and including the pair are subtracted. In "##-A" pair 3 gives 2, and the
    // literal pair 2 gives 1, the placeholder before it; the position after the last pair gives
    // the placeholder count.
    qlong literals = 0;
    const qlong last = std::min(pair, pairCount() - 1);
    for (qlong p = 0; p <= last; ++p)
        literals += pairIsLiteral(p) ? 1 : 0;
    return pair - literals;
}

qlong InputMask::nextPlaceholderPair(qlong itemIndex) const
{
    // Works in item indexes, two per pair, so itemIndex must be even to land on codes; -2 starts
    // the search at the first pair.
    for (qlong i = itemIndex + 2; i + 1 < m_itemCount; i += 2) {
        if (m_items[i] != '\\')
            return i;
    }
    return m_itemCount;
}

} // namespace fields
