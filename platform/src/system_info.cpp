/*
 * Answers Win32-style queries about the system: version, metrics, colours, computer and user
 * names, and environment variables. Metrics and colours come from constant tables, the version
 * from the system settings, and the user name and variables from the host. Host text is UTF-8, so
 * the W calls convert it to UTF-16 and the A calls mostly go on from there to the ANSI code page.
 * Callers' buffers are measured before anything is written, but the meaning of the returned length
 * differs between the calls.
 */
#include "vx/win_system.h"

#include "code_pages.h"
#include "system_settings_internal.h"
#include "utf.h"
#include "vx/win_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// One 1280x1024 screen; the task bar takes 28 pixels at the bottom, so the
// work area is 1280x996.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr int kWorkAreaHeight = 996;
// Also enters derived metrics: the full-screen client height is 996 - 18 = 978.
constexpr int kCaption = 18;
// A maximized window hangs over by one frame on each side, so its size is 1280 + 2 * 4 = 1288 by
// 996 + 8 = 1004. The largest tracking size adds 4 more to the screen size: 1292 by 1036.
constexpr int kSizingFrame = 4;

struct Metric {
    int index;
    int value;
};

// Metrics of the classic look at 96 dots per inch.
constexpr Metric kMetrics[] = {
    { SM_CXSCREEN, kScreenWidth },
    { SM_CYSCREEN, kScreenHeight },
    { SM_CXVSCROLL, 16 },
    { SM_CYHSCROLL, 16 },
    { SM_CYCAPTION, kCaption },
    { SM_CXBORDER, 1 },
    { SM_CYBORDER, 1 },
    { SM_CXDLGFRAME, 3 },
    { SM_CYDLGFRAME, 3 },
    { SM_CYVTHUMB, 16 },
    { SM_CXHTHUMB, 16 },
    { SM_CXICON, 32 },
    { SM_CYICON, 32 },
    { SM_CXCURSOR, 32 },
    { SM_CYCURSOR, 32 },
    { SM_CYMENU, 19 },
    { SM_CXFULLSCREEN, kScreenWidth },
    { SM_CYFULLSCREEN, kWorkAreaHeight - kCaption },
    { SM_CYKANJIWINDOW, 0 },
    { SM_MOUSEPRESENT, 1 },
    { SM_CYVSCROLL, 16 },
    { SM_CXHSCROLL, 16 },
    { SM_DEBUG, 0 },
    { SM_SWAPBUTTON, 0 },
    { SM_CXMIN, 112 },
    { SM_CYMIN, 27 },
    { SM_CXSIZE, kCaption },
    { SM_CYSIZE, kCaption },
    { SM_CXFRAME, kSizingFrame },
    { SM_CYFRAME, kSizingFrame },
    { SM_CXMINTRACK, 112 },
    { SM_CYMINTRACK, 27 },
    { SM_CXDOUBLECLK, 4 },
    { SM_CYDOUBLECLK, 4 },
    { SM_CXICONSPACING, 75 },
    { SM_CYICONSPACING, 75 },
    { SM_MENUDROPALIGNMENT, 0 },
    { SM_PENWINDOWS, 0 },
    { SM_DBCSENABLED, 0 },
    { SM_CMOUSEBUTTONS, 3 },
    { SM_SECURE, 0 },
    { SM_CXEDGE, 2 },
    { SM_CYEDGE, 2 },
    { SM_CXMINSPACING, 160 },
    { SM_CYMINSPACING, 24 },
    { SM_CXSMICON, 16 },
    { SM_CYSMICON, 16 },
    { SM_CYSMCAPTION, 15 },
    { SM_CXSMSIZE, 12 },
    { SM_CYSMSIZE, 14 },
    { SM_CXMENUSIZE, kCaption },
    { SM_CYMENUSIZE, kCaption },
    { SM_ARRANGE, 8 },
    { SM_CXMINIMIZED, 160 },
    { SM_CYMINIMIZED, 24 },
    { SM_CXMAXTRACK, kScreenWidth + 2 * kSizingFrame + 4 },
    { SM_CYMAXTRACK, kScreenHeight + 2 * kSizingFrame + 4 },
    { SM_CXMAXIMIZED, kScreenWidth + 2 * kSizingFrame },
    { SM_CYMAXIMIZED, kWorkAreaHeight + 2 * kSizingFrame },
    { SM_NETWORK, 3 },
    { SM_CLEANBOOT, 0 },
    { SM_CXDRAG, 4 },
    { SM_CYDRAG, 4 },
    { SM_SHOWSOUNDS, 0 },
    { SM_CXMENUCHECK, 13 },
    { SM_CYMENUCHECK, 13 },
    { SM_SLOWMACHINE, 0 },
    { SM_MIDEASTENABLED, 0 },
    { SM_MOUSEWHEELPRESENT, 1 },
    { SM_XVIRTUALSCREEN, 0 },
    { SM_YVIRTUALSCREEN, 0 },
    { SM_CXVIRTUALSCREEN, kScreenWidth },
    { SM_CYVIRTUALSCREEN, kScreenHeight },
    { SM_CMONITORS, 1 },
    { SM_SAMEDISPLAYFORMAT, 1 },
    { SM_IMMENABLED, 0 },
    { SM_CXFOCUSBORDER, 1 },
    { SM_CYFOCUSBORDER, 1 },
    { SM_TABLETPC, 0 },
    { SM_MEDIACENTER, 0 },
    { SM_STARTER, 0 },
    { SM_SERVERR2, 0 },
    { SM_REMOTESESSION, 0 },
};

