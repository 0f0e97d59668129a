// The result interpreter through tulbmain's exports: a fake host connects an
// instance, answers with result rows through TULB_CommsResult and records
// the requests, host requests and texts that come back.

#include "tulbmain/tulb_instance.h"

#include "forms/forms_test_support.h"
#include "instance/result_interpreter.h"
#include "instance/tulb_inst.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_protocol.h"
#include "value_test_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace formstest;

// Feeds encoded result rows to a connected instance and checks what they leave in its session,
// exchange and form state, and what FakeHost recorded. A row starts with a code that selects its
// handling, and its other cells are the arguments. Messages land in m_host.shown, while requests
// and host requests land in m_host.calls. The connect request made during setup is still open when
// a test starts, so tests answer it first with cTULBmessConnectResult.
class ResultInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TULB_InitInstance();
        m_path = valuetest::chars("/plugins/np_tulb.so");
        m_inst = TULB_Create(nullptr, nullptr, m_path.data());
        ASSERT_NE(m_inst, nullptr);
        EXTqlist parameters(listOrdinary);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.insertRow(0, nullptr, 0);
        EXTfldval value;
        value.setChar(valuetest::text("VimoxClass"), 0);
        parameters.putColVal(1, 1, value);
        value.setChar(valuetest::text("jsOrders"), 0);
        parameters.putColVal(1, 2, value);
        TULB_Connect(m_inst, FakeHost::comm, FakeHost::error, &parameters, &m_host);
        // The parameter list is given up once TULB_Connect has returned; the tests work without
        // it.
        parameters = qnil;
        ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessConnect }));
        // Dropping the connect request lets tests index calls from 0 for what their own rows
        // cause.
        m_host.calls.clear();
    }
    void TearDown() override { TULB_Delete(m_inst); }

    void respond(eTULBmess type, const ResultRows& rows)
    {
        // The encoded buffer is a local, so it is valid only until TULB_CommsResult returns.
        Bytes bytes = resultBytes(rows);
        TULB_CommsResult(m_inst, type, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    }

    // The code in column 1 of a row of the result the instance applied last.
    qlong appliedCode(qlong row)
    {
        EXTqlist applied(m_inst->exchange().lastResult);
        EXTfldval value;
        applied.getColVal(row, 1, fftInteger, 0, value);
        return value.getLong();
    }

    // Kept as a member so that the raw pointer given to TULB_Create stays valid for the life of
    // the fixture.
    std::vector<qchar> m_path;
    tTULBinst* m_inst = nullptr;
    FakeHost m_host;
};

TEST_F(ResultInterpreterTest, SessionRowSetsIdsSecureByteAndOptionFlags)
{
    // After the code come the two ids, the secure byte, an empty cell and the option flags. The
    // flags value 6 is 2 + 4, so two option bits are set.
    respond(cTULBmessConnectResult, { { 1, 41, 42, 1, {}, 6 } });
    EXPECT_TRUE(m_host.shown.empty());
    EXPECT_EQ(m_inst->serverSession().sessionId1, 41);
    EXPECT_EQ(m_inst->serverSession().sessionId2, 42);
    EXPECT_EQ(m_inst->serverSession().secure, 1);
    EXPECT_TRUE(m_inst->serverSession().reportCalcErrors);
    EXPECT_TRUE(m_inst->serverSession().optionKeptForServer);
    // Without an executive the debugging option is not taken.
    EXPECT_FALSE(m_inst->serverSession().debugSession);

    // The next request carries the ids in its header.
    TULB_Disconnect(m_inst);
    // Calling back() on an empty vector is undefined, so the test has to stop here if
    // disconnecting sent nothing.
    ASSERT_FALSE(m_host.calls.empty());
    Request request(m_host.calls.back().bytes);
    EXPECT_EQ(request.number(1, 2), 41);
    EXPECT_EQ(request.number(1, 3), 42);
}

TEST_F(ResultInterpreterTest, MessageRedirectAndClassRowsReachTheHost)
{
    respond(cTULBmessConnectResult,
        {
            { 1, 5, 6 },
            { 20, std::string("Saved."), std::string("Orders") },
            { 20, std::string("No title.") },
            { 21, std::string("http://127.0.0.1/next"), {}, std::string("width=300") },
            { 24, std::string("jsInvoices") },
            { 999, std::string("unknown rows are skipped") },
            { 20, std::string("After the unknown row.") },
        });
    // Three of the seven rows are messages. Counting the last one proves that code 999 is passed
    // over without ending the result.
    ASSERT_EQ(m_host.shown.size(), 3u);
    EXPECT_EQ(m_host.shown[0].title, "Orders");
    EXPECT_EQ(m_host.shown[0].text, "Saved.");
    // A cell left out of the row is recorded as "<null>", as is the empty second argument of the
    // redirect below.
    EXPECT_EQ(m_host.shown[1].title, "<null>");
    EXPECT_EQ(m_host.shown[2].text, "After the unknown row.");
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBhostRedirect, cTULBhostNewClass }));
    EXPECT_EQ(m_host.calls[0].texts, (std::vector<std::string> { "http://127.0.0.1/next", "<null>", "width=300" }));
    EXPECT_EQ(m_host.calls[1].texts, (std::vector<std::string> { "jsInvoices" }));
    EXPECT_EQ(m_inst->exchange().lastError, 0);
}

TEST_F(ResultInterpreterTest, SubformTargetThatIsNotThereEndsTheResultWithError11)
{
    respond(cTULBmessConnectResult,
        {
            { 20, std::string("before") },
            { 5, 3, 7 },
            { 20, std::string("never shown") },
        });
    // The two texts are the row before the failure and the error message itself. Row 5 ends
    // processing, but what earlier rows did stays done.
    ASSERT_EQ(m_host.shown.size(), 2u);
    EXPECT_EQ(m_host.shown[0].text, "before");
    EXPECT_EQ(m_host.shown[1].text, "Specified subform not found");
    EXPECT_EQ(m_inst->exchange().lastError, cTULBerrSubformNotFound);
}

