// Notation items: the byte form of paths (round trips, boundaries, bad
// input), serials and chains, form and instance attributes, the objects
// groups, member names and the variable groups, on a small stand-in form.

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calculation/calculation.h"
#include "method_assembler.h"
#include "notation/notation_form.h"
#include "notation/notation_item.h"
#include "notation/notation_requests.h"
#include "notation/notation_root.h"
#include "notation/notation_steps.h"
#include "notation_fake_form.h"
#include "notation_path.h"
#include "run/method_thread.h"
#include "tulbmain/crb.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_executive.h"
#include "values/exec_state.h"
#include "values/variables.h"

namespace {

using notationtest::FakeForm;
using Bytes = std::vector<qbyte>;

// The head is three bytes: 0x7E, 0 and the number of steps, followed by the steps as they are
// given. Two steps { 0x08, 77 } and { 0x08, 151 } become 7E 00 02 08 4D 08 97. The count is a
// single byte, so a path built here must stay within 255 steps.
Bytes path(std::initializer_list<Bytes> steps)
{
    Bytes out { 0x7E, 0, static_cast<qbyte>(steps.size()) };
    for (const Bytes& step : steps)
        out.insert(out.end(), step.begin(), step.end());
    return out;
}

// The header is taken as it is and no length is worked out, so the caller must choose one that
// agrees with the text. 0x1C announces three bytes and suits "abc". With 0x2C or 0x34 the text
// itself has to begin with its one or two length bytes.
Bytes textStep(qbyte header, const std::string& text)
{
    Bytes out(1 + text.size());
    out[0] = header;
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return out;
}

// Writes in two passes: capacity 0 without a buffer only asks for the length, then a buffer of
// exactly that size is filled. A failure, or a second length that differs from the first, gives an
// empty vector. That matches no real path, so the caller's comparison fails.
Bytes toBytes(tNotationItem* item, const MethodLocation& location)
{
    qlong length = 0;
    if (!notationToBytes(item, location, 0, nullptr, length))
        return {};
    Bytes out(static_cast<size_t>(length));
    qlong written = 0;
    if (!notationToBytes(item, location, length, out.data(), written) || written != length)
        return {};
    return out;
}

// Each character is narrowed to one byte, so this is only good for comparing ASCII texts.
std::string textOf(fldval& value)
{
    std::string out;
    for (qchar c : textOfValue(value))
        out.push_back(static_cast<char>(c));
    return out;
}

void setText(fldval& value, const std::string& text)
{
    setAsciiValue(value, text.c_str());
}

// A chain of plain attribute steps under the item.
tNotationItem* steps(tNotationItem* item, std::initializer_list<qshort> ids)
{
    // An empty location is enough here because plain id steps are only strung together and nothing
    // is looked up. The returned leaf stands for the whole chain: destroying it destroys the item
    // passed in as well, so callers keep and destroy only the leaf.
    MethodLocation nowhere;
    for (qshort id : ids)
        item = item->child(nowhere, id);
    return item;
}

// Each test runs on a freshly filled small form, with a location that names that form but sets no
// frame. The count of live items is taken after the form is installed and compared again in
// TearDown. A test must therefore destroy each chain it builds. Items owned by values go when the
// test body's locals do, which is before TearDown runs.
class NotationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        notationtest::fillSmallForm(m_form);
        m_form.install();
        m_location.form = m_form.form();
        m_live = notationLiveItemCount();
    }
    void TearDown() override { EXPECT_EQ(notationLiveItemCount(), m_live) << "items left behind"; }

    // A form object item without an object stands for the form itself; its path is the single step
    // [77].
    tNotationItem* formItem() { return makeFormObjectItem(m_form.form(), nullptr, 0, nullptr, kAttrThisForm); }
    tNotationItem* objectItem(size_t i) { return makeFormObjectItem(m_form.form(), m_form.object(i), 0, nullptr, 0); }

    // Reads the path with the values as parameters (none: count 0).
    void get(tNotationItem* leaf, fldval& result, std::vector<fldval*> parameters = {}, qlong count = 0)
    {
        // Parameters passed as an array of values are announced by a negative count, so three
        // values give -3. The count argument is used only when there are no values, which lets a
        // test pass an unusual count such as -999 together with a null array.
        if (!parameters.empty())
            count = -static_cast<qlong>(parameters.size());
        notationGet(leaf, m_location, 127, 255, parameters.empty() ? nullptr : parameters.data(), count, result, 0);
    }

    FakeForm m_form;
    MethodLocation m_location;
    size_t m_live = 0;
};

// ---------------------------------------------------------------- byte forms

