// The printing control through the runtime's real loader and the component
// test host: its tables and texts, the report reader's error codes through
// $action 1, and printing through the spooler stand-in (sheets, job lines,
// the PDF, page ranges, trays, page setups, the job setup dialog), with
// report bytes made by a test report builder.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "golden_image.h"
#include "handles/handle.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/held_input.h"
#include "testsupport/property_cases.h"
#include "tulbgui/pictures.h"
#include "tulbmain/component_object.h"
#include "tulbmain/crb.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "vx/clock.h"
#include "vx/data_folder.h"
#include "vx/modal_ui.h"
#include "vx/scripted_ui.h"
#include "vx/win_gdi.h"
#include "vx/win_metafile.h"
#include "vx/win_print.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr qlong kAction = 3001;
constexpr qlong kReportData = 3002;
constexpr qlong kShowToolbar = 3003;
constexpr qlong kShowStatusbar = 3004;
constexpr qlong kShowHScroll = 3005;
constexpr qlong kShowVScroll = 3006;
constexpr qlong kReportTitle = 3007;
constexpr qlong kZoomOn = 3008;
constexpr qlong kNoJobSetup = 3009;
constexpr qlong kReportDataLen = 3010;

// ---- the test report builder

struct TestItem {
    int kind = 2;
    int options = 0;
    int page = 1;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::u32string text;
    Bytes picture;
    int fillPattern = 15;
    uint32_t fillBack = 0xFFFFFF;
    uint32_t fillFore = 0;
    int penStyle = 0, penWidth = 0, penPattern = 15;
    uint32_t penColour = 0;
    int font = 0, fontSize = 10;
    uint32_t textColour = 0;
    int justification = 0;
};

struct TestPage {
    int extraParts = 0;
    int setupRow = 0;
    std::vector<TestItem> items;
    bool emptyItemList = false;
};

struct TestSetup {
    int fields = 0, orientation = 1, paper = 1, length = 0, width = 0, copies = 1;
};

void addColumns(EXTqlist& list, const std::vector<ffttype>& types)
{
    for (ffttype type : types) {
        str31 name;
        list.addCol(type, 0, type == fftCharacter ? 10000 : 0, &name);
    }
}

void putLong(EXTqlist& list, qlong row, qshort column, qlong value)
{
    EXTfldval cell;
    cell.setLong(value);
    list.putColVal(row, column, cell);
}

Bytes flatten(EXTqlist& list)
{
    Bytes out(static_cast<size_t>(list.getBinLen()));
    list.getBinary(out.data());
    return out;
}

Bytes itemList(const std::vector<TestItem>& items)
{
    EXTqlist list(listOrdinary);
    std::vector<ffttype> types(24, fftInteger);
    types[11] = fftNone;
    types[17] = fftRow;
    addColumns(list, types);
    for (const TestItem& item : items) {
        const qlong row = list.insertRow(0, nullptr, 0);
        const qlong values[]
            = { 0, item.kind, item.options, 2, 0, 1, item.page, item.left, item.top, item.right, item.bottom };
        for (qshort c = 1; c <= 11; ++c)
            putLong(list, row, c, values[c - 1]);
        EXTfldval text;
        if (item.kind == 52) {
            text.setBinary(fftBinary, item.picture.data(), static_cast<qlong>(item.picture.size()), 0);
        } else {
            std::vector<qulong> chars(item.text.begin(), item.text.end());
            text.setChar(chars.data(), static_cast<qlong>(chars.size()));
        }
        list.putColVal(row, 12, text);
        putLong(list, row, 15, item.fillPattern);
        putLong(list, row, 16, static_cast<qlong>(item.fillBack));
        putLong(list, row, 17, static_cast<qlong>(item.fillFore));
        // The pen is a row value, as the server stores it.
        crbtype* pen = CRBcreate();
        CRBsetLong(pen, 1, item.penStyle);
        CRBsetLong(pen, 2, item.penWidth);
        CRBsetLong(pen, 3, item.penPattern);
        CRBsetLong(pen, 4, static_cast<qlong>(item.penColour));
        for (qshort c = 5; c <= 8; ++c)
            CRBsetLong(pen, c, 0);
        EXTfldval penCell;
        penCell.setCrbRef(pen, qtrue);
        list.putColVal(row, 18, penCell);
        putLong(list, row, 19, item.font);
        putLong(list, row, 20, item.fontSize);
        putLong(list, row, 21, static_cast<qlong>(item.textColour));
        putLong(list, row, 23, item.justification);
    }
    Bytes out = flatten(list);
    list = qnil;
    return out;
}

void putSetup(EXTqlist& list, qlong row, const TestSetup& setup)
{
    const qlong values[]
        = { setup.fields, setup.orientation, setup.paper, setup.length, setup.width, 100, 100, setup.copies };
    for (qshort c = 2; c <= 9; ++c)
        putLong(list, row, c, values[c - 2]);
}

struct ReportOptions {
    bool pageFrames = false;
    TestSetup settings;
    std::vector<TestSetup> setups;
    bool withFontList = true;
};

// "PRI2", the offset of the page list, the item lists, the page list.
Bytes buildReport(const std::vector<TestPage>& pages, const ReportOptions& options = {})
{
    Bytes body;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const TestPage& page : pages) {
        const Bytes items = itemList(page.items);
        ranges.emplace_back(8 + body.size(), page.emptyItemList ? 0 : items.size());
        body.insert(body.end(), items.begin(), items.end());
    }
    EXTqlist list(listOrdinary);
    std::vector<ffttype> types(27, fftInteger);
    types[15] = fftList;
    types[16] = fftList;
    addColumns(list, types);
    for (size_t i = 0; i < pages.size(); ++i) {
        const qlong row = list.insertRow(0, nullptr, 0);
        putLong(list, row, 2, pages[i].extraParts);
        putLong(list, row, 4, static_cast<qlong>(ranges[i].first));
        putLong(list, row, 5, static_cast<qlong>(ranges[i].second));
        // Areas 1-5: the whole page, 200 x 280 mm.
        for (qshort area = 0; area < 5; ++area) {
            putLong(list, row, static_cast<qshort>(9 + area * 4), 199999);
            putLong(list, row, static_cast<qshort>(10 + area * 4), 279999);
        }
        putLong(list, row, 27, pages[i].setupRow);
    }
    const qlong settings = list.insertRow(0, nullptr, 0);
    putSetup(list, settings, options.settings);
    if (options.withFontList) {
        EXTqlist fonts(listOrdinary);
        addColumns(fonts, { fftInteger, fftInteger, fftList });
        EXTfldval cell;
        cell.setList(&fonts, qtrue);
        list.putColVal(settings, 16, cell);
    }
    putLong(list, settings, 18, options.pageFrames ? 1 : 0);
    EXTqlist setups(listOrdinary);
    addColumns(setups, std::vector<ffttype>(9, fftInteger));
    for (const TestSetup& setup : options.setups)
        putSetup(setups, setups.insertRow(0, nullptr, 0), setup);
    EXTfldval setupCell;
    setupCell.setList(&setups, qtrue);
    list.putColVal(settings, 17, setupCell);
    const Bytes pageList = flatten(list);
    list = qnil;
    Bytes out { 'P', 'R', 'I', '2' };
    const uint32_t offset = static_cast<uint32_t>(8 + body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(offset >> shift));
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), pageList.begin(), pageList.end());
    return out;
}

Bytes compress(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

std::vector<TestPage> plainPages(int count)
{
    std::vector<TestPage> pages(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TestItem item;
        item.kind = 2;
        item.page = i + 1;
        item.left = 10000;
        item.top = 10000;
        item.right = 30000;
        item.bottom = 30000;
        item.fillPattern = 0;
        item.fillBack = 0xFFFFFF;
        item.fillFore = 0x000000;
        pages[static_cast<size_t>(i)].items.push_back(item);
    }
    return pages;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string field(const std::string& line, const std::string& key)
{
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        if (word == key) {
            std::string value;
            in >> value;
            return value;
        }
    }
    return {};
}

class PlintorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxClockSetManual(100000, 0);
        vxScriptClearAnswers(0);
        vxScriptedUiLogClear();
        WriteProfileStringW(u"windows", u"device", u"TestPrinter,vxspool,SPOOL1");
        WriteProfileStringW(u"PrinterPorts", u"TestPrinter", u"vxspool,SPOOL1");
        WriteProfileStringW(u"Printer TestPrinter", u"Resolution", u"150");
        WriteProfileStringW(u"Printer TestPrinter", u"Trays", u"Upper:15,Lower:16");
        m_field = std::make_unique<HostedField>(m_session, "plintor", "Printing Control", 1);
        ASSERT_TRUE(m_field->create(10, 10, 300, 200));
        m_session.pump();
    }
    void TearDown() override
    {
        m_field.reset();
        vxClockSetReal();
    }

    void setData(const Bytes& data)
    {
        EXTfldval value;
        value.setBinary(fftBinary, data.data(), static_cast<qlong>(data.size()), 0);
        vxComponentHost()->setPropertyById(m_field->componentLink(), m_field->window(), kReportData, value);
    }

    // Runs $action 1 and answers the codes of the PrintError events, 0 for
    // PrintComplete.
    std::vector<int> print(bool noJobSetup = true)
    {
        m_field->clearEvents();
        m_field->setProperty(kNoJobSetup, qlong { noJobSetup ? 1 : 0 });
        m_field->setProperty(kAction, qlong { 1 });
        std::vector<int> codes;
        for (const auto& event : m_field->events()) {
            if (event.id == 2001)
                codes.push_back(0);
            else if (event.id == 2002 && !event.parameters.empty()) {
                codes.push_back(std::stoi(event.parameters[0].second));
                m_lastErrorText = event.parameters.size() > 1 ? event.parameters[1].second : "";
            }
        }
        return codes;
    }

    static std::string lastFolder()
    {
        char buffer[1024];
        vxSpoolLastJobFolder(buffer, sizeof(buffer));
        return buffer;
    }

    static std::vector<std::string> jobLines() { return lines(readFile(lastFolder() + "/job.txt")); }

    static std::vector<int> printedPages()
    {
        std::vector<int> pages;
        for (const std::string& line : jobLines())
            if (line.rfind("sheet ", 0) == 0)
                pages.push_back(std::stoi(field(line, "page")));
        return pages;
    }

    HostSession m_session { 400, 300 };
    std::unique_ptr<HostedField> m_field;
    std::string m_lastErrorText;
};

} // namespace

