#pragma once

// The format-string language of the masked entry field: a format text of at
// most 80 characters is compiled into sections (separated by ";"), each a
// template of at most 160 items, and a value is written through the section
// its sign or state picks. Number, character and boolean formats share the
// compiler; each section kind adds its own special characters and checks.
//
// Format strings come from the server, so everything here is bounded: the
// text length, the item buffer, the printed number (1e100 or more is not
// formatted) and the output, which stops at its capacity (255 characters
// for a strxxx).

#include <memory>

#include "common/qtypes.h"
#include "tulbgui/colors.h"
#include "tulbmain/strxxx.h"

namespace fields {

// Error texts of the language (string resources of the library).
constexpr qlong kErrorExponentSign = 5087;
constexpr qlong kErrorExponentDigits = 5088;
constexpr qlong kErrorMantissaDigits = 5089;
constexpr qlong kErrorCommaPlacing = 5090;
constexpr qlong kErrorColourName = 5091;
constexpr qlong kErrorUnexpected = 5092;
constexpr qlong kErrorFormatTooLong = 5097;

constexpr qshort kFormatMaxText = 80;
constexpr int kFormatMaxItems = 160;
// The literal marker of an item pair: "\" followed by the character.
constexpr qchar kLiteralMarker = '\\';

// The colour table of the language: the value of colour name n (0-15) is
// kFirstFormatColour + n, in the order kBlack, kDarkBlue, ... kWhite.
constexpr qlong kFirstFormatColour = static_cast<qlong>(kBlack);
constexpr int kFormatColourCount = 16;
// The colour value of a name ("kRed", "red", any case); 0 when unknown.
qlong formatColourOfName(const qchar* name, int length);

// Where formatted output goes: at most capacity characters, the rest is
// dropped.
class FormatWriter {
public:
    FormatWriter(qchar* buffer, qlong capacity)
        : m_buffer(buffer)
        , m_capacity(capacity)
    {
    }
    void put(qchar ch);
    void put(const strxxx& text);
    // Inserts count copies of ch at a position, dropping what no longer fits.
    void insert(qlong at, qchar ch, qlong count);
    qlong length() const { return m_length; }

private:
    qchar* m_buffer;
    qlong m_capacity;
    qlong m_length = 0;
};

// Reads the format text one character at a time.
struct FormatReader {
    const qchar* text;
    qlong length;
    qlong position = 0;
    bool atEnd() const { return position >= length; }
    qchar peek() const { return atEnd() ? 0 : text[position]; }
    qchar next() { return atEnd() ? 0 : text[position++]; }
};

class FormatSection {
public:
    virtual ~FormatSection() = default;
    virtual void pushItem(qchar ch);
    // A character special to the section kind; false when it is not one.
    virtual bool kindChar(qchar ch, FormatReader& reader);
    virtual bool validate();

    // Appends the pair "\" + ch; refused (overflow) when fewer than two
    // places are left.
    void pushLiteral(qchar ch);
    // Keeps the first error only.
    void setError(qlong id, qchar ch);
    // Whether item i starts a literal pair.
    bool isPairStart(int i) const { return items[i] == kLiteralMarker && i + 1 < itemCount; }

    qlong errorId = 0;
    qchar errorChar = 0;
    qlong colour = 0;
    qchar padChar = 0;
    bool overflow = false;
    qchar items[kFormatMaxItems] {};
    int itemCount = 0;
};

class NumberSection : public FormatSection {
public:
    void pushItem(qchar ch) override;
    bool kindChar(qchar ch, FormatReader& reader) override;
    bool validate() override;

    qshort scaleCount = 0;
    bool percent = false;
    qshort integerDigits = 0;
    qshort fractionDigits = 0;
    qshort exponentDigits = 0;
    qshort commaCount = 0;
    bool afterDecimal = false;
    qshort lastNonComma = -1;
    bool scientific = false;
    bool exponentSignAlways = false;
};

class CharacterSection : public FormatSection {
public:
    bool kindChar(qchar ch, FormatReader& reader) override;

    qshort placeholders = 0;
    bool upperCase = false;
    bool lowerCase = false;
    bool fillFromLeft = false;
    bool dropExcess = false;
};

class BooleanSection : public FormatSection {
public:
    bool kindChar(qchar ch, FormatReader& reader) override;

    qshort placeholders = 0;
};

// What every compiled format keeps: its sections in text order (absent =
// null) and whether it is usable.
class CompiledFormat {
public:
    virtual ~CompiledFormat() = default;
    // True when the format is valid; otherwise message gets the error text
    // (too long, or the first error found, its "$" filled with the
    // character).
    bool check(strxxx& message) const;
    bool valid() const { return m_valid; }
    bool tooLong() const { return m_tooLong; }
    bool usable() const { return m_valid && !m_allSectionsEmpty; }
    qlong errorId() const { return m_errorId; }

protected:
    void compile(const qchar* text, qlong length, int maxSections);
    virtual std::unique_ptr<FormatSection> makeSection() const = 0;

    bool m_valid = true;
    bool m_tooLong = false;
    bool m_allSectionsEmpty = true;
    qlong m_errorId = 0;
    qchar m_errorChar = 0;
    std::unique_ptr<FormatSection> m_sections[4];
};

class NumberFormat : public CompiledFormat {
public:
    NumberFormat(const qchar* text, qlong length);
    explicit NumberFormat(const strxxx& text)
        : NumberFormat(text.chars(), text.length())
    {
    }
    // The colour of the chosen section goes to colour when it has one.
    bool formatDouble(double value, strxxx& out, bool isNull, qlong* colour) const;
    bool formatLong(qlong value, strxxx& out, bool isNull, qlong* colour) const;

protected:
    std::unique_ptr<FormatSection> makeSection() const override;

private:
    const NumberSection* section(int index) const { return static_cast<const NumberSection*>(m_sections[index].get()); }
    // The section for a value of the sign, or null with the answer to give.
    const NumberSection* choose(int sign, bool isNull, bool& addMinus, bool& answer, qlong* colour) const;
};

class CharacterFormat : public CompiledFormat {
public:
    CharacterFormat(const qchar* text, qlong length);
    explicit CharacterFormat(const strxxx& text)
        : CharacterFormat(text.chars(), text.length())
    {
    }
    bool formatText(
        const qchar* chars, qlong count, qchar* buffer, qlong size, qlong* length, bool isNull, qlong* colour) const;

protected:
    std::unique_ptr<FormatSection> makeSection() const override;
};

class BooleanFormat : public CompiledFormat {
public:
    BooleanFormat(const qchar* text, qlong length);
    explicit BooleanFormat(const strxxx& text)
        : BooleanFormat(text.chars(), text.length())
    {
    }
    // state 2 true, 1 false, 0 empty or null.
    bool formatBoolean(qshort state, strxxx& out, qlong* colour) const;

protected:
    std::unique_ptr<FormatSection> makeSection() const override;
};

// The text of a string resource of the library with its first "$" replaced
// by ch (when ch is not 0).
void languageErrorText(qlong id, qchar ch, strxxx& message);

} // namespace fields
