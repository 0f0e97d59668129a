// The sample external, loaded by file name into the runtime stand-in: what
// the SDK does inside a real entry call, seen from the host's side.

#include "vxdesktop/desktop_host.h"

#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"
#include "vx/win32.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxdesktop::Argument;
using vxdesktop::DesktopHost;
using vxdesktop::Reply;

constexpr qlong kGadget = 2000;

std::string binFolder()
{
    const char* folder = std::getenv("VX_BIN_DIR");
    return folder ? folder : ".";
}

std::string samplePath()
{
    return binFolder() + "/vxsample.so";
}

class SampleExternal : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host.load(samplePath(), &error)) << error;
        library = host.send(ECM_CONNECT).answer;
    }
    Reply call(qlong method, const std::vector<Argument>& arguments = {})
    {
        return host.callMethod(0, method, arguments);
    }

    DesktopHost host;
    qlong library = 0;
};

std::vector<std::string> eventTexts(const DesktopHost& host, const std::string& kind)
{
    std::vector<std::string> texts;
    for (const auto& e : host.eventsOfKind(kind))
        texts.push_back(e.text);
    return texts;
}

TEST(SampleExternalLoading, FirstMessageBuildsFontsAndReadsSeparatorsInOrder)
{
    DesktopHost host;
    host.setSeparator(5, ";");
    host.setSeparator(6, "");
    ASSERT_TRUE(host.load(samplePath()));
    // The first message is not ECM_CONNECT.
    const Reply info = host.send(ECM_GETCOMPLIBINFO);
    EXPECT_EQ(info.result.text, "Sample External");
    EXPECT_EQ(
        eventTexts(host, "font"), (std::vector<std::string> { "System", "System", "Helv", "Small Fonts", "Helv" }));
    EXPECT_EQ(eventTexts(host, "separator"), (std::vector<std::string> { "3", "4", "6", "5" }));
    // Separators 3, 4, 5, 6: ";" replaced 5, an empty answer kept 6.
    EXPECT_EQ(host.callMethod(0, 5004, {}).result.text, ".,;.");
    // Later messages do not repeat the set-up.
    host.clearEvents();
    host.send(ECM_CONNECT);
    EXPECT_TRUE(host.eventsOfKind("font").empty());
}

// A host that keeps only its newest events (a script that runs for hours)
// keeps them in order and counts what it let go.
TEST(SampleExternalLoading, ALimitedEventBookKeepsTheNewestInOrder)
{
    DesktopHost host;
    host.setEventLimit(3);
    ASSERT_TRUE(host.load(samplePath()));
    // The first message asks for five fonts, then four separators.
    host.send(ECM_GETCOMPLIBINFO);
    EXPECT_EQ(host.droppedEvents(), 6u);
    EXPECT_EQ(eventTexts(host, "separator"), (std::vector<std::string> { "4", "6", "5" }));
    EXPECT_TRUE(host.eventsOfKind("font").empty());
    host.clearEvents();
    EXPECT_EQ(host.droppedEvents(), 0u);
}

TEST(SampleExternalLoading, OnlyTheEntryProcedureIsExported)
{
    const std::string command = "nm -D --defined-only " + samplePath();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        const size_t space = text.rfind(' ');
        if (space != std::string::npos)
            symbols.insert(text.substr(space + 1, text.find_last_not_of("\r\n") - space));
    }
    ASSERT_EQ(pclose(pipe), 0);
    // The resource blob is data through which the platform layer finds the
    // library's strings and bitmaps.
    EXPECT_EQ(symbols, (std::set<std::string> { "SampleProc", "vxResourceBlob" }));
}

TEST(SampleExternalLoading, MissingFilesAndEntriesAreReported)
{
    DesktopHost host;
    std::string error;
    EXPECT_FALSE(host.load(binFolder() + "/no-such-external.so", &error));
    EXPECT_NE(error.find("cannot load"), std::string::npos);
    EXPECT_EQ(host.send(ECM_CONNECT).answer, 0);
}