TEST_F(PlintorTest, TablesAndTexts)
{
    tTULBlib* record = m_field->componentLink()->library();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->objects.size(), 1u);
    EXTqlist properties(record->objects[0]->properties);
    EXPECT_EQ(properties.rowCnt(), 33);
    EXTqlist events(record->objects[0]->events);
    EXPECT_EQ(events.rowCnt(), 2);
    EXPECT_EQ(record->objects[0]->compId, 1002);
    EXPECT_EQ(record->flags & 13u, 13u) << "ECM_CONNECT answers 13";
    EXTCompInfo info {};
    info.compId = 0;
    EXPECT_NE(record->proc(nullptr, ECM_GETCONSTNAME, 0, 0, &info), 0);
    tag_EXTParamInfo* table = ECOfindParamNum(&info, 0);
    ASSERT_NE(table, nullptr);
    EXTfldval tableValue(table->value);
    EXTqlist constants;
    tableValue.getList(&constants, qfalse);
    EXPECT_EQ(constants.rowCnt(), 4);
    ECOmemoryDeletion(&info);
    EXPECT_EQ(m_field->getProperty(3378), "Print");
    EXPECT_EQ(m_field->getProperty(3393), "Job Setup");
    EXPECT_TRUE(m_field->setProperty(3378, std::u32string(U"Drucken")));
    EXPECT_EQ(m_field->getProperty(3378), "Drucken");
}

// Each property as the runtime and the inspector ask it: every id may be
// assigned, set answers 1 when it has no value, and what set and get answer
// for a value. The texts 3369 to 3377 are kept though the table does not
// list them; an id the control does not keep is refused.
TEST_F(PlintorTest, EachPropertyAssignsAndAnswers)
{
    auto ask = [&](qlong message, qlong id) { return testsupport::askProperty(*m_field, message, id); };
    struct Case {
        qlong id;
        componenthost::PropertyValue value;
        bool sets;
        std::string after;
    } cases[] = {
        { -464, qlong { 5 }, true, "5" },
        { -416, qlong { 6 }, true, "6" },
        { -417, qlong { 3 }, true, "3" },
        { kShowToolbar, qlong { 0 }, true, "NO" },
        { kShowStatusbar, qlong { 0 }, true, "NO" },
        { kShowHScroll, qlong { 0 }, true, "NO" },
        { kShowVScroll, qlong { 2 }, true, "YES" },
        { kReportTitle, std::u32string(U"Sales"), true, "Sales" },
        { kZoomOn, qlong { 1 }, true, "YES" },
        { kNoJobSetup, qlong { 1 }, true, "YES" },
        { kReportDataLen, qlong { 77 }, true, "77" },
        { 3370, std::u32string(U"Zehn"), true, "Zehn" },
        { 3364, std::u32string(U"x"), false, "(none)" },
        { 4000, qlong { 1 }, false, "(none)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ask(ECM_CANASSIGNPROPERTY, c.id), 1);
        EXPECT_EQ(ask(ECM_SETPROPERTY, c.id), 1);
        EXPECT_EQ(m_field->setProperty(c.id, c.value), c.sets);
        EXPECT_EQ(m_field->getProperty(c.id), c.after);
    }
    EXPECT_EQ(m_field->getProperty(kAction), "0");
}

TEST_F(PlintorTest, EmptyTextDuringPropertyLoadKeepsTheDefault)
{
    HostedField field(m_session, "plintor", "Printing Control", 2);
    field.storeProperty(3378, std::u32string());
    ASSERT_TRUE(field.create(10, 220, 100, 50));
    EXPECT_EQ(field.getProperty(3378), "Print");
}

TEST_F(PlintorTest, ReaderErrorCodes)
{
    const Bytes good = buildReport(plainPages(2));
    std::vector<TestPage> emptyItems = plainPages(2);
    emptyItems[1].emptyItemList = true;
    ReportOptions noFonts;
    noFonts.withFontList = false;
    struct Case {
        const char* name;
        Bytes data;
        qlong declared;
        int code;
    } cases[] = {
        { "no header", Bytes { 'X', 'Y', 'Z', 'W', 0, 0, 0, 8, 1, 2 }, 0, 6 },
        { "offset outside", Bytes { 'P', 'R', 'I', '2', 0, 0, 1, 0, 1, 2 }, 0, 6 },
        { "zlib, too short a length", compress(good), static_cast<qlong>(good.size() - 10), 6 },
        { "item list of length 0", buildReport(emptyItems), 0, 6 },
        { "no font list", buildReport(plainPages(1), noFonts), 0, 22 },
        { "declared length over the cap", compress(good), 65 * 1024 * 1024, 22 },
        { "zlib, right length", compress(good), static_cast<qlong>(good.size()), 0 },
    };
    for (const Case& c : cases) {
        const std::string before = lastFolder();
        setData(c.data);
        m_field->setProperty(kReportDataLen, c.declared);
        EXPECT_EQ(print(), std::vector<int> { c.code }) << c.name;
        if (c.code == 6) {
            EXPECT_EQ(m_lastErrorText, "Invalid report data.") << c.name;
            EXPECT_EQ(lastFolder(), before) << c.name << ": nothing is spooled";
        }
    }
}

TEST_F(PlintorTest, SpoolsSheetsJobLinesAndPdf)
{
    std::vector<TestPage> pages = plainPages(3);
    pages[1].extraParts = 1;
    setData(buildReport(pages));
    m_field->setProperty(kReportTitle, std::u32string(U"Sales"));
    EXPECT_EQ(print(), std::vector<int> { 0 });
    const std::vector<std::string> job = jobLines();
    ASSERT_EQ(job.size(), 6u);
    EXPECT_EQ(job.front(), "document Sales");
    EXPECT_EQ(job.back(), "closed");
    EXPECT_EQ(printedPages(), (std::vector<int> { 1, 2, 2, 3 }));
    EXPECT_EQ(field(job[2], "part"), "1");
    EXPECT_EQ(field(job[3], "part"), "2");
    const std::string pdf = readFile(lastFolder() + "/job.pdf");
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    size_t count = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        count += pdf.compare(at, 12, "/Type /Pages") != 0;
    EXPECT_EQ(count, 4u);
    // The square of the first page, 10 mm to 30 mm, covers pixels 59 to
    // 176 at 150 dpi.
    HDC dc = CreateCompatibleDC(nullptr);
    const std::string path = lastFolder() + "/sheet-1.png";
    const std::u16string wide(path.begin(), path.end());
    HBITMAP sheet = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(wide.c_str()));
    ASSERT_NE(sheet, nullptr);
    HGDIOBJ old = SelectObject(dc, sheet);
    EXPECT_EQ(GetPixel(dc, 59, 59) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc, 176, 176) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc, 58, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dc, 177, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dc, 100, 177) & 0xFFFFFF, 0xFFFFFFu);
    SelectObject(dc, old);
    DeleteObject(sheet);
    DeleteDC(dc);
}

