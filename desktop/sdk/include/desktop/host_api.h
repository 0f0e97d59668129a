#pragma once

// Entry set-up of a desktop external and the wrappers of the host's
// callback tables. Every entry procedure starts with
// ECOsetupCallbacks(window, eci, 0); each wrapper then loads its table from
// the globals that call filled and forwards to one slot, with the slot's
// own arguments and result. Wrappers check nothing: an empty slot is the
// host's fault (the Java table is the exception, see zimbrel_table.h).

#include "desktop/desktop_records.h"
#include "desktop/strxxx.h"

struct qfnt;

// Rectangle with inclusive right and bottom, and a point (32-bit each), as
// the host's tables take them.
using qrect = EXTrect; // NOLINT(readability-identifier-naming): the SDK's own name
using qpoint = EXTpoint; // NOLINT(readability-identifier-naming): the SDK's own name
typedef EXThandleRecord qHandleInfo;

// The SDK's per-external globals: the module instance, the table pointers
// of the current call, the first-call flag and the separators.
struct ECOhostTables {
    EXThostTable eco = nullptr; // +24
    EXThostTable gdi = nullptr; // +28
    EXThostTable wnd = nullptr; // +32
    EXThostTable fld = nullptr; // +36
    EXThostTable lst = nullptr; // +40
    EXThostTable t44 = nullptr; // +44
    EXThostTable flat = nullptr; // +48
    EXThostTable t52 = nullptr; // +52
    EXThostTable file = nullptr; // +56
    EXThostTable dam = nullptr; // +68
    EXThostTable java = nullptr; // +72
};

struct ECOsdkGlobals {
    void* moduleInstance = nullptr;
    ECOhostTables tables;
    bool firstCallDone = false;
    // Separators 3, 4, 5 and 6 (index = number - 3).
    qbyte separators[4] = { '.', ',', ',', '.' };
};
ECOsdkGlobals& ECOglobals();

// The separator that the string-to-long parser skips inside integers.
qbyte ECOthousandsSeparator();

void ECOsetupCallbacks(void* window, EXTCompInfo* eci, void* moduleInstance);
qlong WNDdefWindowProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci);
bool ECOreadSeparator(EXTCompInfo* eci, qshort number, strxxx& out);
bool ECOisDesign(void* window);

// The table of the current call that a slot is in.
inline EXThostTable ECOtableOf(EXTtable table)
{
    const ECOhostTables& tables = ECOglobals().tables;
    switch (table) {
    case EXTtable::Components:
        return tables.eco;
    case EXTtable::Drawing:
        return tables.gdi;
    case EXTtable::Windows:
        return tables.wnd;
    case EXTtable::Values:
        return tables.fld;
    case EXTtable::Lists:
        return tables.lst;
    case EXTtable::Flattening:
        return tables.flat;
    case EXTtable::Files:
        return tables.file;
    case EXTtable::DataAccess:
        return tables.dam;
    case EXTtable::Java:
        return tables.java;
    }
    return nullptr;
}

// The function in a named slot of the current call's tables, with the
// slot's signature (desktop/desktop_records.h).
template <class Slot> typename Slot::Function ECOslotOf()
{
    return EXTslotIn<Slot>(ECOtableOf(Slot::table));
}

// ---- component services (+24)
qbyte ECOsendCompEvent(void* window, EXTCompInfo* eci, qlong eventId, qbyte flag);
void ECOaddTraceLine(str255* line);
void ECOgetFont(void* window, qfnt* out, qshort index, qshort size);
void ECOsetError(qlong code, str255* text);
qHandleInfo* HANglobalAlloc(qlong size, qbyte flag);
qbyte HANglobalReAlloc(qHandleInfo** handle, qlong size);
void HANglobalFree(qHandleInfo* handle);
void* ECOgetHostObject(void* calcContext); // slot 40
qlong ECOgetInstance(void* window, EXTCompInfo* eci, qlong zero);
// Calls a method of a host object; the name is the method's ("$name").
qshort ECOcallHostMethod(qlong objectKey, strxxx* methodName, EXTCompInfo* eci, qlong flag);
qbyte ECOgetValueInfo(tag_EXTParamInfo* parameter, void* out);
qlong ECOgetObjectKey(void* objectInstance); // slot 124
void ECOclassCacheChanged(strxxx* text); // slot 156
void ECOsetHostObjectField(void* hostObject, void* field); // slot 160
// Frees a block that the SDK allocated for the caller.
void freeBlock(void* block);

