// The JPEG picture field through the runtime's real loader and the
// component test host: the library's tables, which blocks it takes, the
// headed form it hands back, drawing, $writejpeg inside the user's file
// folder, and the edit commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/component_library.h"
#include "components/component_link.h"
#include "jpeg_samples.h"
#include "testsupport/hosted_field_test.h"
#include "testsupport/value_text.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbgui/window.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "tulbmain/lsttype.h"
#include "vx/clock.h"
#include "vx/data_folder.h"
#include "vx/scripted_ui.h"
#include "vx/win_gdi.h"
#include "vx/win_messages.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using testsupport::narrow;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<qbyte>;

// Nine bytes without a terminating zero. headed() puts them at offset 16, so they end at byte 24,
// just before the stream.
const Bytes kTag = { 'V', 'I', 'M', 'O', 'X', 'J', 'P', 'E', 'G' };

// The block the field must hand back for a stream: 25 header bytes, then the stream unchanged. A
// stream of 12 bytes gives 37, the length BlocksAreTakenByLengthAndHeader expects.
Bytes headed(const Bytes& stream)
{
    // The zero fill counts too: whole blocks are compared with this one, so byte 0 and bytes 4 to
    // 15 of the field's header must be zero.
    Bytes out(25 + stream.size(), 0);
    out[1] = 9;
    out[2] = 0x41;
    out[3] = 0x41;
    std::copy(kTag.begin(), kTag.end(), out.begin() + 16);
    std::copy(stream.begin(), stream.end(), out.begin() + 25);
    return out;
}

// One call of the entry procedure for the field's window, as the runtime
// makes it: parameter 1 (named by id) when given, the answer's parameter 0
// into result.
qlong callEntry(HostedField& field, qlong message, EXTfldval* parameter, qlong id = 0, EXTfldval* result = nullptr,
    LPARAM lParam = 0)
{
    ECOentryProc proc = field.componentLink()->library()->proc;
    EXTCompInfo info {};
    info.compId = 2001;
    info.object = &field;
    // An id without a value still needs a parameter to carry it; questions such as
    // ECM_CANASSIGNPROPERTY and a set without a value are asked that way. With neither, the
    // procedure gets an empty parameter list.
    if (parameter)
        ECOaddParam(&info, parameter, id, fftNone, 0, 1, 0);
    else if (id)
        ECOaddParam(&info, nullptr, id, fftNone, 0, 1, 0);
    const qlong answer = proc(field.window(), message, 0, lParam, &info);
    // The answer is copied into the caller's value while the parameter list still stands;
    // ECOmemoryDeletion has to come after this loop.
    if (result) {
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            if (p->number == 0 && p->value) {
                EXTfldval value(p->value);
                qlong length = value.getBinLen();
                // A negative length would turn into a huge size_t, so it is raised to 0 first.
                Bytes bytes(static_cast<size_t>(std::max<qlong>(length, 0)));
                value.getBinary(length, bytes.data(), length);
                result->setBinary(fftPicture, bytes.data(), length, 0);
            }
        }
    }
    ECOmemoryDeletion(&info);
    return answer;
}

// Gives the procedure's own answer: 1 when the block was taken, 0 when it was refused.
qlong setData(HostedField& field, const Bytes& bytes)
{
    EXTfldval value;
    value.setBinary(fftPicture, bytes.data(), static_cast<qlong>(bytes.size()), 0);
    return callEntry(field, ECM_SETPRIMARYDATA, &value);
}

// An answer of 0 comes back as an empty vector, so a caller cannot tell it from data of no length.
Bytes getData(HostedField& field)
{
    EXTfldval result;
    if (!callEntry(field, ECM_GETPRIMARYDATA, nullptr, 0, &result))
        return {};
    qlong length = result.getBinLen();
    Bytes bytes(static_cast<size_t>(std::max<qlong>(length, 0)));
    result.getBinary(length, bytes.data(), length);
    return bytes;
}

// The answer is not a plain yes or no: the tests expect 1 for the bytes in the form they were set,
// and 2 for the headed form of data that was set raw.
qlong compareData(HostedField& field, const Bytes& bytes)
{
    EXTfldval value;
    value.setBinary(fftPicture, bytes.data(), static_cast<qlong>(bytes.size()), 0);
    return callEntry(field, ECM_CMPPRIMARYDATA, &value);
}

