/*
 * Pins what the Win32 query calls report about the machine: system version, screen metrics and
 * colours, names and environment variables. The tests call the API directly and compare with fixed
 * values, so a changed default on the platform side has to be changed here too. Version and visual
 * styles are process-wide state, read from platform.ini on a reload or set by a call. The settings
 * test therefore ends by deleting its section and reloading, which puts the defaults back.
 */
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(SystemInfo, VersionIsFiveOneBuild2600)
{
    // The major version is in the low byte, the minor in the next one and the build in the high
    // word: 0x0A28 is 2600.
    DWORD version = GetVersion();
    EXPECT_EQ(version, 0x0A280105u);
    EXPECT_EQ(LOBYTE(LOWORD(version)), 5);
    EXPECT_EQ(HIBYTE(LOWORD(version)), 1);
    EXPECT_EQ(HIWORD(version), 2600);

    OSVERSIONINFOEXW extended {};
    // The size field tells the call which structure it was handed, so it must be set first; that
    // is how the extended fields get filled in through the cast.
    extended.dwOSVersionInfoSize = sizeof extended;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
    EXPECT_EQ(extended.dwMajorVersion, 5u);
    EXPECT_EQ(extended.dwMinorVersion, 1u);
    EXPECT_EQ(extended.dwBuildNumber, 2600u);
    EXPECT_EQ(extended.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

    OSVERSIONINFOW wrongSize {};
    wrongSize.dwOSVersionInfoSize = sizeof wrongSize - 4;
    EXPECT_FALSE(GetVersionExW(&wrongSize));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    OSVERSIONINFOA ansi {};
    ansi.dwOSVersionInfoSize = sizeof ansi;
    ASSERT_TRUE(GetVersionExA(&ansi));
    EXPECT_EQ(ansi.dwBuildNumber, 2600u);
}

// The version is a setting: the [System] section of platform.ini in the
// settings folder, or what a test sets; 5.1 when neither says otherwise.
TEST(SystemInfo, VersionComesFromTheSettings)
{
    // The reload makes the written value take effect. ASSERT_TRUE returns from the lambda alone,
    // so after a failed write the test goes on with the old settings.
    auto writeSetting = [](const char16_t* key, const char16_t* value) {
        ASSERT_TRUE(WritePrivateProfileStringW(u"System", key, value, u"platform.ini"));
        vxSystemSettingsReload();
    };
    struct Case {
        const char16_t* setting;
        DWORD version;
        DWORD build;
        const char16_t* servicePack;
    };
    // 6.1 brings its build in the high word, 0x1DB1 being 7601, while 10.0 is accepted with build
    // 0. Text that is no number, a missing minor part and a major of 0 give 5.1. As "six" follows
    // 10.0, the fallback is seen to be the default and not the value read before.
    const Case cases[] = {
        { u"6.1", 0x1DB10106u, 7601, u"Service Pack 1" },
        { u"6.0", 0x17720006u, 6002, u"Service Pack 2" },
        { u"10.0", 0x0000000Au, 0, u"" },
        { u"six", 0x0A280105u, 2600, u"Service Pack 3" },
        { u"6.", 0x0A280105u, 2600, u"Service Pack 3" },
        { u"0.9", 0x0A280105u, 2600, u"Service Pack 3" },
        { u"5.1", 0x0A280105u, 2600, u"Service Pack 3" },
    };
    for (const Case& c : cases) {
        writeSetting(u"Version", c.setting);
        EXPECT_EQ(GetVersion(), c.version);
        OSVERSIONINFOW info {};
        info.dwOSVersionInfoSize = sizeof info;
        ASSERT_TRUE(GetVersionExW(&info));
        EXPECT_EQ(info.dwBuildNumber, c.build);
        EXPECT_EQ(std::u16string(info.szCSDVersion), c.servicePack);
    }
    // A value set wins over the file until the settings are read again.
    writeSetting(u"Version", u"6.1");
    EXPECT_TRUE(vxSystemSetVersion(5, 1));
    EXPECT_EQ(GetVersion(), 0x0A280105u);
    // Minor 256 is one more than fits the byte GetVersion has for it. A refused call leaves the
    // version as it was.
    EXPECT_FALSE(vxSystemSetVersion(0, 1));
    EXPECT_FALSE(vxSystemSetVersion(6, 256));
    EXPECT_EQ(GetVersion(), 0x0A280105u);

    writeSetting(u"VisualStyles", u"1");
    EXPECT_TRUE(vxVisualStylesEnabled());
    vxVisualStylesSetEnabled(FALSE);
    EXPECT_FALSE(vxVisualStylesEnabled());
    // A null key deletes the whole section. Without that, the reload would read VisualStyles=1
    // again and switch the styles back on.
    WritePrivateProfileStringW(u"System", nullptr, nullptr, u"platform.ini");
    vxSystemSettingsReload();
    EXPECT_FALSE(vxVisualStylesEnabled());
    EXPECT_EQ(GetVersion(), 0x0A280105u);
}

TEST(SystemInfo, MetricsAndColoursOfTheClassicLook)
{
    struct Metric {
        int index;
        int value;
    };
    // Unknown indexes, here 12345 and -1, give 0.
    const Metric metrics[] = {
        { SM_CXSCREEN, 1280 },
        { SM_CYSCREEN, 1024 },
        { SM_CXVSCROLL, 16 },
        { SM_CYHSCROLL, 16 },
        { SM_CXBORDER, 1 },
        { SM_CXEDGE, 2 },
        { SM_CXFRAME, 4 },
        { SM_CYCAPTION, 18 },
        { SM_CYMENU, 19 },
        { SM_CXICON, 32 },
        { SM_CXSMICON, 16 },
        { SM_CXCURSOR, 32 },
        { SM_CXDOUBLECLK, 4 },
        { SM_CXDRAG, 4 },
        { SM_SWAPBUTTON, 0 },
        { SM_CMOUSEBUTTONS, 3 },
        { SM_CXVIRTUALSCREEN, 1280 },
        { SM_CMONITORS, 1 },
        { 12345, 0 },
        { -1, 0 },
        { SM_REMOTESESSION, 0 },
    };
    for (const auto& metric : metrics)
        EXPECT_EQ(GetSystemMetrics(metric.index), metric.value) << "index " << metric.index;
    // A maximised window fills the work area with its frame outside it.
    EXPECT_EQ(GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CXSCREEN) + 2 * GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN),
        GetSystemMetrics(SM_CYMAXIMIZED) - 2 * GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION));

    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(10, 36, 106));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), RGB(64, 64, 64));
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), RGB(255, 255, 225));
    // 31 is one past the last system colour, and an index out of range gives 0.
    EXPECT_EQ(GetSysColor(31), 0u);
    EXPECT_EQ(GetRValue(RGB(1, 2, 3)), 1);
    EXPECT_EQ(GetGValue(RGB(1, 2, 3)), 2);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
    EXPECT_EQ(GetDoubleClickTime(), 500u);
}

