/*
 * Decides whether a page's Java class runs, from the real path of the file that was read. The
 * helper turns that path into a phrase or an empty string; an empty one lets the class run
 * unasked, any other goes into both the message box and the refusal. `refusal` is written only
 * when the result is false.
 */
#include "page_java_consent.h"

#include "page_parameters.h"
#include "plugin_choice.h"
#include "vx/data_folder.h"
#include "vx/win_user.h"
#include "vxhost/host_messages.h"

namespace vx::browser {

namespace {

// Where the page lies, in the words of the question and of the refusal;
// empty for a page whose class runs unasked.
std::string placeToAskAbout(const std::string& readFrom)
{
    // Must come first: both folder checks below return false for an empty path, so an untellable
    // place would otherwise run unasked.
    if (readFrom.empty())
        return "was removed or moved as it was read, so where it lies cannot be told";
    if (realPathLiesIn(readFrom, vx::userFilesFolder()))
        return "lies in the user's file folder, where servers write files";
    if (realPathLiesDirectlyIn(readFrom, vxDataFolder()))
        return "lies in the data folder, where the plug-in writes the server's pages";
    return {};
}

} // namespace

bool pageJavaMayRun(
    const std::string& pageFile, const std::string& readFrom, const std::string& className, std::string& refusal)
{
    if (pageFile.empty())
        return true;
    const std::string place = placeToAskAbout(readFrom);
    if (place.empty())
        return true;
    const std::u16string text = utf8ToUtf16("The page " + vxhost::printable(pageFile) + " " + place
        + ". Run its Java class " + vxhost::printable(className) + "?");
    const std::u16string caption = utf8ToUtf16("Java");
    const int answer = MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.c_str()),
        reinterpret_cast<LPCWSTR>(caption.c_str()), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    // Any result but Yes refuses, including the 0 MessageBoxW returns on failure.
    if (answer == IDYES)
        return true;
    refusal = "the page " + place + ", and running its Java was not agreed to";
    return false;
}

} // namespace vx::browser
