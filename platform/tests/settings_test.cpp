/*
 * Tests the registry functions and the INI profile functions, which both keep their data as text
 * files in one settings folder. A global environment first points the data folder at a place of
 * this process's own, and the fixture then empties the files and reloads the store before each
 * test. The tests write through the Windows-style calls, look at the text or the state of the
 * files, and read back through the calls, for the registry often after a reload. The later tests
 * turn to input that must be refused: names that leave the folder, texts that would add lines,
 * planted links and files that cannot be read.
 */
#include "vx/data_folder.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The test runner starts every test in its own process, several at once,
// all with the same data folder. The settings files have fixed names, so
// each process moves to a data folder of its own before anything asks for
// it, and removes it at the end.
class PrivateDataFolder : public ::testing::Environment {
public:
    // An unset or empty variable falls back to /tmp, so process 4242 gets /tmp/process-4242. The
    // folder is named here but not created.
    void SetUp() override
    {
        const char* shared = getenv("VIMOX_DATA_DIR");
        m_folder = std::string(shared && *shared ? shared : "/tmp") + "/process-" + std::to_string(getpid());
        setenv("VIMOX_DATA_DIR", m_folder.c_str(), 1);
    }
    void TearDown() override
    {
        // FTW_DEPTH visits the contents before their folder, since remove fails on a folder that
        // is not empty. FTW_PHYS does not follow links, so a link is removed and its target stays.
        nftw(
            m_folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string m_folder;
};

// The call runs during static initialization, so the environment is registered before the tests
// start. GoogleTest takes ownership of the object, which must not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_privateDataFolder
    = ::testing::AddGlobalTestEnvironment(new PrivateDataFolder);

std::vector<BYTE> bytesOf(const void* data, size_t size)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

// Stored text includes its terminator, as the registry counts it: "x" becomes 4 bytes.
std::vector<BYTE> textValue(std::u16string_view text)
{
    std::u16string withTerminator(text);
    withTerminator += u'\0';
    return bytesOf(withTerminator.data(), withTerminator.size() * sizeof(char16_t));
}

// For use inside running tests: a static initializer calling this would ask for the folder before
// PrivateDataFolder has moved it.
std::string settingsFile(const std::string& name)
{
    return std::string(vxSettingsFolder()) + "/" + name;
}

// A missing file and an empty one both give an empty string, so tests that must tell them apart
// use stat as well.
std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test starts from an empty registry and no INI files.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The files go first and the reload follows, because the reload takes the registry from
        // its file; the other way round, old keys would stay in memory. A file that does not exist
        // is no error here.
        for (const char* name : { "registry.txt", "test.ini", "win.ini", "linked.ini" })
            remove(settingsFile(name).c_str());
        vxSettingsReload();
    }
    void TearDown() override
    {
        // Closing here also covers a test that an ASSERT has ended early. A handle in m_keys must
        // therefore not be closed by the test itself.
        for (HKEY key : m_keys)
            RegCloseKey(key);
    }

    // Creates the key or opens an existing one. The fixture owns the handle and closes it in
    // TearDown, so callers may ignore the result, as they do when they just need the key to exist.
    HKEY create(HKEY parent, const char16_t* path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
        m_keys.push_back(key);
        return key;
    }

    void set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data)
    {
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    }

    // The type and bytes of a value, read with a size query first.
    std::pair<DWORD, std::vector<BYTE>> query(HKEY key, const char16_t* name)
    {
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        // A failure is folded into the type: ERROR_FILE_NOT_FOUND, which is 2, gives 0xDEAD0002.
        // That matches no registry type, so the caller's comparison fails and shows the error
        // code.
        if (status != ERROR_SUCCESS)
            return { static_cast<DWORD>(0xDEAD0000u | static_cast<DWORD>(status)), {} };
        std::vector<BYTE> data(size);
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
        // The size goes in as the capacity and comes back as the bytes stored, so the vector is
        // cut to what the second call reported.
        data.resize(size);
        return { type, data };
    }

    std::vector<HKEY> m_keys;
};

