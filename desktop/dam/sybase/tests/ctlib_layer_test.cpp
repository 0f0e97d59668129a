// The layer vectors: the call library of the tests, reached through
// ulbrest's table of calls, answers with the interface's own numbers and
// forms (result types, end markers, date parts, data in pieces, messages
// by index).

#include "syb_ct_library.h"
#include "syb_values.h"
#include "vxct_control.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives each test its own context, connection and command on the tests' call library. A failed
// ASSERT in SetUp skips the test body but not TearDown, which is why the handles start as null.
class CtLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* folder = std::getenv("VX_BIN_DIR");
        const std::string path = std::string(folder ? folder : ".") + "/vxctlib.so";
        // Must be set before the load below, which takes the library's path from it; the last
        // argument replaces a value already in the environment.
        setenv("VIMOX_SYBASE_CTLIB", path.c_str(), 1);
        std::string error;
        ct = SybCtLibrary::load(error);
        ASSERT_TRUE(ct) << error;
        ASSERT_EQ(ct->cs_ctx_alloc(12501, &context), CS_SUCCEED);
        ASSERT_EQ(ct->ct_init(context, 12501), CS_SUCCEED);
        ASSERT_EQ(ct->ct_con_alloc(context, &connection), CS_SUCCEED);
        // Starts inline message handling on the connection, so messages are queued for ct_diag to
        // read. The message test relies on that queue.
        ASSERT_EQ(ct->ct_diag(connection, CS_INIT, CS_UNUSED, CS_UNUSED, nullptr), CS_SUCCEED);
        std::string user = "dbo", password = "pw";
        ct->ct_con_props(connection, CS_SET, CS_USERNAME, user.data(), static_cast<CS_INT>(user.size()), nullptr);
        ct->ct_con_props(
            connection, CS_SET, CS_PASSWORD, password.data(), static_cast<CS_INT>(password.size()), nullptr);
        char server[] = "layer";
        ASSERT_EQ(ct->ct_connect(connection, server, CS_NULLTERM), CS_SUCCEED);
        ASSERT_EQ(ct->ct_cmd_alloc(connection, &command), CS_SUCCEED);
        // RTLD_NOLOAD gives a handle only if the library is already in memory, so the scripting
        // function belongs to the same copy that ct calls, and not to a second one with its own
        // state.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_TRUE(handle);
        scriptMessage = reinterpret_cast<VxctScriptMessageFunction>(dlsym(handle, "vxct_script_message"));
        // Gives back only the reference taken just above; the one held since the load keeps the
        // function's address valid.
        dlclose(handle);
        // Each test creates its own table t, and one left behind by an earlier test would make
        // that fail.
        run("drop table if exists t");
    }
    void TearDown() override
    {
        // Handles go in the reverse order of their making: the command before its connection, the
        // connection before its context. The forced forms of close and exit do not need the work
        // to have ended tidily.
        if (command)
            ct->ct_cmd_drop(command);
        if (connection) {
            ct->ct_close(connection, CS_FORCE_CLOSE);
            ct->ct_con_drop(connection);
        }
        if (context) {
            ct->ct_exit(context, CS_FORCE_EXIT);
            ct->cs_ctx_drop(context);
        }
    }
    // Sends a language command; the result types until the end, with the
    // row counts of the command-done results.
    std::vector<CS_INT> run(const std::string& text, std::vector<CS_INT>* counts = nullptr)
    {
        std::vector<CS_INT> types;
        // A command that cannot be built or sent gives the single value -1, so it cannot match an
        // expected sequence.
        if (ct->ct_command(command, CS_LANG_CMD, text.data(), static_cast<CS_INT>(text.size()), CS_UNUSED) != CS_SUCCEED
            || ct->ct_send(command) != CS_SUCCEED)
            return { -1 };
        for (;;) {
            CS_INT type = 0;
            const CS_RETCODE answer = ct->ct_results(command, &type);
            // The final answer of ct_results is stored as well, which is why each expected list
            // ends in CS_END_RESULTS. A failed statement is different: the call succeeds and the
            // type is CS_CMD_FAIL.
            if (answer != CS_SUCCEED) {
                types.push_back(answer);
                return types;
            }
            types.push_back(type);
            if (type == CS_CMD_DONE && counts) {
                CS_INT rows = 0;
                ct->ct_res_info(command, CS_ROW_COUNT, &rows, CS_UNUSED, nullptr);
                counts->push_back(rows);
            }
            // Rows must be read to their end before ct_results can go on to the next result.
            // Nothing is bound, so the values are dropped.
            if (type == CS_ROW_RESULT) {
                CS_INT read = 0;
                while (ct->ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read) == CS_SUCCEED) { }
            }
        }
    }

    const SybCtLibrary* ct = nullptr;
    CS_CONTEXT* context = nullptr;
    CS_CONNECTION* connection = nullptr;
    CS_COMMAND* command = nullptr;
    VxctScriptMessageFunction scriptMessage = nullptr;
};

