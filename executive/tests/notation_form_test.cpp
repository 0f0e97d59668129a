// Form and object items on real remote forms: an instance of tulbmain
// connected to a fake host opens a form with two fields, and notation
// paths reach the form, its objects and the host through tulbmain's
// exports.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calculation/calculation.h"
#include "forms/remote_form_fixture.h"
#include "method_assembler.h"
#include "notation/list_notation.h"
#include "notation/notation_calls.h"
#include "notation/notation_form.h"
#include "notation/notation_item.h"
#include "notation_path.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/tulb_notation.h"
#include "values/exec_state.h"

namespace formstest {
namespace {

// Narrows each character to one byte, so it suits the plain ASCII texts compared here.
std::string textOf(fldval& value)
{
    std::string out;
    for (qchar c : textOfValue(value))
        out.push_back(static_cast<char>(c));
    return out;
}

// Opens one form per test and keeps a location that points to it, which the items use to resolve
// their paths.
class NotationFormTest : public RemoteFormTest {
protected:
    // The base class must set up first, since openForm() needs its instance and host. The recorded
    // calls are cleared last, so a test sees just the host calls it causes itself.
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        openForm();
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        m_location.form = m_form;
        m_host.calls.clear();
    }

    // Starts at the item for the form itself and steps down one attribute at a time, each step
    // continuing from the item the last one returned. The caller gets the final item and must pass
    // it to destroyItem. For example, path({ kAttrObjects, kAttrFindByName }) is the find method
    // of the form's object group.
    tNotationItem* path(std::initializer_list<qshort> ids)
    {
        tNotationItem* item = makeFormObjectItem(m_form, nullptr, 0, nullptr, kAttrThisForm);
        for (qshort id : ids)
            item = item->child(m_location, id);
        return item;
    }

    void get(tNotationItem* leaf, fldval& result, std::vector<fldval*> parameters = {}, qlong count = 0)
    {
        // Parameters given as an array are announced by a negative count: one parameter passes -1,
        // two pass -2. Without parameters the array is null and the caller's count goes through, 0
        // by default.
        if (!parameters.empty())
            count = -static_cast<qlong>(parameters.size());
        notationGet(leaf, m_location, 127, 255, parameters.empty() ? nullptr : parameters.data(), count, result, 0);
    }

    // Searches the calls recorded since the list was last cleared, whatever their order or number.
    bool hostAsked(eTULBmess type) const
    {
        for (const HostCall& call : m_host.calls)
            if (call.type == type)
                return true;
        return false;
    }

