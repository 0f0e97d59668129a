// The executive's value library: reference columns of lists and rows (reads
// and writes pass through to the item a cell refers to, an empty item
// reference fails the Calculate that writes to it, nesting is bounded),
// long integer columns, initial values evaluated on first read, a row's
// data copied and exchanged, and the further value operations.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "calculation/calculation.h"
#include "method_assembler.h"
#include "notation/notation_form.h"
#include "notation/notation_item.h"
#include "notation/notation_root.h"
#include "notation_fake_form.h"
#include "notation_path.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/cset.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "value/executive_seams.h"
#include "values/exec_state.h"

namespace {

using notationtest::FakeForm;

constexpr qshort kTextProperty = 500;

std::string textOf(fldval& value)
{
    std::string out;
    for (qchar c : textOfValue(value))
        out.push_back(static_cast<char>(c));
    return out;
}

// The item of an assembled path (owned by the caller).
tNotationItem* pathItem(const MethodLocation& location, const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(methodasm::compileNotationPath(text, bytes, error)) << error;
    tNotationItem* item = nullptr;
    qlong position = 0;
    EXPECT_TRUE(notationFromBytes(item, location, bytes.data(), position, static_cast<qlong>(bytes.size())));
    return item;
}

void addColumn(lsttype& list, ffttype type, const char* name)
{
    str255 text;
    const std::string n(name);
    const std::vector<qchar> chars(n.begin(), n.end());
    text.set(chars.data(), static_cast<qshort>(chars.size()), kCsetText);
    list.addCol(type, 0, type == fftCharacter ? 100 : 0, &text);
}

// The stand-in form with a text property (500) on each object, which
// the items read and write through tulbmain's property calls.
std::map<int, std::string>& properties()
{
    static std::map<int, std::string> texts;
    return texts;
}

class ValueReferences : public ::testing::Test {
protected:
    void SetUp() override
    {
        notationtest::fillSmallForm(m_form);
        m_form.install();
        properties() = { { 0, "first" }, { 1, "boxed" } };
        NotationHost& host = notationHost();
        host.getProperty = [](tTULBform*, tTULBobj* object, qshort number, fldval*, fldval* result) -> qbyte {
            const int i = FakeForm::current()->indexOf(object);
            if (number != kTextProperty || !properties().count(i))
                return 0;
            setAsciiValue(*result, properties()[i].c_str());
            return 1;
        };
        host.setProperty = [](tTULBform*, tTULBobj* object, qshort number, fldval*, fldval* value) -> qbyte {
            const int i = FakeForm::current()->indexOf(object);
            if (number != kTextProperty || i < 0)
                return 0;
            properties()[i] = textOf(*value);
            return 1;
        };
        m_location.form = m_form.form();
        // References are followed where the executive's code runs.
        currentLocation() = m_location;
        m_live = notationLiveItemCount();
        setCurrentExecState(&m_state);
        qshort error = 0;
        executiveProcess().taskDefinitions = new crbtype(&error);
    }

    void TearDown() override
    {
        currentLocation() = MethodLocation {};
        delete executiveProcess().taskDefinitions;
        executiveProcess().taskDefinitions = nullptr;
        setCurrentExecState(nullptr);
        EXPECT_EQ(notationLiveItemCount(), m_live) << "items left behind";
    }

    // A list with a field reference column "ref" and an item reference
    // column "item", two lines; line 1 refers to the entry's text in both.
    lsttype* referenceList()
    {
        auto* list = new lsttype(listOrdinary);
        addColumn(*list, fftFieldReference, "ref");
        addColumn(*list, fftItemReference, "item");
        addColumn(*list, fftInteger, "n");
        list->addRow();
        list->addRow();
        for (qshort column : { 1, 2 }) {
            fldval reference;
            setItemReference(reference, pathItem(m_location, "[77].[151].\"entry\".[500]"), true);
            EXPECT_EQ(list->putColVal(1, column, reference), kListOk);
        }
        return list;
    }

    struct Outcome {
        std::string text;
        std::vector<qlong> errors;
    };

