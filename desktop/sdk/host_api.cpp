#include "desktop/host_api.h"

#include "desktop/extfldval.h"
#include "desktop/params.h"
#include "desktop/resources.h"

#include "vx/win_module.h"

#include <cstdlib>

ECOsdkGlobals& ECOglobals()
{
    static ECOsdkGlobals globals;
    return globals;
}

qbyte ECOthousandsSeparator()
{
    return ECOglobals().separators[4 - 3];
}

void ECOsetupCallbacks(void* /*window*/, EXTCompInfo* eci, void* moduleInstance)
{
    ECOsdkGlobals& g = ECOglobals();
    if (moduleInstance)
        g.moduleInstance = moduleInstance;
    // The platform layer finds a library's own module without DllMain, so
    // the external exports nothing but its entry procedure.
    if (!g.moduleInstance)
        g.moduleInstance = vxThisModule();
#ifndef VX_SDK_TABSTRIP
    RegistryLock::initialise();
#endif
    if (!eci)
        return;
    g.tables.eco = eci->mEcoApi;
    g.tables.gdi = eci->mGdiApi;
    g.tables.wnd = eci->mWndApi;
    g.tables.fld = eci->mFldApi;
    g.tables.lst = eci->mLstApi;
    g.tables.t44 = eci->mTable44;
    g.tables.flat = eci->mFlatApi;
    g.tables.t52 = eci->mTable52;
    g.tables.file = eci->mFileApi;
    g.tables.dam = eci->mDamApi;
#ifndef VX_SDK_TABSTRIP
    g.tables.java = eci->mZimbrelApi;
#endif
    if (g.firstCallDone)
        return;
    // Set before the work below: reading a separator makes host calls that
    // may call back into the external.
    g.firstCallDone = true;
    ECOinitFonts();
#ifndef VX_SDK_TABSTRIP
    static const qshort kReadOrder[4] = { 3, 4, 6, 5 };
    for (qshort number : kReadOrder) {
        str255 text;
        if (ECOreadSeparator(eci, number, text) && text.length() > 0)
            g.separators[number - 3] = text[1];
    }
#endif
}

qlong WNDdefWindowProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    if (message < 0x10000)
        return WNDhostDefWindowProc(window, message, wParam, lParam, eci);
    switch (message) {
    case ECM_CONNECT:
        return 1;
    case ECM_DISCONNECT:
        freeCaseTables();
        return 1;
    case ECM_MEMORYDELETION:
        ECOmemoryDeletion(eci);
        return 1;
    default:
        return 0;
    }
}

bool ECOreadSeparator(EXTCompInfo* eci, qshort number, strxxx& out)
{
    if (!eci || !ECOglobals().tables.fld)
        return false;
    qbyte query[3] = { 0x2D, static_cast<qbyte>((number >> 8) & 0xFF), static_cast<qbyte>(number & 0xFF) };
    EXTfldval calculation;
    calculation.setBinary(kFftCalculation, query, 3, 255);
    EXTfldval result(nullptr, false);
    if (!calculation.evalCalculation(result, eci->mCalcContext, nullptr, 1))
        return false;
    if (result.isEmpty())
        return false;
    result.getChar(out, 0);
    return true;
}

bool ECOisDesign(void* window)
{
    return WNDsendMessage(window, 1025, 30002, 0) != 0;
}

#define VX_SLOT(table, offset, Ret, ...) ECOslot<Ret (*)(__VA_ARGS__)>(ECOglobals().tables.table, offset)

