// Every data access module loaded by file name: the session and statement
// property tables it reports agree with its answers to can-assign, get and
// set, for the framework's rows and the module's own alike.

#include "dam_host_calls.h"
#include "db2/db2_ids.h"
#include "jdbc/jdbc_ids.h"
#include "openbase/openbase_ids.h"
#include "sybase/syb_ids.h"
#include "testdam/testdam_ids.h"

#include "dam/dam_ids.h"

#include "vxdesktop/desktop_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;
using vxdesktop::Reply;

constexpr qlong kReadOnlyFlag = 1024;
// An id no module offers.
constexpr qlong kUnknownId = 4321;

struct Module {
    const char* file;
    qlong sessionId;
    qlong statementId;
    // Listed without the read-only flag, yet never assignable.
    std::set<qlong> listedWritableNeverAssigned;
    // Listed read-only, yet assignable.
    std::set<qlong> listedReadOnlyAssignable;
    size_t sessionRows;
    size_t statementRows;
};

const Module kModules[] = {
    { "ovrel.so", db2::kSessionId, db2::kStatementId, { dam::session::kAllowsTransactions }, {}, 34, 21 },
    { "yemmerk.so", jdbc::kSessionId, jdbc::kStatementId, { dam::session::kAllowsTransactions },
        { jdbc::session::kDriverName }, 34, 20 },
    { "korvane.so", openbase::kSessionId, openbase::kStatementId,
        { dam::session::kAllowsTransactions, openbase::session::kObIsConnected, dam::statement::kMaxBufferSize,
            dam::statement::kBatchSize },
        {}, 37, 24 },
    { "ulbrest.so", sybase::kSessionId, sybase::kStatementId, { dam::session::kAllowsTransactions }, {}, 39, 27 },
    { "testdam.so", testdam::kSessionId, testdam::kStatementId, { dam::session::kAllowsTransactions }, {}, 28, 20 },
};

// Failures name the module's file.
// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks the printer up by this name.
void PrintTo(const Module& module, std::ostream* out)
{
    *out << module.file;
}

// A table cell's number (an empty cell is 0).
qlong number(const std::string& cell)
{
    return static_cast<qlong>(std::atol(cell.c_str()));
}

std::string binPath(const char* file)
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return std::string(folder ? folder : ".") + "/" + file;
}

class DamPropertyTables : public ::testing::TestWithParam<Module> {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.load(binPath(GetParam().file), &error)) << error;
        host.setCalculation("sys(1)", "4.3.1.0");
        host.send(ECM_CONNECT);
        session = host.createObject(GetParam().sessionId);
        ASSERT_NE(session, 0);
        statement = damtest::newStatement(host, session, GetParam().statementId, statements);
        ASSERT_NE(statement, 0);
    }
    void TearDown() override
    {
        for (qlong key : statements)
            host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, GetParam().statementId);
        host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, GetParam().sessionId);
        host.unload();
    }

    qlong canAssign(qlong key, qlong id)
    {
        const vxdesktop::Object* object = host.object(key);
        return host.send(ECM_CANASSIGNPROPERTY, 0, key, id, {}, object->compId, object->window).answer;
    }

    // Checks one class: every listed row answers get, and can-assign
    // answers as its flags say (apart from the module's listed
    // exceptions); a read-only row refuses set with -19; an id not listed
    // is refused by all three.
    void checkClass(qlong key, qlong compId, qlong errorCodeId, size_t rows)
    {
        const Module& module = GetParam();
        const Reply table = host.send(ECM_GETPROPNAME, 0, 0, 0, {}, compId);
        ASSERT_EQ(table.result.rows.size(), rows) << module.file << " " << compId;
        std::set<qlong> seen;
        for (const std::vector<std::string>& row : table.result.rows) {
            ASSERT_GE(row.size(), 4u);
            const qlong id = number(row[0]);
            const bool readOnly = (number(row[3]) & kReadOnlyFlag) != 0;
            EXPECT_TRUE(seen.insert(id).second) << module.file << ": " << id << " listed twice";
            SCOPED_TRACE(std::string(module.file) + " property " + row[0] + " " + row[1]);
            EXPECT_EQ(host.getProperty(key, id).answer, 1);
            bool assignable = !readOnly;
            if (module.listedWritableNeverAssigned.count(id))
                assignable = false;
            if (module.listedReadOnlyAssignable.count(id))
                assignable = true;
            EXPECT_EQ(canAssign(key, id), assignable ? 1 : 0);
            if (readOnly && !assignable) {
                EXPECT_EQ(host.setProperty(key, id, Argument::ofInteger(1)).answer, 0);
                EXPECT_EQ(host.getProperty(key, errorCodeId).result.text, "-19");
            }
        }
        SCOPED_TRACE(std::string(module.file) + " unknown id");
        EXPECT_EQ(canAssign(key, kUnknownId), 0);
        EXPECT_EQ(host.getProperty(key, kUnknownId).answer, 0);
        EXPECT_EQ(host.setProperty(key, kUnknownId, Argument::ofInteger(1)).answer, 0);
        EXPECT_EQ(host.getProperty(key, errorCodeId).result.text, "-19");
    }

    DesktopHost host;
    qlong session = 0;
    qlong statement = 0;
    std::vector<qlong> statements;
};

TEST_P(DamPropertyTables, ReportedTablesAgreeWithTheAnswers)
{
    // The statement's $errortext reads the host's error-text library.
    ASSERT_TRUE(host.loadErrorTexts());
    checkClass(session, GetParam().sessionId, dam::session::kErrorCode, GetParam().sessionRows);
    checkClass(statement, GetParam().statementId, dam::statement::kErrorCode, GetParam().statementRows);
}

INSTANTIATE_TEST_SUITE_P(EveryModule, DamPropertyTables, ::testing::ValuesIn(kModules),
    [](const ::testing::TestParamInfo<Module>& parameter) {
        std::string name = parameter.param.file;
        return name.substr(0, name.find('.'));
    });

} // namespace