TEST_F(CtLayer, ResultSequencesOfSelectAndUpdate)
{
    run("create table t (id int, name varchar(20), t text)");
    run("insert into t values (1, 'a', 'x'); insert into t values (2, 'b', 'y')");
    // run appends to this vector without clearing it, so after both calls counts[0] belongs to the
    // select and counts[1] to the update of two rows.
    std::vector<CS_INT> counts;
    EXPECT_EQ(
        run("select id, name from t", &counts), (std::vector<CS_INT> { CS_ROW_RESULT, CS_CMD_DONE, CS_END_RESULTS }));
    EXPECT_EQ(run("update t set name = 'c'", &counts), (std::vector<CS_INT> { CS_CMD_DONE, CS_END_RESULTS }));
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], 2);
    // Compares the header's constants with plain numbers, since the sequences above would still
    // match by name if the header held other values.
    EXPECT_EQ(CS_ROW_RESULT, 4040);
    EXPECT_EQ(CS_CMD_DONE, 4046);
    EXPECT_EQ(CS_END_RESULTS, -205);

    // Rows in a batch of two bound as integers, then the end of the data.
    const std::string text = "select id from t order by id";
    // Sent by hand because run would fetch the rows itself before anything could be bound.
    ct->ct_command(command, CS_LANG_CMD, text.data(), static_cast<CS_INT>(text.size()), CS_UNUSED);
    ASSERT_EQ(ct->ct_send(command), CS_SUCCEED);
    CS_INT type = 0;
    ASSERT_EQ(ct->ct_results(command, &type), CS_SUCCEED);
    ASSERT_EQ(type, CS_ROW_RESULT);
    CS_DATAFMT format {};
    format.datatype = CS_INT_TYPE;
    format.maxlength = 4;
    // A count of 2 makes one ct_fetch fill two elements of each bound array, so the three arrays
    // need room for two; maxlength is the step between values.
    format.count = 2;
    int32_t ids[2] = {};
    CS_INT copied[2] = {};
    CS_SMALLINT nulls[2] = {};
    ASSERT_EQ(ct->ct_bind(command, 1, &format, ids, copied, nulls), CS_SUCCEED);
    CS_INT read = 0;
    ASSERT_EQ(ct->ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read), CS_SUCCEED);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    // The first fetch took both rows, so the end comes on the next call, with a row count of 0.
    EXPECT_EQ(ct->ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read), CS_END_DATA);
    EXPECT_EQ(CS_END_DATA, -204);
    EXPECT_EQ(read, 0);
    // The command-done result has not been read yet; cancelling drops it and leaves the command
    // free.
    ct->ct_cancel(nullptr, command, CS_CANCEL_ALL);
}

