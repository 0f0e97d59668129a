#include "page_java_consent.h"

#include "page_parameters.h"
#include "plugin_choice.h"
#include "vx/data_folder.h"
#include "vx/win_user.h"
#include "vxhost/host_messages.h"

namespace vx::browser {

bool pageJavaMayRun(const std::string& pageFile, const std::string& className, std::string& refusal)
{
    if (pageFile.empty() || !fileLiesIn(pageFile, vx::userFilesFolder()))
        return true;
    const std::u16string text = utf8ToUtf16("The page " + vxhost::printable(pageFile)
        + " lies in the user's file folder, where servers write files. Run its Java class "
        + vxhost::printable(className) + "?");
    const std::u16string caption = utf8ToUtf16("Java");
    const int answer = MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.c_str()),
        reinterpret_cast<LPCWSTR>(caption.c_str()), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDYES)
        return true;
    refusal = "the page lies in the user's file folder, where servers write files, and running its Java was not "
              "agreed to";
    return false;
}

} // namespace vx::browser