qlong dataLength(HostedField& field)
{
    // The length travels through the address in lParam, not as a parameter. Starting at -1 shows
    // up a procedure that answers yes but never writes it; an answer of 0 is reported as length 0.
    qlong length = -1;
    if (!callEntry(field, ECM_PRIMARYDATALEN, nullptr, 0, nullptr, reinterpret_cast<LPARAM>(&length)))
        return 0;
    return length;
}

// $writejpeg(path): 1 true, 0 false, -1 no result.
int writeJpeg(HostedField& field, const std::string& path)
{
    // The name is built byte by byte, each widened through unsigned char so that a byte above 0x7F
    // does not become a negative number and then a huge character code.
    EXTfldval name;
    str255 text;
    for (char c : path)
        text.concat(static_cast<qulong>(static_cast<unsigned char>(c)), kCsetStandard);
    name.setChar(text, 0);
    ECOentryProc proc = field.componentLink()->library()->proc;
    EXTCompInfo info {};
    info.compId = 2001;
    info.object = &field;
    ECOaddParam(&info, &name, 1, fftCharacter, 0, 1, 0);
    proc(field.window(), ECM_METHODCALL, 0, 0, &info);
    // The method's result is read from parameter 0, not from what the procedure returns, and -1
    // remains if there is none. getBool gives 2 for true, which becomes 1 here; its other values
    // become 0.
    int answer = -1;
    for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
        if (p->number == 0 && p->value) {
            EXTfldval value(p->value);
            answer = value.getBool(nullptr) == 2 ? 1 : 0;
        }
    }
    ECOmemoryDeletion(&info);
    return answer;
}

// A file that cannot be opened reads as empty, so comparing the result with a real picture fails
// instead of throwing.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FennickTest : public testsupport::HostedFieldTest {
protected:
    FennickTest()
        : HostedFieldTest("fennick")
    {
    }

    // Files left by an earlier test would satisfy the checks for existence, so each test starts
    // without the folder. Tests write "out.jpg" and "empty.jpg" without creating it themselves.
    void SetUp() override
    {
        HostedFieldTest::SetUp();
        fs::remove_all(filesFolder());
    }

    // The caller owns the field, which is destroyed at the end of its scope;
    // PasteEncodesIntoMemoryAndClearUndoes relies on that to remove the source before pasting.
    std::unique_ptr<HostedField> make(int width, int height, const testsupport::StoredProperties& stored = {})
    {
        return makeField("Fennick", 10, 10, width, height, stored);
    }

    static fs::path filesFolder() { return fs::path(vxDataFolder()) / "files"; }
};

} // namespace

TEST_F(FennickTest, LoadedByBareNameWithItsTables)
{
    auto field = make(40, 30);
    tTULBlib* record = field->componentLink()->library();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 9u);
    ASSERT_EQ(record->objects.size(), 1u);
    EXPECT_EQ(narrow(record->objects[0]->name), "Fennick");
    EXPECT_EQ(record->objects[0]->compId, 2001);
    EXTqlist properties(record->objects[0]->properties);
    // The row counts are exact, so adding or removing a property or method means changing them
    // here.
    EXPECT_EQ(properties.rowCnt(), 15);
    EXTqlist methods(record->objects[0]->methods);
    EXPECT_EQ(methods.rowCnt(), 2);
    EXPECT_EQ(field->getProperty(4002), "0");
    EXPECT_EQ(field->getProperty(4004), "NO");
}

