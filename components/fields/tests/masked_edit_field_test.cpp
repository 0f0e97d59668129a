// travin, the masked entry field, loaded by file name through the runtime's
// real loader and driven by the component test host with keys, focus and
// the web client's validate and leave questions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/input_queue.h"
#include "testsupport/property_cases.h"
#include "testsupport/value_text.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/numbers.h"
#include "tulbmain/qkey.h"
#include "tulbmain/strxxx.h"
#include "vx/clock.h"
#include "vx/scripted_ui.h"
#include "vx/win_messages.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::widen;
using testsupport::narrow;

namespace {

constexpr qshort kPropFormatMode = -726;
constexpr qshort kPropFormatString = -724;
constexpr qshort kPropInputMask = -725;
constexpr qshort kPropAllowEmpty = -927;
constexpr qshort kPropZeroEmpty = -455;

const VxComponentHost& host()
{
    return *vxComponentHost();
}

void type(HostedField& field, const std::string& text)
{
    for (const char c : text)
        field.pressKey(qkey(static_cast<qulong>(static_cast<unsigned char>(c)), 0, 0, 0));
}

class MaskedEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxClockSetManual(100000, 0);
        vxInputReset();
        vxBeepLogClear();
    }
    void TearDown() override { vxClockSetReal(); }

    // A masked entry field at (10, 10) bound to a column of the type, with
    // the stored properties given.
    std::unique_ptr<HostedField> make(ffttype columnType, qbyte subtype,
        const std::vector<std::pair<qshort, componenthost::PropertyValue>>& stored = {}, int width = 160)
    {
        auto field = std::make_unique<HostedField>(m_session, "travin", "Masked Edit", ++m_fields);
        const std::string column = "column" + std::to_string(m_fields);
        field->bindColumn(column, columnType, subtype, columnType == fftCharacter ? 30 : 0);
        field->storeProperty(kPropDataName, widen(column));
        for (const auto& [id, value] : stored)
            field->storeProperty(id, value);
        // One field a row, so that probes see no other field.
        EXPECT_TRUE(field->create(10, 10 + 30 * (m_fields - 1), width, 22));
        m_session.pump();
        return field;
    }

    static std::string valueOf(HostedField& field)
    {
        std::string value;
        field.fetchDataChange(value);
        return value;
    }

    // Which columns of the field's text row hold dark (text) pixels, as a
    // string of '#' and '.'.
    static std::string inkColumns(HostedField& field)
    {
        std::string columns;
        field.pixel(0, 0);
        for (int x = 0; x < 160; ++x) {
            bool ink = false;
            for (int y = 3; y < 19 && !ink; ++y) {
                const qulong colour = field.shownPixel(x, y);
                ink = ((colour >> 16) & 0xFF) < 128 && ((colour >> 8) & 0xFF) < 128 && (colour & 0xFF) < 128;
            }
            columns.push_back(ink ? '#' : '.');
        }
        return columns;
    }

    // The pixels of the field's text row as drawn, one letter a pixel
    // (dark or light), for comparing two fields' texts exactly.
    static std::string inkRows(HostedField& field, int width)
    {
        std::string rows;
        field.pixel(0, 0);
        for (int y = 3; y < 19; ++y) {
            for (int x = 0; x < width; ++x) {
                const qulong colour = field.shownPixel(x, y);
                rows.push_back(
                    ((colour >> 16) & 0xFF) < 128 && ((colour >> 8) & 0xFF) < 128 && (colour & 0xFF) < 128 ? '#' : '.');
            }
            rows.push_back('\n');
        }
        return rows;
    }

    HostSession m_session { 300, 200 };
    int m_fields = 0;
};

} // namespace

