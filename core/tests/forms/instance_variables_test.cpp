// Instance variables of a form: name resolution, values from the server,
// change tracking and the changed-data rows that go with the next request.

#include "forms/instance_variables.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "value_test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One call of addChange, with the value and selection already turned to text. A whole row can then
// be compared and printed without keeping the field values it came from.
struct Change {
    qlong code;
    qlong form;
    qlong identifier;
    std::string value;
    std::string selection;
    bool operator==(const Change&) const = default;
};

// GoogleTest prints a Change through this operator when a comparison fails, so the message shows
// all five parts of the row.
std::ostream& operator<<(std::ostream& out, const Change& c)
{
    return out << "[" << c.code << ", " << c.form << ", " << c.identifier << ", " << c.value << ", " << c.selection
               << "]";
}

// Reads the value as text whatever its type, so an integer 12 compares as "12" and the tests need
// no case for each type.
std::string textOf(fldval& value)
{
    str255 text;
    value.getText(text, qfalse);
    return valuetest::utf8(text);
}

// A selection value: one digit per row from row 0.
std::string bitsOf(fldval& selection)
{
    qlong length = 0;
    qbyte* bytes = selection.getData(length);
    std::string out;
    for (qlong i = 0; bytes && i < length; ++i)
        out += bytes[i] ? '1' : '0';
    return out;
}

// Stands in for the request that takes the changed rows. Clearing accept makes it turn every row
// down, so a test can see what storeChanges does when nothing was taken.
class RecordingSink : public IvarChangeSink {
public:
    std::vector<Change> rows;
    bool accept = true;
    bool addChange(qlong code, qlong formNumber, qlong identifier, fldval& value, fldval* selection) override
    {
        // Refuses before recording, so a refused row leaves no trace in rows.
        if (!accept)
            return false;
        // A missing selection is recorded as an empty string, the same as a selection with no
        // data.
        rows.push_back({ code, formNumber, identifier, textOf(value), selection ? bitsOf(*selection) : "" });
        return true;
    }
};

void putText(lsttype& list, qlong row, qshort column, const char* text)
{
    fldval value;
    value.setChar(valuetest::text(text), 0);
    list.putColVal(row, column, value);
}

void putLong(lsttype& list, qlong row, qshort column, qlong number)
{
    fldval value;
    value.setLong(number);
    list.putColVal(row, column, value);
}

// Amount (integer, scope 2), Name (character, scope 2), Lines (list without
// definition, scope 2), Hidden (integer, scope 0).
class InstanceVariablesTest : public ::testing::Test {
protected:
    // Takes two steps: the definitions are set first without values, then an empty value is given
    // so that the row exists. Only after that can a variable be looked up and filled.
    void SetUp() override
    {
        lsttype definitions(listOrdinary);
        // Only the name in column 1 is text. Columns 4 and 5 are left without a value.
        for (ffttype type : { fftCharacter, fftInteger, fftInteger, fftInteger, fftInteger, fftInteger })
            definitions.addCol(type, 0, 0, nullptr);
        const struct {
            const char* name;
            qlong scope;
            ffttype type;
        } lines[] = { { "Amount", 2, fftInteger }, { "Name", 2, fftCharacter }, { "Lines", 2, fftList },
            { "Hidden", 0, fftInteger } };
        for (const auto& line : lines) {
            definitions.addRow();
            const qlong row = definitions.rowCnt();
            putText(definitions, row, 1, line.name);
            putLong(definitions, row, 2, line.scope);
            putLong(definitions, row, 3, line.type);
            putLong(definitions, row, 6, row);
        }
        ASSERT_TRUE(m_vars.setValues(nullptr, &definitions));
        fldval none;
        none.setEmpty(fftBinary, 0);
        ASSERT_TRUE(m_vars.setValues(&none, nullptr)); // the empty row of the definitions
        ASSERT_NE(m_vars.row(), nullptr);
        ASSERT_EQ(m_vars.row()->colCnt(), 4);
        // Amount starts at 12 in every test; the test of the sent rows expects this value.
        fldval amount;
        amount.setLong(12);
        m_vars.setValue(*m_vars.findByNumber(1), amount);
    }

