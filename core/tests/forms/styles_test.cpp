// Text styles of the instance's styles list (row 9) applied to form
// objects through the text-style property: colours, border and stored
// property values, the pairs checked against the bytes present; and the
// drag and edge-float properties.

#include "forms/interaction_fixture.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"

namespace {

using namespace formstest;

// A style row: name, attribute mask, value row, stored property pairs.
std::vector<Cell> styleRow(const std::string& name, qlong mask, std::vector<Cell> values, Bytes pairs = {})
{
    std::vector<Cell> row(9);
    row[1] = name;
    row[3] = mask;
    values.resize(std::max<size_t>(values.size(), 1));
    row[4] = listOf({ values });
    row[8] = std::move(pairs);
    return row;
}

// A property pair: 16-bit big-endian id and kind.
void pair(Bytes& out, qshort id, qshort kind)
{
    out.push_back(static_cast<qbyte>(static_cast<uint16_t>(id) >> 8));
    out.push_back(static_cast<qbyte>(id));
    out.push_back(static_cast<qbyte>(static_cast<uint16_t>(kind) >> 8));
    out.push_back(static_cast<qbyte>(kind));
}

class StylesTest : public InteractionTest {
protected:
    tTULBobj* openWithStyles(const ResultRows& styles)
    {
        if (!open(formOf({ fieldAt(11, "entry", 10, 10, 120, 24) }), { { qlong { 9 }, listOf(styles) } }))
            return nullptr;
        return field(0);
    }
    static qlong number(tTULBobj* object, qshort id)
    {
        EXTfldval value;
        object->getProperty(id, *value.getFldVal());
        return value.getLong();
    }
    static bool setText(tTULBobj* object, qshort id, const char* text)
    {
        EXTfldval value;
        value.setChar(valuetest::text(text), 0);
        return object->setProperty(id, *value.getFldVal());
    }
};

TEST_F(StylesTest, StyleSetsColoursAndBorder)
{
    // Foreground, background, pattern, the window's user value (the
    // background theme) and border type (bits 5, 6, 7, 8, 10).
    std::vector<Cell> values(13);
    values[0] = qlong { 1 };
    values[7] = qlong { 0x0000FF };
    values[8] = qlong { 0x00FF00 };
    values[9] = qlong { 2 };
    values[10] = qlong { 4 };
    values[12] = qlong { kWNDborderSunken };
    tTULBobj* entry
        = openWithStyles({ styleRow("Warn", (1 << 5) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 10), values) });
    ASSERT_NE(entry, nullptr);
    m_log.clear();
    ASSERT_TRUE(setText(entry, -887, "Warn"));
    EXPECT_EQ(number(entry, -464), 0x0000FF);
    EXPECT_EQ(number(entry, -416), 0x00FF00);
    EXPECT_EQ(number(entry, -417), 2);
    EXPECT_EQ(number(entry, -1019), 4);
    EXPECT_EQ(number(entry, -494), kWNDborderSunken);
    EXPECT_FALSE(m_log.lines("0x404").empty()) << m_log.text(); // the colour notice
    EXTfldval name;
    ASSERT_TRUE(entry->getProperty(-887, *name.getFldVal()));
    str255 text;
    name.getChar(text, qfalse);
    EXPECT_EQ(valuetest::utf8(text), "Warn");
}

TEST_F(StylesTest, UnknownStyleOrNoSharedBitChangesNothing)
{
    std::vector<Cell> values(9);
    values[0] = qlong { 1 };
    values[7] = qlong { 0x0000FF };
    std::vector<Cell> unusable = values;
    unusable[0] = qlong { 0 }; // column 1 is 0: the row is not used
    tTULBobj* entry = openWithStyles({ styleRow("None", 0, values), styleRow("Off", 1 << 5, unusable) });
    ASSERT_NE(entry, nullptr);
    const qlong before = number(entry, -464);
    EXPECT_FALSE(setText(entry, -887, "Missing"));
    EXTfldval name;
    ASSERT_TRUE(entry->getProperty(-887, *name.getFldVal()));
    EXPECT_EQ(name.getBinLen(), 0);
    // The style exists, but its attributes share no bit with any mask, or
    // its value row is not usable: nothing is applied.
    EXPECT_TRUE(setText(entry, -887, "None"));
    EXPECT_TRUE(setText(entry, -887, "Off"));
    EXPECT_EQ(number(entry, -464), before);
}

