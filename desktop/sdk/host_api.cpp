/*
 * Connects an external to its host and gives the rest of the SDK typed functions to call.
 * ECOsetupCallbacks copies the host's function tables from the EXTCompInfo record into one shared
 * ECOsdkGlobals, then does the one-time work that depends on them: standard fonts and, in builds
 * without VX_SDK_TABSTRIP, the separators. WNDdefWindowProc splits messages between the host and
 * the SDK's own handling. Nearly all the remaining functions fetch a slot with ECOslotOf and call
 * it at once, converting only strings, fonts and untyped pointers to the form the slot takes.
 */
#include "desktop/host_api.h"

#include "desktop/extfldval.h"
#include "desktop/params.h"
#include "desktop/resources.h"

#include "vx/win_module.h"

#include <cstdlib>

ECOsdkGlobals& ECOglobals()
{
    // A function-local static is built on first use, so code that runs during static
    // initialisation can reach it too. Every caller gets a reference to the same object, and
    // changes are seen everywhere.
    static ECOsdkGlobals globals;
    return globals;
}

qbyte ECOthousandsSeparator()
{
    // Separators are stored at their query number less 3, so number 4 is element 1. The same
    // offset is used where ECOsetupCallbacks fills the array.
    return ECOglobals().separators[4 - 3];
}

void ECOsetupCallbacks(void* /*window*/, EXTCompInfo* eci, void* moduleInstance)
{
    ECOsdkGlobals& g = ECOglobals();
    // A null argument keeps the handle from an earlier call; a later non-null one replaces it.
    if (moduleInstance)
        g.moduleInstance = moduleInstance;
    // The platform layer finds a library's own module without DllMain, so
    // the external exports nothing but its entry procedure.
    if (!g.moduleInstance)
        g.moduleInstance = vxThisModule();
#ifndef VX_SDK_TABSTRIP
    // This comes before both early returns, so it runs on every setup call and has to tolerate
    // being repeated.
    RegistryLock::initialise();
#endif
    // Without a record there are no tables to copy. Leaving here also keeps firstCallDone unset,
    // so a later call that brings a record still does the one-time work.
    if (!eci)
        return;
    // The tables are copied again on each call that has a record, not only the first. They must be
    // in place before the steps below, because ECOinitFonts tests tables.gdi and ECOreadSeparator
    // tests tables.fld.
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
    // The array order is the order of the host queries, not of storage: 3, 4, 6, 5 fill elements
    // 0, 1, 3, 2.
    static const qshort kReadOrder[4] = { 3, 4, 6, 5 };
    for (qshort number : kReadOrder) {
        str255 text;
        // A failed or empty read leaves that element at its earlier value. The length test has to
        // come before text[1], which is only meaningful when there is at least one character.
        if (ECOreadSeparator(eci, number, text) && text.length() > 0)
            g.separators[number - 3] = text[1];
    }
#endif
}

qlong WNDdefWindowProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // Numbers below 0x10000 belong to the host's default procedure: 0xFFFF is forwarded, while
    // 0x10000 reaches the switch. Messages in the upper range never go on to the host from here;
    // those without a case return 0.
    if (message < 0x10000)
        return WNDhostDefWindowProc(window, message, wParam, lParam, eci);
    switch (message) {
    case ECM_CONNECT:
        return 1;
    case ECM_DISCONNECT:
        // The case tables are released when the external is disconnected, so nothing may hold a
        // pointer into them past this message.
        freeCaseTables();
        return 1;
    case ECM_MEMORYDELETION:
        ECOmemoryDeletion(eci);
        return 1;
    default:
        return 0;
    }
}