    // Runs the assembled method with the list in local 1 (list), local 2
    // character and local 3 integer.
    // With initial set, local 3 has that calculation as its initial value.
    Outcome run(const std::string& method, lsttype* list, const std::string& initial = {})
    {
        const methodasm::Assembly assembly = methodasm::assembleMethod(method);
        EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
        auto code = std::make_unique<tMethodCode>();
        code->bytes = assembly.bytes;
        code->variables = new rdeftype();
        const ffttype types[] = { fftList, fftCharacter, fftInteger };
        for (qshort column = 1; column <= 3; ++column) {
            crbFieldInfo info {};
            info.type = types[column - 1];
            info.length = info.type == fftCharacter ? 100 : 0;
            code->variables->setColInfo(column, info);
        }
        if (!initial.empty()) {
            std::vector<uint8_t> bytes;
            std::string error;
            EXPECT_TRUE(methodasm::compileCalculation(initial, bytes, error)) << error;
            fldval value;
            value.setData(fftBinary, bytes.data(), static_cast<qlong>(bytes.size()), 0);
            code->variables->definitionList()->putColVal(3, 8, value);
        }
        tMethodThread* thread = createThread();
        tMethodFrame* frame = createFrame(m_location, std::move(code));
        fldval listValue;
        listValue.setList(list, qtrue, qfalse);
        frame->locals->storeValue(1, listValue);
        fldval result;
        frame->resultValue = &result;
        pushFrame(thread, frame);
        runThreads(thread);
        Outcome outcome;
        outcome.errors = thread->reportedErrors;
        outcome.text = textOf(result);
        destroyThread(thread);
        return outcome;
    }

