// The executive as tulbmain sees it: tulbexec.so loaded by file name, its
// entry procedure probed like a component library and called with request
// codes and a request block.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/wide_text.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tulb_executive.h"
#include "vx/win_error.h"
#include "vx/win_module.h"

namespace {

using EntryProc = qlong (*)(HWND, qlong, WPARAM, LPARAM, EXTCompInfo*);

class ExecutiveLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* folder = std::getenv("VX_BIN_DIR");
        ASSERT_NE(folder, nullptr);
        // Through the platform's loader, as tulbmain loads it: the library
        // stays mapped after its last free, and only the loader knows it is
        // detached then.
        const std::string path = std::string(folder) + "/tulbexec.so";
        const std::u16string widePath = testsupport::widen(path);
        m_library = LoadLibraryW(widePath.c_str());
        ASSERT_NE(m_library, nullptr) << GetLastError();
        m_entry = reinterpret_cast<EntryProc>(GetProcAddress(m_library, "ExecWndProc"));
        ASSERT_NE(m_entry, nullptr);
    }
    void TearDown() override
    {
        if (m_library)
            FreeLibrary(m_library);
    }
    qlong send(qlong code, TULBexecBlock& block)
    {
        return m_entry(nullptr, code, 0, reinterpret_cast<LPARAM>(&block), nullptr);
    }

    HMODULE m_library = nullptr;
    EntryProc m_entry = nullptr;
};

TEST_F(ExecutiveLibrary, AnswersTheLoaderProbes)
{
    // A non-null window makes any message a component message.
    auto window = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));
    EXPECT_EQ(m_entry(window, ECM_ISUNICODE, 0, 0, nullptr), 1);
    EXPECT_EQ(m_entry(window, ECM_CONNECT, 0, 0, nullptr), 0);
    // The loader's own calls: no window and no block.
    EXPECT_EQ(m_entry(nullptr, ECM_ISUNICODE, 0, 0, nullptr), 1);
    EXPECT_EQ(m_entry(nullptr, ECM_CONNECT, 0, 0, nullptr), 0);
    EXPECT_EQ(m_entry(nullptr, ECM_DISCONNECT, 0, 0, nullptr), 0);
}

TEST_F(ExecutiveLibrary, CodesOutsideTheRangeReturnZeroAndChangeNothing)
{
    TULBexecBlock block;
    EXPECT_EQ(send(0, block), 0);
    EXPECT_EQ(send(26, block), 0);
    EXPECT_EQ(block.stateSlot, nullptr);
    // Before code 1 there is no state: every code answers 0.
    EXPECT_EQ(send(cTULBexecResume, block), 0);
}

TEST_F(ExecutiveLibrary, OpenAndCloseKeepTheStateInTheBlock)
{
    TULBexecBlock first;
    TULBexecBlock second;
    EXPECT_EQ(send(cTULBexecOpen, first), 1);
    EXPECT_EQ(send(cTULBexecOpen, second), 1);
    EXPECT_NE(first.stateSlot, nullptr);
    EXPECT_NE(second.stateSlot, first.stateSlot);
    EXPECT_EQ(send(cTULBexecTasksMissing, first), 1);
    EXPECT_EQ(send(cTULBexecThreadUnfinished, first), 0);
    EXPECT_EQ(send(cTULBexecResume, first), 1);
    EXPECT_EQ(send(cTULBexecEvent, first), 0); // no method is found
    EXPECT_EQ(send(cTULBexecClose, first), 1);
    EXPECT_EQ(first.stateSlot, nullptr);
    EXPECT_EQ(send(cTULBexecClose, second), 1);
    EXPECT_EQ(second.stateSlot, nullptr);
}

TEST_F(ExecutiveLibrary, VersionIsItsOwnString31020)
{
    TULBexecBlock block;
    ASSERT_EQ(send(cTULBexecOpen, block), 1);
    str255 version;
    block.buffer = &version;
    EXPECT_EQ(send(cTULBexecVersion, block), 1);
    str255 expected;
    expected.set(u"VER 7 15 %%TULB_VER%%", kCsetStandard);
    EXPECT_EQ(version.compare(expected), 0);
    EXPECT_EQ(send(cTULBexecClose, block), 1);
}

} // namespace
