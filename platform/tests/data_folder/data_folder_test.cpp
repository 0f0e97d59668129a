// The per-user data folder as each kind of environment and user gets it.
// The folder is chosen once per process, so every case starts the probe
// program with its own environment (and, when the tests run as root, its
// own user) and reads back what it chose.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExecFailed = 126;

struct ProbeResult {
    int status = -1;
    std::string data;
    std::string settings;
};

std::string probeProgram()
{
    const char* folder = getenv("VX_BIN_DIR");
    return std::string(folder && *folder ? folder : ".") + "/platform_data_folder_probe";
}

// Runs the probe with exactly these variables (and the sanitizers'
// options), as the user when one is given.
ProbeResult runProbe(std::vector<std::string> environment, std::optional<uid_t> user = std::nullopt)
{
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }) {
        if (const char* value = getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = probeProgram();
    char* argv[] = { program.data(), nullptr };

    ProbeResult result;
    int output[2];
    if (pipe(output) != 0)
        return result;
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0))
            _exit(kExecFailed);
        execve(program.c_str(), argv, envp.data());
        _exit(kExecFailed);
    }
    close(output[1]);
    std::string text;
    char buffer[512];
    for (;;) {
        ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(output[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    size_t newline = text.find('\n');
    if (newline != std::string::npos) {
        result.data = text.substr(0, newline);
        size_t end = text.find('\n', newline + 1);
        result.settings = text.substr(newline + 1, end == std::string::npos ? std::string::npos : end - newline - 1);
    }
    return result;
}

struct stat statusOf(const std::string& path)
{
    struct stat status { };
    if (lstat(path.c_str(), &status) != 0)
        status.st_mode = 0;
    return status;
}

// A user id with no entry in the password database.
uid_t userWithoutEntry(uid_t from)
{
    for (uid_t user = from;; ++user) {
        if (!getpwuid(user))
            return user;
    }
}

// A scratch folder in /tmp, shared like /tmp itself (sticky, writable by
// all), removed with everything in it at the end.
class DataFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vx-data-folder-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        ASSERT_EQ(chmod(m_base.c_str(), 01777), 0);
    }
    void TearDown() override
    {
        nftw(
            m_base.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    std::string m_base;
};

// A chosen folder that exists keeps its permissions, as its settings
// folder does: the user set them, and only a folder the program makes is
// made owner-only.
TEST_F(DataFolder, ExistingFoldersKeepTheirPermissions)
{
    std::string data = m_base + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((data + "/settings").c_str(), 0700), 0);
    ASSERT_EQ(chmod(data.c_str(), 0755), 0);
    ASSERT_EQ(chmod((data + "/settings").c_str(), 0750), 0);

    ProbeResult probe = runProbe({ "VIMOX_DATA_DIR=" + data, "TMPDIR=" + m_base });
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.data, data);
    EXPECT_EQ(probe.settings, data + "/settings");
    EXPECT_EQ(statusOf(data).st_mode & 07777, 0755u);
    EXPECT_EQ(statusOf(data + "/settings").st_mode & 07777, 0750u);

    // A chosen folder that did not exist is made, owner-only.
    std::string made = m_base + "/made/data";
    probe = runProbe({ "VIMOX_DATA_DIR=" + made, "TMPDIR=" + m_base });
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.data, made);
    EXPECT_EQ(statusOf(made).st_mode & 07777, 0700u);
    EXPECT_EQ(statusOf(made + "/settings").st_mode & 07777, 0700u);
}

// A chosen folder its owner may not write into (mode 555) is not made
// writable and not written: the process gets its private folder instead.
// As root, whom the mode does not stop, the mode still decides.
TEST_F(DataFolder, ReadOnlyFolderIsNotUsed)
{
    std::string data = m_base + "/read-only";
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    ASSERT_EQ(chmod(data.c_str(), 0555), 0);

    ProbeResult probe = runProbe({ "VIMOX_DATA_DIR=" + data, "TMPDIR=" + m_base });
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.data, m_base + "/vimox-" + std::to_string(geteuid()));
    EXPECT_EQ(statusOf(data).st_mode & 07777, 0555u);
    EXPECT_EQ(statusOf(data + "/settings").st_mode, 0u); // nothing was made in it
}