    // A list of three lines of two columns for Lines, line 2 current.
    void giveLinesAList(bool selectSecond = false)
    {
        // The list is allocated here but not deleted here: it is handed over through setList
        // below.
        auto* list = new lsttype(listOrdinary);
        list->addCol(fftCharacter, 0, 0, nullptr);
        list->addCol(fftInteger, 0, 0, nullptr);
        for (qlong line = 1; line <= 3; ++line) {
            list->addRow();
            putText(*list, line, 1, ("line " + std::to_string(line)).c_str());
            putLong(*list, line, 2, line * 10);
        }
        list->setCurRow(2);
        if (selectSecond)
            list->selectRow(2, qtrue, qfalse);
        fldval value;
        value.setList(list, qtrue, qfalse);
        ASSERT_TRUE(m_vars.setValue(*m_vars.findByNumber(3), value));
    }

    std::string valueOf(const char* name)
    {
        TULBivarRef* entry = m_vars.findByName(valuetest::text(name), 0);
        fldval value;
        if (!entry || !m_vars.getValue(*entry, value))
            return "<none>";
        return textOf(value);
    }

    InstanceVariables m_vars;
};

TEST_F(InstanceVariablesTest, NamesResolveToColumnsAndPaths)
{
    // The expected text is the column number, or the column and the part joined by a dot: Lines is
    // column 3, so Lines.C2 gives "3.2". At this point Lines holds no list yet, so its parts are
    // limited only by the fixed bound of 400.
    const struct {
        const char* name;
        qlong lowestScope;
        const char* expected; // "" when no entry
    } cases[] = {
        { "Amount", 0, "1" },
        { "amount", 2, "1" },
        { "$cinst.Name", 0, "2" },
        { "$CINST.name", 0, "2" },
        { "$ctask.Name", 0, "" },
        { "2", 0, "2" },
        { "4", 0, "4" },
        { "5", 0, "" },
        { "Hidden", 0, "4" },
        { "Hidden", 1, "" }, // below the lowest scope
        { "Lines.C2", 0, "3.2" },
        { "Lines.c400", 0, "3.400" },
        { "Lines.C401", 0, "" }, // beyond a list without definition
        { "Lines.0", 0, "" },
        { "Name.C2", 0, "" }, // not a list
        { "Nothing", 0, "" },
        { "", 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TULBivarRef* entry = m_vars.findByName(valuetest::text(c.name), c.lowestScope);
        // Goes on to the next case here, because the assertion below would end the whole test on a
        // null entry.
        if (!*c.expected) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, kIvarKindInstance);
        const std::string where = entry->path.empty() ? std::to_string(entry->column) : entry->pathText();
        EXPECT_EQ(where, c.expected);
    }
    // One entry per variable, however it is named.
    EXPECT_EQ(m_vars.findByName(valuetest::text("$cinst.Name"), 0), m_vars.findByName(valuetest::text("name"), 0));
}

TEST_F(InstanceVariablesTest, ColumnNamesOfAListValueResolve)
{
    // Gives Lines an unnamed list first, so the named one below replaces an existing value.
    giveLinesAList();
    auto* list = new lsttype(listOrdinary);
    str255 first = valuetest::text("Code");
    str255 second = valuetest::text("Price");
    list->addCol(fftCharacter, 0, 0, &first);
    list->addCol(fftInteger, 0, 0, &second);
    list->addRow();
    putText(*list, 1, 1, "A7");
    putLong(*list, 1, 2, 99);
    list->setCurRow(1);
    fldval value;
    value.setList(list, qtrue, qfalse);
    ASSERT_TRUE(m_vars.setValue(*m_vars.findByNumber(3), value));
    // The column is called Price, so this also checks that case is ignored.
    EXPECT_EQ(valueOf("Lines.price"), "99");
    EXPECT_EQ(valueOf("Lines.C1"), "A7");
    EXPECT_EQ(m_vars.findByName(valuetest::text("Lines.C3"), 0), nullptr); // beyond its two columns
}

TEST_F(InstanceVariablesTest, ServerValuesSetByNameOrIdentifierKeepTheState)
{
    giveLinesAList();
    TULBivarRef* amount = m_vars.findByNumber(1);
    // The low 16 bits hold the column and the high 16 bits the part: 2 * 65536 + 3 is part 2 of
    // column 3.
    TULBivarRef* cell = m_vars.findByNumber(2 * 65536 + 3); // Lines.2 of the current line
    ASSERT_NE(amount, nullptr);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->pathText(), "3.2");

    fldval value;
    value.setChar(valuetest::text("250"), 0);
    // Set by hand so that the return to known after the server's value can be seen.
    amount->state = kIvarValueAltered;
    ASSERT_TRUE(m_vars.setFromServer(*amount, value));
    EXPECT_EQ(valueOf("Amount"), "250"); // converted to the integer column
    EXPECT_EQ(amount->state, kIvarKnown);

    value.setLong(77);
    ASSERT_TRUE(m_vars.setFromServer(*cell, value));
    EXPECT_EQ(valueOf("Lines.C2"), "77");
    EXPECT_EQ(cell->state, kIvarUntracked); // untracked stays untracked

    EXPECT_EQ(m_vars.findByNumber(5), nullptr);
    EXPECT_EQ(m_vars.findByNumber(0), nullptr);
}