// Gets one separator by having the host evaluate a tiny calculation. Returns true only when the
// evaluation succeeds and gives a non-empty value; on every false return, out is left untouched,
// so a caller can keep its default.
bool ECOreadSeparator(EXTCompInfo* eci, qshort number, strxxx& out)
{
    if (!eci || !ECOglobals().tables.fld)
        return false;
    // The number follows the first byte as two bytes, high byte first: number 4 gives 2D 00 04.
    // The masks keep each half within a byte.
    qbyte query[3] = { 0x2D, static_cast<qbyte>((number >> 8) & 0xFF), static_cast<qbyte>(number & 0xFF) };
    EXTfldval calculation;
    calculation.setBinary(kFftCalculation, query, 3, 255);
    // The answer is received in a separate value, so the calculation being evaluated is not
    // overwritten by its own result.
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
    // Any nonzero reply counts as true, so the size or sign of the host's answer does not matter.
    return WNDsendMessage(window, 1025, 30002, 0) != 0;
}

// ---- component services
qbyte ECOsendCompEvent(void* window, EXTCompInfo* eci, qlong eventId, qbyte flag)
{
    return ECOslotOf<extslot::components::SendCompEvent>()(window, eci, eventId, flag);
}
void ECOaddTraceLine(str255* line)
{
    // A null line is passed on as a null record instead of being dereferenced. ECOsetError and
    // ECOcallHostMethod treat their strings the same way.
    ECOslotOf<extslot::components::AddTraceLine>()(line ? line->record() : nullptr);
}
void ECOgetFont(void* window, qfnt* out, qshort index, qshort size)
{
    // The slot takes the font as raw bytes and fills it in place, so the field order and sizes of
    // qfnt are a binary contract with the host. Adding or moving a field would break this call and
    // the other font calls below.
    ECOslotOf<extslot::components::GetFont>()(window, reinterpret_cast<qbyte*>(out), index, size);
}
void ECOsetError(qlong code, str255* text)
{
    ECOslotOf<extslot::components::SetError>()(code, text ? text->record() : nullptr);
}
qHandleInfo* HANglobalAlloc(qlong size, qbyte flag)
{
    return ECOslotOf<extslot::components::GlobalAlloc>()(size, flag);
}
qbyte HANglobalReAlloc(qHandleInfo** handle, qlong size)
{
    // Takes the address of the caller's handle, which lets the host put a different one there.
    // Read the handle again after the call and don't keep older copies.
    return ECOslotOf<extslot::components::GlobalReAlloc>()(handle, size);
}
void HANglobalFree(qHandleInfo* handle)
{
    // For handles from HANglobalAlloc and HANglobalReAlloc; memory from malloc goes to freeBlock
    // instead.
    ECOslotOf<extslot::components::GlobalFree>()(handle);
}
void* ECOgetHostObject(void* calcContext)
{
    return ECOslotOf<extslot::components::GetHostObject>()(calcContext);
}
qlong ECOgetInstance(void* window, EXTCompInfo* eci, qlong zero)
{
    return ECOslotOf<extslot::components::GetInstance>()(window, eci, zero);
}
qshort ECOcallHostMethod(qlong objectKey, strxxx* methodName, EXTCompInfo* eci, qlong flag)
{
    return ECOslotOf<extslot::components::CallHostMethod>()(
        objectKey, methodName ? methodName->record() : nullptr, eci, flag);
}
qbyte ECOgetValueInfo(tag_EXTParamInfo* parameter, void* out)
{
    return ECOslotOf<extslot::components::GetValueInfo>()(parameter, out);
}
qlong ECOgetObjectKey(void* objectInstance)
{
    return ECOslotOf<extslot::components::GetObjectKey>()(objectInstance);
}
void ECOclassCacheChanged(strxxx* text)
{
    // Unlike the trace and error calls, this one dereferences text directly, so it must not be
    // null.
    ECOslotOf<extslot::components::ClassCacheChanged>()(text->record());
}
void ECOsetHostObjectField(void* hostObject, void* field)
{
    ECOslotOf<extslot::components::SetHostObjectField>()(hostObject, field);
}
void freeBlock(void* block)
{
    // Uses the C library, not the host: the block must come from malloc or its relatives, never
    // from new or a host handle. Null is allowed and does nothing.
    std::free(block);
}

