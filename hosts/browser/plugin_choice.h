#pragma once

// Which library the browser program loads as its plug-in. Loading a library
// runs its code (its constructors run before the browser looks for a single
// entry point), so the file is found first without running anything, and a
// file in the per-user data folder or the user's file folder, where servers
// and pages have files written, is never loaded.

#include <optional>
#include <string>

namespace vx::browser {

// The plug-in of a page opened without one: found by its bare name, as a
// library named without a folder is.
inline constexpr char kDefaultPlugin[] = "np_tulb.so";

// The full path of the file the plug-in name loads, found as the loader
// finds it (a bare name in the program's library folders), when it is a
// file the browser may load; nothing, with the reason in `error`, when the
// file cannot be found or lies in the data folder or the user's file
// folder.
std::optional<std::string> choosePluginFile(const std::string& name, std::string& error);

// True when a real path (its links resolved) lies inside the folder, whose
// links are resolved here.
bool realPathLiesIn(const std::string& resolved, const std::string& folder);
// True when a real path lies in the folder itself, not in one below it.
bool realPathLiesDirectlyIn(const std::string& resolved, const std::string& folder);

} // namespace vx::browser
