/*
 * Runs the platform's Win32 file calls against real files on the host and checks results,
 * last-error codes and what is left on disk. Tests on the fixture build names in a fresh folder
 * with `path` or `backslashPath`, prepare content with `writeFile` and look at the outcome with
 * `readFile`; both helpers go through the calls under test. The last error is read straight after
 * the call it belongs to, before another call can change it. Armed faults, the current directory
 * and TMPDIR belong to the whole process, so they have to be put back for the tests that follow.
 */
#include "vx/data_folder.h"
#include "vx/fault.h"
#include "vx/path.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::u16string wide(const std::string& text)
{
    return vx::pathFromHost(text);
}

std::string narrow(const std::u16string& text)
{
    return vx::pathToHost(text.c_str());
}

// Counts the entries of /proc/self/fd. The figure includes "." and ".." and the descriptor that
// `opendir` itself holds, so only the difference between two counts means anything.
int openDescriptorCount()
{
    int count = 0;
    if (DIR* directory = opendir("/proc/self/fd")) {
        while (readdir(directory))
            ++count;
        closedir(directory);
    }
    return count;
}

// Each test works in a fresh folder inside the data folder.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `mkdtemp` writes the unique name over the six X characters in place, so it needs a
        // writable string of our own.
        std::string pattern = std::string(vxDataFolder()) + "/files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // Comes first because a test that stops at an ASSERT may leave a fault armed, which would
        // then hit the next test.
        vxFaultDisarmAll();
        // FTW_DEPTH visits the contents before their folder, since `remove` fails on a folder that
        // is not empty. FTW_PHYS keeps the walk from following symbolic links out of the test
        // folder.
        nftw(
            m_folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    std::u16string path(const std::string& name) const { return wide(m_folder + "/" + name); }
    // The same path written with backslashes, as callers of the original do.
    std::u16string backslashPath(const std::string& name) const
    {
        // The flag asks for backslashes, and it applies to the whole path: a name given as
        // "one/a.txt" is also written with a backslash in the middle.
        return vx::pathFromHost(m_folder + "/" + name, true);
    }

    // Creates the file or replaces its content. The name is relative to the test folder, and a
    // subfolder in it must already exist. An ASSERT that fails here ends this helper only, not the
    // test that called it.
    void writeFile(const std::string& name, const std::string& content)
    {
        HANDLE file
            = CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
        ASSERT_EQ(written, content.size());
        CloseHandle(file);
    }

    // Takes a full path, unlike `writeFile`. An open that fails for whatever reason gives
    // "<missing>", which tells it apart from an empty file. One read of at most 256 bytes is made,
    // so test contents have to stay within that.
    std::string readFile(const std::u16string& name)
    {
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "<missing>";
        char buffer[256];
        DWORD got = 0;
        ReadFile(file, buffer, sizeof buffer, &got, nullptr);
        CloseHandle(file);
        return std::string(buffer, got);
    }

    std::string m_folder;
};

TEST(HostPaths, CallersPathsBecomeUtf8WithSlashes)
{
    struct Case {
        std::u16string path;
        std::string host;
    };
    const Case cases[] = {
        { u"", "" }, { u"/tmp/a.txt", "/tmp/a.txt" }, { u"C:\\data\\index.fci", "C:/data/index.fci" },
        { u"/tmp/caf\u00e9/x", "/tmp/caf\xc3\xa9/x" }, // ASCII, then a character of two bytes
        { u"\u20ac/tmp", "\xe2\x82\xac/tmp" }, // a character of three bytes first
        { u"/t/\U0001F600.txt", "/t/\xf0\x9f\x98\x80.txt" }, // a surrogate pair
        { std::u16string(u"/t/") + char16_t(0xD800) + u"x", "/t/\xef\xbf\xbdx" }, // a lone surrogate
        { std::u16string(u"/t/\x7f") + char16_t(0x80), "/t/\x7f\xc2\x80" }, // either side of 0x80
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(c.path), c.host) << narrow(c.path);
}