// ---- drawing
void* GDIgetTempDC()
{
    return ECOslotOf<extslot::drawing::GetTempDC>()();
}
void* GDIcreateFont(qfnt* font, qbyte flag)
{
    return ECOslotOf<extslot::drawing::CreateFont>()(reinterpret_cast<const qbyte*>(font), flag);
}
void* GDIcreatePen(qlong width, qulong colour, qshort style)
{
    return ECOslotOf<extslot::drawing::CreatePen>()(width, colour, style);
}
void* GDIcreateBrush(qshort pattern)
{
    return ECOslotOf<extslot::drawing::CreateBrush>()(pattern);
}
void GDIdeleteObject(void* object)
{
    ECOslotOf<extslot::drawing::DeleteObject>()(object);
}
void* GDIselectObject(void* context, void* object)
{
    return ECOslotOf<extslot::drawing::SelectObject>()(context, object);
}
void* GDIgetStockPen(qlong number)
{
    return ECOslotOf<extslot::drawing::GetStockPen>()(number);
}
void GDIlineTo(void* context, qlong x, qlong y)
{
    ECOslotOf<extslot::drawing::LineTo>()(context, x, y);
}
void GDIfillRect(void* context, qrect* rect, void* brush)
{
    ECOslotOf<extslot::drawing::FillRect>()(context, rect, brush);
}
qulong GDIgetRealColor(qulong colour)
{
    return ECOslotOf<extslot::drawing::GetRealColor>()(colour);
}
void GDIsetBkColor(void* context, qulong colour)
{
    ECOslotOf<extslot::drawing::SetBkColor>()(context, colour);
}
void GDIsetTextColor(void* context, qulong colour)
{
    ECOslotOf<extslot::drawing::SetTextColor>()(context, colour);
}
qshort GDIgetFontName(qfnt* font, char* buffer, qshort maximum)
{
    // The result is the name's length as the host reports it. ECOgetFontIndex passes 255 for a
    // 256-byte buffer and still limits the result before using it.
    return ECOslotOf<extslot::drawing::GetFontName>()(reinterpret_cast<const qbyte*>(font), buffer, maximum);
}
qlong GDIfontHeight(void* context, qshort zero)
{
    return ECOslotOf<extslot::drawing::FontHeight>()(context, zero);
}
qlong GDItextWidth(const char* characters, qshort length, qfnt* font)
{
    // Measures against the font passed in and needs no drawing context, unlike GDIfontHeight,
    // which takes a context and no font.
    return ECOslotOf<extslot::drawing::TextWidth>()(characters, length, reinterpret_cast<const qbyte*>(font));
}
void GDIprepareText(const char* characters, qshort length)
{
    ECOslotOf<extslot::drawing::PrepareText>()(characters, length);
}
void GDIdrawText(void* context, qlong x, qlong y, const char* characters, qshort length, qshort justification)
{
    ECOslotOf<extslot::drawing::DrawText>()(context, x, y, characters, length, justification);
}
void GDIdrawText(void* context, const char* characters, qshort length)
{
    // This overload uses a slot of its own, which takes neither a position nor a justification; it
    // is not the one above with default values.
    ECOslotOf<extslot::drawing::DrawTextHere>()(context, characters, length);
}
void* GDIcreateBitmap(qlong width, qlong height, qbyte depth, void* bits)
{
    return ECOslotOf<extslot::drawing::CreateBitmap>()(width, height, depth, bits);
}
void GDIdeleteBitmap(void* bitmap)
{
    ECOslotOf<extslot::drawing::DeleteBitmap>()(bitmap);
}
void* GDIselectBitmap(void* context, void* bitmap)
{
    return ECOslotOf<extslot::drawing::SelectBitmap>()(context, bitmap);
}
void GDIdrawHPIXMAP(void* context, void* pixmap, qrect* source, qrect* destination, qbyte flag)
{
    ECOslotOf<extslot::drawing::DrawPixmap>()(context, pixmap, source, destination, flag);
}
qshort GDIfontNumberFromName(const char* name)
{
    // The named qfnt constructor calls this, so such a font can't be built before the drawing
    // table has been stored.
    return ECOslotOf<extslot::drawing::FontNumberFromName>()(name);
}
void* GDIcreateHPIXMAP(qlong width, qlong height, qbyte bitsPerPixel, qbyte flag)
{
    return ECOslotOf<extslot::drawing::CreatePixmap>()(width, height, bitsPerPixel, flag);
}

