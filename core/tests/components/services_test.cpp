// Resources, memory blocks and the clipboard as component libraries use
// them.

#include "component_test_support.h"

#include <cstring>

#include "tulbmain/extres.h"
#include "vx/win_memory.h"
#include "vx/win_user.h"

using namespace componenttest;

namespace {

// Sizes are in bytes, four for each character, and no closing zero is added. Returns null when the
// allocation fails. The caller frees the block with HANglobalFree.
qHandleInfo* textBlock(const std::u32string& text)
{
    qHandleInfo* block = HANglobalAlloc(static_cast<qlong>(text.size() * 4), 0);
    if (block) {
        std::memcpy(block->data, text.data(), text.size() * 4);
        block->len = static_cast<qlong>(text.size() * 4);
    }
    return block;
}

// Returns an empty string both when the clipboard cannot be opened and when it holds no text. A
// lock that gives null ends the loop at once.
std::u16string clipboardUnits()
{
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        const auto* units = static_cast<const char16_t*>(GlobalLock(block));
        for (size_t i = 0; units && units[i]; ++i)
            text.push_back(units[i]);
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

void putClipboardUnits(const std::u16string& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // One unit more than the text, for the closing zero that marks the end of CF_UNICODETEXT.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    auto* units = static_cast<char16_t*>(GlobalLock(block));
    std::memcpy(units, text.c_str(), (text.size() + 1) * 2);
    GlobalUnlock(block);
    // From here the block belongs to the clipboard, so it is not freed in this function.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

} // namespace

TEST_F(ComponentTest, ClipboardTextLineEnds)
{
    // Each lone return becomes a return and line feed, while the pair after b stays a single pair.
    // The block is freed before the clipboard is read, so the clipboard must hold its own copy.
    qHandleInfo* text = textBlock(U"a\rb\r\nc\r");
    ASSERT_TRUE(ECOclipboardSetText(text));
    HANglobalFree(text);
    EXPECT_EQ(clipboardUnits(), u"a\r\nb\r\nc\r\n");
    EXPECT_TRUE(ECOclipboardHasFormat(eClipText));
    EXPECT_FALSE(ECOclipboardHasFormat(static_cast<EXTclipType>(7)));

    putClipboardUnits(u"x\r\ny\U0001F600");
    qHandleInfo* out = nullptr;
    ASSERT_TRUE(ECOclipboardGetText(out));
    ASSERT_NE(out, nullptr);
    // Six UTF-16 units come back as four characters: the line feed is dropped and the surrogate
    // pair joins into one, 4 * 4 = 16 bytes.
    ASSERT_EQ(out->len, 16);
    const std::u32string read(reinterpret_cast<const char32_t*>(out->data), 4);
    EXPECT_EQ(read, U"x\ry\U0001F600");
    HANglobalFree(out);

    // An empty text only empties the clipboard.
    qHandleInfo* empty = textBlock(U"");
    EXPECT_TRUE(ECOclipboardSetText(empty));
    HANglobalFree(empty);
    EXPECT_FALSE(ECOclipboardHasFormat(eClipText));
    EXPECT_FALSE(ECOclipboardGetText(out));
}

TEST_F(ComponentTest, ClipboardWithoutPictureStillHandsBackABlock)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    qHandleInfo* out = nullptr;
    // The call fails and still sets out, so the caller has a block to free even after false.
    EXPECT_FALSE(ECOclipboardGetPicture(out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->len, 2);
    HANglobalFree(out);
}

TEST_F(ComponentTest, StringsAndBlocks)
{
    LibraryLog library("vxcomptest");
    qulong chars[8] = {};
    EXPECT_EQ(RESloadString(library.module(), 2000, chars, 8), 5);
    EXPECT_EQ(std::u32string(reinterpret_cast<char32_t*>(chars), 5), U"Thing");
    // The return value is the number of characters stored, so a capacity of 3 cuts "Thing" to 3.
    // An unknown identifier gives 0.
    EXPECT_EQ(RESloadString(library.module(), 2000, chars, 3), 3);
    EXPECT_EQ(RESloadString(library.module(), 1, chars, 8), 0);
    str15 text;
    // A str15 holds 15 characters; the longer resource text is cut right after "$text:The text ".
    EXPECT_EQ(RESloadString(library.module(), 3001, text), 15);
    EXPECT_EQ(narrow(text), "$text:The text ");
    EXPECT_EQ(RESloadBitMap(library.module(), 1), nullptr);

    // With 1 as the second argument the block starts out zeroed. Growing it must keep the old
    // contents, which the 42 in the first byte shows.
    qHandleInfo* block = HANglobalAlloc(8, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->data[7], 0);
    block->data[0] = 42;
    ASSERT_TRUE(HANglobalReAlloc(block, 5000));
    EXPECT_GE(block->allocSize, 5000);
    EXPECT_EQ(block->data[0], 42);
    HANglobalFree(block);
}
