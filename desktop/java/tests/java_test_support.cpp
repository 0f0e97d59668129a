#include "java_test_support.h"

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The machine catches its own SIGSEGV (null checks, safepoints): the
// sanitizer must leave that signal to it. Its threads and heap are never
// torn down, so leak checking means nothing in these programs.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0";
}

// The machine's threads cannot be stopped and its heap is never given
// back: the program ends with _exit once the tests ran, so that no leak
// check (which cannot stop the machine's threads either) runs at exit,
// whatever ASAN_OPTIONS asks for.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(result);
}

namespace javatest {

namespace {
constexpr char kChildVariable[] = "VX_JAVA_TEST_CHILD";
}

std::string binDir()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    return dir && *dir ? dir : ".";
}

std::string bridgePath()
{
    return binDir() + "/zimbrel.so";
}

std::string packagePath()
{
    return std::string(VX_ZIMBREL_JAR) + ":" + VX_TEST_JAR;
}

bool inChild()
{
    const char* flag = std::getenv(kChildVariable);
    return flag && std::strcmp(flag, "1") == 0;
}

int runCurrentTestInChild()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    // Everything the child needs is made before the fork: a process that
    // runs a machine has other threads, so the child only calls exec.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    char* argv[] = { program.data(), const_cast<char*>(filter.c_str()), nullptr };
    const pid_t child = fork();
    if (child == 0) {
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string makeFolder()
{
    const char* base = std::getenv("VIMOX_DATA_DIR");
    const std::string folder = base && *base ? base : "/tmp";
    // The data folder may not exist yet.
    if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0)
        return std::string();
    std::string pattern = folder + "/javahostXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return std::string();
    return std::string(buffer.data()) + "/";
}

void JavaHost::SetUp()
{
    if (!std::getenv("VIMOXJVM"))
        setenv("VIMOXJVM", VX_TEST_JVM, 1);
    host = std::make_unique<vxdesktop::DesktopHost>();
    folder = makeFolder();
    host->setHostFolder(folder);
    std::string error;
    ASSERT_TRUE(host->startJava(bridgePath(), packagePath(), { "-Xrs" }, &error)) << error;
    ASSERT_GT(session(), 0);
}

void JavaHost::TearDown()
{
    host.reset();
}

qlong JavaHost::classHandle(const char* name)
{
    return slot<qlong (*)(qlong, const char*, const char*)>(24)(session(), name, nullptr);
}

qlong JavaHost::newObject(const char* className)
{
    const qlong cls = classHandle(className);
    qlong object = 0;
    if (slot<qlong (*)(qlong, qlong, qlong*)>(28)(session(), cls, &object) != 1)
        return 0;
    slot<void (*)(qlong, qlong*)>(60)(session(), const_cast<qlong*>(&cls));
    return object;
}

std::unique_ptr<fldval> newValue()
{
    return std::make_unique<fldval>();
}

std::unique_ptr<fldval> listValue(
    const std::vector<vxdesktop::Argument::Column>& columns, const std::vector<std::vector<std::string>>& rows)
{
    auto value = std::make_unique<fldval>();
    vxdesktop::setArgument(*value, vxdesktop::Argument::ofList(columns, rows));
    return value;
}

lsttype* listOf(fldval& value)
{
    using GetList = lsttype* (*)(fldval*, qbyte, void*, void*);
    return reinterpret_cast<GetList>(vxdesktop::valueTable()[extSlotIndex(72)])(&value, 0, nullptr, nullptr);
}

vxdesktop::ShownValue shown(fldval& value)
{
    return vxdesktop::showValue(value);
}

} // namespace javatest