// ---- windows
qlong WNDhostDefWindowProc(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci)
{
    // The direct route to the host's default handling. WNDdefWindowProc calls it for low message
    // numbers, so calling that function from here would recurse.
    return ECOslotOf<extslot::windows::DefWindowProc>()(window, message, wParam, lParam, eci);
}
void WNDmoveWindow(void* window, qlong left, qlong top, qlong width, qlong height, qbyte repaint)
{
    ECOslotOf<extslot::windows::MoveWindow>()(window, left, top, width, height, repaint);
}
qbyte WNDsetWindowPos(void* window, void* insertAfter, qlong x, qlong y, qlong width, qlong height, qlong flags)
{
    // The geometry is x, y, width, height, not two corners. All of these and the flags are qlong,
    // so swapped arguments compile without a warning.
    return ECOslotOf<extslot::windows::SetWindowPos>()(window, insertAfter, x, y, width, height, flags);
}
void WNDmapWindowPoint(void* from, void* to, qpoint* point)
{
    ECOslotOf<extslot::windows::MapWindowPoint>()(from, to, point);
}
void WNDmapWindowRect(void* from, void* to, qrect* rect)
{
    ECOslotOf<extslot::windows::MapWindowRect>()(from, to, rect);
}
void WNDgetWindowRect(void* window, qrect* rect)
{
    ECOslotOf<extslot::windows::GetWindowRect>()(window, rect);
}
void WNDgetClientRect(void* window, qrect* rect)
{
    ECOslotOf<extslot::windows::GetClientRect>()(window, rect);
}
void WNDgetMinMaxInfo(void* window, void* record)
{
    ECOslotOf<extslot::windows::GetMinMaxInfo>()(window, record);
}
void* WNDsetParent(void* window, void* parent)
{
    return ECOslotOf<extslot::windows::SetParent>()(window, parent);
}
void WNDbeginPaint(void* window, void* paintRecord)
{
    // The cast is unchecked: paintRecord must really point to a WNDpaintStruct, here and in
    // WNDendPaint.
    ECOslotOf<extslot::windows::BeginPaint>()(window, static_cast<WNDpaintStruct*>(paintRecord));
}
void WNDendPaint(void* window, void* paintRecord)
{
    ECOslotOf<extslot::windows::EndPaint>()(window, static_cast<WNDpaintStruct*>(paintRecord));
}
void WNDpaintFrame(void* window, void* context, qrect* rect, void* record)
{
    ECOslotOf<extslot::windows::PaintFrame>()(window, context, rect, record);
}
qbyte WNDhostQuery216(void* window)
{
    // The answer comes from the host's UpdateWindow slot and is returned unchanged.
    return ECOslotOf<extslot::windows::UpdateWindow>()(window);
}
void WNDinvalidateRect(void* window, qrect* rect)
{
    ECOslotOf<extslot::windows::InvalidateRect>()(window, rect);
}
void WNDsetCapture(void* window, qlong flag)
{
    ECOslotOf<extslot::windows::SetCapture>()(window, flag);
}
void WNDreleaseCapture(qlong flag)
{
    ECOslotOf<extslot::windows::ReleaseCapture>()(flag);
}
qbyte WNDhasCapture(void* window, qlong flag)
{
    return ECOslotOf<extslot::windows::HasCapture>()(window, flag);
}
qlong WNDsendMessage(void* window, qulong message, uintptr_t wParam, intptr_t lParam)
{
    return ECOslotOf<extslot::windows::SendMessage>()(window, message, wParam, lParam);
}
qlong WNDsetCursor(qlong cursor)
{
    return ECOslotOf<extslot::windows::SetCursor>()(cursor);
}
void WNDpaintBackground(void* window, void* context, qrect* rect, qlong flag)
{
    ECOslotOf<extslot::windows::PaintBackground>()(window, context, rect, flag);
}
qbyte WNDdrawThemeControl(void* window, void* context, qlong part, qlong state, qrect* rect)
{
    return ECOslotOf<extslot::windows::DrawThemeControl>()(window, context, part, state, rect);
}