// A spool the disk cannot hold: the print raises PrintError with "Buffer
// file write error." (never PrintComplete), and no part of the job stays in
// the spool; once there is room again the same report prints.
TEST_F(PlintorTest, AJobTheDiskCannotHoldFailsAndLeavesNothing)
{
    setData(buildReport(plainPages(2)));
    m_field->setProperty(kReportTitle, std::u32string(U"Sales"));
    const std::string spool = std::string(vxDataFolder()) + "/spool";
    auto jobs = [&] {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(spool, ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(print(), std::vector<int> { 0 });
    const std::vector<std::string> before = jobs();
    {
        // Room for the job log's first line, not for a sheet's picture.
        testsupport::FileSizeLimit full(256);
        ASSERT_TRUE(full.applied());
        EXPECT_EQ(print(), std::vector<int> { 25 });
    }
    EXPECT_EQ(m_lastErrorText, "Buffer file write error.");
    EXPECT_EQ(jobs(), before) << "no job left in " << spool;
    EXPECT_EQ(print(), std::vector<int> { 0 });
    EXPECT_EQ(printedPages(), (std::vector<int> { 1, 2 }));
}

TEST_F(PlintorTest, PageRanges)
{
    setData(buildReport(plainPages(7)));
    struct Case {
        const char16_t* range;
        std::vector<int> pages;
        int code = 0;
    } cases[] = {
        { u"5-3", { 5, 4, 3 } },
        { u"o1-6", { 1, 3, 5 } },
        { u"e1-6", { 2, 4, 6 } },
        { u"1-3, 5", { 1, 2, 3, 5 } },
        { u"6-20", { 6, 7 } },
        // A page below 1 is not cut to page 1: the pages before it print,
        // then the job fails with "Buffer file read error.".
        { u"2, 0", { 2 }, 24 },
        { u"0-2", {}, 24 },
    };
    for (const Case& c : cases) {
        std::u16string answer = u"pages=";
        answer += c.range;
        vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, reinterpret_cast<LPCWSTR>(answer.c_str()));
        EXPECT_EQ(print(false), std::vector<int> { c.code });
        EXPECT_EQ(printedPages(), c.pages);
    }
    EXPECT_EQ(m_lastErrorText, "Buffer file read error.");
}

TEST_F(PlintorTest, JobSetupDialog)
{
    setData(buildReport(plainPages(3)));
    vxScriptAnswer(VX_UI_JOB_SETUP, IDCANCEL, nullptr);
    EXPECT_EQ(print(false), std::vector<int> { 23 });
    EXPECT_EQ(m_lastErrorText, "Printing aborted by user.");
    ASSERT_GE(vxScriptedUiLogCount(), 1u);
    VxShownDialog shown {};
    vxScriptedUiLogEntry(vxScriptedUiLogCount() - 1, &shown);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(shown.caption)), u"Job Setup");

    // Trays: the first sheet from the first-page tray, later ones from the
    // other; copies 0 and 1000 are ignored.
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"first=16;other=15;copies=0");
    EXPECT_EQ(print(false), std::vector<int> { 0 });
    std::vector<std::string> job = jobLines();
    ASSERT_EQ(job.size(), 5u);
    EXPECT_EQ(field(job[1], "tray"), "16");
    EXPECT_EQ(field(job[2], "tray"), "15");
    EXPECT_EQ(field(job[3], "tray"), "15");
    EXPECT_EQ(field(job[1], "copies"), "1");
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"copies=1000");
    EXPECT_EQ(print(false), std::vector<int> { 0 });
    EXPECT_EQ(field(jobLines()[1], "copies"), "1");
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"copies=3");
    EXPECT_EQ(print(false), std::vector<int> { 0 });
    EXPECT_EQ(field(jobLines()[1], "copies"), "3");

    // Properties opens the printer's own dialog, named from the printer's
    // information, on the current settings with the dialog's copies; OK
    // or Cancel there, the job goes on with them.
    for (const int result : { IDOK, IDCANCEL }) {
        vxScriptedUiLogClear();
        vxScriptAnswer(VX_UI_PRINT, result, nullptr);
        vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"properties=1;copies=2");
        EXPECT_EQ(print(false), std::vector<int> { 0 }) << result;
        EXPECT_EQ(field(jobLines()[1], "copies"), "2") << result;
        bool prompted = false;
        for (UINT i = 0; i < vxScriptedUiLogCount(); ++i) {
            VxShownDialog entry {};
            vxScriptedUiLogEntry(i, &entry);
            if (entry.kind != VX_UI_PRINT)
                continue;
            prompted = true;
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(entry.caption)), u"TestPrinter");
            EXPECT_EQ(entry.flags, static_cast<UINT>(DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER));
            EXPECT_EQ(entry.result, result);
        }
        EXPECT_TRUE(prompted) << result;
    }
}

namespace {

// Answers the dialogs that open on the screen the way a person would:
// fields filled, then a click on a button through the input queue. Each
// call of the wait procedure takes the next action for the open box's
// kind; a box waited on with no action left is ended and noted.
struct ScreenAnswers {
    struct Action {
        std::string kind; // the start of the box's description
        std::vector<std::pair<std::u16string, std::u16string>> fields;
        std::u16string button;
    };
    std::vector<Action> actions;
    size_t next = 0;
    std::vector<std::string> shown;
    bool leftOpen = false;

    static void wait(HWND box, void* context)
    {
        auto* self = static_cast<ScreenAnswers*>(context);
        char text[1024] = {};
        vxModalDescribe(box, text, sizeof(text));
        if (self->next >= self->actions.size() || std::string(text).rfind(self->actions[self->next].kind, 0) != 0) {
            self->leftOpen = true;
            vxModalEnd(box);
            return;
        }
        const Action& action = self->actions[self->next++];
        self->shown.push_back(text);
        for (const auto& [label, value] : action.fields)
            EXPECT_TRUE(vxModalSetField(
                box, reinterpret_cast<LPCWSTR>(label.c_str()), reinterpret_cast<LPCWSTR>(value.c_str())))
                << std::string(label.begin(), label.end());
        RECT button {};
        ASSERT_TRUE(vxModalButtonRect(box, reinterpret_cast<LPCWSTR>(action.button.c_str()), &button));
        vxInputMouseClick((button.left + button.right) / 2, (button.top + button.bottom) / 2, VX_MOUSE_LEFT);
    }
};

} // namespace

TEST_F(PlintorTest, JobSetupOnTheScreenSendsTheChosenPagesCopiesAndOrientationToTheSpooler)
{
    setData(buildReport(plainPages(4)));
    ScreenAnswers answers;
    answers.actions = {
        // Copies and pages, then the printer's own dialog for landscape.
        { "job setup dialog \"Job Setup\"",
            { { u"Number of Copies", u"3" }, { u"page range", u"Pages" }, { u"Pages:", u"2-3" } }, u"Properties..." },
        { "printer properties dialog \"TestPrinter Properties\"", { { u"Orientation", u"Landscape" } }, u"OK" },
        // Back in the job setup, with what was entered before.
        { "job setup dialog", {}, u"OK" },
    };
    vxModalSetHost(ScreenAnswers::wait, &answers);
    const std::vector<int> codes = print(false);
    vxModalSetHost(nullptr, nullptr);
    EXPECT_EQ(codes, std::vector<int> { 0 });
    EXPECT_FALSE(answers.leftOpen);
    EXPECT_EQ(answers.next, answers.actions.size());
    EXPECT_EQ(printedPages(), (std::vector<int> { 2, 3 }));
    const std::vector<std::string> job = jobLines();
    ASSERT_EQ(job.size(), 4u);
    for (size_t sheet = 1; sheet <= 2; ++sheet) {
        EXPECT_EQ(field(job[sheet], "copies"), "3") << job[sheet];
        EXPECT_EQ(field(job[sheet], "orientation"), "2") << job[sheet];
    }

    // Cancel on the screen aborts the job, as a scripted Cancel does.
    answers = {};
    answers.actions = { { "job setup dialog", {}, u"Cancel" } };
    vxModalSetHost(ScreenAnswers::wait, &answers);
    EXPECT_EQ(print(false), std::vector<int> { 23 });
    vxModalSetHost(nullptr, nullptr);
    EXPECT_FALSE(answers.leftOpen);
    // A field the dialog does not have is refused.
    EXPECT_FALSE(vxModalSetField(nullptr, u"Copies", u"2"));
}

TEST_F(PlintorTest, PageSetupChangeResetsBeforeThatSheetOnly)
{
    std::vector<TestPage> pages = plainPages(5);
    for (int i = 0; i < 3; ++i)
        pages[static_cast<size_t>(i)].setupRow = 1;
    pages[3].setupRow = 2;
    pages[4].setupRow = 2;
    ReportOptions options;
    options.setups = { TestSetup { 1, 1, 1, 0, 0, 1 }, TestSetup { 1, 2, 1, 0, 0, 1 } };
    setData(buildReport(pages, options));
    EXPECT_EQ(print(), std::vector<int> { 0 });
    const std::vector<std::string> job = jobLines();
    ASSERT_EQ(job.size(), 7u);
    const char* resets[] = { "0", "0", "0", "1", "0" };
    const char* orientations[] = { "1", "1", "1", "2", "2" };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(field(job[static_cast<size_t>(i) + 1], "reset"), resets[i]) << i;
        EXPECT_EQ(field(job[static_cast<size_t>(i) + 1], "orientation"), orientations[i]) << i;
    }
}