TEST_F(FennickTest, BlocksAreTakenByLengthAndHeader)
{
    auto field = make(40, 30);
    // The smallest headed block: 25 bytes and no stream. Cutting one byte off it gives the refused
    // case of 24.
    Bytes headedShort = headed({});
    Bytes badTag = headed({ 0xFF, 0xD8, 0, 0, 0 });
    // Byte 20 is the fifth byte of the tag, which starts at 16, so 'X' becomes 'x': a difference
    // in case alone must be refused. The block starts with 0, not FF D8, so it cannot pass as raw
    // data either.
    badTag[20] = 'x';
    Bytes noLetters = headed({});
    noLetters[2] = 0x42;
    struct Case {
        const char* name;
        Bytes bytes;
        qlong taken;
        qlong length;
    } cases[] = {
        { "11 bytes from FF D8", Bytes { 0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 0, 0 },
        { "12 bytes from FF D8", Bytes { 0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 1, 37 },
        { "headed, 25 bytes", headedShort, 1, 25 },
        { "headed, 24 bytes", Bytes(headedShort.begin(), headedShort.end() - 1), 0, 0 },
        { "wrong tag", badTag, 0, 0 },
        { "wrong letters", noLetters, 0, 0 },
        { "empty", Bytes {}, 0, 0 },
    };
    // All cases share one field, so their order matters: the 24-byte block follows one that was
    // taken, and the length of 0 expected after it shows that a refused block also drops the data
    // held before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setData(*field, c.bytes), c.taken);
        EXPECT_EQ(dataLength(*field), c.length);
        EXPECT_EQ(field->getProperty(4002), "0");
    }
}

TEST_F(FennickTest, RawDataComesBackHeadedAndComparesTwo)
{
    auto field = make(40, 30);
    const Bytes raw = jpegsamples::twoColours(20, 10);
    ASSERT_EQ(setData(*field, raw), 1);
    EXPECT_EQ(field->getProperty(4002), "20");
    EXPECT_EQ(field->getProperty(4003), "10");
    const Bytes fetched = getData(*field);
    EXPECT_EQ(fetched, headed(raw));
    // The length counts the header, although the data was set raw: the raw size plus 25.
    EXPECT_EQ(dataLength(*field), static_cast<qlong>(fetched.size()));
    EXPECT_EQ(compareData(*field, fetched), 2);
    EXPECT_EQ(compareData(*field, raw), 1);
    // Stored headed, it stays headed and compares 1 with itself.
    ASSERT_EQ(setData(*field, fetched), 1);
    EXPECT_EQ(getData(*field), fetched);
    EXPECT_EQ(compareData(*field, fetched), 1);
    EXPECT_EQ(field->getProperty(4002), "20");
    qrect extent {};
    EXPECT_EQ(callEntry(*field, 0x100000, nullptr, 0, nullptr, reinterpret_cast<LPARAM>(&extent)), 1);
    // The corners are inclusive, so a width of 20 gives right 19 and a height of 10 gives bottom
    // 9.
    EXPECT_EQ(extent.right, 19);
    EXPECT_EQ(extent.bottom, 9);
}

TEST_F(FennickTest, HeadedBlockWithoutStreamWritesAnEmptyFile)
{
    auto field = make(40, 30);
    // A header alone counts as data: writing it succeeds and leaves a file of 0 bytes. With
    // inclusive corners, its width and height of 0 give -1 for right and bottom.
    ASSERT_EQ(setData(*field, headed({})), 1);
    qrect extent {};
    callEntry(*field, 0x100000, nullptr, 0, nullptr, reinterpret_cast<LPARAM>(&extent));
    EXPECT_EQ(extent.left, 0);
    EXPECT_EQ(extent.top, 0);
    EXPECT_EQ(extent.right, -1);
    EXPECT_EQ(extent.bottom, -1);
    EXPECT_EQ(writeJpeg(*field, "empty.jpg"), 1);
    ASSERT_TRUE(fs::exists(filesFolder() / "empty.jpg"));
    EXPECT_EQ(fs::file_size(filesFolder() / "empty.jpg"), 0u);
    // With no data at all: false.
    setData(*field, {});
    EXPECT_EQ(writeJpeg(*field, "none.jpg"), 0);
    EXPECT_FALSE(fs::exists(filesFolder() / "none.jpg"));
}

TEST_F(FennickTest, WriteJpegStaysInsideTheFilesFolder)
{
    auto field = make(40, 30);
    const Bytes raw = jpegsamples::twoColours(20, 10);
    ASSERT_EQ(setData(*field, headed(raw)), 1);
    EXPECT_EQ(writeJpeg(*field, "out.jpg"), 1);
    // The file holds the bare stream; the 25 header bytes are not written.
    EXPECT_EQ(readFile(filesFolder() / "out.jpg"), raw);
    fs::create_directories(filesFolder() / "sub");
    // An absolute path is accepted when it leads into the folder, so the rule is about where the
    // file lands, not how the path is spelled.
    EXPECT_EQ(writeJpeg(*field, (filesFolder() / "sub" / "abs.jpg").string()), 1);
    EXPECT_EQ(readFile(filesFolder() / "sub" / "abs.jpg"), raw);

    const fs::path outside = fs::path(vxDataFolder()) / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, filesFolder() / "link");
    // The link's target does not exist yet. Following the link would create target.jpg in the
    // outside folder, where the check for emptiness finds it.
    fs::create_symlink(outside / "target.jpg", filesFolder() / "leaf.jpg");
    // The ways out tried here are parent steps, an absolute path, a linked folder and a linked
    // file. The last three name no file that could be written: a folder that does not exist, an
    // empty path, and the files folder itself by way of "sub/..".
    for (const std::string& path : { std::string("../escape.jpg"), std::string("sub/../../escape.jpg"),
             (outside / "abs.jpg").string(), std::string("link/through.jpg"), std::string("leaf.jpg"),
             std::string("missing/x.jpg"), std::string(""), std::string("sub/..") }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(writeJpeg(*field, path), 0);
    }
    // An answer of 0 is not enough, as a file could have been created before the refusal. Both
    // places the paths lead to are checked: the outside folder and, for the two parent paths, the
    // data folder.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(fs::path(vxDataFolder()) / "escape.jpg"));
}