TEST_F(NotationTest, ByteFormsRoundTrip)
{
    const Bytes root { 0x08, 0x3C };
    const std::string longName(300, 'n');
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // A step's header byte holds the kind in its low three bits, a length class in the next three
    // and two flags, A (0x40) and B (0x80), on top. Classes 0 to 4 are that many data bytes, 5
    // puts a length byte first and 6 a 16-bit length. So 0x97 is flag B, class 2, kind 7, followed
    // by 0x03E8 = 1000. Kind 2 means that the real kind is in the next byte. The "\x0A" literal
    // stands apart because a hex escape would otherwise swallow the letters after it.
    const Case cases[] = {
        { "id steps, one and two bytes", path({ root, { 0x08, 0x05 }, { 0x10, 0x01, 0x2C } }) },
        { "name step", path({ root, textStep(0x1C, "abc") }) },
        { "name with a length byte",
            path({ root,
                textStep(0x2C,
                    "\x0A"
                    "abcdefghij") }) },
        { "name with a 16-bit length", path({ root, textStep(0x34, std::string("\x01\x2C", 2) + longName) }) },
        { "number step with flag B", path({ root, { 0x97, 0x03, 0xE8 } }) },
        { "number step of four bytes", path({ root, { 0xA7, 0x00, 0x01, 0x86, 0xA0 } }) },
        { "computed name", path({ root, { 0x1D, 0x01, '2', 0x00 } }) },
        { "call with parameters", path({ root, { 0x08, 0x05 }, { 0x16, '1', 0x00 } }) },
        { "call without parameters", path({ root, { 0x08, 0x05 }, { 0x06 } }) },
        { "member name, escaped kind", path({ root, { 0x08, 0x4F }, { 0x1A, 0x08, 'a', 'b', 'c' } }) },
        { "flag A kept", path({ { 0x48, 0x3C }, { 0x48, 0x05 } }) },
    };
    // Besides the bytes themselves, the read position has to land exactly on the end. Otherwise a
    // reader that stopped early or ran on could go unnoticed when the path is embedded in a longer
    // stream.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tNotationItem* item = nullptr;
        qlong position = 0;
        ASSERT_TRUE(notationFromBytes(item, m_location, c.bytes.data(), position, static_cast<qlong>(c.bytes.size())));
        EXPECT_EQ(position, static_cast<qlong>(c.bytes.size()));
        EXPECT_EQ(toBytes(item, m_location), c.bytes);
        destroyItem(item);
    }
}

TEST_F(NotationTest, AssembledPathsReadAndWriteBack)
{
    // The assembler writes paths from the byte layout alone; the items
    // read them and write the same bytes back.
    const char* texts[] = {
        "[60].[5].[300]",
        "[60].\"abc\".[1]",
        "[60].[5]!A!B.#1000!B",
        "[60].[79].$CachePath",
        "[60].[5].(1, 'two', L3)",
        "[60].[5].()",
        "[60].{row[L1]x}",
        "[60].{row[//2]}",
    };
    // Assembling must succeed before the items are tested, so a fault in the assembler shows up
    // with its own error text and not as a failed round trip.
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Bytes bytes;
        std::string error;
        ASSERT_TRUE(methodasm::compileNotationPath(text, bytes, error)) << error;
        tNotationItem* item = nullptr;
        qlong position = 0;
        ASSERT_TRUE(notationFromBytes(item, m_location, bytes.data(), position, static_cast<qlong>(bytes.size())));
        EXPECT_EQ(position, static_cast<qlong>(bytes.size()));
        EXPECT_EQ(toBytes(item, m_location), bytes);
        destroyItem(item);
    }
}

