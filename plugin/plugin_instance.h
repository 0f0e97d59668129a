#pragma once

// One plug-in instance per embedded object: the page parameters, the
// subclassed browser window, the remote form instance of the runtime and
// the communications object that carries its messages.

#include "comms.h"
#include "npapi/vx_npapi.h"
#include "progress_window.h"
#include "relaunch.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/tulb_instance.h"
#include "vx/win32.h"

#include <array>
#include <memory>
#include <string>

namespace nptulb {

// What the instances need of the page's registered Java class
// (live_connect.cpp installs it in PluginProcess::java).
class JavaRuntime {
public:
    virtual ~JavaRuntime() = default;
    // Calls the class's Java method redirectClient on the instance's peer.
    virtual void callRedirectClient(NPP instance) = 0;
};

// Process-wide state shared by the entries, the hooks and the instances.
struct PluginProcess {
    const NPNetscapeFuncs* browser = nullptr;
    HINSTANCE module = nullptr;
    uint16_t initCount = 0;
    HHOOK keyboardHook = nullptr;
    HHOOK cbtHook = nullptr;
    UINT keyMessage = 0;
    volatile uint8_t hookOff = 0;
    volatile uint8_t inMessageBox = 0;
    int32_t commsTimeoutMilliseconds = kCommsTimeoutUnset;
    // The page's Java class, when the browser offers a Java runtime.
    JavaRuntime* java = nullptr;
    // The name/value list of the last connect and the parameters it was
    // built from. The runtime copies the list it connects with, so a new
    // window, or a new page with the same parameters, connects with this
    // one. Dropped when the last user of the plug-in's code goes.
    std::string parameterListSource;
    std::unique_ptr<EXTqlist> parameterList;
};
PluginProcess& pluginProcess();

constexpr UINT_PTR kCommsTimer = 110;
constexpr UINT kCommsTimerPeriod = 10;
constexpr UINT kSilentKeyMessage = 0x2402;
constexpr UINT kSilentAskMouseMessage = 0x2403;

// What lParam of message 0x2402 points to: a key message of the plug-in
// window, handed in silent mode to the window procedure of the host page.
struct SilentKeyRecord {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What the keyboard hook sends with the registered key message to the focus
// window: 32-bit words, in this order. The plug-in window answers through
// handled: 1 when the form window took the key, which the hook then
// swallows.
struct KeyHookRecord {
    uint32_t control;
    uint32_t alt;
    uint32_t shift;
    uint32_t isCharacter;
    // The character when isCharacter is set, else the virtual key.
    uint32_t value;
    // The key message's lParam (scan code in bits 16-23, extended bit 24).
    uint32_t keyData;
    uint32_t handled;
};

// tPluginInst: what one embedded object knows.
struct PluginInstance {
    HWND pluginWindow = nullptr;
    HWND formWindow = nullptr;
    tTULBinst* inst = nullptr;
    std::unique_ptr<Relaunch> relaunch;
    std::unique_ptr<Comms> comms;
    // The activity display; made with the runtime instance.
    std::unique_ptr<ProgressDisplay> progress;
    bool silent = false;
    // Page parameters as UTF-8; empty when absent or empty.
    std::string server, library, className, webServerUrl, webServerScript, wndinst;
    // [0] the Unicode switch, [1] to [9] Param1 to Param9.
    std::array<std::string, 10> params;
    std::u16string picturesPath;
    bool paintPlaceholder = true;
    // The result being handed to the runtime came from the local server or
    // over TLS the plug-in checked (host request 116).
    bool resultChecked = false;
    // The browser's answer to the page address query while it arrives.
    std::string pageAddressAnswer;
    int32_t formWidth = 0;
    int32_t formHeight = 0;
    NPP npp = nullptr;
    std::string redirectUrl, redirectFrame, redirectProperties;
    // The page is being ended (NPP_Destroy): a request the browser broke
    // off is then no error.
    bool ending = false;
};

// tPluginData: the browser instance's own record, found through the
// window property while a window is subclassed.
struct PluginData {
    NPWindow* window = nullptr;
    uint16_t mode = 0;
    std::string text = "VIMOX";
    WNDPROC previousProc = nullptr;
    std::unique_ptr<PluginInstance> instance;
    HWND subclassed = nullptr;
    NPP npp = nullptr;
    // NPP_Destroy is running: a second one (from inside a loop the first
    // one runs, such as a box its end shows) does nothing.
    bool destroying = false;
};

// Reads the page parameters (names compared ignoring case).
void readPageParameters(PluginInstance& instance, int16_t argc, char* argn[], char* argv[]);

// Subclasses a new browser window and sets the instance up on it.
void attachWindow(PluginData& data, HWND window);
// Gives the window back its own procedure and forgets it.
void detachWindow(PluginData& data);
// Ends the runtime instance and the communications of the instance.
void destroyInstance(PluginData& data);

// The callbacks handed to the runtime.
qbyte commProc(tTULBinst* inst, eTULBmess type, qbyte* bytes, qlong length, void* userData, qbyte flag,
    const qchar* serverText, qbyte secure);
qbyte commErrorProc(const qchar* title, const qchar* text, void* userData, qbyte ask);

// Installs the keyboard and CBT hooks on the calling thread and registers
// the key message; removeProcessHooks takes both hooks away again.
void installProcessHooks();
void removeProcessHooks();

LRESULT CALLBACK keyboardHookProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK cbtHookProc(int code, WPARAM wParam, LPARAM lParam);

} // namespace nptulb
