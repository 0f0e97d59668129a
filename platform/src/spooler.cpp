// The print spooler stand-in (vx/win_print.h): printers from win.ini,
// their driver settings, and printer contexts whose sheets are written as
// PNG pictures, one PDF per document (through cairo) and a job log.

#include "vx/win_print.h"

#include "gdi/dc.h"
#include "gdi/gdi_object.h"
#include "spooler.h"
#include "user/modal_box.h"
#include "user/scripted_ui.h"
#include "utf.h"
#include "vx/data_folder.h"
#include "vx/win_error.h"
#include "vx/win_gdi.h"
#include "vx/win_registry.h"
#include "vx/win_user.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
#ifndef ERROR_INVALID_PRINTER_NAME
#define ERROR_INVALID_PRINTER_NAME 1801L
#endif

namespace {

// Used when win.ini gives no resolution, or one that is not a plain number from 1 to
// kMaxResolution.
constexpr int kDefaultResolution = 300;
// The bound limits the memory a sheet takes: Letter at 1200 dpi is 10200 x 13200 pixels of 4
// bytes, about 539 MB. It also keeps the value within the short fields of DEVMODEW.
constexpr int kMaxResolution = 1200;
// Printer handles are not pointers but this base plus a counter, so the first one is 0x5052001.
// They only serve as keys into openPrinters().
constexpr uintptr_t kPrinterHandleBase = 0x5052000;

struct Tray {
    std::u16string name;
    WORD id = 0;
};

struct PrinterInfo {
    std::u16string name;
    std::u16string driver;
    std::u16string port;
    // In dots per inch. It comes from win.ini alone: a caller's DEVMODEW cannot change it, because
    // mergeMode copies no resolution field.
    int resolution = kDefaultResolution;
    std::vector<Tray> trays;
};

// The state of one printer context, kept in contexts() under its HDC. It has no destructor, so
// copying it copies bare handles: the entry in the map owns the bitmap, the log and the PDF, which
// closeDocument and deletePrinterDc release.
struct PrinterContext {
    PrinterInfo printer;
    DEVMODEW mode {};
    HBITMAP bitmap = nullptr;
    // Points into the memory of the bitmap above, so the two are replaced together in makeSheet
    // and the pointer dies with the bitmap.
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    bool documentOpen = false;
    // True only while documentOpen is: StartPage demands an open document, and closeDocument
    // clears both.
    bool pageOpen = false;
    // Set by ResetDCW, written into the log line of the next sheet and cleared there.
    bool resetPending = false;
    int sheets = 0;
    // The label is for one sheet: writeSheet logs it and sets it back to 0.
    int labelPage = 0;
    int labelPart = 0;
    std::string folder;
    // The last job's folder before this document's, given back when this
    // one is removed.
    std::string previousFolder;
    FILE* log = nullptr;
    // Stays null until the first sheet is written, since the surface is created with that sheet's
    // size. A document without sheets leaves no PDF.
    cairo_surface_t* pdf = nullptr;
    // The thread error of the first write of the document that failed (a
    // full disk): the document is removed when it ends.
    DWORD writeError = 0;
};

// Guards contexts(), openPrinters() and lastFolder(). It is not recursive: the exported functions
// take it, while helpers such as findContext, writeSheet and closeDocument expect it to be held
// already and must not lock it again.
std::mutex& spoolMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<HDC, PrinterContext>& contexts()
{
    static std::map<HDC, PrinterContext> map;
    return map;
}

// Holds just the name for each open handle. The settings are read from win.ini again at each use,
// so a change there shows through handles that are already open.
std::map<uintptr_t, std::u16string>& openPrinters()
{
    static std::map<uintptr_t, std::u16string> map;
    return map;
}

std::string& lastFolder()
{
    static std::string folder;
    return folder;
}

// Reads one win.ini value, empty when the key is missing. The buffer leaves room for 4095
// characters and the terminator; a longer value is cut.
std::u16string profile(const char16_t* section, const std::u16string& key)
{
    std::vector<WCHAR> buffer(4096);
    const DWORD n = GetProfileStringW(section, key.c_str(), u"", buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::u16string(buffer.data(), n);
}

// Gives at least one part, even for empty text, so callers may read parts[0] unchecked. Empty
// parts are kept: "a,,b" gives "a", "" and "b".
std::vector<std::u16string> split(const std::u16string& text, char16_t separator)
{
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
        if (at == std::u16string::npos)
            return parts;
        start = at + 1;
    }
}

// Strips plain spaces only; tabs stay. Text of nothing but spaces becomes empty.
std::u16string trimmed(const std::u16string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.substr(first, last - first);
}

// Accepts digits only, so a sign, a space or a unit such as "300dpi" gives the fallback.
int parseInt(const std::u16string& text, int fallback)
{
    if (text.empty())
        return fallback;
    long value = 0;
    for (char16_t c : text) {
        // The limit is tested before each multiplication, so value never exceeds 10000009 and
        // cannot overflow.
        if (c < u'0' || c > u'9' || value > 1000000)
            return fallback;
        value = value * 10 + (c - u'0');
    }
    return static_cast<int>(value);
}

// The printer of that name from [PrinterPorts] and its own section.
bool findPrinter(const std::u16string& name, PrinterInfo& out)
{
    if (name.empty())
        return false;
    const std::u16string entry = profile(u"PrinterPorts", name);
    if (entry.empty())
        return false;
    // The entry is "driver,port,...": "PCL, LPT1:,15,45" gives the driver "PCL" and the port
    // "LPT1:", and the later parts are ignored.
    const std::vector<std::u16string> parts = split(entry, u',');
    out.name = name;
    out.driver = trimmed(parts[0]);
    out.port = parts.size() > 1 ? trimmed(parts[1]) : std::u16string();
    const std::u16string section = u"Printer " + name;
    out.resolution = parseInt(trimmed(profile(section.c_str(), u"Resolution")), kDefaultResolution);
    // A value out of range is replaced by the default, not clamped: 2400 gives 300, not 1200.
    if (out.resolution < 1 || out.resolution > kMaxResolution)
        out.resolution = kDefaultResolution;
    out.trays.clear();
    const std::u16string trays = profile(section.c_str(), u"Trays");
    if (!trays.empty()) {
        for (const std::u16string& item : split(trays, u',')) {
            // The last colon separates name and id, so a name may hold colons itself: "Tray:
            // upper:7" is the tray "Tray: upper" with id 7. Items without a colon are skipped.
            const size_t colon = item.rfind(u':');
            if (colon == std::u16string::npos)
                continue;
            const int id = parseInt(trimmed(item.substr(colon + 1)), -1);
            // -1 marks an id that did not parse. The upper limit matters because parseInt can
            // return values that would be cut when stored in a WORD.
            if (id < 0 || id > 0xFFFF)
                continue;
            // 23 characters and a terminator fill the 24-character slot that DeviceCapabilitiesW
            // gives each name.
            out.trays.push_back(Tray { trimmed(item.substr(0, colon)).substr(0, 23), static_cast<WORD>(id) });
        }
    }
    return true;
}

// Fills in the settings a printer starts with: Letter, portrait, one copy, full scale and its
// first tray. Callers then lay their own settings over these with mergeMode.
void defaultMode(const PrinterInfo& printer, DEVMODEW& mode)
{
    mode = DEVMODEW {};
    // The structure was just cleared, so copying at most CCHDEVICENAME - 1 characters leaves a
    // terminator behind the name.
    const size_t n = std::min<size_t>(printer.name.size(), CCHDEVICENAME - 1);
    std::copy_n(printer.name.begin(), n, mode.dmDeviceName);
    mode.dmSize = sizeof(DEVMODEW);
    mode.dmSpecVersion = 0x401;
    // The bits tell which fields count. Paper length and width are left out, so sheetSize takes
    // the size from the paper code until a caller gives its own.
    mode.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
    mode.dmOrientation = DMORIENT_PORTRAIT;
    mode.dmPaperSize = 1;
    mode.dmScale = 100;
    mode.dmCopies = 1;
    mode.dmPrintQuality = static_cast<short>(printer.resolution);
    mode.dmYResolution = static_cast<short>(printer.resolution);
    if (!printer.trays.empty()) {
        mode.dmFields |= DM_DEFAULTSOURCE;
        mode.dmDefaultSource = static_cast<short>(printer.trays.front().id);
    }
}

// Copies the fields that input gives over the settings.
void mergeMode(DEVMODEW& mode, const DEVMODEW& input)
{
    const DWORD fields = input.dmFields;
    if (fields & DM_ORIENTATION)
        mode.dmOrientation = input.dmOrientation;
    if (fields & DM_PAPERSIZE)
        mode.dmPaperSize = input.dmPaperSize;
    if (fields & DM_PAPERLENGTH)
        mode.dmPaperLength = input.dmPaperLength;
    if (fields & DM_PAPERWIDTH)
        mode.dmPaperWidth = input.dmPaperWidth;
    if (fields & DM_SCALE)
        mode.dmScale = input.dmScale;
    if (fields & DM_COPIES)
        mode.dmCopies = input.dmCopies;
    if (fields & DM_DEFAULTSOURCE)
        mode.dmDefaultSource = input.dmDefaultSource;
    // Only the bits of fields copied above are added, so the other fields of the input, such as
    // its resolution or device name, leave no trace. Bits that were already set stay set.
    mode.dmFields |= fields
        & (DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES | DM_DEFAULTSOURCE);
}

// The sheet's size in pixels: the paper (the settings' own length and
// width when given, else the code's size, else Letter) at the resolution,
// turned for landscape.
void sheetSize(const DEVMODEW& mode, int dpi, int& width, int& height)
{
    // Both lengths are in micrometres, the unit of vxPaperSize.
    LONG w = 0;
    LONG l = 0;
    if (!(mode.dmFields & DM_PAPERSIZE) || !vxPaperSize(mode.dmPaperSize, &w, &l))
        vxPaperSize(1, &w, &l);
    // The settings count in tenths of a millimetre, hence the factor 100: 2100 becomes 210000
    // micrometres. Width and length override separately, so giving one keeps the code's value for
    // the other.
    if ((mode.dmFields & DM_PAPERWIDTH) && mode.dmPaperWidth > 0)
        w = mode.dmPaperWidth * 100;
    if ((mode.dmFields & DM_PAPERLENGTH) && mode.dmPaperLength > 0)
        l = mode.dmPaperLength * 100;
    if (w <= 0 || l <= 0)
        vxPaperSize(1, &w, &l);
    // 25400 micrometres are an inch, and adding half of that rounds to the nearest pixel: A4 at
    // 300 dpi, 210000 x 297000, becomes 2480 x 3508. The product needs 64 bits, as a length of
    // 3276700 at 1200 dpi exceeds 32.
    width = static_cast<int>((static_cast<long long>(w) * dpi + 12700) / 25400);
    height = static_cast<int>((static_cast<long long>(l) * dpi + 12700) / 25400);
    // Turning comes last, so a length and width given by the caller are turned as well.
    if ((mode.dmFields & DM_ORIENTATION) && mode.dmOrientation == DMORIENT_LANDSCAPE)
        std::swap(width, height);
}

// Puts a fresh white sheet picture of the settings' size into the context.
bool makeSheet(HDC dc, PrinterContext& context)
{
    int width = 0;
    int height = 0;
    sheetSize(context.mode, context.printer.resolution, width, height);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for a top-down bitmap, with the top row first in memory. writeSheet
    // hands these bits to cairo, which expects that order.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Nothing in the context has changed yet, so after a failure the previous sheet is still
    // selected and usable.
    if (!bitmap)
        return false;
    // The new bitmap is selected before the old one is deleted, because GDI does not delete a
    // bitmap that is still selected into a context.
    SelectObject(dc, bitmap);
    if (context.bitmap)
        DeleteObject(context.bitmap);
    context.bitmap = bitmap;
    context.bits = static_cast<uint32_t*>(bits);
    context.width = width;
    context.height = height;
    PatBlt(dc, 0, 0, width, height, WHITENESS);
    {
        // The block keeps the GDI lock as short as the lookup. ResetDCW comes here with the spool
        // lock held, so the order is spool lock first, then GDI lock; taking them the other way
        // round elsewhere could deadlock.
        vx::gdi::GdiLock lock(vx::gdi::gdiMutex());
        if (auto found = vx::gdi::findDc(dc))
            found->setPrinterResolution(context.printer.resolution);
    }
    return true;
}

std::string utf8(const std::u16string& text)
{
    return vx::utf16ToUtf8(text.c_str(), static_cast<long>(text.size()));
}

// A folder that is already there counts as success. mkdir creates one level only, so the parent
// must exist.
bool makeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The thread error of a failed write into the spool: a full disk (or a file
// grown past the process's limit), else a write fault.
DWORD spoolError(int error)
{
    // Any other value, including an errno of 0 when the failure left none, becomes a write fault.
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
}

// Keeps the first failed write of the document.
void writeFailed(PrinterContext& context, int error)
{
    // Later failures often just follow from the first, so they do not replace it. A value other
    // than 0 also marks the whole document as failed until StartDocW clears it.
    if (context.writeError == 0)
        context.writeError = spoolError(error);
}

// Removes a job folder and the files the spooler writes into it: its own
// sheets, PDF and log, and the temporary files of sheets being written.
void removeJob(const std::string& folder)
{
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = folder;
            path += '/';
            path += name;
            // Only files are removed. A subfolder would stay and make the rmdir below fail,
            // leaving the job folder in place.
            unlink(path.c_str());
        }
        closedir(listing);
    }
    rmdir(folder.c_str());
}

