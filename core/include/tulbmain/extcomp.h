#pragma once

// The component library interface: the record that travels with every
// component message, the parameter entries chained from it, the tables a
// library answers its queries with, the message numbers, and the host
// entries (ECO...) through which a library calls back into the runtime.
//
// One header for every library that speaks the protocol, at the native
// width: the records keep their field order, and where a field holds a
// pointer it is pointer-sized. wParam and lParam are pointer-sized too,
// because messages carry key records, paint records and drag records in
// them. A "long" of the interface is a qlong (32 bits), never the 64-bit
// long of this platform; text is runs of qchar.
//
// Ownership of parameter entries: an entry that the runtime builds for a
// call carries the runtime's value and is the runtime's; an entry that a
// library adds with ECOaddParam (owner flag 0x40) is freed by the runtime
// once, after the call, together with its value.

#include "common/component_protocol.h"
#include "common/qtypes.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/fldval.h"
#include "vx/export.h"
#include "vx/win_types.h"
#include "vx/win_user.h"

class EXTfldval;
class EXTqlist;
class strxxx;
class str80;
class str255;
class tTULBinst;
struct crbFieldInfo;
struct GDItextSpecStruct;

// ---------------------------------------------------------------- messages

// The component message numbers (ECM_...) are in common/component_protocol.h,
// which the desktop SDK shares.

// Windowless objects get their field number as the window, and these object
// calls have this bit added to wParam.
constexpr WPARAM kECOwindowlessFlag = 0x8000;
// Bit 15 of the flags of ECOinsertObject, ECOfindObject and ECOremoveObject:
// the window argument is a field number of the instance of the call.
constexpr qulong kECOfieldNumberFlag = 0x8000;

// ---------------------------------------------------------------- records

// Owner flags of a parameter entry.
constexpr qbyte kECOparamAdded = 0x40; // added by the component, freed after the call
constexpr qbyte kECOparamChanged = 0x04; // ECOsetParameterChanged

// One parameter of a call; entries are chained through next.
struct tag_EXTParamInfo {
    qlong id; // property, method or event id (the first entry's names the call)
    qlong type; // value type ORed with flags
    fldval* value; // may be null
    qlong extra;
    qbyte number; // 0 result, 1..n arguments
    qbyte owner; // kECOparamAdded, kECOparamChanged
    tag_EXTParamInfo* next;
    qbyte reserved[8];
};
typedef tag_EXTParamInfo EXTParamInfo;

// The record passed with every component message; all zero before the
// runtime fills it for one call.
struct EXTCompInfo {
    qlong reserved0;
    qlong compId; // -1 library messages, 0 constant queries, else the object's id
    qlong reserved1;
    HINSTANCE hostModule; // the module that made the instance; null for connect, unicode, disconnect
    tag_EXTParamInfo* params; // head of the parameter chain, null when none
    qlong librarySlot; // the library's own value, kept between calls
    void* hostTables[9]; // zero in this runtime
    void* object; // the form object of an object message
    void* form; // that object's form
    void* reserved2[2];
};

// The entry procedure of a component library: its name is the library's
// string 31000.
typedef qlong (*ECOentryProc)(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info);

// Property table entry: id, resource id of "name:help", five fields this
// runtime does not read.
struct ECOproperty {
    qlong propertyId;
    qlong resourceId;
    qlong unused[5];
};

// Parameter of a method or event: resource id of "name:help", then type and
// two flag words (not read).
struct ECOmethodParam {
    qlong resourceId;
    qlong type;
    qlong flags1;
    qlong flags2;
};

// Method or event table entry. A negative id names a host event (-5 click,
// -6 double click) and has no name of its own.
struct ECOmethodEvent {
    qlong id;
    qlong resourceId;
    qlong returnType;
    qlong paramCount;
    ECOmethodParam* params;
    qlong flags1;
    qlong flags2;
};

// Description of a child object for ECOconstructObject: 274 packed bytes.
// The texts are 0-terminated runs of 30 qchar at most; read fields with
// memcpy, they are not aligned.
#pragma pack(push, 1)
struct ECOobjProp {
    qushort a; // 0  column 16 = (b << 16) + a - 1
    qushort b; // 2
    qbyte col17; // 4
    qlong col18; // 5
    qlong col47; // 9
    qlong col14; // 13
    qlong col15; // 17
    qshort col20; // 21
    qlong col32; // 23
    qchar col45[30]; // 27
    qchar col46[30]; // 147
    qbyte enabled; // 267  0 disables (column 13 bit 9)
    qbyte visible; // 268  0 hides (column 12 bit 0)
    qbyte active; // 269  0 makes inactive (column 12 bit 1)
    qlong col42; // 270
};
#pragma pack(pop)
static_assert(sizeof(ECOobjProp) == 274);

// In this runtime a locptype is the component's form object and a
// tqappfile is the remote form instance.
class locptype;
typedef tTULBinst tqappfile;

// ---------------------------------------------------------------- host entries

// Parameters.
VX_EXPORT tag_EXTParamInfo* ECOaddParam(
    EXTCompInfo* info, EXTfldval* value, qlong id, qshort type, qlong flags, qbyte number, qlong extra);
VX_EXPORT tag_EXTParamInfo* ECOfindParamNum(EXTCompInfo* info, qlong number);
VX_EXPORT qshort ECOgetParamCount(EXTCompInfo* info);
VX_EXPORT void ECOsetParameterChanged(EXTCompInfo* info, qshort number);
VX_EXPORT void ECOmemoryDeletion(EXTCompInfo* info);