    tTULBform* m_form = nullptr;
    MethodLocation m_location;
};

TEST_F(NotationFormTest, TimeoutMessageAndRedirectReachTheHost)
{
    tNotationItem* timeout = path({ 946 });
    fldval seconds;
    seconds.setLong(30);
    // Assigning 30 must send the set request to the host. The value is not remembered on the item,
    // which is why the read below asks the host again and gets 60 rather than 30.
    notationAssign(timeout, m_location, seconds, 1);
    EXPECT_TRUE(hostAsked(cTULBhostSetTimeout));
    fldval current;
    get(timeout, current);
    EXPECT_TRUE(hostAsked(cTULBhostGetTimeout));
    EXPECT_EQ(current.getLong(), 60); // the host wrote nothing back

    // The message text is the single parameter. With no second one, the title reaches the host as
    // null, which the fake host records as "<null>".
    tNotationItem* message = path({ 960 });
    fldval text;
    setAsciiValue(text, "Saved");
    fldval result;
    get(message, result, { &text });
    ASSERT_EQ(m_host.shown.size(), 1u);
    EXPECT_EQ(m_host.shown[0].title, "<null>");
    EXPECT_EQ(m_host.shown[0].text, "Saved");

    tNotationItem* redirect = path({ 964 });
    fldval url;
    // The address holds two quotes, and both must arrive as %22 while the rest stays unchanged.
    // The host call carries three texts, of which the address is the first.
    setAsciiValue(url, "http://h/\"x\"");
    get(redirect, result, { &url });
    // The flag guards against a loop that finds no redirect call and so checks nothing.
    bool redirected = false;
    for (const HostCall& call : m_host.calls)
        if (call.type == cTULBhostRedirect) {
            redirected = true;
            ASSERT_EQ(call.texts.size(), 3u);
            EXPECT_EQ(call.texts[0], "http://h/%22x%22");
        }
    EXPECT_TRUE(redirected);
    for (tNotationItem* item : { timeout, message, redirect })
        destroyItem(item);
}

TEST_F(NotationFormTest, ObjectsOfTheFormByNameAndTheirNames)
{
    // The later check uses index 1, so the form must have exactly its two objects before anything
    // is looked up.
    ASSERT_EQ(m_form->children().size(), 2u);
    tNotationItem* find = path({ kAttrObjects, kAttrFindByName });
    fldval name;
    // The object is named "gadget", so the upper case text also proves that the search ignores
    // case.
    setAsciiValue(name, "GADGET");
    fldval found;
    get(find, found, { &name });
    tNotationItem* item = itemOfValue(found);
    // The find method answers with a value that holds an item, not with text or a number. The item
    // remains part of found, so the test compares the object inside it and works on a clone for
    // further steps.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(static_cast<tFormObjectItem*>(item)->object, m_form->children()[1]);
    // Its name (attribute 1) is the object's name.
    tNotationItem* nameStep = deepClone(item)->child(m_location, kAttrName);
    fldval itemName;
    get(nameStep, itemName);
    EXPECT_EQ(textOf(itemName), "gadget");
    // Destroys the clone with its name step; the item inside found is left to found.
    destroyItem(nameStep);

    // A name that matches no object gives a value without an item, and the same find item can be
    // used again for this second search.
    fldval missing;
    setAsciiValue(missing, "nothing");
    fldval none;
    get(find, none, { &missing });
    EXPECT_EQ(itemOfValue(none), nullptr);
    destroyItem(find);
}

TEST_F(NotationFormTest, ComponentPropertiesAndMethodsByNameAndNumber)
{
    // Compiles a calculation to its byte form and evaluates it at the test's location. The lambda
    // returns nothing so that ASSERT_TRUE may be used in it; a failed compile leaves the lambda
    // but not the test.
    const auto run = [&](const char* text, fldval& result) {
        methodasm::Bytes stream;
        std::string error;
        ASSERT_TRUE(methodasm::compileCalculation(text, stream, error)) << error;
        EXPECT_EQ(calcValue(m_location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0)
            << text;
    };
    // $text of the entry's component, set and read by name.
    tNotationItem* text = nullptr;
    {
        methodasm::Bytes bytes;
        std::string error;
        ASSERT_TRUE(methodasm::compileNotationPath("[77].[151].\"entry\".$text", bytes, error)) << error;
        // notationFromBytes reads from this offset, so it starts at 0 for a stream that holds one
        // path.
        qlong position = 0;
        ASSERT_TRUE(notationFromBytes(text, m_location, bytes.data(), position, static_cast<qlong>(bytes.size())));
    }
    fldval hello;
    setAsciiValue(hello, "hello");
    // The value goes out through the item and is read back through the same one, so the step $text
    // must resolve to the component's property in both directions.
    notationAssign(text, m_location, hello, 0);
    fldval read;
    get(text, read);
    EXPECT_EQ(textOf(read), "hello");
    destroyItem(text);
    // $double (method 5002) by number and by name.
    fldval doubled;
    run("~[77].[151].\"entry\".[5002].(21)", doubled);
    // Doubling 21 gives 42. The call by name below uses 4 and expects 8, so a result left over
    // from this call could not pass.
    EXPECT_EQ(doubled.getLong(), 42);
    fldval byName;
    run("~[77].[151].\"entry\".$double.(4)", byName);
    EXPECT_EQ(byName.getLong(), 8);
}

TEST_F(NotationFormTest, BuiltInPropertiesByName)
{
    // The entry's component names $text and $font itself; $left, $visible
    // and the rest are the object's built-in properties, found by name
    // whatever the case.
    const auto item = [&](const char* text) {
        methodasm::Bytes bytes;
        std::string error;
        EXPECT_TRUE(methodasm::compileNotationPath(text, bytes, error)) << error;
        // Stays null if no item is built, which the loop below checks before using the item.
        // EXPECT is used in this lambda because ASSERT cannot return from one that yields a value.
        tNotationItem* found = nullptr;
        qlong position = 0;
        EXPECT_TRUE(notationFromBytes(found, m_location, bytes.data(), position, static_cast<qlong>(bytes.size())));
        return found;
    };
    // Children are in definition order, so index 0 is the entry that the paths name.
    tTULBobj* entry = m_form->children()[0];
    struct Case {
        const char* path;
        qlong set;
        qlong read;
    };
    // The names mix lower case, upper case and capitals on purpose. Hiding the object with
    // $visible 0 also matters later, where the window itself is checked.
    const Case cases[] = {
        { "[77].[151].\"entry\".$left", 25, 25 },
        { "[77].[151].\"entry\".$TOP", 30, 30 },
        { "[77].[151].\"entry\".$Width", 80, 80 },
        { "[77].[151].\"entry\".$visible", 0, 0 },
        { "[77].[151].\"entry\".$forecolor", 255, 255 },
    };
    // Sets each property and reads it back through the same item. The values stay set after the
    // loop, and the reads by number below depend on them.
    for (const Case& c : cases) {
        tNotationItem* property = item(c.path);
        ASSERT_NE(property, nullptr) << c.path;
        fldval value;
        value.setLong(c.set);
        notationAssign(property, m_location, value, 1);
        fldval read;
        get(property, read);
        EXPECT_EQ(read.getLong(), c.read) << c.path;
        destroyItem(property);
    }
    // The same properties by number.
    const auto byNumber = [&](qshort number) {
        // Reads straight from tulbmain's export instead of through an item, so a property set by
        // name is confirmed by a second route. A return of 1 means the property was found.
        fldval value;
        EXPECT_EQ(TULB_GetProperty(m_form, entry, number, nullptr, &value), 1);
        return value.getLong();
    };
    // Number 402 gives the 25 set through $left, 401 the 30 set through $TOP, and 404 the 80 set
    // through $Width.
    EXPECT_EQ(byNumber(402), 25);
    EXPECT_EQ(byNumber(401), 30);
    EXPECT_EQ(byNumber(404), 80);
    EXPECT_EQ(byNumber(446), 0);
    // The stored property alone would not prove much; the window must really be hidden too.
    EXPECT_FALSE(IsWindowVisible(entry->window()));

    tNotationItem* name = item("[77].[151].\"entry\".$name");
    fldval entryName;
    get(name, entryName);
    EXPECT_EQ(textOf(entryName), "entry");
    destroyItem(name);

    // The component's own $text still goes to the component.
    m_log.clear();
    tNotationItem* text = item("[77].[151].\"gadget\".$text");
    fldval hello;
    setAsciiValue(hello, "hello");
    notationAssign(text, m_location, hello, 0);
    fldval read;
    get(text, read);
    EXPECT_EQ(textOf(read), "hello");
    // The text read back could come from either side. The "setprop" entry in the log, cleared just
    // before, shows that the component itself received the assignment.
    EXPECT_NE(m_log.text().find("setprop"), std::string::npos);
    destroyItem(text);

    // A name neither knows sets nothing.
    EXPECT_EQ(TULB_SetProperty(m_form, entry, 0, &hello, &hello), 0);
}

TEST_F(NotationFormTest, AnItemOfADeletedFormAnswersNeutrally)
{
    tNotationItem* timeout = path({ 946 });
    // Deleting the instance takes its form with it, so the item and m_location now hold a pointer
    // to a form that is gone. The item must notice this before using it.
    TULB_Delete(m_inst);
    // Puts a new instance in m_inst, so the member does not keep pointing to the deleted one.
    m_inst = TULB_Create(nullptr, m_hostWindow, nullptr);
    // Drops the calls made while deleting and creating, so the empty list checked at the end
    // speaks for the assignment and the read alone.
    m_host.calls.clear();
    fldval seconds;
    seconds.setLong(90);
    notationAssign(timeout, m_location, seconds, 1);
    fldval result;
    get(timeout, result);
    // The read gives an ordinary character value instead of failing, and neither the assignment
    // nor the read reaches the host.
    EXPECT_EQ(result.type, fftCharacter);
    EXPECT_TRUE(m_host.calls.empty());
    destroyItem(timeout);
}

// Unlike NotationFormTest it opens no form by itself. Each test sends its own connect result,
// because the instance variables differ between tests.
class NotationListVariableTest : public RemoteFormTest { };

TEST_F(NotationListVariableTest, AListInstanceVariableGrowsThroughNotation)
{
    // Variables: Name (character), Lines (a list of one character column).
    const FlatList definitions = listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
        { std::string("Lines"), qlong { 2 }, qlong { fftList } },
        { std::string("Empty"), qlong { 2 }, qlong { fftList } } });
    // One row holds the values of all variables, in the order of the definition rows: "Ann" for
    // Name, a list with one line for Lines, and an empty list for Empty.
    const FlatList values = listOf({ { std::string("Ann"), listOf({ { std::string("zero") } }), listOf({}) } });
    // The connect result opens the form. Its last line carries the form definition, then the
    // values, then the variable definitions.
    respond(cTULBmessConnectResult,
        {
            { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
            { qlong { 4 }, qlong { 1 }, formDefinition(), values, definitions },
        });
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    MethodLocation location;
    location.form = form;
    const auto run = [&](const char* text, fldval& result) {
        methodasm::Bytes stream;
        std::string error;
        ASSERT_TRUE(methodasm::compileCalculation(text, stream, error)) << error;
        EXPECT_EQ(calcValue(location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0)
            << text;
    };
    fldval count;
    // The count is 1 from the line "zero" sent with the form, and 2 after one line is added.
    // Reading it by a new calculation shows that the addition reached the variable and not a
    // temporary copy.
    run("~[77].[146].\"Lines\".[620]", count);
    EXPECT_EQ(count.getLong(), 1);
    fldval added;
    run("~[77].[146].\"Lines\".[44].('one')", added);
    run("~[77].[146].\"Lines\".[620]", count);
    EXPECT_EQ(count.getLong(), 2);
    // A list variable without a list yet takes lines too.
    run("~[77].[146].\"Empty\".[44]", added);
    // Empty started without lines, so the one added without a value makes the count 1.
    run("~[77].[146].\"Empty\".[620]", count);
    EXPECT_EQ(count.getLong(), 1);
}

// Lines added to a list instance variable (with no value, with another
// instance variable's value, with a literal and with the values of
// expressions), removed, merged in and cleared go into the form's own
// list, and leave the list, its current line, a copy of it held elsewhere
// and the form's change marks as the copy and write-back leaves them.
TEST_F(NotationListVariableTest, ListChangedInPlaceLeavesTheVariableAndItsMarksAsTheCopyDoes)
{
    // Plays the whole scenario once, in a session of its own, and returns what it observed as
    // eight texts. It runs with in-place changes off and then on, and the two results must be
    // equal. The order of the texts matters, since the checks at the end pick them by index.
    const auto run = [this](bool inPlace) {
        setListChangeInPlace(inPlace);
        SetUp();
        const FlatList definitions = listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
            { std::string("Lines"), qlong { 2 }, qlong { fftList } } });
        const FlatList values = listOf({ { std::string("Ann"), listOf({ { std::string("zero") } }) } });
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, formDefinition(), values, definitions },
            });
        std::vector<std::string> out;
        tTULBform* form = m_inst->forms().front();
        EXPECT_NE(form, nullptr);
        // A lambda that returns a value cannot use ASSERT, so the missing form is reported above
        // and the run ends here with an empty result.
        if (!form)
            return out;
        MethodLocation location;
        location.form = form;
        const auto calculate = [&](const char* text) {
            methodasm::Bytes stream;
            std::string error;
            EXPECT_TRUE(methodasm::compileCalculation(text, stream, error)) << error;
            fldval result;
            EXPECT_EQ(calcValue(location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0)
                << text;
            return textOf(result);
        };
        // Walks the linked entries of the form's variables and writes each as column:kind/state,
        // so two runs can be compared as plain text.
        const auto marks = [&] {
            std::string text;
            for (TULBivarRef* entry = form->variables().entries(); entry; entry = entry->next)
                text += " " + std::to_string(entry->column) + ":" + std::to_string(entry->kind) + "/"
                    + std::to_string(entry->state);
            return text;
        };
        out.push_back("marks before" + marks());
        // A copy of the list held elsewhere shares its rows.
        tVarRef lines;
        // Column 2 is Lines, the second row of the definitions.
        lines.location = location;
        lines.scope = kScopeInstance;
        lines.column = 2;
        // Held through all the changes below. Since it shares the rows, an in-place change that
        // failed to separate them first would show up here; the copy must still read just "zero".
        fldval copy;
        lines.read(copy);
        // Starting from "zero", the five adds append an empty text, "Ann", "it's", "0" and
        // "Ann-x". The sum of two words is 0 because + adds numbers.
        calculate("~[77].[146].\"Lines\".[44]");
        calculate("~[77].[146].\"Lines\".[44].(I1)");
        calculate("~[77].[146].\"Lines\".[44].('it''s')");
        calculate("~[77].[146].\"Lines\".[44].('one' + 'two')");
        calculate("~[77].[146].\"Lines\".[44].(concatenate(I1, '-', 'x'))");
        calculate("~[77].[146].\"Lines\".[46].(2, concatenate('after ', I1))");
        calculate("~[77].[146].\"Lines\".[45].(I1, I1)"); // no such line: nothing added
        out.push_back("marks after adds" + marks());
        out.push_back("current " + calculate("~[77].[146].\"Lines\".[622]"));
        // The expression gives 4, which removes the line "Ann" and leaves six.
        calculate("~[77].[146].\"Lines\".[49].(1 + 3)");
        calculate("~[77].[146].\"Lines\".[49].(99)"); // no such line: nothing removed
        // Merges the list into itself, so the source is the very list being changed. Six lines
        // must become exactly twelve; reading lines while they are being appended would not end
        // there.
        calculate("~[77].[146].\"Lines\".[635].(~[77].[146].\"Lines\", 0, 0)");
        out.push_back("current " + calculate("~[77].[146].\"Lines\".[622]"));
        // Reads the same column from two places: null stands for the variable as it is now, and
        // &copy for the list read before the changes.
        for (fldval* held : { static_cast<fldval*>(nullptr), &copy }) {
            fldval now;
            if (!held)
                lines.read(now);
            lsttype* list = held ? held->data.list : now.data.list;
            std::string text = list ? "lines:" : "no list";
            for (qlong row = 1; list && row <= list->rowCnt(); ++row) {
                fldval cell;
                list->getColVal(row, 1, fftCharacterArgument, 255, cell);
                text += " " + textOf(cell);
            }
            out.push_back(text);
        }
        out.push_back("count " + calculate("~[77].[146].\"Lines\".[620]"));
        calculate("~[77].[146].\"Lines\".[627].()");
        // The marks are taken again after clearing, so the last text covers both the count and the
        // change marks.
        out.push_back("cleared " + calculate("~[77].[146].\"Lines\".[620]") + marks());
        // Lets go of the held list while the session it came from still exists.
        copy.reset();
        TearDown();
        // The switch is shared beyond this test, so in-place changes are turned back on for
        // whatever runs next.
        setListChangeInPlace(true);
        return out;
    };
    // The test framework has already set up a session, and run() calls SetUp itself. This one is
    // ended first so that the two do not overlap.
    TearDown();
    const qulong before = listChangesInPlace();
    const std::vector<std::string> copied = run(false);
    // With the switch off, no change may be counted as done in place. Otherwise both runs might
    // take the same path and their equality would prove nothing.
    EXPECT_EQ(listChangesInPlace(), before);
    const std::vector<std::string> inPlace = run(true);
    // The script has eleven changing calls: five adds, one insert after a line, one insert before,
    // two removals, one merge and one clear. The two that name no existing line count as well.
    EXPECT_EQ(listChangesInPlace(), before + 11);
    EXPECT_EQ(inPlace, copied);
    ASSERT_EQ(copied.size(), 8u);
    EXPECT_EQ(copied[4], "lines: zero  after Ann it's 0 Ann-x zero  after Ann it's 0 Ann-x");
    EXPECT_EQ(copied[5], "lines: zero");
    EXPECT_EQ(copied[6], "count 12");
    // Clearing must leave the marks as the adds left them, so the text after "marks after adds" is
    // reused as the expected ending.
    EXPECT_EQ(copied[7], "cleared 0" + copied[1].substr(std::string("marks after adds").size()));
    // Makes sure the adds really change the marks; if they did not, comparing marks between the
    // runs would show nothing.
    EXPECT_NE(copied[0], copied[1]);
    // Gives the framework's own TearDown a session to end, since the last run() has already closed
    // its own.
    SetUp();
}

