// Display formats of $displayformat from the regional settings: the date
// pictures of the "intl" profile section and the time picture of the
// current user's international key.

#include <gtest/gtest.h>

#include <string>

#include "field_object.h"
#include "testsupport/value_text.h"
#include "tulbmain/strxxx.h"
#include "vx/win_registry.h"

using testsupport::narrow;

namespace {

// Reinterprets the text in place without copying it, which relies on `WCHAR` being 16 bits wide
// like `char16_t`.
LPCWSTR w(const char16_t* text)
{
    return reinterpret_cast<LPCWSTR>(text);
}

// Sets the three pictures (a null time picture removes the value).
void setPictures(const char16_t* shortDate, const char16_t* longDate, const char16_t* time)
{
    WriteProfileStringW(w(u"intl"), w(u"sShortDate"), w(shortDate));
    WriteProfileStringW(w(u"intl"), w(u"sLongDate"), w(longDate));
    HKEY key = nullptr;
    // A failed assertion returns from this helper only, not from the calling test, and needs it to
    // stay void.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, w(u"Control Panel\\International"), 0, nullptr, 0, KEY_ALL_ACCESS,
                  nullptr, &key, nullptr),
        0);
    // Null and empty differ: `u""` stores a value holding just the terminator, while null leaves
    // no value at all. The cases below expect "h:N:S" for the first and "H:N:S" for the second.
    if (time) {
        const std::u16string value(time);
        // The size is in bytes and includes the terminator: "HH:mm" gives (5 + 1) * 2 = 12.
        RegSetValueExW(key, w(u"sTimeFormat"), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
            static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    } else {
        RegDeleteValueW(key, w(u"sTimeFormat"));
    }
    RegCloseKey(key);
    // Comes after the writes, so that the next `format()` call works from the new pictures.
    fields::FieldObject::forgetDateTimeFormats();
}

std::string format(qlong kind, qshort* subtype = nullptr)
{
    str255 out;
    out.set();
    out.setcset(kCsetStandard);
    // Seeds the output so that a kind which writes nothing can be told from one that writes an
    // empty format.
    for (const char c : std::string("unchanged"))
        out.concat(static_cast<qulong>(c), kCsetStandard);
    qshort ignored = 0;
    fields::FieldObject::dateTimeFormat(out, kind, subtype ? subtype : &ignored);
    return narrow(out);
}

} // namespace

TEST(DateFormats, PicturesBecomeFormatLetters)
{
    // Letter counts matter: "dddd" gives w but "ddd" gives V, and "MMMM" gives n but "MMM" gives
    // m. Quoted text is dropped while the spaces around it stay, hence the two spaces in "V  Y";
    // an unclosed quote drops everything after it.
    struct Case {
        const char16_t* shortDate;
        const char16_t* time;
        const char* shortFormat;
        const char* timeFormat;
    } cases[] = {
        { u"dd/MM/yyyy", u"HH:mm:ss", "D/M/y", "H:N:S" },
        { u"d MMM yy", u"h:mm tt", "D m Y", "h:N A" },
        { u"dddd, MMMM dd", u"", "w, n D", "h:N:S" },
        { u"ddd 'day' yyy", nullptr, "V  Y", "H:N:S" },
        { u"M 'unclosed", u"'x'HH", "M ", "H" },
    };
    for (const Case& c : cases) {
        setPictures(c.shortDate, u"dddd d MMMM yyyy", c.time);
        EXPECT_EQ(format(2), c.shortFormat) << format(2);
        EXPECT_EQ(format(1), c.timeFormat);
        // Kind 3 joins kinds 2 and 1 with two spaces, as kind 5 does with kinds 4 and 1.
        EXPECT_EQ(format(3), std::string(c.shortFormat) + "  " + c.timeFormat);
        EXPECT_EQ(format(4), "w D n y");
        EXPECT_EQ(format(5), std::string("w D n y  ") + c.timeFormat);
    }
}

TEST(DateFormats, SubtypesAndUnknownKinds)
{
    setPictures(u"dd/MM/yyyy", u"d MMMM yyyy", u"HH:mm");
    qshort subtype = 0;
    format(1, &subtype);
    EXPECT_EQ(subtype, 6);
    format(2, &subtype);
    EXPECT_EQ(subtype, 2);
    format(4, &subtype);
    EXPECT_EQ(subtype, 7);
    // Kind 0 leaves the text as it was, with subtype 7.
    EXPECT_EQ(format(0, &subtype), "unchanged");
    EXPECT_EQ(subtype, 7);
}
