#pragma once

// The native side of the page's Java class "TULB": page scripts read and
// change an instance's page parameters, get the page's window object and
// read the texts of the last redirect, and the plug-in asks the class to
// redirect the page. The natives are exported by name (see np_entry.cpp
// and the end of live_connect.cpp); the browser's Java runtime interface
// (npapi/vx_jri.h) binds them and carries every call into Java.

#include "plugin_instance.h"

#include "npapi/vx_jri.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nptulb {

// The registered class answers the instances through JavaRuntime
// (plugin_instance.h).

// Registration at NP_Initialize: only when the upper-cased user agent
// contains "MOZILLA" and the browser gives a Java environment. The class
// "TULB" is looked up (missing: a java/lang/ClassNotFoundException "TULB"
// is thrown into the environment and nothing is registered), its method
// identifiers and those of netscape/plugin/Plugin are fetched once and
// kept. Answers a new global reference to the class for the plug-in
// table's Java class entry, or null; pluginProcess().java is set.
JRIGlobalRef registerJavaClass(const NPNetscapeFuncs* browser);
// At NP_Shutdown: every kept and handed-out reference is disposed and the
// identifiers are cleared.
void releaseJavaClass();

// The plug-in's live instances: only an NPP found here is followed from a
// Java peer's id.
void javaInstanceCreated(NPP instance);
void javaInstanceDestroyed(NPP instance);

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