// The name points to a string literal, so it stays valid when the vector holding the values is
// copied.
struct StoredValue {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

// Values of every kind, with text that needs escaping and data that is not
// well-formed text, so that the file format must carry them byte for byte.
std::vector<StoredValue> sampleValues()
{
    DWORD number = 0xCAFE0042;
    const BYTE blob[] = { 0x00, 0xFF, 0x7F, 0x80 };
    // Nine units, 18 bytes: the literal's own terminator after the written \0 supplies the second
    // zero that ends the list.
    const char16_t multi[] = u"one\0two\0";
    // The empty name is the key's default value. "Odd" has 3 bytes and so cannot be whole UTF-16
    // units, "Empty" has none, and the last two names hold quotes, a backslash and line breaks
    // that would upset a line-based file if written as they are.
    return {
        { u"Name", REG_SZ, textValue(u"Wert \u00E4 \"quoted\" back\\slash =;[x]") },
        { u"", REG_SZ, textValue(u"the default value") },
        { u"Count", REG_DWORD, bytesOf(&number, sizeof number) },
        { u"Blob", REG_BINARY, bytesOf(blob, sizeof blob) },
        { u"Path", REG_EXPAND_SZ, textValue(u"%HOME%\\vimox") },
        { u"List", REG_MULTI_SZ, bytesOf(multi, sizeof multi) },
        { u"Lines", REG_SZ, textValue(u"first\nsecond\ttab") },
        { u"Odd", REG_SZ, { 0x41, 0x00, 0x42 } },
        { u"Empty", REG_BINARY, {} },
        { u"\"Quoted\" \\name", REG_DWORD, bytesOf(&number, sizeof number) },
        { u"two\nlines\r", REG_DWORD, bytesOf(&number, sizeof number) },
    };
}

TEST_F(Settings, ValuesSurviveAReloadFromTheFile)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Vimox\\Test");
    auto values = sampleValues();
    for (const auto& value : values)
        set(key, value.name, value.type, value.data);
    // A key without values has no line but its header in the file, and it must still come back.
    create(HKEY_LOCAL_MACHINE, u"Software\\Empty\\Key");

    struct stat status { };
    ASSERT_EQ(stat(settingsFile("registry.txt").c_str(), &status), 0);
    // The settings are readable and writable by their owner alone; the mask drops the file type
    // bits from the mode.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string text = fileText(settingsFile("registry.txt"));
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Vimox\\Test]\n"), std::string::npos) << text;
    // A DWORD is written as a number of 8 hex digits, not as its bytes in memory order, which
    // would begin with 42.
    EXPECT_NE(text.find("\"Count\"=dword:cafe0042\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Empty\\Key]\n"), std::string::npos) << text;

    // The first round reads what is in memory, then the reload at its end makes the second round
    // read what the file gave back. The same key handle is used throughout, so handles must
    // outlive a reload.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "in memory" : "after reload");
        for (const auto& value : values) {
            auto [type, data] = query(key, value.name);
            EXPECT_EQ(type, value.type);
            EXPECT_EQ(data, value.data);
        }
        vxSettingsReload();
    }
    HKEY empty = nullptr;
    // The second round also ended with a reload, so this key too is found from the file.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Empty\\Key", 0, KEY_READ, &empty), ERROR_SUCCESS);
    RegCloseKey(empty);
}