// ---- component services
qbyte ECOsendCompEvent(void* window, EXTCompInfo* eci, qlong eventId, qbyte flag)
{
    return VX_SLOT(eco, 4, qbyte, void*, EXTCompInfo*, qlong, qbyte)(window, eci, eventId, flag);
}
void ECOaddTraceLine(str255* line)
{
    VX_SLOT(eco, 8, void, str255*)(line);
}
void ECOgetFont(void* window, qfnt* out, qshort index, qshort size)
{
    VX_SLOT(eco, 12, void, void*, qfnt*, qshort, qshort)(window, out, index, size);
}
void ECOsetError(qlong code, str255* text)
{
    VX_SLOT(eco, 20, void, qlong, str255*)(code, text);
}
qHandleInfo* HANglobalAlloc(qlong size, qbyte flag)
{
    return VX_SLOT(eco, 28, qHandleInfo*, qlong, qbyte)(size, flag);
}
qbyte HANglobalReAlloc(qHandleInfo** handle, qlong size)
{
    return VX_SLOT(eco, 32, qbyte, qHandleInfo**, qlong)(handle, size);
}
void HANglobalFree(qHandleInfo* handle)
{
    VX_SLOT(eco, 36, void, qHandleInfo*)(handle);
}
void* ECOgetHostObject(void* calcContext)
{
    return VX_SLOT(eco, 40, void*, void*)(calcContext);
}
qlong ECOgetInstance(void* window, EXTCompInfo* eci, qlong zero)
{
    return VX_SLOT(eco, 60, qlong, void*, EXTCompInfo*, qlong)(window, eci, zero);
}
qshort ECOcallHostMethod(qlong objectKey, strxxx* methodName, EXTCompInfo* eci, qlong flag)
{
    return VX_SLOT(eco, 68, qshort, qlong, EXTstringBytes*, EXTCompInfo*, qlong)(
        objectKey, methodName ? methodName->record() : nullptr, eci, flag);
}
qbyte ECOgetValueInfo(tag_EXTParamInfo* parameter, void* out)
{
    return VX_SLOT(eco, 104, qbyte, tag_EXTParamInfo*, void*)(parameter, out);
}
qlong ECOgetObjectKey(void* objectInstance)
{
    return VX_SLOT(eco, 124, qlong, void*)(objectInstance);
}
void ECOclassCacheChanged(strxxx* text)
{
    VX_SLOT(eco, 156, void, EXTstringBytes*)(text->record());
}
void ECOsetHostObjectField(void* hostObject, void* field)
{
    VX_SLOT(eco, 160, void, void*, void*)(hostObject, field);
}
void freeBlock(void* block)
{
    std::free(block);
}

// ---- drawing
void* GDIgetTempDC()
{
    return VX_SLOT(gdi, 4, void*)();
}
void* GDIcreateFont(qfnt* font, qbyte flag)
{
    return VX_SLOT(gdi, 16, void*, qfnt*, qbyte)(font, flag);
}
void* GDIcreatePen(qlong width, qulong colour, qshort style)
{
    return VX_SLOT(gdi, 24, void*, qlong, qulong, qshort)(width, colour, style);
}
void* GDIcreateBrush(qshort pattern)
{
    return VX_SLOT(gdi, 28, void*, qshort)(pattern);
}
void GDIdeleteObject(void* object)
{
    VX_SLOT(gdi, 32, void, void*)(object);
}
void* GDIselectObject(void* context, void* object)
{
    return VX_SLOT(gdi, 44, void*, void*, void*)(context, object);
}
void* GDIgetStockPen(qlong number)
{
    return VX_SLOT(gdi, 60, void*, qlong)(number);
}
void GDIlineTo(void* context, qlong x, qlong y)
{
    VX_SLOT(gdi, 128, void, void*, qlong, qlong)(context, x, y);
}
void GDIfillRect(void* context, qrect* rect, void* brush)
{
    VX_SLOT(gdi, 188, void, void*, qrect*, void*)(context, rect, brush);
}
qulong GDIgetRealColor(qulong colour)
{
    return VX_SLOT(gdi, 304, qulong, qulong)(colour);
}
void GDIsetBkColor(void* context, qulong colour)
{
    VX_SLOT(gdi, 308, void, void*, qulong)(context, colour);
}
void GDIsetTextColor(void* context, qulong colour)
{
    VX_SLOT(gdi, 316, void, void*, qulong)(context, colour);
}
qshort GDIgetFontName(qfnt* font, char* buffer, qshort maximum)
{
    return VX_SLOT(gdi, 364, qshort, qfnt*, char*, qshort)(font, buffer, maximum);
}
qlong GDIfontHeight(void* context, qshort zero)
{
    return VX_SLOT(gdi, 448, qlong, void*, qshort)(context, zero);
}
qlong GDItextWidth(const char* characters, qshort length, qfnt* font)
{
    return VX_SLOT(gdi, 472, qlong, const char*, qshort, qfnt*)(characters, length, font);
}
void GDIprepareText(const char* characters, qshort length)
{
    VX_SLOT(gdi, 480, void, const char*, qshort)(characters, length);
}
void GDIdrawText(void* context, qlong x, qlong y, const char* characters, qshort length, qshort justification)
{
    VX_SLOT(gdi, 484, void, void*, qlong, qlong, const char*, qshort, qshort)
    (context, x, y, characters, length, justification);
}
void GDIdrawText(void* context, const char* characters, qshort length)
{
    VX_SLOT(gdi, 488, void, void*, const char*, qshort)(context, characters, length);
}
void* GDIcreateBitmap(qlong width, qlong height, qbyte depth, void* bits)
{
    return VX_SLOT(gdi, 500, void*, qlong, qlong, qbyte, void*)(width, height, depth, bits);
}
void GDIdeleteBitmap(void* bitmap)
{
    VX_SLOT(gdi, 504, void, void*)(bitmap);
}
void* GDIselectBitmap(void* context, void* bitmap)
{
    return VX_SLOT(gdi, 508, void*, void*, void*)(context, bitmap);
}
void GDIdrawHPIXMAP(void* context, void* pixmap, qrect* source, qrect* destination, qbyte flag)
{
    VX_SLOT(gdi, 548, void, void*, void*, qrect*, qrect*, qbyte)(context, pixmap, source, destination, flag);
}
qshort GDIfontNumberFromName(const char* name)
{
    return VX_SLOT(gdi, 604, qshort, const char*)(name);
}
void* GDIcreateHPIXMAP(qlong width, qlong height, qbyte bitsPerPixel, qbyte flag)
{
    return VX_SLOT(gdi, 628, void*, qlong, qlong, qbyte, qbyte)(width, height, bitsPerPixel, flag);
}