TEST_F(MaskedEditTest, LoaderFindsOneObjectWithItsTables)
{
    ASSERT_TRUE(m_session.ready());
    HostedField field(m_session, "travin", "Masked Edit", 1);
    ASSERT_TRUE(host().registerObject(&field));
    struct Unregister {
        HostedField& field;
        ~Unregister() { host().unregisterObject(&field); }
    } unregister { field };
    const std::u32string library = widen("TRAVIN");
    const std::u32string component = widen("Masked Edit");
    tTULBcomp* link = host().attach(
        &field, reinterpret_cast<const qchar*>(library.c_str()), reinterpret_cast<const qchar*>(component.c_str()));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(host().componentId(link), 2501);
    tTULBlib* record = link->library();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 13u);
    ASSERT_EQ(record->objects.size(), 1u);
    const tTULBcompDef& object = *record->objects[0];
    EXPECT_EQ(narrow(object.name), "Masked Edit");
    std::vector<std::pair<qlong, std::string>> rows;
    EXTqlist list(object.properties);
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        EXTfldval id;
        EXTfldval name;
        list.getColVal(row, 1, id);
        list.getColVal(row, 2, name);
        str255 text;
        name.getChar(text, 0);
        rows.emplace_back(id.getLong(), narrow(text));
    }
    ASSERT_EQ(rows.size(), 14u + 11u);
    EXPECT_EQ(rows[0], std::make_pair(qlong { -465 }, std::string("$font")));
    EXPECT_EQ(rows[12], std::make_pair(qlong { -262 }, std::string("$tooltip")));
    const std::vector<std::pair<qlong, std::string>> own
        = { { 2002, "$dataname" }, { -416, "$backcolor" }, { -468, "$align" }, { -501, "$firstsel" },
              { -502, "$lastsel" }, { -454, "$negallowed" }, { -726, "$formatmode" }, { -724, "$formatstring" },
              { -725, "$inputmask" }, { -927, "$allowempty" }, { -455, "$zeroempty" } };
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(rows[14 + i], own[i]);
    EXPECT_EQ(EXTqlist(object.events).rowCnt(), 5);
    EXPECT_TRUE(!object.methods || EXTqlist(object.methods).rowCnt() == 0);

    // Straight to the entry procedure: one object, 2501 for any index.
    for (const WPARAM index : { WPARAM { 1 }, WPARAM { 7 } }) {
        EXTCompInfo info {};
        info.compId = -1;
        EXPECT_EQ(record->proc(nullptr, ECM_GETCOMPID, index, 0, &info), 129);
        EXPECT_EQ(info.compId, 2501);
        ECOmemoryDeletion(&info);
    }
    EXTCompInfo info {};
    EXPECT_EQ(record->proc(nullptr, ECM_GETCOMPLIBINFO, 0, 0, &info), 1);
    ECOmemoryDeletion(&info);
    EXPECT_EQ(record->proc(nullptr, ECM_ISUNICODE, 0, 0, &info), 1);
    EXPECT_EQ(record->proc(nullptr, ECM_CONNECT, 0, 0, &info), 13);
    // The tables describe the masked entry field only: a query naming
    // another object gets no rows and the default procedure's answer.
    for (const qlong message : { ECM_GETPROPNAME, ECM_GETEVENTNAME, ECM_GETMETHODNAME }) {
        EXTCompInfo other {};
        other.compId = 2000;
        EXPECT_EQ(record->proc(nullptr, message, 0, 0, &other), WNDdefWindowProc(nullptr, message, 0, 0, nullptr));
        EXPECT_EQ(other.params, nullptr) << message;
        ECOmemoryDeletion(&other);
    }
    host().detach(link);
}

TEST_F(MaskedEditTest, IncompleteEntryIsRefusedWithABeep)
{
    auto field = make(fftCharacter, 0, { { kPropInputMask, widen("##/##/####") } });
    field->setPrimaryText(widen(""));
    field->setFocus(true);
    type(*field, "1205");
    vxBeepLogClear();
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 0);
    EXPECT_EQ(vxBeepCount(), 1u);
    // A letter is refused by the mask with a beep and changes nothing.
    type(*field, "x");
    EXPECT_EQ(vxBeepCount(), 2u);
    EXPECT_EQ(field->getProperty(kPropFirstSel), "4");
    type(*field, "2000");
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_EQ(valueOf(*field), "12052000");
    EXPECT_EQ(field->send(ECM_FIELDLEFT, 0, 0), 1);
}

