// Loading and starting the Java virtual machine: the settings the host
// hands over while no machine runs, the search for the machine's library,
// the class path and option list, and the creation of the one machine of
// the process, which is never destroyed.

#include "jvm_startup.h"

#include "bridge_state.h"
#include "java_api_table.h"
#include "zimbrel_exports.h"

#include "desktop/host_api.h"
#include "desktop/params.h"
#include "desktop/resources.h"

#include "vx/win_module.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zimbrel {

namespace {

// The host first stores copies of its settings in the shared BridgeState, and JstartCoreJVM then
// runs startJvm. That function loads the machine's library, turns the settings, environment
// variables and host folders into option strings, creates the machine and looks up the API class.
// The handles it gains along the way stay in BridgeState for the rest of the bridge. The running
// flag is raised only after every step has succeeded, and from then on the setters refuse new
// values. Failures are traced as host resource texts, while the exported functions report a plain
// 0 or 1.
std::string resourceText(qlong id)
{
    char buffer[512] = {};
    const qlong n = RESloadString(ECOglobals().moduleInstance, id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// A str255 holds at most 255 characters, so longer text is cut there before the copy. The trace
// call goes through the host's eco table, and without that table the line is dropped silently.
void traceLine(const std::string& text)
{
    str255 line;
    const size_t n = text.size() < 255 ? text.size() : 255;
    std::memcpy(line.chars(), text.data(), n);
    line.setLength(static_cast<qbyte>(n));
    if (ECOglobals().tables.eco)
        ECOaddTraceLine(&line);
}

// The result is either empty, when the file table is missing or the host reports nothing, or it
// ends in "/". Callers rely on this: they append names directly and treat an empty result as "host
// folder unknown".
std::string hostPath()
{
    if (!ECOglobals().tables.file)
        return std::string();
    str255 path;
    FILEgetHostPath(nullptr, &path);
    std::string text(reinterpret_cast<const char*>(path.chars()), path.length());
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

std::string hostFolder()
{
    if (!ECOglobals().tables.file)
        return std::string();
    str255 path;
    FILEgetHostFolder(nullptr, &path);
    std::string text(reinterpret_cast<const char*>(path.chars()), path.length());
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

// A setting's copy: length + 1 zeroed bytes holding at most `length` bytes
// of the text, stopping at a zero byte.
unsigned char takeSetting(char*& setting, const char* text, qlong length)
{
    BridgeState& s = state();
    // A running machine has already consumed its options, so the old copy stays untouched and 1
    // reports the refusal.
    if (s.running)
        return 1;
    // The previous copy is owned here and was allocated by calloc, so a setting can be replaced
    // any number of times before the start.
    std::free(setting);
    setting = nullptr;
    if (length < 0)
        length = 0;
    setting = static_cast<char*>(std::calloc(static_cast<size_t>(length) + 1, 1));
    if (setting && text) {
        for (qlong i = 0; i < length && text[i]; ++i)
            setting[i] = text[i];
    }
    return 0;
}

// An empty path counts as absent. F_OK tests existence only, so a directory or an unreadable file
// also passes.
bool fileExists(const std::string& path)
{
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

// The optional flag separates a variable that is set to nothing from one that is not set, which
// the returned string alone cannot show.
std::string environment(const char* name, bool* defined = nullptr)
{
    const char* value = std::getenv(name);
    if (defined)
        *defined = value != nullptr;
    return value ? std::string(value) : std::string();
}

} // namespace

// Looks for the library in three places: the VIMOXJVM variable, the host's bundled file, then the
// host's JVM path setting. The outcome of the first call is kept, so a path set after a failed
// attempt is not tried in this process.
bool loadJvmLibrary()
{
    BridgeState& s = state();
    if (s.vmLibraryTried)
        return s.vmLibrary != nullptr;
    s.vmLibraryTried = true;
    // An explicit choice is final, even when it does not load.
    std::string chosen = environment("VIMOXJVM");
    if (chosen.size() > 511)
        chosen.resize(511);
    if (!chosen.empty()) {
        s.vmLibrary = LoadLibraryA(chosen.c_str());
        return s.vmLibrary != nullptr;
    }
    const std::string bundled = hostPath() + resourceText(5000);
    // Once the bundled file exists it ends the search, even if loading it fails. The path setting
    // is reached only when that file is absent or the host path is unknown.
    if (!hostPath().empty() && fileExists(bundled)) {
        s.vmLibrary = LoadLibraryA(bundled.c_str());
        return s.vmLibrary != nullptr;
    }
    if (s.jvmPath && *s.jvmPath) {
        const std::string native = utf8ToNative(s.jvmPath, std::strlen(s.jvmPath));
        s.vmLibrary = LoadLibraryA(native.c_str());
    }
    return s.vmLibrary != nullptr;
}

// Works through the text from space to space. "-Xms64m -Xmx256m " has spaces at 7 and 16: the
// first pass takes 7 characters from 0, the second takes 8 from 8, and the search from 17 ends the
// loop. Two spaces in a row produce an empty option.
std::vector<std::string> parseJvmOptions(const char* text)
{
    std::vector<std::string> options;
    if (!text || !*text)
        return options;
    const std::string all(text);
    if (all.find(' ') == std::string::npos) {
        options.push_back(all);
        return options;
    }
    size_t start = 0;
    for (size_t space = all.find(' '); space != std::string::npos; space = all.find(' ', start)) {
        options.push_back(all.substr(start, space - start));
        start = space + 1;
    }
    return options;
}

std::string buildJvmClassPath(const std::string& packagePath, const std::string& host)
{
    // E: VIMOXCLASSPATH when defined, else CLASSPATH; an empty value is absent.
    bool vimoxDefined = false;
    std::string extra = environment("VIMOXCLASSPATH", &vimoxDefined);
    // The fallback depends on definition, not content: defining VIMOXCLASSPATH as empty keeps
    // CLASSPATH out.
    if (!vimoxDefined)
        extra = environment("CLASSPATH");
    // F: the three standard folders.
    const std::string folders = host + "java/" + resourceText(6000) + ":" + host + "java/" + resourceText(6001) + ":"
        + host + "java/" + resourceText(6001) + "/" + resourceText(6002) + "/";
    // B: VJBEANS and the jars of the axis folder.
    std::string beans = environment("VJBEANS");
    if (beans.size() > 511)
        beans.resize(511);
    std::string axis;
    const std::string axisFolder = host + "java/axis/";
    if (DIR* folder = opendir(axisFolder.c_str())) {
        std::string jars;
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            // The size test skips a file named just ".jar". Jars are joined in the order readdir
            // returns them, which is not sorted, so two jars holding the same class have no fixed
            // precedence.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jar") == 0)
                jars.append(jars.empty() ? "" : ":").append(axisFolder).append(name);
        }
        closedir(folder);
        if (!jars.empty())
            axis = host + "java/axis:" + jars;
    }
    std::string tail = beans;
    if (!axis.empty())
        tail = tail.empty() ? axis : tail + ":" + axis;

    // The standard folders, VJBEANS and the axis jars do not justify an option by themselves.
    // Without an outside class path or a package path the result is empty, and startJvm then adds
    // no class path option.
    if (extra.empty() && packagePath.empty())
        return std::string();
    std::string option = "-Djava.class.path=";
    if (!extra.empty())
        option += nativeToUtf8(extra.data(), extra.size()) + ":";
    // The package path goes in unconverted, while the environment and folder texts are turned into
    // UTF-8. No separator is added after it, so one that is needed before the first folder must
    // already end the package path.
    option += packagePath + nativeToUtf8(folders.data(), folders.size());
    if (!tail.empty())
        option += ":" + nativeToUtf8(tail.data(), tail.size());
    return option;
}

namespace {

// Keeps the current directory of any length and restores it on every path.
class CurrentDirectory {
public:
    CurrentDirectory()
    {
        // With a null buffer getcwd allocates one of the needed size, which must be freed here. If
        // it fails, m_saved stays empty and the destructor leaves the directory alone.
        if (char* here = getcwd(nullptr, 0)) {
            m_saved = here;
            std::free(here);
        }
    }
    ~CurrentDirectory()
    {
        if (!m_saved.empty() && chdir(m_saved.c_str()) != 0)
            traceLine("The current directory could not be restored after the Java start-up.");
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string m_saved;
};

// Fills the JNI argument block with pointers into optionTexts, so the strings must stay alive and
// unchanged until the create call returns. The vm and env reach BridgeState only after success.
bool createMachine(std::vector<std::string>& optionTexts)
{
    BridgeState& s = state();
    std::vector<JavaVMOption> options(optionTexts.size());
    for (size_t i = 0; i < optionTexts.size(); ++i) {
        options[i].optionString = optionTexts[i].data();
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs arguments {};
    arguments.version = JNI_VERSION_1_4;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.empty() ? nullptr : options.data();
    // Lets the machine start when it does not recognise some of the non-standard "-X" options in
    // the host's list.
    arguments.ignoreUnrecognized = JNI_TRUE;
    using CreateFunction = jint (*)(JavaVM**, void**, void*);
    auto create
        = reinterpret_cast<CreateFunction>(GetProcAddress(static_cast<HMODULE>(s.vmLibrary), "JNI_CreateJavaVM"));
    if (!create)
        return false;
    // Constructed before the directory change, so the old directory comes back on success and
    // failure alike.
    CurrentDirectory keep;
    const std::string folder = hostFolder() + "xcomp";
    if (!hostFolder().empty() && chdir(folder.c_str()) != 0) {
        // A missing folder leaves the current directory as it is.
    }
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (create(&vm, reinterpret_cast<void**>(&env), &arguments) != JNI_OK || !vm || !env)
        return false;
    s.vm = vm;
    s.startupEnv = env;
    return true;
}

} // namespace

bool startJvm()
{
    BridgeState& s = state();
    s.running = false;
    if (!loadJvmLibrary()) {
        traceLine(resourceText(4000));
        return false;
    }
    // The parsed host options form the base list, and the class path option is later inserted
    // ahead of them.
    std::vector<std::string> optionTexts = parseJvmOptions(s.jvmOptions);
    const std::string classPathOption = buildJvmClassPath(s.packagePath ? s.packagePath : "", hostPath());
    std::free(s.classPath);
    s.classPath = nullptr;
    // A byte of 0x80 or above means a non-ASCII class path. It is traced once as a warning and the
    // start goes on. Cutting at 252 and adding "..." gives exactly the 255 characters that
    // traceLine can show.
    for (unsigned char c : classPathOption) {
        if (c >= 0x80) {
            traceLine(resourceText(4001));
            std::string shown = utf8ToNative(classPathOption.data(), classPathOption.size());
            if (shown.size() > 252)
                shown = shown.substr(0, 252) + "...";
            traceLine(shown);
            break;
        }
    }
    if (!classPathOption.empty())
        optionTexts.insert(optionTexts.begin(), classPathOption);
    s.options = optionTexts;
    if (!createMachine(optionTexts)) {
        traceLine(resourceText(4002));
        return false;
    }
    JNIEnv* env = s.startupEnv;
    jclass api = env->FindClass(kApiClass);
    // If the API class is missing the machine already exists: startupEnv stays set while running
    // stays false, and a further JstartCoreJVM returns 0 at its first test.
    if (clearException(env) || !api) {
        if (api)
            env->DeleteLocalRef(api);
        traceLine(resourceText(4003));
        return false;
    }
    // A local reference is not valid for later native calls or other threads, so the shared state
    // keeps a global one.
    s.apiClass = static_cast<jclass>(env->NewGlobalRef(api));
    env->DeleteLocalRef(api);
    s.running = true;
    traceLine(resourceText(4004));
    return true;
}

} // namespace zimbrel

using zimbrel::state;

extern "C" {

// The four setters share takeSetting's convention: 0 means accepted and 1 means refused because
// the machine runs. This is the reverse of JstartCoreJVM, where 1 is success.
unsigned char JsetPackagePath(char* text, qlong length)
{
    return zimbrel::takeSetting(state().packagePath, text, length);
}

unsigned char JsetJVMOptions(char* text, qlong length)
{
    return zimbrel::takeSetting(state().jvmOptions, text, length);
}

unsigned char JsetClassPath(char* text, qlong length)
{
    return zimbrel::takeSetting(state().classPath, text, length);
}

unsigned char JsetJVMPath(char* text, qlong length)
{
    return zimbrel::takeSetting(state().jvmPath, text, length);
}

unsigned char JstartCoreJVM()
{
    zimbrel::BridgeState& s = state();
    // A package path must have been set first, though a zero-length one is enough because it still
    // allocates one byte. A second call after a successful start returns 0, so use JisJVMrunning
    // to ask for the state.
    if (!s.packagePath || s.startupEnv)
        return 0;
    try {
        if (!zimbrel::startJvm())
            return 0;
    } catch (...) {
        // Nothing reaches the virtual machine's caller; a throw fails the start with 0.
        return 0;
    }
    // The natives are registered through the new environment, so this can happen only once
    // startJvm has succeeded.
    zimbrel::registerWorkingMessageNatives(s.startupEnv);
    RegistryLock::initialise();
    return 1;
}

void JstopJVM()
{
}

unsigned char JisJCoreLoaded()
{
    return 1;
}

unsigned char JisJVMrunning()
{
    return state().running ? 1 : 0;
}

// Either pointer may be null when the caller wants just the other value. The environment belongs
// to the thread that started the machine, and other threads must obtain their own through the vm.
void JgetJavaEnvironment(void** vm, void** env)
{
    if (vm)
        *vm = state().vm;
    if (env)
        *env = state().startupEnv;
}

} // extern "C"