// ---- windows
qlong WNDhostDefWindowProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    return VX_SLOT(wnd, 0, qlong, void*, qulong, uintptr_t, intptr_t, EXTCompInfo*)(
        window, message, wParam, lParam, eci);
}
void WNDmoveWindow(void* window, qlong left, qlong top, qlong width, qlong height, qbyte repaint)
{
    VX_SLOT(wnd, 20, void, void*, qlong, qlong, qlong, qlong, qbyte)(window, left, top, width, height, repaint);
}
qbyte WNDsetWindowPos(void* window, void* insertAfter, qlong x, qlong y, qlong width, qlong height, qlong flags)
{
    return VX_SLOT(wnd, 32, qbyte, void*, void*, qlong, qlong, qlong, qlong, qlong)(
        window, insertAfter, x, y, width, height, flags);
}
void WNDmapWindowPoint(void* from, void* to, qpoint* point)
{
    VX_SLOT(wnd, 72, void, void*, void*, qpoint*)(from, to, point);
}
void WNDmapWindowRect(void* from, void* to, qrect* rect)
{
    VX_SLOT(wnd, 76, void, void*, void*, qrect*)(from, to, rect);
}
void WNDgetWindowRect(void* window, qrect* rect)
{
    VX_SLOT(wnd, 80, void, void*, qrect*)(window, rect);
}
void WNDgetClientRect(void* window, qrect* rect)
{
    VX_SLOT(wnd, 84, void, void*, qrect*)(window, rect);
}
void WNDgetMinMaxInfo(void* window, void* record)
{
    VX_SLOT(wnd, 96, void, void*, void*)(window, record);
}
void* WNDsetParent(void* window, void* parent)
{
    return VX_SLOT(wnd, 104, void*, void*, void*)(window, parent);
}
void WNDbeginPaint(void* window, void* paintRecord)
{
    VX_SLOT(wnd, 188, void, void*, void*)(window, paintRecord);
}
void WNDendPaint(void* window, void* paintRecord)
{
    VX_SLOT(wnd, 192, void, void*, void*)(window, paintRecord);
}
void WNDpaintFrame(void* window, void* context, qrect* rect, void* record)
{
    VX_SLOT(wnd, 204, void, void*, void*, qrect*, void*)(window, context, rect, record);
}
qbyte WNDhostQuery216(void* window)
{
    return VX_SLOT(wnd, 216, qbyte, void*)(window);
}
void WNDinvalidateRect(void* window, qrect* rect)
{
    VX_SLOT(wnd, 240, void, void*, qrect*)(window, rect);
}
void WNDsetCapture(void* window, qlong flag)
{
    VX_SLOT(wnd, 256, void, void*, qlong)(window, flag);
}
void WNDreleaseCapture(qlong flag)
{
    VX_SLOT(wnd, 264, void, qlong)(flag);
}
qbyte WNDhasCapture(void* window, qlong flag)
{
    return VX_SLOT(wnd, 268, qbyte, void*, qlong)(window, flag);
}
qlong WNDsendMessage(void* window, qulong message, uintptr_t wParam, intptr_t lParam)
{
    return VX_SLOT(wnd, 308, qlong, void*, qulong, uintptr_t, intptr_t)(window, message, wParam, lParam);
}
qlong WNDsetCursor(qlong cursor)
{
    return VX_SLOT(wnd, 352, qlong, qlong)(cursor);
}
void WNDpaintBackground(void* window, void* context, qrect* rect, qlong flag)
{
    VX_SLOT(wnd, 372, void, void*, void*, qrect*, qlong)(window, context, rect, flag);
}
qbyte WNDdrawThemeControl(void* window, void* context, qlong part, qlong state, qrect* rect)
{
    return VX_SLOT(wnd, 380, qbyte, void*, void*, qlong, qlong, qrect*)(window, context, part, state, rect);
}