TEST_F(Settings, NamesCompareWithoutCase)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Vimox\\Case");
    set(key, u"MixedName", REG_SZ, textValue(u"x"));
    HKEY again = nullptr;
    // Case differs in every part of the path, and the backslash at its end must be ignored.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\vimox\\cASE\\", 0, KEY_READ, &again), ERROR_SUCCESS);
    m_keys.push_back(again);
    EXPECT_EQ(query(again, u"MIXEDNAME").second, textValue(u"x"));

    DWORD disposition = 0;
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"software\\VIMOX", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                  &disposition),
        ERROR_SUCCESS);
    m_keys.push_back(created);
    // Creating a key whose name differs just in case must open the existing one, not add a second
    // beside it.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // The name a key was created with is the one enumerated.
    WCHAR name[32];
    // Goes in as the capacity in characters and comes back as the length without the terminator,
    // here 4 for "Case".
    DWORD length = 32;
    ASSERT_EQ(RegEnumKeyExW(created, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"Case");
}

TEST_F(Settings, SizeQueriesAndShortBuffers)
{
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Vimox\\Sizes");
    set(key, u"Text", REG_SZ, textValue(u"twelve chars"));

    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // 12 characters and a terminator are 13 units of 2 bytes.
    EXPECT_EQ(size, 26u);

    BYTE small[10];
    // A buffer of 10 bytes is too short for 26: the call fails and replaces the 10 with the size
    // needed, so a caller can allocate and try again.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 26u);
    // A buffer without a size is refused, since its capacity is unknown. With neither of them the
    // call is a plain query for the type and succeeds.
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vimox\\None", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // A handle that no call gave out must be answered with an error, not used as a pointer.
    EXPECT_EQ(
        RegOpenKeyExW(reinterpret_cast<HKEY>(uintptr_t { 0x1234 }), u"x", 0, KEY_READ, &missing), ERROR_INVALID_HANDLE);
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Leading", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &missing, nullptr),
        ERROR_BAD_PATHNAME);
}

