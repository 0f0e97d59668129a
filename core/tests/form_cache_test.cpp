// The form cache through tulbmain's exports with a fake host: results are
// stored per class, shortened rows are completed from them, the index is
// limited by evicting its oldest entry, and damaged or missing files lose
// nothing and crash nothing.

#include "forms/forms_test_support.h"

#include "instance/tulb_inst.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/lsttype.h"
#include "vx/clock.h"
#include "vx/data_folder.h"
#include "vx/fault.h"
#include "vx/win_time.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace formstest;

constexpr char kClassKey[] = "wOrders.shop.127.0.0.1:8080";
constexpr char kToken[] = "orders#1";

fs::path cacheFolder()
{
    return fs::path(vxDataFolder()) / "formcache";
}

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct IndexLine {
    std::string key;
    qshort year = 0;
    qlong size = 0;
};

// An index file as the cache writes it: key, date-time, size.
Bytes indexBytes(const std::vector<IndexLine>& lines)
{
    EXTqlist list(listOrdinary);
    for (int column = 0; column < 3; ++column)
        list.addCol(fftNone, 0, 0, nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        const qlong row = static_cast<qlong>(i + 1);
        list.insertRow(0, nullptr, 0);
        EXTfldval key;
        key.setChar(valuetest::text(lines[i].key.c_str()), 0);
        list.putColVal(row, 1, key);
        if (lines[i].year) {
            datestamptype date {};
            date.year = lines[i].year;
            date.month = 6;
            date.day = 1;
            date.hour = 12;
            date.hasDate = date.hasTime = qtrue;
            EXTfldval stored;
            stored.setDate(date, 255);
            list.putColVal(row, 2, stored);
        }
        EXTfldval size;
        size.setLong(lines[i].size);
        list.putColVal(row, 3, size);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return bytes;
}

// The index file read back: the key and size of each line.
std::vector<std::pair<std::string, qlong>> readIndex()
{
    Bytes bytes = readFile(cacheFolder() / "index.fci");
    std::vector<std::pair<std::string, qlong>> lines;
    if (bytes.empty())
        return lines;
    qshort err = 0;
    EXTqlist list(bytes.data(), static_cast<qlong>(bytes.size()), &err);
    EXPECT_EQ(err, 0);
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        EXTfldval key;
        list.getColVal(row, 1, fftCharacter, 0, key);
        str255 text;
        key.getChar(text, qfalse);
        EXTfldval size;
        list.getColVal(row, 3, fftInteger, 0, size);
        lines.emplace_back(valuetest::utf8(text), size.getLong());
    }
    list = qnil;
    return lines;
}

// A form without fields: the attribute row gives its size.
FlatList formDefinition(qlong width)
{
    ResultRows attributes { { {}, {}, {}, {}, {}, {}, {}, {}, width, {}, qlong { 80 } } };
    return listOf({ { {}, {}, listOf(attributes), listOf({}) } });
}

ResultRows fullResult()
{
    return {
        { 1, 5, 6 },
        { 2, {}, {}, std::string(kToken) },
        { 8, ListCellValue { { { "Liberation Sans" } } } },
        { 4, 3, formDefinition(210), {}, listOf({ { std::string("City"), 2, qlong { fftCharacter } } }) },
    };
}

ResultRows shortResult()
{
    return {
        { 1, 5, 6 },
        { 2, {}, {}, std::string(kToken) },
        { -8 },
        { -4, 3 },
    };
}

class FormCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TULB_InitInstance();
        fs::remove_all(cacheFolder());
        m_path = valuetest::chars("/plugins/np_tulb.so");
        WNDCLASSW hostClass {};
        hostClass.lpfnWndProc = DefWindowProcW;
        hostClass.lpszClassName = reinterpret_cast<LPCWSTR>(u"vxFormCacheTestHost");
        RegisterClassW(&hostClass);
        m_hostWindow = CreateWindowExW(0, hostClass.lpszClassName, reinterpret_cast<LPCWSTR>(u"page"),
            WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    }

    void TearDown() override
    {
        vxFaultDisarmAll();
        vxClockSetReal();
        for (tTULBinst* inst : m_instances)
            TULB_Delete(inst);
        DestroyWindow(m_hostWindow);
    }

    // A fake host that lives as long as the instances.
    FakeHost& newHost() { return m_hosts.emplace_back(); }

    // A new instance connecting with the page parameters of the class; the
    // connect request it sent.
    tTULBinst* connect(FakeHost& host)
    {
        tTULBinst* inst = TULB_Create(nullptr, m_hostWindow, m_path.data());
        m_instances.push_back(inst);
        EXTqlist parameters(listOrdinary);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        parameters.addCol(fftCharacter, 0, 0, nullptr);
        const std::pair<const char*, const char*> rows[] = { { "WebServerUrl", "127.0.0.1:8080" },
            { "vimoxlibrary", "shop" }, { "VimoxClass", "wOrders" }, { "wndinst", "7" } };
        for (const auto& [name, value] : rows) {
            const qlong row = parameters.insertRow(0, nullptr, 0);
            (void)row;
            EXTfldval cell;
            cell.setChar(valuetest::text(name), 0);
            parameters.putColVal(parameters.rowCnt(), 1, cell);
            cell.setChar(valuetest::text(value), 0);
            parameters.putColVal(parameters.rowCnt(), 2, cell);
        }
        TULB_Connect(inst, FakeHost::comm, FakeHost::error, &parameters, &host);
        parameters = qnil;
        return inst;
    }

    void respond(tTULBinst* inst, const ResultRows& rows)
    {
        Bytes bytes = resultBytes(rows);
        TULB_CommsResult(inst, cTULBmessConnectResult, bytes.data(), static_cast<qlong>(bytes.size()), nullptr);
    }

    // c4 of the connect request's row 2; empty when it has none.
    static std::string sentRow2(FakeHost& host)
    {
        for (const HostCall& call : host.calls) {
            if (call.type != cTULBmessConnect)
                continue;
            Request request(call.bytes);
            for (qlong row = 1; row <= request.rows(); ++row) {
                if (request.number(row, 1) == 2)
                    return request.text(row, 4);
            }
        }
        return std::string();
    }

    std::vector<qchar> m_path;
    HWND m_hostWindow = nullptr;
    std::deque<FakeHost> m_hosts;
    std::vector<tTULBinst*> m_instances;
};

