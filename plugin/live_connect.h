#pragma once

// The native side of the page's Java class "TULB": page scripts read and
// change an instance's page parameters and read the texts of the last
// redirect, and the plug-in asks the class to redirect the page. The Java
// runtime itself stays behind the JavaRuntime interface; this system's
// browser offers none, so the class is registered only where a runtime is
// given.

#include "plugin_instance.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nptulb {

// FIXME: the exported natives (Java_TULB_<method>_stub, native_TULB_<method>,
// native_VIMOX_printToStdout) are not exported: they need a binding to the
// browser's Java runtime interface, which no browser of this system offers.
class JavaRuntime {
public:
    virtual ~JavaRuntime() = default;
    // Looks the class up and keeps a global reference to it.
    virtual bool findClass(const char* name) = 0;
    virtual void throwException(const char* exceptionClass, const char* message) = 0;
    // Calls the class's Java method redirectClient on the instance's peer.
    virtual void callRedirectClient(NPP instance) = 0;
    // The peer's getWindow() answer (a JavaScript object), or null.
    virtual void* peerWindow(NPP instance) = 0;
    // Drops the kept references.
    virtual void release() = 0;
};

// Registers the class when the user agent names "MOZILLA" in any case and a
// runtime is given. False (with a ClassNotFoundException "TULB" thrown into
// the runtime when the class is missing) when nothing was registered.
bool registerJavaClass(JavaRuntime* runtime, const char* userAgent);

// Getter natives: GetVimoxServer, GetWebServerUrl, GetWebServerScript,
// GetVimoxLibrary, GetVimoxClass, GetParam1 to GetParam9 answer the stored
// text (empty when absent); GetRedirectURL, GetRedirectFrame and
// GetRedirectBrowserWindowProperties answer null when no redirect came.
// nullopt also for an unknown method name or a missing instance.
std::optional<std::string> javaGet(const PluginInstance* instance, std::string_view method);

// Setter natives: SetVimoxServer ... SetParam9. An empty value makes the
// parameter absent. SetVimoxClass on an instance with a runtime instance
// connects again through `reconnect`. False for an unknown method name or a
// missing instance.
bool javaSet(PluginInstance* instance, std::string_view method, std::string_view value,
    const std::function<void(PluginInstance&)>& reconnect);

// printToStdout: the text replaces the instance's text, and the window is
// set up again through `setUpAgain`.
void javaPrintToStdout(PluginData* data, std::string_view text, const std::function<void(PluginData&)>& setUpAgain);

} // namespace nptulb