TEST_F(Settings, EnumerationAndDeletion)
{
    HKEY root = create(HKEY_CURRENT_USER, u"Software\\Vimox\\Enum");
    // Created out of order, so that the sorted enumeration below cannot come from the order of
    // creation.
    for (const char16_t* name : { u"beta", u"Alpha", u"gamma" })
        create(root, name);
    for (const char16_t* name : { u"z", u"a", u"m" })
        set(root, name, REG_DWORD, { 1, 0, 0, 0 });

    std::vector<std::u16string> keys;
    for (DWORD index = 0;; ++index) {
        WCHAR name[16];
        // Must be set again in every pass, because the call overwrites the capacity with the
        // length of the name it returned.
        DWORD length = 16;
        LSTATUS status = RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        keys.emplace_back(name, length);
    }
    EXPECT_EQ(keys, (std::vector<std::u16string> { u"Alpha", u"beta", u"gamma" }));

    std::vector<std::u16string> values;
    for (DWORD index = 0;; ++index) {
        WCHAR name[16];
        DWORD length = 16;
        DWORD type = 0;
        BYTE data[4];
        DWORD size = sizeof data;
        LSTATUS status = RegEnumValueW(root, index, name, &length, nullptr, &type, data, &size);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(size, 4u);
        values.emplace_back(name, length);
    }
    // Unlike subkeys, values are not sorted.
    EXPECT_EQ(values, (std::vector<std::u16string> { u"z", u"a", u"m" })); // in creation order

    WCHAR shortName[3];
    // "Alpha" needs 6 characters with its terminator, so 3 are too few.
    DWORD shortLength = 3;
    EXPECT_EQ(RegEnumKeyExW(root, 0, shortName, &shortLength, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Deleting by "A" removes the value created as "a"; the second call finds nothing, which shows
    // that both names meant the same value.
    EXPECT_EQ(RegDeleteValueW(root, u"A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(root, u"a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Vimox\\Enum"), ERROR_ACCESS_DENIED); // has subkeys
    EXPECT_EQ(RegDeleteKeyW(root, u"BETA"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(root, u"beta"), ERROR_FILE_NOT_FOUND);

    // A handle to a deleted key stays a handle, but its key is gone.
    HKEY gamma = nullptr;
    // This handle is kept out of m_keys because the test closes it itself, and then closes it once
    // more to see the second close refused.
    ASSERT_EQ(RegOpenKeyExW(root, u"gamma", 0, KEY_READ, &gamma), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(root, u"gamma"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(gamma, u"x", 0, REG_DWORD, nullptr, 0), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(gamma), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(gamma), ERROR_INVALID_HANDLE);
    // A predefined root accepts a close although no call opened it.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

    // Shows that the deletions reached the file: after the reload "Alpha" is the one subkey left,
    // and the handle in root still finds its key.
    vxSettingsReload();
    DWORD index = 0;
    WCHAR name[16];
    DWORD length = 16;
    ASSERT_EQ(RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"Alpha");
    EXPECT_EQ(RegEnumKeyExW(root, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(Settings, AnsiFormsConvertTextValues)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(
                  HKEY_CURRENT_USER, "Software\\Vimox\\Ansi", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    m_keys.push_back(key);
    // In Windows-1252, 0xE9 is é and 0x80 is the euro sign. The second byte tells this code page
    // from Latin-1, where it is a control character.
    const char text[] = "caf\xE9 \x80";
    ASSERT_EQ(RegSetValueExA(key, "Drink", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
    EXPECT_EQ(query(key, u"Drink").second, textValue(u"caf\u00E9 \u20AC"));

    char back[16] = {};
    DWORD size = sizeof back;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "DRINK", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The size is that of the converted text, 7 bytes with the terminator, not the 14 bytes stored
    // as UTF-16.
    EXPECT_EQ(size, sizeof text);
    EXPECT_STREQ(back, text);
}

TEST_F(Settings, PrivateProfileReadAndWrite)
{
    const char16_t* file = u"test.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Key", u"Value", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Number", u"42", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Other", u"Quoted", u"\"  padded  \"", file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"main", u"KEY", u"Changed", file));
    // The write to "main" and "KEY" changed the existing entry in place and kept its first
    // spelling. The quotes stay in the file and are taken off when the value is read.
    EXPECT_EQ(fileText(settingsFile("test.ini")), "[Main]\nKey=Changed\nNumber=42\n\n[Other]\nQuoted=\"  padded  \"\n");

    WCHAR buffer[64];
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* fallback;
        std::u16string expected;
    };
    // A missing key gives the fallback without its trailing blanks, and a null fallback counts as
    // empty text.
    const Case cases[] = {
        { u"MAIN", u"key", u"x", u"Changed" },
        { u"Other", u"Quoted", nullptr, u"  padded  " },
        { u"Main", u"Missing", u"fallback  ", u"fallback" },
        { u"Missing", u"Key", nullptr, u"" },
    };
    for (const auto& c : cases) {
        DWORD length = GetPrivateProfileStringW(c.section, c.key, c.fallback, buffer, 64, file);
        EXPECT_EQ(std::u16string(buffer, length), c.expected);
        EXPECT_EQ(buffer[length], 0);
    }
    // A capacity of 4 leaves room for 3 characters and the terminator; the result counts what was
    // copied, not the full length of "Changed".
    EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Key", nullptr, buffer, 4, file), 3u); // cut to fit
    EXPECT_EQ(std::u16string(buffer), u"Cha");

    // Lists of sections and keys: each name terminated, one more at the end.
    DWORD length = GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, 64, file);
    // The length leaves out the final terminator, so one more is taken in: 4 + 1 + 5 + 1 + 1 = 12
    // characters.
    EXPECT_EQ(std::u16string(buffer, length + 1), std::u16string(u"Main\0Other\0\0", 12));
    length = GetPrivateProfileStringW(u"Main", nullptr, nullptr, buffer, 64, file);
    EXPECT_EQ(std::u16string(buffer, length + 1), std::u16string(u"Key\0Number\0\0", 12));
    length = GetPrivateProfileStringW(u"Main", nullptr, nullptr, buffer, 6, file);
    // A list that is cut still ends with two terminators, so the result is the capacity less 2:
    // "Key", its own terminator, then the two at the end.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"Key\0\0\0", 6));

    EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"Number", 7, file), 42u);
    // The fallback is for a missing key. "Changed" exists but is no number, so it reads as 0 and
    // not as 7.
    EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"Key", 7, file), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"None", 7, file), 7u);

    // A null value deletes the key, and a null key deletes the whole section. The blank line that
    // stood between the sections stays.
    ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Number", nullptr, file));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Other", nullptr, nullptr, file));
    EXPECT_EQ(fileText(settingsFile("test.ini")), "[Main]\nKey=Changed\n\n");

    // Comments and foreign lines are kept; an absolute path inside the
    // settings folder is used as is.
    std::string absolute = settingsFile("absolute.ini");
    {
        // The inner block closes the stream, so the text is in the file before the profile
        // functions read it.
        std::ofstream out(absolute);
        out << "; comment\r\n[S]\r\nplain line\r\nk = v \r\n";
    }
    // Widening byte by byte is right for ASCII alone, so the test needs a data folder with an
    // ASCII path.
    std::u16string absoluteName(absolute.begin(), absolute.end());
    length = GetPrivateProfileStringW(u"s", u"K", nullptr, buffer, 64, absoluteName.c_str());
    EXPECT_EQ(std::u16string(buffer, length), u"v");
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"new", u"1", absoluteName.c_str()));
    // Writing turns the line ends into \n but keeps the blank after "v", although reading the
    // value left it out.
    EXPECT_EQ(fileText(absolute), "; comment\n[S]\nplain line\nk = v \nnew=1\n");
    remove(absolute.c_str());
}

