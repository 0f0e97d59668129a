#pragma once

// The input-mask language of the masked entry field. A mask text of at most
// 80 characters compiles into pairs (code, character): a placeholder pair
// holds the placeholder symbol and its prompt character, a literal pair "\"
// and the character. The field's value holds one character per placeholder
// (0 = not filled); the mask supplies the literals and prompts around it.

#include <cstddef>
#include <vector>

#include "common/qtypes.h"
#include "tulbmain/strxxx.h"

namespace fields {

constexpr qlong kErrorMaskReserved = 5093;
constexpr qlong kErrorMaskTooLong = 5094;
constexpr qlong kErrorMaskOverflow = 5095;
constexpr qlong kErrorMaskNoPlaceholder = 5096;

constexpr qshort kMaskMaxText = 80;
constexpr int kMaskMaxItems = 160;
// The code of a class placeholder pair (the characters between double
// quotes).
constexpr qchar kMaskClassCode = '"';

class InputMask {
public:
    InputMask(const qchar* text, qlong length, bool isSigned);
    // Compiles anew (the classes of the old mask are dropped first).
    void recompile(const qchar* text, qlong length, bool isSigned);

    // True when valid; otherwise message gets the error's text.
    bool errorText(strxxx& message) const;
    // The placeholder test of placeholder index; an empty character (0)
    // passes. "A" and "N" turn a lower-case letter into upper case in place.
    bool accepts(qchar& ch, qlong placeholder) const;
    // The displayed text of a value of count characters into out (size
    // characters at most); false when the output filled before the pairs
    // ended.
    bool show(const qchar* chars, qlong count, qchar* out, qlong* length, qlong size) const;
    // The first literal pair that stands for the decimal point, -1 for none.
    qlong decimalPair() const;
    qlong pairOfPlaceholder(qlong placeholder) const;
    qlong placeholderOfPair(qlong pair) const;
    // The item index of the placeholder pair after the pair at itemIndex;
    // the item count when there is none.
    qlong nextPlaceholderPair(qlong itemIndex) const;

    bool valid() const { return m_valid; }
    bool empty() const { return m_empty; }
    bool isSigned() const { return m_signed; }
    bool keepLiterals() const { return m_keepLiterals; }
    qlong errorId() const { return m_errorId; }
    qshort placeholders() const { return m_placeholders; }
    qlong pairCount() const { return m_itemCount / 2; }
    bool pairIsLiteral(qlong pair) const { return m_items[2 * static_cast<std::ptrdiff_t>(pair)] == '\\'; }
    qchar pairCode(qlong pair) const { return m_items[2 * static_cast<std::ptrdiff_t>(pair)]; }
    qchar pairCharacter(qlong pair) const { return m_items[2 * static_cast<std::ptrdiff_t>(pair) + 1]; }
    const qchar* source() const { return m_source; }
    qshort sourceLength() const { return m_sourceLength; }

private:
    struct Range {
        qchar low;
        qchar high;
    };
    using CharacterClass = std::vector<Range>;

    void compile(const qchar* text, qlong length);
    bool pushPair(qchar code, qchar ch);
    void fail(qlong id, qchar ch);
    qchar promptFor(qchar symbol) const;
    // The index of the class of the class pair at pair index p.
    qlong classOfPair(qlong pair) const;

    bool m_empty = true;
    bool m_valid = true;
    bool m_signed = false;
    bool m_usesSeparators = false;
    qlong m_errorId = 0;
    qchar m_errorChar = 0;
    qchar m_items[kMaskMaxItems] {};
    int m_itemCount = 0;
    bool m_overflow = false;
    bool m_keepLiterals = false;
    bool m_symbolPrompts = false;
    qshort m_placeholders = 0;
    qshort m_sourceLength = 0;
    qchar m_source[kMaskMaxText] {};
    qchar m_prompt = 0;
    std::vector<CharacterClass> m_classes;
};

} // namespace fields
