// String and binary resources of a loaded library, of the program itself,
// and of a library file read without loading it.

#include "module_test_support.h"
#include "vx/handles.h"
#include "vx/resource_file.h"
#include "vx/win_error.h"
#include "vx/win_module.h"
#include "vx/win_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vx::test;

// Loads the test library before each test and frees it afterwards, so every test holds exactly one
// reference of its own. The assertion in SetUp keeps a test body from running with a null module.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_library = LoadLibraryW(u"VXTESTLIB.DLL");
        ASSERT_NE(m_library, nullptr) << GetLastError();
    }
    void TearDown() override { EXPECT_TRUE(FreeLibrary(m_library)); }

    // A missing string and an empty one both come back as an empty string, because LoadStringW
    // returns 0 for each. Tests that need to tell them apart have to look at the last error.
    std::u16string loadString(UINT id)
    {
        WCHAR buffer[256];
        int length = LoadStringW(m_library, id, buffer, 256);
        return std::u16string(buffer, static_cast<size_t>(length));
    }

    HMODULE m_library = nullptr;
};

// The maximum counts the terminator. The text has 12 units, so 13 is the smallest maximum that
// holds it all, 12 gives 11 units, and 1 leaves room for the terminator alone and returns 0.
TEST_F(ResourceTest, LoadStringWCopiesAtMostMaxMinusOneUnits)
{
    struct Case {
        int max;
        int result;
        std::u16string text;
    };
    const Case cases[] = {
        { 100, 12, u"Hello, world" },
        { 13, 12, u"Hello, world" },
        { 12, 11, u"Hello, worl" },
        { 6, 5, u"Hello" },
        { 1, 0, u"" },
    };
    for (const auto& test : cases) {
        // The buffer is longer than the largest maximum and filled with '#'. The unit at index max
        // must keep its '#', which shows that nothing was written past the limit.
        std::u16string buffer(128, u'#');
        EXPECT_EQ(LoadStringW(m_library, 1001, buffer.data(), test.max), test.result) << test.max;
        // This constructor reads up to the first null, so it also proves that the terminator was
        // written. Without one, the '#' filling would become part of the text.
        EXPECT_EQ(std::u16string(buffer.c_str()), test.text) << test.max;
        EXPECT_EQ(buffer[static_cast<size_t>(test.max)], u'#') << "wrote beyond max " << test.max;
    }

    WCHAR buffer[8] = u"junk";
    SetLastError(0);
    EXPECT_EQ(LoadStringW(m_library, 999, buffer, 8), 0);
    // A failed lookup still empties the buffer, so a caller that ignores the result sees no old
    // text.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The low 16 bits of this id are 1001, which exists. Cutting the id down to 16 bits would find
    // that string, while the expected answer is 0.
    EXPECT_EQ(LoadStringW(m_library, 0x10000 + 1001, buffer, 8), 0) << "string ids are 16-bit";
    EXPECT_EQ(LoadStringW(m_library, 1001, buffer, -1), 0);
    EXPECT_EQ(LoadStringW(m_library, 1001, nullptr, 8), 0);
}

TEST_F(ResourceTest, LoadStringWWithMaxZeroGivesAPointerToTheReadOnlyText)
{
    LPCWSTR text = nullptr;
    // A maximum of 0 asks for a pointer instead of a copy, and the return value is the length
    // without the terminator.
    ASSERT_EQ(LoadStringW(m_library, 1001, reinterpret_cast<LPWSTR>(&text), 0), 12);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string_view(text, 12), u"Hello, world");
    EXPECT_EQ(text[12], 0);
    // The pointer leads into the library's own image, so it must not be written to or used after
    // the library is freed.
    EXPECT_EQ(vxModuleOfAddress(text), m_library) << "the text lies in the library";

    LPCWSTR again = nullptr;
    EXPECT_EQ(LoadStringW(m_library, 1001, reinterpret_cast<LPWSTR>(&again), 0), 12);
    EXPECT_EQ(again, text);

    LPCWSTR empty = nullptr;
    // An empty text returns 0, just as a missing one does. The pointer is left unchecked here.
    EXPECT_EQ(LoadStringW(m_library, 1004, reinterpret_cast<LPWSTR>(&empty), 0), 0);
}

TEST_F(ResourceTest, TextsKeepTheirEscapesAndUnicode)
{
    EXPECT_EQ(loadString(1000), u"VXTESTLIB");
    EXPECT_EQ(loadString(1002), u"Tab\there, \"quoted\", back\\slash,\nnew line, A\u20AC");
    // The last character lies outside the 16-bit range and takes two UTF-16 units, so this also
    // covers surrogate pairs.
    EXPECT_EQ(loadString(1003), u"caf\u00E9 \u20AC \U0001D11E");
    EXPECT_EQ(loadString(1004), u"");
    EXPECT_EQ(loadString(1005), u"first half, second half");
    EXPECT_EQ(loadString(31000), u"TestLibWndProc");
}

