// The window border of a form object follows its attribute row (border
// type, pen colour, line style) and the border-type property; and a form
// holds the icon pages that came for it, so that its fields find their
// icons at every paint, not only the first.
//
// The border record is packed: its fields are copied out before they are
// compared.

#include "forms/interaction_fixture.h"
#include "tulbgui/borders.h"
#include "tulbmain/extbmpref.h"

namespace {

using namespace formstest;

class ObjectBorderTest : public InteractionTest { };

template <typename T> T copy(T value)
{
    return value;
}

TEST_F(ObjectBorderTest, BorderFollowsTheAttributeRow)
{
    FieldLayout plain = fieldAt(11, "plain", 10, 10, 120, 24);
    FieldLayout sunken = fieldAt(12, "sunken", 10, 40, 120, 24);
    sunken.cells[42] = qlong { kWNDborderSunken };
    FieldLayout drawn = fieldAt(13, "drawn", 10, 70, 120, 24);
    drawn.cells[42] = qlong { kWNDborderPen };
    drawn.cells[31] = qlong { 0x0000FF };
    drawn.cells[19] = qlong { 2 }; // pen width 3
    FieldLayout dotted = fieldAt(14, "dotted", 10, 100, 120, 24);
    dotted.cells[42] = qlong { kWNDborderPen };
    dotted.cells[31] = qlong { static_cast<qlong>(0x80000031) }; // "the usual"
    dotted.cells[19] = qlong { 9 }; // pattern 21
    ASSERT_NE(open(formOf({ plain, sunken, drawn, dotted })), nullptr);

    const struct {
        qshort type;
        qlong width;
        qushort pattern;
        qulong colour;
    } expected[] = {
        { kWNDborderNone, 1, 0, 0x8000001E },
        { kWNDborderSunken, 1, 0, 0x8000001E },
        { kWNDborderPen, 3, 0, 0x0000FF },
        { kWNDborderPen, 1, 21, 0x8000001E },
    };
    for (size_t i = 0; i < 4; ++i) {
        WNDborderStruct border {};
        WNDgetBorderSpec(field(i)->window(), &border);
        EXPECT_EQ(copy(border.type), expected[i].type) << i;
        EXPECT_EQ(copy(border.pen.width), expected[i].width) << i;
        EXPECT_EQ(copy(border.pen.pattern), expected[i].pattern) << i;
        EXPECT_EQ(copy(border.pen.color), expected[i].colour) << i;
        EXPECT_EQ(copy(border.value4), 0x80000034u) << i;
    }
    // A border takes room from the client area; no border takes none.
    RECT client {};
    GetClientRect(field(0)->window(), &client);
    EXPECT_EQ(client.right, 120);
    GetClientRect(field(1)->window(), &client);
    EXPECT_LT(client.right, 120);
}

TEST_F(ObjectBorderTest, BorderTypePropertySetsTheTypeWithItsValues)
{
    ASSERT_NE(open(formOf({ fieldAt(11, "entry", 10, 10, 120, 24) })), nullptr);
    tTULBobj* entry = field(0);
    EXTfldval type;
    type.setLong(kWNDborderShadow);
    ASSERT_TRUE(entry->setProperty(-494, *type.getFldVal()));
    WNDborderStruct border {};
    WNDgetBorderSpec(entry->window(), &border);
    EXPECT_EQ(copy(border.type), kWNDborderShadow);
    EXPECT_EQ(copy(border.value1), 2u);
    EXPECT_EQ(copy(border.value2), 2u);
    EXTfldval back;
    ASSERT_TRUE(entry->getProperty(-494, *back.getFldVal()));
    EXPECT_EQ(back.getLong(), kWNDborderShadow);
    type.setLong(kWNDborderSunkenRings);
    ASSERT_TRUE(entry->setProperty(-494, *type.getFldVal()));
    WNDgetBorderSpec(entry->window(), &border);
    EXPECT_EQ(copy(border.type), kWNDborderSunkenRings);
    EXPECT_EQ(copy(border.value3), 2u);
}

TEST_F(ObjectBorderTest, FormHoldsItsIconPagesWhileOpen)
{
    // Row 7: one page of 16-pixel icons holding icon 200.
    const ResultRows page {
        { qlong { 1 }, qlong { 0x02 }, Bytes {}, listOf({ { qlong { 200 }, qlong { 1 } } }), qlong { 1 } },
    };
    ASSERT_NE(open(formOf({ fieldAt(11, "box", 10, 10, 120, 24) }), { { qlong { 7 }, listOf(page) } }), nullptr);
    // A field draws its icon again and again: each time it is found.
    for (int paint = 0; paint < 3; ++paint) {
        EXTBMPref icon(200, 0, m_inst);
        EXPECT_TRUE(icon.hasSize(ePicSize16)) << paint;
    }
    // With the form gone the page goes too.
    respondToEvent({ { qlong { 36 }, qlong { 1 } } });
    ASSERT_EQ(m_inst->forms().front(), nullptr);
    EXTBMPref gone(200, 0, m_inst);
    EXPECT_FALSE(gone.hasSize(ePicSize16));
}

} // namespace
