// The replacing file against the kinds of name an output may have: a file,
// a link, a device, a FIFO, a folder, one of this process's standard
// streams, another user's link, and names up to the longest a folder
// entry may have.

#include "common/replacing_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/replacing-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + m_folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string at(const std::string& name) const { return m_folder + "/" + name; }

    // The names in the folder.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        DIR* folder = opendir(m_folder.c_str());
        while (const dirent* entry = folder ? readdir(folder) : nullptr)
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                found.push_back(entry->d_name);
        if (folder)
            closedir(folder);
        return found;
    }

    static std::string contents(const std::string& path)
    {
        std::string text;
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        char buffer[256];
        ssize_t got = 0;
        while (descriptor >= 0 && (got = ::read(descriptor, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        if (descriptor >= 0)
            ::close(descriptor);
        return text;
    }

    static mode_t kindOf(const std::string& path)
    {
        struct stat name { };
        return lstat(path.c_str(), &name) == 0 ? name.st_mode & S_IFMT : 0;
    }

    std::string m_folder;
};

// A character device that may be written: one made here (as /dev/null is
// made) where this user may make devices and the folder allows them, else
// /dev/null itself.
std::string writableDevice(const std::string& folder)
{
    std::string made = folder + "/null";
    if (mknod(made.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const int probe = ::open(made.c_str(), O_WRONLY);
        if (probe >= 0) {
            ::close(probe);
            return made;
        }
        unlink(made.c_str());
    }
    return "/dev/null";
}

} // namespace

TEST_F(ReplacingFileTest, AFileOrALinkToOneIsReplacedAndTheLinksTargetKept)
{
    ASSERT_EQ(vxfile::replaceWith(at("out"), "old"), 0);
    ASSERT_EQ(vxfile::replaceWith(at("kept"), "kept"), 0);
    ASSERT_EQ(symlink(at("kept").c_str(), at("link").c_str()), 0);
    ASSERT_EQ(symlink(at("nowhere").c_str(), at("dangling").c_str()), 0);
    for (const char* name : { "out", "link", "dangling" }) {
        SCOPED_TRACE(name);
        for (const vxfile::NotRegular rule : { vxfile::NotRegular::Refuse, vxfile::NotRegular::WriteInPlace }) {
            EXPECT_EQ(vxfile::replaceWith(at(name), "new", 0600, false, rule), 0);
            EXPECT_EQ(kindOf(at(name)), S_IFREG);
            EXPECT_EQ(contents(at(name)), "new");
        }
    }
    EXPECT_EQ(contents(at("kept")), "kept");
    EXPECT_FALSE(kindOf(at("nowhere")));
    EXPECT_EQ(names().size(), 4U); // no unfinished file left
}

TEST_F(ReplacingFileTest, ADeviceIsWrittenInPlaceOrRefusedNeverRenamedOver)
{
    const std::string device = writableDevice(m_folder);
    ASSERT_EQ(symlink(device.c_str(), at("to-device").c_str()), 0);
    for (const std::string& name : { device, at("to-device") }) {
        SCOPED_TRACE(name);
        vxfile::ReplacingFile file;
        ASSERT_EQ(file.open(name, 0600, vxfile::NotRegular::WriteInPlace), 0);
        EXPECT_TRUE(file.inPlace());
        EXPECT_TRUE(file.temporary().empty());
        EXPECT_EQ(file.write("picture"), 0);
        EXPECT_EQ(file.commit(true), 0);
        EXPECT_EQ(vxfile::replaceWith(name, "x"), vxfile::kNotAFile);
        EXPECT_EQ(kindOf(device), S_IFCHR);
    }
    EXPECT_EQ(kindOf(at("to-device")), S_IFLNK);
    // A write that fails in place says why: /dev/full is always full.
    EXPECT_EQ(vxfile::replaceWith("/dev/full", "x", 0600, false, vxfile::NotRegular::WriteInPlace), ENOSPC);
    EXPECT_EQ(kindOf("/dev/full"), S_IFCHR);
}

TEST_F(ReplacingFileTest, AFifoWithAReaderGetsTheBytesOneWithoutFailsAtOnce)
{
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    // No reader: the writer does not wait for one.
    EXPECT_EQ(vxfile::replaceWith(at("pipe"), "x", 0600, false, vxfile::NotRegular::WriteInPlace), ENXIO);
    EXPECT_EQ(vxfile::replaceWith(at("pipe"), "x"), vxfile::kNotAFile);
    const int reader = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(vxfile::replaceWith(at("pipe"), "picture", 0600, false, vxfile::NotRegular::WriteInPlace), 0);
    char buffer[16] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer), "picture");
    ::close(reader);
    EXPECT_EQ(kindOf(at("pipe")), S_IFIFO);
    EXPECT_EQ(names().size(), 1U);
}