TEST_F(SampleExternal, DefaultWindowProcedure)
{
    EXPECT_EQ(library, 1);
    call(5015, { Argument::ofInteger(0xFFFF) });
    ASSERT_EQ(host.eventsOfKind("default").size(), 1u);
    EXPECT_EQ(host.eventsOfKind("default")[0].number, 0xFFFF);
    EXPECT_EQ(call(5015, { Argument::ofInteger(0x10000) }).result.text, "0");
    EXPECT_EQ(host.eventsOfKind("default").size(), 1u);
    EXPECT_EQ(host.send(ECM_DISCONNECT).answer, 1);
    EXPECT_EQ(host.send(ECM_DISCONNECT).answer, 1);
}

TEST_F(SampleExternal, CellReferencesFollowTheirUpdateFlag)
{
    EXPECT_EQ(call(5012, { Argument::ofInteger(0) }).result.text, "5");
    EXPECT_EQ(call(5012, { Argument::ofInteger(1) }).result.text, "9");
    // Read back from the row buffer and, after another row was read, from
    // the list itself.
    for (qlong reload : { 0, 1 }) {
        SCOPED_TRACE(reload);
        const auto cellRef = [&](qlong forUpdate) {
            return call(
                5012, { Argument::ofInteger(forUpdate), Argument::ofInteger(kFftInteger), Argument::ofInteger(reload) })
                .result.text;
        };
        EXPECT_EQ(cellRef(0), "5");
        EXPECT_EQ(cellRef(1), "9");
    }
}

// A long integer column always reads as the integer 0: a value written
// through a cell reference is packed into the row, yet reads back as 0
// whether the row is still in the buffer or read back from the list.
TEST_F(SampleExternal, LongIntegerColumnsReadTheSameBeforeAndAfterTheRowIsReloaded)
{
    const auto cellRef = [&](qlong reload) {
        return call(5012, { Argument::ofInteger(1), Argument::ofInteger(kFftSequence), Argument::ofInteger(reload) })
            .result.text;
    };
    EXPECT_EQ(cellRef(0), cellRef(1));
    EXPECT_EQ(cellRef(0), "0");
}

TEST_F(SampleExternal, AListWrapperWithoutAListCallsNoHostSlot)
{
    const qlong rowCounts = host.callCount("lst:100");
    const qlong inserts = host.callCount("lst:52");
    EXPECT_EQ(call(5011).result.text, "0,-1");
    EXPECT_EQ(host.callCount("lst:100"), rowCounts);
    EXPECT_EQ(host.callCount("lst:52"), inserts);
}

