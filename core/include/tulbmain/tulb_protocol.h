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