TEST_F(StylesTest, StoredPropertyPairsAreCheckedAgainstTheBytes)
{
    // Pair 1 takes column 1 of the stored value row; pair 2 (kind 11) the
    // number -(style row + 512 * 2); pairs 3 to 7 name no property; pair 8
    // has no value column (the row has 7); a last half pair is no pair.
    Bytes pairs;
    pair(pairs, -3001, 0);
    pair(pairs, -3002, 11);
    for (int unused = 3; unused <= 7; ++unused)
        pair(pairs, 0, 0);
    pair(pairs, -3003, 0);
    pairs.push_back(0xF4);
    pairs.push_back(0x44);
    std::vector<Cell> values(14);
    values[0] = qlong { 1 };
    values[13] = listOf({ { std::string("styled") } });
    tTULBobj* entry = openWithStyles({ styleRow("Stored", 1 << 27, values, pairs) });
    ASSERT_NE(entry, nullptr);
    m_log.clear();
    ASSERT_TRUE(setText(entry, -887, "Stored"));
    const std::vector<std::string> set = m_log.lines("setprop");
    ASSERT_EQ(set.size(), 2u) << m_log.text();
    EXPECT_NE(set[0].find("id=3001 value=styled"), std::string::npos) << set[0];
    EXPECT_NE(set[1].find("id=3002 value=-1025"), std::string::npos) << set[1];
}

TEST_F(StylesTest, StyleNumberOfTheAttributeRowAppliesAtCreation)
{
    // Column 47 names line 2 of the styles list: its colour before the
    // component is made, its stored values after.
    Bytes pairs;
    pair(pairs, -3001, 0);
    std::vector<Cell> values(14);
    values[0] = qlong { 1 };
    values[7] = qlong { 0x123456 };
    values[13] = listOf({ { std::string("from style") } });
    FieldLayout styled = fieldAt(11, "styled", 10, 10);
    styled.cells[47] = qlong { 2 };
    ASSERT_NE(open(formOf({ styled }),
                  { { qlong { 9 },
                      listOf({ styleRow("Other", 1 << 5, values),
                          styleRow("Mine", (1 << 5) | (1 << 27), values, pairs) }) } }),
        nullptr);
    tTULBobj* object = field(0);
    EXPECT_EQ(number(object, -464), 0x123456);
    EXTfldval name;
    ASSERT_TRUE(object->getProperty(-887, *name.getFldVal()));
    str255 text;
    name.getChar(text, qfalse);
    EXPECT_EQ(valuetest::utf8(text), "Mine");
    const std::string log = m_log.text();
    const size_t constructed = log.find("construct");
    const size_t stored = log.find("id=3001 value=from style");
    ASSERT_NE(constructed, std::string::npos) << log;
    ASSERT_NE(stored, std::string::npos) << log;
    EXPECT_LT(constructed, stored);
}

TEST_F(StylesTest, FontPropertiesReachTheFieldAsATextSpecification)
{
    // A base entry field keeps the text look of the font notice;
    // message 1063 reads it back.
    std::vector<Cell> values(7);
    values[0] = qlong { 1 };
    values[2] = qlong { 20 };
    FieldLayout entry = fieldAt(11, "entry", 10, 10, 200, 24);
    entry.library = "wobrel";
    entry.component = "Single Line Edit";
    ASSERT_NE(open(formOf({ entry }), { { qlong { 9 }, listOf({ styleRow("Big", 1 << 1, values) }) } }), nullptr);
    tTULBobj* object = field(0);
    auto look = [&] {
        GDItextSpecStruct textLook {};
        SendMessageW(object->window(), 1063, 0, reinterpret_cast<LPARAM>(&textLook));
        return textLook;
    };
    const struct {
        qshort id;
        qlong value;
    } settings[] = { { -466, 14 }, { -467, 1 }, { -721, 0x0000FF }, { -468, 1 } };
    for (const auto& setting : settings) {
        EXTfldval value;
        value.setLong(setting.value);
        ASSERT_TRUE(object->setProperty(setting.id, *value.getFldVal()));
    }
    GDItextSpecStruct textLook = look();
    EXPECT_EQ(textLook.fnt.size, 14);
    EXPECT_EQ(textLook.style, 1);
    EXPECT_EQ(textLook.textColor, 0x0000FFu);
    EXPECT_EQ(textLook.jst, 1);
    // With a text style, a font notice applies the style again: its size
    // wins over the object's own.
    ASSERT_TRUE(setText(object, -887, "Big"));
    EXPECT_EQ(look().fnt.size, 20);
    EXTfldval size;
    size.setLong(9);
    ASSERT_TRUE(object->setProperty(-466, *size.getFldVal()));
    EXPECT_EQ(look().fnt.size, 20);
}

TEST_F(StylesTest, BackgroundThemeIsTheWindowsUserValueAndTheColourQuerysKind)
{
    FieldLayout themed = fieldAt(11, "themed", 10, 10);
    themed.cells[59] = qlong { 3 };
    themed.cells[42] = qlong { kWNDborderPen };
    ASSERT_NE(open(formOf({ themed })), nullptr);
    tTULBobj* object = field(0);
    EXPECT_EQ(number(object, -1019), 3);
    EXPECT_EQ(WNDgetWindowLong(object->window(), kWNDlongUser), 3u);
    m_log.clear();
    EXTfldval value;
    value.setLong(5);
    ASSERT_TRUE(object->setProperty(-1019, *value.getFldVal()));
    EXPECT_EQ(WNDgetWindowLong(object->window(), kWNDlongUser), 5u);
    EXPECT_EQ(m_log.lines("0x404").size(), 1u) << m_log.text(); // colour notice
    // The colour query answers the object's colours and its theme kind.
    value.setLong(0x00ABCDEF);
    ASSERT_TRUE(object->setProperty(-416, *value.getFldVal()));
    WNDcolorQuery query {};
    EXPECT_EQ(SendMessageW(object->window(), WNDM_COLORQUERY, 1, reinterpret_cast<LPARAM>(&query)), 1);
    EXPECT_EQ(query.background, 0x00ABCDEFu);
    EXPECT_EQ(query.themeKind, 5u);
}