TEST_F(ReplacingFileTest, AFolderIsRefused)
{
    ASSERT_EQ(mkdir(at("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(at("folder").c_str(), at("to-folder").c_str()), 0);
    for (const char* name : { "folder", "to-folder" })
        for (const vxfile::NotRegular rule : { vxfile::NotRegular::Refuse, vxfile::NotRegular::WriteInPlace })
            EXPECT_EQ(vxfile::replaceWith(at(name), "x", 0600, false, rule), EISDIR) << name;
    EXPECT_EQ(kindOf(at("to-folder")), S_IFLNK);
    EXPECT_EQ(names().size(), 2U);
}

// /dev/stdout names this process's standard output; when that is a file,
// the bytes go to it where it stands, and the link stays.
TEST_F(ReplacingFileTest, AStandardStreamThatIsAFileIsWrittenAsTheStream)
{
    const int output = ::open(at("captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(output, 0);
    ASSERT_EQ(::write(output, "before ", 7), 7);
    const int saved = dup(2);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(output, 2), 2);
    const int error = vxfile::replaceWith("/dev/stderr", "picture", 0600, false, vxfile::NotRegular::WriteInPlace);
    dup2(saved, 2);
    ::close(saved);
    ::close(output);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(contents(at("captured")), "before picture");
    EXPECT_EQ(kindOf("/dev/stderr"), S_IFLNK);
    EXPECT_EQ(names().size(), 1U);
}

// A link that another user made, pointing at a device or a FIFO: followed,
// it would let that user send any output to any device the writer may
// write (a terminal, a disk) or to their own reader. Not followed in a
// shared sticky folder, nor in a folder of that user's own that root
// writes into. Making it needs root (to own a link as another).
TEST_F(ReplacingFileTest, AnotherUsersLinkToADeviceOrFifoIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that another user owns";
    ASSERT_EQ(chmod(m_folder.c_str(), 01777), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0666), 0);
    const int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(symlink("/dev/null", at("to-device").c_str()), 0);
    ASSERT_EQ(symlink(at("fifo").c_str(), at("to-fifo").c_str()), 0);
    for (const uid_t folderOwner : { uid_t(0), uid_t(65534) }) {
        ASSERT_EQ(chown(m_folder.c_str(), folderOwner, folderOwner), 0);
        for (const char* name : { "to-device", "to-fifo" }) {
            SCOPED_TRACE(std::string(name) + " in a folder of " + std::to_string(folderOwner));
            ASSERT_EQ(lchown(at(name).c_str(), 65534, 65534), 0);
            EXPECT_EQ(vxfile::replaceWith(at(name), "x", 0600, false, vxfile::NotRegular::WriteInPlace),
                vxfile::kAnotherUsersName);
            EXPECT_EQ(kindOf(at(name)), S_IFLNK);
        }
    }
    char buffer[4];
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 0); // nothing reached the reader
    // This user's own link is followed.
    ASSERT_EQ(lchown(at("to-fifo").c_str(), 0, 0), 0);
    EXPECT_EQ(vxfile::replaceWith(at("to-fifo"), "x", 0600, false, vxfile::NotRegular::WriteInPlace), 0);
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 1);
    ::close(reader);
    EXPECT_EQ(kindOf("/dev/null"), S_IFCHR);
    EXPECT_EQ(names().size(), 3U);
}

// A block device (a disk) is never written, whoever made it and however it
// is named: an output named so would overwrite the disk. The device made
// here is of a number no driver has, so that nothing is written even where
// the rule fails. Making one needs root.
TEST_F(ReplacingFileTest, ABlockDeviceIsNeverWritten)
{
    if (mknod(at("disk").c_str(), S_IFBLK | 0600, makedev(240, 0)) != 0)
        GTEST_SKIP() << "this user may not make a block device here";
    ASSERT_EQ(symlink(at("disk").c_str(), at("to-disk").c_str()), 0);
    for (const char* name : { "disk", "to-disk" })
        for (const vxfile::NotRegular rule : { vxfile::NotRegular::Refuse, vxfile::NotRegular::WriteInPlace })
            EXPECT_EQ(vxfile::replaceWith(at(name), "x", 0600, false, rule), vxfile::kBlockDevice) << name;
    EXPECT_EQ(kindOf(at("disk")), S_IFBLK);
    EXPECT_EQ(kindOf(at("to-disk")), S_IFLNK);
    EXPECT_EQ(names().size(), 2U);
    EXPECT_EQ(vxfile::errorWords(vxfile::kBlockDevice), "is a block device (a disk), which is never written");
}

// A FIFO or a device that another user made in a shared sticky folder:
// written, it would hand the output to that user's reader, or hang the
// writer on a reader that never reads. Making one needs root.
TEST_F(ReplacingFileTest, AnotherUsersFifoOrDeviceIsNotWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a FIFO or a device that another user owns";
    ASSERT_EQ(chmod(m_folder.c_str(), 01777), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0666), 0);
    std::vector<std::string> planted { at("fifo") };
    if (const std::string device = writableDevice(m_folder); device != "/dev/null")
        planted.push_back(device); // a device this test could make
    const int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A writer of the test's own keeps the FIFO from reading as ended.
    const int held = ::open(at("fifo").c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    for (const std::string& name : planted) {
        SCOPED_TRACE(name);
        ASSERT_EQ(lchown(name.c_str(), 65534, 65534), 0);
        EXPECT_EQ(
            vxfile::replaceWith(name, "x", 0600, false, vxfile::NotRegular::WriteInPlace), vxfile::kAnotherUsersName);
    }
    char buffer[4];
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), -1); // nothing reached the reader
    // Made by the folder's owner, as /dev/null is, it is written.
    ASSERT_EQ(chown(m_folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(vxfile::replaceWith(at("fifo"), "x", 0600, false, vxfile::NotRegular::WriteInPlace), 0);
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 1);
    ::close(held);
    ::close(reader);
    EXPECT_EQ(vxfile::errorWords(vxfile::kAnotherUsersName), "is a link, device or FIFO another user made");
    EXPECT_EQ(vxfile::errorWords(vxfile::kNotAFile), "is a device or FIFO, not a file");
}