// The call book takes no lock: counts from an external's own threads must
// all arrive, each under its own slot.
TEST(DesktopCallBook, CountsFromSeveralThreadsAllArrive)
{
    DesktopHost host;
    constexpr int kThreads = 4;
    constexpr int kCalls = 20000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&host, t] {
            for (int i = 0; i < kCalls; ++i) {
                host.countCall("lst", 36);
                host.countCall("fld", 4 * (t + 1));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(host.callCount("lst:36"), kThreads * kCalls);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(host.callCount("fld:" + std::to_string(4 * (t + 1))), kCalls);
    EXPECT_EQ(host.callCount("lst:40"), 0);
    EXPECT_EQ(host.callCount("nothing"), 0);
    EXPECT_EQ(host.callCount("lst:x"), 0);
}

// Each host keeps its own counts, also when a thread counts for one host,
// then another, then the first again, and when a host is made where one
// that counted was freed.
TEST(DesktopCallBook, HostsCountedInTurnKeepTheirOwnCounts)
{
    auto first = std::make_unique<DesktopHost>();
    first->countCall("lst", 52);
    {
        DesktopHost second;
        second.countCall("lst", 52);
        second.countCall("lst", 52);
        first->countCall("lst", 52);
        EXPECT_EQ(second.callCount("lst:52"), 2);
    }
    EXPECT_EQ(first->callCount("lst:52"), 2);
    first.reset();
    auto again = std::make_unique<DesktopHost>();
    EXPECT_EQ(again->callCount("lst:52"), 0);
    again->countCall("lst", 52);
    EXPECT_EQ(again->callCount("lst:52"), 1);
}

TEST_F(SampleExternal, EvaluationByReferenceLeavesNoValueBehind)
{
    host.setCalculation("sys(1)", "Linux");
    const size_t live = host.liveValues();
    EXPECT_EQ(call(5013, { Argument::ofText("sys(1)") }).result.text, "Linux");
    EXPECT_EQ(host.liveValues(), live);
    // An unknown calculation gives no result and still leaks nothing.
    EXPECT_EQ(call(5013, { Argument::ofText("nothing") }).result.text, "");
    EXPECT_EQ(host.liveValues(), live);
}

TEST_F(SampleExternal, ParametersAndCopyBack)
{
    EXPECT_EQ(call(5000, { Argument::ofInteger(1), Argument::ofInteger(2) }).result.text, "2");
    const Reply doubled = call(5002, { Argument::ofInteger(21) });
    ASSERT_EQ(doubled.changed.count(1), 1u);
    EXPECT_EQ(doubled.changed.at(1).text, "42");
    EXPECT_EQ(host.liveValues(), 0u); // every added record was freed
}

TEST_F(SampleExternal, ReplyListsFromResources)
{
    const Reply objects = host.send(ECM_GETOBJECT);
    ASSERT_EQ(objects.result.rows.size(), 3u);
    EXPECT_EQ(objects.result.rows[0][1], "Gadget:A sample gadget");
    EXPECT_EQ(objects.result.rows[0][3], "Group one");
    EXPECT_EQ(objects.result.rows[1][3], "");
    EXPECT_EQ(objects.result.rows[2][3], "Group two");
    const Reply constants = host.send(ECM_GETCONSTNAME);
    ASSERT_EQ(constants.result.rows.size(), 3u);
    EXPECT_EQ(constants.result.rows[2][0], "104");
    EXPECT_EQ(constants.result.rows[2][1], "kSampleE:5:fifth");
    const Reply methods = host.send(ECM_GETMETHODNAME);
    ASSERT_EQ(methods.result.rows.size(), 3u);
    EXPECT_EQ(methods.result.rows[1][1], "$double:doubles its argument");
    const Reply id = host.send(ECM_GETCOMPID, 1);
    EXPECT_EQ(id.result.text, "Widget:A sample widget");
    EXPECT_NE(host.send(ECM_GETCOMPICON, 1).result.text, "0");
    EXPECT_EQ(host.send(ECM_GETCOMPICON, 0).answer, 0);
}

TEST_F(SampleExternal, StringsAndFontsFromTheHost)
{
    EXPECT_EQ(call(5008, { Argument::ofInteger(20) }).result.text, "abcdefghijklmn");
    EXPECT_EQ(call(5003, { Argument::ofInteger(7) }).result.text, "7");
    EXPECT_EQ(call(5003, { Argument::ofText("helv") }).result.text, std::to_string(host.fontIndexOf("Helv")));
    EXPECT_EQ(call(5003, { Argument::ofText("nope") }).result.text, "0");
    EXPECT_EQ(call(5005, { Argument::ofText("gr\xC3\xBC\xC3\x9F") }).result.text, "GR\xC3\x9C\xC3\x9F");
}

TEST_F(SampleExternal, TraceLinesErrorsAndDesignMode)
{
    call(5006, { Argument::ofText("hello") });
    call(5007, { Argument::ofInteger(-16), Argument::ofText("no Java") });
    EXPECT_EQ(eventTexts(host, "trace"), std::vector<std::string> { "hello" });
    ASSERT_EQ(host.eventsOfKind("error").size(), 1u);
    EXPECT_EQ(host.eventsOfKind("error")[0].number, -16);
    EXPECT_EQ(call(5010).result.text, "0");
    host.setDesignMode(true);
    EXPECT_EQ(call(5010).result.text, "1");
}

TEST_F(SampleExternal, FilesInTheHostFolder)
{
    const std::string folder = std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "/tmp";
    std::filesystem::create_directories(folder);
    host.setHostFolder(folder);
    // size after writing, read back at a position, size after truncating,
    // exists before and after deleting
    EXPECT_EQ(call(5016, { Argument::ofText("sample-file.bin") }).result.text, "3,1,0,1,0");
}

TEST_F(SampleExternal, ListsThroughAByteImage)
{
    EXPECT_EQ(call(5017).result.text, "20");
}

TEST_F(SampleExternal, ListsSortByKeys)
{
    EXPECT_EQ(call(5019).result.text, "a9b2b1");
}

TEST_F(SampleExternal, ColumnsInsertBeforeAPosition)
{
    // The answer, then each column's name and value of row 1.
    EXPECT_EQ(call(5020).result.text, "1z0a1b2");
}

TEST_F(SampleExternal, ValueDataThroughItsMemoryRecord)
{
    // The characters are 4 bytes each, and one written through the record
    // is what the value holds afterwards.
    EXPECT_EQ(call(5021, { Argument::ofText("caf\xC3\xA9") }).result.text, "caf\xC3\xA9|Caf\xC3\xA9");
    EXPECT_EQ(host.liveValues(), 0u);
}

TEST_F(SampleExternal, HostBooleansAreTwoAndOne)
{
    EXPECT_EQ(call(5018, { Argument::ofInteger(1) }).result.text, "2");
    EXPECT_EQ(call(5018, { Argument::ofInteger(0) }).result.text, "1");
}

TEST_F(SampleExternal, WindowsMoveAndTakeRecordsAboveFourGiB)
{
    const qlong key = host.createObject(kGadget, 120, 60);
    ASSERT_NE(key, 0);
    HWND window = reinterpret_cast<HWND>(host.object(key)->window);
    // A move sends records by address (size calculation, position change)
    // and a device context in wParam through the external's default
    // procedure to the platform's.
    ASSERT_TRUE(host.moveObject(key, 4, 6, 200, 90));
    RECT client {};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 200);
    EXPECT_EQ(client.bottom - client.top, 90);
    RECT frame {};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 200);

    void* memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_GT(reinterpret_cast<uintptr_t>(memory), uintptr_t { 0xFFFFFFFF });
    auto* record = static_cast<qlong*>(memory);
    EXPECT_EQ(host.sendWindowMessage(key, 0x0401, 0, reinterpret_cast<intptr_t>(record)), 1);
    EXPECT_EQ(*record, 77);
    munmap(memory, 4096);
}