    FakeForm m_form;
    MethodLocation m_location;
    tExecState m_state;
    size_t m_live = 0;
};

// The cell of line 1 of local 1's list, by column name.
const char* const kRefCell = "~[60].[491].[41].(1).[41].(1).[40].('ref')";
const char* const kItemCell = "~[60].[491].[41].(1).[41].(1).[40].('item')";
const char* const kEmptyItemCell = "~[60].[491].[41].(1).[41].(2).[40].('item')";

TEST_F(ValueReferences, AFieldReferenceColumnReadsTheItemsValue)
{
    lsttype* list = referenceList();
    fldval value;
    ASSERT_EQ(list->getColVal(1, 1, fftCharacterArgument, 255, value), kListOk);
    EXPECT_EQ(textOf(value), "first");
    // The row reports the type of what the reference reads.
    list->loadRow(1, qfalse);
    EXPECT_EQ(list->cellColumnInfo(1).type, fftCharacter);
    // An empty reference reads as a reset value.
    fldval empty;
    list->getColVal(2, 1, fftCharacterArgument, 255, empty);
    EXPECT_EQ(empty.type, fftNone);
    // The reference itself stays readable.
    list->loadRow(1, qfalse);
    fldval reference;
    ASSERT_TRUE(list->getCellReference(1, reference));
    ASSERT_NE(itemOfValue(reference), nullptr);
    delete list;
}

TEST_F(ValueReferences, MethodsReadAndWriteThroughReferenceCells)
{
    lsttype* list = referenceList();
    // The field reference column writes the text, the item reference
    // column (holding a reference) writes it too.
    const Outcome outcome = run(std::string("Calculate ") + kRefCell + " as 'second'\n" + "Calculate L2 as " + kRefCell
            + "\n" + "Calculate " + kItemCell + " as 'third'\n" + "Quit method L2\n",
        list);
    EXPECT_EQ(outcome.errors, std::vector<qlong> {});
    EXPECT_EQ(outcome.text, "second");
    EXPECT_EQ(properties()[0], "third");
}

TEST_F(ValueReferences, WritingToAnEmptyItemReferenceFailsTheCalculation)
{
    lsttype* list = referenceList();
    const Outcome outcome = run(std::string("Calculate ") + kEmptyItemCell + " as 5\n" + "Quit method 7\n", list);
    // Reported as 100000 plus the code.
    EXPECT_EQ(outcome.errors, std::vector<qlong> { 100000 + kErrorEmptyReferenceWrite });
    EXPECT_EQ(properties()[0], "first");
}

TEST_F(ValueReferences, AMethodsLocalStartsWithItsInitialValue)
{
    EXPECT_EQ(run("Quit method L3 * 10\n", new lsttype(listOrdinary), "2 + 3").text, "50");
    // A value calculated into it first is kept.
    EXPECT_EQ(run("Calculate L3 as 1\nQuit method L3 * 10\n", new lsttype(listOrdinary), "2 + 3").text, "10");
}

TEST_F(ValueReferences, AnInitialValueEvaluatedWithinACalculationLeavesThatCalculationWhole)
{
    // Reading L3 evaluates its initial value in the middle of the
    // calculation that reads it. Where the two calculations' bytes lie
    // decides whether they share an entry of the table of prepared
    // calculations; a text of growing length before the calculation moves
    // it, and the method's bytes, across the table's entries (without the
    // guard this met a shared entry within 150 rounds on either build).
    for (int round = 0; round < 512; ++round) {
        const std::string method = "Calculate L2 as '" + std::string(static_cast<size_t>(round % 128), 'x') + "'\n"
            + "Quit method L3 * 10 + 1\n";
        const Outcome outcome = run(method, new lsttype(listOrdinary), "2 + 3");
        ASSERT_EQ(outcome.text, "51") << "round " << round;
        ASSERT_EQ(outcome.errors, std::vector<qlong> {}) << "round " << round;
    }
}

// A frame whose local 1 holds a list of lines with a field reference
// column "ref" and an integer column "n" holding 7: the reference of each
// line refers to the next line's, the last line's to its own "n" (or,
// with itself set, line 1's refers to line 1's).
struct ReferenceChain {
    ReferenceChain(const MethodLocation& location, qlong references, bool itself = false)
    {
        auto code = std::make_unique<tMethodCode>();
        code->variables = new rdeftype();
        crbFieldInfo info {};
        info.type = fftList;
        code->variables->setColInfo(1, info);
        frame = createFrame(location, std::move(code));
        where = location;
        where.frame = frame;
        currentLocation() = where;
        auto* list = new lsttype(listOrdinary);
        addColumn(*list, fftFieldReference, "ref");
        addColumn(*list, fftInteger, "n");
        for (qlong line = 1; line <= references; ++line) {
            list->addRow();
            fldval seven;
            seven.setLong(7);
            list->putColVal(line, 2, seven);
        }
        for (qlong line = 1; line <= references; ++line) {
            const std::string target = itself ? "(1).[40].('ref')"
                : line < references           ? "(" + std::to_string(line + 1) + ").[40].('ref')"
                                              : "(" + std::to_string(line) + ").[40].('n')";
            fldval reference;
            setItemReference(reference, pathItem(where, "[60].[491].[41].(1).[41]." + target), true);
            list->putColVal(line, 1, reference);
        }
        fldval value;
        value.setList(list, qtrue, qfalse);
        frame->locals->storeValue(1, value);
    }
    ~ReferenceChain()
    {
        currentLocation() = MethodLocation {};
        destroyFrame(frame);
    }
    ReferenceChain(const ReferenceChain&) = delete;
    ReferenceChain& operator=(const ReferenceChain&) = delete;

    // The list as local 1 holds it now.
    lsttype& list()
    {
        fldval* cell = frame->locals->getValueRef(1, qfalse);
        return *cell->data.list;
    }

