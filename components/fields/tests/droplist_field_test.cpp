// The drop list and the combo box with their popup list, driven as the
// web client drives them: presses, keys and the popup window's own
// messages.

#include "list_test_support.h"

#include "testsupport/property_cases.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/qkey.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

using namespace fieldtest;

namespace {

void type(HostedField& field, const std::string& text)
{
    for (const char c : text)
        field.pressKey(qkey(static_cast<qulong>(static_cast<unsigned char>(c)), 0, 0, 0));
}

void setRows(HostedField& field, const std::vector<std::string>& rows, qlong current = 0)
{
    EXTfldval value;
    makeList(value, rows, current);
    field.setPrimaryValue(value);
}

std::vector<std::string> numbered(int count)
{
    std::vector<std::string> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back("Row " + std::to_string(i));
    return rows;
}

// The open popup: the visible window of the top window that is neither of
// the fields given.
HWND popupOf(HWND top, std::initializer_list<HWND> fields)
{
    for (HWND child = GetWindow(top, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (std::find(fields.begin(), fields.end(), child) == fields.end() && IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

RECT rectIn(HWND window, HWND top)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LPARAM at(int x, int y)
{
    return static_cast<LPARAM>((static_cast<qulong>(y & 0xFFFF) << 16) | static_cast<qulong>(x & 0xFFFF));
}

} // namespace

TEST_F(FieldTest, DropListPopupIsAsHighAsItsLines)
{
    struct Case {
        int rows;
        int lines;
        bool scrollBar;
    };
    for (const Case c : { Case { 3, 3, false }, Case { 8, 5, true } }) {
        auto drop = make("Droplist", 120, 20, { { -511, qlong { 5 } } });
        setRows(*drop, numbered(c.rows), 1);
        drop->mouse(WM_LBUTTONDOWN, 10, 10);
        HWND popup = popupOf(m_session.top(), { drop->window() });
        ASSERT_NE(popup, nullptr) << c.rows;
        const int h = static_cast<int>(rowHeightOf(*drop, popup));
        ASSERT_GT(h, 0);
        const RECT rect = rectIn(popup, m_session.top());
        const RECT owner = rectIn(drop->window(), m_session.top());
        EXPECT_EQ(rect.bottom - rect.top, c.lines * h + 3) << c.rows;
        EXPECT_EQ(rect.top, owner.bottom) << c.rows;
        EXPECT_EQ(rect.left, owner.left);
        EXPECT_EQ(rect.right, owner.right);
        EXPECT_EQ((GetWindowLongW(popup, GWL_STYLE) & WS_VSCROLL) != 0, c.scrollBar) << c.rows;
        // A press outside closes it.
        SendMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, at(-20, -20));
        EXPECT_FALSE(IsWindow(popup));
        drop->destroyField();
    }
}

TEST_F(FieldTest, DropListNearTheBottomOpensAbove)
{
    auto drop = make("Droplist", 120, 20);
    drop->destroyField();
    HostedField low(m_session, "wobrel", "Droplist", 99);
    ASSERT_TRUE(low.create(10, 170, 120, 20));
    setRows(low, numbered(4), 1);
    low.mouse(WM_LBUTTONDOWN, 10, 10);
    HWND popup = popupOf(m_session.top(), { low.window() });
    ASSERT_NE(popup, nullptr);
    const RECT rect = rectIn(popup, m_session.top());
    EXPECT_EQ(rect.bottom, 170);
    EXPECT_LT(rect.top, 170);
}

TEST_F(FieldTest, DropListPressOutsideRestoresTheRowWithoutAnEvent)
{
    auto drop = make("Droplist", 120, 20);
    setRows(*drop, { "Apple", "Berry", "Cherry", "Date" }, 1);
    drop->setFocus(true);
    // Type-ahead while closed chooses row 2 (data change 3).
    type(*drop, "b");
    EXPECT_EQ(lastLine(*drop, -5), "2");
    drop->clearEvents();
    drop->mouse(WM_LBUTTONDOWN, 10, 10);
    HWND popup = popupOf(m_session.top(), { drop->window() });
    ASSERT_NE(popup, nullptr);
    const int h = static_cast<int>(rowHeightOf(*drop, popup));
    // The pointer over row 4 makes it current in the popup.
    SendMessageW(popup, WM_MOUSEMOVE, 0, at(10, 3 * h + h / 2));
    SendMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, at(10, 400));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(count(*drop, -5), 0);
    const Fetched fetched = fetchList(*drop);
    EXPECT_EQ(fetched.state, 3);
    EXPECT_EQ(fetched.current, 2);
}

TEST_F(FieldTest, DropListReturnAndTabChoose)
{
    for (const vchar key : { vcReturn, vcTab }) {
        auto drop = make("Droplist", 120, 20);
        setRows(*drop, { "Apple", "Berry", "Cherry" }, 1);
        drop->setFocus(true);
        drop->pressKey(qkey(vcDown));
        HWND popup = popupOf(m_session.top(), { drop->window() });
        ASSERT_NE(popup, nullptr);
        // Keys move the popup's row; each move is a choice.
        drop->pressKey(qkey(vcDown));
        drop->pressKey(qkey(vcDown));
        EXPECT_EQ(lastLine(*drop, -5), "3");
        drop->clearEvents();
        qkey press(key);
        const qlong answer = drop->send(WM_KEYDOWN, 0, reinterpret_cast<LPARAM>(&press));
        EXPECT_FALSE(IsWindow(popup));
        EXPECT_EQ(lastLine(*drop, -5), "3");
        // Tab is not taken: the form moves the focus on.
        EXPECT_EQ(answer, key == vcTab ? 1 : 0);
        const Fetched fetched = fetchList(*drop);
        EXPECT_EQ(fetched.state, 3);
        EXPECT_EQ(fetched.current, 3);
        drop->destroyField();
    }
}

TEST_F(FieldTest, DropListTypeAheadWithPiecesAndRepeats)
{
    auto drop = make("Droplist", 120, 20);
    setRows(*drop, { "Abacus", "abx cd", "Zab cd", "ABCD2", " ab-cd " }, 0);
    drop->setFocus(true);
    type(*drop, "ab*c");
    EXPECT_EQ(lastLine(*drop, -5), "1");
    type(*drop, "d");
    EXPECT_EQ(lastLine(*drop, -5), "2");
    type(*drop, "+");
    EXPECT_EQ(lastLine(*drop, -5), "4");
    type(*drop, "+");
    EXPECT_EQ(lastLine(*drop, -5), "5");
    type(*drop, "-");
    EXPECT_EQ(lastLine(*drop, -5), "4");
    // A character that finds nothing is dropped: "q" then "+" repeats the
    // search for AB*CD.
    type(*drop, "q-");
    EXPECT_EQ(lastLine(*drop, -5), "2");
    EXPECT_EQ(fetchList(*drop).current, 2);
}

TEST_F(FieldTest, DropListPopupShowsOverItsSiblings)
{
    auto drop = make("Droplist", 140, 20);
    HostedField below(m_session, "wobrel", "List", 50);
    ASSERT_TRUE(below.create(10, 40, 140, 80));
    EXTfldval rows;
    makeList(rows, { "under 1", "under 2", "under 3", "under 4", "under 5", "under 6", "under 7" }, 1);
    below.setPrimaryValue(rows);
    setRows(*drop, { "Apple", "Berry", "Cherry", "Date" }, 2);
    drop->mouse(WM_LBUTTONDOWN, 10, 10);
    HWND popup = popupOf(m_session.top(), { drop->window(), below.window() });
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(drop->snapshot(dataFile("droplist_open.png")));
    // Inside the popup, over the list below, the current row's highlight
    // shows (row 2 of the popup).
    const int h = static_cast<int>(rowHeightOf(*drop, popup));
    RECT client {};
    GetClientRect(popup, &client);
    HDC dc = GetDC(popup);
    const COLORREF highlighted = GetPixel(dc, client.right - 10, h + h / 2);
    const COLORREF plain = GetPixel(dc, client.right - 10, 2 * h + h / 2);
    ReleaseDC(popup, dc);
    EXPECT_NE(highlighted, CLR_INVALID);
    EXPECT_NE(highlighted, plain);
}

TEST_F(FieldTest, ComboChoiceGoesIntoTheEditPart)
{
    auto combo = make("Combobox", 140, 20, { { 5030, qlong { 2 } } });
    EXTfldval value;
    makeList(value, { "a|first", "b|second", "c|third", "d|fourth" }, 1);
    combo->setPrimaryValue(value);
    combo->setFocus(true);
    combo->pressKey(qkey(vcDown));
    HWND edit = GetWindow(combo->window(), GW_CHILD);
    HWND popup = popupOf(m_session.top(), { combo->window() });
    ASSERT_NE(popup, nullptr);
    const int h = static_cast<int>(rowHeightOf(*combo, popup));
    // Hover over line 3, then release there: the choice.
    SendMessageW(popup, WM_MOUSEMOVE, 0, at(10, 2 * h + h / 2));
    SendMessageW(popup, WM_LBUTTONUP, 0, at(10, 2 * h + h / 2));
    SendMessageW(popup, WM_LBUTTONDOWN, MK_LBUTTON, at(10, 2 * h + h / 2));
    SendMessageW(popup, WM_LBUTTONUP, 0, at(10, 2 * h + h / 2));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(lastLine(*combo, -5), "3");
    EXPECT_EQ(combo->send(ECM_GETDATACHANGE, 0, 0), 2);
    EXPECT_TRUE(combo->snapshot(dataFile("combo_chosen.png")));
    EXPECT_EQ(combo->getProperty(-501), "0");
    EXPECT_EQ(combo->getProperty(-502), "5");
    std::string text;
    EXPECT_EQ(combo->fetchDataChange(text), 2);
    EXPECT_EQ(text, "third");
    ASSERT_NE(edit, nullptr);
}

TEST_F(FieldTest, ComboTypingChangesOnlyTheTextAndOpeningMatchesIt)
{
    auto combo = make("Combobox", 140, 20, { { -453, qlong { 1 } } });
    EXTfldval value;
    makeList(value, { "ONE", "TWO", "THREE" }, 1);
    combo->setPrimaryValue(value);
    combo->setFocus(true);
    type(*combo, "two");
    std::string text;
    EXPECT_EQ(combo->fetchDataChange(text), 2);
    // $uppercase makes the typed letters upper case.
    EXPECT_EQ(text, "TWO");
    EXPECT_EQ(count(*combo, -5), 0);
    // Opening matches the edit text to row 2; Return chooses it.
    combo->pressKey(qkey(vcDown));
    HWND popup = popupOf(m_session.top(), { combo->window() });
    ASSERT_NE(popup, nullptr);
    combo->pressKey(qkey(vcReturn));
    EXPECT_EQ(lastLine(*combo, -5), "2");
    EXPECT_EQ(combo->fetchDataChange(text), 2);
    EXPECT_EQ(text, "TWO");
}

TEST_F(FieldTest, DropListButtonOpensOnRelease)
{
    for (const qlong dragMode : { 0, 1 }) {
        auto drop = make("Droplist", 120, 20, { { -508, dragMode } });
        setRows(*drop, { "Apple", "Berry", "Cherry" }, 1);
        // A press on the button makes the popup; it is open once the button
        // is released. With $dragmode 1 the press is left to the drag
        // handling and replayed by the release.
        drop->mouse(WM_LBUTTONDOWN, 114, 10);
        HWND popup = popupOf(m_session.top(), { drop->window() });
        EXPECT_EQ(popup != nullptr, dragMode == 0) << dragMode;
        drop->mouse(WM_LBUTTONUP, 114, 10);
        popup = popupOf(m_session.top(), { drop->window() });
        ASSERT_NE(popup, nullptr) << dragMode;
        drop->setFocus(true);
        drop->pressKey(qkey(vcDown));
        drop->pressKey(qkey(vcReturn));
        EXPECT_FALSE(IsWindow(popup));
        EXPECT_EQ(lastLine(*drop, -5), "2");
        drop->destroyField();
    }
}

TEST_F(FieldTest, ComboListNameProperty)
{
    auto combo = make("Combobox", 140, 20);
    EXTfldval value;
    makeList(value, { "one", "two" }, 1);
    combo->setPrimaryValue(value);
    // A name that names no variable gives no choices: the popup is empty.
    EXPECT_TRUE(combo->setProperty(1, widen("nosuchlist")));
    EXPECT_EQ(combo->getProperty(1), "nosuchlist");
    combo->setFocus(true);
    combo->pressKey(qkey(vcDown));
    HWND popup = popupOf(m_session.top(), { combo->window() });
    ASSERT_NE(popup, nullptr);
    RECT rect {};
    GetWindowRect(popup, &rect);
    EXPECT_EQ(rect.bottom - rect.top, 3);
    combo->pressKey(qkey(vcReturn));
    // A value that is not a text is not stored as the name.
    EXPECT_TRUE(combo->setProperty(1, qlong { 5 }));
    EXPECT_EQ(combo->getProperty(1), "nosuchlist");
    // A text primary value is the edit text, not turned into choices.
    combo->setPrimaryText(widen("typed"));
    std::string text;
    combo->setFocus(true);
    EXPECT_EQ(combo->getProperty(-502), "5");
    combo->pressKey(qkey(static_cast<qulong>('!'), 0, 0, 0));
    EXPECT_EQ(combo->fetchDataChange(text), 2);
    EXPECT_EQ(text, "!");
}

// $listname names a list variable of the form, which the combo box reaches
// through the web client's variable lookup: its lines are the choices.
TEST_F(FieldTest, ComboListNameTakesTheChoicesOfTheNamedVariable)
{
    auto combo = make("Combobox", 140, 20);
    EXTfldval sizes;
    makeList(sizes, { "small", "medium", "large" }, 1);
    combo->setVariable("sizes", sizes);
    EXPECT_TRUE(combo->setProperty(1, widen("Sizes")));
    combo->setFocus(true);
    combo->pressKey(qkey(vcDown));
    HWND popup = popupOf(m_session.top(), { combo->window() });
    ASSERT_NE(popup, nullptr);
    const int h = static_cast<int>(rowHeightOf(*combo, popup));
    ASSERT_GT(h, 0);
    RECT rect {};
    GetWindowRect(popup, &rect);
    EXPECT_EQ(rect.bottom - rect.top, 3 * h + 3);
    // Down to the second line; Return puts it into the edit part.
    combo->pressKey(qkey(vcDown));
    combo->pressKey(qkey(vcDown));
    combo->pressKey(qkey(vcReturn));
    std::string text;
    EXPECT_EQ(combo->fetchDataChange(text), 2);
    EXPECT_EQ(text, "medium");
}

TEST_F(FieldTest, ComboChoiceShowsTheStartOfALongText)
{
    auto combo = make("Combobox", 70, 20);
    EXTfldval value;
    makeList(value, { "short", "a rather long choice that does not fit" }, 1);
    combo->setPrimaryValue(value);
    combo->setFocus(true);
    // Opening finds no row equal to the empty edit text; two downs move to
    // row 2.
    for (int i = 0; i < 3; ++i)
        combo->pressKey(qkey(vcDown));
    combo->pressKey(qkey(vcReturn));
    HWND edit = GetWindow(combo->window(), GW_CHILD);
    ASSERT_NE(edit, nullptr);
    // All of it is selected, its start in view.
    EXPECT_EQ(combo->getProperty(-501), "0");
    EXPECT_EQ(combo->getProperty(-502), "38");
    EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
}

// The drop list's own properties: each may be assigned, set without a
// value answers 0, and what get answers after a set. A height outside
// 1-50 lines becomes 5; a negative list column is refused, 0 is the first.
TEST_F(FieldTest, DropListOwnPropertiesAssignAndAnswer)
{
    auto drop = make("Droplist", 120, 22);
    const testsupport::PropertyCase cases[] = {
        { -511, 8, true, "8" }, // lines in the popup
        { -511, 51, true, "5" },
        { -511, 0, true, "5" },
        { 5030, 3, true, "3" }, // the list column shown
        { 5030, 0, true, "1" },
        { 5030, -1, false, "1" },
        { 5030, 40000, true, "32767" },
    };
    testsupport::checkPropertyCases(*drop, cases);
}

// The combo box's properties: the list name is its own (set without a value
// answers 1 and keeps the name, a value that is not a text is not stored),
// the selection and upper case its edit part's, the list column and height
// the drop list's. The edit part keeps its selection while it has the focus.
TEST_F(FieldTest, ComboPropertiesAssignAndAnswer)
{
    auto combo = make("Combobox", 140, 20);
    combo->setPrimaryText(widen("abcdefgh"));
    combo->setFocus(true);
    const testsupport::PropertyCase cases[] = {
        { -501, qlong { 2 }, true, "2" }, // the selection's first character
        { -502, qlong { 5 }, true, "5" }, // and its end
        { -501, qlong { 7 }, true, "7" },
        { -502, qlong { 7 }, true, "7" },
        { -453, qlong { 5 }, true, "1" }, // upper case
        { -453, qlong { 0 }, true, "0" },
        { -511, qlong { 8 }, true, "8" }, // lines in the popup
        { 5030, qlong { 3 }, true, "3" }, // the list column shown
        { 1, widen("nosuchlist"), true, "nosuchlist", 1, 0, 1 }, // the list name
        { 1, qlong { 5 }, true, "nosuchlist", 1, 0, 1 },
    };
    testsupport::checkPropertyCases(*combo, cases);
}