// ---- files
void* FILEnew()
{
    return ECOslotOf<extslot::files::New>()();
}
void FILEdispose(void* file)
{
    ECOslotOf<extslot::files::Dispose>()(file);
}
qlong FILEcreate(void* file, strxxx* path, qlong flag)
{
    // path is dereferenced to get its record, so it must not be null; the same holds for the other
    // file calls that take a strxxx.
    return ECOslotOf<extslot::files::Create>()(file, path->record(), flag);
}
qlong FILEopen(void* file, strxxx* path, qlong read, qlong write)
{
    return ECOslotOf<extslot::files::Open>()(file, path->record(), read, write);
}
void FILEclose(void* file)
{
    ECOslotOf<extslot::files::Close>()(file);
}
void FILEdelete(strxxx* path)
{
    ECOslotOf<extslot::files::Delete>()(path->record());
}
qlong FILEexists(strxxx* path, qlong zero)
{
    return ECOslotOf<extslot::files::Exists>()(path->record(), zero);
}
qlong FILEread(void* file, qbyte* buffer, qlong position, qlong length)
{
    // The position comes before the length, here and in FILEwrite. Both are qlong, so the compiler
    // won't notice a swap.
    return ECOslotOf<extslot::files::Read>()(file, buffer, position, length);
}
qlong FILEwrite(void* file, const qbyte* buffer, qlong position, qlong length)
{
    return ECOslotOf<extslot::files::Write>()(file, buffer, position, length);
}
qlong FILEgetPosition(void* file)
{
    return ECOslotOf<extslot::files::GetPosition>()(file);
}
void FILEsetPosition(void* file, qlong position)
{
    ECOslotOf<extslot::files::SetPosition>()(file, position);
}
qlong FILEgetSize(void* file)
{
    return ECOslotOf<extslot::files::GetSize>()(file);
}
void FILEtruncate(void* file)
{
    ECOslotOf<extslot::files::Truncate>()(file);
}
void FILEgetPathName(void* file, strxxx* out, qlong flag)
{
    // The host writes straight into the record of the caller's string, so out must be an existing
    // string.
    ECOslotOf<extslot::files::GetPathName>()(file, out->record(), flag);
}
void FILEgetHostPath(void* file, strxxx* out)
{
    ECOslotOf<extslot::files::GetHostPath>()(file, out->record());
}
void FILEgetHostFolder(void* file, strxxx* out)
{
    ECOslotOf<extslot::files::GetHostFolder>()(file, out->record());
}

// ---- list flattening
void* FLATnew()
{
    return ECOslotOf<extslot::flattening::New>()();
}
void FLATdispose(void* image)
{
    ECOslotOf<extslot::flattening::Dispose>()(image);
}
void FLATgetBytes(void* image, qbyte* buffer, qlong length)
{
    ECOslotOf<extslot::flattening::GetBytes>()(image, buffer, length);
}
qbyte FLATsetBytes(void* image, const qbyte* buffer, qlong length)
{
    return ECOslotOf<extslot::flattening::SetBytes>()(image, buffer, length);
}
qlong FLATgetSize(void* image)
{
    return ECOslotOf<extslot::flattening::GetSize>()(image);
}
void FLATfromList(void* image, qlong one, void* list)
{
    // list arrives untyped and is cast without a check, so it has to be an lsttype.
    ECOslotOf<extslot::flattening::FromList>()(image, one, static_cast<lsttype*>(list));
}
void* FLATtoList(void* image, qlong one, qlong one2)
{
    return ECOslotOf<extslot::flattening::ToList>()(image, one, one2);
}

// ---- data access and character sets
void CHRconvertCharSet(qlong fromSet, qlong toSet, qbyte* text, qlong length)
{
    // Converts in place: text is both input and output. No new length is reported, so callers have
    // only the one they passed in.
    ECOslotOf<extslot::data_access::ConvertCharSet>()(fromSet, toSet, text, length);
}
