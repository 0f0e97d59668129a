#pragma once

// Compiling date formats and taking compiled formats apart.

#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"

// True when the text ends with the compiled flag behind a mask character.
bool dateFormatIsCompiled(const strxxx& format);
// Replaces each code letter by its code character, cuts the text to 70
// characters and appends the part mask and the compiled flag. A compiled
// format is left alone.
void dateFormatCompile(strxxx& format);
// The inverse: code characters back to their letters, mask and flag
// removed. A format that is not compiled is left alone.
void dateFormatDecompile(strxxx& format);
// The parts (mask bits) that a date code needs.
qbyte dateCodeParts(qchar code);
// True for the codes of the date half (Y y C M m n D d W w V E G F).
bool dateCodeIsDate(qchar code);

// A compiled copy of a format, taken apart: the body (code characters and
// literal text, without mask, flag and pivot year), the mask and the pivot
// year for two-digit years. A format that is not compiled is compiled on
// the copy; the caller's text is not changed.
class DateFormatView {
public:
    explicit DateFormatView(const strxxx& format);
    DateFormatView(const DateFormatView&) = delete;
    DateFormatView& operator=(const DateFormatView&) = delete;

    const qchar* body() const { return m_text.chars(); }
    qshort bodyLength() const { return m_bodyLength; }
    qbyte mask() const { return m_mask; }
    // 0 when the format names none.
    qshort pivotYear() const { return m_pivotYear; }
    bool holds(qchar code) const;
    qbyte cset() const { return m_text.getcset(); }

private:
    str255 m_text;
    qshort m_bodyLength = 0;
    qbyte m_mask = 0;
    qshort m_pivotYear = 0;
};