// ---- files
void* FILEnew()
{
    return VX_SLOT(file, 0, void*)();
}
void FILEdispose(void* file)
{
    VX_SLOT(file, 4, void, void*)(file);
}
qlong FILEcreate(void* file, strxxx* path, qlong flag)
{
    return VX_SLOT(file, 8, qlong, void*, EXTstringBytes*, qlong)(file, path->record(), flag);
}
qlong FILEopen(void* file, strxxx* path, qlong read, qlong write)
{
    return VX_SLOT(file, 16, qlong, void*, EXTstringBytes*, qlong, qlong)(file, path->record(), read, write);
}
void FILEclose(void* file)
{
    VX_SLOT(file, 20, void, void*)(file);
}
void FILEdelete(strxxx* path)
{
    VX_SLOT(file, 24, void, EXTstringBytes*)(path->record());
}
qlong FILEexists(strxxx* path, qlong zero)
{
    return VX_SLOT(file, 36, qlong, EXTstringBytes*, qlong)(path->record(), zero);
}
qlong FILEread(void* file, qbyte* buffer, qlong position, qlong length)
{
    return VX_SLOT(file, 40, qlong, void*, qbyte*, qlong, qlong)(file, buffer, position, length);
}
qlong FILEwrite(void* file, const qbyte* buffer, qlong position, qlong length)
{
    return VX_SLOT(file, 48, qlong, void*, const qbyte*, qlong, qlong)(file, buffer, position, length);
}
qlong FILEgetPosition(void* file)
{
    return VX_SLOT(file, 52, qlong, void*)(file);
}
void FILEsetPosition(void* file, qlong position)
{
    VX_SLOT(file, 56, void, void*, qlong)(file, position);
}
qlong FILEgetSize(void* file)
{
    return VX_SLOT(file, 60, qlong, void*)(file);
}
void FILEtruncate(void* file)
{
    VX_SLOT(file, 68, void, void*)(file);
}
void FILEgetPathName(void* file, strxxx* out, qlong flag)
{
    VX_SLOT(file, 72, void, void*, EXTstringBytes*, qlong)(file, out->record(), flag);
}
void FILEgetHostPath(void* file, strxxx* out)
{
    VX_SLOT(file, 84, void, void*, EXTstringBytes*)(file, out->record());
}
void FILEgetHostFolder(void* file, strxxx* out)
{
    VX_SLOT(file, 88, void, void*, EXTstringBytes*)(file, out->record());
}

// ---- list flattening
void* FLATnew()
{
    return VX_SLOT(flat, 0, void*)();
}
void FLATdispose(void* image)
{
    VX_SLOT(flat, 4, void, void*)(image);
}
void FLATgetBytes(void* image, qbyte* buffer, qlong length)
{
    VX_SLOT(flat, 12, void, void*, qbyte*, qlong)(image, buffer, length);
}
qbyte FLATsetBytes(void* image, const qbyte* buffer, qlong length)
{
    return VX_SLOT(flat, 16, qbyte, void*, const qbyte*, qlong)(image, buffer, length);
}
qlong FLATgetSize(void* image)
{
    return VX_SLOT(flat, 20, qlong, void*)(image);
}
void FLATfromList(void* image, qlong one, void* list)
{
    VX_SLOT(flat, 32, void, void*, qlong, void*)(image, one, list);
}
void* FLATtoList(void* image, qlong one, qlong one2)
{
    return VX_SLOT(flat, 52, void*, void*, qlong, qlong)(image, one, one2);
}

// ---- data access and character sets
void CHRconvertCharSet(qlong fromSet, qlong toSet, qbyte* text, qlong length)
{
    VX_SLOT(dam, 16, void, qlong, qlong, qbyte*, qlong)(fromSet, toSet, text, length);
}