    tMethodFrame* frame = nullptr;
    MethodLocation where;
};

TEST_F(ValueReferences, ReferencesNestAtMostTwentyDeep)
{
    for (qlong references : { 1, 20, 21 }) {
        SCOPED_TRACE(references);
        ReferenceChain chain(m_location, references);
        fldval value;
        chain.list().getColVal(1, 1, fftCharacterArgument, 255, value);
        if (references <= 20) {
            EXPECT_EQ(value.type, fftInteger);
            EXPECT_EQ(value.getLong(), 7);
        } else {
            EXPECT_EQ(value.type, fftNone);
        }
    }
}

TEST_F(ValueReferences, AReferenceLeadingBackToItselfEnds)
{
    ReferenceChain chain(m_location, 1, true);
    fldval value;
    chain.list().getColVal(1, 1, fftCharacterArgument, 255, value);
    EXPECT_EQ(value.type, fftNone);
    // A write through it ends too, changing nothing. (It goes through the
    // cell's path, as a method's would: the list is the variable's, which
    // each write through a cell replaces.)
    tNotationItem* cell = pathItem(chain.where, "[60].[491].[41].(1).[41].(1).[40].('ref')");
    fldval eight;
    eight.setLong(8);
    notationAssign(cell, chain.where, eight, 0);
    destroyItem(cell);
    fldval n;
    chain.list().getColVal(1, 2, fftInteger, 0, n);
    EXPECT_EQ(n.getLong(), 7);
}

// A write through a reference cell that leads back into the same list
// lands: the access that wrote the reference cell does not put its older
// copy of the list back over it. Line 1's reference leads through line
// 2's to line 2's "n".
TEST_F(ValueReferences, AWriteThroughAReferenceIntoTheSameListLands)
{
    ReferenceChain chain(m_location, 2);
    tNotationItem* cell = pathItem(chain.where, "[60].[491].[41].(1).[41].(1).[40].('ref')");
    fldval eight;
    eight.setLong(8);
    notationAssign(cell, chain.where, eight, 0);
    destroyItem(cell);
    fldval n;
    chain.list().getColVal(2, 2, fftInteger, 0, n);
    EXPECT_EQ(n.getLong(), 8);
    // The same through a method's Calculate.
    tNotationItem* other = pathItem(chain.where, "[60].[491].[41].(1).[41].(2).[40].('ref')");
    fldval nine;
    nine.setLong(9);
    notationAssign(other, chain.where, nine, 0);
    destroyItem(other);
    chain.list().getColVal(2, 2, fftInteger, 0, n);
    EXPECT_EQ(n.getLong(), 9);
}

// The same for lists held in cells: a reference in a list held by line 1's
// cell "sub" leads to that list's "n" (the same cell's list) or to the list
// line 2's cell holds.
TEST_F(ValueReferences, AWriteThroughAReferenceIntoAListHeldInACellLands)
{
    for (const char* line : { "1", "2" }) {
        SCOPED_TRACE(line);
        ReferenceChain chain(m_location, 2);
        lsttype& outer = chain.list();
        addColumn(outer, fftList, "sub");
        for (qlong row = 1; row <= 2; ++row) {
            auto* inner = new lsttype(listOrdinary);
            addColumn(*inner, fftFieldReference, "ref");
            addColumn(*inner, fftInteger, "n");
            inner->addRow();
            fldval held;
            held.setList(inner, qtrue, qfalse);
            ASSERT_EQ(outer.putColVal(row, 3, held), kListOk);
        }
        const std::string sub = "[60].[491].[41].(1).[41].(";
        tNotationItem* reference = pathItem(chain.where, sub + line + ").[40].('sub').[41].(1).[40].('n')");
        fldval value;
        setItemReference(value, reference, true);
        tNotationItem* cell = pathItem(chain.where, sub + "1).[40].('sub').[41].(1).[40].('ref')");
        notationAssign(cell, chain.where, value, 0);
        fldval eight;
        eight.setLong(8);
        notationAssign(cell, chain.where, eight, 0);
        destroyItem(cell);
        tNotationItem* n = pathItem(chain.where, sub + line + ").[40].('sub').[41].(1).[40].('n')");
        fldval result;
        notationGet(n, chain.where, 127, 255, nullptr, 0, result, 0);
        destroyItem(n);
        EXPECT_EQ(result.getLong(), 8);
    }
}

// A caller working on the local's own list (here: storing into its
// reference cell) keeps a live list while the write through the cell
// changes that list.
TEST_F(ValueReferences, TheLocalsListStaysWhileAWriteThroughItsCellChangesIt)
{
    ReferenceChain chain(m_location, 2);
    lsttype& list = chain.list();
    fldval eight;
    eight.setLong(8);
    EXPECT_EQ(list.putColVal(1, 1, eight), kListOk);
    EXPECT_EQ(&chain.list(), &list);
    fldval n;
    list.getColVal(2, 2, fftInteger, 0, n);
    EXPECT_EQ(n.getLong(), 8);
    EXPECT_EQ(list.rowCnt(), 2);
}

// A cell's type (attribute 4) is that of what its reference reads, and
// character for an empty reference.
TEST_F(ValueReferences, AReferenceCellReportsTheTypeItRefersTo)
{
    ReferenceChain chain(m_location, 1);
    const auto typeOf = [&](const std::string& path) {
        tNotationItem* item = pathItem(chain.where, path);
        fldval result;
        notationGet(item, chain.where, 127, 255, nullptr, 0, result, 0);
        destroyItem(item);
        return result.getLong();
    };
    EXPECT_EQ(typeOf("[60].[491].[41].(1).[41].(1).[40].('ref').[4]"), fftInteger);
    EXPECT_EQ(typeOf("[60].[491].[41].(1).[41].(1).[40].('n').[4]"), fftInteger);
    fldval empty;
    empty.setEmpty(fftItemReference, 0);
    setEmptyItemReference(empty);
    chain.list().putColVal(1, 1, empty);
    EXPECT_EQ(typeOf("[60].[491].[41].(1).[41].(1).[40].('ref').[4]"), fftCharacter);
}

TEST_F(ValueReferences, LongIntegerColumnsReadZeroAndKeepNothing)
{
    lsttype list(listOrdinary);
    addColumn(list, fftLongInteger, "variant");
    addColumn(list, fftInteger, "n");
    list.addRow();
    list.addRow();
    fldval five;
    five.setLong(5);
    EXPECT_EQ(list.putColVal(1, 1, five), kListOk);
    for (qlong row : { 1, 2, 1 }) {
        fldval value;
        list.getColVal(row, 1, fftCharacterArgument, 255, value);
        EXPECT_EQ(value.type, fftInteger) << row;
        EXPECT_EQ(value.getLong(), 0) << row;
    }
    // Nothing of the write reached the row: its copy reads 0 too.
    lsttype copy(list, nullptr);
    fldval copied;
    copy.getColVal(1, 1, fftInteger, 0, copied);
    EXPECT_EQ(copied.getLong(), 0);
}

TEST_F(ValueReferences, ItemReferencesSurviveTheFlattenedList)
{
    lsttype* list = referenceList();
    const qlong length = list->getFlatSize();
    std::vector<qbyte> flat(static_cast<size_t>(length));
    ASSERT_EQ(list->flatten(flat.data()), length);
    delete list;
    qshort error = 0;
    lsttype rebuilt(flat.data(), length, &error);
    ASSERT_EQ(error, kListOk);
    // The item column holds an item again; the field reference column
    // reads through it.
    fldval item;
    rebuilt.getColVal(1, 2, fftCharacterArgument, 255, item);
    EXPECT_EQ(item.type, fftItemReference);
    EXPECT_NE(itemOfValue(item), nullptr);
    fldval text;
    rebuilt.getColVal(1, 1, fftCharacterArgument, 255, text);
    EXPECT_EQ(textOf(text), "first");
}

int& propertyReads()
{
    static int reads = 0;
    return reads;
}

TEST_F(ValueReferences, InitialValuesAreEvaluatedOnceOnFirstRead)
{
    notationHost().getProperty = [](tTULBform*, tTULBobj* object, qshort number, fldval*, fldval* result) -> qbyte {
        const int i = FakeForm::current()->indexOf(object);
        if (number != kTextProperty || !properties().count(i))
            return 0;
        ++propertyReads();
        setAsciiValue(*result, properties()[i].c_str());
        return 1;
    };
    propertyReads() = 0;
    auto code = std::make_unique<tMethodCode>();
    auto* definitions = new rdeftype();
    code->variables = definitions;
    for (qshort column = 1; column <= 3; ++column) {
        crbFieldInfo info {};
        info.type = column == 3 ? fftInteger : fftCharacter;
        info.length = 100;
        definitions->setColInfo(column, info);
    }
    // Locals 1 and 2 start as the entry's text, local 3 as 2 + 3.
    const auto setInitial = [&](qshort column, const char* calculation) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(methodasm::compileCalculation(calculation, bytes, error)) << error;
        fldval value;
        value.setData(fftBinary, bytes.data(), static_cast<qlong>(bytes.size()), 0);
        ASSERT_EQ(definitions->definitionList()->putColVal(column, 8, value), kListOk);
    };
    setInitial(1, "~[77].[151].\"entry\".[500]");
    setInitial(2, "~[77].[151].\"entry\".[500]");
    setInitial(3, "2 + 3");
    tMethodFrame* frame = createFrame(m_location, std::move(code));
    frame->locals->setInitialValuesPending(qtrue, frame);
    // Local 2 is given a value before it is read: it keeps it.
    fldval given;
    setAsciiValue(given, "given");
    frame->locals->storeValue(2, given);
    EXPECT_EQ(propertyReads(), 0);
    for (int pass = 0; pass < 2; ++pass) {
        fldval first;
        frame->locals->getValue(1, fftCharacterArgument, 255, first);
        EXPECT_EQ(textOf(first), "first");
        fldval second;
        frame->locals->getValue(2, fftCharacterArgument, 255, second);
        EXPECT_EQ(textOf(second), "given");
        const fldval* third = frame->locals->getValueRef(3, qfalse);
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(const_cast<fldval*>(third)->getLong(), 5);
    }
    EXPECT_EQ(propertyReads(), 1);
    // A row without the flag (a copy) takes nothing from the definition.
    crbtype copy(definitions, qfalse, qfalse, nullptr);
    fldval plain;
    copy.getValue(3, fftCharacterArgument, 255, plain);
    EXPECT_EQ(plain.getLong(), 0);
    destroyFrame(frame);
}

