/*
 * Gives each test a folder of its own, a host with testdam.so loaded and one session object, and
 * takes them away again afterwards. The helpers use the folder, host and session that SetUp fills,
 * so it has to run first. Scripts are written into the folder, and logon hands their path to the
 * session. The call and property helpers cut the host's reply down to its text or answer, so that
 * tests compare plain values.
 */
#include "testdam_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace testdam {

using vxdesktop::Argument;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Testdam::SetUp()
{
    const char* data = std::getenv("VIMOX_DATA_DIR");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::string(data && *data ? data : std::filesystem::temp_directory_path().string()) + "/testdam-"
        + info->name();
    // Files left by an interrupted run of the same test would otherwise be found by this one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const char* bin = std::getenv("VX_BIN_DIR");
    if (!errorTextFolder().empty()) {
        ASSERT_TRUE(host.loadErrorTexts(errorTextFolder()));
    }
    std::string error;
    ASSERT_TRUE(host.load(std::string(bin ? bin : ".") + "/testdam.so", &error)) << error;
    host.setCalculation("sys(1)", "4.3.1.0");
    host.send(ECM_CONNECT);
    session = host.createObject(kSessionId);
    ASSERT_NE(session, 0);
}

void Testdam::TearDown()
{
    // Statements go before their session, and all objects before the module is unloaded.
    for (qlong key : statements)
        host.send(ECM_OBJDESTRUCT, 1, key, 0, {}, kStatementId);
    host.send(ECM_OBJDESTRUCT, 1, session, 0, {}, kSessionId);
    host.unload();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string Testdam::writeScript(const std::string& text, const std::string& name)
{
    std::string path = folder + "/" + name;
    std::ofstream(path) << text;
    return path;
}

std::string Testdam::logon(const std::string& script)
{
    // A frame test searches the host's events for the password given here, so both texts must stay
    // the same.
    return call(session, dam::session::kLogon,
        { Argument::ofText(script), Argument::ofText("user"), Argument::ofText("secret") });
}

qlong Testdam::newStatement()
{
    return damtest::newStatement(host, session, kStatementId, statements);
}

std::string Testdam::call(qlong key, qlong method, const std::vector<Argument>& arguments)
{
    return host.callMethod(key, method, arguments).result.text;
}

std::string Testdam::get(qlong key, qlong property)
{
    return host.getProperty(key, property).result.text;
}

qlong Testdam::set(qlong key, qlong property, const Argument& value)
{
    return host.setProperty(key, property, value).answer;
}

std::string Testdam::rawCall(qlong key, qlong compId, qlong id, const std::vector<fldval*>& arguments)
{
    return damtest::rawCall(host, key, compId, id, arguments);
}

std::string Testdam::fetch(qlong statement, ListVariable* list, qlong count, bool append)
{
    fldval rows;
    rows.setLong(count);
    fldval flag;
    flag.setLong(append ? 2 : 1);
    flag.type = static_cast<ffttype>(kFftBoolean);
    // A null list leaves parameter 1 out, which is how tests fetch again into the list given
    // before.
    return rawCall(statement, kStatementId, dam::statement::kFetch, { list ? &list->value : nullptr, &rows, &flag });
}

std::vector<std::string> Testdam::takeLog()
{
    std::vector<std::string> lines;
    // The 8 characters of "testdam " are cut off; lines without that start are dropped with the
    // events.
    for (const vxdesktop::HostEvent& e : host.eventsOfKind("trace"))
        if (e.text.rfind("testdam ", 0) == 0)
            lines.push_back(e.text.substr(8));
    host.clearEvents();
    return lines;
}

} // namespace testdam