TEST_F(CtLayer, DatePartsAndTextInPieces)
{
    // 36524 days is 100 * 365 plus the 24 leap days from 1904 to 1996, which is 1 January 2000;
    // 12960000 is 12 * 3600 * 300, noon.
    CS_DATETIME noon { 36524, 12960000 };
    CS_DATEREC parts {};
    ASSERT_EQ(ct->cs_dt_crack(context, CS_DATETIME_TYPE, &noon, &parts), CS_SUCCEED);
    EXPECT_EQ(parts.dateyear, 2000);
    EXPECT_EQ(parts.datemonth, 0); // months count from 0
    EXPECT_EQ(parts.datedmonth, 1);
    EXPECT_EQ(parts.datehour, 12);
    EXPECT_EQ(parts.dateminute, 0);
    // The module's own conversion and the library's agree over the range.
    for (int year : { 1753, 1899, 1900, 1904, 2000, 2024, 9999 }) {
        datestamp d {};
        d.year = static_cast<qshort>(year);
        d.month = 2;
        d.day = 28;
        d.hasDate = 1;
        d.hasTime = 1;
        d.hour = 23;
        d.minute = 59;
        d.hasSeconds = 1;
        d.second = 58;
        d.hasHundredths = 1;
        d.hundredths = 50;
        CS_DATETIME value {};
        ASSERT_TRUE(sybDateToDatetime(d, value));
        ASSERT_EQ(ct->cs_dt_crack(context, CS_DATETIME_TYPE, &value, &parts), CS_SUCCEED);
        EXPECT_EQ(parts.dateyear, year);
        EXPECT_EQ(parts.datemonth, 1);
        EXPECT_EQ(parts.datedmonth, 28);
        EXPECT_EQ(parts.datesecond, 58);
        // Fifty hundredths are 150 units of 1/300 second, which the library reports as 500
        // milliseconds.
        EXPECT_EQ(parts.datemsecond, 500);
    }

    // Numbers through the library's conversion.
    CS_DATAFMT from {};
    from.datatype = CS_FLOAT_TYPE;
    from.maxlength = 8;
    CS_DATAFMT to {};
    to.datatype = CS_NUMERIC_TYPE;
    to.maxlength = sizeof(CS_NUMERIC);
    to.precision = 15;
    to.scale = 2;
    // This value is exact in binary and fits two decimal places, so the way there and back must
    // lose nothing. The same two formats serve both directions, with their places exchanged.
    double number = -1234.5;
    CS_NUMERIC numeric {};
    ASSERT_EQ(ct->cs_convert(context, &from, &number, &to, &numeric, nullptr), CS_SUCCEED);
    double back = 0;
    ASSERT_EQ(ct->cs_convert(context, &to, &numeric, &from, &back, nullptr), CS_SUCCEED);
    EXPECT_DOUBLE_EQ(back, -1234.5);

    run("create table t (t text, id int)");
    // Two and a half times the 1000-byte buffer used below, so the value needs two full pieces and
    // a shorter last one.
    const std::string longText(2500, 'q');
    run("insert into t values ('" + longText + "', 7)");
    const std::string text = "select t, id from t";
    ct->ct_command(command, CS_LANG_CMD, text.data(), static_cast<CS_INT>(text.size()), CS_UNUSED);
    ASSERT_EQ(ct->ct_send(command), CS_SUCCEED);
    CS_INT type = 0;
    ASSERT_EQ(ct->ct_results(command, &type), CS_SUCCEED);
    CS_DATAFMT format {};
    ASSERT_EQ(ct->ct_describe(command, 1, &format), CS_SUCCEED);
    EXPECT_EQ(format.datatype, CS_TEXT_TYPE);
    CS_INT read = 0;
    // Neither column is bound, so the fetch only moves to the row and leaves the text to be read
    // with ct_get_data.
    ASSERT_EQ(ct->ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &read), CS_SUCCEED);
    std::vector<CS_RETCODE> answers;
    std::string got;
    char chunk[1000];
    for (;;) {
        CS_INT length = 0;
        const CS_RETCODE answer = ct->ct_get_data(command, 1, chunk, sizeof chunk, &length);
        answers.push_back(answer);
        // Appended before the answer is tested, because the last 500 bytes arrive together with
        // CS_END_ITEM; leaving the loop first would lose them.
        got.append(chunk, static_cast<size_t>(length));
        if (answer != CS_SUCCEED)
            break;
    }
    EXPECT_EQ(answers, (std::vector<CS_RETCODE> { CS_SUCCEED, CS_SUCCEED, CS_END_ITEM }));
    EXPECT_EQ(CS_END_ITEM, -206);
    EXPECT_EQ(got, longText);
    ct->ct_cancel(nullptr, command, CS_CANCEL_ALL);
}

TEST_F(CtLayer, MessagesQueueByIndexUntilCleared)
{
    // Scripts a message of severity 10, which must not disturb the result sequence of the select
    // that follows.
    scriptMessage(5701, 10, "Changed database context to 'x'.");
    EXPECT_EQ(run("select 1"), (std::vector<CS_INT> { CS_ROW_RESULT, CS_CMD_DONE, CS_END_RESULTS }));
    EXPECT_EQ(run("select * from missing"), (std::vector<CS_INT> { CS_CMD_FAIL, CS_END_RESULTS }));
    CS_SERVERMSG server {};
    // Reading by index does not remove a message, and nothing was cleared between the two
    // commands, so the scripted message is still first and the error second.
    ASSERT_EQ(ct->ct_diag(connection, CS_GET, CS_SERVERMSG_TYPE, 1, &server), CS_SUCCEED);
    EXPECT_EQ(server.severity, 10);
    EXPECT_EQ(std::string(server.text, static_cast<size_t>(server.textlen)), "Changed database context to 'x'.");
    ASSERT_EQ(ct->ct_diag(connection, CS_GET, CS_SERVERMSG_TYPE, 2, &server), CS_SUCCEED);
    EXPECT_EQ(server.severity, 16);
    EXPECT_NE(std::string(server.text).find("missing"), std::string::npos);
    // An index past the last message answers CS_NOMSG, which is how a reader finds the end of the
    // queue.
    EXPECT_EQ(ct->ct_diag(connection, CS_GET, CS_SERVERMSG_TYPE, 3, &server), CS_NOMSG);
    ct->ct_diag(connection, CS_CLEAR, CS_SERVERMSG_TYPE, CS_UNUSED, nullptr);
    EXPECT_EQ(ct->ct_diag(connection, CS_GET, CS_SERVERMSG_TYPE, 1, &server), CS_NOMSG);
}

} // namespace