TEST_F(StylesTest, DragAndEdgeFloatPropertiesReadBack)
{
    FieldLayout dragged = fieldAt(11, "dragged", 10, 10);
    // Drag flags 0x4001, setting 2, mode 3 packed in column 34.
    dragged.cells[34] = qlong { static_cast<qlong>((3u << 28) | (2u << 24) | 0x4001u) };
    ASSERT_NE(open(formOf({ dragged })), nullptr);
    tTULBobj* object = field(0);
    EXPECT_EQ(number(object, -508), 3);
    EXPECT_EQ(number(object, -548), 2);
    EXPECT_EQ(number(object, -509), 0x4001);
    // Edge floats: 2 is stored as 3 and reads back 2; 3 as 2 (bit 0
    // wins) and reads back 1.
    const struct {
        qlong set;
        qlong back;
    } floats[] = { { 2, 2 }, { 3, 1 }, { 4, 4 }, { 8, 8 }, { 12, 4 }, { 0, 0 } };
    for (const auto& row : floats) {
        EXTfldval value;
        value.setLong(row.set);
        ASSERT_TRUE(object->setProperty(-470, *value.getFldVal()));
        EXPECT_EQ(number(object, -470), row.back) << row.set;
    }
}

TEST_F(StylesTest, StateBit7SizeableAndComponentTypeProperties)
{
    FieldLayout marked = fieldAt(11, "marked", 10, 10);
    marked.cells[13] = qlong { 1 << 3 };
    ASSERT_NE(open(formOf({ marked, fieldAt(12, "plain", 10, 40) })), nullptr);
    tTULBobj* object = field(0);
    tTULBobj* plain = field(1);
    // Column 13 bit 3 is state bit 7, which -1177 sets and reads.
    EXPECT_TRUE(object->state() & kObjStateNoScrollOnRedraw);
    EXPECT_FALSE(plain->state() & kObjStateNoScrollOnRedraw);
    auto set = [](tTULBobj* target, qshort id, qlong number) {
        EXTfldval value;
        value.setLong(number);
        return target->setProperty(id, *value.getFldVal());
    };
    EXPECT_TRUE(set(object, -1177, 0));
    EXPECT_FALSE(object->state() & kObjStateNoScrollOnRedraw);
    EXPECT_TRUE(set(plain, -1177, 1));
    EXPECT_TRUE(plain->state() & kObjStateNoScrollOnRedraw);

    // A plain window cannot be made sizeable.
    EXPECT_FALSE(set(plain, -438, 1));
    EXPECT_EQ(WNDgetWindowLong(plain->window(), kWNDlongFlags) & kWNDflagSizeable, 0u);
    // An edge-float value with type bits retypes the window (the floats
    // are left as they were); then -438 sets and clears the sizeable flag.
    const qlong floatsBefore = number(object, -470);
    ASSERT_TRUE(set(object, -470, 0x8000));
    EXPECT_EQ(WNDgetWindowLong(object->window(), kWNDlongComponentType), 0x8000u);
    EXPECT_EQ(number(object, -470), floatsBefore);
    EXPECT_TRUE(set(object, -438, 1));
    EXPECT_NE(WNDgetWindowLong(object->window(), kWNDlongFlags) & kWNDflagSizeable, 0u);
    EXPECT_TRUE(set(object, -438, 0));
    EXPECT_EQ(WNDgetWindowLong(object->window(), kWNDlongFlags) & kWNDflagSizeable, 0u);
}

// Stored component properties (column 101: a count and the ids, 32-bit
// big-endian; their values in the columns after) reach a wobrel radio
// group at its construction: the minimum and maximum give three buttons,
// a value sent as text converted like a number.
TEST_F(StylesTest, RadioGroupTakesItsStoredMinimumAndMaximum)
{
    auto be32 = [](Bytes& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<qbyte>(v >> shift));
    };
    Bytes ids;
    be32(ids, 3);
    for (uint32_t id : { 5009u, 5010u, static_cast<uint32_t>(-444) })
        be32(ids, id);
    FieldLayout radio = fieldAt(11, "colour", 10, 10, 90, 72);
    radio.library = "wobrel";
    radio.component = "Radio Group";
    radio.cells[101] = ids;
    radio.cells[102] = std::string("3");
    radio.cells[103] = qlong { 5 };
    radio.cells[104] = std::string("Red,Green,Blue");
    ASSERT_NE(open(formOf({ radio })), nullptr);
    tTULBobj* object = field(0);
    EXPECT_EQ(number(object, 5009), 3);
    EXPECT_EQ(number(object, 5010), 5);
}

} // namespace