TEST_F(FennickTest, PictureIsDrawnScaledOrAtItsOwnSize)
{
    // Property -416 is set to white, so that pixels the picture does not cover can be told from
    // its red and blue.
    auto field = make(80, 40, { { -416, qlong { 0xFFFFFF } } });
    ASSERT_EQ(setData(*field, jpegsamples::twoColours(40, 20)), 1);
    // JPEG is lossy, so each colour channel may be off by up to 24: red 0xE8 passes for 0xFF (23
    // off), 0xE6 does not (25 off).
    auto near = [](qulong rgb, qulong want) {
        for (int shift : { 0, 8, 16 }) {
            const int a = static_cast<int>((rgb >> shift) & 0xFF);
            const int b = static_cast<int>((want >> shift) & 0xFF);
            if (std::abs(a - b) > 24)
                return false;
        }
        return true;
    };
    // The 40 x 20 picture fills the 80 x 40 field at twice its size, so the colours meet near x =
    // 40; 10 and 70 lie well clear of the blurred edge.
    EXPECT_TRUE(near(field->pixel(10, 30), 0xFF0000)) << std::hex << field->pixel(10, 30);
    EXPECT_TRUE(near(field->pixel(70, 30), 0x0000FF)) << std::hex << field->pixel(70, 30);
    EXPECT_TRUE(field->snapshot(dataFile("fennick_scaled.png")));
    EXPECT_TRUE(field->setProperty(-462, qlong { 1 }));
    // Now at 40 x 20, the picture has its blue half at x = 35, and (70, 30) lies beyond it, on the
    // background.
    EXPECT_TRUE(near(field->pixel(5, 10), 0xFF0000));
    EXPECT_TRUE(near(field->pixel(35, 10), 0x0000FF));
    EXPECT_TRUE(near(field->pixel(70, 30), 0xFFFFFF)) << std::hex << field->pixel(70, 30);
    EXPECT_TRUE(field->snapshot(dataFile("fennick_own_size.png")));
    // Greyscale and fast mode draw too.
    ASSERT_EQ(setData(*field, jpegsamples::greyRamp(40, 20)), 1);
    // Red, green and blue are alike in a grey pixel, so the lowest byte is enough.
    EXPECT_LT(field->pixel(1, 5) & 0xFF, 40u);
    EXPECT_GT(field->pixel(38, 5) & 0xFF, 215u);
    EXPECT_TRUE(field->setProperty(4004, qlong { 1 }));
    EXPECT_EQ(field->getProperty(4004), "YES");
    // Fast mode is allowed a larger error, so the bound is 200 instead of 215.
    EXPECT_GT(field->pixel(38, 5) & 0xFF, 200u);
    // 2 is not true.
    EXPECT_TRUE(field->setProperty(4004, qlong { 2 }));
    EXPECT_EQ(field->getProperty(4004), "NO");
}

TEST_F(FennickTest, MalformedStreamPaintsOnlyTheBackground)
{
    auto field = make(60, 30, { { -416, qlong { 0x00FF00 } } });
    // The first four bytes, FF D8 among them, are kept so that the block is still taken by its
    // start and length. Setting data therefore answers 1 even when no picture can be decoded from
    // it.
    Bytes broken = jpegsamples::twoColours(40, 20);
    for (size_t i = 4; i < broken.size(); ++i)
        broken[i] = 0x55;
    ASSERT_EQ(setData(*field, broken), 1);
    EXPECT_EQ(field->getProperty(4002), "0");
    EXPECT_EQ(field->pixel(10, 10), 0x00FF00u);
    // The data stays for the host to fetch.
    EXPECT_EQ(getData(*field), headed(broken));
}