// Ends the document: the PDF is finished and the log closed. A document
// any of whose writes failed is removed whole, so no half-written job stays
// in the spool; false then, with the first failure as the thread error.
bool closeDocument(PrinterContext& context)
{
    // The PDF is finished before the log, because finishing writes the rest of the file and may
    // fail, which decides whether the log gets its closing line.
    if (context.pdf) {
        // Cleared so that a failure that sets no errno is not reported with the code of some
        // earlier call.
        errno = 0;
        cairo_surface_finish(context.pdf);
        if (cairo_surface_status(context.pdf) != CAIRO_STATUS_SUCCESS)
            writeFailed(context, errno);
        cairo_surface_destroy(context.pdf);
        context.pdf = nullptr;
    }
    if (context.log) {
        // The line is the mark of a document whose writes have all succeeded so far.
        if (context.writeError == 0)
            std::fputs("closed\n", context.log);
        // stdio buffers the text, so a full disk may show only when flushing or closing; both
        // results are checked.
        if (std::fflush(context.log) != 0)
            writeFailed(context, errno);
        if (std::fclose(context.log) != 0)
            writeFailed(context, errno);
        context.log = nullptr;
    }
    context.documentOpen = false;
    context.pageOpen = false;
    if (context.writeError == 0)
        return true;
    // This must come after the log is closed, and the folder name must still be the one StartDocW
    // chose.
    removeJob(context.folder);
    // Steps back only if this job is still the latest one. If another context has started a job
    // since, its folder stays the last.
    if (lastFolder() == context.folder)
        lastFolder() = context.previousFolder;
    SetLastError(context.writeError);
    return false;
}

