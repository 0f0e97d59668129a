#pragma once

// The request and response protocol between the web client and the
// application server: row codes of request lists, the header row, and the
// communications error numbers. Message types are in tulb_instance.h.
//
// A request is a list (flattened for the wire) whose rows have up to seven
// cells; cell 1 is the row code (32-bit integer). Row 1 is always the
// header row, seven 32-bit integers:
//   1            1
//   2, 3         the session ids the server gave in its connect result
//   4            the front form's number (event, method call and method
//                error requests), else 0
//   5            the client version major x 65536 + minor (connect,
//                reconnect and open-form requests), else 0
//   6            1
//   7            0

#include "common/qtypes.h"

// Row codes written by the client.
enum : qlong {
    cTULBrowHeader = 1,
    cTULBrowCachedResult = 2, // c4: c4 of row 2 of the cached result
    cTULBrowParameter = 3, // c2 name, c3 value of a host parameter
    cTULBrowSubform = 5, // open-form request for a subform
    cTULBrowObjectEvent = 12,
    cTULBrowFieldEvent = 13,
    cTULBrowComponentEvent = 16,
    cTULBrowVariableValue = 18, // changed-data rows: 18, 19, 32, 33
    cTULBrowListLine = 19,
    cTULBrowMethodCall = 22,
    cTULBrowMethodError = 25,
    cTULBrowCoreData = 27,
    cTULBrowControlDownload = 30,
    cTULBrowListSelection = 32,
    cTULBrowMultiSelectLine = 33,
    cTULBrowAlphaSupport = 38, // c2 1 when alpha blending is supported
};

// Result row codes written by the server.
enum : qlong {
    kResultSession = 1,
    kResultCachedResult = 2,
    kResultForm = 4,
    kResultFormCached = -4,
    kResultSubformTarget = 5,
    kResultFormVariables = 6,
    kResultIconPages = 7,
    kResultIconPagesCached = -7,
    kResultFonts = 8,
    kResultFontsCached = -8,
    kResultStyles = 9,
    kResultStylesCached = -9,
    kResultProperty = 10,
    kResultRefresh = 11,
    kResultEcho = 14,
    kResultServerNotify = 17,
    kResultVariable = 18,
    kResultMessage = 20,
    kResultRedirect = 21,
    kResultMethodResult = 23,
    kResultNewClass = 24,
    kResultCoreData = 28,
    kResultControlVersions = 29,
    kResultDownloadFile = 31,
    kResultBringToFront = 34,
    kResultOpenClass = 35,
    kResultCloseForm = 36,
    kResultPackedForm = 37,
};

// Flags of an icon page, as a server sends them in a page row of result
// row 7 (column 2).
constexpr qlong kIconPageModes = 0x01;
constexpr qlong kIconPage16 = 0x02;
constexpr qlong kIconPage32 = 0x04;
constexpr qlong kIconPage48 = 0x08;
constexpr qlong kIconPageRecolour = 0x10;
constexpr qlong kIconPageGreen = 0x20;
constexpr qlong kIconPageWhole = 0x40;
constexpr qlong kIconPageCursors = 0x80;
constexpr qlong kIconPageAlpha = 0x200;

// Column numbers of the attribute row of a form definition: one row for the
// form, one for each object. The runtime reads them (core/forms); an
// application server writes them.
namespace tulb_form {

// Columns of an object's row.
constexpr qshort kAttrVariable = 3;
constexpr qshort kAttrLeft = 4;
constexpr qshort kAttrTop = 5;
constexpr qshort kAttrWidth = 6;
constexpr qshort kAttrHeight = 7;
constexpr qshort kAttrFlags = 12;
constexpr qshort kAttrOptions = 13;
constexpr qshort kAttrForeColour = 14;
constexpr qshort kAttrBackColour = 15;
// The font: its index in the session's fonts list less one in the low 16
// bits, its size in bits 16-24.
constexpr qshort kAttrFont = 16;
constexpr qshort kAttrFontStyle = 17;
// Text justification, a 16-bit value.
constexpr qshort kAttrJustification = 18;
constexpr qshort kAttrBorderLineStyle = 19;
constexpr qshort kAttrBackPattern = 20;
constexpr qshort kAttrEdgeFloats = 21;
constexpr qshort kAttrBorderColour = 31;
constexpr qshort kAttrTextColour = 32;
constexpr qshort kAttrDrag = 34;
constexpr qshort kAttrBorderType = 42;
constexpr qshort kAttrLibrary = 45;
constexpr qshort kAttrComponent = 46;
constexpr qshort kAttrTextStyle = 47;
constexpr qshort kAttrDragIcon = 48;
constexpr qshort kAttrEvents = 49;
constexpr qshort kAttrTooltip = 50;
constexpr qshort kAttrBackgroundTheme = 59;
// Stored component properties begin here: a count and ids, then values.
constexpr qshort kAttrStoredProperties = 101;

// Columns of the form's row.
constexpr qshort kFormWindowOptions = 5;
constexpr qshort kFormLeft = 8;
constexpr qshort kFormRight = 9;
constexpr qshort kFormTop = 10;
constexpr qshort kFormBottom = 11;
constexpr qshort kFormStartField = 20;
constexpr qshort kFormDefaultName = 41;
constexpr qshort kFormCancelName = 42;
constexpr qshort kFormFlags = 43;
constexpr qshort kFormLiveName = 48;
constexpr qshort kFormSkinNumber = 50;
constexpr qshort kFormSkinMode = 51;

} // namespace tulb_form

// Communications errors. The text of error n is tulbmain's string resource
// 2000 + n; 99 is the text the server sent.
enum : qlong {
    cTULBerrNone = 0,
    cTULBerrCommFailed = 1,
    cTULBerrUnknownResult = 2,
    cTULBerrUnexpectedResult = 3,
    cTULBerrControlLoad = 4, // also the "request outstanding" result of a send
    cTULBerrDownloadRequest = 5,
    cTULBerrDownloadWrite = 6,
    cTULBerrVersionRead = 7,
    cTULBerrMethod = 8,
    cTULBerrDownloadDeclined = 9,
    cTULBerrDisconnected = 10,
    cTULBerrSubformNotFound = 11,
    cTULBerrNonUnicodeComponent = 12,
    cTULBerrServerMethodInCalc = 13,
    // Memory ran out while a request was built or a response read: nothing
    // was sent, or the response was not interpreted.
    cTULBerrOutOfMemory = 14,
    // A response whose rows cannot be read even leniently.
    cTULBerrUnreadableResult = 15,
    cTULBerrServer = 99,
};
constexpr qlong cTULBerrTextBase = 2000;
// The text reported for an HTML error page ("$" is the page file's path).
constexpr qlong cTULBerrHtmlPageText = 2908;

// An event message kept for the server, 34 bytes in native byte order:
//   0-3 window, 4-7 message, 8-11 wParam, 12-15 lParam, 16-19 fifth value,
//   20 valid, 21 by identity, 22-25 object, 26-29 form number, 30-33 ident.
// Handles and objects are 32-bit ids here, never addresses.
struct TULBeventRecord {
    qbyte bytes[34];
};
static_assert(sizeof(TULBeventRecord) == 34);
