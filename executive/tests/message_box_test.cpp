// Message boxes of client methods through the platform's scripted boxes,
// and the executive's maths and bit sets.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calculation/exec_helpers.h"
#include "method_assembler.h"
#include "run/method_thread.h"
#include "tulbmain/rdef.h"
#include "tulbmain/tulb_instance.h"
#include "values/exec_state.h"
#include "vx/scripted_ui.h"
#include "vx/win_user.h"

namespace {

// Runs short command texts through the assembler and the executive, then checks which message
// boxes and thread results come out. Each run gets a fresh thread, whose flag, cancelled byte and
// errors are copied out as the result. The boxes themselves are read by index from the scripted
// log, which the fixture empties before each test but which keeps growing over several runs within
// one. Answers have to be queued before the run that shows the box. The last two tests call the
// maths and bit-set helpers directly, without a thread.
struct BoxRun {
    qbyte flag = 0;
    qbyte cancelled = 0;
    std::vector<qlong> errors;
};

// Runs an assembled method with two integer locals, holding the runtime
// lock as tulbmain does when it calls the executive.
BoxRun runWithBoxes(const std::string& text, qbyte initialFlag = 0)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed assembly the run still goes ahead.
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine;
    tExecState state;
    // The registered state is a local of this function, so the pointer has to be reset before
    // returning or it would dangle.
    setCurrentExecState(&state);
    useEmptyTaskDefinitions();
    auto code = std::make_unique<tMethodCode>();
    code->bytes = assembly.bytes;
    code->variables = new rdeftype();
    for (qshort column = 1; column <= 2; ++column)
        code->variables->setColInfo(column, crbFieldInfo { fftInteger, 0, 0 });
    tMethodThread* thread = createThread();
    thread->flag = initialFlag;
    pushFrame(thread, createFrame(MethodLocation {}, std::move(code)));
    TULB_ClaimCriticalSection(nullptr);
    runThreads(thread);
    TULB_ReleaseCriticalSection();
    // Copied before destroyThread, after which the thread must not be read.
    BoxRun run { thread->flag, thread->cancelled, thread->reportedErrors };
    destroyThread(thread);
    setCurrentExecState(nullptr);
    return run;
}

std::u16string boxText(UINT index)
{
    VxShownDialog entry {};
    if (!vxMessageBoxLogEntry(index, &entry))
        return u"<none>";
    return std::u16string(reinterpret_cast<const char16_t*>(entry.text));
}

VxShownDialog boxEntry(UINT index)
{
    VxShownDialog entry {};
    vxMessageBoxLogEntry(index, &entry);
    return entry;
}

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
        vxBeepLogClear();
    }
};

TEST_F(MessageBoxes, OkBoxShowsTheSumAndBreaksLinesAtDoubleSlashes)
{
    // 1+2+3+4+5 gives 15. The flag starts at 1 so that a box clearing it would show.
    const BoxRun run = runWithBoxes("For L1 from 1 to 5\n"
                                    "  Calculate L2 as L2 + L1\n"
                                    "End for\n"
                                    "OK message L2\n"
                                    "OK message 'a//b'\n",
        1);
    EXPECT_TRUE(run.errors.empty());
    ASSERT_EQ(vxMessageBoxLogCount(), 2u);
    EXPECT_EQ(boxText(0), u"15");
    EXPECT_EQ(boxText(1), u"a\r\nb");
    // An OK box without options: no icon, task-modal; the thread's flag is
    // left alone.
    EXPECT_EQ(boxEntry(1).flags, 0x2000u);
    EXPECT_EQ(run.flag, 1);
}

TEST_F(MessageBoxes, MessageTextCarriesCalculationsInBrackets)
{
    // L2 * 2 gives 30, a doubled bracket yields a literal one, and the ']' inside the quotes does
    // not end the calculation.
    const BoxRun run = runWithBoxes("Calculate L2 as 15\n"
                                    "OK message text Sum [L2 * 2] of [[L2] and ['a]'] title 'T'\n",
        1);
    EXPECT_TRUE(run.errors.empty());
    ASSERT_EQ(vxMessageBoxLogCount(), 1u);
    EXPECT_EQ(boxText(0), u"Sum 30 of [L2] and a]");
}

