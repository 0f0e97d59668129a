/*
 * Gives the command tests their common ground: builders for call parameters, a mail profile on
 * disk, the MAPIX registry value and a fixture that holds the loaded library. The profile is
 * written before the library is loaded, since logon later looks it up by name. Tests then drive
 * the library by entry number through call, which reduces an outcome to one number, and logon is
 * such a call with its two texts passed as fields.
 */
#pragma once
// Postwright2.so loaded by file name through the command host, with a mail
// profile folder under the test's settings folder.

#include "command_host/command_host.h"

#include "vx/data_folder.h"
#include "vx/win_memory.h"
#include "vx/win_registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pwtest {

using cmdhost::CallOutcome;
using cmdhost::CallParameter;
using cmdhost::CommandHost;
using cmdhost::HostValue;

inline CallParameter text(const std::string& value)
{
    return CallParameter::value(HostValue::ofText(value));
}

inline CallParameter number(double value)
{
    return CallParameter::value(HostValue::ofNumber(value));
}

// The command receives the field itself, so what it writes there can be read back from the host
// after the call.
inline CallParameter ref(const std::string& name)
{
    return CallParameter::field(name);
}

inline std::string binDir()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return dir ? dir : ".";
}

inline std::string profileFolder(const std::string& name)
{
    return std::string(vxSettingsFolder()) + "/mail/" + name;
}

// A profile with an address book and a relay on the given port.
inline void writeProfile(const std::string& name, int port)
{
    const std::string folder = profileFolder(name);
    std::filesystem::create_directories(folder + "/Maildir/new");
    std::filesystem::create_directories(folder + "/Maildir/cur");
    std::filesystem::create_directories(folder + "/Maildir/tmp");
    // The stream is a temporary, so the file is flushed and closed when the statement ends.
    std::ofstream(folder + "/profile") << "from=me@example.test\nsmtp_host=127.0.0.1\nsmtp_port=" << port
                                       << "\ntimeout_ms=20000\n";
    std::ofstream(folder + "/addressbook") << "Ann Archer\tann@example.test\n"
                                              "Bob Baker\tbob@example.test\n"
                                              "Bobby Brown\tbobby@example.test\n";
}

inline void setMapix(const char* value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows Messaging Subsystem", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
        0);
    // Null removes the value; text is stored with its terminating zero, so "1" takes two bytes.
    if (value == nullptr)
        RegDeleteValueW(key, u"MAPIX");
    else
        RegSetValueExA(key, "MAPIX", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
    RegCloseKey(key);
}

class PostwrightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeProfile("work", 1);
        ASSERT_TRUE(m_host.load(binDir() + "/Postwright2.so")) << m_host.error();
    }
    void TearDown() override
    {
        // Entry 13 is sent only while the library's named memory exists, and before the unload,
        // while there is still a library to answer it.
        if (m_host.namedMemory("POSTWRIGHT") != nullptr)
            call(13, {});
        m_host.unload();
    }

    double call(int entry, const std::vector<CallParameter>& parameters)
    {
        const CallOutcome outcome = m_host.call(entry, parameters);
        EXPECT_FALSE(outcome.failed);
        // A missing status becomes -1, so it cannot pass for the 0 of a command that succeeded.
        return outcome.status ? outcome.status->asNumber() : -1;
    }

    double logon(const std::string& profile = "work", const std::string& password = "secret")
    {
        m_host.setField("user", HostValue::ofText(profile));
        m_host.setField("pass", HostValue::ofText(password));
        return call(14, { ref("user"), ref("pass"), number(0), text("") });
    }

    CommandHost m_host;
};

} // namespace pwtest