TEST_F(PlintorTest, PageSetupBeyondTheDrawingCapsGivesCode4)
{
    struct Case {
        int width;
        int length;
        int code;
    } cases[] = {
        { 3000000, 3000000, 4 }, // 17717 x 17717 pixels: more memory than a sheet may take
        { 4000000, 100000, 4 }, // beyond 16 bits of tenths of a millimetre
        { 100000, 100000, 0 },
    };
    for (const Case& c : cases) {
        ReportOptions options;
        options.settings = TestSetup { 2 | 4 | 8, 1, 100, c.length, c.width, 1 };
        setData(buildReport(plainPages(1), options));
        EXPECT_EQ(print(), std::vector<int> { c.code }) << c.width << " x " << c.length;
    }
}

TEST_F(PlintorTest, PaperCodeOutsideTheTableIsLetterWithoutTitleNoName)
{
    ReportOptions options;
    options.settings = TestSetup { 2, 1, 300, 0, 0, 1 };
    setData(buildReport(plainPages(1), options));
    EXPECT_EQ(print(), std::vector<int> { 0 });
    const std::vector<std::string> job = jobLines();
    EXPECT_EQ(job.front(), "document ");
    const std::string path = lastFolder() + "/sheet-1.png";
    std::u16string wide(path.begin(), path.end());
    HBITMAP sheet = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(wide.c_str()));
    ASSERT_NE(sheet, nullptr);
    BITMAP info {};
    GetObjectW(sheet, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 1275);
    EXPECT_EQ(info.bmHeight, 1650);
    DeleteObject(sheet);
}

TEST_F(PlintorTest, RaisedLineHasItsLighterTwinOnePixelRightAndDown)
{
    std::vector<TestPage> pages(1);
    TestItem line;
    line.kind = 1;
    line.left = 10000;
    line.top = 50000;
    line.right = 60000;
    line.bottom = 50000;
    line.penStyle = 6;
    line.penWidth = 1;
    line.penPattern = 0;
    line.penColour = 0;
    TestItem unknown = line;
    unknown.kind = 77;
    pages[0].items = { line, unknown };
    setData(buildReport(pages));
    EXPECT_EQ(print(), std::vector<int> { 0 });
    HDC dc = CreateCompatibleDC(nullptr);
    const std::string path = lastFolder() + "/sheet-1.png";
    const std::u16string wide(path.begin(), path.end());
    HBITMAP sheet = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(wide.c_str()));
    ASSERT_NE(sheet, nullptr);
    HGDIOBJ old = SelectObject(dc, sheet);
    // 50 mm is row 295 at 150 dpi; black becomes 1 and then 3 per channel.
    EXPECT_EQ(GetPixel(dc, 100, 295) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetPixel(dc, 101, 296) & 0xFFFFFF, 0x030303u);
    EXPECT_EQ(GetPixel(dc, 100, 294) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(GetPixel(dc, 100, 297) & 0xFFFFFF, 0xFFFFFFu);
    SelectObject(dc, old);
    DeleteObject(sheet);
    DeleteDC(dc);
}

namespace {

// The sheet's pixels as 0xRRGGBB, row by row.
std::vector<uint32_t> sheetPixels(const std::string& path, int& width, int& height)
{
    const std::u16string wide(path.begin(), path.end());
    HBITMAP sheet = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(wide.c_str()));
    std::vector<uint32_t> out;
    width = height = 0;
    if (!sheet)
        return out;
    DIBSECTION info {};
    GetObjectW(sheet, sizeof(info), &info);
    width = info.dsBm.bmWidth;
    height = info.dsBm.bmHeight;
    const auto* bits = static_cast<const uint8_t*>(info.dsBm.bmBits);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(y) * info.dsBm.bmWidthBytes);
        for (int x = 0; x < width; ++x)
            out.push_back(row[x] & 0xFFFFFF);
    }
    DeleteObject(sheet);
    return out;
}

TestItem textItem(int kind, const std::u32string& text, int page)
{
    TestItem item;
    item.kind = kind;
    item.page = page;
    item.text = text;
    item.left = 20000;
    item.top = 20000;
    item.right = 120000;
    item.bottom = 30000;
    item.fontSize = 12;
    return item;
}

} // namespace

TEST_F(PlintorTest, PageNumberTextEqualsTheTextDrawnDirectly)
{
    std::vector<TestPage> withCodes(7);
    std::vector<TestPage> direct(7);
    for (int i = 0; i < 7; ++i) {
        withCodes[static_cast<size_t>(i)].items = { textItem(102, U"Page \x02 of \x01", i + 1) };
        direct[static_cast<size_t>(i)].items = { textItem(101, U"Page 3 of 7", i + 1) };
    }
    int width = 0;
    int height = 0;
    setData(buildReport(withCodes));
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"pages=3");
    ASSERT_EQ(print(false), std::vector<int> { 0 });
    const std::vector<uint32_t> coded = sheetPixels(lastFolder() + "/sheet-1.png", width, height);
    setData(buildReport(direct));
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"pages=3");
    ASSERT_EQ(print(false), std::vector<int> { 0 });
    const std::vector<uint32_t> plain = sheetPixels(lastFolder() + "/sheet-1.png", width, height);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(coded == plain);
    EXPECT_NE(std::count(plain.begin(), plain.end(), 0u), 0) << "the text is drawn";
}

TEST_F(PlintorTest, TextIsClippedToItsRectangleUnlessOptionBit2)
{
    // A 12-point text in a rectangle 1 mm high: clipped, nothing shows
    // below the rectangle's bottom (row 124 at 150 dpi).
    auto darkBelow = [this](int options) {
        std::vector<TestPage> pages(1);
        TestItem item = textItem(101, U"Clipped text", 1);
        item.bottom = 21000;
        item.options = options;
        pages[0].items = { item };
        setData(buildReport(pages));
        EXPECT_EQ(print(), std::vector<int> { 0 });
        int width = 0;
        int height = 0;
        const std::vector<uint32_t> pixels = sheetPixels(lastFolder() + "/sheet-1.png", width, height);
        int dark = 0;
        for (int y = 125; y < 200 && y < height; ++y)
            for (int x = 0; x < width; ++x)
                dark
                    += pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0xFFFFFF;
        return dark;
    };
    EXPECT_EQ(darkBelow(0), 0);
    EXPECT_GT(darkBelow(1 << 2), 0);
    EXPECT_GT(darkBelow(1 << 12), 0);
}

TEST_F(PlintorTest, PrintingAgainWithUnchangedDataReadsNothing)
{
    const Bytes report = buildReport(plainPages(2));
    setData(compress(report));
    m_field->setProperty(kReportDataLen, static_cast<qlong>(report.size()));
    EXPECT_EQ(print(), std::vector<int> { 0 });
    // A wrong length is not used while the kept job prints again ...
    m_field->setProperty(kReportDataLen, qlong { 10 });
    EXPECT_EQ(print(), std::vector<int> { 0 });
    EXPECT_EQ(printedPages(), (std::vector<int> { 1, 2 }));
    // ... but new data is read with it.
    setData(compress(report));
    EXPECT_EQ(print(), std::vector<int> { 6 });
}