TEST_F(MaskedEditTest, AllowEmptyLetsAnUntouchedFieldGo)
{
    auto field = make(fftCharacter, 0, { { kPropInputMask, widen("##/##/####") }, { kPropAllowEmpty, qlong { 1 } } });
    field->setPrimaryText(widen(""));
    field->setFocus(true);
    vxBeepLogClear();
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_EQ(vxBeepCount(), 0u);
    EXTfldval value;
    std::string text = "(unset)";
    field->fetchDataChange(text);
    EXPECT_EQ(field->getProperty(kPropAllowEmpty), "YES");
    field->setPrimaryText(widen(""));
    EXPECT_EQ(valueOf(*field), "");
}

TEST_F(MaskedEditTest, KeepLiteralsHandsBackTheShownText)
{
    auto field = make(fftCharacter, 0, { { kPropInputMask, widen("^##/##/####") } });
    field->setPrimaryText(widen(""));
    field->setFocus(true);
    type(*field, "12052000");
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_EQ(valueOf(*field), "12/05/2000");
    // Back in the field the literals are taken out again.
    field->send(ECM_FIELDLEFT, 0, 0);
    field->setFocus(false);
    field->setFocus(true);
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_EQ(valueOf(*field), "12/05/2000");
}

TEST_F(MaskedEditTest, DecimalKeyAlignsTheDigitsOfANumber)
{
    auto field = make(fftNumber, 2, { { kPropInputMask, widen("####*##") } });
    EXTfldval empty;
    empty.setNull(fftNumber, 2);
    field->setPrimaryValue(empty);
    field->setFocus(true);
    type(*field, "12");
    type(*field, ".");
    // The caret stands on the first fraction digit.
    EXPECT_EQ(field->getProperty(kPropFirstSel), "4");
    // The field shows what a plain field with the text 0012.00 shows.
    auto plain = make(fftCharacter, 0);
    plain->setPrimaryText(widen("0012.00"));
    const std::string shown = inkColumns(*field);
    EXPECT_NE(shown.find('#'), std::string::npos);
    EXPECT_EQ(shown, inkColumns(*plain));
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_DOUBLE_EQ(std::stod(valueOf(*field)), 12.0);
}

// The decimal key aligns the digits typed since the field took the focus
// (which selects the whole entry), not the digits shown before: the number
// left is the one typed. With nothing typed the value stays as it is, and a
// key the mask refuses, with a beep, is no typed digit: in insert mode it
// moves nothing, over a selection it starts no number afresh.
// Keys come through the platform's input queue: the text typed first, then
// the keys pressed, then the text typed after them.
TEST_F(MaskedEditTest, DecimalKeyTakesTheDigitsTypedSinceTheFocus)
{
    struct Key {
        UINT key;
        unsigned modifiers;
    };
    const struct {
        double shown;
        const char* first;
        std::vector<Key> keys;
        const char* typed;
        double stored;
        size_t beeps;
    } cases[] = {
        { 0, "", {}, "12.5", 12.5, 0 },
        { 7.25, "", {}, "12.5", 12.5, 0 },
        { 12, "", {}, "3.5", 3.5, 0 },
        { 7.25, "", {}, ".", 7.25, 0 },
        { 7.25, "", {}, "1", 1007.25, 0 },
        // The mask is full: the 3 is refused and nothing moved.
        { 7.25, "", { { VK_HOME, 0 }, { VK_INSERT, 0 } }, "3.", 7.25, 1 },
        { 7.25, "", { { VK_HOME, 0 }, { VK_INSERT, 0 } }, "3.5", 7.55, 1 },
        // A letter refused over a selection leaves the 1 typed before it.
        { 7.25, "1", { { VK_RIGHT, testsupport::kShift } }, "x.", 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shown) + " " + c.first + " " + std::to_string(c.keys.size()) + " " + c.typed);
        auto field = make(fftNumber, 2, { { kPropInputMask, widen("####*##") } });
        EXTfldval value;
        value.setNum(c.shown, 2);
        field->setPrimaryValue(value);
        field->setFocus(true);
        vxBeepLogClear();
        testsupport::typeThroughQueue(c.first);
        for (const Key& key : c.keys)
            testsupport::pressKeyThroughQueue(key.key, key.modifiers);
        testsupport::typeThroughQueue(c.typed);
        EXPECT_EQ(vxBeepCount(), c.beeps);
        ASSERT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
        EXPECT_DOUBLE_EQ(std::stod(valueOf(*field)), c.stored);
        field->send(ECM_FIELDLEFT, 0, 0);
        field->setFocus(false);
        field->destroyField();
    }
}