// An assignment through a reference cell writes what it refers to without
// reading it first.
TEST_F(ValueReferences, AssigningThroughAReferenceCellReadsNothing)
{
    notationHost().getProperty = [](tTULBform*, tTULBobj* object, qshort number, fldval*, fldval* result) -> qbyte {
        const int i = FakeForm::current()->indexOf(object);
        if (number != kTextProperty || !properties().count(i))
            return 0;
        ++propertyReads();
        setAsciiValue(*result, properties()[i].c_str());
        return 1;
    };
    propertyReads() = 0;
    const Outcome outcome
        = run(std::string("Calculate ") + kRefCell + " as 'second'\n" + "Calculate " + kItemCell + " as 'third'\n",
            referenceList());
    EXPECT_EQ(outcome.errors, std::vector<qlong> {});
    EXPECT_EQ(properties()[0], "third");
    EXPECT_EQ(propertyReads(), 0);
}

// Twenty locals, each a reference to the next, the last to the entry's
// text: local 1 reads the text, which is read once.
TEST_F(ValueReferences, AChainOfTwentyVariableReferencesReadsOnce)
{
    notationHost().getProperty = [](tTULBform*, tTULBobj* object, qshort number, fldval*, fldval* result) -> qbyte {
        const int i = FakeForm::current()->indexOf(object);
        if (number != kTextProperty || !properties().count(i))
            return 0;
        ++propertyReads();
        setAsciiValue(*result, properties()[i].c_str());
        return 1;
    };
    constexpr qshort kLocals = 20;
    auto code = std::make_unique<tMethodCode>();
    code->variables = new rdeftype();
    for (qshort column = 1; column <= kLocals; ++column) {
        crbFieldInfo info {};
        info.type = fftFieldReference;
        code->variables->setColInfo(column, info);
    }
    tMethodFrame* frame = createFrame(m_location, std::move(code));
    MethodLocation where = m_location;
    where.frame = frame;
    currentLocation() = where;
    for (qshort column = 1; column <= kLocals; ++column) {
        const std::string target
            = column < kLocals ? "[60].[491].[41].(" + std::to_string(column + 1) + ")" : "[77].[151].\"entry\".[500]";
        fldval reference;
        setItemReference(reference, pathItem(where, target), true);
        ASSERT_EQ(frame->locals->storeValue(column, reference), kListOk);
    }
    propertyReads() = 0;
    fldval value;
    frame->locals->getValue(1, fftCharacterArgument, 255, value);
    EXPECT_EQ(textOf(value), "first");
    EXPECT_EQ(propertyReads(), 1);
    currentLocation() = m_location;
    destroyFrame(frame);
}