TEST_F(Files, RoundTripThroughHandle)
{
    HANDLE file = CreateFileW(
        path("data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The handle value maps to an id, and the id's kind tells what sort of object is behind it.
    EXPECT_EQ(vxHandleKindOf(vxHandleId(file)), VX_HANDLE_KIND_FILE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);

    // Starts at a value other than zero, so the check below proves that the call wrote the high
    // part.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 11u);
    EXPECT_EQ(high, 0u);
    // The write left the pointer at 11, so without this move the read would find nothing.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    char buffer[32] = {};
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "hello world");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr)); // at the end: success, nothing read
    EXPECT_EQ(done, 0u);

    // Moves: relative, from the end, a high part, and before the start.
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_CURRENT), 6u);
    // Two bytes before the end of an 11-byte file is position 9.
    LARGE_INTEGER distance {};
    distance.QuadPart = -2;
    LARGE_INTEGER position {};
    ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 9);
    // With a high part, the returned low word could be a valid 0xFFFFFFFF, the same value as
    // INVALID_SET_FILE_POINTER. Callers tell the two apart by the last error, so a successful move
    // has to clear it.
    LONG highPart = 0;
    EXPECT_EQ(SetFilePointer(file, 5, &highPart, FILE_BEGIN), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // The pointer is at 5, so moving back by 6 would land at -1.
    EXPECT_EQ(SetFilePointer(file, -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // 9 is none of the three move methods (FILE_BEGIN, FILE_CURRENT, FILE_END).
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 9), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Positional read through OVERLAPPED leaves the pointer after the data.
    OVERLAPPED at {};
    // "world" starts at offset 6 of "hello world"; reading 5 bytes from there ends at 11, which is
    // where the pointer is expected next.
    at.Offset = 6;
    ASSERT_TRUE(ReadFile(file, buffer, 5, &done, &at));
    EXPECT_EQ(std::string(buffer, done), "world");
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 11u);

    // SetEndOfFile cuts the file at the pointer, so the pointer goes to 5 first and "hello" is
    // what remains.
    EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
    ASSERT_TRUE(SetEndOfFile(file));
    LARGE_INTEGER size {};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5);
    EXPECT_TRUE(FlushFileBuffers(file));

    // FILETIME counts from 1601 and the host's clock from 1970. A conversion that left out the 369
    // years between them would put this new file in the 1600s, which the year check catches.
    FILETIME written {};
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    SYSTEMTIME when {};
    ASSERT_TRUE(FileTimeToSystemTime(&written, &when));
    EXPECT_GE(when.wYear, 2020);
    // The handle was opened with no sharing, so it has to be closed before `readFile` can open the
    // file again.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(readFile(path("data.bin")), "hello");
}