TEST(DesktopDrawingTable, PixelMapsAreMadeAndDrawn)
{
    DesktopHost host;
    using Create = void* (*)(qlong, qlong, qbyte, qbyte);
    using Draw = void (*)(void*, void*, void*, void*, qbyte);
    auto create = reinterpret_cast<Create>(vxdesktop::drawingTable()[extSlotIndex(628)]);
    auto draw = reinterpret_cast<Draw>(vxdesktop::drawingTable()[extSlotIndex(548)]);
    EXPECT_EQ(create(0, 4, 8, 1), nullptr);
    EXPECT_EQ(create(4, 4, 7, 1), nullptr);
    HGLOBAL pixmap = static_cast<HGLOBAL>(create(2, 2, 8, 1));
    ASSERT_NE(pixmap, nullptr);
    auto* dib = static_cast<qbyte*>(GlobalLock(pixmap));
    qbyte* bits = dib + 40 + static_cast<ptrdiff_t>(256) * 4;
    bits[0] = 255; // bottom-left pixel: the last grey, white
    GlobalUnlock(pixmap);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 2, 2);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const qlong destination[4] = { 0, 0, 1, 1 };
    draw(dc, pixmap, nullptr, const_cast<qlong*>(destination), 0);
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    GlobalFree(pixmap);
}

qlong g_sessionAsked = 0;
std::string g_javaMethod;

qlong hostSession()
{
    ++g_sessionAsked;
    return 77;
}

qlong recordingCall(qlong session, qlong, const char* method, void*, void*, qlong*, qbyte)
{
    g_javaMethod = method;
    return session == 77 ? 1 : -1;
}

TEST_F(SampleExternal, JavaTableCallsAndEmptySlots)
{
    g_sessionAsked = 0;
    EXPECT_EQ(call(5009, { Argument::ofText("run") }).result.text, "-16");
    host.javaTable()[0] = reinterpret_cast<EXThostSlot>(&hostSession);
    host.javaTable()[extSlotIndex(48)] = reinterpret_cast<EXThostSlot>(&recordingCall);
    // "Ä" is 0xC4 in the external's code page and 0x80 in the Vimox set.
    EXPECT_EQ(call(5009, { Argument::ofText("run\xC3\x84") }).result.text, "1");
    EXPECT_EQ(g_javaMethod, "run\xC3\x84");
    EXPECT_EQ(g_sessionAsked, 1);
}