// Writes the seeds of the report fuzzer's corpus (run by hand with
// --gtest_also_run_disabled_tests and VX_PLINTOR_CORPUS naming the folder).
TEST_F(PlintorTest, DISABLED_WriteFuzzSeeds)
{
    const char* folder = std::getenv("VX_PLINTOR_CORPUS");
    ASSERT_NE(folder, nullptr);
    auto write = [folder](const std::string& name, uint8_t declared, const Bytes& bytes) {
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out.put(static_cast<char>(declared));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    std::vector<TestPage> pages = plainPages(3);
    pages[1].extraParts = 2;
    TestItem line;
    line.kind = 1;
    line.penStyle = 6;
    line.penWidth = -300;
    line.penPattern = 0;
    line.right = 50000;
    line.bottom = 50000;
    TestItem oval = line;
    oval.kind = 4;
    oval.fillPattern = 0;
    TestItem round = oval;
    round.kind = 3;
    TestItem border = oval;
    border.kind = 5;
    pages[0].items.push_back(line);
    pages[0].items.push_back(oval);
    pages[0].items.push_back(round);
    pages[0].items.push_back(border);
    pages[0].items.push_back(textItem(101, U"Text", 1));
    pages[2].items.push_back(textItem(102, U"Page \x02 of \x01", 3));
    ReportOptions options;
    options.setups = { TestSetup { 3, 2, 9, 0, 0, 1 } };
    pages[2].setupRow = 1;
    const Bytes report = buildReport(pages, options);
    write("report", 0, report);
    const Bytes packed = compress(report);
    write("compressed", static_cast<uint8_t>(report.size() / 4096 + 1), packed);
    write("one_page", 0, buildReport(plainPages(1)));
}

namespace {

// A shared picture of a 4 x 4 bitmap: red and blue halves.
Bytes testPicture()
{
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = -4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    for (int i = 0; i < 16; ++i)
        pixels[i] = (i % 4) < 2 ? 0xFF0000u : 0x0000FFu;
    DeleteDC(dc);
    handle picture;
    Bytes out;
    if (GDIbitmapToColorShared(bitmap, picture, 0) && picture.data())
        out.assign(picture.data(), picture.data() + picture.len());
    picture.setSize(0);
    DeleteObject(bitmap);
    return out;
}

TestItem shape(int kind, int left, int top, int right, int bottom)
{
    TestItem item;
    item.kind = kind;
    item.left = left;
    item.top = top;
    item.right = right;
    item.bottom = bottom;
    item.penWidth = 2;
    item.penPattern = 0;
    item.penColour = 0x000080;
    item.fillPattern = 0;
    item.fillFore = 0x00C0C0;
    item.fillBack = 0xFFFFFF;
    return item;
}

} // namespace

TEST_F(PlintorTest, SheetWithEveryItemKindMatchesItsGoldenPicture)
{
    std::vector<TestPage> pages(2);
    TestItem line = shape(1, 10000, 10000, 90000, 10000);
    TestItem raised = shape(1, 10000, 14000, 90000, 14000);
    raised.penStyle = 6;
    raised.penColour = 0x808080;
    TestItem sunken = shape(1, 10000, 18000, 90000, 18000);
    sunken.penStyle = 7;
    TestItem thick = shape(1, 10000, 22000, 90000, 40000);
    thick.penWidth = -1000;
    TestItem picture = shape(52, 100000, 10000, 140000, 40000);
    picture.picture = testPicture();
    ASSERT_FALSE(picture.picture.empty());
    TestItem styled = textItem(101, U"Styled text", 1);
    styled.top = 90000;
    styled.bottom = 100000;
    TestItem plain = textItem(101, U"Plain text", 1);
    plain.top = 105000;
    plain.bottom = 115000;
    plain.options = 1 << 10;
    plain.textColour = 0x0000FF;
    TestItem numbers = textItem(102, U"Page \x02 of \x01", 1);
    numbers.top = 120000;
    numbers.bottom = 130000;
    numbers.justification = 2;
    TestItem bordered = shape(5, 145000, 45000, 185000, 80000);
    bordered.penStyle = 2;
    pages[0].items = { line, raised, sunken, thick, shape(2, 10000, 45000, 50000, 80000),
        shape(3, 55000, 45000, 95000, 80000), shape(4, 100000, 45000, 140000, 80000), bordered, picture, styled, plain,
        numbers, shape(77, 0, 0, 199999, 279999) };
    setData(buildReport(pages));
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"pages=1");
    ASSERT_EQ(print(false), std::vector<int> { 0 });
    const std::string path = lastFolder() + "/sheet-1.png";
    const std::u16string wide(path.begin(), path.end());
    HBITMAP sheet = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(wide.c_str()));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(golden::matches(sheet, VX_PLINTOR_GOLDEN_DIR, "every_item_kind"));
    DeleteObject(sheet);
}

// Pens stored as row values, as the server stores them: a page frame, a
// frame without fill, a rounded frame, raised and sunken double lines
// (the second line in the lighter colour) and a line without pen.
TEST_F(PlintorTest, SheetWithPensStoredAsRowsMatchesItsGoldenPicture)
{
    std::vector<TestPage> pages(1);
    TestItem pageFrame = shape(2, 0, 0, 199999, 279999);
    pageFrame.fillPattern = 15;
    pageFrame.penWidth = 2;
    pageFrame.penColour = 0xFF0000;
    TestItem frame = shape(2, 10000, 40000, 60000, 80000);
    frame.fillPattern = 15;
    TestItem rounded = shape(3, 70000, 40000, 120000, 80000);
    rounded.fillPattern = 15;
    TestItem raised = shape(1, 10000, 20000, 120000, 20000);
    raised.penStyle = 6;
    raised.penWidth = 1;
    TestItem sunken = shape(1, 10000, 30000, 120000, 30000);
    sunken.penStyle = 7;
    sunken.penWidth = 1;
    TestItem noPen = shape(1, 10000, 90000, 120000, 90000);
    noPen.penPattern = 15;
    pages[0].items = { pageFrame, frame, rounded, raised, sunken, noPen };
    setData(buildReport(pages));
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"pages=1");
    ASSERT_EQ(print(false), std::vector<int> { 0 });
    const std::string path = lastFolder() + "/sheet-1.png";
    const std::u16string wide(path.begin(), path.end());
    HBITMAP sheet = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(wide.c_str()));
    ASSERT_NE(sheet, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, sheet);
    // Down column x = 400 (67.7 mm): the raised line at 20 mm is the pen's
    // colour over its lighter colour (each channel c made (c mod 128) x 2 +
    // 1, twice); no pen at 90 mm draws nothing.
    std::vector<COLORREF> raisedColumn;
    for (int y = 110; y < 130; ++y)
        if ((GetPixel(dc, 400, y) & 0xFFFFFF) != 0xFFFFFF)
            raisedColumn.push_back(GetPixel(dc, 400, y) & 0xFFFFFF);
    EXPECT_EQ(raisedColumn, (std::vector<COLORREF> { 0x000080, 0x030303 }));
    for (int y = 520; y < 545; ++y)
        EXPECT_EQ(GetPixel(dc, 400, y) & 0xFFFFFF, 0xFFFFFFu) << y;
    // The page frame in its colour at the sheet's top-left corner.
    EXPECT_EQ(GetPixel(dc, 0, 100) & 0xFFFFFF, 0xFF0000u);
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(golden::matches(sheet, VX_PLINTOR_GOLDEN_DIR, "pens_as_rows"));
    DeleteObject(sheet);
}

namespace {

// A report of pages each showing its number in a framed box.
std::vector<TestPage> numberedPages(int count)
{
    std::vector<TestPage> pages(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TestItem box = shape(2, 20000, 20000, 180000, 100000);
        box.page = i + 1;
        TestItem label = textItem(102, U"Page \x02", i + 1);
        label.top = 120000;
        label.bottom = 160000;
        label.fontSize = 48;
        pages[static_cast<size_t>(i)].items = { box, label };
    }
    return pages;
}

} // namespace

class PlintorViewTest : public PlintorTest {
protected:
    std::string snapshot(const std::string& name)
    {
        const std::string path = std::string(vxDataFolder()) + "/" + name + ".png";
        EXPECT_TRUE(m_field->snapshot(path));
        return readFile(path);
    }

    bool matchesGolden(const std::string& name)
    {
        const std::string path = std::string(vxDataFolder()) + "/" + name + ".png";
        m_field->snapshot(path);
        const std::u16string wide(path.begin(), path.end());
        HBITMAP picture = vxLoadPNGBitmap(reinterpret_cast<LPCWSTR>(wide.c_str()));
        const bool same = golden::matches(picture, VX_PLINTOR_GOLDEN_DIR, name);
        DeleteObject(picture);
        return same;
    }

    void scrollDown(int times)
    {
        for (int i = 0; i < times; ++i)
            m_field->send(WM_VSCROLL, 1, 0);
        m_session.pump();
    }

    HWND pageArea() { return FindWindowExW(m_field->window(), nullptr, u"PlintorPageArea", nullptr); }

    // The vertical bar as "scroll, vertical, minimum, maximum, page,
    // position"; the bars are the page area's, the control's child window
    // between the toolbar and the status bar.
    std::string verticalBar()
    {
        HWND area = pageArea();
        SCROLLINFO info { sizeof info, SIF_ALL, 0, 0, 0, 0, 0 };
        if (!area || !(GetWindowLongW(area, GWL_STYLE) & WS_VSCROLL) || !GetScrollInfo(area, SB_VERT, &info))
            return std::string();
        return "scroll\tvertical\t" + std::to_string(info.nMin) + "\t" + std::to_string(info.nMax) + "\t"
            + std::to_string(info.nPage) + "\t" + std::to_string(info.nPos);
    }

    int verticalPosition() { return GetScrollPos(pageArea(), SB_VERT); }

    // Presses the vertical bar's thumb at its position, then plays the
    // steps while the button is held (the last one lets it go).
    void dragVerticalThumb(std::vector<std::function<void()>> steps)
    {
        HWND area = pageArea();
        ASSERT_TRUE(area);
        RECT bar {};
        GetWindowRect(area, &bar);
        // The thumb's top is where the up arrow (16 pixels) ends while the
        // bar is at its first position.
        testsupport::HeldInput hand(std::move(steps));
        vxInputMouseMove(bar.right - 8, bar.top + 16 + 3);
        vxInputMouseButton(VX_MOUSE_LEFT, TRUE);
        m_session.pump();
    }

    void click(int x, int y)
    {
        m_field->mouse(WM_LBUTTONDOWN, x, y);
        m_field->mouse(WM_LBUTTONUP, x, y);
        m_session.pump();
    }
};