// Writes the sheet as a PNG and as a page of the PDF.
bool writeSheet(HDC dc, PrinterContext& context)
{
    // The sheet is opaque: drawing may leave alpha bytes behind.
    for (size_t i = 0; i < static_cast<size_t>(context.width) * static_cast<size_t>(context.height); ++i)
        context.bits[i] &= 0x00FFFFFFu;
    GdiFlush();
    // Counted before writing, so the first file is sheet-1.png and a sheet that fails still uses
    // up its number.
    ++context.sheets;
    const std::string png = context.folder + "/sheet-" + std::to_string(context.sheets) + ".png";
    const std::u16string wide = vx::utf8ToUtf16(png);
    if (!vxSnapshotPNG(dc, reinterpret_cast<LPCWSTR>(wide.c_str())))
        writeFailed(context, errno);
    // PDF lengths are in points, 72 to the inch. At 300 dpi a pixel is 0.24 points, so a Letter
    // sheet of 2550 x 3300 pixels gives a page of 612 x 792.
    const double points = 72.0 / context.printer.resolution;
    const double pageWidth = context.width * points;
    const double pageHeight = context.height * points;
    if (!context.pdf) {
        context.pdf = cairo_pdf_surface_create((context.folder + "/job.pdf").c_str(), pageWidth, pageHeight);
    } else {
        // The size may differ from the last page's after ResetDCW. cairo wants it set before
        // anything is drawn on the new page, which holds here because each sheet ends with
        // cairo_show_page.
        cairo_pdf_surface_set_size(context.pdf, pageWidth, pageHeight);
    }
    errno = 0;
    if (cairo_surface_status(context.pdf) == CAIRO_STATUS_SUCCESS) {
        // RGB24 pixels take 32 bits with the top byte unused, matching the 32-bit bitmap, so a row
        // is width * 4 bytes. The surface borrows the sheet's memory instead of copying it and is
        // destroyed before the next page can draw there.
        cairo_surface_t* image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(context.bits),
            CAIRO_FORMAT_RGB24, context.width, context.height, context.width * 4);
        cairo_t* cr = cairo_create(context.pdf);
        // With this scale one sheet pixel covers one pixel's share of the page, so the picture
        // fills it exactly.
        cairo_scale(cr, points, points);
        cairo_set_source_surface(cr, image, 0, 0);
        // Keeps the pixels as drawn, without smoothing between neighbours when a viewer or printer
        // scales the page.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(image);
    }
    // cairo writes through stdio and keeps the first write error as the
    // surface's status.
    if (cairo_surface_status(context.pdf) != CAIRO_STATUS_SUCCESS)
        writeFailed(context, errno);
    if (context.log) {
        const DEVMODEW& mode = context.mode;
        // Settings whose bit is not set are logged as portrait (1), one copy and tray 0. Copies
        // are only recorded here: the sheet is written once whatever the count. A plain first
        // sheet labelled page 2, part 1 reads "sheet 1 page 2 part 1 orientation 1 paper 1 copies
        // 1 tray 0 reset 0".
        std::fprintf(context.log, "sheet %d page %d part %d orientation %d paper %d copies %d tray %d reset %d\n",
            context.sheets, context.labelPage, context.labelPart,
            (mode.dmFields & DM_ORIENTATION) ? mode.dmOrientation : 1, mode.dmPaperSize,
            (mode.dmFields & DM_COPIES) ? mode.dmCopies : 1,
            (mode.dmFields & DM_DEFAULTSOURCE) ? mode.dmDefaultSource : 0, context.resetPending ? 1 : 0);
        // Flushed for each sheet, so the log keeps up with the pictures and a full disk is noticed
        // at this sheet.
        if (std::fflush(context.log) != 0)
            writeFailed(context, errno);
    }
    context.resetPending = false;
    context.labelPage = 0;
    context.labelPart = 0;
    // The error lasts for the document: once one write has failed, the following sheets return
    // false too, even if they were written.
    if (context.writeError != 0)
        SetLastError(context.writeError);
    return context.writeError == 0;
}

