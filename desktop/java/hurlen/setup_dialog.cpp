// The configuration dialog of the external: the bean search paths (add,
// remove), a search for beans, starting the machine, its status and the
// number of beans. A headless run has nobody to press its buttons, so the
// dialog is a model over the platform's scripted dialogs: the presses come
// from the scripted answer, and each button does what it would do on
// screen, with its own message boxes and folder picker.

#include "hurlen.h"

#include "desktop/zimbrel_table.h"
#include "vx/scripted_ui.h"
#include "vx/win32.h"
#include "vx/win_print.h"

#include <vector>

namespace hurlen {

namespace {

constexpr const char16_t* kCaption = u"VIMOX JavaBeans Configuration";
constexpr qlong kPathCaption = 820;
constexpr qlong kConfirmRemove = 821;
constexpr qlong kConfirmAdd = 822;
constexpr qlong kAlreadyListed = 824;
constexpr qlong kRunning = 800;
constexpr qlong kNotRunning = 801;
constexpr qlong kFailedToStart = 802;
constexpr qlong kFindCompleteCaption = 12003;
constexpr qlong kFindCompleteText = 12004;

std::vector<std::string> splitAt(const std::string& text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 256 ? static_cast<char>(*text) : '?');
    return out;
}

std::u16string widen(const std::string& text)
{
    std::u16string out;
    for (const char c : text)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

int messageBox(qlong textId, qlong captionId, const std::string& folder, UINT type)
{
    const std::string text = replaceDollar(resourceText(textId), folder);
    const std::string caption = resourceText(captionId);
    return MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), type);
}

class SetupDialog {
public:
    explicit SetupDialog(Environment& environment)
        : m_environment(environment)
        , m_pathsAtOpening(environment.paths)
    {
        refreshStatus();
    }

    void press(const std::string& button)
    {
        if (button == "add")
            addPath();
        else if (button.rfind("remove=", 0) == 0)
            removePath(button.substr(7));
        else if (button == "find")
            findBeans();
        else if (button == "start")
            startMachine();
    }

    // OK keeps the paths; Cancel puts back those of the opening and, when a
    // search ran over other paths, searches again.
    void close(bool ok)
    {
        const bool changed = m_environment.paths != m_pathsAtOpening;
        if (ok) {
            writeSetting("EnumAtStartup", "0");
            if (changed)
                writeSetting("JarPaths", m_environment.paths);
            return;
        }
        if (!changed)
            return;
        m_environment.paths = m_pathsAtOpening;
        if (m_searched)
            searchBeans();
    }

    // What the dialog shows: the path list, the machine's status and the
    // bean count.
    std::string shown() const
    {
        std::string paths;
        for (const std::string& folder : splitAt(m_environment.paths, ';'))
            paths += (paths.empty() ? "" : ";") + folder;
        return paths + "|" + resourceText(m_status) + "|" + std::to_string(beanCount());
    }

private:
    void addPath()
    {
        const std::string folder = pickFolder();
        if (folder.empty())
            return;
        if (findPath(m_environment.paths, folder) >= 0) {
            messageBox(kAlreadyListed, kPathCaption, folder, MB_OK | MB_ICONINFORMATION);
            return;
        }
        if (messageBox(kConfirmAdd, kPathCaption, folder, MB_YESNO | MB_ICONQUESTION) == IDYES)
            hurlen::addPath(m_environment.paths, folder);
    }

    void removePath(const std::string& folder)
    {
        // Only a path of the list can be selected.
        if (folder.empty() || findPath(m_environment.paths, folder) < 0)
            return;
        if (messageBox(kConfirmRemove, kPathCaption, folder, MB_YESNO | MB_ICONQUESTION) == IDYES)
            deletePath(m_environment.paths, folder);
    }

    void findBeans()
    {
        WNDsetCursor(3);
        startEnvironment();
        m_environment.beansFound = 0;
        m_searched = true;
        const bool ok = searchBeans();
        refreshStatus();
        if (ok)
            messageBox(kFindCompleteText, kFindCompleteCaption, std::string(), MB_OK | MB_ICONINFORMATION);
    }

    void startMachine()
    {
        WNDsetCursor(3);
        startEnvironment();
        refreshStatus();
    }

    // Running when the environment runs; when only the bridge has a
    // machine the environment is started on it.
    void refreshStatus()
    {
        void* vm = nullptr;
        void* env = nullptr;
        JgetJavaEnvironment(&vm, &env);
        if (m_environment.started) {
            m_status = kRunning;
        } else if (!vm) {
            m_status = kNotRunning;
        } else {
            m_status = startEnvironment() ? kRunning : kFailedToStart;
        }
    }

    qlong beanCount() const
    {
        qlong count = 0;
        for (const auto& jar : m_environment.jars)
            if (findPath(m_environment.paths, folderOf(jar->path)) >= 0)
                count += static_cast<qlong>(jar->beans.size());
        return count;
    }

    Environment& m_environment;
    const std::string m_pathsAtOpening;
    bool m_searched = false;
    qlong m_status = kNotRunning;
};

} // namespace

void runSetupDialog(EXTCompInfo* eci, qbyte resultNumber)
{
    Environment* e = environment();
    if (!e)
        return;
    loadBeanList();
    int result = IDCANCEL;
    std::vector<WCHAR> buffer(1024, 0);
    std::string script;
    if (vxScriptTakeAnswer(kSetupDialogKind, &result, buffer.data(), static_cast<UINT>(buffer.size())))
        script = narrow(reinterpret_cast<const char16_t*>(buffer.data()));
    SetupDialog dialog(*e);
    for (const std::string& button : splitAt(script, '|'))
        dialog.press(button);
    const bool ok = result == IDOK;
    dialog.close(ok);
    const std::u16string shown = widen(dialog.shown());
    const std::u16string answer = widen(script);
    vxScriptLogShown(kSetupDialogKind, 0, ok ? IDOK : IDCANCEL, reinterpret_cast<LPCWSTR>(kCaption),
        reinterpret_cast<LPCWSTR>(shown.c_str()), reinterpret_cast<LPCWSTR>(answer.c_str()));
    replyFoundJars(eci, resultNumber);
}

} // namespace hurlen
