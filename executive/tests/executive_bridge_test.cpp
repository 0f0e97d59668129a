// The executive bridge seen from outside: instances made through tulbmain's
// instance interface load tulbexec.so from the host module's folder by its
// Windows-style name, once per process, and unload it with the last
// instance; without the file instances still connect and ask for no core
// data.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/wide_text.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_module.h"

namespace {

namespace fs = std::filesystem;

std::string binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? folder : ".";
}

// Whether the executive is loaded now. The library stays mapped after its
// last FreeLibrary (it is linked so), detached, and is then not found.
bool executiveLoaded()
{
    return GetModuleHandleW(u"TULBEXEC.DLL") != nullptr;
}

// A 0-terminated text of 32-bit characters.
std::vector<qchar> chars(const std::string& text)
{
    std::vector<qchar> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

struct Host {
    std::vector<std::vector<qbyte>> requests;

    static qbyte comm(
        tTULBinst*, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte, const qchar*, qbyte)
    {
        auto* host = static_cast<Host*>(userData);
        if (type < 100 && bytes && length > 0)
            host->requests.emplace_back(bytes, bytes + length);
        return 1;
    }
    static qbyte error(const qchar*, const qchar*, void*, qbyte) { return 1; }
};

// The row codes of a flattened request.
std::vector<qlong> rowCodes(const std::vector<qbyte>& bytes)
{
    qshort error = 0;
    EXTqlist list(const_cast<qbyte*>(bytes.data()), static_cast<qlong>(bytes.size()), &error);
    std::vector<qlong> codes;
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        EXTfldval value;
        list.getColVal(row, 1, fftInteger, 0, value);
        codes.push_back(value.getLong());
    }
    list = qnil;
    return codes;
}

// Connects with one host parameter; the connect request's row codes.
std::vector<qlong> connectCodes(tTULBinst* inst, Host& host)
{
    EXTqlist parameters(listOrdinary);
    parameters.addCol(fftCharacter, 0, 0, nullptr);
    parameters.addCol(fftCharacter, 0, 0, nullptr);
    parameters.insertRow(1, nullptr, 0);
    EXTfldval name;
    str255 text;
    text.set(u"platform", kCsetStandard);
    name.setChar(text, 0);
    parameters.putColVal(1, 1, name);
    TULB_Connect(inst, Host::comm, Host::error, &parameters, &host);
    parameters = qnil;
    if (host.requests.empty())
        return {};
    return rowCodes(host.requests.front());
}

bool contains(const std::vector<qlong>& codes, qlong code)
{
    for (qlong c : codes)
        if (c == code)
            return true;
    return false;
}

class ExecutiveBridge : public ::testing::Test {
protected:
    void SetUp() override { TULB_InitInstance(); }
    std::vector<qchar> m_path = chars("/plugins/np_tulb.so");
};

TEST_F(ExecutiveBridge, LoadsOncePerProcessAndUnloadsWithTheLastInstance)
{
    ASSERT_FALSE(executiveLoaded());
    tTULBinst* first = TULB_Create(nullptr, nullptr, m_path.data());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(executiveLoaded());
    tTULBinst* second = TULB_Create(nullptr, nullptr, m_path.data());
    ASSERT_NE(second, nullptr);
    TULB_Delete(first);
    EXPECT_TRUE(executiveLoaded()) << "the second instance still holds it";
    TULB_Delete(second);
    EXPECT_FALSE(executiveLoaded());

    // A new first instance loads it again, and connect asks for core data
    // while the executive has no task definitions.
    tTULBinst* again = TULB_Create(nullptr, nullptr, m_path.data());
    EXPECT_TRUE(executiveLoaded());
    Host host;
    EXPECT_TRUE(contains(connectCodes(again, host), cTULBrowCoreData));
    TULB_Delete(again);
    EXPECT_FALSE(executiveLoaded());
}

TEST_F(ExecutiveBridge, WithoutTheFileInstancesWorkAndAskNoCoreData)
{
    // A host module in a folder of its own: the executive's file is looked
    // for beside it, and is not there.
    const fs::path folder = fs::path(std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "/tmp")
        / ("bridge-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path host = folder / "np_host.so";
    fs::copy_file(fs::path(binFolder()) / "msimg32.so", host, fs::copy_options::overwrite_existing);
    const std::u16string hostPath = testsupport::widen(host.string());
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(hostPath.c_str()));
    ASSERT_NE(module, nullptr);

    const std::vector<qchar> hostChars = chars(host.string());
    tTULBinst* inst = TULB_Create(reinterpret_cast<HINSTANCE>(module), nullptr, hostChars.data());
    ASSERT_NE(inst, nullptr);
    EXPECT_FALSE(executiveLoaded());
    Host fake;
    const std::vector<qlong> codes = connectCodes(inst, fake);
    ASSERT_FALSE(codes.empty()) << "the connect request was sent";
    EXPECT_FALSE(contains(codes, cTULBrowCoreData));
    TULB_Delete(inst);
    FreeLibrary(module);
    fs::remove_all(folder);
}

} // namespace
