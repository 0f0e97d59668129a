#pragma once

// Whether a page's Java class (its <applet>) may run. A page in the user's
// file folder may be a server's (the file operations write a server's
// files there and hand them over as pages), so its code runs only when the
// person agrees to a question, as the plug-in asks before it runs code its
// local server brings; any other page's class runs as before.

#include <string>

namespace vx::browser {

// True when the class may run. For a page in the user's file folder, asks
// the person (a message box, No by default, so a run where no one can
// answer it runs nothing) and says in `refusal` why it does not run.
bool pageJavaMayRun(const std::string& pageFile, const std::string& className, std::string& refusal);

} // namespace vx::browser