TEST_F(SampleExternal, ObjectsLiveInTheRegistry)
{
    const qlong key = host.createObject(kGadget);
    ASSERT_NE(key, 0);
    EXPECT_EQ(host.setProperty(key, 4000, Argument::ofText("Hello")).answer, 1);
    EXPECT_EQ(host.getProperty(key, 4000).result.text, "Hello");
    EXPECT_EQ(host.setProperty(key + 1000, 4000, Argument::ofText("x")).answer, 0);
    // A new object is constructed before ECOgetInstance returns its key.
    const Reply made = call(5001);
    const qlong madeKey = std::atol(made.result.text.c_str());
    EXPECT_GT(madeKey, 0);
    EXPECT_NE(host.object(madeKey), nullptr);
    // The destruct message says the object itself goes (wParam 1), so the
    // external takes it out of its registry.
    host.destroyObject(key);
    EXPECT_EQ(host.getProperty(key, 4000).answer, 0);
}

TEST_F(SampleExternal, ObjectBinaryAndListArguments)
{
    // The external reads the key of an object parameter and answers an
    // object value; an integer is no object (key 0).
    Reply reply = call(5022, { Argument::ofObject(4242) });
    EXPECT_EQ(reply.result.type, kFftObjectReference);
    EXPECT_EQ(reply.result.number, 4243);
    EXPECT_EQ(host.callCount("fld:184"), 1);
    EXPECT_EQ(call(5022, { Argument::ofInteger(4242) }).result.number, 1);

    const std::string bytes("\x00\x01\xFFz", 4);
    reply = call(5023, { Argument::ofBinary(bytes) });
    EXPECT_EQ(reply.result.type, kFftBinary);
    EXPECT_EQ(reply.result.bytes, std::string("z\xFF\x01\x00", 4));

    const Argument list = Argument::ofList(
        { { "name", kFftCharacter, 10 }, { "n", kFftInteger, 0 } }, { { "a", "2" }, { "b\xC3\x84", "40" } });
    EXPECT_EQ(call(5024, { list }).result.text, "ab\xC3\x84=42");
}

// $cells(list, cursor) of the sample through the entry, with parameter
// records of our own: the stand-in's list arguments are built from cell
// texts, which cannot hold nulls, pictures or nested lists.
std::string sampleCells(DesktopHost& host, fldval& list, bool throughCursor)
{
    EXTCompInfo eci {};
    host.fillTables(eci, 0);
    fldval flag, answer;
    flag.setBool(throughCursor ? 2 : 1, 0);
    tag_EXTParamInfo result {}, first {}, second {};
    result.mId = first.mId = second.mId = 5026;
    result.mValue = &answer;
    first.mValue = &list;
    first.mNumber = 1;
    second.mValue = &flag;
    second.mNumber = 2;
    result.mNext = &first;
    first.mNext = &second;
    eci.mParamFirst = &result;
    host.entry()(nullptr, ECM_METHODCALL, 0, 0, &eci);
    std::string text = "no answer";
    for (tag_EXTParamInfo* p = eci.mParamFirst; p; p = p->mNext)
        if (p->mNumber == 0 && (p->mOwnerFlags & kParamAddedByExternal) && p->mValue)
            text = vxdesktop::unicodeToUtf8(vxdesktop::valueText(*static_cast<fldval*>(p->mValue)));
    host.entry()(nullptr, ECM_MEMORYDELETION, 0, 0, &eci);
    return text;
}

