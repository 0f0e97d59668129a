// The spooler stand-in: printers from win.ini, their settings and trays,
// and a printer context's document written as sheets, a PDF and a job log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/file_size_limit.h"
#include "vx/data_folder.h"
#include "vx/win_error.h"
#include "vx/win_gdi.h"
#include "vx/win_print.h"
#include "vx/win_registry.h"

namespace {

// A file that can't be opened yields an empty string instead of an error, so a missing file shows
// up as a failed comparison in the caller, and a check for non-empty text also covers existence.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Rewrites the same profile entries before each test, so every test starts from one known printer,
// Office on LPT9, whatever ran before it.
class SpoolerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteProfileStringW(u"windows", u"device", u"Office,vxspool,LPT9");
        WriteProfileStringW(u"PrinterPorts", u"Office", u"vxspool,LPT9");
        // The pixel sizes expected of a printer context depend on this value: A4 is 210 mm wide,
        // and 210 / 25.4 * 100 rounds to 827.
        WriteProfileStringW(u"Printer Office", u"Resolution", u"100");
        // Each tray is a name and its id. The tests expect the first one, 7, wherever no tray is
        // asked for.
        WriteProfileStringW(u"Printer Office", u"Trays", u"Upper:7,Manual feed:4");
    }
    // A writable array, because OpenPrinterW takes a non-const string; six letters and the
    // terminator make 7.
    WCHAR m_name[7] = u"Office";
};

} // namespace

TEST_F(SpoolerTest, PrintersSettingsAndTrays)
{
    HANDLE printer = nullptr;
    WCHAR unknown[] = u"Nowhere";
    EXPECT_FALSE(OpenPrinterW(unknown, &printer, nullptr));
    ASSERT_TRUE(OpenPrinterW(m_name, &printer, nullptr));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0), static_cast<LONG>(sizeof(DEVMODEW)));
    DEVMODEW in {};
    in.dmSize = sizeof(DEVMODEW);
    // Only the members flagged here are requests. Paper size and tray stay unflagged, so the
    // merged result must take them from the printer: paper 1 and tray 7.
    in.dmFields = DM_ORIENTATION | DM_COPIES;
    in.dmOrientation = DMORIENT_LANDSCAPE;
    in.dmCopies = 3;
    DEVMODEW out {};
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, &out, &in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(out.dmCopies, 3);
    EXPECT_EQ(out.dmPaperSize, 1);
    EXPECT_EQ(out.dmDefaultSource, 7);
    DWORD needed = 0;
    // The first call has no buffer and must fail, but it reports the size that the second call
    // needs.
    EXPECT_FALSE(GetPrinterW(printer, 2, nullptr, 0, &needed));
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info->pPrinterName)), u"Office");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info->pPortName)), u"LPT9");
    EXPECT_TRUE(ClosePrinter(printer));
    EXPECT_FALSE(ClosePrinter(printer));

    // Without an output buffer the call returns just the count, which is what the two-element
    // array below relies on.
    EXPECT_EQ(DeviceCapabilitiesW(m_name, nullptr, DC_BINS, nullptr, nullptr), 2);
    WORD ids[2] {};
    EXPECT_EQ(DeviceCapabilitiesW(m_name, nullptr, DC_BINS, reinterpret_cast<LPWSTR>(ids), nullptr), 2);
    EXPECT_EQ(ids[1], 4);
    // Each name takes a fixed 24 characters, so two trays need 48 and the second name starts at
    // offset 24.
    WCHAR names[48] {};
    DeviceCapabilitiesW(m_name, nullptr, DC_BINNAMES, names, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(names + 24)), u"Manual feed");
}