// A shared folder (sticky, like /tmp) is never taken as the data folder, nor
// left open to others: the process gets its private folder instead, and the
// shared one is left as it was.
TEST_F(DataFolder, SharedFolderIsNotUsed)
{
    std::string shared = m_base + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);

    ProbeResult probe = runProbe({ "VIMOX_DATA_DIR=" + shared, "TMPDIR=" + m_base });
    ASSERT_EQ(probe.status, 0);
    std::string expected = m_base + "/vimox-" + std::to_string(geteuid());
    EXPECT_EQ(probe.data, expected);
    EXPECT_EQ(statusOf(expected).st_mode & 07777, 0700u);
    EXPECT_EQ(statusOf(shared).st_mode & 07777, 01777u);

    // So is a folder every user may write into without the sticky bit: it
    // keeps its mode, and nothing is made in it.
    std::string open = m_base + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    probe = runProbe({ "VIMOX_DATA_DIR=" + open, "TMPDIR=" + m_base });
    ASSERT_EQ(probe.status, 0);
    EXPECT_EQ(probe.data, expected);
    EXPECT_EQ(statusOf(open).st_mode & 07777, 0777u);
    EXPECT_EQ(statusOf(open + "/settings").st_mode, 0u);
}

// With no HOME and no password entry, each user gets a folder of its own in
// the temporary folder, owner-only; a name that another user took first,
// or a link planted in its place, is not used.
TEST_F(DataFolder, WithoutAHomeEachUserGetsAPrivateFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running the probe as other users needs root";
    uid_t first = userWithoutEntry(61000);
    uid_t second = userWithoutEntry(first + 1);
    uid_t plantedFor = userWithoutEntry(second + 1);
    uid_t linkedFor = userWithoutEntry(plantedFor + 1);
    std::vector<std::string> environment { "TMPDIR=" + m_base };

    ProbeResult one = runProbe(environment, first);
    if (one.status == kExecFailed)
        GTEST_SKIP() << "the probe cannot run as another user from this folder";
    ProbeResult two = runProbe(environment, second);
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(two.status, 0);
    EXPECT_EQ(one.data, m_base + "/vimox-" + std::to_string(first));
    EXPECT_EQ(two.data, m_base + "/vimox-" + std::to_string(second));
    for (auto [probe, user] : { std::pair { one, first }, std::pair { two, second } }) {
        struct stat status = statusOf(probe.data);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, user);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(statusOf(probe.settings).st_uid, user);
    }

    // Another user made the name first, open to all.
    std::string planted = m_base + "/vimox-" + std::to_string(plantedFor);
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0777), 0);
    // A link to a folder of the user's own, planted where its folder goes.
    std::string target = m_base + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(chown(target.c_str(), linkedFor, linkedFor), 0);
    std::string link = m_base + "/vimox-" + std::to_string(linkedFor);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    for (auto [user, taken] : { std::pair { plantedFor, planted }, std::pair { linkedFor, link } }) {
        SCOPED_TRACE(taken);
        ProbeResult probe = runProbe(environment, user);
        ASSERT_EQ(probe.status, 0);
        EXPECT_EQ(probe.data.rfind(taken + "-", 0), 0u) << probe.data;
        struct stat status = statusOf(probe.data);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_uid, user);
        EXPECT_EQ(status.st_mode & 07777, 0700u);
    }
    EXPECT_EQ(statusOf(planted).st_mode & 07777, 0777u);
    EXPECT_EQ(statusOf(target + "/settings").st_mode, 0u); // nothing was written through the link
}

} // namespace