// The functions whose arguments are items: a cell at a line and at the
// column a path names, a column's total, and the text of an item.
TEST_F(NotationListVariableTest, FunctionsTakeTheirListsAndColumnsFromItems)
{
    // Nums has three lines: 2 and "a", 3 and "b", 5 and "c". The columns are sent without names,
    // and the paths below reach them as C1 and C2.
    const FlatList definitions = listOf({ { std::string("Nums"), qlong { 2 }, qlong { fftList } } });
    const FlatList values = listOf({ { listOf({ { qlong { 2 }, std::string("a") }, { qlong { 3 }, std::string("b") },
        { qlong { 5 }, std::string("c") } }) } });
    respond(cTULBmessConnectResult,
        {
            { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
            { qlong { 4 }, qlong { 1 }, formDefinition(), values, definitions },
        });
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    MethodLocation location;
    location.form = form;
    struct Case {
        const char* calculation;
        const char* expected;
    };
    const Case cases[] = {
        { "listCell(~[77].[146].\"Nums\", 2, ~[77].[146].\"Nums\".\"C2\")", "b" },
        { "listCell(~[77].[146].\"Nums\", 3, ~[77].[146].\"Nums\".\"C1\")", "5" },
        { "listCell(~[77].[146].\"Nums\", 3, 2)", "c" },
        // Past the last line, and without a column: nothing.
        { "listCell(~[77].[146].\"Nums\", 4, 2)", "" },
        { "listCell(~[77].[146].\"Nums\", 2)", "0" },
        { "listTotal(~[77].[146].\"Nums\", ~[77].[146].\"Nums\".\"C1\")", "10" },
        // No line is selected; a pseudo-column other than 516 totals 0.
        { "listTotal(~[77].[146].\"Nums\", 516)", "0" },
        { "listTotal(~[77].[146].\"Nums\", 514)", "0" },
        { "itemName(~[77].[146].\"Nums\")", "$clientnotation.[77].[146].Nums" },
        // A path left unresolved names its steps as text, never their
        // compiled bytes: a call step adds nothing, a computed name the
        // name it builds.
        { "itemName(~[77].[146].[41].(1))", "$clientnotation.[77].[146].[41]" },
        { "itemName(~[77].[146].[41].{Ab[2 + 3]})", "$clientnotation.[77].[146].[41].Ab5" },
        // A value from no item has no name.
        { "itemName(5)", "" },
    };
    for (const Case& c : cases) {
        // Adds the calculation to each failure message in this pass, since the checks share the
        // same lines for all cases.
        SCOPED_TRACE(c.calculation);
        methodasm::Bytes stream;
        std::string error;
        ASSERT_TRUE(methodasm::compileCalculation(c.calculation, stream, error)) << error;
        fldval result;
        EXPECT_EQ(calcValue(location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0);
        EXPECT_EQ(textOf(result), c.expected);
    }
}

// A list instance variable whose reference column refers to another of its
// own cells: a write through the reference lands in the variable, not
// undone by the copy the write through the reference cell started from.
TEST_F(NotationListVariableTest, AWriteThroughAReferenceIntoTheSameListLands)
{
    const FlatList definitions = listOf({ { std::string("Nums"), qlong { 2 }, qlong { fftList } } });
    const FlatList values = listOf({ { listOf({ { qlong { 2 } }, { qlong { 3 } } }) } });
    respond(cTULBmessConnectResult,
        {
            { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
            { qlong { 4 }, qlong { 1 }, formDefinition(), values, definitions },
        });
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    MethodLocation location;
    location.form = form;
    // Sets the shared current location as well as the local one. It outlasts this test, so the
    // last line resets it rather than leave a pointer to this form.
    currentLocation() = location;
    const auto item = [&](const char* text) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(methodasm::compileNotationPath(text, bytes, error)) << error;
        tNotationItem* made = nullptr;
        qlong position = 0;
        EXPECT_TRUE(notationFromBytes(made, location, bytes.data(), position, static_cast<qlong>(bytes.size())));
        return made;
    };
    // Returns the result as a number, so a cell holding a reference is judged by the value it
    // leads to.
    const auto calculate = [&](const char* text) {
        methodasm::Bytes stream;
        std::string error;
        EXPECT_TRUE(methodasm::compileCalculation(text, stream, error)) << error;
        fldval result;
        EXPECT_EQ(calcValue(location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0);
        return result.getLong();
    };
    // A field reference column; line 1's cell refers to line 2's C1.
    calculate("~[77].[146].\"Nums\".[624].[44].('ref', 32)");
    fldval reference;
    setItemReference(reference, item("[77].[146].\"Nums\".[41].(2).[40].('C1')"), true);
    tNotationItem* cell = item("[77].[146].\"Nums\".[41].(1).[40].('ref')");
    // Assigning a reference stores the reference in the cell itself. Reading the cell then gives
    // the 3 it points to.
    notationAssign(cell, location, reference, 0);
    EXPECT_EQ(calculate("~[77].[146].\"Nums\".[41].(1).[40].('ref')"), 3);
    fldval eight;
    eight.setLong(8);
    notationAssign(cell, location, eight, 0);
    destroyItem(cell);
    EXPECT_EQ(calculate("~[77].[146].\"Nums\".[41].(2).[40].('C1')"), 8);
    EXPECT_EQ(calculate("~[77].[146].\"Nums\".[41].(1).[40].('ref')"), 8);
    currentLocation() = MethodLocation {};
}

// 626 with variables as parameters clears the list and defines a column
// for each, with its type (and its name where the variable row has one).
TEST_F(NotationListVariableTest, ColumnsFromVariables)
{
    const FlatList definitions = listOf({ { std::string("Name"), qlong { 2 }, qlong { fftCharacter } },
        { std::string("Count"), qlong { 2 }, qlong { fftInteger } },
        { std::string("Nums"), qlong { 2 }, qlong { fftList } } });
    // Nums begins with two lines in one column, so both the old lines and the old column must be
    // gone after the call.
    const FlatList values
        = listOf({ { std::string("Ann"), qlong { 3 }, listOf({ { qlong { 2 } }, { qlong { 3 } } }) } });
    respond(cTULBmessConnectResult,
        {
            { qlong { 1 }, qlong { 5 }, qlong { 6 } },
            { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
            { qlong { 4 }, qlong { 1 }, formDefinition(), values, definitions },
        });
    tTULBform* form = m_inst->forms().front();
    ASSERT_NE(form, nullptr);
    MethodLocation location;
    location.form = form;
    const auto run = [&](const char* text) {
        methodasm::Bytes stream;
        std::string error;
        EXPECT_TRUE(methodasm::compileCalculation(text, stream, error)) << error;
        fldval result;
        EXPECT_EQ(calcValue(location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0)
            << text;
        return textOf(result);
    };
    // I1 and I2 are the first two variables, Name and Count. They serve as column definitions here
    // and not as values: the list has two columns and no lines afterwards.
    EXPECT_EQ(run("~[77].[146].\"Nums\".[626].(I1, I2)"), "YES");
    EXPECT_EQ(run("~[77].[146].\"Nums\".[623]"), "2");
    EXPECT_EQ(run("~[77].[146].\"Nums\".[620]"), "0");
    // Fills both new columns at once. Reading 7 back from column 2 shows that the second variable
    // became the second column.
    run("~[77].[146].\"Nums\".[44].('Bo', 7)");
    EXPECT_EQ(run("~[77].[146].\"Nums\".[620]"), "1");
    EXPECT_EQ(run("listCell(~[77].[146].\"Nums\", 1, 2)"), "7");
}

// A form whose own methods (method table line 1, class index 0) hold
// method 300 (kind 0), which returns 42, and method 301, which calls
// itself through notation without end.
FlatList definitionWithMethod()
{
    // Checked with EXPECT because this function returns a value. An assembly error would otherwise
    // surface later as a method that answers nothing.
    const methodasm::Assembly assembly = methodasm::assembleMethod("Set return value 42\n");
    EXPECT_EQ(assembly.error, "");
    const methodasm::Assembly itself = methodasm::assembleMethod("Set return value ~[77].[301] + 1\n");
    EXPECT_EQ(itself.error, "");
    // Builds one row of the method list. Indexes count from 0 while column numbers count from 1,
    // so line[6] is column 7, which holds the method number, and line[7] holds the kind. Cells not
    // set stay empty.
    const auto methodLine = [](const char* name, const methodasm::Assembly& code, qlong number) {
        std::vector<Cell> line(10);
        line[0] = std::string(name);
        // Column 3 holds the method's command bytes.
        line[2] = Bytes(code.bytes.begin(), code.bytes.end());
        line[6] = number;
        line[7] = qlong { 0 };
        return line;
    };
    // One table line with both methods in its nested list, so 300 and 301 are methods of the same
    // class.
    const FlatList table = listOf({ { qlong { 0 }, qlong { 0 },
        listOf({ methodLine("answer", assembly, 300), methodLine("itself", itself, 301) }) } });
    std::vector<Cell> attributes(48);
    attributes[8] = qlong { 300 };
    attributes[10] = qlong { 200 };
    const FlatList objects = listOf({
        { qlong { 11 }, std::string("entry"), {}, {}, attributeRow("Name", 10, 10, "Thing") },
    });
    return listOf({ { {}, {}, listOf({ attributes }), objects, table } });
}

// Adds what a method needs to run: an execution state, a thread and a calling frame on it. The
// tests can then check that the thread is back at this frame after the call.
class NotationMethodTest : public RemoteFormTest {
protected:
    void SetUp() override
    {
        RemoteFormTest::SetUp();
        // The session reports calculation errors (option bit 1 of c6).
        respond(cTULBmessConnectResult,
            {
                { qlong { 1 }, qlong { 5 }, qlong { 6 }, qlong { 0 }, {}, qlong { 2 } },
                { qlong { 8 }, ListCellValue { { { "Liberation Sans" } } } },
                { qlong { 4 }, qlong { 1 }, definitionWithMethod(), variableValues(), variableDefinitions() },
            });
        m_form = m_inst->forms().front();
        ASSERT_NE(m_form, nullptr);
        // Made current before the thread is created, and taken back in TearDown, because m_state
        // lives no longer than the test object.
        setCurrentExecState(&m_state);
        // Threads run once the task definitions have come.
        executiveProcess().taskDefinitions = new crbtype(nullptr);
        m_thread = createThread();
        ASSERT_NE(m_thread, nullptr);
        MethodLocation where;
        where.form = m_form;
        // The caller's frame has empty code; it just stands for a method that is running on the
        // form. Its own location is used by the tests, so calls start from that frame's place.
        m_frame = createFrame(where, std::make_unique<tMethodCode>());
        ASSERT_NE(m_frame, nullptr);
        pushFrame(m_thread, m_frame);
        m_location = m_frame->location;
    }
    void TearDown() override
    {
        // The order reverses SetUp: the thread goes first, while the task definitions, the
        // execution state and the form still exist. The global pointer is cleared after the delete
        // so that nothing later finds freed memory.
        destroyThread(m_thread);
        delete executiveProcess().taskDefinitions;
        executiveProcess().taskDefinitions = nullptr;
        setCurrentExecState(nullptr);
        RemoteFormTest::TearDown();
    }

    tExecState m_state;
    tMethodThread* m_thread = nullptr;
    // Belongs to the thread once pushed, so TearDown does not destroy it separately.
    tMethodFrame* m_frame = nullptr;
    tTULBform* m_form = nullptr;
    MethodLocation m_location;
};

TEST_F(NotationMethodTest, AClientMethodAnswersTheAttribute)
{
    tNotationItem* leaf = makeFormObjectItem(m_form, nullptr, 0, nullptr, kAttrThisForm)->child(m_location, 300);
    fldval result;
    notationGet(leaf, m_location, 127, 255, nullptr, -999, result, 0);
    EXPECT_EQ(result.getLong(), 42);
    // The method's frame must be gone again after the call, leaving the caller's on top with no
    // error waiting.
    EXPECT_EQ(m_thread->top, m_frame);
    EXPECT_EQ(m_thread->pendingError, 0);
    destroyItem(leaf);
}

TEST_F(NotationMethodTest, NestingTooDeepIsAReportedError)
{
    tNotationItem* leaf = makeFormObjectItem(m_form, nullptr, 0, nullptr, kAttrThisForm)->child(m_location, 300);
    // Starts at the limit, so the first call is already one too many. Method 300 would answer 42;
    // a character value instead shows that it did not run.
    m_thread->nesting = kMaxNotationNesting;
    fldval result;
    notationGet(leaf, m_location, 127, 255, nullptr, -999, result, 0);
    EXPECT_EQ(result.type, fftCharacter);
    EXPECT_EQ(m_thread->pendingError, kFatalErrorOffset + kErrorNotationNesting);
    EXPECT_EQ(m_thread->top, m_frame);
    // Puts the counter back, since no nested call is really open on this thread.
    m_thread->nesting = 0;
    destroyItem(leaf);
}

TEST_F(NotationMethodTest, AMethodCallingItselfThroughNotationEndsWithAnError)
{
    // Method 301 needs its own result before it can add 1, so no level can finish and the run can
    // end just through a limit.
    tNotationItem* leaf = makeFormObjectItem(m_form, nullptr, 0, nullptr, kAttrThisForm)->child(m_location, 301);
    fldval result;
    notationGet(leaf, m_location, 127, 255, nullptr, -999, result, 0);
    // Each level keeps its operands on the shared calculation stack, which
    // overflows before the nesting cap is reached: either ends the run
    // with a reported error, and the caller's frame is back on top.
    EXPECT_TRUE(m_thread->lastError == kFatalErrorOffset + kErrorNotationNesting
        || m_thread->lastError == kFatalErrorOffset + kCalcErrorStack)
        << m_thread->lastError;
    // Stopping is not enough: the error must also have been passed on to the session's reporting,
    // which SetUp switched on in the connect result.
    EXPECT_FALSE(m_thread->reportedErrors.empty());
    EXPECT_EQ(m_thread->top, m_frame);
    destroyItem(leaf);
}

} // namespace
} // namespace formstest