TEST_F(ResourceTest, LoadStringAConvertsToTheAnsiCodePage)
{
    char buffer[32];
    // The result counts bytes. The accented letter and the euro sign take one byte each in this
    // code page, which makes 9 for the whole text.
    EXPECT_EQ(LoadStringA(m_library, 1006, buffer, 32), 9);
    EXPECT_STREQ(buffer, "caf\xE9 \x80uro");
    EXPECT_EQ(LoadStringA(m_library, 1006, buffer, 5), 4);
    EXPECT_STREQ(buffer, "caf\xE9");
    EXPECT_EQ(LoadStringA(m_library, 999, buffer, 32), 0);
    EXPECT_STREQ(buffer, "");
    // Here the ANSI form differs from LoadStringW: a maximum of 0 returns 0 and does not ask for a
    // pointer.
    EXPECT_EQ(LoadStringA(m_library, 1006, buffer, 0), 0);
}

// Each module finds its own table: the library through vxThisModule, the
// program through a null instance.
TEST_F(ResourceTest, EachModuleHasItsOwnStringTable)
{
    // The cast is unchecked, so this signature must stay the same as that of the function the
    // library exports.
    auto loadOwnString
        = reinterpret_cast<int (*)(UINT, LPWSTR, int)>(GetProcAddress(m_library, "vxTestLibLoadOwnString"));
    ASSERT_NE(loadOwnString, nullptr);
    WCHAR buffer[32];
    EXPECT_EQ(loadOwnString(1000, buffer, 32), 9);
    EXPECT_EQ(std::u16string(buffer), u"VXTESTLIB");

    EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 32), 12);
    EXPECT_EQ(std::u16string(buffer), u"module tests");
    // Id 1000 exists only in the library and id 1 only in the program. The two crossed lookups
    // show that a miss in one table never falls through to the other.
    EXPECT_EQ(LoadStringW(nullptr, 1000, buffer, 32), 0);
    EXPECT_EQ(LoadStringW(m_library, 1, buffer, 32), 0);

    SetLastError(0);
    // A module without any resources reports a different error from a module that merely lacks the
    // id, which gives ERROR_RESOURCE_NAME_NOT_FOUND.
    EXPECT_EQ(LoadStringW(GetModuleHandleW(u"vxplatform.dll"), 1, buffer, 32), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND)) << "vxplatform has no resources";
}

// One resource and its complete contents. Type and name each hold either a text or a small integer
// packed into the pointer by MAKEINTRESOURCEW, so they must not be read as strings without
// checking.
struct BinaryCase {
    const char* label;
    LPCWSTR type;
    LPCWSTR name;
    std::vector<uint8_t> expected;
};

std::vector<BinaryCase> binaryCases()
{
    std::vector<uint8_t> bitmap = readBytes(std::filesystem::path(VX_MODULE_TEST_SOURCE_DIR) / "tiny.bmp");
    bitmap.erase(bitmap.begin(), bitmap.begin() + 14); // the file header is not part of the resource
    // The first two rows name the same resource: "#10" and "#101" are the decimal text forms of
    // the ids 10 and 101. The lower-case names check that case is ignored, and the last row is a
    // resource that exists but has no bytes.
    return {
        { "RCDATA 101", RT_RCDATA, MAKEINTRESOURCEW(101), { 0x37, 0x43, 0x4D, 0x44, 0x01, 0x00, 0, 0, 0, 0 } },
        { "RCDATA #101", u"#10", u"#101", { 0x37, 0x43, 0x4D, 0x44, 0x01, 0x00, 0, 0, 0, 0 } },
        { "RCDATA q7inf", RT_RCDATA, u"q7inf", { 0x37, 0x43, 0x4D, 0x44, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "vxdata 7", u"vxdata", MAKEINTRESOURCEW(7),
            readBytes(std::filesystem::path(VX_MODULE_TEST_SOURCE_DIR) / "vxtestlib_data.bin") },
        { "BITMAP 2", RT_BITMAP, MAKEINTRESOURCEW(2), bitmap },
        { "10 102 (empty)", MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(102), {} },
    };
}

// Follows the Win32 order of load, lock and size. A failed lock gives two marker bytes instead of
// an empty vector, because empty is the right answer for resource 102 and would hide the failure.
std::vector<uint8_t> lockedBytes(HMODULE module, HRSRC resource)
{
    HGLOBAL data = LoadResource(module, resource);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(data));
    if (!bytes)
        return { 0xDE, 0xAD };
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module, resource));
}