// Null when the HDC is no printer context. The pointer stays good while other contexts come and
// go, since map entries do not move, but not past the erase in deletePrinterDc; the caller holds
// spoolMutex() for as long as it uses it.
PrinterContext* findContext(HDC dc)
{
    auto found = contexts().find(dc);
    return found == contexts().end() ? nullptr : &found->second;
}

} // namespace

namespace vx::spooler {

// CreateDCW for a device that is not the display: a printer context, or
// null (ERROR_INVALID_PRINTER_NAME) when no such printer is set up.
HDC createPrinterDc(const std::u16string& device, const void* modeBytes)
{
    PrinterInfo printer;
    if (!findPrinter(device, printer)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    PrinterContext context;
    context.printer = printer;
    defaultMode(printer, context.mode);
    if (modeBytes) {
        const auto* given = static_cast<const DEVMODEW*>(modeBytes);
        // A structure of another size is ignored as a whole, and the printer's defaults apply.
        if (given->dmSize == sizeof(DEVMODEW))
            mergeMode(context.mode, *given);
    }
    // The printer context is a memory context: drawing lands in the bitmap that makeSheet selects
    // into it.
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return nullptr;
    if (!makeSheet(dc, context)) {
        DeleteDC(dc);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Locked only now: the DeleteDC above must run without the lock, because deletePrinterDc,
    // which serves DeleteDC, takes it itself.
    std::lock_guard<std::mutex> lock(spoolMutex());
    // The entry takes over the bitmap; the local copy goes away without freeing anything.
    contexts()[dc] = context;
    return dc;
}

// DeleteDC of a printer context: an open document is ended.
void deletePrinterDc(HDC dc)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    if (!context)
        return;
    // Unlike EndDoc, this does not write a page that is still open; its drawing is lost, while the
    // sheets before it stay in the job.
    if (context->documentOpen)
        closeDocument(*context);
    // The picture goes once the context that holds it is gone.
    if (context->bitmap)
        DeleteObject(context->bitmap);
    contexts().erase(dc);
}

} // namespace vx::spooler

BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, PRINTER_DEFAULTSW*)
{
    PrinterInfo info;
    // The printer is looked up only to see that it exists, and before locking, since this reads
    // win.ini.
    if (!name || !printer || !findPrinter(reinterpret_cast<const char16_t*>(name), info)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(spoolMutex());
    // Guarded by the lock above. It only counts up, so the handle of a closed printer is not given
    // out again.
    static uintptr_t next = 1;
    const uintptr_t id = kPrinterHandleBase + next++;
    openPrinters()[id] = info.name;
    *printer = reinterpret_cast<HANDLE>(id);
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    // Closing a handle twice fails here the second time. Printer contexts do not depend on these
    // handles and go on working.
    if (openPrinters().erase(reinterpret_cast<uintptr_t>(printer)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace {

bool printerOfHandle(HANDLE printer, PrinterInfo& info)
{
    // The name is copied out so that the lock is free while win.ini is read. The result is also
    // false when the printer was removed from win.ini after it was opened.
    std::u16string name;
    {
        std::lock_guard<std::mutex> lock(spoolMutex());
        auto found = openPrinters().find(reinterpret_cast<uintptr_t>(printer));
        if (found == openPrinters().end())
            return false;
        name = found->second;
    }
    return findPrinter(name, info);
}

} // namespace

namespace {

struct PaperName {
    short code;
    const char16_t* name;
};

// The sizes offered by the dialog. Each code is an entry of the table in vxPaperSize, which gives
// the sheet its size.
constexpr PaperName kPaperNames[] = { { 1, u"Letter" }, { 5, u"Legal" }, { 8, u"A3" }, { 9, u"A4" }, { 11, u"A5" } };

// The printer's properties dialog on the screen: orientation, paper and
// copies over the settings; OK writes them in. IDOK or IDCANCEL.
int propertiesOnScreen(HWND owner, const PrinterInfo& info, DEVMODEW& settings)
{
    vx::modal::Box box;
    box.kind = "printer properties dialog";
    box.caption = info.name + u" Properties";
    box.centreButtons = false;
    const std::u16string portrait = u"Portrait";
    const std::u16string landscape = u"Landscape";
    // The order of the fields counts: the answers are read back below as fields 0, 1 and 2.
    box.fields.push_back({ u"&Orientation:", { portrait, landscape },
        settings.dmOrientation == DMORIENT_LANDSCAPE ? landscape : portrait });
    vx::modal::Field paper { u"&Paper:", {}, {} };
    for (const PaperName& known : kPaperNames) {
        paper.choices.push_back(known.name);
        if (known.code == settings.dmPaperSize)
            paper.value = known.name;
    }
    if (paper.value.empty()) {
        // A size the list does not name stays as it is unless changed.
        const std::string code = "Size " + std::to_string(settings.dmPaperSize);
        paper.choices.insert(paper.choices.begin(), std::u16string(code.begin(), code.end()));
        paper.value = paper.choices.front();
    }
    box.fields.push_back(std::move(paper));
    const std::string copies = std::to_string(std::max<int>(settings.dmCopies, 1));
    box.fields.push_back({ u"&Copies:", {}, std::u16string(copies.begin(), copies.end()) });
    box.buttons = { { u"OK", IDOK }, { u"Cancel", IDCANCEL } };
    box.escapeResult = IDCANCEL;
    // The settings are changed only past this point, so cancelling leaves them as they were.
    if (vx::modal::run(owner, box) != IDOK)
        return IDCANCEL;
    settings.dmOrientation = box.fields[0].value == landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    settings.dmFields |= DM_ORIENTATION;
    // A "Size n" entry matches no known name, and choosing the present size again is no change; in
    // both cases an own length and width survive.
    for (const PaperName& known : kPaperNames) {
        if (box.fields[1].value == known.name && known.code != settings.dmPaperSize) {
            // A new size from the list: its own length and width go.
            settings.dmPaperSize = known.code;
            settings.dmPaperLength = 0;
            settings.dmPaperWidth = 0;
            settings.dmFields = (settings.dmFields | DM_PAPERSIZE) & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
        }
    }
    const std::u16string& typed = box.fields[2].value;
    // At most three digits are taken, which also keeps std::stoi within range. "12" sets 12
    // copies, while an empty field, "0", "1000" or "2x" leaves the count as it was.
    if (!typed.empty() && typed.size() <= 3
        && std::all_of(typed.begin(), typed.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        const int count = std::stoi(std::string(typed.begin(), typed.end()));
        if (count >= 1) {
            settings.dmCopies = static_cast<short>(count);
            settings.dmFields |= DM_COPIES;
        }
    }
    return IDOK;
}

} // namespace

LONG DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device, DEVMODEW* output, const DEVMODEW* input, DWORD mode)
{
    PrinterInfo info;
    // The handle decides which printer is meant; the device name is tried only if the handle gives
    // none.
    if (!printerOfHandle(printer, info)) {
        if (!device || !findPrinter(reinterpret_cast<const char16_t*>(device), info)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return -1;
        }
    }
    // Mode 0 asks only for the size of the buffer to provide, but still needs a valid printer.
    if (mode == 0)
        return sizeof(DEVMODEW);
    DEVMODEW settings;
    defaultMode(info, settings);
    // Without a usable input the result is the printer's defaults.
    if ((mode & DM_IN_BUFFER) && input && input->dmSize == sizeof(DEVMODEW))
        mergeMode(settings, *input);
    int result = IDOK;
    // A scripted answer comes first, then the dialog if the host waits for input; with neither,
    // the prompt counts as accepted. A scripted answer only chooses between OK and Cancel and
    // leaves the settings alone. The spool lock is not held, so other threads can print while the
    // dialog is open.
    if (mode & DM_IN_PROMPT) {
        if (auto answer = vx::scripted_ui::takeAnswer(VX_UI_PRINT))
            result = answer->result == IDCANCEL ? IDCANCEL : IDOK;
        else if (vx::modal::hostWaits())
            result = propertiesOnScreen(owner, info, settings);
        vx::scripted_ui::logShown(VX_UI_PRINT, mode, result, info.name, u"Printer properties", u"");
    }
    // After a cancel the caller's buffer is left untouched.
    if (result == IDOK && (mode & DM_OUT_BUFFER) && output)
        *output = settings;
    return result;
}

int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR, WORD capability, LPWSTR output, const DEVMODEW*)
{
    PrinterInfo info;
    if (!device || !findPrinter(reinterpret_cast<const char16_t*>(device), info)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    const int count = static_cast<int>(info.trays.size());
    // Callers ask first without a buffer to learn the number of trays, then again with one. The
    // buffer's size is not passed, so it must have room for that many WORDs or 24-character names.
    if (!output)
        return capability == DC_BINS || capability == DC_BINNAMES ? count : -1;
    if (capability == DC_BINS) {
        auto* ids = reinterpret_cast<WORD*>(output);
        for (int i = 0; i < count; ++i)
            ids[i] = info.trays[static_cast<size_t>(i)].id;
        return count;
    }
    if (capability == DC_BINNAMES) {
        for (int i = 0; i < count; ++i) {
            // Names sit in fixed slots of 24 characters, so the third starts at character 48.
            // Zeroing the slot first terminates the name.
            WCHAR* slot = output + static_cast<ptrdiff_t>(i) * 24;
            std::fill_n(slot, 24, WCHAR { 0 });
            const std::u16string& name = info.trays[static_cast<size_t>(i)].name;
            std::copy_n(name.begin(), std::min<size_t>(name.size(), 23), slot);
        }
        return count;
    }
    return -1;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    PrinterInfo info;
    if (level != 2 || !printerOfHandle(printer, info)) {
        SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The 3 stands for the terminators: strings of 5, 5 and 3 characters take 16 characters, or 32
    // bytes.
    const size_t strings = (info.name.size() + info.port.size() + info.driver.size() + 3) * sizeof(WCHAR);
    const size_t total = sizeof(PRINTER_INFO_2W) + sizeof(DEVMODEW) + strings;
    // Set before the buffer is checked, so a first call with no buffer learns the size from its
    // failure.
    if (needed)
        *needed = static_cast<DWORD>(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(buffer, 0, total);
    // The buffer holds the record, then the DEVMODEW, then the three strings. The record's
    // pointers lead into this same buffer, so they last only as long as the caller keeps it in
    // place.
    auto* record = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
    auto* mode = reinterpret_cast<DEVMODEW*>(buffer + sizeof(PRINTER_INFO_2W));
    defaultMode(info, *mode);
    auto* text = reinterpret_cast<WCHAR*>(buffer + sizeof(PRINTER_INFO_2W) + sizeof(DEVMODEW));
    // Appends one terminated string and moves on; the returned start goes into the record. Three
    // calls use exactly the room counted in strings.
    auto put = [&text](const std::u16string& s) {
        WCHAR* start = text;
        std::copy(s.begin(), s.end(), text);
        text += s.size();
        *text++ = 0;
        return start;
    };
    record->pPrinterName = put(info.name);
    record->pPortName = put(info.port);
    record->pDriverName = put(info.driver);
    record->pDevMode = mode;
    return TRUE;
}

HDC ResetDCW(HDC dc, const DEVMODEW* mode)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    // Refused within a page, because the new sheet would replace the one being drawn on. Between
    // pages it is allowed, and the next PDF page takes the new size.
    if (!context || context->pageOpen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // With no mode, or one of another size, the settings stay and only a fresh sheet is made.
    if (mode && mode->dmSize == sizeof(DEVMODEW))
        mergeMode(context->mode, *mode);
    if (!makeSheet(dc, *context)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    context->resetPending = true;
    return dc;
}

int StartDocW(HDC dc, const DOCINFOW* info)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    if (!context || context->documentOpen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::string spool = std::string(vxDataFolder()) + "/spool";
    if (!makeFolder(spool)) {
        SetLastError(spoolError(errno));
        return 0;
    }
    int number = 1;
    std::string folder;
    // Takes the lowest free number. mkdir itself claims it, so two processes sharing the folder
    // cannot get the same job: the loser sees EEXIST and tries the next.
    for (;; ++number) {
        folder = spool + "/" + std::to_string(number);
        if (mkdir(folder.c_str(), 0700) == 0)
            break;
        // Any error but an existing folder would repeat for each number, so it ends the search at
        // once.
        if (errno != EEXIST || number > 1000000) {
            SetLastError(spoolError(errno));
            return 0;
        }
    }
    context->folder = folder;
    context->writeError = 0;
    context->log = std::fopen((folder + "/job.txt").c_str(), "w");
    if (!context->log) {
        writeFailed(*context, errno);
        // The folder is still empty, so rmdir is enough, and the document was never marked open.
        rmdir(folder.c_str());
        SetLastError(context->writeError);
        return 0;
    }
    std::u16string name;
    if (info && info->lpszDocName)
        name = reinterpret_cast<const char16_t*>(info->lpszDocName);
    std::string line = utf8(name);
    // A line break in the name would split the record, as the log keeps one per line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::fprintf(context->log, "document %s\n", line.c_str());
    context->documentOpen = true;
    context->sheets = 0;
    // Remembered before it is overwritten, so closeDocument can restore it if this job has to be
    // removed.
    context->previousFolder = lastFolder();
    lastFolder() = folder;
    if (std::fflush(context->log) != 0) {
        // closeDocument removes the folder, restores the last one and sets the thread error, so
        // the state above must be complete by now.
        writeFailed(*context, errno);
        closeDocument(*context);
        return 0;
    }
    // The job's number is also its folder's name. It starts at 1, as 0 means failure.
    return number;
}

int StartPage(HDC dc)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    if (!context || !context->documentOpen || context->pageOpen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The same bitmap serves page after page, so the last page's drawing, or any made between
    // pages, is wiped here.
    PatBlt(dc, 0, 0, context->width, context->height, WHITENESS);
    context->pageOpen = true;
    return 1;
}

int EndPage(HDC dc)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    if (!context || !context->pageOpen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Cleared before writing, so the page is over even if the sheet fails.
    context->pageOpen = false;
    return writeSheet(dc, *context) ? 1 : 0;
}

int EndDoc(HDC dc)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    if (!context || !context->documentOpen) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A page left open is still written. Its result can be ignored, because a failure stays in
    // writeError and makes closeDocument return false.
    if (context->pageOpen) {
        context->pageOpen = false;
        writeSheet(dc, *context);
    }
    return closeDocument(*context) ? 1 : 0;
}

int AbortDoc(HDC dc)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    if (!context || !context->documentOpen)
        return 0;
    if (context->log)
        std::fputs("aborted\n", context->log);
    // Sheets already written stay in the spool, but an open page is dropped. The log ends with
    // "aborted" and then "closed". The result is 1 even if closing fails.
    closeDocument(*context);
    return 1;
}

BOOL vxSpoolSetSheetLabel(HDC dc, int page, int part)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    PrinterContext* context = findContext(dc);
    if (!context)
        return FALSE;
    // Must be set again for each sheet, at any time before EndPage, since writing a sheet clears
    // it.
    context->labelPage = page;
    context->labelPart = part;
    return TRUE;
}

DWORD vxSpoolLastJobFolder(char* buffer, DWORD size)
{
    std::lock_guard<std::mutex> lock(spoolMutex());
    const std::string& folder = lastFolder();
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(folder.size(), size - 1);
        std::memcpy(buffer, folder.data(), n);
        buffer[n] = 0;
    }
    // Returns the full length without the terminator, even when the copy was cut: a folder of 30
    // bytes and a buffer of 16 give 15 bytes, a zero and the result 30. It is 0 while there is no
    // job.
    return static_cast<DWORD>(folder.size());
}

BOOL vxPaperSize(int code, LONG* width, LONG* length)
{
    // Width and length of the paper-size codes 1 to 68: inches written as
    // thousandths (value > 0) or millimetres (value < 0).
    struct Size {
        int width;
        int length;
    };
    static const Size kSizes[] = {
        { 8500, 11000 }, // 1 Letter
        { 8500, 11000 }, // 2 Letter small
        { 11000, 17000 }, // 3 Tabloid
        { 17000, 11000 }, // 4 Ledger
        { 8500, 14000 }, // 5 Legal
        { 5500, 8500 }, // 6 Statement
        { 7250, 10500 }, // 7 Executive
        { -297, -420 }, // 8 A3
        { -210, -297 }, // 9 A4
        { -210, -297 }, // 10 A4 small
        { -148, -210 }, // 11 A5
        { -250, -354 }, // 12 B4 (JIS)
        { -182, -257 }, // 13 B5 (JIS)
        { 8500, 13000 }, // 14 Folio
        { -215, -275 }, // 15 Quarto
        { 10000, 14000 }, // 16 10x14
        { 11000, 17000 }, // 17 11x17
        { 8500, 11000 }, // 18 Note
        { 3875, 8875 }, // 19 Envelope #9
        { 4125, 9500 }, // 20 Envelope #10
        { 4500, 10375 }, // 21 Envelope #11
        { 4750, 11000 }, // 22 Envelope #12
        { 5000, 11500 }, // 23 Envelope #14
        { 17000, 22000 }, // 24 C size sheet
        { 22000, 34000 }, // 25 D size sheet
        { 34000, 44000 }, // 26 E size sheet
        { -110, -220 }, // 27 Envelope DL
        { -162, -229 }, // 28 Envelope C5
        { -324, -458 }, // 29 Envelope C3
        { -229, -324 }, // 30 Envelope C4
        { -114, -162 }, // 31 Envelope C6
        { -114, -229 }, // 32 Envelope C65
        { -250, -353 }, // 33 Envelope B4
        { -176, -250 }, // 34 Envelope B5
        { -176, -125 }, // 35 Envelope B6
        { -110, -230 }, // 36 Envelope Italy
        { 3875, 7500 }, // 37 Envelope Monarch
        { 3625, 6500 }, // 38 6 3/4 Envelope
        { 14875, 11000 }, // 39 US Std Fanfold
        { 8500, 12000 }, // 40 German Std Fanfold
        { 8500, 13000 }, // 41 German Legal Fanfold
        { -250, -353 }, // 42 B4 (ISO)
        { -100, -148 }, // 43 Japanese Postcard
        { 9000, 11000 }, // 44 9x11
        { 10000, 11000 }, // 45 10x11
        { 15000, 11000 }, // 46 15x11
        { -220, -220 }, // 47 Envelope Invite
        { 0, 0 }, // 48 reserved
        { 0, 0 }, // 49 reserved
        { 9500, 12000 }, // 50 Letter Extra
        { 9500, 15000 }, // 51 Legal Extra
        { 11690, 18000 }, // 52 Tabloid Extra
        { -235, -322 }, // 53 A4 Extra
        { 8500, 11000 }, // 54 Letter Transverse
        { -210, -297 }, // 55 A4 Transverse
        { 9500, 12000 }, // 56 Letter Extra Transverse
        { -227, -356 }, // 57 SuperA/A4
        { -305, -487 }, // 58 SuperB/A3
        { 8500, 12690 }, // 59 Letter Plus
        { -210, -330 }, // 60 A4 Plus
        { -148, -210 }, // 61 A5 Transverse
        { -182, -257 }, // 62 B5 (JIS) Transverse
        { -322, -445 }, // 63 A3 Extra
        { -174, -235 }, // 64 A5 Extra
        { -201, -276 }, // 65 B5 (ISO) Extra
        { -420, -594 }, // 66 A2
        { -297, -420 }, // 67 A3 Transverse
        { -322, -445 }, // 68 A3 Extra Transverse
    };
    if (code < 1 || code > static_cast<int>(std::size(kSizes)))
        return FALSE;
    const Size& size = kSizes[code - 1];
    // The reserved codes 48 and 49 have no size and fail like codes outside the table, without
    // touching the outputs.
    if (size.width == 0)
        return FALSE;
    // A thousandth of an inch is 25.4 micrometres, written as 254 / 10 to stay with integers: 8500
    // becomes 215900. Multiplying first loses nothing, and -210 millimetres becomes 210000.
    auto micrometres = [](int value) { return value > 0 ? static_cast<LONG>(value) * 254 / 10 : -value * 1000; };
    if (width)
        *width = micrometres(size.width);
    if (length)
        *length = micrometres(size.length);
    return TRUE;
}

BOOL vxScriptTakeAnswer(int kind, int* result, LPWSTR text, UINT size)
{
    // With no answer for this kind, neither result nor text is written, so the caller can tell and
    // fall back.
    auto answer = vx::scripted_ui::takeAnswer(kind);
    if (!answer)
        return FALSE;
    if (result)
        *result = answer->result;
    if (text && size > 0) {
        // One character is kept for the terminator: a size of 8 holds at most 7 characters, and a
        // longer answer is cut.
        const size_t n = std::min<size_t>(answer->text.size(), size - 1);
        std::copy_n(answer->text.begin(), n, text);
        text[n] = 0;
    }
    return TRUE;
}

void vxScriptLogShown(int kind, UINT flags, int result, LPCWSTR caption, LPCWSTR text, LPCWSTR answerText)
{
    // A null string becomes an empty view. The views borrow the caller's text, which stays valid
    // for the length of the call.
    auto view = [](LPCWSTR s) {
        return s ? std::u16string_view(reinterpret_cast<const char16_t*>(s)) : std::u16string_view();
    };
    vx::scripted_ui::logShown(kind, flags, result, view(caption), view(text), view(answerText));
}
