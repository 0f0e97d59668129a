#pragma once

// Whether a page's Java class (its <applet>) may run. A page in the user's
// file folder may be a server's (the file operations write a server's
// files there and hand them over as pages), and so may one in the data
// folder itself (where the plug-in writes the server's error pages), so
// its code runs only when the person agrees to a question, as the plug-in
// asks before it runs code its local server brings; any other page's class
// runs as before.
//
// The place judged is that of the file that was read, told when it was
// opened: a page removed or renamed after it was read (a server that hands
// a page over and then deletes it) keeps the place it was read from. When
// that place cannot be told, the person is asked too.

#include <string>

namespace vx::browser {

// True when the class may run. `pageFile` is the page as named (empty for
// a run without a page), `readFrom` the real path of the file that was
// read (empty when it cannot be told). For a page in the user's file
// folder or directly in the data folder, or one whose place cannot be
// told, asks the person (a message box, No by default, so a run where no
// one can answer it runs nothing) and says in `refusal` why it does not
// run.
bool pageJavaMayRun(
    const std::string& pageFile, const std::string& readFrom, const std::string& className, std::string& refusal);

} // namespace vx::browser