// Without a mask the entry of a number column shows and edits every
// significant digit the number keeps: the last digit taken off and typed
// again leaves the text, and so the number handed back, as it was.
TEST_F(MaskedEditTest, NumberWithoutAMaskShowsEveryDigitItKeeps)
{
    auto field = make(fftNumber, 2, { { kPropFormatMode, qlong { 25 } }, { kPropFormatString, widen("#,##0.00") } });
    EXTfldval price;
    price.setNum(12345678901.23, kFloatingPlaces);
    field->setPrimaryValue(price);
    field->setFocus(true);
    const auto shown = [&field] {
        field->send(1039, 2, 4);
        qHandleInfo* block = nullptr;
        ECOclipboardGetText(block);
        std::string text;
        for (qlong i = 0; block && i < block->len / 4; ++i)
            text.push_back(static_cast<char>(reinterpret_cast<const qchar*>(block->data)[i]));
        HANglobalFree(block);
        return text;
    };
    EXPECT_EQ(shown(), "12345678901.23");
    testsupport::pressKeyThroughQueue(VK_END);
    testsupport::pressKeyThroughQueue(VK_BACK);
    testsupport::typeThroughQueue("3");
    testsupport::pressKeyThroughQueue(VK_HOME, testsupport::kShift);
    EXPECT_EQ(shown(), "12345678901.23");
}