// Columns of every kind a cell can hold: integer, number of 2 places,
// floating number, character, a long character column, date, time, boolean,
// binary, picture, long integer, list, and an integer that later rows leave
// out (rows that end early).
std::unique_ptr<lsttype> everyKindOfCell(qlong rows)
{
    auto list = std::make_unique<lsttype>(listOrdinary);
    const ffttype types[] = { fftInteger, fftNumber, fftNumber, fftCharacter, fftCharacter, fftDate, fftDate,
        fftBoolean, fftBinary, fftPicture, fftLongInteger, fftList, fftInteger };
    const qshort subtypes[] = { 0, 2, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    for (size_t c = 0; c < std::size(types); ++c)
        list->addCol(types[c], subtypes[c], 0, nullptr);
    const std::string longText = std::string(300, 'L') + "|" + std::string(70000, 'm');
    for (qlong row = 1; row <= rows; ++row) {
        list->addRow();
        fldval value;
        const qlong pick = row % 6;
        auto put = [&](qshort column) { list->putColVal(row, column, value); };
        static const qlong integers[] = { 0, 1, 255, -70000, -5, 2147483647 };
        value.setLong(integers[pick]);
        put(1);
        if (pick == 3)
            value.setNull(fftNumber, 2);
        else
            value.setNum(static_cast<double>(row) / 7.0, 2);
        put(2);
        value.setNum(row * 1.25e-3 - 3, 24);
        put(3);
        static const char* const texts[] = { "", "a", "row text", "caf\xC3\xA9", "tab\there", "x" };
        const std::u32string text = vxdesktop::utf8ToUnicode(texts[pick]);
        vxdesktop::setValueText(value, text);
        put(4);
        if (pick == 2)
            value.setEmpty(fftCharacter, 0);
        else
            vxdesktop::setValueText(value, vxdesktop::utf8ToUnicode(longText.substr(0, pick == 4 ? 300 : 69000 + row)));
        put(5);
        datestamptype date {};
        date.year = static_cast<qshort>(1990 + row % 30);
        date.month = static_cast<qbyte>(1 + row % 12);
        date.day = static_cast<qbyte>(1 + row % 28);
        date.hasDate = 1;
        if (pick % 2) {
            date.hour = 13;
            date.minute = 5;
            date.hasTime = 1;
        }
        value.setDate(date, 0);
        put(6);
        datestamptype time {};
        time.hour = static_cast<qbyte>(row % 24);
        time.minute = 30;
        time.hasTime = 1;
        value.setDate(time, 0);
        if (pick != 5)
            put(7);
        value.setBool(static_cast<qshort>(pick % 3), 0);
        put(8);
        const qbyte bytes[5] = { 1, 0x80, 0, 0xFF, static_cast<qbyte>(row) };
        value.setData(fftBinary, bytes, pick == 2 ? 0 : 5, 0);
        put(9);
        if (pick == 4)
            value.setNull(fftPicture, 0);
        else
            value.setData(fftPicture, bytes, 4, 0);
        put(10);
        value.setLong(row);
        put(11);
        if (pick == 1) {
            auto* inner = new lsttype(listOrdinary);
            inner->addCol(fftInteger, 0, 0, nullptr);
            inner->addRow();
            inner->addRow();
            value.setList(inner, qtrue, qfalse);
            put(12);
        }
        if (pick < 3) {
            value.setLong(row);
            put(13);
        }
    }
    list->loadRow(-1, qfalse);
    return list;
}

TEST_F(SampleExternal, TheListCursorReadsWhatValuesRead)
{
    // The external reads every cell through the SDK's cursor over the
    // list's image and cell by cell through values: the two agree for
    // every kind of cell, in every kind of list, and both end at the row
    // past the last.
    auto ordinary = everyKindOfCell(14);
    auto fixedRows = std::make_unique<lsttype>(listFixedRows);
    fixedRows->addCol(fftInteger, 0, 0, nullptr);
    fixedRows->addCol(fftNumber, 2, 0, nullptr);
    fixedRows->addCol(fftBoolean, 0, 0, nullptr);
    fixedRows->addCol(fftDate, 0, 0, nullptr);
    auto textList = std::make_unique<lsttype>(listText);
    for (qlong row = 1; row <= 5; ++row) {
        fldval value;
        fixedRows->addRow();
        value.setLong(row * 1000);
        fixedRows->putColVal(row, 1, value);
        if (row != 3) {
            value.setNum(row + 0.5, 2);
            fixedRows->putColVal(row, 2, value);
        }
        value.setBool(row % 2 ? 2 : 1, 0);
        fixedRows->putColVal(row, 3, value);
        const std::u32string characters = U"line " + std::u32string(static_cast<size_t>(row), U'x');
        str255 line(static_cast<qshort>(characters.size()), reinterpret_cast<const qchar*>(characters.data()), 0);
        qlong added = 0;
        textList->insertRow(0, &added);
        textList->putRow(added, &line, row);
    }
    fixedRows->loadRow(-1, qfalse);
    auto noRows = everyKindOfCell(0);
    const struct {
        const char* what;
        lsttype* list;
    } cases[] = {
        { "every kind of cell", ordinary.get() },
        { "fixed-size rows", fixedRows.get() },
        { "a text list", textList.get() },
        { "no rows", noRows.get() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fldval value;
        value.setList(c.list, qfalse, qfalse);
        const qlong before = host.callCount("lst:36");
        const std::string throughValues = sampleCells(host, value, false);
        const qlong valueReads = host.callCount("lst:36") - before;
        EXPECT_EQ(sampleCells(host, value, true), throughValues);
        const qlong cursorReads = host.callCount("lst:36") - before - valueReads;
        EXPECT_EQ(throughValues.substr(throughValues.size() - 3), "end");
        // The cursor reads the rows of plain records from the list's image:
        // only a few cells (nested lists, long integers, texts outside 7
        // bits) go to the host one by one; a text list's rows all do.
        if (c.list == textList.get()) {
            EXPECT_EQ(cursorReads, valueReads - 1); // no reading past the end
        } else if (c.list->rowCnt() > 0) {
            EXPECT_LT(cursorReads * 3, valueReads);
        }
    }
    // What the rows hold, as both read them: a row with a null number and
    // a text outside 7 bits, a nested list and an empty text.
    fldval value;
    value.setList(ordinary.get(), qfalse, qfalse);
    const std::string text = sampleCells(host, value, true);
    EXPECT_NE(text.find("\ni-70000|null|"), std::string::npos);
    EXPECT_NE(text.find("|tcaf\xC3\xA9|"), std::string::npos);
    EXPECT_NE(text.find("|l2|"), std::string::npos);
    EXPECT_NE(text.find("|t|"), std::string::npos);
    EXPECT_NE(text.find("|x018000ff"), std::string::npos);
}

TEST_F(SampleExternal, BinaryValuesReadBackWholeFromAStoredListRow)
{
    // Read back through a cell bound to the stored row (it was empty when
    // the stand-in lacked the value library's list operations).
    EXPECT_EQ(call(5025, { Argument::ofBinary(std::string("\x00\x01\xFF'\x7F", 5)) }).result.text, "5");
}

TEST_F(SampleExternal, WindowsDrawAndTakeClicks)
{
    const qlong key = host.createObject(kGadget, 120, 60);
    ASSERT_NE(key, 0);
    host.setProperty(key, 4000, Argument::ofText("Drawn"));
    host.click(key, 30, 30);
    ASSERT_EQ(host.eventsOfKind("event").size(), 1u);
    EXPECT_EQ(host.eventsOfKind("event")[0].number, 7000);
    EXPECT_EQ(host.callMethod(key, 5014, {}).result.text, "1");
    const std::string folder = std::getenv("VIMOX_DATA_DIR") ? std::getenv("VIMOX_DATA_DIR") : "/tmp";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/gadget.png";
    std::remove(path.c_str());
    ASSERT_TRUE(host.snapshot(key, path));
    std::ifstream png(path, std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    // The external painted its line from the top left to the bottom right
    // in its colour (red) over the window colour.
    HWND window = reinterpret_cast<HWND>(host.object(key)->window);
    HDC dc = GetDC(window);
    EXPECT_EQ(GetPixel(dc, 60, 30), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 100, 10), GetSysColor(COLOR_WINDOW));
    ReleaseDC(window, dc);
}

// A date column of a list given as text reads each cell as a date variable
// reads its text: the whole date, and the time when one is given.
TEST(DesktopHostLists, DateColumnsReadTheirTextsAsDates)
{
    DesktopHost host;
    ASSERT_TRUE(host.setVariable("days",
        Argument::ofList({ { "day", fftDate, 0 }, { "note", kFftCharacter, 20 } },
            { { "2024-02-29", "leap" }, { "1999-12-31 23:59:58", "eve" }, { "2025-01-09", "ninth" } })));
    fldval* days = host.variable("days");
    ASSERT_NE(days, nullptr);
    ASSERT_EQ(days->type, fftList);
    lsttype* list = days->data.list;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCnt(), 3);
    const struct {
        int year, month, day;
    } expected[] = { { 2024, 2, 29 }, { 1999, 12, 31 }, { 2025, 1, 9 } };
    for (qlong row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        fldval cell;
        ASSERT_EQ(list->getColVal(row, 1, fftDate, 0, cell), 0);
        datestamptype date {};
        qbool ok = qfalse;
        cell.getDate(date, 0, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(date.year, expected[row - 1].year);
        EXPECT_EQ(date.month, expected[row - 1].month);
        EXPECT_EQ(date.day, expected[row - 1].day);
    }
}

} // namespace