// A row of two integer columns holding a and b.
std::unique_ptr<crbtype> integerRow(qlong a, qlong b)
{
    auto row = std::make_unique<crbtype>(nullptr);
    for (qshort column : { 1, 2 }) {
        fldval value;
        value.setLong(column == 1 ? a : b);
        row->storeValue(column, value);
    }
    return row;
}

qlong integerAt(crbtype& row, qshort column)
{
    fldval value;
    row.getValue(column, fftInteger, 0, value);
    return value.getLong();
}

TEST(RowData, CopiedFromAnotherRow)
{
    auto source = integerRow(1, 2);
    auto target = integerRow(30, 40);
    target->clearChanged(0);
    EXPECT_EQ(target->copyRowData(*source), kListOk);
    EXPECT_EQ(integerAt(*target, 1), 1);
    EXPECT_EQ(integerAt(*target, 2), 2);
    EXPECT_TRUE(target->isChanged(0));
    // The source keeps its own data.
    EXPECT_EQ(integerAt(*source, 2), 2);
}

TEST(RowData, ExchangedForAnotherBlock)
{
    auto row = integerRow(1, 2);
    auto other = integerRow(5, 6);
    other->pack();
    handle block;
    ASSERT_TRUE(block.setSize(other->packedLength()));
    moveBytes(other->packedBytes(), block.data(), other->packedLength());
    block.setLen(other->packedLength());
    ASSERT_TRUE(row->exchangePackedData(block));
    EXPECT_EQ(integerAt(*row, 1), 5);
    EXPECT_EQ(integerAt(*row, 2), 6);
    // The block now holds the row's former data.
    crbtype former(nullptr);
    ASSERT_TRUE(former.putData(block.data(), block.len()));
    former.countColumnsFromData();
    EXPECT_EQ(integerAt(former, 1), 1);
    EXPECT_EQ(integerAt(former, 2), 2);
    block.setSize(0);
}