TEST_F(FennickTest, ScrollCodes)
{
    auto field = make(40, 30, { { -410, qlong { 1 } } });
    ASSERT_EQ(setData(*field, jpegsamples::twoColours(40, 200)), 1);
    // The codes are those of Windows scroll bars: 8 ends scrolling, 1 is a line down and 7 goes to
    // the bottom.
    EXPECT_EQ(field->send(WM_VSCROLL, 8, 0), 1);
    EXPECT_EQ(field->send(WM_VSCROLL, 1, 0), 0);
    int position = 0;
    WNDgetScrollPos(field->window(), SB_VERT, &position);
    EXPECT_EQ(position, 1);
    field->send(WM_VSCROLL, 7, 0);
    WNDgetScrollPos(field->window(), SB_VERT, &position);
    int minimum = 0, maximum = 0, page = 0;
    WNDgetScrollRange(field->window(), SB_VERT, &minimum, &maximum, &page);
    // In whole numbers 201 / 8 is 25. The furthest position leaves the last page in view, so it is
    // the maximum plus 1 less the page: with a page of 3 it would be 23.
    EXPECT_EQ(maximum, 201 / 8);
    EXPECT_EQ(position, maximum + 1 - page);
}

TEST_F(FennickTest, PasteEncodesIntoMemoryAndClearUndoes)
{
    auto field = make(60, 40, { { 5024, qlong { 1 } } });
    // A picture on the clipboard, as a shared picture of a decoded JPEG.
    {
        // The source field is gone before the paste, so the clipboard's picture must outlive the
        // field it came from.
        auto source = make(60, 40, { { 5024, qlong { 1 } } });
        ASSERT_EQ(setData(*source, jpegsamples::twoColours(30, 20)), 1);
        source->send(kMsgEditCommand, 2, 4);
    }
    ASSERT_TRUE(ECOclipboardHasFormat(eClipPicture));
    // The entries of the current folder are counted before and after, to catch a temporary file
    // left behind by the encoding.
    const auto before = std::distance(fs::directory_iterator(fs::current_path()), fs::directory_iterator());
    field->send(kMsgEditCommand, 2, 3);
    std::string ignored;
    EXPECT_EQ(field->fetchDataChange(ignored), 2);
    const Bytes pasted = getData(*field);
    // Guards the reads of bytes 25 and 26 below. The pasted picture is encoded anew, so its
    // header, its first marker and its width are checked instead of its exact bytes.
    ASSERT_GT(pasted.size(), 27u);
    EXPECT_EQ(Bytes(pasted.begin(), pasted.begin() + 25), headed({}));
    EXPECT_EQ(pasted[25], 0xFF);
    EXPECT_EQ(pasted[26], 0xD8);
    EXPECT_EQ(field->getProperty(4002), "30");
    EXPECT_EQ(field->getProperty(4000), "");
    // Nothing was written to the current folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::current_path()), fs::directory_iterator()), before);

    // The states are indexed by command number less one: undo is command 1 and clear is command 5,
    // hence entries 0 and 4.
    WNDeditMenuState state {};
    field->send(kMsgEditMenuState, 2, reinterpret_cast<LPARAM>(&state));
    EXPECT_EQ(state.enabled[0], 0); // no undo yet
    EXPECT_EQ(state.enabled[4], 1); // clear
    field->send(kMsgEditCommand, 2, 5);
    EXPECT_EQ(dataLength(*field), 0);
    EXPECT_EQ(field->getProperty(4002), "0");
    // Undo keeps one step and swaps it with the present data: the first brings the pasted picture
    // back, the second takes it away again.
    field->send(kMsgEditCommand, 2, 1);
    EXPECT_EQ(getData(*field), pasted);
    EXPECT_EQ(field->getProperty(4002), "30");
    field->send(kMsgEditCommand, 2, 1);
    EXPECT_EQ(dataLength(*field), 0);
}

TEST_F(FennickTest, PasteFromFileLoadsTheChosenFileHeaded)
{
    auto field = make(60, 40, { { 5024, qlong { 1 } } });
    const Bytes raw = jpegsamples::twoColours(16, 8);
    const std::string path = dataFile("chosen.jpg");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    // Widening byte by byte gives a correct path for ASCII names alone.
    const std::u16string wide(path.begin(), path.end());
    // The answer is queued before the command is sent, since the command opens the dialog and
    // needs its reply at once.
    vxScriptAnswer(VX_UI_OPEN_FILE, IDOK, reinterpret_cast<LPCWSTR>(wide.c_str()));
    field->send(kMsgEditCommand, 2, 7);
    std::string ignored;
    EXPECT_EQ(field->fetchDataChange(ignored), 2);
    EXPECT_EQ(getData(*field), headed(raw));
    EXPECT_EQ(field->getProperty(4000), path);
    EXPECT_EQ(field->getProperty(4002), "16");
    // A cancelled dialog changes nothing.
    vxScriptAnswer(VX_UI_OPEN_FILE, IDCANCEL, nullptr);
    field->send(kMsgEditCommand, 2, 7);
    EXPECT_EQ(getData(*field), headed(raw));
}