// A number entry with a thousands format, as the price field of a form:
// what is typed shows, out of the focus, with the 15 significant digits a
// number keeps and zeros after them, and a value whose text no longer
// reads as a number (an exponent beyond what may be typed) is handed back
// as held when the edit left the text as it was.
TEST_F(MaskedEditTest, NumberShowsItsFifteenDigitsAndHandsBackWhatItHolds)
{
    constexpr int kWide = 280;
    const std::vector<std::pair<qshort, componenthost::PropertyValue>> price
        = { { kPropFormatMode, qlong { 25 } }, { kPropFormatString, widen("#,##0.00") } };
    const struct {
        double loaded;
        qshort places;
        std::vector<UINT> keys;
        const char* typed;
        const char* shown;
        double stored;
    } cases[] = {
        // Typed over the value: 1e23 reads as the number just above it.
        { 1234.5, 2, {}, "1e23", "100,000,000,000,000,000,000,000.00", 1.0000000000000001e23 },
        { 1234567890123456.75, 2, { VK_END, VK_BACK }, "0", "1,234,567,890,123,460.00", 1234567890123456.75 },
        { -1e-300, kFloatingPlaces, { VK_END, VK_BACK }, "0", "-0.00", -1e-300 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        m_session.pump();
        auto field = make(fftNumber, static_cast<qbyte>(c.places), price, kWide);
        EXTfldval value;
        value.setNum(c.loaded, c.places);
        field->setPrimaryValue(value);
        field->setFocus(true);
        vxBeepLogClear();
        for (const UINT key : c.keys)
            testsupport::pressKeyThroughQueue(key);
        testsupport::typeThroughQueue(c.typed);
        EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
        EXPECT_EQ(vxBeepCount(), 0u);
        EXTfldval stored;
        ASSERT_EQ(host().fetchDataChange(field->componentLink(), stored), 2);
        ASSERT_TRUE(stored.conv(fftNumber, 0));
        double x = 0;
        qshort places = 0;
        qbyte ok = 0;
        stored.getNum(x, places, &ok);
        EXPECT_EQ(x, c.stored);
        field->send(ECM_FIELDLEFT, 0, 0);
        field->setFocus(false);
        auto plain = make(fftCharacter, 0, {}, kWide);
        plain->setPrimaryText(widen(c.shown));
        EXPECT_EQ(inkRows(*field, kWide), inkRows(*plain, kWide));
        field->destroyField();
        plain->destroyField();
        m_fields -= 2;
    }
}

TEST_F(MaskedEditTest, ZeroEmptyDrawsNothingForZero)
{
    EXTfldval zero;
    zero.setNum(0, 2);
    auto shown = make(fftNumber, 2, { { kPropFormatMode, qlong { 25 } }, { kPropFormatString, widen("#,##0.00") } });
    shown->setPrimaryValue(zero);
    EXPECT_NE(inkColumns(*shown).find('#'), std::string::npos);
    auto hidden = make(fftNumber, 2,
        { { kPropFormatMode, qlong { 25 } }, { kPropFormatString, widen("#,##0.00") },
            { kPropZeroEmpty, qlong { 1 } } });
    hidden->setPrimaryValue(zero);
    EXPECT_EQ(inkColumns(*hidden).find('#'), std::string::npos);
    // A value other than zero is formatted: the same ink as the plain text.
    EXTfldval number;
    number.setNum(1234.5, 2);
    hidden->setPrimaryValue(number);
    auto plain = make(fftCharacter, 0);
    plain->setPrimaryText(widen("1,234.50"));
    EXPECT_EQ(inkColumns(*hidden), inkColumns(*plain));
}

TEST_F(MaskedEditTest, AMaskWithAnErrorIsRefusedButThePartBeforeItHolds)
{
    auto field = make(fftCharacter, 0, { { kPropInputMask, widen("##-##") } });
    field->setPrimaryText(widen(""));
    field->setFocus(true);
    // "##9#" stops at the reserved 9: the mask is "##", two characters, and
    // it reads back as given.
    EXPECT_FALSE(field->setProperty(kPropInputMask, widen("##9#")));
    EXPECT_EQ(field->getProperty(kPropInputMask), "##9#");
    type(*field, "345");
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_EQ(valueOf(*field), "34");
    // A mask with its date format reads back with the format.
    EXPECT_TRUE(field->setProperty(kPropInputMask, widen("##/##/####~D/M/Y~")));
    EXPECT_EQ(field->getProperty(kPropInputMask), "##/##/####~D/M/Y~");
}

TEST_F(MaskedEditTest, FormatPropertiesAreCheckedInTheirMode)
{
    auto field = make(fftNumber, 2);
    EXPECT_EQ(field->getProperty(kPropFormatMode), "21");
    EXPECT_TRUE(field->setProperty(kPropFormatMode, qlong { 25 }));
    EXPECT_EQ(field->getProperty(kPropFormatMode), "25");
    // Other values change nothing.
    EXPECT_TRUE(field->setProperty(kPropFormatMode, qlong { 26 }));
    EXPECT_EQ(field->getProperty(kPropFormatMode), "25");
    EXPECT_FALSE(field->setProperty(kPropFormatString, widen("0.0E0")));
    EXPECT_EQ(field->getProperty(kPropFormatString), "");
    EXPECT_TRUE(field->setProperty(kPropFormatString, widen("0.00")));
    EXPECT_EQ(field->getProperty(kPropFormatString), "0.00");
    // The date mode checks nothing.
    EXPECT_TRUE(field->setProperty(kPropFormatMode, qlong { 23 }));
    EXPECT_EQ(field->getProperty(kPropFormatMode), "23");
    EXPECT_TRUE(field->setProperty(kPropFormatString, widen("Y;N")));
}

TEST_F(MaskedEditTest, BackspaceBlanksThePreviousPlaceholder)
{
    auto field = make(fftCharacter, 0, { { kPropInputMask, widen("AAA") }, { kPropAllowEmpty, qlong { 0 } } });
    field->setPrimaryText(widen(""));
    field->setFocus(true);
    type(*field, "abc");
    field->pressKey(qkey(vcBack, 0, 0, 0));
    EXPECT_EQ(field->getProperty(kPropFirstSel), "2");
    vxBeepLogClear();
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 0);
    type(*field, "d");
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_EQ(valueOf(*field), "ABD");
}

TEST_F(MaskedEditTest, DateColumnFillsTheMaskAndHandsADateBack)
{
    auto field = make(fftDate, 0, { { kPropInputMask, widen("##/##/####~D/M/y~") } });
    datestamptype date {};
    date.year = 2000;
    date.month = 5;
    date.day = 12;
    date.hasDate = 1;
    EXTfldval value;
    value.setDate(date, 0);
    field->setPrimaryValue(value);
    field->setFocus(true);
    // The literals of the written date were taken out: the whole entry is
    // filled and the caret walks over the placeholders only.
    field->pressKey(qkey(vcEnd, 0, 0, 0));
    EXPECT_EQ(field->getProperty(kPropFirstSel), "8");
    auto plain = make(fftCharacter, 0);
    plain->setPrimaryText(widen("12/05/2000"));
    EXPECT_EQ(inkColumns(*field), inkColumns(*plain));
    ASSERT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    // A date value, shown in the web client's default date format.
    EXPECT_EQ(valueOf(*field), "May 12 00");
}