// ---- drawing (+28)
void* GDIgetTempDC();
void* GDIcreateFont(qfnt* font, qbyte flag);
void* GDIcreatePen(qlong width, qulong colour, qshort style);
void* GDIcreateBrush(qshort pattern);
void GDIdeleteObject(void* object);
void* GDIselectObject(void* context, void* object);
void* GDIgetStockPen(qlong number);
void GDIlineTo(void* context, qlong x, qlong y);
void GDIfillRect(void* context, qrect* rect, void* brush);
qulong GDIgetRealColor(qulong colour);
void GDIsetBkColor(void* context, qulong colour);
void GDIsetTextColor(void* context, qulong colour);
qshort GDIgetFontName(qfnt* font, char* buffer, qshort maximum);
qlong GDIfontHeight(void* context, qshort zero);
qlong GDItextWidth(const char* characters, qshort length, qfnt* font);
void GDIprepareText(const char* characters, qshort length); // slot 480
void GDIdrawText(void* context, qlong x, qlong y, const char* characters, qshort length, qshort justification);
void GDIdrawText(void* context, const char* characters, qshort length);
void* GDIcreateBitmap(qlong width, qlong height, qbyte depth, void* bits);
void GDIdeleteBitmap(void* bitmap);
void* GDIselectBitmap(void* context, void* bitmap);
void GDIdrawHPIXMAP(void* context, void* pixmap, qrect* source, qrect* destination, qbyte flag);
qshort GDIfontNumberFromName(const char* name);
void* GDIcreateHPIXMAP(qlong width, qlong height, qbyte bitsPerPixel, qbyte flag);

// ---- windows (+32)
qlong WNDhostDefWindowProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci);
void WNDmoveWindow(void* window, qlong left, qlong top, qlong width, qlong height, qbyte repaint);
qbyte WNDsetWindowPos(void* window, void* insertAfter, qlong x, qlong y, qlong width, qlong height, qlong flags);
void WNDmapWindowPoint(void* from, void* to, qpoint* point);
void WNDmapWindowRect(void* from, void* to, qrect* rect);
void WNDgetWindowRect(void* window, qrect* rect);
void WNDgetClientRect(void* window, qrect* rect);
void WNDgetMinMaxInfo(void* window, void* record);
void* WNDsetParent(void* window, void* parent);
void WNDbeginPaint(void* window, void* paintRecord);
void WNDendPaint(void* window, void* paintRecord);
void WNDpaintFrame(void* window, void* context, qrect* rect, void* record); // slot 204
qbyte WNDhostQuery216(void* window); // slot 216
void WNDinvalidateRect(void* window, qrect* rect);
void WNDsetCapture(void* window, qlong flag);
void WNDreleaseCapture(qlong flag);
qbyte WNDhasCapture(void* window, qlong flag);
qlong WNDsendMessage(void* window, qulong message, uintptr_t wParam, intptr_t lParam);
qlong WNDsetCursor(qlong cursor);
void WNDpaintBackground(void* window, void* context, qrect* rect, qlong flag); // slot 372
qbyte WNDdrawThemeControl(void* window, void* context, qlong part, qlong state, qrect* rect);

// ---- files (+56)
void* FILEnew();
void FILEdispose(void* file);
qlong FILEcreate(void* file, strxxx* path, qlong flag);
qlong FILEopen(void* file, strxxx* path, qlong read, qlong write);
void FILEclose(void* file);
void FILEdelete(strxxx* path);
qlong FILEexists(strxxx* path, qlong zero);
qlong FILEread(void* file, qbyte* buffer, qlong position, qlong length);
qlong FILEwrite(void* file, const qbyte* buffer, qlong position, qlong length);
qlong FILEgetPosition(void* file);
void FILEsetPosition(void* file, qlong position);
qlong FILEgetSize(void* file);
void FILEtruncate(void* file); // slot 68
void FILEgetPathName(void* file, strxxx* out, qlong flag);
void FILEgetHostPath(void* file, strxxx* out);
void FILEgetHostFolder(void* file, strxxx* out);

// ---- list flattening (+48)
void* FLATnew();
void FLATdispose(void* image);
void FLATgetBytes(void* image, qbyte* buffer, qlong length);
qbyte FLATsetBytes(void* image, const qbyte* buffer, qlong length);
qlong FLATgetSize(void* image);
void FLATfromList(void* image, qlong one, void* list);
void* FLATtoList(void* image, qlong one, qlong one2);

// ---- data access and character sets (+68)
void CHRconvertCharSet(qlong fromSet, qlong toSet, qbyte* text, qlong length);
