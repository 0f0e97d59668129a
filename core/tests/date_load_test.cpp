// The date texts of tulbmain come from the locale in force when the library
// is loaded: load it by file name under German, then again under English.

#include "date_test_support.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/strxxx.h"
#include "value_test_text.h"
#include "vx/win_module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using valuetest::text;
using valuetest::utf8;

// The C++ entries of tulbmain, found by their (Itanium ABI) symbol names.
struct TulbmainDates {
    HMODULE module = nullptr;
    void (*convdfstr)(strxxx&, qbool) = nullptr;
    void (*datestr)(datestamptype, strxxx&, strxxx&) = nullptr;
    qbool (*checkdate)(strxxx&, qshort, strxxx&, datestamptype&) = nullptr;
    void (*locReadDataItem)(qshort, strxxx&, qbyte, qbyte) = nullptr;

    template <typename Function> void resolve(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(GetProcAddress(module, name));
        EXPECT_NE(function, nullptr) << name;
    }

    bool load()
    {
        module = LoadLibraryW(u"tulbmain");
        if (module == nullptr)
            return false;
        resolve(convdfstr, "_Z12EXTconvdfstrR6strxxxh");
        resolve(datestr, "_Z10EXTdatestr13datestamptypeR6strxxxS1_");
        resolve(checkdate, "_Z12EXTcheckdateR6strxxxsS0_R13datestamptype");
        resolve(locReadDataItem, "_Z18EXTlocReadDataItemsR6strxxxhh");
        return convdfstr && datestr && checkdate && locReadDataItem;
    }

    void unload() { FreeLibrary(module); }

    std::string name(qshort entry, qbyte clean)
    {
        str255 out;
        locReadDataItem(entry, out, kCsetStandard, clean);
        return utf8(out);
    }

    std::string format(const datestamptype& date, const char* formatText)
    {
        str80 compiled = text(formatText);
        convdfstr(compiled, qfalse);
        str255 out;
        datestr(date, compiled, out);
        return utf8(out);
    }

    bool parse(const char* input, const char* formatText, datestamptype& out)
    {
        str80 compiled = text(formatText);
        convdfstr(compiled, qfalse);
        str255 in = text(input);
        return checkdate(in, 0, compiled, out) != 0;
    }
};

TEST(DateLoadTest, NamesComeFromTheLocaleInForceAtLoad)
{
    const datestamptype leapDay = dateOnly(2004, 2, 29);
    datestamptype parsed = {};
    vxClockSetManual(1000, kTodayUtcMilliseconds);
    vxClockSetTimeZone(0, u"UTC");

    ASSERT_TRUE(vxLocaleSet(kGerman));
    TulbmainDates german;
    ASSERT_TRUE(german.load());
    EXPECT_EQ(german.name(41, 0), "M\xC3\xA4rz");
    EXPECT_EQ(german.name(7, 1), "YES");
    EXPECT_EQ(german.format(leapDay, "w, D n y"), "Sonntag, 29 Februar 2004");
    EXPECT_TRUE(german.parse("5 Mrz 1999", "D m Y", parsed));
    EXPECT_EQ(parsed, dateOnly(1999, 3, 5));
    german.unload();

    ASSERT_TRUE(vxLocaleSet(kEnglishUs));
    TulbmainDates english;
    ASSERT_TRUE(english.load());
    EXPECT_EQ(english.name(41, 0), "March");
    EXPECT_EQ(english.format(leapDay, "w, D n y"), "Sunday, 29 February 2004");
    EXPECT_EQ(english.format(leapDay, "D m Y"), "29 Feb 04");
    EXPECT_TRUE(english.parse("5 March 1999", "D m Y", parsed));
    EXPECT_EQ(parsed, dateOnly(1999, 3, 5));
    // The German name is no month any more: the month is taken from today.
    EXPECT_TRUE(english.parse("5 Mrz 1999", "D m Y", parsed));
    EXPECT_EQ(parsed, dateOnly(1999, 6, 5));
    english.unload();
    vxClockUseSystemTimeZone();
    vxClockSetReal();
}

// The same when something else holds the library between the loads (a
// library that links it): it stays mapped, its static constructors do not
// run again, and the second load still takes the names of its locale.
TEST(DateLoadTest, NamesComeFromTheLocaleAtLoadWhenTheLibraryStayedMapped)
{
    const datestamptype leapDay = dateOnly(2004, 2, 29);
    ASSERT_TRUE(vxLocaleSet(kGerman));
    TulbmainDates german;
    ASSERT_TRUE(german.load());
    char path[4096] = {};
    ASSERT_GT(GetModuleFileNameA(german.module, path, sizeof path), 0u);
    void* holder = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(german.name(41, 0), "M\xC3\xA4rz");
    german.unload();

    ASSERT_TRUE(vxLocaleSet(kEnglishUs));
    TulbmainDates english;
    ASSERT_TRUE(english.load());
    EXPECT_EQ(english.name(41, 0), "March");
    EXPECT_EQ(english.format(leapDay, "D m Y"), "29 Feb 04");
    english.unload();
    ::dlclose(holder);
}

} // namespace