TEST_F(Files, CreationDispositions)
{
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::string contentAfter;
    };
    // Each disposition is tried without and with an existing file. CREATE_ALWAYS and OPEN_ALWAYS
    // succeed on an existing file yet report ERROR_ALREADY_EXISTS; the first empties it, the
    // second keeps "old". CREATE_NEW refuses it with a different code, ERROR_FILE_EXISTS.
    const Case cases[] = {
        { CREATE_NEW, false, true, ERROR_SUCCESS, "" },
        { CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old" },
        { CREATE_ALWAYS, false, true, ERROR_SUCCESS, "" },
        { CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "" },
        { OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>" },
        { OPEN_EXISTING, true, true, ERROR_SUCCESS, "old" },
        { OPEN_ALWAYS, false, true, ERROR_SUCCESS, "" },
        { OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old" },
        { TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>" },
        { TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, "" },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        // A new name per case, file0, file1 and so on, so that no case finds what an earlier one
        // left.
        std::string name = "file" + std::to_string(index++);
        if (c.exists)
            writeFile(name, "old");
        // A marker value, set after `writeFile` has made its own calls: a plain success has to
        // reset the last error to ERROR_SUCCESS, not just leave it alone.
        SetLastError(12345);
        HANDLE file = CreateFileW(path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_EQ(readFile(path(name)), c.contentAfter);
    }
}

TEST_F(Files, ErrorsOfTheOriginal)
{
    // Tries one open with no sharing and gives its error, closing the handle if it worked. The
    // cast makes both returns a DWORD, which the deduced return type of the lambda requires.
    auto openError = [](const std::u16string& name, DWORD access, DWORD disposition) {
        HANDLE file = CreateFileW(name.c_str(), access, 0, nullptr, disposition, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return static_cast<DWORD>(ERROR_SUCCESS);
        }
        return GetLastError();
    };
    // A missing folder on the way gives ERROR_PATH_NOT_FOUND, for creating as well as opening;
    // ERROR_FILE_NOT_FOUND is kept for a missing last part.
    EXPECT_EQ(
        openError(path("missing/file.txt"), GENERIC_READ, OPEN_EXISTING), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(
        openError(path("missing/file.txt"), GENERIC_WRITE, CREATE_ALWAYS), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(openError(wide(m_folder), GENERIC_READ, OPEN_EXISTING), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(openError(u"", GENERIC_READ, OPEN_EXISTING), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Truncating needs write access. The file "x" does not exist either, so this also shows that
    // the arguments are checked before the file is looked up.
    EXPECT_EQ(openError(path("x"), GENERIC_READ, TRUNCATE_EXISTING), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A read-only file: readers only, and it cannot be deleted.
    HANDLE created = CreateFileW(
        path("locked.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    // The read-only attribute applies to later opens; the handle that creates the file still gets
    // its write access.
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
    EXPECT_EQ(GetFileAttributesW(path("locked.txt").c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(openError(path("locked.txt"), GENERIC_READ, OPEN_EXISTING), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(openError(path("locked.txt"), GENERIC_WRITE, OPEN_EXISTING), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Denied even though only reading is asked for, because CREATE_ALWAYS would empty the file.
    EXPECT_EQ(openError(path("locked.txt"), GENERIC_READ, CREATE_ALWAYS), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(path("locked.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    writeFile("shared.txt", "abc");
    HANDLE writer
        = CreateFileW(path("shared.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char byte = 0;
    DWORD done = 0;
    // The handle was opened for writing only, so reading through it is refused.
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Sharing: readers are let in, a second writer and a delete are not.
    HANDLE reader = CreateFileW(path("shared.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, 0, nullptr);
    // Sharing is checked both ways: the writer lets readers in, and the reader in turn has to
    // accept the writer that is already there with FILE_SHARE_WRITE.
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(openError(path("shared.txt"), GENERIC_WRITE, OPEN_EXISTING), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Neither open handle shares deletion. The same call succeeds below once both are closed.
    EXPECT_FALSE(DeleteFileW(path("shared.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(reader);
    CloseHandle(writer);
    EXPECT_TRUE(DeleteFileW(path("shared.txt").c_str()));

    // The handle was closed above: a stale value has to give an error and not reach some other
    // object.
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(writer));
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Copies a file through the handle functions; 0 or the error of the step
// that failed. Handles are closed on every path.
DWORD copyThroughHandles(const std::u16string& from, const std::u16string& to)
{
    HANDLE source = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE)
        return GetLastError();
    // One read fills this buffer, so the function copies files of up to 64 bytes only.
    char buffer[64];
    DWORD got = 0;
    if (!ReadFile(source, buffer, sizeof buffer, &got, nullptr)) {
        // Saved before the close, which may change the last error.
        DWORD error = GetLastError();
        CloseHandle(source);
        return error;
    }
    CloseHandle(source);
    HANDLE target = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return GetLastError();
    DWORD put = 0;
    // The error is taken here, ahead of CloseHandle. The target was already created by then, so a
    // failed write leaves an empty file behind.
    DWORD error = WriteFile(target, buffer, got, &put, nullptr) ? ERROR_SUCCESS : GetLastError();
    CloseHandle(target);
    return error;
}

TEST_F(Files, InjectedFaultGivesExactlyThatErrorAndLeaksNothing)
{
    // Written before a fault is armed, so that its own calls are not counted.
    writeFile("source.txt", "payload");
    // The four file calls of the copy in order, and the error each gives
    // when it is the one that fails.
    const DWORD expected[] = { ERROR_ACCESS_DENIED, ERROR_READ_FAULT, ERROR_ACCESS_DENIED, ERROR_DISK_FULL };
    int descriptorsBefore = openDescriptorCount();
    // Passes 1 to 4 fail one call each. In pass 5 the copy makes only four calls, so the fault is
    // not reached and the copy has to succeed.
    for (uint32_t nth = 1; nth <= 5; ++nth) {
        SCOPED_TRACE(testing::Message() << "failing call " << nth);
        // Removes what the last pass left, so that "<missing>" below is a real result. In the
        // first pass there is nothing to delete, and the result is ignored.
        DeleteFileW(path("target.txt").c_str());
        vxFaultArm(VX_FAULT_FILE, nth, FALSE);
        DWORD error = copyThroughHandles(path("source.txt"), path("target.txt"));
        // Needed before the checks: in pass 5 the fault is still waiting for its call, and the
        // open in `readFile` would be the one to fail.
        vxFaultDisarmAll();
        if (nth <= 4)
            EXPECT_EQ(error, expected[nth - 1]);
        else
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
        // Up to the third call the target does not exist yet. When the fourth, the write, fails,
        // it has been created but is empty.
        EXPECT_EQ(readFile(path("target.txt")), nth <= 3 ? "<missing>" : nth == 4 ? "" : "payload");
        EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    }
}

// Collects the names a pattern finds, in the order they come. `error` gets the reason the search
// failed to start or, after a full walk, the error that ended it.
std::vector<std::string> listing(const std::u16string& pattern, DWORD* error)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data {};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return names;
    }
    // FindFirstFileW has already filled in the first entry, so it is stored before the next one is
    // asked for.
    do {
        names.push_back(narrow(data.cFileName));
    } while (FindNextFileW(find, &data));
    *error = GetLastError();
    // Closed only after the last error has been stored, as the close could change it.
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST_F(Files, FindFirstFileMatchesWildcardsWithoutCase)
{
    writeFile("b.txt", "12345");
    writeFile("A.TXT", "");
    writeFile("c.dat", "");
    writeFile("noext", "");
    ASSERT_TRUE(CreateDirectoryW(backslashPath("sub").c_str(), nullptr));

    using Names = std::vector<std::string>;
    struct Case {
        std::string pattern;
        Names names;
    };
    // The names are compared as a list, so their order matters as well. The host's directory
    // reading promises no order, so the platform has to supply this one.
    const Names everything = { ".", "..", "A.TXT", "b.txt", "c.dat", "noext", "sub" };
    // "*.*" also finds names without a dot, and "noext.*" finds "noext" itself. "*a*" finds
    // "A.TXT" by its capital letter and "c.dat" by its small one.
    const Case cases[] = {
        { "*", everything },
        { "*.*", everything },
        { "*.txt", { "A.TXT", "b.txt" } },
        { "?.TxT", { "A.TXT", "b.txt" } },
        { "*a*", { "A.TXT", "c.dat" } },
        { "noext.*", { "noext" } },
        { "C.DAT", { "c.dat" } },
        { "su?", { "sub" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        DWORD error = 0;
        EXPECT_EQ(listing(backslashPath(c.pattern), &error), c.names);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    }

    // No match in an existing folder and a missing folder are different errors.
    DWORD error = 0;
    EXPECT_TRUE(listing(path("*.xyz"), &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(listing(path("nowhere/*"), &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // A name without wildcards finds just that entry, which is a way to get size and attributes
    // without opening the file.
    WIN32_FIND_DATAW data {};
    HANDLE find = FindFirstFileW(path("b.txt").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(CloseHandle(find)); // a search handle is not closed by CloseHandle
    // The refused CloseHandle must leave the search intact, so this first FindClose still succeeds
    // and only the second one fails.
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Without a wildcard the folder itself is found, not its contents.
    find = FindFirstFileW(path("sub").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(find);
}

TEST_F(Files, FolderAndFileOperationsWithBackslashPaths)
{
    ASSERT_TRUE(CreateDirectoryW(backslashPath("one").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(backslashPath("one").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last folder of a path is created; "two" is missing, so this fails.
    EXPECT_FALSE(CreateDirectoryW(backslashPath("two/three").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(path("one").c_str()), FILE_ATTRIBUTE_DIRECTORY);

    writeFile("one/a.txt", "alpha");
    writeFile("one/b.txt", "beta");
    EXPECT_EQ(GetFileAttributesW(backslashPath("one/a.txt").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(backslashPath("one/none.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_FALSE(RemoveDirectoryW(backslashPath("one").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));

    // A plain move does not replace its target. Both files must survive the refusal, as the next
    // call moves the same pair with replacing allowed.
    EXPECT_FALSE(MoveFileW(backslashPath("one/a.txt").c_str(), backslashPath("one/b.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(
        MoveFileExW(backslashPath("one/a.txt").c_str(), backslashPath("one/b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(readFile(path("one/b.txt")), "alpha");
    EXPECT_TRUE(MoveFileW(backslashPath("one/b.txt").c_str(), backslashPath("c.txt").c_str()));

    // TRUE means fail if the target exists: the first copy works and the second does not. The code
    // is ERROR_FILE_EXISTS here, where the move gave ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(CopyFileW(backslashPath("c.txt").c_str(), backslashPath("one/d.txt").c_str(), TRUE));
    EXPECT_FALSE(CopyFileW(backslashPath("c.txt").c_str(), backslashPath("one/d.txt").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    // Copying a file onto itself has to be refused before the target is emptied, or the content
    // would be lost; the read below checks that.
    EXPECT_FALSE(CopyFileW(backslashPath("c.txt").c_str(), backslashPath("c.txt").c_str(), FALSE));
    EXPECT_EQ(readFile(path("c.txt")), "alpha");
    EXPECT_FALSE(CopyFileW(backslashPath("none").c_str(), backslashPath("e.txt").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_FALSE(DeleteFileW(backslashPath("one").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DeleteFileW(backslashPath("one/d.txt").c_str()));
    EXPECT_FALSE(DeleteFileW(backslashPath("one/d.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // "one" is empty by now: a.txt replaced b.txt, b.txt was moved out and d.txt was just deleted.
    EXPECT_TRUE(RemoveDirectoryW(backslashPath("one").c_str()));
    EXPECT_EQ(GetFileAttributesW(path("one").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file opened by a relative name with FILE_FLAG_DELETE_ON_CLOSE was
// deleted by that relative name: after a change of the current directory
// the close missed it (or deleted a file of the same name elsewhere).
TEST_F(Files, DeleteOnCloseFollowsTheFileAcrossAChangeOfDirectory)
{
    ASSERT_TRUE(CreateDirectoryW(path("elsewhere").c_str(), nullptr));
    // A file with the same relative name in the other folder, which must outlive the close.
    writeFile("elsewhere/scratch.tmp", "bystander");
    // With a null buffer `getcwd` allocates the string, so it has to be freed below.
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
    HANDLE file
        = CreateFileW(u"scratch.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // The directory changes between the open and the close, so "scratch.tmp" now names the
    // bystander.
    ASSERT_EQ(chdir((m_folder + "/elsewhere").c_str()), 0);
    // The checks from here on are EXPECT, so a failure still reaches the lines that restore the
    // directory and free the string.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
    EXPECT_EQ(GetFileAttributesW(path("scratch.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(readFile(path("elsewhere/scratch.tmp")), "bystander");
}

TEST(FilePaths, FullPathNameResolvesAndPointsAtTheFilePart)
{
    char* cwd = getcwd(nullptr, 0);
    std::string current = cwd;
    free(cwd);
    // In the root folder the base is empty, otherwise the expected paths would start with two
    // slashes.
    std::string base = current == "/" ? "" : current;

    struct Case {
        std::u16string input;
        std::string full;
        std::string filePart; // empty: none
    };
    // Resolving works on the text alone, so the folders need not exist: in the first case ".."
    // takes away "b" and leaves a/c.txt. Steps above the root stay at the root. A trailing slash
    // is kept and means there is no file part.
    const Case cases[] = {
        { u"a\\b\\..\\c.txt", base + "/a/c.txt", "c.txt" },
        { u".\\x", base + "/x", "x" },
        { u"/usr/./lib/", "/usr/lib/", "" },
        { u"\\usr\\..\\..\\etc\\hosts", "/etc/hosts", "hosts" },
        { u"/..", "/", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        WCHAR buffer[MAX_PATH];
        // Starts as a bogus pointer, so a null afterwards shows that the call set it.
        LPWSTR filePart = reinterpret_cast<LPWSTR>(1);
        DWORD length = GetFullPathNameW(c.input.c_str(), MAX_PATH, buffer, &filePart);
        ASSERT_EQ(length, c.full.size());
        EXPECT_EQ(narrow(buffer), c.full);
        if (c.filePart.empty())
            EXPECT_EQ(filePart, nullptr);
        else
            EXPECT_EQ(narrow(filePart), c.filePart);
    }

    // Size query and a buffer one short: the size with the terminator.
    EXPECT_EQ(GetFullPathNameW(u"/tmp/name", 0, nullptr, nullptr), 10u);
    // "/tmp/name" has 9 characters and needs 10 with the terminator, so this buffer is one short.
    WCHAR small[9];
    EXPECT_EQ(GetFullPathNameW(u"/tmp/name", 9, small, nullptr), 10u);
    EXPECT_EQ(GetFullPathNameW(u"", MAX_PATH, small, nullptr), 0u);

    char ansi[MAX_PATH];
    char* ansiPart = nullptr;
    // In the ANSI form the accented letter is one byte, so the length is 13; in UTF-8 it would be
    // 14.
    ASSERT_EQ(GetFullPathNameA("/tmp/caf\xE9.txt", MAX_PATH, ansi, &ansiPart), 13u);
    EXPECT_STREQ(ansi, "/tmp/caf\xE9.txt");
    EXPECT_STREQ(ansiPart, "caf\xE9.txt");

    WCHAR directory[MAX_PATH];
    ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, directory), wide(current).size());
    EXPECT_EQ(narrow(directory), current);
    // A size query counts the terminator, while the successful call above returned the length
    // without it.
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), wide(current).size() + 1);
}

TEST(FilePaths, TempPathEndsWithASeparator)
{
    // Copied into a string at once, because changing the environment may invalidate the pointer
    // `getenv` returned.
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    WCHAR buffer[MAX_PATH];
    setenv("TMPDIR", "/var/tmp", 1);
    // 8 characters and the added separator make 9. The buffer of 3 below is too small, so there
    // the result is the needed size with the terminator, 10.
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 9u);
    EXPECT_EQ(narrow(buffer), "/var/tmp/");
    EXPECT_EQ(GetTempPathW(3, buffer), 10u);
    unsetenv("TMPDIR");
    // Without TMPDIR the folder falls back to /tmp, again with the separator: 5 characters.
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 5u);
    EXPECT_EQ(narrow(buffer), "/tmp/");
    if (!saved.empty())
        setenv("TMPDIR", saved.c_str(), 1);
}

TEST(FilePaths, DataFolderIsPrivate)
{
    struct stat status { };
    ASSERT_EQ(stat(vxSettingsFolder(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask drops the file type bits and leaves the permissions, which must give access to the
    // owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(std::string(vxSettingsFolder()), std::string(vxDataFolder()) + "/settings");
    // The location can be checked only when the environment sets it; otherwise this part is passed
    // over.
    if (const char* configured = getenv("VIMOX_DATA_DIR")) {
        EXPECT_EQ(std::string(vxDataFolder()), configured);
    }
}

} // namespace