TEST_F(ResultInterpreterTest, FontsAndStylesAreCopiedWhileNoFormExists)
{
    respond(cTULBmessConnectResult,
        {
            { 8, ListCellValue { { { "Liberation Sans" }, { "Liberation Mono" } } } },
            { 9, ListCellValue { { { "Heading" } } } },
        });
    // Both pointers are asserted before the row counts are read through them.
    ASSERT_NE(m_inst->forms().chainState().fonts(), nullptr);
    ASSERT_NE(m_inst->forms().chainState().styles(), nullptr);
    EXPECT_EQ(m_inst->forms().chainState().fonts()->rowCnt(), 2);
    EXPECT_EQ(m_inst->forms().chainState().styles()->rowCnt(), 1);
}

TEST_F(ResultInterpreterTest, PackedFormDefinitionBecomesAFormRow)
{
    const Bytes plain = definitionBytes({ "attributes", "objects" });
    respond(cTULBmessConnectResult, { { 1, 1, 2 }, { 37, 9, packed(plain, static_cast<uint32_t>(plain.size())) } });
    // The row was converted to a row 4 holding the unpacked definition.
    ASSERT_NE(m_inst->exchange().lastResult, nullptr);
    // The session row is row 1, so the packed form is row 2, and its code has changed from 37 to
    // kResultForm.
    EXPECT_EQ(appliedCode(2), kResultForm);
    EXTqlist applied(m_inst->exchange().lastResult);
    EXTfldval cell;
    applied.getColVal(2, 3, fftList, kSubtypeSingleRow, cell);
    EXTqlist definition;
    cell.getList(&definition, qfalse);
    EXTfldval first;
    definition.getColVal(1, 2, fftCharacter, 0, first);
    str255 text;
    first.getChar(text, qfalse);
    EXPECT_EQ(valuetest::utf8(text), "objects");
}

TEST_F(ResultInterpreterTest, PackedFormThatCannotBeUnpackedFailsTheFormRow)
{
    const Bytes plain = definitionBytes({ "attributes" });
    Bytes corrupt = packed(plain, static_cast<uint32_t>(plain.size()));
    // XOR with 0xFF inverts all eight bits, so the byte is certain to differ while the buffer
    // keeps its size.
    corrupt[6] ^= 0xFF;
    // The cases cover a damaged stream, a stated length one past the cap, a stated length 10 more
    // than the real one, and a value of just three bytes. All must end in the same error.
    const struct {
        const char* name;
        Bytes value;
    } cases[] = {
        { "corrupt stream", corrupt },
        { "length beyond the cap", packed(plain, static_cast<uint32_t>(kPackedFormMaxLength) + 1) },
        { "length that does not match", packed(plain, static_cast<uint32_t>(plain.size()) + 10) },
        { "no stream", Bytes { 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old instance was connected with m_host's address, so it is deleted before the host
        // is reset. The reset must precede SetUp, which expects exactly one recorded call. The
        // fixture's own TearDown deletes the last instance.
        TearDown();
        m_host = FakeHost();
        SetUp();
        respond(cTULBmessConnectResult, { { 37, 9, c.value }, { 20, std::string("never shown") } });
        EXPECT_EQ(m_inst->exchange().lastError, cTULBerrUnreadableResult);
        // Texts from the failure itself are tolerated; the loop rules out just the message that
        // follows the bad row.
        for (const Shown& shown : m_host.shown)
            EXPECT_NE(shown.text, "never shown");
    }
}

TEST_F(ResultInterpreterTest, PackedFormIsIgnoredInAnEventResult)
{
    // Row 37 is a form row only in results that may open forms.
    respond(cTULBmessConnectResult, { { 1, 1, 2 } });
    // Setting the state and pending request type by hand makes the instance await an event result
    // without an event being sent.
    m_inst->exchange().state = kInstWaiting;
    m_inst->exchange().pendingRequestType = cTULBmessEvent;
    // These five bytes hold no complete zlib stream, so an attempt to unpack them would fail. An
    // error of 0 therefore shows the row was left alone.
    respond(cTULBmessEventResult, { { 37, 9, Bytes { 1, 2, 3, 4, 5 } }, { 20, std::string("shown") } });
    EXPECT_EQ(m_inst->exchange().lastError, 0);
    ASSERT_EQ(m_host.shown.size(), 1u);
    // The code is still the packed one, whereas a connect result would have had it converted.
    EXPECT_EQ(appliedCode(1), kResultPackedForm);
}

TEST_F(ResultInterpreterTest, ClassToOpenIsRequestedAfterTheLastRow)
{
    // The class row stands before the message row, so opening at once would show up as a request
    // made too early.
    respond(cTULBmessConnectResult, { { 1, 3, 4 }, { 35, std::string("jsInvoices") }, { 20, std::string("x") } });
    ASSERT_EQ(m_host.shown.size(), 1u); // row 20 came before the request
    ASSERT_EQ(m_host.types(), (std::vector<eTULBmess> { cTULBmessOpenForm }));
    Request request(m_host.calls[0].bytes);
    bool named = false;
    // List rows count from 1, so the loop includes request.rows(). Searching column 3 of the whole
    // request avoids depending on which row carries the class name.
    for (qlong row = 1; row <= request.rows(); ++row)
        named = named || request.text(row, 3) == "jsInvoices";
    EXPECT_TRUE(named);
}

} // namespace