// A profile name never reaches a file outside the settings folder: names
// that climb out or point elsewhere are refused, for reading and writing.
TEST_F(Settings, ProfileNamesStayInsideTheSettingsFolder)
{
    const std::string data = vxDataFolder();
    // The expected targets below rest on the settings folder lying directly inside the data
    // folder: one step up is data, two steps are its parent.
    const std::string parent = data.substr(0, data.rfind('/'));
    std::string settings = vxSettingsFolder();
    std::u16string absoluteOutside(data.begin(), data.end());
    absoluteOutside += u"/outside.ini";
    std::u16string absoluteClimbing(settings.begin(), settings.end());
    absoluteClimbing += u"/../climbed.ini";
    struct Refused {
        std::u16string name;
        std::string wouldBe; // the file the name would have reached
    };
    // Both separators count as steps. The last two names lead to the settings folder itself, which
    // is no file to write.
    const Refused refused[] = {
        { u"..\\..\\x.ini", parent + "/x.ini" },
        { u"../up.ini", data + "/up.ini" },
        { u"sub\\..\\..\\..\\deep.ini", parent + "/deep.ini" },
        { absoluteOutside, data + "/outside.ini" },
        { absoluteClimbing, data + "/climbed.ini" },
        { u"/tmp/vx-profile-outside.ini", "/tmp/vx-profile-outside.ini" },
        { u".", settings },
        { u"", settings },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.wouldBe);
        unlink(c.wouldBe.c_str()); // a file an earlier run left; folders stay
        // Cleared so that the code checked below comes from this call and not from an earlier one.
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"v", c.name.c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        struct stat status { };
        // Either nothing is there, or it is the folder that the name already stood for.
        EXPECT_TRUE(stat(c.wouldBe.c_str(), &status) != 0 || S_ISDIR(status.st_mode));
        WCHAR buffer[16];
        // A refused read acts like a missing key: "none" has 4 characters.
        EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"none", buffer, 16, c.name.c_str()), 4u);
        EXPECT_EQ(GetPrivateProfileIntW(u"S", u"k", 9, c.name.c_str()), 9u);
    }

    // "." steps and doubled separators stay inside.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u".\\test.ini"));
    EXPECT_EQ(fileText(settingsFile("test.ini")), "[S]\nk=v\n");
    WCHAR buffer[16];
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buffer, 16, u"./\\test.ini"), 1u);
}

