#pragma once

// Small services for component libraries: strings and bitmaps from a
// library's resources, movable memory blocks, the clipboard for text and
// pictures, and picture operations on values. Text in a block is 32-bit
// characters and its used length counts bytes; the system's UTF-16 is
// converted on the way in and out.

#include "common/qtypes.h"
#include "handles/handle.h"
#include "tulbgui/gdi_types.h"
#include "vx/export.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

class EXTfldval;
class strxxx;

enum EXTclipType : qlong {
    eClipText = 0,
    eClipPicture = 1,
};

// String id of the module, as 32-bit characters (at most maximum); the
// number of characters, 0 when missing.
VX_EXPORT qlong RESloadString(HINSTANCE module, qlong id, qulong* buffer, qlong maximum);
// The same into the string, up to its maximum length; sets and answers the length.
VX_EXPORT qlong RESloadString(HINSTANCE module, qlong id, strxxx& out);
// A bitmap of the module's bitmap resource, drawn unscaled; null when
// missing. Only bitmaps with the 40-byte header are drawn.
VX_EXPORT void* RESloadBitMap(HINSTANCE module, qlong id);

// Movable memory blocks; the caller frees them with HANglobalFree.
VX_EXPORT qHandleInfo* HANglobalAlloc(qlong size, qbyte zeroed);
// False on failure; the old block stays.
VX_EXPORT qbool HANglobalReAlloc(qHandleInfo*& block, qlong size);
VX_EXPORT void HANglobalFree(qHandleInfo* block);

// The clipboard. It is opened with no owner and always closed again.
VX_EXPORT qbool ECOclipboardHasFormat(EXTclipType type);
// Empties the clipboard; text with characters goes there as Unicode text,
// every carriage return followed by a line feed.
VX_EXPORT qbool ECOclipboardSetText(qHandleInfo* text);
// The Unicode text with every CR LF reduced to CR, in a new block.
VX_EXPORT qbool ECOclipboardGetText(qHandleInfo*& out);
VX_EXPORT qbool ECOclipboardSetPicture(qHandleInfo* picture);
// out always receives a new block (2 bytes when there is no picture),
// which the caller frees.
VX_EXPORT qbool ECOclipboardGetPicture(qHandleInfo*& out);

// Picture operations on the data of a value (moved into a block of its
// own first).
// The picture data (any picture type) as a shared picture in the value.
VX_EXPORT void GDIconvToVimoxPict(qbyte* data, qlong length, EXTfldval& value);
VX_EXPORT qbool GDIconvToSharedPict(EXTfldval& value);
VX_EXPORT void GDIpictGetBounds(EXTfldval& value, qrect* bounds);
VX_EXPORT qbool GDIbitmapToColorShared(void* bitmap, EXTfldval& value);

// File dialogs: open, save and folder. True when the user chose; path is
// both the initial file name and the result. Title and filter come from the
// module's strings or are given; a filter is "description|pattern|..." (a
// bare pattern is its own description). The last argument is not used.
VX_EXPORT qbool ECOloadFileDialog(
    HINSTANCE module, HWND parent, qlong titleId, qlong filterId, strxxx& path, strxxx* initialFolder, qlong unused);
VX_EXPORT qbool ECOloadFileDialog(
    HINSTANCE module, HWND parent, strxxx& title, strxxx& filter, strxxx& path, strxxx* initialFolder, qlong unused);
VX_EXPORT qbool ECOsaveFileDialog(
    HINSTANCE module, HWND parent, qlong titleId, qlong filterId, strxxx& path, strxxx* initialFolder, qlong unused);
VX_EXPORT qbool ECOsaveFileDialog(
    HINSTANCE module, HWND parent, strxxx& title, strxxx& filter, strxxx& path, strxxx* initialFolder, qlong unused);
VX_EXPORT qbool ECOgetDirectoryDialog(
    HINSTANCE module, HWND parent, qlong titleId, strxxx& path, strxxx* initialFolder, qlong unused);
VX_EXPORT qbool ECOgetDirectoryDialog(
    HINSTANCE module, HWND parent, strxxx& title, strxxx& path, strxxx* initialFolder, qlong unused);