TEST(ValueOperations, RowDefinitionOfAValue)
{
    rdeftype definition;
    crbFieldInfo info {};
    info.type = fftInteger;
    definition.setColInfo(1, info);
    definition.setColInfo(2, info);
    std::vector<qbyte> flat(static_cast<size_t>(definition.getFlatSize()));
    definition.flatten(flat.data());

    fldval binary;
    binary.setData(fftBinary, flat.data(), static_cast<qlong>(flat.size()), 0);
    rdeftype* fromBytes = valueRowDefinition(binary, false);
    ASSERT_NE(fromBytes, nullptr);
    EXPECT_EQ(fromBytes->colCnt(), 2);
    EXPECT_EQ(binary.type, fftRowDefinition);
    // Held now: asked again, the same one; a copy is another.
    EXPECT_EQ(valueRowDefinition(binary, false), fromBytes);
    rdeftype* copy = valueRowDefinition(binary, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, fromBytes);
    EXPECT_EQ(copy->colCnt(), 2);
    delete copy;

    fldval text;
    setAsciiValue(text, "abc");
    rdeftype* empty = valueRowDefinition(text, false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->colCnt(), 0);
    EXPECT_EQ(text.kind, kStoreRowDefinition);
}

TEST(ValueOperations, BytesAppendedToText)
{
    fldval value;
    setAsciiValue(value, "ab");
    const qbyte bytes[] = { 'c', 'd' };
    appendBytesToText(value, bytes, 2);
    EXPECT_EQ(textOf(value), "abcd");
    fldval number;
    number.setLong(12);
    appendBytesToText(number, bytes, 1);
    EXPECT_EQ(textOf(number), "12c");
}

TEST(ValueOperations, TextLikeTypes)
{
    for (qlong type = 20; type <= 38; ++type)
        EXPECT_EQ(isTextLikeType(type), type == 21 || (type >= 27 && type <= 30) || type == 37) << type;
}

} // namespace