// The component's own data pointer for its object.
VX_EXPORT void ECOinsertObject(EXTCompInfo* info, HWND window, void* data, qulong flags);
VX_EXPORT void* ECOfindObject(EXTCompInfo* info, HWND window, qulong flags);
VX_EXPORT void* ECOremoveObject(EXTCompInfo* info, HWND window, qulong flags);

// Object state and properties.
VX_EXPORT qbool ECOisSetup(HWND window);
VX_EXPORT qbool ECOhasFocus(HWND window);
VX_EXPORT qbool ECOgetProperty(HWND window, qshort id, EXTfldval& value);
VX_EXPORT qbool ECOsetProperty(HWND window, qshort id, EXTfldval& value);
VX_EXPORT qbool ECOcanSendEvent(HWND window, qlong eventId);
VX_EXPORT qbool ECOgetCrbFieldInfo(strxxx& name, locptype* object, crbFieldInfo& info);
VX_EXPORT tqappfile* ECOgetApp(locptype* object);
VX_EXPORT qbool ECOisVIMOXinTrueRuntime(HWND window);

// Events.
VX_EXPORT qbool ECOsendEvent(HWND window, qlong eventId, EXTfldval* values, qshort count, qbyte executeNow);

// Tables.
VX_EXPORT qlong ECOreturnCompID(HINSTANCE resources, EXTCompInfo* info, qshort nameId, qshort kindFlags);
VX_EXPORT qlong ECOreturnCompInfo(HINSTANCE resources, EXTCompInfo* info, qshort resourceId, qshort value);
VX_EXPORT qbool ECOreturnProperties(HINSTANCE resources, EXTCompInfo* info, ECOproperty* table, qshort count);
VX_EXPORT qbool ECOreturnMethodEvents(HINSTANCE resources, EXTCompInfo* info, ECOmethodEvent* table, qshort count);
VX_EXPORT qbool ECOreturnConstants(HINSTANCE resources, EXTCompInfo* info, qlong firstId, qlong lastId);

// Fonts, styles and date formats.
VX_EXPORT void ECOgetFont(HWND window, qfnt* font, qshort index, qshort size);
VX_EXPORT void ECOgetFont(tqappfile* instance, qbyte ignored, qfnt* font, qshort index, qshort size);
VX_EXPORT qshort ECOgetFontIndex(HWND window, EXTfldval& value);
VX_EXPORT qbool ECOgetStyle(tqappfile* instance, qchar* name, qshort length, GDItextSpecStruct* textLook);
VX_EXPORT void ECOsetDTformat(str80& format, qshort subtype);

// Child objects.
VX_EXPORT HWND ECOconstructObject(HWND parent, HWND owner, qrect position, ECOobjProp* description);
VX_EXPORT void ECOdestructObject(HWND window);

// Exports that keep libraries built for the desktop host linking; in this
// runtime they do nothing, answer false, or answer 0.
VX_EXPORT void ECOaddTraceLine(str255* line);
VX_EXPORT void ECOdrawDesignName(void* a, void* b);
VX_EXPORT void ECOdrawMultiKnobs(void* a, void* b);
VX_EXPORT void ECOdrawNumber(void* a, void* b);
VX_EXPORT void ECOdrawNumberEx(void* a, void* b, qbyte c);
VX_EXPORT void ECOhideTooltip(void* a);
VX_EXPORT void ECOinvalBackObj();
VX_EXPORT void ECOlistFonts(EXTqlist* list, qbyte a);
VX_EXPORT void ECOsetError(qlong error, str255* text);
VX_EXPORT void ECOsetupCallbacks(void* a, EXTCompInfo* info, void* b);
VX_EXPORT void ECOupdatePropInsp(void* a, qlong b);
VX_EXPORT void REScloseLibrary(void* a);
VX_EXTERN_C VX_EXPORT void TULB_SetDialogUpdate(qbyte on);
VX_EXTERN_C VX_EXPORT void TULB_setBundleRef(qlong a, void* b);
VX_EXPORT qbool ECOgetToolTipRect(void* a, qrect* rect);
VX_EXPORT qbool ECOisDesign(void* a);
VX_EXPORT qbool ECOisMultiSelected(void* a);
VX_EXPORT qbool ECOisSelected(void* a);
VX_EXPORT qbool ECOisShowNumber(void* a);
VX_EXPORT qbool ECOisWndTop(void* a);
VX_EXPORT qbool ECOreturnEventMethod(void* a, EXTCompInfo* info, qlong b);
VX_EXPORT qbool ECOreturnEventMethod(void* a, EXTCompInfo* info, ECOmethodEvent* table, qshort count, qbyte b);
VX_EXPORT qbool ECOreturnIcon(void* a, EXTCompInfo* info, qshort b);
VX_EXPORT qbool ECOsendCompEvent(void* a, EXTCompInfo* info, qlong b, qbyte c);
VX_EXPORT qbool ECOsetCustomTabName(void* a, EXTCompInfo* info, qlong b);
VX_EXPORT qlong ECOconvertHFSToPosix(strxxx& a, strxxx& b);
VX_EXPORT qlong ECOconvertPosixToHFS(qbyte* a, qlong b, strxxx& c);
VX_EXPORT void* ECOgetBundleRef(qlong a);
VX_EXTERN_C VX_EXPORT void* TULB_getBundleRef(qlong a);
VX_EXPORT void* RESgetDedivOVO(EXTCompInfo* info);
VX_EXPORT void* RESloadDialog(void* a, qlong b);
VX_EXPORT void* RESopenLibrary(strxxx& name);