TEST_F(FennickTest, AboutShowsTheAcknowledgement)
{
    auto field = make(40, 30);
    // The log may hold boxes shown earlier; it is emptied so that the count of 1 below speaks for
    // this call.
    vxScriptedUiLogClear();
    ECOentryProc proc = field->componentLink()->library()->proc;
    EXTCompInfo info {};
    info.compId = 2001;
    info.object = field.get();
    ECOaddParam(&info, nullptr, -1001, fftNone, 0, 1, 0);
    EXPECT_EQ(proc(field->window(), ECM_METHODCALL, 0, 0, &info), 1);
    ECOmemoryDeletion(&info);
    ASSERT_EQ(vxMessageBoxLogCount(), 1u);
    VxShownDialog shown {};
    ASSERT_TRUE(vxMessageBoxLogEntry(0, &shown));
    const std::u16string text(reinterpret_cast<const char16_t*>(shown.text));
    // Searching for the one phrase leaves the rest of the box's wording free to change.
    EXPECT_NE(text.find(u"Independent JPEG Group"), std::u16string::npos);
}

// Each property as the runtime and the inspector ask it: may it be
// assigned, what set answers (with a value and without one), and what get
// answers after. The picture's size is shown but not assigned, its colours
// are the web client's, and an id it does not know reads as empty text.
TEST_F(FennickTest, EachPropertyAssignsAndAnswers)
{
    auto field = make(40, 30);
    // A set answer of 1 does not mean the value was kept: 4002 answers 1 and still reads "0", and
    // the unknown id 77 answers 1 and reads as empty text.
    struct Case {
        qlong id;
        qlong value;
        qlong canAssign;
        qlong setAnswer;
        std::string after;
    } cases[] = {
        { 4000, 1, 1, 1, "" },
        { 4001, 1, 1, 1, "YES" },
        { 4002, 5, 0, 1, "0" },
        { 4003, 5, 0, 1, "0" },
        { 4005, 1, 1, 1, "YES" },
        { -410, 1, 1, 1, "YES" },
        { 4006, 0, 1, 1, "NO" },
        { -409, 1, 1, 1, "YES" },
        { 4007, 0, 1, 1, "NO" },
        { -462, 1, 1, 1, "YES" },
        { 4008, 0, 1, 1, "NO" },
        { 5024, 1, 1, 1, "YES" },
        { -987, 1, 1, 1, "YES" },
        { -986, 3, 1, 1, "3" },
        { -416, 1, 1, 0, "(none)" },
        { -464, 1, 1, 0, "(none)" },
        { -417, 1, 1, 0, "(none)" },
        { -443, 1, 1, 1, "" },
        { 77, 1, 1, 1, "" },
    };
    // The rows run on one field, so what a row sets is still in force for those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(callEntry(*field, ECM_CANASSIGNPROPERTY, nullptr, c.id), c.canAssign);
        EXTfldval value;
        value.setLong(c.value);
        EXPECT_EQ(callEntry(*field, ECM_SETPROPERTY, &value, c.id), c.setAnswer);
        // The set without a value comes before the read, so it must leave the earlier one in
        // place: 4001 still reads "YES".
        EXPECT_EQ(callEntry(*field, ECM_SETPROPERTY, nullptr, c.id), c.setAnswer);
        EXPECT_EQ(field->getProperty(c.id), c.after);
    }
    // The field's own numbers of the scroll bars name the same bars as the
    // built-in ids.
    for (const bool vertical : { false, true }) {
        SCOPED_TRACE(vertical);
        // The two bars get opposite values in each pass, so ids that were crossed would show; with
        // equal values they would go unnoticed.
        EXPECT_TRUE(field->setProperty(-410, qlong { vertical ? 1 : 0 }));
        EXPECT_TRUE(field->setProperty(-409, qlong { vertical ? 0 : 1 }));
        EXPECT_EQ(field->getProperty(4006), vertical ? "YES" : "NO");
        EXPECT_EQ(field->getProperty(4007), vertical ? "NO" : "YES");
    }
}