TEST_F(SpoolerTest, DocumentOfTwoSheets)
{
    DEVMODEW mode {};
    mode.dmSize = sizeof(DEVMODEW);
    mode.dmFields = DM_PAPERSIZE;
    mode.dmPaperSize = 9; // A4: 827 x 1169 pixels at 100 dpi
    HDC dc = CreateDCW(u"vxspool", m_name, u"LPT9", &mode);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 100);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 827);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1169);
    EXPECT_EQ(StartPage(dc), 0) << "no document open";
    DOCINFOW doc {};
    doc.cbSize = sizeof(doc);
    doc.lpszDocName = u"Two sheets";
    ASSERT_GT(StartDocW(dc, &doc), 0);
    // Asked once the document is open, and kept because the job's files are read after the context
    // is deleted.
    char folder[1024];
    vxSpoolLastJobFolder(folder, sizeof(folder));
    EXPECT_EQ(StartPage(dc), 1);
    vxSpoolSetSheetLabel(dc, 1, 1);
    PatBlt(dc, 10, 10, 20, 20, BLACKNESS);
    EXPECT_EQ(EndPage(dc), 1);
    // Adds to the flags, so the A4 request still holds. The reset falls between two pages, and
    // landscape swaps the sides: the width goes from 827 to 1169.
    mode.dmFields |= DM_ORIENTATION;
    mode.dmOrientation = DMORIENT_LANDSCAPE;
    EXPECT_EQ(ResetDCW(dc, &mode), dc);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1169);
    EXPECT_EQ(StartPage(dc), 1);
    vxSpoolSetSheetLabel(dc, 2, 1);
    EXPECT_EQ(EndPage(dc), 1);
    EXPECT_EQ(EndDoc(dc), 1);
    EXPECT_TRUE(DeleteDC(dc));
    const std::string log = readFile(std::string(folder) + "/job.txt");
    // Compares the whole log, so an extra or missing line fails too. Page and part come from the
    // sheet labels, copies and tray from the defaults, and reset is 1 only for the sheet begun
    // after ResetDCW.
    EXPECT_EQ(log,
        "document Two sheets\n"
        "sheet 1 page 1 part 1 orientation 1 paper 9 copies 1 tray 7 reset 0\n"
        "sheet 2 page 2 part 1 orientation 2 paper 9 copies 1 tray 7 reset 1\n"
        "closed\n");
    // A search limited to position 0 is a prefix test: the result is 0 only if the text starts
    // with it.
    EXPECT_EQ(readFile(std::string(folder) + "/job.pdf").rfind("%PDF", 0), 0u);
    EXPECT_FALSE(readFile(std::string(folder) + "/sheet-2.png").empty());
}

// A disk that fills up while the document is spooled: the sheet that does
// not fit fails its EndPage with the disk-full error, EndDoc fails too and
// the job's folder is gone (no half-written job stays); the last job's
// folder is the one before. The next document spools whole.
TEST_F(SpoolerTest, ADocumentTheDiskCannotHoldIsRemoved)
{
    HDC dc = CreateDCW(u"vxspool", m_name, u"LPT9", nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOW doc {};
    doc.cbSize = sizeof(doc);
    doc.lpszDocName = u"Full";
    // Asks afresh on each call, since the answer changes as jobs start and fail.
    auto lastFolder = [] {
        char folder[1024];
        vxSpoolLastJobFolder(folder, sizeof(folder));
        return std::string(folder);
    };
    const std::string before = lastFolder();
    std::string failed;
    {
        // Room for the job log's first line, not for a sheet's picture.
        testsupport::FileSizeLimit full(256);
        ASSERT_TRUE(full.applied());
        ASSERT_GT(StartDocW(dc, &doc), 0);
        // Noted while the job is still open; after the failure the call names the earlier job
        // again, and this path could no longer be learned.
        failed = lastFolder();
        EXPECT_EQ(StartPage(dc), 1);
        PatBlt(dc, 10, 10, 20, 20, BLACKNESS);
        // Cleared before each failing call, so the code read afterwards must come from that call;
        // otherwise EndDoc could pass on the error EndPage left behind.
        SetLastError(0);
        EXPECT_LE(EndPage(dc), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
        SetLastError(0);
        EXPECT_LE(EndDoc(dc), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    EXPECT_FALSE(std::filesystem::exists(failed)) << failed;
    EXPECT_EQ(lastFolder(), before);
    // The block's end has lifted the size limit. The same context is used again, which shows that
    // a failed job doesn't spoil it.
    ASSERT_GT(StartDocW(dc, &doc), 0);
    EXPECT_EQ(StartPage(dc), 1);
    EXPECT_EQ(EndPage(dc), 1);
    EXPECT_EQ(EndDoc(dc), 1);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(readFile(lastFolder() + "/job.txt").rfind("document Full\n", 0), 0u);
    EXPECT_FALSE(readFile(lastFolder() + "/sheet-1.png").empty());
}

TEST_F(SpoolerTest, UnknownPrinterAndPaperSizes)
{
    EXPECT_EQ(CreateDCW(u"vxspool", u"Nowhere", u"LPT9", nullptr), nullptr);
    LONG width = 0;
    LONG length = 0;
    // The sizes are in thousandths of a millimetre: 420000 by 594000 is 420 by 594 mm, and 355600
    // below is 14 inches (14 * 25400).
    ASSERT_TRUE(vxPaperSize(66, &width, &length));
    EXPECT_EQ(width, 420000);
    EXPECT_EQ(length, 594000);
    ASSERT_TRUE(vxPaperSize(5, &width, &length));
    EXPECT_EQ(length, 355600);
    EXPECT_FALSE(vxPaperSize(48, &width, &length));
    EXPECT_FALSE(vxPaperSize(69, &width, &length));
}
