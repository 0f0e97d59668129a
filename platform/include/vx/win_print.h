#pragma once

// The print spooler stand-in: printers described in the settings store,
// their driver settings, and printer device contexts whose documents go to
// a spool folder instead of a device.
//
// Printers live in win.ini of the settings folder:
//   [windows]       device=<name>,<driver>,<port>       the default printer
//   [PrinterPorts]  <name>=<driver>,<port>[,<port>...]   every printer
//   [Printer <name>] Resolution=<dpi> (300 when missing),
//                    Trays=<tray name>:<id>,<tray name>:<id>,...
//
// A printer context is a memory context over a 32-bit picture of the paper
// at the printer's resolution (turned for landscape). Each document goes
// to <data>/spool/<n>/ (n counting from 1): sheet-<k>.png for every sheet,
// job.pdf with one page per sheet (the sheet pictures at the paper's size)
// and job.txt: "document <name>", then one line per sheet
// "sheet <k> page <p> part <q> orientation <o> paper <code> copies <c>
// tray <id> reset <0|1>", then "closed" once the document has ended.

#include "vx/export.h"
#include "vx/scripted_ui.h"
#include "vx/win_gdi.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// dmFields bits.
#define DM_ORIENTATION 0x00000001u
#define DM_PAPERSIZE 0x00000002u
#define DM_PAPERLENGTH 0x00000004u
#define DM_PAPERWIDTH 0x00000008u
#define DM_SCALE 0x00000010u
#define DM_COPIES 0x00000100u
#define DM_DEFAULTSOURCE 0x00000200u
#define DM_PRINTQUALITY 0x00000400u
#define DM_YRESOLUTION 0x00002000u

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2

// DocumentPropertiesW modes.
#define DM_OUT_BUFFER 2
#define DM_IN_PROMPT 4
#define DM_IN_BUFFER 8

// DeviceCapabilitiesW capabilities.
#define DC_BINS 6
#define DC_BINNAMES 12

#define PRINTER_ACCESS_USE 0x00000008u

// The driver settings of a printer: the fields the spooler reads and
// writes, in the layout of this platform (dmSize gives its size).
typedef struct _devicemodeW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength; // tenths of a millimetre
    short dmPaperWidth; // tenths of a millimetre
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality;
    short dmYResolution;
    WCHAR dmFormName[CCHFORMNAME];
} DEVMODEW, *LPDEVMODEW;

typedef struct _DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
} DOCINFOW;

// GetPrinterW level 2 (the fields this spooler fills; the strings and the
// settings follow the structure in the caller's buffer).
typedef struct _PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    LPDEVMODEW pDevMode;
    DWORD Attributes;
    DWORD Status;
    DWORD cJobs;
} PRINTER_INFO_2W;

typedef struct _PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    LPDEVMODEW pDevMode;
    DWORD DesiredAccess;
} PRINTER_DEFAULTSW;

// A printer named in [PrinterPorts]; FALSE (ERROR_INVALID_PRINTER_NAME)
// for any other name.
VX_PLATFORM_API BOOL OpenPrinterW(LPWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
VX_PLATFORM_API BOOL ClosePrinter(HANDLE printer);
// With mode 0: the size of the settings. DM_OUT_BUFFER writes the
// printer's settings (merged with input's fields when DM_IN_BUFFER is
// given) into output. DM_IN_PROMPT takes a scripted answer of kind
// VX_UI_PRINT (IDOK when none is queued; IDCANCEL leaves output alone) and
// logs the dialog. Answers IDOK, IDCANCEL, or -1 on error.
VX_PLATFORM_API LONG DocumentPropertiesW(
    HWND window, HANDLE printer, LPWSTR device, DEVMODEW* output, const DEVMODEW* input, DWORD mode);
// DC_BINS (WORD ids) and DC_BINNAMES (24 characters a name): the number of
// trays, written into output when given; -1 for an unknown printer.
VX_PLATFORM_API int DeviceCapabilitiesW(
    LPCWSTR device, LPCWSTR port, WORD capability, LPWSTR output, const DEVMODEW* mode);
VX_PLATFORM_API BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);

// Printer contexts: CreateDCW (vx/win_gdi.h) with a printer's device name
// makes one; ResetDCW changes its settings between pages.
VX_PLATFORM_API HDC ResetDCW(HDC dc, const DEVMODEW* mode);
VX_PLATFORM_API int StartDocW(HDC dc, const DOCINFOW* info);
VX_PLATFORM_API int StartPage(HDC dc);
VX_PLATFORM_API int EndPage(HDC dc);
VX_PLATFORM_API int EndDoc(HDC dc);
VX_PLATFORM_API int AbortDoc(HDC dc);

// The job setup dialog of a printing component is a model over the
// scripted dialogs (vx/scripted_ui.h) of this kind: it takes the next
// answer (its result, IDOK or IDCANCEL, and its text) and logs what it
// showed. FALSE when no answer is queued (the dialog takes its default).
VX_PLATFORM_API BOOL vxScriptTakeAnswer(int kind, int* result, LPWSTR text, UINT size);
VX_PLATFORM_API void vxScriptLogShown(
    int kind, UINT flags, int result, LPCWSTR caption, LPCWSTR text, LPCWSTR answerText);

// The page and part written on the next sheet's job line.
VX_PLATFORM_API BOOL vxSpoolSetSheetLabel(HDC dc, int page, int part);
// The folder of the last document started on any printer context (empty
// before the first), and of every document: <data>/spool.
VX_PLATFORM_API DWORD vxSpoolLastJobFolder(char* buffer, DWORD size);
// The width and length in micrometres of a paper-size code (1 to 68);
// FALSE for codes without a known size.
VX_PLATFORM_API BOOL vxPaperSize(int code, LONG* width, LONG* length);

#ifdef __cplusplus
}
#endif
