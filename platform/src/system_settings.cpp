/*
 * Keeps the reported system version and the visual styles switch, read from platform.ini on first
 * use and changeable by calls. The state is one static Settings object, and the public functions
 * lock its mutex before they touch it. Most go through loaded(), which reads the file if that has
 * not happened yet.
 */
#include "vx/system_settings.h"

#include "system_settings_internal.h"

#include "vx/win_registry.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr DWORD kDefaultMajor = 5;
constexpr DWORD kDefaultMinor = 1;

struct Settings {
    bool loaded = false;
    DWORD major = kDefaultMajor;
    DWORD minor = kDefaultMinor;
    bool visualStyles = false;
};

std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

Settings& settings()
{
    static Settings s;
    return s;
}

// Both numbers must fit a byte, because GetVersion packs them into one byte each.
bool validVersion(DWORD major, DWORD minor)
{
    return major >= 1 && major <= 255 && minor <= 255;
}

// "major.minor" with decimal numbers; anything else keeps the default.
void parseVersion(const std::u16string& text, Settings& s)
{
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F)
            return;
        ascii.push_back(static_cast<char>(c));
    }
    const size_t dot = ascii.find('.');
    // Wants one to three characters on both sides of the first dot, which also keeps strtoul far
    // from overflow: "5.1" passes, "5." and "1000.1" do not.
    if (dot == std::string::npos || dot == 0 || dot + 1 == ascii.size() || dot > 3 || ascii.size() - dot - 1 > 3)
        return;
    for (size_t i = 0; i < ascii.size(); ++i) {
        // A second dot fails here as well, so "5.1.2" is refused.
        if (i != dot && (ascii[i] < '0' || ascii[i] > '9'))
            return;
    }
    const DWORD major = static_cast<DWORD>(std::strtoul(ascii.substr(0, dot).c_str(), nullptr, 10));
    const DWORD minor = static_cast<DWORD>(std::strtoul(ascii.substr(dot + 1).c_str(), nullptr, 10));
    if (validVersion(major, minor)) {
        s.major = major;
        s.minor = minor;
    }
}

// Under the settings lock. Reading the file happens once; a value set
// before that keeps its place.
Settings& loaded()
{
    Settings& s = settings();
    if (!s.loaded) {
        s.loaded = true;
        char16_t version[32] {};
        GetPrivateProfileStringW(u"System", u"Version", u"", version, 32, u"platform.ini");
        parseVersion(version, s);
        s.visualStyles = GetPrivateProfileIntW(u"System", u"VisualStyles", 0, u"platform.ini") != 0;
    }
    return s;
}

} // namespace

namespace vx {

SystemVersion systemVersion()
{
    std::lock_guard lock(settingsMutex());
    const Settings& s = loaded();
    SystemVersion version;
    version.major = s.major;
    version.minor = s.minor;
    // Build and service pack follow from the version; for other versions they keep the defaults of
    // SystemVersion.
    if (s.major == 5 && s.minor == 1) {
        version.build = 2600;
        version.servicePack = u"Service Pack 3";
        version.servicePackMajor = 3;
    } else if (s.major == 6 && s.minor == 0) {
        version.build = 6002;
        version.servicePack = u"Service Pack 2";
        version.servicePackMajor = 2;
    } else if (s.major == 6 && s.minor == 1) {
        version.build = 7601;
        version.servicePack = u"Service Pack 1";
        version.servicePackMajor = 1;
    }
    return version;
}

} // namespace vx

BOOL vxSystemSetVersion(DWORD major, DWORD minor)
{
    if (!validVersion(major, minor))
        return FALSE;
    std::lock_guard lock(settingsMutex());
    Settings& s = settings();
    // Marked as loaded so that a later first read of the file cannot overwrite this version.
    s.loaded = true;
    s.major = major;
    s.minor = minor;
    return TRUE;
}

void vxVisualStylesSetEnabled(BOOL enabled)
{
    std::lock_guard lock(settingsMutex());
    // Loads first, or the first read afterwards would replace the flag with the file's value.
    Settings& s = loaded();
    s.visualStyles = enabled != FALSE;
}

BOOL vxVisualStylesEnabled(void)
{
    std::lock_guard lock(settingsMutex());
    return loaded().visualStyles ? TRUE : FALSE;
}

void vxSystemSettingsReload(void)
{
    std::lock_guard lock(settingsMutex());
    // Drops values set by calls too; the next use through loaded() reads the file again.
    settings() = Settings {};
}