TEST_F(PlintorViewTest, PreviewShowsTheFirstPageFittedWithToolbarAndStatus)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(3005, qlong { 0 });
    m_field->setProperty(3006, qlong { 0 });
    m_field->clearEvents();
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    EXPECT_TRUE(m_field->events().empty()) << "a preview raises nothing";
    EXPECT_TRUE(matchesGolden("preview_page1"));
    // The toolbar is 46 pixels high, the status bar 18.
    const qulong bar = m_field->pixel(290, 2);
    EXPECT_EQ(m_field->pixel(290, 45), bar);
    EXPECT_NE(m_field->pixel(290, 46), bar);
    EXPECT_EQ(m_field->pixel(290, 182), bar);
    EXPECT_NE(m_field->pixel(290, 181), bar);
    // Each button shows its 16-pixel icon from the library's resources
    // above its label, centred; the icon's key colour shows the bar. The
    // Print icon's body is outlined in black from its eighth row.
    EXPECT_EQ(m_field->pixel(20, 6), bar);
    EXPECT_EQ(m_field->pixel(21, 13), qulong { 0 });
    EXPECT_EQ(m_field->pixel(34, 13), qulong { 0 });
    EXPECT_EQ(m_field->pixel(20, 13), bar);
}

TEST_F(PlintorViewTest, ScrollingPastTheLastPageStays)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(kAction, qlong { 2 });
    scrollDown(4);
    const std::string last = snapshot("page5");
    scrollDown(3);
    EXPECT_EQ(snapshot("past"), last);
    EXPECT_TRUE(matchesGolden("preview_page5"));
}

TEST_F(PlintorViewTest, PrintPagePrintsThePageShown)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(kNoJobSetup, qlong { 1 });
    m_field->setProperty(kAction, qlong { 2 });
    scrollDown(3);
    m_field->clearEvents();
    click(81, 21);
    EXPECT_EQ(printedPages(), std::vector<int> { 4 });
    ASSERT_EQ(m_field->events().size(), 1u);
    EXPECT_EQ(m_field->events()[0].id, 2001);
}

TEST_F(PlintorViewTest, NormalSwitchesToTheScreenViewNamingThePageInTheMiddle)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(kAction, qlong { 2 });
    scrollDown(1);
    click(189, 21);
    EXPECT_TRUE(matchesGolden("screen_from_page2"));
    for (int i = 0; i < 30; ++i)
        m_field->send(WM_VSCROLL, 1, 0);
    m_session.pump();
    EXPECT_TRUE(matchesGolden("screen_scrolled"));
}

// A switch of views reads data set since the view opened; data that is no
// report leaves no view and is reported, as the action would report it.
TEST_F(PlintorViewTest, SwitchingViewsOverBadNewDataReportsTheError)
{
    setData(buildReport(numberedPages(2)));
    m_field->setProperty(kAction, qlong { 2 });
    setData(Bytes { 'n', 'o', 'p', 'e' });
    m_field->clearEvents();
    click(189, 21);
    EXPECT_EQ(pageArea(), nullptr);
    ASSERT_EQ(m_field->events().size(), 1u);
    EXPECT_EQ(m_field->events()[0].id, 2002);
    ASSERT_FALSE(m_field->events()[0].parameters.empty());
    EXPECT_EQ(m_field->events()[0].parameters[0].second, "6");
}

// The toolbar's buttons follow the pointer: the one under it stands out
// (a raised edge, light at its top-left corner, dark at its bottom-right),
// pressed with the pointer inside it is pushed in (the other way round),
// and it goes flat again once the pointer leaves every button; the control
// holds the mouse while a button is hot. A disabled button's icon is
// etched (no black ink), an enabled one's keeps its black outline.
TEST_F(PlintorViewTest, ToolbarButtonsShowHotPressedAndDisabledLooks)
{
    setData(buildReport(numberedPages(2)));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    // The bar under the buttons; the Print button's rectangle is (2, 2)-(53,
    // 41).
    const qulong bar = m_field->pixel(2, 44);
    struct Look {
        qulong topLeft;
        qulong bottomRight;
    };
    const auto look = [&] { return Look { m_field->pixel(2, 2), m_field->pixel(52, 40) }; };
    const auto brightness = [](qulong colour) { return (colour & 0xFF) + ((colour >> 8) & 0xFF) + (colour >> 16); };
    const Look flat = look();
    EXPECT_EQ(flat.topLeft, bar);
    EXPECT_EQ(flat.bottomRight, bar);

    m_field->mouse(WM_MOUSEMOVE, 27, 21);
    const Look hot = look();
    EXPECT_GT(brightness(hot.topLeft), brightness(hot.bottomRight)) << "raised";
    EXPECT_EQ(GetCapture(), m_field->window());
    m_field->mouse(WM_LBUTTONDOWN, 27, 21);
    const Look pressed = look();
    EXPECT_LT(brightness(pressed.topLeft), brightness(pressed.bottomRight)) << "pushed in";
    // Held and dragged off the button: raised again; released there, the
    // button does nothing and the pointer is over no button.
    m_field->clearEvents();
    m_field->mouse(WM_MOUSEMOVE, 290, 100);
    EXPECT_GT(brightness(look().topLeft), brightness(look().bottomRight));
    m_field->mouse(WM_LBUTTONUP, 290, 100);
    m_session.pump();
    EXPECT_TRUE(m_field->events().empty());
    const Look afterwards = look();
    EXPECT_EQ(afterwards.topLeft, bar);
    EXPECT_EQ(afterwards.bottomRight, bar);
    EXPECT_NE(GetCapture(), m_field->window());

    // The icons, 16 pixels from (left + 18, 6) of their buttons: Preview
    // (from x 110) is disabled in the preview, Print (from x 2) is not.
    const auto blackInk = [&](int left) {
        int count = 0;
        for (int y = 6; y < 22; ++y)
            for (int x = left + 18; x < left + 34; ++x)
                count += m_field->shownPixel(x, y) == 0;
        return count;
    };
    EXPECT_GT(blackInk(2), 10);
    EXPECT_EQ(blackInk(110), 0);
}

TEST_F(PlintorViewTest, HiddenToolbarGivesItsPlaceToThePageArea)
{
    setData(buildReport(numberedPages(2)));
    m_field->setProperty(3005, qlong { 0 });
    m_field->setProperty(3006, qlong { 0 });
    m_field->setProperty(3003, qlong { 0 });
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    const qulong bar = m_field->pixel(290, 190);
    EXPECT_NE(m_field->pixel(290, 2), bar);
    // No button answers a click where the toolbar was.
    m_field->clearEvents();
    click(27, 21);
    EXPECT_TRUE(m_field->events().empty());
}

// Each option of an open view takes effect as it is set, with no repaint
// or size change between: the page area takes the toolbar's place and the
// status bar's, and the vertical bar goes; set again, each comes back.
TEST_F(PlintorViewTest, EachOptionPlacesTheOpenViewAgainAsItIsSet)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    const auto areaFrame = [this] {
        RECT frame {};
        GetWindowRect(pageArea(), &frame);
        MapWindowPoints(nullptr, m_field->window(), reinterpret_cast<POINT*>(&frame), 2);
        return std::to_string(frame.top) + "-" + std::to_string(frame.bottom);
    };
    RECT client {};
    GetClientRect(m_field->window(), &client);
    const std::string bottom = std::to_string(client.bottom);
    const std::string statusTop = std::to_string(client.bottom - 18);
    ASSERT_EQ(areaFrame(), "46-" + statusTop);
    ASSERT_FALSE(verticalBar().empty());
    const struct {
        qlong option;
        qlong on;
        std::string frame;
        bool verticalBar;
    } steps[] = {
        { kShowToolbar, 0, "0-" + statusTop, true },
        { kShowStatusbar, 0, "0-" + bottom, true },
        { 3006, 0, "0-" + bottom, false },
        { kShowToolbar, 1, "46-" + bottom, false },
        { kShowStatusbar, 1, "46-" + statusTop, false },
        { 3006, 1, "46-" + statusTop, true },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.option) + " " + std::to_string(step.on));
        m_field->setProperty(step.option, step.on);
        EXPECT_EQ(areaFrame(), step.frame);
        EXPECT_EQ(!verticalBar().empty(), step.verticalBar);
    }
}

TEST_F(PlintorViewTest, ViewActionWithBadDataReportsTheError)
{
    setData(Bytes { 'n', 'o', 'p', 'e' });
    m_field->clearEvents();
    m_field->setProperty(kAction, qlong { 3 });
    ASSERT_EQ(m_field->events().size(), 1u);
    EXPECT_EQ(m_field->events()[0].id, 2002);
}