TEST_F(NotationTest, CalculationsReadPaths)
{
    // The first case reads this value through attribute 946 and adds one, hence 76.
    m_form.timeout = 75;
    struct Case {
        const char* calculation;
        const char* text;
    };
    // Attribute 1 is the name, so these cases show which object a path reached. "box" is found by
    // its name, by a name put together from the pieces b, 'o' and x, and by the computed number 1
    // + 1 = 2. "inner" is found as number 3.
    const Case cases[] = {
        { "~[77].[946] + 1", "76" },
        { "~[77].[151].\"box\".[1]", "box" },
        { "~[77].[151].#3.[1]", "inner" },
        { "~[77].[151].{b[//'o']x}.[1]", "" },
        { "~[77].[151].{[1 + 1]}.[1]", "box" },
        { "~[77].[151].{b['o']x}.[1]", "box" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calculation);
        Bytes stream;
        std::string error;
        ASSERT_TRUE(methodasm::compileCalculation(c.calculation, stream, error)) << error;
        fldval result;
        EXPECT_EQ(calcValue(m_location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0);
        EXPECT_EQ(textOf(result), c.text);
    }
    // A path cut short is a malformed token.
    const Bytes cut { 0x7E, 0, 2, 0x08, 77 };
    fldval result;
    EXPECT_EQ(calcValue(m_location, 2, ByteSpan { cut.data(), static_cast<qlong>(cut.size()) }, result),
        kErrorReferenceBytes);
}

// Runs an assembled method at the location with two integer locals; its
// return value.
qlong runMethod(const MethodLocation& location, const char* text)
{
    // Checked with EXPECT because the ASSERT macros need a function that returns void. After a
    // failed assembly the run goes on with whatever bytes came out, so look at this message first
    // when a method test fails.
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    EXPECT_EQ(assembly.error, "");
    tExecState state;
    setCurrentExecState(&state);
    // The task definitions and the current execution state are process-wide. They are set up
    // before the run and cleared after the thread is destroyed, so that neither leaks into the
    // next test nor disappears while the method may still use it.
    executiveProcess().taskDefinitions = new crbtype(nullptr);
    auto code = std::make_unique<tMethodCode>();
    code->bytes = assembly.bytes;
    code->variables = new rdeftype();
    // Only L1 and L2 exist for the assembled text, both integers. A test method that needs a third
    // local, or another type, needs another column here.
    for (qshort column = 1; column <= 2; ++column) {
        crbFieldInfo info {};
        info.type = fftInteger;
        code->variables->setColInfo(column, info);
    }
    tMethodThread* thread = createThread();
    tMethodFrame* frame = createFrame(location, std::move(code));
    fldval result;
    // The result pointer must be in place before the thread runs, and the value it points to must
    // live until the run is over. Whatever the method returns is read as an integer, so this
    // helper does not suit methods that return text.
    frame->resultValue = &result;
    pushFrame(thread, frame);
    runThreads(thread);
    destroyThread(thread);
    delete executiveProcess().taskDefinitions;
    executiveProcess().taskDefinitions = nullptr;
    setCurrentExecState(nullptr);
    return result.getLong();
}

TEST_F(NotationTest, MethodsAssignAndReadThroughPaths)
{
    // The assigned 30 is raised to the minimum of 60, so reading it back and adding one gives 61.
    // The second assignment goes to an object that does not exist and must neither stop the method
    // nor show up among the form's actions.
    EXPECT_EQ(runMethod(m_location,
                  "Calculate ~[77].[946] as 30\n"
                  "Calculate ~[77].[151].\"nothing\".[946] as 99\n"
                  "Quit method ~[77].[946] + 1\n"),
        61);
    // The path that names no object changes nothing.
    EXPECT_EQ(m_form.actions, std::vector<std::string> { "timeout 60" });
}

TEST_F(NotationTest, ObjectMethodsWriteChangedParametersBack)
{
    // The result packs both effects into one number. The method answers 42 into L2 and changes its
    // parameter, so L1 goes from 5 to 99: 99 * 1000 + 42 = 99042. Had the change not been written
    // back, the sum would be 5042.
    EXPECT_EQ(runMethod(m_location,
                  "Calculate L1 as 5\n"
                  "Calculate L2 as ~[77].[151].\"entry\".[700].(L1)\n"
                  "Quit method L1 * 1000 + L2\n"),
        99042);
    // The action records the parameter as it was on entry, 5, and not the changed value.
    EXPECT_EQ(m_form.actions, std::vector<std::string> { "method 700 of entry with 5" });
}

TEST_F(NotationTest, CompiledParametersAreEvaluatedOnce)
{
    // The message's one parameter calls an object method (an action the
    // stand-in form records): it runs once although the attribute counts
    // its parameters and reads the first.
    Bytes stream;
    std::string error;
    ASSERT_TRUE(methodasm::compileCalculation("~[77].[960].(~[77].[151].\"entry\".[700].(1))", stream, error)) << error;
    fldval result;
    EXPECT_EQ(calcValue(m_location, 1, ByteSpan { stream.data(), static_cast<qlong>(stream.size()) }, result), 0);
    // The order matters as much as the count: the object method has finished before the message is
    // shown, and its answer 42 is the message text. A second evaluation would add another "method
    // 700" entry.
    EXPECT_EQ(m_form.actions,
        (std::vector<std::string> { "method 700 of entry with 1", "release", "message [] 42", "claim" }));
}

TEST_F(NotationTest, ByteFormsRefuseBadInput)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each entry breaks one rule of the layout. 0x1C promises three data bytes but one follows;
    // 0x34 FF FF promises 65535. 0x38 is length class 7, which has no meaning. After the escape
    // kind 2, the byte 0x09 is no known kind, whereas 0x08 is accepted in the round trips. An id
    // must have one or two bytes, so three or none are refused.
    const Case cases[] = {
        { "no steps", { 0x7E, 0, 0 } },
        { "head cut short", { 0x7E, 0 } },
        { "second byte not 0", { 0x7E, 1, 1, 0x08, 0x05 } },
        { "fewer steps than counted", { 0x7E, 0, 2, 0x08, 0x3C } },
        { "data past the end", { 0x7E, 0, 1, 0x1C, 'a' } },
        { "length byte missing", { 0x7E, 0, 1, 0x2C } },
        { "16-bit length past the end", { 0x7E, 0, 1, 0x34, 0xFF, 0xFF, 'a' } },
        { "length class 7", { 0x7E, 0, 1, 0x38, 'a' } },
        { "escaped kind missing", { 0x7E, 0, 1, 0x02 } },
        { "unknown kind", { 0x7E, 0, 1, 0x0A, 0x09, 'x' } },
        { "id of three bytes", { 0x7E, 0, 1, 0x18, 1, 2, 3 } },
        { "id of no bytes", { 0x7E, 0, 1, 0x00 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes;
        // The item starts as a non-null address that is no item at all, so the null check below
        // proves that a refusal clears it. The reader must not look through the incoming pointer.
        tNotationItem* item = reinterpret_cast<tNotationItem*>(&bytes);
        qlong position = 0;
        EXPECT_FALSE(notationFromBytes(item, m_location, bytes.data(), position, static_cast<qlong>(bytes.size())));
        EXPECT_EQ(item, nullptr);
        // A refusal leaves the position where it was, even if some steps had already been read, as
        // in the case with fewer steps than counted.
        EXPECT_EQ(position, 0);
    }
}

TEST_F(NotationTest, ToBytesNeedsRoomForTheHead)
{
    // The path takes seven bytes: three for the head and two for each of the steps [60] and [5].
    // Capacity 2 is too small even for the head, and nothing may be written. Capacity 5 holds the
    // head and one step, and capacity 8 holds it all with a byte to spare.
    tNotationItem* item = steps(makeRootItem(0), { 5 });
    qbyte buffer[8] = { 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA };
    qlong length = 99;
    EXPECT_FALSE(notationToBytes(item, m_location, 2, buffer, length));
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xAA);
    // Room for the head but not the steps: fails too.
    EXPECT_FALSE(notationToBytes(item, m_location, 5, buffer, length));
    EXPECT_TRUE(notationToBytes(item, m_location, 8, buffer, length));
    EXPECT_EQ(Bytes(buffer, buffer + length), path({ { 0x08, 0x3C }, { 0x08, 0x05 } }));
    destroyItem(item);
}

// ---------------------------------------------------------------- serials and chains

TEST_F(NotationTest, SerialCounterWrapsPastZeroToOne)
{
    // The counter is shared by the whole process, so the test puts the old value back at the end.
    const qlong saved = notationSerialCounter();
    // A new item takes the value after the counter. After INT_MAX the numbering goes on at
    // INT_MIN, and after -1 it skips 0 and gives 1, so no item made by this route has the serial
    // 0.
    notationSerialCounter() = INT_MAX;
    tNotationItem* negative = new tNotationItem();
    EXPECT_EQ(negative->serial, INT_MIN);
    notationSerialCounter() = -1;
    tNotationItem* one = new tNotationItem();
    EXPECT_EQ(one->serial, 1);
    destroyItem(negative);
    destroyItem(one);
    notationSerialCounter() = saved;
}

TEST_F(NotationTest, DestroyingALeafDestroysItsChain)
{
    tNotationItem* leaf = steps(makeRootItem(0), { 5, 6, 7 });
    // Four items: the root and the steps 5, 6 and 7.
    EXPECT_EQ(notationLiveItemCount(), m_live + 4);
    destroyItem(leaf);
    EXPECT_EQ(notationLiveItemCount(), m_live);
}

TEST_F(NotationTest, AnItemWhoseParentWasDestroyedSeesTheEndOfItsChain)
{
    tNotationItem* root = makeRootItem(0);
    tNotationItem* middle = root->child(m_location, 5);
    tNotationItem* leaf = middle->child(m_location, 6);
    // The middle goes (with the root); the leaf's link is now stale.
    middle->destroy();
    // The link is checked by the parent's serial, so a leaf left without its parent counts as the
    // top of its own chain. Walks along the chain end there and do not touch the freed item.
    EXPECT_EQ(leaf->validParent(), nullptr);
    EXPECT_EQ(leaf->top(), leaf);
    // A new item may take the freed memory; the serial tells it apart.
    tNotationItem* other = new tNotationItem(kItemPlain, 5);
    EXPECT_EQ(leaf->validParent(), nullptr);
    // Only the leaf's own step is left to write: the path has shrunk from three steps to one.
    EXPECT_EQ(toBytes(leaf, m_location), path({ { 0x08, 0x06 } }));
    destroyItem(other);
    destroyItem(leaf);
}

TEST_F(NotationTest, AttributeOneOfAPlainStepIsNoName)
{
    tNotationItem* leaf = steps(makeRootItem(0), { 5, kAttrName });
    fldval result;
    get(leaf, result);
    EXPECT_EQ(textOf(result), "$noname");
    destroyItem(leaf);
}

// ---------------------------------------------------------------- instance and form

TEST_F(NotationTest, CommsTimeoutIsRaisedToSixty)
{
    tNotationItem* leaf = steps(formItem(), { 946 });
    // 30 and -5 are below the minimum and are stored as 60, while 61 is kept. The last assignment
    // decides the value read back below.
    for (qlong seconds : { 30, 61, -5 }) {
        fldval value;
        value.setLong(seconds);
        notationAssign(leaf, m_location, value, 1);
    }
    EXPECT_EQ(m_form.actions, (std::vector<std::string> { "timeout 60", "timeout 61", "timeout 60" }));
    fldval result;
    get(leaf, result);
    EXPECT_EQ(result.getLong(), 60);
    destroyItem(leaf);
}

TEST_F(NotationTest, RedirectEscapesControlCharactersAndQuotes)
{
    tNotationItem* leaf = steps(formItem(), { 964 });
    fldval url;
    fldval frame;
    fldval properties;
    // The line feed, the quote and the 0x1F character each become a percent sign and two hex
    // digits: %0A, %22 and %1F. The rest of the address is passed on unchanged.
    setText(url, "http://h/a\nb\"c\x1f");
    setText(frame, "main");
    setText(properties, "");
    fldval result;
    get(leaf, result, { &url, &frame, &properties });
    EXPECT_EQ(m_form.actions, (std::vector<std::string> { "redirect http://h/a%0Ab%22c%1F | main | (null)" }));
    EXPECT_EQ(result.getLong(), 1);
    destroyItem(leaf);
}

TEST_F(NotationTest, RedrawMessageAndCurrentField)
{
    // Without usable parameters the redraw gets the flags 1 and 0; given two values, it takes them
    // in order. The count of -999 with no array behind it must be treated as no parameters, not as
    // an array to read.
    tNotationItem* redraw = steps(formItem(), { 327 });
    fldval result;
    get(redraw, result, {}, -999);
    fldval zero;
    zero.setLong(0);
    fldval one;
    one.setLong(1);
    get(redraw, result, { &zero, &one });

    tNotationItem* message = steps(formItem(), { 960 });
    fldval text;
    setText(text, "Saved");
    get(message, result, { &text });

    tNotationItem* current = steps(formItem(), { 959 });
    fldval name;
    // The object is called "box", so this also shows that names are matched without regard to
    // case. The unknown name below answers 0 and leaves no action behind.
    setText(name, "BOX");
    get(current, result, { &name });
    EXPECT_EQ(result.getLong(), 1);
    fldval missing;
    setText(missing, "nothing");
    get(current, result, { &missing });
    EXPECT_EQ(result.getLong(), 0);

    EXPECT_EQ(m_form.actions,
        (std::vector<std::string> {
            "redraw 1 0 form", "redraw 0 1 form", "release", "message [] Saved", "claim", "current box" }));
    for (tNotationItem* item : { redraw, message, current })
        destroyItem(item);
}

TEST_F(NotationTest, GroupOfAnObjectAndOfTheForm)
{
    // An object's group is an item of its own, written as the path [77].[151]. The form has no
    // such group and answers an item reference that holds nothing, which is not the same as the
    // empty character value given for an unknown id. Callers can tell the two apart by the type.
    tNotationItem* ofObject = steps(objectItem(0), { kAttrGroup });
    fldval result;
    get(ofObject, result);
    ASSERT_NE(itemOfValue(result), nullptr);
    EXPECT_EQ(toBytes(itemOfValue(result), m_location), path({ { 0x08, 77 }, { 0x08, 151 } }));

    tNotationItem* ofForm = steps(formItem(), { kAttrGroup });
    fldval empty;
    get(ofForm, empty);
    EXPECT_EQ(empty.type, fftItemReference);
    EXPECT_EQ(itemOfValue(empty), nullptr);

    // An id that is neither the form's nor a property answers an empty
    // character value.
    tNotationItem* unknown = steps(formItem(), { 5000 });
    fldval nothing;
    get(unknown, nothing);
    EXPECT_EQ(nothing.type, fftCharacter);
    EXPECT_TRUE(nothing.isEmpty());
    for (tNotationItem* item : { ofObject, ofForm, unknown })
        destroyItem(item);
}

TEST_F(NotationTest, ItemsOfAClosedFormAnswerNeutrally)
{
    tNotationItem* leaf = steps(formItem(), { 946 });
    // The item was made while the form was open and outlives it. From here on an assignment is
    // dropped without an action, and a read gives a character value instead of the timeout.
    m_form.alive = false;
    fldval value;
    value.setLong(90);
    notationAssign(leaf, m_location, value, 1);
    fldval result;
    get(leaf, result);
    EXPECT_EQ(result.type, fftCharacter);
    EXPECT_TRUE(m_form.actions.empty());
    destroyItem(leaf);
}

// ---------------------------------------------------------------- objects and members

TEST_F(NotationTest, ObjectsGroupFindsByNameAndNumber)
{
    // Attribute 40 searches by name and 41 by number, so only one of the name and ident fields is
    // used in a case. An empty expected path means that nothing is found, but the answer must
    // still have the item reference type.
    struct Case {
        const char* what;
        bool onBox;
        qshort group;
        qshort attribute;
        std::string name;
        qlong ident;
        Bytes expected; // empty: nothing found
    };
    const Bytes head[] = { { 0x08, 77 }, { 0x08, 151 } };
    const Case cases[] = {
        { "form [151][40]", false, 151, 40, "box", 0, path({ head[0], head[1], textStep(0x19, "box") }) },
        { "form [151][41]", false, 151, 41, "", 1,
            path({ head[0], head[1],
                textStep(0xA9,
                    "\x05"
                    "entry") }) },
        { "object [151][40] finds its child", true, 151, 40, "inner", 0, {} },
        { "object [151][40] ignores others", true, 151, 40, "entry", 0, {} },
        { "[152][40] finds nothing", false, 152, 40, "shadow", 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "box" is the object searched from here. It contains "inner" but not "entry", so the
        // search in an object covers its children and not the whole form.
        tNotationItem* leaf = steps(c.onBox ? objectItem(1) : formItem(), { c.group, c.attribute });
        fldval parameter;
        if (c.attribute == 40)
            setText(parameter, c.name);
        else
            parameter.setLong(c.ident);
        fldval result;
        get(leaf, result, { &parameter });
        tNotationItem* found = itemOfValue(result);
        // This case is picked by its description and compares the object itself instead of the
        // path. If the text in the table changes, it has to change here too, or the case falls
        // into the branch that expects nothing.
        if (std::string(c.what) == "object [151][40] finds its child") {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(static_cast<tFormObjectItem*>(found)->object, m_form.object(2));
        } else if (c.expected.empty()) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(result.type, fftItemReference);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(toBytes(found, m_location), c.expected);
        }
        destroyItem(leaf);
    }
}

TEST_F(NotationTest, ComputedNameThatYieldsAnIntegerFindsByNumber)
{
    // A compiled calculation that yields the integer 2. Because the result is a number and not a
    // text, the objects group is searched by number and answers "box", and the item remembers this
    // in reachedByNumber.
    const qbyte compiled[] = { 0x01, '2', 0x00 };
    tNotationItem* group = steps(formItem(), { kAttrObjects });
    tNotationItem* step = new tComputedNameStep(compiled, sizeof compiled);
    step->setParent(group, false);
    tNotationItem* resolved = nullptr;
    qshort error = 0;
    ASSERT_TRUE(resolveChain(step, m_location, resolved, error));
    ASSERT_EQ(resolved->kind, kItemFormObject);
    EXPECT_EQ(static_cast<tFormObjectItem*>(resolved)->object, m_form.object(1));
    EXPECT_EQ(resolved->reachedByNumber, 1);
    // Resolving leaves the original chain alone and hands over a separate item, so both have to be
    // destroyed.
    destroyItem(resolved);
    destroyItem(step);
}

TEST_F(NotationTest, NameStepsResolveOrReportTheirError)
{
    // [77] "box" resolves on the form; "nothing" fails with 25227.
    const Bytes found = path({ { 0x08, 77 }, { 0x08, 151 }, textStep(0x1C, "box") });
    // Read from bytes, the last step is only a name. It becomes the object "box" when the path is
    // read, and the value then holds the object's item.
    tNotationItem* item = nullptr;
    qlong position = 0;
    ASSERT_TRUE(notationFromBytes(item, m_location, found.data(), position, static_cast<qlong>(found.size())));
    fldval result;
    get(item, result);
    ASSERT_NE(itemOfValue(result), nullptr);
    EXPECT_EQ(static_cast<tFormObjectItem*>(itemOfValue(result))->object, m_form.object(1));
    destroyItem(item);

    tNotationItem* form = formItem();
    tNotationItem* missing = new tNameStep(nullptr, 0);
    static_cast<tNameStep*>(missing)->name = { 'n', 'o' };
    missing->setParent(form, false);
    tNotationItem* resolved = nullptr;
    qshort error = 0;
    EXPECT_FALSE(resolveChain(missing, m_location, resolved, error));
    EXPECT_EQ(error, kNotationFormNameNotFound);
    // A failed resolution still hands over an item, a plain one, together with the error. The
    // caller must destroy it as it would after a success.
    EXPECT_TRUE(resolved->isPlain());
    destroyItem(resolved);
    destroyItem(missing);
}

TEST_F(NotationTest, CachePathUnderTheHashGroupOfTheRootOnly)
{
    // The same member name is tried in two places. Under the hash group of the root it gives the
    // cache path; under attribute 80 of the root it is only an unknown name and reads as empty.
    const qchar name[] = { '$', 'C', 'a', 'c', 'h', 'e', 'P', 'a', 't', 'h' };
    tNotationItem* member = new tMemberNameItem(name, 10);
    member->setParent(steps(makeRootItem(0), { kAttrHashGroup }), false);
    fldval result;
    get(member, result);
    EXPECT_EQ(textOf(result), "/cache/forms/");
    destroyItem(member);

    tNotationItem* elsewhere = new tMemberNameItem(name, 10);
    elsewhere->setParent(steps(makeRootItem(0), { 80 }), false);
    fldval other;
    get(elsewhere, other);
    EXPECT_EQ(textOf(other), "");
    destroyItem(elsewhere);
}

TEST_F(NotationTest, GroupAttributesVisitEveryMember)
{
    // The one parameter becomes the one column of the list, with a row for each member visited.
    tNotationItem* makeList = steps(formItem(), { kAttrObjects, kAttrMakeList });
    fldval seven;
    seven.setLong(7);
    fldval list;
    get(makeList, list, { &seven });
    ASSERT_EQ(list.type, fftList);
    ASSERT_NE(list.data.list, nullptr);
    EXPECT_EQ(list.data.list->rowCnt(), 3); // entry, box, inner; not the client-only one
    EXPECT_EQ(list.data.list->colCnt(), 1);

    // The client-only object is counted in its own group, which is why it is absent from the three
    // rows above.
    tNotationItem* count = steps(formItem(), { kAttrClientObjects, kAttrCount });
    fldval members;
    get(count, members);
    EXPECT_EQ(members.getLong(), 1);
    destroyItem(makeList);
    destroyItem(count);
}

// ---------------------------------------------------------------- variables

TEST_F(NotationTest, LocalVariablesByNumber)
{
    // 0 and 401 lie just outside the accepted range and 400 is its last number. The location sets
    // no frame, so the number is judged by the range and not by the variables of a running method.
    for (qlong number : { 0, 401, 400 }) {
        SCOPED_TRACE(number);
        tNotationItem* leaf = steps(makeRootItem(0), { kAttrLocalVariables, kAttrFindByNumber });
        fldval parameter;
        parameter.setLong(number);
        fldval result;
        get(leaf, result, { &parameter });
        tNotationItem* found = itemOfValue(result);
        if (number == 400) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->kind, kItemVariable);
            EXPECT_EQ(static_cast<tVariableItem*>(found)->number, 400);
            EXPECT_EQ(static_cast<tVariableItem*>(found)->scope, kScopeLocal);
            EXPECT_EQ(found->reachedByNumber, 1);
        } else {
            EXPECT_EQ(found, nullptr);
        }
        destroyItem(leaf);
    }
}