// The unfinished file's name adds 33 bytes: a name that long must still
// be written, the name cut short where it would not fit, never inside a
// character of two bytes.
TEST_F(ReplacingFileTest, NamesUpToTheLongestAFolderEntryMayHaveAreWritten)
{
    for (const size_t length : { size_t(1), size_t(222), size_t(223), size_t(240), size_t(254), size_t(255) }) {
        for (const char* fill : { "a", "\xC3\xA9" }) {
            SCOPED_TRACE(std::to_string(length) + " bytes of " + fill);
            std::string name;
            while (name.size() + std::string(fill).size() <= length)
                name += fill;
            name.resize(length, 'z');
            ASSERT_EQ(vxfile::replaceWith(at(name), name), 0);
            EXPECT_EQ(contents(at(name)), name);
            EXPECT_EQ(unlink(at(name).c_str()), 0);
            EXPECT_TRUE(names().empty());
        }
    }
    std::string accented;
    for (int i = 0; i < 10; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(vxfile::stemBeside("f/" + std::string(222, 'a') + accented, 33), "f/" + std::string(222, 'a'));
    EXPECT_EQ(vxfile::stemBeside("f/" + std::string(221, 'a') + accented, 33), "f/" + std::string(221, 'a'));
    EXPECT_EQ(vxfile::stemBeside("short", 33), "short");
}

namespace {

// How a child that writes is ended while its file is unfinished.
enum class Ending {
    Handlers, // removeUnfinishedFilesOnEndingSignals(), the signal's own end
    HupIgnored, // the same with SIGHUP ignored beforehand (nohup)
    OwnWaiter, // the program's own: blocked, waited for, then the hook
};

// Forks a child that starts writing `path` through a ReplacingFile and
// waits; once it has written, sends it `signals` in turn and answers how
// it ended (its wait status).
int endWriterBySignals(const std::string& path, Ending ending, const std::vector<int>& signals)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(ready[0]);
        sigset_t ended;
        sigemptyset(&ended);
        for (const int signal : { SIGHUP, SIGINT, SIGTERM })
            sigaddset(&ended, signal);
        if (ending == Ending::HupIgnored)
            std::signal(SIGHUP, SIG_IGN);
        if (ending == Ending::OwnWaiter)
            pthread_sigmask(SIG_BLOCK, &ended, nullptr);
        else
            vxfile::removeUnfinishedFilesOnEndingSignals();
        vxfile::ReplacingFile file;
        if (file.open(path) != 0 || file.write("half a picture") != 0 || ::write(ready[1], "r", 1) != 1)
            _exit(2);
        if (ending == Ending::OwnWaiter) {
            int received = 0;
            sigwait(&ended, &received);
            vxfile::removeUnfinishedFiles();
            _exit(128 + received);
        }
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (child > 0 && started)
        for (const int signal : signals)
            kill(child, signal);
    else if (child > 0)
        kill(child, SIGKILL);
    int status = -1;
    if (child > 0)
        waitpid(child, &status, 0);
    return started ? status : -1;
}

} // namespace