// Without a default printer no action gets past the engine's start: each
// reports code 2 before the data is read (none yet, then a good report),
// opens no view and spools nothing; a default printer that is not set up
// counts as none. Once one is set up the next action runs.
TEST_F(PlintorViewTest, WithoutADefaultPrinterEveryActionReportsCode2First)
{
    const std::string before = lastFolder();
    WriteProfileStringW(u"windows", u"device", nullptr);
    auto codes = [&](qlong kind) {
        m_field->clearEvents();
        m_field->setProperty(kAction, kind);
        std::vector<std::string> answers;
        for (const auto& event : m_field->events())
            answers.push_back(std::to_string(event.id)
                + (event.parameters.empty() ? ""
                                            : " " + event.parameters[0].second + " " + event.parameters[1].second));
        return answers;
    };
    const std::vector<std::string> noPrinter { "2002 2 Invalid report destination." };
    m_field->setProperty(kNoJobSetup, qlong { 1 });
    for (const bool withData : { false, true }) {
        if (withData)
            setData(buildReport(numberedPages(2)));
        for (const qlong kind : { 1, 2, 3, 4 }) {
            SCOPED_TRACE(std::to_string(kind) + (withData ? " with data" : " without data"));
            EXPECT_EQ(codes(kind), noPrinter);
            EXPECT_EQ(pageArea(), nullptr);
        }
    }
    WriteProfileStringW(u"windows", u"device", u"Gone,vxspool,SPOOL9");
    EXPECT_EQ(codes(2), noPrinter);
    EXPECT_EQ(lastFolder(), before);
    WriteProfileStringW(u"windows", u"device", u"TestPrinter,vxspool,SPOOL1");
    EXPECT_TRUE(codes(2).empty());
    EXPECT_NE(pageArea(), nullptr);
}

namespace {

// A metafile picture (type 3 or 8): the 16-byte head, the header (mapping
// mode, extents in 0.01 mm, a handle field) and the metafile's bytes. The
// metafile fills its 96 x 96 frame red with a blue ellipse in the middle.
Bytes metafilePicture(bool enhanced)
{
    Bytes bits;
    auto draw = [](HDC dc) {
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT all { 0, 0, 96, 96 };
        FillRect(dc, &all, red);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        HGDIOBJ old = SelectObject(dc, blue);
        Ellipse(dc, 24, 24, 72, 72);
        SelectObject(dc, old);
        DeleteObject(blue);
        DeleteObject(red);
    };
    if (enhanced) {
        HDC reference = CreateCompatibleDC(nullptr);
        const RECT frame { 0, 0, 2540, 2540 };
        HDC dc = CreateEnhMetaFileW(reference, nullptr, &frame, nullptr);
        draw(dc);
        HENHMETAFILE metafile = CloseEnhMetaFile(dc);
        bits.resize(GetEnhMetaFileBits(metafile, 0, nullptr));
        GetEnhMetaFileBits(metafile, static_cast<UINT>(bits.size()), bits.data());
        DeleteEnhMetaFile(metafile);
        DeleteDC(reference);
    } else {
        HDC dc = CreateMetaFileW(nullptr);
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowOrgEx(dc, 0, 0, nullptr);
        SetWindowExtEx(dc, 96, 96, nullptr);
        draw(dc);
        HMETAFILE metafile = CloseMetaFile(dc);
        bits.resize(GetMetaFileBitsEx(metafile, 0, nullptr));
        GetMetaFileBitsEx(metafile, static_cast<UINT>(bits.size()), bits.data());
        DeleteMetaFile(metafile);
    }
    Bytes out(16, 0);
    out[1] = enhanced ? 8 : 3;
    for (int32_t value : { MM_ANISOTROPIC, 2540, 2540, 0 })
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

} // namespace

TEST_F(PlintorTest, MetafilePicturesArePlayedIntoTheItemRectangle)
{
    for (bool enhanced : { false, true }) {
        std::vector<TestPage> pages(1);
        TestItem picture = shape(52, 25400, 25400, 50799, 50799);
        picture.picture = metafilePicture(enhanced);
        ASSERT_GT(picture.picture.size(), 32u);
        pages[0].items = { picture };
        setData(buildReport(pages));
        ASSERT_EQ(print(), std::vector<int> { 0 });
        // The item covers pixels 150 to 299 at 150 dpi.
        int width = 0;
        int height = 0;
        const std::vector<uint32_t> pixels = sheetPixels(lastFolder() + "/sheet-1.png", width, height);
        ASSERT_EQ(width, 1275);
        auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 1275 + static_cast<size_t>(x)]; };
        EXPECT_EQ(at(225, 225), 0x0000FFu) << enhanced;
        EXPECT_EQ(at(155, 155), 0xFF0000u) << enhanced;
        EXPECT_EQ(at(295, 295), 0xFF0000u) << enhanced;
        EXPECT_EQ(at(148, 225), 0xFFFFFFu) << enhanced;
        EXPECT_EQ(at(301, 225), 0xFFFFFFu) << enhanced;
    }
}

TEST_F(PlintorTest, JobSetupChoosesAnotherPrinter)
{
    WriteProfileStringW(u"PrinterPorts", u"Draft", u"vxspool,SPOOL2");
    WriteProfileStringW(u"Printer Draft", u"Resolution", u"100");
    setData(buildReport(plainPages(1)));
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"printer=Draft");
    EXPECT_EQ(print(false), std::vector<int> { 0 });
    int width = 0;
    int height = 0;
    sheetPixels(lastFolder() + "/sheet-1.png", width, height);
    EXPECT_EQ(width, 850) << "Letter at the chosen printer's 100 dpi";
    // The choice stays with the control for its next job.
    EXPECT_EQ(print(true), std::vector<int> { 0 });
    sheetPixels(lastFolder() + "/sheet-1.png", width, height);
    EXPECT_EQ(width, 850);
    vxScriptAnswer(VX_UI_JOB_SETUP, IDOK, u"printer=Missing");
    EXPECT_EQ(print(false), std::vector<int> { 7 });
}

TEST_F(PlintorTest, ScreenProportionItemsAndPatternedLinesOnThePrinter)
{
    std::vector<TestPage> pages(1);
    TestItem square = shape(2, 25400, 25400, 50799, 50799);
    square.options = 1 << 7;
    square.penPattern = 15;
    square.fillFore = 0;
    TestItem dotted = shape(1, 25400, 100000, 76200, 100000);
    dotted.options = 1 << 7;
    dotted.penPattern = 26;
    dotted.penColour = 0;
    // Pattern 21 (mask 0xF0) as dashes of four points and gaps of four:
    // 8.33 printer pixels each at 150 dpi.
    TestItem dashed = shape(1, 25400, 127000, 76200, 127000);
    dashed.options = 1 << 7;
    dashed.penPattern = 21;
    dashed.penColour = 0;
    pages[0].items = { square, dotted, dashed };
    setData(buildReport(pages));
    ASSERT_EQ(print(), std::vector<int> { 0 });
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = sheetPixels(lastFolder() + "/sheet-1.png", width, height);
    ASSERT_EQ(width, 1275);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 1275 + static_cast<size_t>(x)]; };
    // One inch at 96 screen pixels maps onto 150 printer pixels.
    EXPECT_EQ(at(152, 152), 0u);
    EXPECT_EQ(at(297, 297), 0u);
    EXPECT_EQ(at(146, 200), 0xFFFFFFu);
    EXPECT_EQ(at(303, 200), 0xFFFFFFu);
    // The dotted line (row 591) has gaps.
    int dark = 0;
    for (int x = 150; x < 450; ++x)
        dark += at(x, 591) != 0xFFFFFF;
    EXPECT_GT(dark, 60);
    EXPECT_LT(dark, 240);
    // The dashed line (row 750) from x 150: on, off, on by points.
    EXPECT_EQ(at(151, 750), 0u);
    EXPECT_EQ(at(156, 750), 0u);
    EXPECT_EQ(at(160, 750), 0xFFFFFFu);
    EXPECT_EQ(at(165, 750), 0xFFFFFFu);
    EXPECT_EQ(at(169, 750), 0u);
    EXPECT_EQ(at(174, 750), 0u);
    EXPECT_EQ(at(178, 750), 0xFFFFFFu);
}

TEST_F(PlintorViewTest, WidePagesZoomAndPageFrames)
{
    // A page of 10 parts: the preview shows its first 8 side by side.
    std::vector<TestPage> pages = numberedPages(2);
    pages[0].extraParts = 9;
    ReportOptions options;
    options.pageFrames = true;
    setData(buildReport(pages, options));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    EXPECT_TRUE(matchesGolden("preview_ten_parts"));
    EXPECT_EQ(m_field->getProperty(3008), "NO");
    // Zoom from the toolbar, then from the property.
    click(243, 21);
    EXPECT_EQ(m_field->getProperty(3008), "YES");
    EXPECT_TRUE(matchesGolden("preview_zoomed"));
    m_field->setProperty(3008, qlong { 0 });
    EXPECT_EQ(m_field->getProperty(3008), "NO");
    // The screen view outlines the pages when the report asks for frames.
    m_field->setProperty(kAction, qlong { 3 });
    m_session.pump();
    EXPECT_TRUE(matchesGolden("screen_frames"));
}