// Sections, keys and values that would add lines, sections or entries of
// their own are refused and leave the file as it was; brackets, "=" and ";"
// inside a value are kept and read back as one value.
TEST_F(Settings, ProfileTextsCannotAddLines)
{
    const char16_t* file = u"test.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Key", u"Value", file));
    const std::string before = fileText(settingsFile("test.ini"));
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    };
    // A lone \r counts as a line break too. A key with "=" would read back as another key, one
    // starting with "[" as a section, and one starting with ";" after blanks as a comment.
    // Deletions, written with null, are held to the same rules.
    const Case refused[] = {
        { u"Main", u"Key", u"x\r\n[security]\r\nadmin=1" },
        { u"Main", u"Key", u"x\nadmin=1" },
        { u"Main", u"Key", u"x\radmin=1" },
        { u"Main", u"New\nadmin", u"1" },
        { u"Main", u"admin=1", u"x" },
        { u"Main", u"[security]", u"x" },
        { u"Main", u"  ;hidden", u"x" },
        { u"security]\n[Main", u"Key", u"x" },
        { u"a]b", u"Key", u"x" },
        { u"a]b", nullptr, nullptr },
        { u"Main\r", u"Key", nullptr },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.key ? "key" : "no key"));
        SetLastError(0);
        EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, file));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(fileText(settingsFile("test.ini")), before);
    }

    // A value may begin with "[" because the key stands before it on the line, and its "=" comes
    // after the first one, which ends the key.
    const std::u16string kept = u"[x]=1;y] \"q";
    ASSERT_TRUE(WritePrivateProfileStringW(u"a[b", u"k[1]", kept.c_str(), file));
    WCHAR buffer[64];
    DWORD length = GetPrivateProfileStringW(u"a[b", u"k[1]", u"", buffer, 64, file);
    EXPECT_EQ(std::u16string(buffer, length), kept);
    length = GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, 64, file);
    EXPECT_EQ(std::u16string(buffer, length + 1), std::u16string(u"Main\0a[b\0\0", 10));
}

// The settings files are replaced through a temporary file that no one can
// prepare: links planted under the names a writer might use, and a link in
// place of the file itself, are never written through.
TEST_F(Settings, ReplacingAFileNeverWritesThroughAPlantedLink)
{
    // The victim lies in the data folder, outside the settings folder, so that only writing
    // through a link could change it.
    const std::string victim = std::string(vxDataFolder()) + "/victim.txt";
    {
        std::ofstream out(victim);
        out << "precious";
    }
    std::vector<std::string> links;
    for (const char* name : { "test.ini", "registry.txt" }) {
        // For process 4242 this plants test.ini.tmp4242 and test.ini.tmp, and the same two for the
        // registry's file.
        for (const std::string& suffix : { ".tmp" + std::to_string(getpid()), std::string(".tmp") }) {
            links.push_back(settingsFile(name) + suffix);
            ASSERT_EQ(symlink(victim.c_str(), links.back().c_str()), 0);
        }
    }
    const std::string linkedIni = settingsFile("linked.ini");
    ASSERT_EQ(symlink(victim.c_str(), linkedIni.c_str()), 0);

    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"test.ini"));
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"linked.ini"));
    HKEY key = create(HKEY_CURRENT_USER, u"Software\\Vimox\\Links");
    set(key, u"Name", REG_SZ, textValue(u"x"));

    EXPECT_EQ(fileText(victim), "precious");
    for (const std::string& path : { settingsFile("test.ini"), linkedIni, settingsFile("registry.txt") }) {
        struct stat status { };
        // lstat looks at the entry itself. With stat, a link left in place would pass for the
        // regular file it points to.
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
    }
    // No temporary file is left behind.
    for (const std::string& path : links)
        remove(path.c_str());
    // The planted links have to go before the folder is listed, since the search below objects to
    // every name with ".tmp" in it and should find just what the writer left.
    remove(linkedIni.c_str());
    remove(victim.c_str());
    DIR* folder = opendir(vxSettingsFolder());
    ASSERT_NE(folder, nullptr);
    while (dirent* entry = readdir(folder))
        EXPECT_EQ(std::string(entry->d_name).find(".tmp"), std::string::npos) << entry->d_name;
    closedir(folder);
}