TEST_F(MaskedEditTest, InsertModeMovesTheRestUpUntilTheMaskIsFull)
{
    auto field = make(fftCharacter, 0, { { kPropInputMask, widen("AAA") } });
    field->setPrimaryText(widen(""));
    field->setFocus(true);
    type(*field, "ab");
    field->pressKey(qkey(vcInsert, 0, 0, 0));
    field->pressKey(qkey(vcHome, 0, 0, 0));
    vxBeepLogClear();
    type(*field, "x");
    EXPECT_EQ(field->getProperty(kPropFirstSel), "1");
    EXPECT_EQ(vxBeepCount(), 0u);
    // The last placeholder is filled now: more is dropped with a beep.
    type(*field, "y");
    EXPECT_EQ(vxBeepCount(), 1u);
    // A character the mask refuses leaves the entry as it was.
    field->pressKey(qkey(vcHome, 0, 0, 0));
    field->pressKey(qkey(vcDelete, 0, 0, 0));
    type(*field, "1");
    EXPECT_EQ(vxBeepCount(), 2u);
    type(*field, "z");
    EXPECT_EQ(field->send(ECM_VALIDATEFIELD, 0, 0), 1);
    EXPECT_EQ(valueOf(*field), "ZAB");
}

TEST_F(MaskedEditTest, OutOfFocusValuesShowThroughTheirFormats)
{
    struct Case {
        ffttype column;
        qlong mode;
        const char* format;
        const char* value;
        const char* shown;
    } cases[] = {
        { fftDate, 23, "D/M/y", "May 12 99", "12/05/1999" },
        { fftCharacter, 21, "@@@-@@", "12345", "123-45" },
        { fftBoolean, 22, "Y", "YES", "YES" },
        { fftInteger, 25, "#,##0", "1234567", "1,234,567" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        m_session.pump();
        auto field = make(c.column, 0, { { kPropFormatMode, c.mode }, { kPropFormatString, widen(c.format) } });
        field->setPrimaryText(widen(c.value));
        auto plain = make(fftCharacter, 0);
        plain->setPrimaryText(widen(c.shown));
        EXPECT_EQ(inkColumns(*field), inkColumns(*plain));
        field->destroyField();
        plain->destroyField();
        m_fields -= 2;
    }
}

// The masked edit's own properties as the runtime and the inspector ask
// them: each may be assigned, set answers 0 without a value, and the value
// flags read back as set (any value but 0 turns one on).
TEST_F(MaskedEditTest, OwnPropertiesAssignAndAnswer)
{
    auto field = make(fftCharacter, 0);
    auto ask = [&](qlong message, qlong id) { return testsupport::askProperty(*field, message, id); };
    for (const qshort id : { kPropFormatMode, kPropFormatString, kPropInputMask, kPropAllowEmpty, kPropZeroEmpty }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ask(ECM_CANASSIGNPROPERTY, id), 1);
        EXPECT_EQ(ask(ECM_SETPROPERTY, id), 0);
    }
    for (const qshort id : { kPropAllowEmpty, kPropZeroEmpty }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(field->setProperty(id, qlong { 2 }));
        EXPECT_EQ(field->getProperty(id), "YES");
        EXPECT_TRUE(field->setProperty(id, qlong { 0 }));
        EXPECT_EQ(field->getProperty(id), "NO");
    }
    // A format mode that is no type is ignored, and answers 1.
    EXPECT_TRUE(field->setProperty(kPropFormatMode, qlong { 25 }));
    const std::string mode = field->getProperty(kPropFormatMode);
    EXPECT_TRUE(field->setProperty(kPropFormatMode, qlong { 3 }));
    EXPECT_EQ(field->getProperty(kPropFormatMode), mode);
}