// The small indexes of the table above as an array indexed by metric, so
// that the metrics asked for on every window creation cost one load; a
// later entry never overrides an earlier one, as in a scan of the table.
constexpr int kDenseMetrics = 128;
// Built at compile time. An index missing from the table keeps the value 0, which is also what
// GetSystemMetrics gives for an unknown index, so no separate mark for "absent" is needed.
constexpr std::array<int, kDenseMetrics> kMetricByIndex = [] {
    std::array<int, kDenseMetrics> values {};
    std::array<bool, kDenseMetrics> seen {};
    for (const auto& metric : kMetrics) {
        if (metric.index >= 0 && metric.index < kDenseMetrics && !seen[metric.index]) {
            values[metric.index] = metric.value;
            seen[metric.index] = true;
        }
    }
    return values;
}();

// The classic grey scheme, indexed by COLOR_* value.
constexpr COLORREF kSystemColors[31] = {
    RGB(212, 208, 200), //  0 COLOR_SCROLLBAR
    RGB(58, 110, 165), //  1 COLOR_BACKGROUND
    RGB(10, 36, 106), //  2 COLOR_ACTIVECAPTION
    RGB(128, 128, 128), //  3 COLOR_INACTIVECAPTION
    RGB(212, 208, 200), //  4 COLOR_MENU
    RGB(255, 255, 255), //  5 COLOR_WINDOW
    RGB(0, 0, 0), //  6 COLOR_WINDOWFRAME
    RGB(0, 0, 0), //  7 COLOR_MENUTEXT
    RGB(0, 0, 0), //  8 COLOR_WINDOWTEXT
    RGB(255, 255, 255), //  9 COLOR_CAPTIONTEXT
    RGB(212, 208, 200), // 10 COLOR_ACTIVEBORDER
    RGB(212, 208, 200), // 11 COLOR_INACTIVEBORDER
    RGB(128, 128, 128), // 12 COLOR_APPWORKSPACE
    RGB(10, 36, 106), // 13 COLOR_HIGHLIGHT
    RGB(255, 255, 255), // 14 COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200), // 15 COLOR_BTNFACE
    RGB(128, 128, 128), // 16 COLOR_BTNSHADOW
    RGB(128, 128, 128), // 17 COLOR_GRAYTEXT
    RGB(0, 0, 0), // 18 COLOR_BTNTEXT
    RGB(212, 208, 200), // 19 COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // 20 COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64), // 21 COLOR_3DDKSHADOW
    RGB(212, 208, 200), // 22 COLOR_3DLIGHT
    RGB(0, 0, 0), // 23 COLOR_INFOTEXT
    RGB(255, 255, 225), // 24 COLOR_INFOBK
    RGB(0, 0, 0), // 25 no colour has this index
    RGB(0, 0, 128), // 26 COLOR_HOTLIGHT
    RGB(166, 202, 240), // 27 COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192), // 28 COLOR_GRADIENTINACTIVECAPTION
    RGB(10, 36, 106), // 29 COLOR_MENUHILIGHT
    RGB(212, 208, 200), // 30 COLOR_MENUBAR
};

// Has to stay plain ASCII: GetComputerNameA copies these bytes without any conversion.
constexpr const char* kComputerName = "VIMOX";

// Prefers the account database entry of the effective user, then USER and LOGNAME if they are not
// empty, then a fixed name, so the result is never empty unless the account entry itself has an
// empty name.
std::string loginName()
{
    struct passwd entry { };
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when there is no such user and then leaves found null, so both are
    // tested. The name points into the local buffer and is copied into the returned string before
    // that goes away.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    for (const char* variable : { "USER", "LOGNAME" }) {
        if (const char* name = getenv(variable); name && *name)
            return name;
    }
    return "user";
}

// getenv and setenv are not safe against each other; every access of the
// platform layer goes through this lock.
std::mutex& environmentMutex()
{
    static std::mutex* mutex = new std::mutex; // lives until the process ends
    return *mutex;
}

// Returns the length without the terminator when the value fits, otherwise the size needed with
// it, leaving the buffer untouched. For "abc" a size of 4 copies and returns 3, while a size of 3
// returns 4.
template <typename Unit> DWORD copyVariable(const std::basic_string<Unit>& value, Unit* buffer, DWORD size)
{
    if (buffer && size > value.size()) {
        std::copy(value.begin(), value.end(), buffer);
        buffer[value.size()] = 0;
        return static_cast<DWORD>(value.size());
    }
    return static_cast<DWORD>(value.size() + 1);
}