// Writes the seeds of the metafile fuzzer's corpus (run by hand with
// --gtest_also_run_disabled_tests and VX_PLINTOR_METAFILE_CORPUS naming the
// folder): the first byte chooses the type, the rest is the picture.
TEST_F(PlintorTest, DISABLED_WriteMetafileSeeds)
{
    const char* folder = std::getenv("VX_PLINTOR_METAFILE_CORPUS");
    ASSERT_NE(folder, nullptr);
    for (bool enhanced : { false, true }) {
        const Bytes picture = metafilePicture(enhanced);
        std::ofstream out(std::string(folder) + (enhanced ? "/enhanced" : "/windows"), std::ios::binary);
        out.put(enhanced ? 1 : 0);
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    }
}

TEST_F(PlintorTest, ControlWithoutViewPaintsTheHostColours)
{
    HostedField field(m_session, "plintor", "Printing Control", 3);
    field.storeProperty(-416, qlong { 0x00FF00 });
    field.storeProperty(-464, qlong { 0x00FF00 });
    ASSERT_TRUE(field.create(10, 220, 60, 40));
    m_session.pump();
    EXPECT_EQ(field.pixel(30, 20), 0x00FF00u);
    // The host tells the control of new colours (1028).
    field.setProperty(-416, qlong { 0x0000FF });
    field.setProperty(-464, qlong { 0x0000FF });
    m_session.pump();
    EXPECT_EQ(field.pixel(30, 20), 0xFF0000u);
}

// The bars run along the page area, between the toolbar and the status
// bar, and their thumbs follow a person's drag: the unzoomed preview shows
// the page where the thumb is let go; the screen view moves with the thumb
// while it is held and stays where it was let go.
TEST_F(PlintorViewTest, DraggedThumbsMoveTheView)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    RECT field {};
    RECT area {};
    GetWindowRect(m_field->window(), &field);
    GetWindowRect(pageArea(), &area);
    EXPECT_EQ(area.top - field.top, 46);
    EXPECT_EQ(field.bottom - area.bottom, 18);
    const POINT release { area.right - 8, area.bottom - 20 };
    dragVerticalThumb({
        [&] { vxInputMouseMove(release.x, release.y - 30); },
        [&] { vxInputMouseMove(release.x, release.y); },
        [] { vxInputMouseButton(VX_MOUSE_LEFT, FALSE); },
    });
    m_session.pump();
    EXPECT_EQ(verticalBar(), "scroll\tvertical\t1\t5\t1\t5");
    EXPECT_TRUE(matchesGolden("preview_page5"));

    m_field->setProperty(kAction, qlong { 3 });
    m_session.pump();
    ASSERT_EQ(verticalPosition(), 0);
    const std::string top = snapshot("screen_top");
    int held = -1;
    std::string whileHeld;
    dragVerticalThumb({
        [&] { vxInputMouseMove(release.x, area.top + 16 + 3 + 40); },
        [&] {
            m_session.pump();
            held = verticalPosition();
            whileHeld = snapshot("screen_held");
        },
        [] { vxInputMouseButton(VX_MOUSE_LEFT, FALSE); },
    });
    m_session.pump();
    EXPECT_GT(held, 0);
    EXPECT_NE(whileHeld, top) << "the view moves while the thumb is held";
    EXPECT_EQ(verticalPosition(), held);
    EXPECT_EQ(snapshot("screen_released"), whileHeld);
}

// The control's window sized by the form: the page area follows it
// between the toolbar and the status bar, and its bar's page with it.
TEST_F(PlintorViewTest, PageAreaFollowsTheControlsSize)
{
    setData(buildReport(numberedPages(2)));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    click(243, 21); // zoom: units of 16 pixels
    const auto pageUnits = [this] {
        SCROLLINFO info { sizeof info, SIF_PAGE, 0, 0, 0, 0, 0 };
        GetScrollInfo(pageArea(), SB_VERT, &info);
        return static_cast<int>(info.nPage);
    };
    const int before = pageUnits();
    m_field->resize(300, 264);
    m_session.pump();
    RECT field {};
    RECT area {};
    GetWindowRect(m_field->window(), &field);
    GetWindowRect(pageArea(), &area);
    EXPECT_EQ(area.top - field.top, 46);
    EXPECT_EQ(field.bottom - area.bottom, 18);
    RECT client {};
    GetClientRect(pageArea(), &client);
    EXPECT_EQ(pageUnits(), client.bottom / 16);
    EXPECT_GT(pageUnits(), before);
}

TEST_F(PlintorViewTest, ScrollBarsFollowTheView)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    auto vertical = [this] { return verticalBar(); };
    // The unzoomed preview: one unit per page.
    EXPECT_EQ(vertical(), "scroll\tvertical\t1\t5\t1\t1");
    scrollDown(2);
    EXPECT_EQ(vertical(), "scroll\tvertical\t1\t5\t1\t3");
    // Zoomed: units of 16 pixels over the page's height.
    click(243, 21);
    const std::string zoomed = vertical();
    EXPECT_EQ(zoomed.rfind("scroll\tvertical\t0\t", 0), 0u) << zoomed;
}

// With the focus on the control, the keys scroll the page area as its bars
// do and the wheel turns it: in the unzoomed preview the page keys, the
// arrows and the wheel's steps go a page back or on, Home and End to the
// first and the last page; in the screen view a step of the wheel scrolls
// three units of 16 pixels and the arrows one. Keys and turns come through
// the platform's input queue to the focus window, as a person's do.
TEST_F(PlintorViewTest, KeysAndTheWheelScrollTheView)
{
    setData(buildReport(numberedPages(5)));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    m_field->setFocus(true);
    const auto key = [this](UINT virtualKey) {
        vxInputKey(virtualKey, TRUE);
        vxInputKey(virtualKey, FALSE);
        m_session.pump();
    };
    const auto wheel = [this](int delta) {
        vxInputMouseWheel(delta);
        m_session.pump();
    };
    const auto position = [this] { return verticalPosition(); };
    key(VK_NEXT);
    key(VK_NEXT);
    EXPECT_EQ(position(), 3);
    key(VK_DOWN);
    EXPECT_EQ(position(), 4);
    key(VK_END);
    EXPECT_EQ(position(), 5);
    EXPECT_TRUE(matchesGolden("preview_page5"));
    key(VK_NEXT);
    EXPECT_EQ(position(), 5) << "the last page stays";
    key(VK_HOME);
    EXPECT_EQ(position(), 1);
    const std::string first = snapshot("keys_first");
    key(VK_PRIOR);
    key(VK_UP);
    EXPECT_EQ(position(), 1) << "the first page stays";
    // A step of the wheel towards the person is the next page; a half step
    // waits for its other half.
    wheel(-WHEEL_DELTA);
    EXPECT_EQ(position(), 2);
    wheel(WHEEL_DELTA / 2);
    EXPECT_EQ(position(), 2);
    wheel(WHEEL_DELTA / 2);
    EXPECT_EQ(position(), 1);
    EXPECT_EQ(snapshot("wheel_first"), first);

    // The screen view: units of 16 pixels.
    m_field->setProperty(kAction, qlong { 3 });
    m_session.pump();
    ASSERT_EQ(position(), 0);
    wheel(-WHEEL_DELTA);
    EXPECT_EQ(position(), 3);
    const std::string wheeled = snapshot("screen_wheeled");
    key(VK_UP);
    EXPECT_EQ(position(), 2);
    scrollDown(1);
    EXPECT_EQ(snapshot("screen_scrolled"), wheeled) << "the bar's arrow shows what the wheel showed";
    key(VK_NEXT);
    SCROLLINFO info { sizeof info, SIF_PAGE, 0, 0, 0, 0, 0 };
    GetScrollInfo(pageArea(), SB_VERT, &info);
    EXPECT_EQ(position(), 3 + static_cast<int>(info.nPage));
    key(VK_HOME);
    EXPECT_EQ(position(), 0);
}

// The control made smaller by the form (as $height moves a field): the page
// area and its bar move inside it at once, above the status bar, which is
// drawn at the new bottom, without waiting for another paint.
TEST_F(PlintorViewTest, PageAreaIsPlacedOnEverySizeChange)
{
    setData(buildReport(numberedPages(2)));
    m_field->setProperty(kAction, qlong { 2 });
    m_session.pump();
    const qulong bar = m_field->pixel(290, 2);
    m_field->resize(300, 150);
    RECT field {};
    RECT area {};
    GetWindowRect(m_field->window(), &field);
    GetWindowRect(pageArea(), &area);
    EXPECT_EQ(area.top - field.top, 46);
    EXPECT_EQ(field.bottom - area.bottom, 18);
    EXPECT_EQ(m_field->shownPixel(150, 140), bar) << "the status bar at the new bottom";
    EXPECT_NE(m_field->shownPixel(150, 120), bar) << "the page area above it";
}