TEST(SystemInfo, NamesWithTheirBufferRules)
{
    WCHAR name[16];
    // Too small for the name, so the failed call stores the room needed, 5 letters and the
    // terminator, and the next call passes that 6 back. On success size is the length without the
    // terminator.
    DWORD size = 3;
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 6u);
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::u16string(name), u"VIMOX");
    char ansiName[16];
    size = sizeof ansiName;
    ASSERT_TRUE(GetComputerNameA(ansiName, &size));
    EXPECT_STREQ(ansiName, "VIMOX");

    WCHAR user[64];
    size = 1;
    EXPECT_FALSE(GetUserNameW(user, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Unlike the computer name, this count includes the terminator on success as well as on
    // failure, so the two must agree.
    DWORD needed = size;
    size = 64;
    ASSERT_TRUE(GetUserNameW(user, &size));
    EXPECT_EQ(size, needed); // with the terminator
    EXPECT_EQ(std::u16string(user).size() + 1, needed);
}

TEST(SystemInfo, EnvironmentVariables)
{
    ASSERT_TRUE(SetEnvironmentVariableW(u"VX_TEST_VARIABLE", u"caf\u00E9"));
    EXPECT_STREQ(getenv("VX_TEST_VARIABLE"), "caf\xC3\xA9");
    WCHAR buffer[8];
    EXPECT_EQ(GetEnvironmentVariableW(u"VX_TEST_VARIABLE", buffer, 8), 4u);
    EXPECT_EQ(std::u16string(buffer), u"caf\u00E9");
    // The four letters fit but the terminator does not, so the result is the size needed, 5.
    // Success returns the length without the terminator, which keeps the two cases apart.
    EXPECT_EQ(GetEnvironmentVariableW(u"VX_TEST_VARIABLE", buffer, 4), 5u);
    char ansi[8];
    EXPECT_EQ(GetEnvironmentVariableA("VX_TEST_VARIABLE", ansi, 8), 4u);
    EXPECT_STREQ(ansi, "caf\xE9");

    ASSERT_TRUE(SetEnvironmentVariableW(u"VX_TEST_VARIABLE", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"VX_TEST_VARIABLE", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
}

} // namespace