// A settings file that is not a regular file, or past the largest a
// settings file holds, is not read: a pipe does not hold the caller, a
// huge file is not read whole at every call, and a write never replaces
// what could not be read with the one line it sets.
TEST_F(Settings, FilesThatCannotBeReadAreNeitherReadNorReplaced)
{
    const std::string ini = settingsFile("test.ini");
    WCHAR buffer[32];
    // A pipe without a writer.
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, so it is part of the check that this
    // call returns at all.
    EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Key", u"none", buffer, 32, u"test.ini"), 4u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"none");
    EXPECT_FALSE(WritePrivateProfileStringW(u"Main", u"Key", u"new", u"test.ini"));
    struct stat status { };
    // The failed write must have left the pipe in place and not put a regular file there.
    ASSERT_EQ(lstat(ini.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // Must go before the large file is made: opening the pipe for writing would wait for a reader.
    remove(ini.c_str());

    // A file of 17 MB (sparse) that starts as a settings file.
    constexpr off_t kLarge = off_t { 17 } * 1024 * 1024;
    const auto makeLarge = [](const std::string& path, const char* start) {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before truncate extends it with zeros.
        std::ofstream(path, std::ios::binary) << start;
        ASSERT_EQ(truncate(path.c_str(), kLarge), 0);
    };
    makeLarge(ini, "[Main]\nKey=old\n");
    // The 4 is the length of "none"; had the file been read, "old" would have given 3.
    EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Key", u"none", buffer, 32, u"test.ini"), 4u);
    EXPECT_FALSE(WritePrivateProfileStringW(u"Main", u"Key", u"new", u"test.ini"));
    ASSERT_EQ(stat(ini.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, kLarge);
    // The 15 characters are "[Main]" and "Key=old", each with its line break: 7 + 8.
    EXPECT_EQ(fileText(ini).substr(0, 15), "[Main]\nKey=old\n");

    // The registry's file the same way.
    const std::string registry = settingsFile("registry.txt");
    makeLarge(registry, "[HKEY_CURRENT_USER\\Software\\Vimox]\n");
    vxSettingsReload();
    HKEY key = nullptr;
    // Creating a key has to save the registry, and that would replace a file whose contents were
    // not loaded. So the call must fail and leave the file at its full size.
    EXPECT_NE(RegCreateKeyExW(
                  HKEY_CURRENT_USER, u"Software\\Vimox\\Large", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (key)
        RegCloseKey(key);
    ASSERT_EQ(stat(registry.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, kLarge);
    remove(ini.c_str());
    remove(registry.c_str());
    // With the large file gone, this reload lets the registry start afresh for whatever runs next
    // in this process.
    vxSettingsReload();
}

TEST_F(Settings, ProfileFunctionsUseWinIni)
{
    ASSERT_TRUE(WriteProfileStringW(u"Windows", u"Device", u"Printer"));
    WCHAR buffer[32];
    DWORD length = GetProfileStringW(u"windows", u"device", u"", buffer, 32);
    EXPECT_EQ(std::u16string(buffer, length), u"Printer");
    EXPECT_EQ(fileText(settingsFile("win.ini")), "[Windows]\nDevice=Printer\n");
    // The fallback comes back as an unsigned number, so -3 arrives as 4294967293.
    EXPECT_EQ(GetProfileIntW(u"Windows", u"Missing", -3), static_cast<UINT>(-3));
}

} // namespace