TEST_F(InstanceVariablesTest, AlteredVariablesAreSentOnceAsRows18And32)
{
    giveLinesAList(true);
    TULBivarRef* amount = m_vars.findByName(valuetest::text("Amount"), 0);
    TULBivarRef* lines = m_vars.findByName(valuetest::text("Lines"), 0);
    m_vars.setAltered(*amount, kIvarValueAltered, false);
    EXPECT_EQ(amount->state, kIvarUntracked); // untracked moves only with force
    m_vars.setAltered(*amount, kIvarValueAltered, true);
    // Lines is altered after Amount, yet its row is expected first below.
    m_vars.setAltered(*lines, kIvarSelectionAltered, true);

    RecordingSink sink;
    // The second call can only deliver both rows if the refused one left their states altered.
    sink.accept = false; // a request that could not take them keeps them
    EXPECT_FALSE(m_vars.storeChanges(7, sink));
    sink.accept = true;
    EXPECT_TRUE(m_vars.storeChanges(7, sink));
    ASSERT_EQ(sink.rows.size(), 2u);
    EXPECT_EQ(sink.rows[0].code, 32);
    EXPECT_EQ(sink.rows[0].identifier, 3);
    EXPECT_EQ(sink.rows[0].value, "2"); // the current line, with the selection in c5
    EXPECT_EQ(sink.rows[0].selection, "0010");
    EXPECT_EQ(sink.rows[1], (Change { 18, 7, 1, "12", "" }));
    EXPECT_EQ(amount->state, kIvarKnown);
    EXPECT_EQ(lines->state, kIvarKnown);

    sink.rows.clear();
    // With nothing left to send the result is false, the same as for a refusal; the empty sink
    // tells the two apart.
    EXPECT_FALSE(m_vars.storeChanges(7, sink));
    EXPECT_TRUE(sink.rows.empty());
}

TEST_F(InstanceVariablesTest, AlterationRulesOfColumnsAndPaths)
{
    giveLinesAList();
    TULBivarRef* lines = m_vars.findByName(valuetest::text("Lines"), 0);
    TULBivarRef* part = m_vars.findByName(valuetest::text("Lines.C2"), 0);
    // Entries start untracked, and setAltered without force would leave them so; the states are
    // therefore set directly.
    lines->state = kIvarKnown;
    part->state = kIvarKnown;

    // A line change becomes a value change; a value change is never undone
    // by a line change.
    m_vars.setAltered(*lines, kIvarLineAltered, false);
    EXPECT_EQ(lines->state, kIvarLineAltered);
    m_vars.setAltered(*lines, kIvarValueAltered, false);
    EXPECT_EQ(lines->state, kIvarValueAltered);
    m_vars.setAltered(*lines, kIvarLineAltered, false);
    EXPECT_EQ(lines->state, kIvarValueAltered);

    // While the whole column is altered its parts stay as they are.
    m_vars.setAltered(*part, kIvarValueAltered, false);
    EXPECT_EQ(part->state, kIvarKnown);

    // Altering the column sets its altered parts back to known.
    lines->state = kIvarKnown;
    // The same call as before now takes effect, because the column is back to known.
    m_vars.setAltered(*part, kIvarValueAltered, false);
    EXPECT_EQ(part->state, kIvarValueAltered);
    m_vars.setAltered(*lines, kIvarValueAltered, false);
    EXPECT_EQ(part->state, kIvarKnown);

    // New definitions make every entry untracked.
    lsttype definitions(listOrdinary);
    definitions.addCol(fftCharacter, 0, 0, nullptr);
    m_vars.setValues(nullptr, &definitions);
    // The entry is read through the pointer obtained before the new definitions, so entries must
    // outlive a change of definitions.
    EXPECT_EQ(lines->state, kIvarUntracked);
}

} // namespace
