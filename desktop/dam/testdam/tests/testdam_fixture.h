#pragma once

// testdam loaded by file name into the desktop runtime stand-in, with a
// server script of the test's own and helpers for the session and its
// statements. Values the stand-in's argument kinds cannot carry (lists,
// booleans, constants) are passed as host values of the test's own.

#include "dam_host_calls.h"
#include "testdam/testdam_ids.h"

#include "vxdesktop/desktop_host.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testdam {

// A host list variable that outlives the calls it is passed to.
using damtest::ListVariable;

class Testdam : public ::testing::Test {
protected:
    void SetUp() override;
    // A folder whose error-text library the host loads instead of its own.
    virtual std::string errorTextFolder() const { return {}; }
    void TearDown() override;

    // Writes the server script and answers its path.
    std::string writeScript(const std::string& text, const std::string& name = "server.txt");
    // Logs the session on to a script; answers the method's result.
    std::string logon(const std::string& script);
    // The key of the object that $newstatement made (0 when none).
    qlong newStatement();

    std::string call(qlong key, qlong method, const std::vector<vxdesktop::Argument>& arguments = {});
    std::string get(qlong key, qlong property);
    qlong set(qlong key, qlong property, const vxdesktop::Argument& value);
    // A method call with host values of the test's own; a null value
    // leaves its parameter out. Answers the result's text.
    std::string rawCall(qlong key, qlong compId, qlong id, const std::vector<fldval*>& arguments);
    // $fetch(list, count, append) on the statement.
    std::string fetch(qlong statement, ListVariable* list, qlong count, bool append = false);

    // The module's log lines ("testdam ..." on the trace log) since the
    // last call, which forgets them.
    std::vector<std::string> takeLog();

    std::string folder;
    vxdesktop::DesktopHost host;
    qlong session = 0;
    std::vector<qlong> statements;
};

std::string readFile(const std::string& path);

} // namespace testdam