TEST_F(ResourceTest, BinaryResourcesAreFoundByTypeAndIdOrName)
{
    const std::u16string file = widen(binFolder()) + u"/vxtestlib.dll";
    for (const auto& test : binaryCases()) {
        SCOPED_TRACE(test.label);
        HRSRC resource = FindResourceW(m_library, test.name, test.type);
        ASSERT_NE(resource, nullptr) << GetLastError();
        EXPECT_EQ(lockedBytes(m_library, resource), test.expected);
        EXPECT_EQ(FindResourceW(m_library, test.name, test.type), resource) << "one handle per resource";
        // The Ex form takes the type before the name, the reverse of FindResourceW. Giving a
        // language does not change which resource is found.
        EXPECT_EQ(FindResourceExW(m_library, test.type, test.name, 1033), resource);

        // The same bytes from the file, without loading it.
        std::vector<uint8_t> fromFile(test.expected.size() + 4, 0xAA);
        // The buffer is four bytes too large on purpose, so the result must be the resource's size
        // and not the buffer's: a 10-byte resource gets 14 bytes of room and returns 10.
        EXPECT_EQ(vxReadResourceFromFile(
                      file.c_str(), test.type, test.name, fromFile.data(), static_cast<DWORD>(fromFile.size())),
            test.expected.size());
        fromFile.resize(test.expected.size());
        EXPECT_EQ(fromFile, test.expected);
    }
    EXPECT_EQ(vxReadResourceFromFile(file.c_str(), RT_RCDATA, u"Q7INF", nullptr, 0), 14u) << "size query";

    HRSRC ansi = FindResourceA(m_library, "Q7INF", MAKEINTRESOURCEA(10));
    // Equal handles show that the ANSI and wide forms reach the same entry, whether the type is
    // given as an id or as "#10".
    EXPECT_EQ(ansi, FindResourceW(m_library, u"Q7INF", RT_RCDATA));
    EXPECT_EQ(FindResourceExA(m_library, "#10", "q7INF", 0), ansi);
    // FALSE is the success value of FreeResource in Win32.
    EXPECT_FALSE(FreeResource(LoadResource(m_library, ansi)));
}

TEST_F(ResourceTest, MissingResourcesGiveTheirErrorCodes)
{
    struct Case {
        const char* label;
        HMODULE module;
        LPCWSTR type;
        LPCWSTR name;
        DWORD error;
    };
    // The error tells how far the search got: no resources at all, no such type, or a known type
    // without that name. Strings cannot be reached this way. Windows keeps them in blocks of
    // sixteen, so id 1001 would be in block 1001 / 16 + 1 = 63, yet the lookup reports the type as
    // missing.
    const Case cases[] = {
        { "type", m_library, RT_ICON, MAKEINTRESOURCEW(101), ERROR_RESOURCE_TYPE_NOT_FOUND },
        { "name", m_library, RT_RCDATA, MAKEINTRESOURCEW(999), ERROR_RESOURCE_NAME_NOT_FOUND },
        { "name text", m_library, RT_RCDATA, u"Q7INFO", ERROR_RESOURCE_NAME_NOT_FOUND },
        { "name is an id", m_library, RT_RCDATA, MAKEINTRESOURCEW(0), ERROR_RESOURCE_NAME_NOT_FOUND },
        { "strings", m_library, RT_STRING, MAKEINTRESOURCEW(1001 / 16 + 1), ERROR_RESOURCE_TYPE_NOT_FOUND },
        { "no resources", GetModuleHandleW(u"vxplatform.dll"), RT_RCDATA, MAKEINTRESOURCEW(1),
            ERROR_RESOURCE_DATA_NOT_FOUND },
        { "not a module", reinterpret_cast<HMODULE>(vxHandleFromId(4321)), RT_RCDATA, MAKEINTRESOURCEW(101),
            ERROR_INVALID_HANDLE },
    };
    for (const auto& test : cases) {
        SetLastError(0);
        EXPECT_EQ(FindResourceW(test.module, test.name, test.type), nullptr) << test.label;
        EXPECT_EQ(GetLastError(), test.error) << test.label;
    }
    EXPECT_EQ(LockResource(nullptr), nullptr);
    EXPECT_EQ(SizeofResource(m_library, nullptr), 0u);
    EXPECT_EQ(LoadResource(m_library, reinterpret_cast<HRSRC>(vxHandleFromId(99))), nullptr);
}

// Does not use the fixture, because the test frees the library halfway and TearDown would free it
// a second time.
TEST(ResourceHandles, RetireWithTheirModule)
{
    HMODULE library = LoadLibraryW(u"VXTESTLIB.DLL");
    ASSERT_NE(library, nullptr);
    HRSRC resource = FindResourceW(library, MAKEINTRESOURCEW(101), RT_RCDATA);
    ASSERT_NE(resource, nullptr);
    HGLOBAL data = LoadResource(library, resource);
    ASSERT_NE(LockResource(data), nullptr);
    // This must drop the last reference. If another one were still held, the library would stay
    // loaded and the handles would remain valid.
    EXPECT_TRUE(FreeLibrary(library));
    // An old handle gives null instead of a pointer into unmapped memory, and its size is reported
    // as 0.
    EXPECT_EQ(LockResource(data), nullptr);
    EXPECT_EQ(SizeofResource(library, resource), 0u);
}

} // namespace