TEST_F(MessageBoxes, ATitleOutsideACalculationColumnCountsAsAbsent)
{
    const BoxRun run = runWithBoxes("OK message 'a' binary title concatenate('T', 3)\n"
                                    "OK message 'b' title concatenate('T', 3)\n",
        1);
    EXPECT_TRUE(run.errors.empty());
    ASSERT_EQ(vxMessageBoxLogCount(), 2u);
    // No title: the box's own default caption.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(boxEntry(0).caption)), u"Error");
    // The string is built while the temporary entry still exists.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(boxEntry(1).caption)), u"T3");
}

TEST_F(MessageBoxes, YesNoSetsTheFlagAndCancelSetsTheCancelledByte)
{
    vxScriptMessageBoxAnswer(IDYES);
    BoxRun run = runWithBoxes("Yes/No message 'Go on?' title 'Orders' options 1\n");
    EXPECT_EQ(run.flag, 1);
    EXPECT_EQ(run.cancelled, 0);
    ASSERT_EQ(vxMessageBoxLogCount(), 1u);
    EXPECT_EQ(boxEntry(0).flags, 0x2000u | 0x4 | 0x20); // Yes/No with the question icon
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(boxEntry(0).caption)), u"Orders");

    vxScriptMessageBoxAnswer(IDCANCEL);
    // Starts with the flag at 1, so the 0 afterwards shows that Cancel cleared it.
    run = runWithBoxes("Yes/No message 'Go on?' options 3\n", 1);
    EXPECT_EQ(run.flag, 0);
    EXPECT_EQ(run.cancelled, 1);
    EXPECT_EQ(boxEntry(1).flags, 0x2000u | 0x3); // Yes, No and Cancel

    // No/Yes makes the second button the default; option 2 beeps first.
    vxScriptMessageBoxAnswer(IDNO);
    run = runWithBoxes("No/Yes message 'Delete?' options 2\nBeep\n", 1);
    EXPECT_EQ(run.flag, 0);
    EXPECT_EQ(boxEntry(2).flags, 0x2000u | 0x104);
    // One beep from option 2 and one from the Beep command.
    EXPECT_EQ(vxBeepCount(), 2u);
}

TEST(ExecutiveHelpers, Maths)
{
    // Code 30 is a power: 2 to the 10th is 1024, while a negative base with a fractional exponent
    // has no real result and gives 0.
    EXPECT_EQ(executiveMaths(30, -8, 0.5), 0);
    EXPECT_EQ(executiveMaths(30, 2, 10), 1024);
    // Code 74 is a factorial, 5*4*3*2*1; a negative argument gives 1.
    EXPECT_EQ(executiveMaths(74, 5, 0), 120);
    EXPECT_EQ(executiveMaths(74, -3, 0), 1);
    EXPECT_EQ(executiveMaths(59, 0, 0), -1e100);
    EXPECT_EQ(executiveMaths(60, -1, 0), -1e100);
    EXPECT_EQ(executiveMaths(64, 2, 0), 0);
    EXPECT_EQ(executiveMaths(68, 7, 0), 0);
    // The remainder keeps the dividend's sign: -7 by 3 is -1, not 2. A zero divisor gives 0.
    EXPECT_EQ(executiveMaths(68, -7, 3), -1);
    EXPECT_EQ(executiveMaths(67, 1, 0), 0);
    EXPECT_EQ(executiveMaths(999, 4.5, 0), 4.5);
}

TEST(ExecutiveHelpers, BitSets)
{
    BitSet set;
    // A negative entry closes a range begun by the entry before it, so 10, -12 means 10 to 12;
    // -999 ends the list.
    const qlong numbers[] = { 10, -12, 20, -999 };
    set.addList(numbers);
    std::vector<qlong> members;
    // Probes past both ends of the set, whose 8 words of 32 bits hold 0 to 255.
    for (qlong bit = -1; bit < 300; ++bit)
        if (set.test(bit))
            members.push_back(bit);
    EXPECT_EQ(members, (std::vector<qlong> { 10, 11, 12, 20 }));
    set.set(256); // outside 8 words: ignored
    EXPECT_FALSE(set.test(256));
    // Numbers wrap at 32, so 1 and 33 both land on bit 1, giving the word 2.
    const qlong wrapped[] = { 1, 33, -999 };
    EXPECT_EQ(bitWordFromList(wrapped), 2u);
}

} // namespace