TEST_F(NotationTest, InstanceVariablesByName)
{
    tNotationItem* leaf = steps(formItem(), { kAttrInstanceVariables, kAttrFindByName });
    fldval unknown;
    setText(unknown, "Nope");
    fldval none;
    get(leaf, none, { &unknown });
    EXPECT_EQ(itemOfValue(none), nullptr);
    EXPECT_EQ(none.type, fftItemReference);

    fldval known;
    setText(known, "count");
    fldval result;
    get(leaf, result, { &known });
    tNotationItem* variable = itemOfValue(result);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->kind, kItemVariable);
    // The search went by the name "count", but the variable is written by its column: 0x0B is kind
    // 3 with one data byte, here column 2.
    EXPECT_EQ(toBytes(variable, m_location), path({ { 0x08, 77 }, { 0x08, 146 }, { 0x0B, 0x02 } }));
    destroyItem(leaf);
}

// A reference read from a path that names a variable is that variable;
// any other path stays a path.
TEST_F(NotationTest, APathNamingAVariableReadsAsThatVariable)
{
    struct Case {
        const char* path;
        qlong scope;
        qshort column;
    };
    // "v2" and "count" are two ways to the same instance variable and must give the same scope and
    // column. An object's path keeps the item path scope, which uses no column.
    const Case cases[] = {
        { "[77].[146].v2", kScopeInstance, 2 },
        { "[77].[146].\"count\"", kScopeInstance, 2 },
        { "[77].[151].\"box\"", kScopeItemPath, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(methodasm::compileNotationPath(c.path, bytes, error)) << error;
        tVarRef reference;
        qlong consumed = 0;
        ASSERT_TRUE(reference.fromBytes(m_location, bytes.data(), static_cast<qlong>(bytes.size()), consumed));
        // The whole path has to be consumed, as a reference is read from the middle of a longer
        // stream and the next token starts where it ends.
        EXPECT_EQ(consumed, static_cast<qlong>(bytes.size()));
        EXPECT_EQ(reference.scope, c.scope);
        EXPECT_EQ(reference.column, c.column);
    }
}

// A variable of a method at a level, and a task variable at any level, is
// written back as the item path the server writes for it; the executive
// reads a local's path back as that variable.
TEST_F(NotationTest, VariablesAtALevelAndTaskVariablesAreWrittenAsItemPaths)
{
    struct Case {
        const char* name; // as the assembler names it
        qlong scope;
        qshort column;
    };
    const Case cases[] = {
        { "L7", kScopeLocal, 7 },
        { "E2", kScopeEventParameter, 2 },
        { "I300", kScopeInstance, 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Level 0 is the plain variable. 255 and 256 lie on either side of what fits in one byte,
        // so both widths of the level are covered; 300 does the same for a column.
        for (qshort level : { 0, 1, 255, 256, 257 }) {
            SCOPED_TRACE(level);
            tVarRef reference;
            reference.location = m_location;
            reference.location.fieldNumber = level;
            reference.scope = c.scope;
            reference.column = c.column;
            Bytes written;
            reference.toBytes(written);
            Bytes expected;
            std::string error;
            ASSERT_TRUE(methodasm::compileVariable(c.name, expected, error, level)) << error;
            EXPECT_EQ(written, expected);
            // Instance variables are only checked in the writing direction here; the reading half
            // below is for locals and event parameters.
            if (c.scope == kScopeInstance)
                continue;
            tVarRef read;
            qlong consumed = 0;
            ASSERT_TRUE(
                read.fromBytes(reference.location, written.data(), static_cast<qlong>(written.size()), consumed));
            EXPECT_EQ(consumed, static_cast<qlong>(written.size()));
            EXPECT_EQ(read.scope, c.scope);
            EXPECT_EQ(read.column, c.column);
        }
    }
    // Hash variables and constants keep their token at a level; a task
    // variable is a path at any level: the root, then the variable by its
    // name (it has none).
    struct Token {
        qlong scope;
        qshort column;
        Bytes bytes;
    };
    // The task variable's last step is the bare header 0x01: an empty name and so no data bytes.
    // Its column, 3, does not appear in the path.
    const Token tokens[] = {
        { kScopeHash, 'e', { 0xE4, 'e' } },
        { kScopeConstant, 5, { 0xFB, 5 } },
        { kScopeTask, 3, path({ { 0x08, 60 }, { 0x01 } }) },
    };
    for (const Token& t : tokens) {
        SCOPED_TRACE(t.scope);
        for (qshort level : { 0, 1 }) {
            tVarRef reference;
            reference.location = m_location;
            reference.location.fieldNumber = level;
            reference.scope = t.scope;
            reference.column = t.column;
            Bytes written;
            reference.toBytes(written);
            EXPECT_EQ(written, t.bytes);
        }
    }
    // A variable item made for a variable at a level writes the same path.
    MethodLocation atLevel = m_location;
    atLevel.fieldNumber = 1;
    tNotationItem* local = makeVariableItem(atLevel, kScopeLocal, 7, nullptr, 0);
    Bytes expected;
    std::string error;
    ASSERT_TRUE(methodasm::compileVariable("L7", expected, error, 1)) << error;
    EXPECT_EQ(toBytes(local, atLevel), expected);
    destroyItem(local);
}

TEST_F(NotationTest, AVariableHoldingAnObjectPassesAttributesOn)
{
    // The local is declared as an item reference, so that the row can hold an item. The
    // definitions go to the method code and with it to the frame, and are not deleted here.
    auto* definitions = new rdeftype();
    crbFieldInfo info {};
    info.type = fftItemReference;
    definitions->setColInfo(1, info);
    auto code = std::make_unique<tMethodCode>();
    code->variables = definitions;
    tMethodFrame* frame = createFrame(m_location, std::move(code));
    ASSERT_NE(frame, nullptr);
    MethodLocation where = m_location;
    where.frame = frame;

    // The row keeps the item as its path bytes; the variable item reads it
    // back as an item.
    fldval reference;
    // The value owns the new object item and destroys it with itself. The local does not depend on
    // it, as the row has its own bytes.
    setItemReference(reference, objectItem(1), true);
    tVarRef local;
    local.location = where;
    local.scope = kScopeLocal;
    local.column = 1;
    local.assign(reference);

    tNotationItem* variable = makeVariableItem(where, kScopeLocal, 1, nullptr, 0);
    fldval name;
    // The variable passes the attribute on to the item it holds, so the name is that of the
    // object, "box", and the group below is the object's group.
    notationSend(variable, kAttrName, 0, 0, where, 127, 255, nullptr, 0, name, 0);
    EXPECT_EQ(textOf(name), "box");
    fldval group;
    notationSend(variable, kAttrGroup, 0, 0, where, 127, 255, nullptr, 0, group, 0);
    ASSERT_NE(itemOfValue(group), nullptr);
    EXPECT_EQ(toBytes(itemOfValue(group), where), path({ { 0x08, 77 }, { 0x08, 151 } }));
    // With the call's flag set the variable answers for itself.
    fldval own;
    notationSend(variable, kAttrName, 0, 0, where, 127, 255, nullptr, 0, own, 1);
    EXPECT_EQ(textOf(own), "");
    // The frame was never pushed on a thread, so the test destroys it itself, after the item that
    // was made for a variable in it.
    destroyItem(variable);
    destroyFrame(frame);
}

TEST_F(NotationTest, AVariableHoldingItselfEndsTheWalk)
{
    auto* definitions = new rdeftype();
    crbFieldInfo info {};
    info.type = fftItemReference;
    definitions->setColInfo(1, info);
    auto code = std::make_unique<tMethodCode>();
    code->variables = definitions;
    tMethodFrame* frame = createFrame(m_location, std::move(code));
    ASSERT_NE(frame, nullptr);
    MethodLocation where = m_location;
    where.frame = frame;
    // Local 1 holds a reference to its own variable item: every attribute
    // passed on comes back to it, until the walk is cut.
    tNotationItem* variable = makeVariableItem(where, kScopeLocal, 1, nullptr, 0);
    fldval reference;
    // The value gets a clone to own. Giving it the variable item itself would leave two owners,
    // and the item would be destroyed again at the end of the test.
    setItemReference(reference, deepClone(variable), true);
    tVarRef local;
    local.location = where;
    local.scope = kScopeLocal;
    local.column = 1;
    local.assign(reference);
    // Both a known attribute and the unknown 5000 must come to an end, with a character value as
    // the answer. Without the cut the call would not return.
    for (qshort attribute : { qshort { kAttrName }, qshort { 5000 } }) {
        fldval result;
        notationSend(variable, attribute, 0, 0, where, 127, 255, nullptr, 0, result, 0);
        EXPECT_EQ(result.type, fftCharacter) << attribute;
    }
    destroyItem(variable);
    destroyFrame(frame);
}

TEST_F(NotationTest, ConstantsAreNotAssignable)
{
    for (qlong scope : { kScopeConstant, kScopeLocal }) {
        tNotationItem* variable = makeVariableItem(m_location, scope, 1, nullptr, 0);
        fldval result;
        // The final 1 makes the variable answer for itself instead of passing the question to a
        // value it may hold.
        notationSend(variable, kAttrAssignable, 0, 0, m_location, 127, 255, nullptr, 0, result, 1);
        EXPECT_EQ(result.getLong() != 0, scope == kScopeLocal) << scope;
        destroyItem(variable);
    }
}

TEST_F(NotationTest, ItemReferencesOwnOrBorrow)
{
    tNotationItem* item = steps(makeRootItem(0), { 5 });
    {
        fldval borrowed;
        // With false the value only borrows: the item survives this block and is used again in the
        // next one.
        setItemReference(borrowed, item, false);
        fldval copy;
        copy.assignRef(borrowed);
        copy.makeOwnCopy(); // a deep copy of its own
        EXPECT_NE(itemOfValue(copy), item);
        EXPECT_EQ(toBytes(itemOfValue(copy), m_location), toBytes(item, m_location));
    }
    {
        fldval owner;
        // With true the value takes the item over. Closing the block destroys it, which is why the
        // count is taken after the block and there is no call to destroyItem.
        setItemReference(owner, item, true);
    }
    EXPECT_EQ(notationLiveItemCount(), m_live);
}

TEST_F(NotationTest, RequestCodesCarryItemsAsPathBytes)
{
    // 24: the item of an object; 13: its form and object back.
    TULBexecBlock block;
    fldval value;
    block.form = m_form.form();
    block.object = m_form.object(1);
    block.value = &value;
    EXPECT_EQ(notationRequest(cTULBexecItemForObject, block), 1);
    EXPECT_EQ(block.resultByte, 1);
    // Both are cleared first, so that the values found afterwards can only come from the request.
    block.form = nullptr;
    block.object = nullptr;
    notationRequest(cTULBexecItemOwner, block);
    EXPECT_EQ(block.resultByte, 1);
    EXPECT_EQ(block.form, m_form.form());
    EXPECT_EQ(block.object, m_form.object(1));

    // 23: the text path.
    fldval text;
    block.pointer = &text;
    notationRequest(cTULBexecNotationPath, block);
    EXPECT_EQ(block.resultByte, 1);
    EXPECT_EQ(textOf(text), "$clientnotation.[77].[151].box");

    // 8: the path bytes; 9: an item from them, owned by the value.
    qbyte buffer[64] {};
    qlong length = 0;
    // The item still belongs to the value; the block only points to it, so the value has to stay
    // alive through the requests that use it.
    block.item = itemOfValue(value);
    block.buffer = buffer;
    block.capacity = sizeof buffer;
    block.lengthOut = &length;
    notationRequest(cTULBexecItemToBytes, block);
    EXPECT_EQ(block.resultByte, 1);
    const Bytes expected = path({ { 0x08, 77 }, { 0x08, 151 }, textStep(0x19, "box") });
    EXPECT_EQ(Bytes(buffer, buffer + length), expected);

    fldval back;
    qlong position = 0;
    // The path is eleven bytes long: three for the head, two each for [77] and [151], and four for
    // "box". The new item goes into a second value, and the position must come out as eleven too.
    block.value = &back;
    block.length = length;
    block.position = &position;
    notationRequest(cTULBexecBytesToItem, block);
    EXPECT_EQ(position, length);
    ASSERT_NE(itemOfValue(back), nullptr);
    // The path read back names the same object when it is resolved.
    fldval again;
    get(itemOfValue(back), again);
    ASSERT_NE(itemOfValue(again), nullptr);
    EXPECT_EQ(static_cast<tFormObjectItem*>(itemOfValue(again))->object, m_form.object(1));

    // An address that names no live item writes nothing.
    int notAnItem = 0;
    block.item = &notAnItem;
    EXPECT_EQ(notationRequest(cTULBexecItemToBytes, block), 0);
    EXPECT_EQ(block.resultByte, 0);
    // The length still held eleven from the request before, so the 0 shows that a refused item
    // resets it.
    EXPECT_EQ(length, 0);
    // Bytes that do not fit answer 0, so that tulbmain tries a larger
    // buffer.
    block.item = itemOfValue(back);
    // Five bytes hold the head and the first step of the eleven-byte path, so the writing gets
    // under way and then runs out of room.
    block.capacity = 5;
    EXPECT_EQ(notationRequest(cTULBexecItemToBytes, block), 0);
}

} // namespace