TEST_F(FormCacheTest, FirstResultIsStoredAndShortenedRowsAreCompletedFromIt)
{
    FakeHost& first = newHost();
    tTULBinst* a = connect(first);
    EXPECT_EQ(sentRow2(first), "");
    respond(a, fullResult());
    ASSERT_EQ(a->exchange().lastError, 0);
    ASSERT_NE(a->forms().front(), nullptr);

    // Line 1 and 1.fca, owner-only; the key ignores the added wndinst row.
    EXPECT_EQ(readIndex(),
        (std::vector<std::pair<std::string, qlong>> {
            { kClassKey, static_cast<qlong>(fs::file_size(cacheFolder() / "1.fca")) } }));
    struct stat info { };
    ASSERT_EQ(::stat(cacheFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((cacheFolder() / "1.fca").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    str255 path;
    TULB_getCachePath(&path);
    EXPECT_EQ(valuetest::utf8(path), cacheFolder().string() + "/");

    // A new instance sends the stored token and completes the server's
    // shortened result from the stored one.
    const auto completesItsShortenedResult = [&] {
        FakeHost& host = newHost();
        tTULBinst* instance = connect(host);
        EXPECT_EQ(sentRow2(host), kToken);
        respond(instance, shortResult());
        ASSERT_EQ(instance->exchange().lastError, 0);
        ASSERT_NE(instance->forms().front(), nullptr);
        ASSERT_NE(instance->forms().chainState().fonts(), nullptr);
        EXPECT_EQ(instance->forms().chainState().fonts()->rowCnt(), 1);
    };
    completesItsShortenedResult();
    // The stored result is the completed one, on the same line, sized as
    // the index records it: a third instance completes its shortened rows
    // from it in turn.
    EXPECT_EQ(readIndex(),
        (std::vector<std::pair<std::string, qlong>> {
            { kClassKey, static_cast<qlong>(fs::file_size(cacheFolder() / "1.fca")) } }));
    completesItsShortenedResult();
}

TEST_F(FormCacheTest, ConnectSendsTheCachedRowAfterTheHeaderByteForByte)
{
    FakeHost& first = newHost();
    respond(connect(first), fullResult());
    // A second page of the class: the same parameters, and a cached result.
    FakeHost& second = newHost();
    connect(second);
    const auto call = std::find_if(
        second.calls.begin(), second.calls.end(), [](const HostCall& sent) { return sent.type == cTULBmessConnect; });
    ASSERT_NE(call, second.calls.end());
    Request sent(call->bytes);
    ASSERT_GE(sent.rows(), 7);
    const std::vector<qlong> leading { sent.number(1, 1), sent.number(2, 1), sent.number(3, 1), sent.number(6, 1),
        sent.number(7, 1) };
    ASSERT_EQ(leading, (std::vector<qlong> { 1, 2, 3, 3, 38 }));

    // The same rows written one cell at a time in row order: the header,
    // row 2 with the stored token, the parameters, row 38 and the rows after
    // it, with the numbers that were sent.
    EXTqlist expected(listOrdinary);
    for (int column = 0; column < 7; ++column)
        expected.addCol(fftNone, 0, 0, nullptr);
    auto putNumbers = [&](qlong row, qshort from, qshort to) {
        for (qshort column = from; column <= to; ++column) {
            EXTfldval number;
            number.setLong(sent.number(row, column));
            expected.putColVal(row, column, number);
        }
    };
    auto putText = [&](qlong row, qshort column, const char* text) {
        EXTfldval cell;
        cell.setChar(valuetest::text(text), 0);
        expected.putColVal(row, column, cell);
    };
    expected.insertRow(0, nullptr, 0);
    putNumbers(1, 1, 7);
    expected.insertRow(0, nullptr, 0);
    putNumbers(2, 1, 1);
    putText(2, 4, kToken);
    const char* const parameters[][2] = { { "WebServerUrl", "127.0.0.1:8080" }, { "vimoxlibrary", "shop" },
        { "VimoxClass", "wOrders" }, { "wndinst", "7" } };
    for (const auto& [name, value] : parameters) {
        const qlong row = expected.rowCnt() + 1;
        expected.insertRow(0, nullptr, 0);
        putNumbers(row, 1, 1);
        putText(row, 2, name);
        putText(row, 3, value);
    }
    expected.insertRow(0, nullptr, 0);
    putNumbers(7, 1, 2);
    for (qlong row = 8; row <= sent.rows(); ++row) {
        expected.insertRow(0, nullptr, 0);
        putNumbers(row, 1, 7);
    }
    Bytes bytes(static_cast<size_t>(expected.getBinLen()));
    expected.getBinary(bytes.data());
    expected = qnil;
    EXPECT_EQ(call->bytes, bytes);
}

TEST_F(FormCacheTest, ShortenedFormWithoutItsEntryFileFailsAndDropsTheEntry)
{
    FakeHost& first = newHost();
    respond(connect(first), fullResult());
    FakeHost& second = newHost();
    tTULBinst* b = connect(second);
    ASSERT_EQ(sentRow2(second), kToken);
    // Removed from outside after the request went.
    fs::remove(cacheFolder() / "1.fca");
    respond(b, shortResult());
    EXPECT_EQ(b->exchange().lastError, cTULBerrUnreadableResult);
    EXPECT_EQ(b->forms().front(), nullptr);
    EXPECT_EQ(readIndex(), (std::vector<std::pair<std::string, qlong>> { { "", 0 } }));

    // The next connect asks for the whole form.
    FakeHost& third = newHost();
    connect(third);
    EXPECT_EQ(sentRow2(third), "");
}

// The folder is checked once per process; removed from outside while the
// process runs, it is made again, owner-only, at the next open.
TEST_F(FormCacheTest, FolderRemovedWhileRunningIsMadeAgain)
{
    FakeHost& first = newHost();
    respond(connect(first), fullResult());
    ASSERT_EQ(readIndex().size(), 1u);
    fs::remove_all(cacheFolder());

    FakeHost& second = newHost();
    tTULBinst* b = connect(second);
    EXPECT_EQ(sentRow2(second), "");
    respond(b, fullResult());
    ASSERT_EQ(b->exchange().lastError, 0);
    EXPECT_EQ(readIndex(),
        (std::vector<std::pair<std::string, qlong>> {
            { kClassKey, static_cast<qlong>(fs::file_size(cacheFolder() / "1.fca")) } }));
    struct stat info { };
    ASSERT_EQ(::stat(cacheFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((cacheFolder() / "index.fci").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FormCacheTest, UnreadableResultIsAnErrorAndKeepsTheEntry)
{
    FakeHost& first = newHost();
    respond(connect(first), fullResult());
    const Bytes stored = readFile(cacheFolder() / "1.fca");
    FakeHost& second = newHost();
    tTULBinst* b = connect(second);
    Bytes garbled = resultBytes(fullResult());
    garbled.resize(garbled.size() / 2);
    TULB_CommsResult(b, cTULBmessConnectResult, garbled.data(), static_cast<qlong>(garbled.size()), nullptr);
    EXPECT_EQ(b->exchange().lastError, cTULBerrUnreadableResult);
    EXPECT_EQ(readFile(cacheFolder() / "1.fca"), stored);
    EXPECT_EQ(readIndex().size(), 1u);
    EXPECT_EQ(readIndex()[0].first, kClassKey);
}

// Eviction: just over 100 MB recorded evicts the oldest other entry, whose
// line the store then reuses; the years 2047 and 2048 differ in the low
// byte of the year the wrong way round for a byte-wise comparison.
TEST_F(FormCacheTest, OverTheLimitTheOldestOtherEntryIsEvictedAndItsLineReused)
{
    struct Case {
        const char* name;
        std::vector<IndexLine> lines;
        std::vector<std::string> keysAfter; // index keys after the connect and its store
        std::vector<bool> filesAfter; // n.fca present for lines 1..n
    };
    const qlong half = 52428800;
    const std::vector<Case> cases = {
        { "2047 older than 2048", { { "b", 2048, half }, { "a", 2047, half + 1 } }, { "b", kClassKey },
            { true, true } },
        { "at the limit nothing goes", { { "b", 2048, half }, { "a", 2047, half } }, { "b", "a", kClassKey },
            { true, true, true } },
        { "own entry is never the candidate", { { kClassKey, 2001, half }, { "a", 2047, half + 1 } }, { kClassKey, "" },
            { true, false } },
        { "entries from the future are kept", { { "b", 2060, half }, { "a", 2061, half + 1 } }, { "b", "a", kClassKey },
            { true, true, true } },
        { "highest free line is reused", { { "", 0, 0 }, { "b", 2048, 10 }, { "", 0, 0 } }, { "", "b", kClassKey },
            { false, true, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cacheFolder());
        fs::create_directories(cacheFolder());
        writeFile(cacheFolder() / "index.fci", indexBytes(c.lines));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            if (!c.lines[i].key.empty())
                writeFile(cacheFolder() / (std::to_string(i + 1) + ".fca"), Bytes { 1, 2, 3 });
        }
        // 2050-01-01 UTC.
        vxClockSetManual(1000, 2524608000000LL);
        vxClockSetTimeZone(0, reinterpret_cast<LPCWSTR>(u"UTC"));
        FakeHost& host = newHost();
        tTULBinst* inst = connect(host);
        respond(inst, fullResult());
        EXPECT_EQ(inst->exchange().lastError, 0);
        std::vector<std::string> keys;
        for (const auto& line : readIndex())
            keys.push_back(line.first);
        EXPECT_EQ(keys, c.keysAfter);
        for (size_t i = 0; i < c.filesAfter.size(); ++i)
            EXPECT_EQ(fs::exists(cacheFolder() / (std::to_string(i + 1) + ".fca")), c.filesAfter[i])
                << "line " << i + 1;
        vxClockSetReal();
    }
}

// The entry this process stored at one exchange counts towards the limit at
// the next open of the index it kept: the other entries alone stay under the
// limit by less than the stored result, and with it the oldest other goes.
TEST_F(FormCacheTest, EntryStoredHereCountsTowardsTheLimitAtTheNextOpen)
{
    const qlong half = 52428800;
    fs::create_directories(cacheFolder());
    writeFile(cacheFolder() / "index.fci", indexBytes({ { "a", 2047, half }, { "b", 2048, half - 10 } }));
    writeFile(cacheFolder() / "1.fca", Bytes { 1, 2, 3 });
    writeFile(cacheFolder() / "2.fca", Bytes { 1, 2, 3 });
    vxClockSetManual(1000, 2524608000000LL);
    vxClockSetTimeZone(0, reinterpret_cast<LPCWSTR>(u"UTC"));
    const auto keys = [] {
        std::vector<std::string> found;
        for (const auto& line : readIndex())
            found.push_back(line.first);
        return found;
    };

    respond(connect(newHost()), fullResult());
    ASSERT_EQ(keys(), (std::vector<std::string> { "a", "b", kClassKey }));
    ASSERT_GT(fs::file_size(cacheFolder() / "3.fca"), 10u);
    connect(newHost());
    EXPECT_EQ(keys(), (std::vector<std::string> { "", "b", kClassKey }));
    EXPECT_FALSE(fs::exists(cacheFolder() / "1.fca"));
    EXPECT_TRUE(fs::exists(cacheFolder() / "2.fca"));
}

TEST_F(FormCacheTest, FileHeldElsewhereIsRetriedOnTheClockThenGivenUp)
{
    vxClockSetManual(1000, 2524608000000LL);
    // Held for the first two tries: the cache waits and then works.
    FakeHost& first = newHost();
    tTULBinst* a = connect(first);
    const DWORD before = GetTickCount();
    vxFaultArm(VX_FAULT_FILE, 1, FALSE);
    respond(a, fullResult());
    vxFaultDisarmAll();
    EXPECT_GE(GetTickCount() - before, 1000u);
    EXPECT_EQ(readIndex().size(), 1u);

    // Held for good: five retries a second apart, then the cache is inert
    // and the protocol goes on without it. The result is read and then
    // stored through the same open: one open, given up after 5 s.
    fs::remove_all(cacheFolder());
    FakeHost& second = newHost();
    tTULBinst* b = connect(second);
    const DWORD start = GetTickCount();
    vxFaultArm(VX_FAULT_FILE, 1, TRUE);
    respond(b, fullResult());
    vxFaultDisarmAll();
    EXPECT_EQ(GetTickCount() - start, 5000u);
    EXPECT_EQ(b->exchange().lastError, 0);
    EXPECT_NE(b->forms().front(), nullptr);
    EXPECT_TRUE(readIndex().empty());
}

// The index stays in memory from one exchange to the next only while the
// file holds the bytes this process last read or wrote: another process's
// rewrite in place that keeps the file's size and time stamps is still read.
TEST_F(FormCacheTest, IndexRewrittenElsewhereWithItsSizeAndTimesKeptIsReadAgain)
{
    respond(connect(newHost()), fullResult());
    const fs::path index = cacheFolder() / "index.fci";
    const Bytes stored = readFile(index);
    // The same index with the entry under another key of the same length.
    Bytes other = stored;
    const std::string port = "8080";
    const auto at = std::search(other.begin(), other.end(), port.begin(), port.end());
    ASSERT_NE(at, other.end());
    *(at + 3) = '1';
    struct stat before { };
    ASSERT_EQ(::stat(index.c_str(), &before), 0);
    const auto rewriteInPlace = [&](const Bytes& bytes) {
        {
            std::fstream out(index, std::ios::binary | std::ios::in | std::ios::out);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const timespec times[2] = { before.st_atim, before.st_mtim };
        ASSERT_EQ(::utimensat(AT_FDCWD, index.c_str(), times, 0), 0);
        struct stat after { };
        ASSERT_EQ(::stat(index.c_str(), &after), 0);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_ino, before.st_ino);
    };

    rewriteInPlace(other);
    FakeHost& second = newHost();
    connect(second);
    EXPECT_EQ(sentRow2(second), "");
    rewriteInPlace(stored);
    FakeHost& third = newHost();
    connect(third);
    EXPECT_EQ(sentRow2(third), kToken);
}

// The index kept in memory gives the cache of an index read afresh: a run
// of exchanges leaves the same files, byte for byte, whether the index is
// kept from one exchange to the next or read from its file before each.
TEST_F(FormCacheTest, KeptIndexLeavesTheFilesOfAnIndexReadAfreshAtEachExchange)
{
    const auto fullAnswer = [&] { respond(connect(newHost()), fullResult()); };
    const auto shortAnswer = [&] { respond(connect(newHost()), shortResult()); };
    const auto shortAnswerWithoutEntryFile = [&] {
        tTULBinst* inst = connect(newHost());
        fs::remove(cacheFolder() / "1.fca");
        respond(inst, shortResult());
    };
    // Stored, completed and stored again, dropped, stored on the freed line,
    // completed again.
    const std::vector<std::function<void()>> steps
        = { fullAnswer, shortAnswer, shortAnswerWithoutEntryFile, fullAnswer, shortAnswer };
    using Files = std::vector<Bytes>;
    const auto run = [&](bool readAfresh) {
        fs::remove_all(cacheFolder());
        std::vector<Files> after;
        for (size_t step = 0; step < steps.size(); ++step) {
            vxClockSetManual(1000, 2524608000000LL + static_cast<int64_t>(step) * 60000);
            vxClockSetTimeZone(0, reinterpret_cast<LPCWSTR>(u"UTC"));
            const fs::path index = cacheFolder() / "index.fci";
            if (readAfresh && fs::exists(index)) {
                // Another process changes the index and puts it back while
                // this one opens it in between: the copy kept from the last
                // exchange no longer matches, and the step reads the file.
                const Bytes bytes = readFile(index);
                Bytes changed = bytes;
                changed.push_back(0);
                writeFile(index, changed);
                connect(newHost());
                writeFile(index, bytes);
            }
            steps[step]();
            after.push_back({ readFile(index), readFile(cacheFolder() / "1.fca") });
        }
        vxClockSetReal();
        return after;
    };
    const std::vector<Files> kept = run(false);
    const std::vector<Files> afresh = run(true);
    ASSERT_EQ(kept.size(), afresh.size());
    for (size_t step = 0; step < kept.size(); ++step) {
        SCOPED_TRACE(step);
        EXPECT_FALSE(kept[step][0].empty());
        EXPECT_EQ(kept[step], afresh[step]);
    }
    EXPECT_EQ(readIndex(),
        (std::vector<std::pair<std::string, qlong>> {
            { kClassKey, static_cast<qlong>(fs::file_size(cacheFolder() / "1.fca")) } }));
}

// A result of four columns: its form row has no variable definitions.
Bytes narrowResult(qlong formCode)
{
    EXTqlist list(listOrdinary);
    for (int column = 0; column < 4; ++column)
        list.addCol(fftNone, 0, 0, nullptr);
    const ResultRows rows { { 1, 5, 6 }, { 2, {}, {}, std::string(kToken) },
        formCode == 4 ? std::vector<Cell> { 4, 3, formDefinition(210) } : std::vector<Cell> { -4, 3 } };
    for (size_t r = 0; r < rows.size(); ++r) {
        list.insertRow(0, nullptr, 0);
        for (size_t c = 0; c < rows[r].size(); ++c)
            putCell(list, static_cast<qlong>(r + 1), static_cast<qshort>(c + 1), rows[r][c]);
    }
    Bytes bytes(static_cast<size_t>(list.getBinLen()));
    list.getBinary(bytes.data());
    list = qnil;
    return bytes;
}

TEST_F(FormCacheTest, StoredFormRowWithoutVariableDefinitionsStillCompletesAShortenedOne)
{
    FakeHost& first = newHost();
    tTULBinst* a = connect(first);
    Bytes full = narrowResult(4);
    TULB_CommsResult(a, cTULBmessConnectResult, full.data(), static_cast<qlong>(full.size()), nullptr);
    ASSERT_NE(a->forms().front(), nullptr);
    FakeHost& second = newHost();
    tTULBinst* b = connect(second);
    ASSERT_EQ(sentRow2(second), kToken);
    Bytes shortened = narrowResult(-4);
    TULB_CommsResult(b, cTULBmessConnectResult, shortened.data(), static_cast<qlong>(shortened.size()), nullptr);
    EXPECT_EQ(b->exchange().lastError, 0);
    EXPECT_NE(b->forms().front(), nullptr);
}

} // namespace