std::optional<std::string> variable(const std::string& name)
{
    // The value is copied while the lock is held, because a later setenv or unsetenv may
    // invalidate the pointer that getenv returns.
    std::lock_guard lock(environmentMutex());
    const char* value = getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

DWORD GetVersion(void)
{
    const vx::SystemVersion version = vx::systemVersion();
    // Packs the major version into the low byte, the minor into the next and the build into the
    // high word, whose top bit stays clear. Version 5.1 build 2600 gives 0x0A280105. Major and
    // minor must fit a byte each, or they would run into their neighbours.
    return ((version.build & 0x7FFF) << 16) | (version.minor << 8) | version.major;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    // The caller's size field tells which of the two structures it passed, so it must be set
    // before the call; other sizes are refused before anything is written.
    if (!info
        || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)
            && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD size = info->dwOSVersionInfoSize;
    // Clears the whole structure after its size field. This also terminates the service pack text,
    // which is copied below without its terminator, and zeroes the extended fields that are not
    // filled in.
    memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    const vx::SystemVersion version = vx::systemVersion();
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::u16string_view servicePack(version.servicePack);
    std::copy(servicePack.begin(), servicePack.end(), info->szCSDVersion);
    // The extended fields exist only in the larger structure; writing them for the smaller one
    // would run past the caller's memory.
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* extended = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
        extended->wServicePackMajor = version.servicePackMajor;
        extended->wProductType = VER_NT_WORKSTATION;
    }
    return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    // Takes the plain structure only, unlike the wide call, which also accepts the extended one.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    OSVERSIONINFOW wide {};
    wide.dwOSVersionInfoSize = sizeof wide;
    GetVersionExW(&wide);
    info->dwMajorVersion = wide.dwMajorVersion;
    info->dwMinorVersion = wide.dwMinorVersion;
    info->dwBuildNumber = wide.dwBuildNumber;
    info->dwPlatformId = wide.dwPlatformId;
    std::string servicePack = vx::wideToAnsi(wide.szCSDVersion);
    memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    // Cut to one byte less than the field, so the last zero from the memset remains as terminator.
    memcpy(info->szCSDVersion, servicePack.c_str(), std::min(servicePack.size(), sizeof info->szCSDVersion - 1));
    return TRUE;
}

int GetSystemMetrics(int index)
{
    if (index >= 0 && index < kDenseMetrics)
        return kMetricByIndex[index];
    // Only indexes outside the dense array get here, and one found in neither place gives 0.
    for (const auto& metric : kMetrics) {
        if (metric.index == index)
            return metric.value;
    }
    return 0;
}

DWORD GetSysColor(int index)
{
    // An index outside the table gives 0, the same value as black, so callers cannot tell the two
    // apart.
    if (index < 0 || index >= static_cast<int>(std::size(kSystemColors)))
        return 0;
    return kSystemColors[index];
}

UINT GetDoubleClickTime(void)
{
    // In milliseconds.
    return 500;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = vx::utf8ToUtf16(kComputerName);
    // The size must leave room for the terminator, but the length reported on success leaves it
    // out. For the five-letter name a size of 5 fails and is set to 6, while a size of 6 succeeds
    // and is set to 5.
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = kComputerName;
    if (!buffer || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = vx::utf8ToUtf16(loginName());
    // Unlike the computer name, the length reported here includes the terminator on success too:
    // "user" needs 5 and reports 5.
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *size = needed;
    return TRUE;
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Measured after the conversion, since the ANSI form may differ in length from the UTF-8 one;
    // the size counts bytes.
    std::string name = vx::wideToAnsi(vx::utf8ToUtf16(loginName()));
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), needed);
    *size = needed;
    return TRUE;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (!name || !*name) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    auto value = variable(vx::utf16ToUtf8(name));
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Converted first, so that size and result both count UTF-16 units rather than host bytes.
    return copyVariable(vx::utf8ToUtf16(*value), buffer, size);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    if (!name || !*name) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // The host looks names up as UTF-8, so an ANSI name goes through UTF-16 first; the value takes
    // the opposite way back.
    auto value = variable(vx::utf16ToUtf8(vx::ansiToWide(name).c_str()));
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return copyVariable(vx::wideToAnsi(vx::utf8ToUtf16(*value)), buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string hostName = vx::utf16ToUtf8(name);
    // The host keeps entries as "name=value", so a name with '=' in it could not be told from its
    // value.
    if (hostName.find('=') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(environmentMutex());
    // A null value removes the variable, while an empty string keeps it with an empty value. The 1
    // makes setenv replace an existing value, and removing a variable that does not exist counts
    // as success.
    int result = value ? setenv(hostName.c_str(), vx::utf16ToUtf8(value).c_str(), 1) : unsetenv(hostName.c_str());
    if (result != 0) {
        SetLastError(vxErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