// A program that a signal ends while it writes (a person's Ctrl+C, a
// hang-up, a kill) leaves the name as it was and no unfinished file
// beside it, and still ends by that signal; an ignored SIGHUP stays
// ignored. A program with a handler of its own calls the hook.
TEST_F(ReplacingFileTest, ASignalThatEndsTheWriterLeavesNoUnfinishedFile)
{
    struct Case {
        const char* name;
        Ending ending;
        std::vector<int> signals;
        int endedBy; // the signal that ended it, or 0 for an exit
        int exitStatus;
    };
    const Case cases[] = {
        { "SIGHUP", Ending::Handlers, { SIGHUP }, SIGHUP, 0 },
        { "SIGINT", Ending::Handlers, { SIGINT }, SIGINT, 0 },
        { "SIGTERM", Ending::Handlers, { SIGTERM }, SIGTERM, 0 },
        { "SIGHUP ignored, then SIGTERM", Ending::HupIgnored, { SIGHUP, SIGTERM }, SIGTERM, 0 },
        { "the program's own waiter", Ending::OwnWaiter, { SIGTERM }, 0, 128 + SIGTERM },
    };
    ASSERT_EQ(vxfile::replaceWith(at("out.png"), "old"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = endWriterBySignals(at("out.png"), c.ending, c.signals);
        ASSERT_NE(status, -1);
        if (c.endedBy != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.endedBy);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.exitStatus);
        }
        EXPECT_EQ(names(), std::vector<std::string> { "out.png" });
        EXPECT_EQ(contents(at("out.png")), "old");
    }
}
