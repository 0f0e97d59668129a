#pragma once

// Records that a desktop external and the desktop runtime share: the
// component record that comes with every entry call, the parameter records
// hanging from it, the component message numbers and the shape of the host's
// callback tables. Both sides include this header; it declares no classes,
// so the runtime (which is built over the core value classes) and an external
// (which carries the SDK's classes of the same names) can both use it.
//
// Records keep their field order at native width: 32-bit fields stay 32-bit,
// pointers are pointer-sized. Table slots keep the byte offsets by which they
// are known (a row of 4-byte slots); slot N lives at index N / 4 of a row of
// pointers.

#include "common/component_protocol.h"
#include "common/qtypes.h"

#include <cstddef>
#include <cstdint>

struct tag_EXTParamInfo;
struct fldval; // a host value
class lsttype; // a host list
struct DamBindVars; // desktop/dam_records.h

// One host callback table: a row of function pointers. Slot offsets are
// byte offsets of the 4-byte rows the tables are known by.
typedef void* EXThostSlot;
typedef EXThostSlot* EXThostTable;

constexpr std::size_t extSlotIndex(int byteOffset)
{
    return static_cast<std::size_t>(byteOffset) / 4;
}

// Slots each table of the runtime has room for (the highest known offset of
// each table, plus one).
constexpr int kEcoTableSlots = 41; // +24: up to 160
constexpr int kGdiTableSlots = 158; // +28: up to 628
constexpr int kWndTableSlots = 96; // +32: up to 380
constexpr int kFldTableSlots = 63; // +36: up to 248
constexpr int kLstTableSlots = 41; // +40: up to 160
constexpr int kFlatTableSlots = 14; // +48: up to 52
constexpr int kFileTableSlots = 23; // +56: up to 88
constexpr int kDamTableSlots = 9; // +68: up to 32
constexpr int kZimbrelTableSlots = 32; // +72: 32 rows (bytes 0 to 124)

// The tables a slot can be in, by the record field that carries them.
enum class EXTtable : unsigned char {
    Components, // +24
    Drawing, // +28
    Windows, // +32
    Values, // +36
    Lists, // +40
    Flattening, // +48
    Files, // +56
    DataAccess, // +68
    Java, // +72
};

constexpr int extTableSlots(EXTtable table)
{
    switch (table) {
    case EXTtable::Components:
        return kEcoTableSlots;
    case EXTtable::Drawing:
        return kGdiTableSlots;
    case EXTtable::Windows:
        return kWndTableSlots;
    case EXTtable::Values:
        return kFldTableSlots;
    case EXTtable::Lists:
        return kLstTableSlots;
    case EXTtable::Flattening:
        return kFlatTableSlots;
    case EXTtable::Files:
        return kFileTableSlots;
    case EXTtable::DataAccess:
        return kDamTableSlots;
    case EXTtable::Java:
        return kZimbrelTableSlots;
    }
    return 0;
}

// One slot of a host table: its table, its byte offset and the signature of
// the function in it, named once for the external that calls it and the
// side that fills the table.
template <EXTtable Table, int Offset, class Signature> struct EXTslot;
template <EXTtable Table, int Offset, class Result, class... Arguments>
struct EXTslot<Table, Offset, Result(Arguments...)> {
    using Function = Result (*)(Arguments...);
    static constexpr EXTtable table = Table;
    static constexpr int offset = Offset;
    static constexpr std::size_t index = extSlotIndex(Offset);
    static_assert(Offset % 4 == 0 && static_cast<int>(index) < extTableSlots(Table), "a slot beyond its table");
};

// Puts a function into its slot of a table: the function must have the
// slot's signature exactly, so a table cannot hold a function that the
// external calls through another type.
template <class Slot> void EXTputSlot(EXThostTable table, typename Slot::Function function)
{
    table[Slot::index] = reinterpret_cast<EXThostSlot>(function);
}

// The function in a slot of a table, with the slot's signature (null for an
// empty slot).
template <class Slot> typename Slot::Function EXTslotIn(EXThostTable table)
{
    return reinterpret_cast<typename Slot::Function>(table[Slot::index]);
}

// The record that comes with every entry call. The runtime allocates it;
// the SDK reads it and writes only the component id and the parameter chain.
struct EXTCompInfo {
    qlong mLibraryId; // +0: library being asked
    qlong mCompId; // +4: object class of the message
    qlong mUnused8; // +8
    qlong mInstanceKey; // +12: first key of the object registry
    tag_EXTParamInfo* mParamFirst; // +16: parameter chain (0 = result)
    qlong mEventId; // +20: event raised by ECOsendCompEvent
    EXThostTable mEcoApi; // +24: component services
    EXThostTable mGdiApi; // +28: drawing
    EXThostTable mWndApi; // +32: windows
    EXThostTable mFldApi; // +36: values
    EXThostTable mLstApi; // +40: lists
    EXThostTable mTable44; // +44: copied, never called
    EXThostTable mFlatApi; // +48: list flattening
    EXThostTable mTable52; // +52: copied, never called
    EXThostTable mFileApi; // +56: files
    void* mCalcContext; // +60: calculation context
    void* mUnused64; // +64
    EXThostTable mDamApi; // +68: data access and character sets
    EXThostTable mZimbrelApi; // +72: Java bridge table
};

// Owner flags of a parameter record.
constexpr qbyte kParamAddedByExternal = 0x40; // freed after the call
constexpr qbyte kParamChanged = 0x04; // copied back into the caller's variable

// One link of the parameter chain.
struct tag_EXTParamInfo {
    qlong mId; // property, method or event id; 0 for results
    qlong mTypeFlags; // 16-bit type sign-extended, ORed with the flags
    void* mValue; // the host value handle (fldval*), or 0
    qlong mExtra;
    qbyte mNumber; // 0 = result, 1..n = arguments
    qbyte mOwnerFlags; // kParamAddedByExternal, kParamChanged
    tag_EXTParamInfo* mNext;
};

// The 8-bit fixed-capacity string as it crosses the tables: maximum,
// character set, length, then the characters (position 1 at byte 3).
struct EXTstringBytes {
    qbyte mMax;
    qbyte mCset;
    qbyte mLength;
    char mChars[1];
};

// The host's 12-byte date and time record.
struct datestamp {
    qshort year;
    qbyte month;
    qbyte day;
    qbyte hour;
    qbyte minute;
    qbyte second;
    qbyte hundredths;
    qbool hasDate;
    qbool hasTime;
    qbool hasSeconds;
    qbool hasHundredths;
};
static_assert(sizeof(datestamp) == 12, "the host's date record has 12 bytes");

// Memory record that the host's memory slots hand out: the caller reads and
// sets the length and the data pointer.
struct EXThandleRecord {
    qlong allocSize;
    qlong len;
    qbyte* data;
    void* block;
};

// A rectangle (right and bottom inclusive) and a point, as the drawing and
// window tables take them.
struct EXTrect {
    qlong left, top, right, bottom;
};
struct EXTpoint {
    qlong h, v;
};

// The paint record that the window table's begin-paint slot fills: the
// device context first, then the rectangle to paint (right and bottom
// inclusive).
struct WNDpaintStruct {
    void* context;
    qlong erase;
    qlong left, top, right, bottom;
    qbyte reserved[40];
};

// The component message numbers (ECM_...) are in common/component_protocol.h,
// which the web client's runtime shares.

// The entry procedure of an external: (window, message, wParam, lParam,
// component record) -> 32-bit answer. wParam and lParam are pointer-sized,
// as a window procedure's are: many messages carry the address of a record
// (a size calculation, a position change, a key pair) or a handle in them.
typedef qlong (*EXTentryProc)(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo* eci);

// Field types (ffttype) named by number: the types of values, list
// columns, properties and parameters that the host and the externals
// exchange. 33 is a large value, which the data access modules treat like
// binary.
constexpr qlong kFftAny = 20;
constexpr qlong kFftCharacter = 21;
constexpr qlong kFftBoolean = 22;
constexpr qlong kFftDate = 23;
constexpr qlong kFftSequence = 24;
constexpr qlong kFftNumber = 25;
constexpr qlong kFftInteger = 26;
constexpr qlong kFftPicture = 27;
constexpr qlong kFftBinary = 28;
constexpr qlong kFftList = 29;
constexpr qlong kFftLarge = 33;
constexpr qlong kFftCalculation = 34;
constexpr qlong kFftConstant = 35;
constexpr qlong kFftRow = 36;
constexpr qlong kFftObject = 37;
constexpr qlong kFftObjectReference = 38;

// The length of a character or binary list column added without one, and
// the most characters such a column holds.
constexpr qlong kColumnLengthMax = 100000000;

// ---------------------------------------------------------------- slots

// The value table (+36): every slot takes the value first.
namespace extslot::values {
using New = EXTslot<EXTtable::Values, 0, fldval*()>;
using Free = EXTslot<EXTtable::Values, 4, void(fldval*)>;
using IsEmpty = EXTslot<EXTtable::Values, 8, qbyte(fldval*)>;
using IsNull = EXTslot<EXTtable::Values, 12, qbyte(fldval*)>;
using IsList = EXTslot<EXTtable::Values, 16, qbyte(fldval*)>;
using GetCharString = EXTslot<EXTtable::Values, 20, void(fldval*, EXTstringBytes* out, qbyte flag)>;
using GetCharBuffer = EXTslot<EXTtable::Values, 24, void(fldval*, qlong max, char* buffer, qlong* length, qbyte flag)>;
using SetCharString = EXTslot<EXTtable::Values, 28, void(fldval*, const EXTstringBytes* text, qshort subtype)>;
using SetCharBuffer = EXTslot<EXTtable::Values, 32, void(fldval*, const char* buffer, qlong length)>;
using GetNum = EXTslot<EXTtable::Values, 40, void(fldval*, double* number, qshort* places, qbyte* ok)>;
using SetNum = EXTslot<EXTtable::Values, 44, void(fldval*, double* number, qshort places)>;
using GetLong = EXTslot<EXTtable::Values, 48, qlong(fldval*)>;
using SetLong = EXTslot<EXTtable::Values, 52, void(fldval*, qlong number)>;
using GetDate = EXTslot<EXTtable::Values, 56, void(fldval*, datestamp* out, qshort subtype, qbyte* ok)>;
using SetDate = EXTslot<EXTtable::Values, 60, void(fldval*, const datestamp* date, qshort subtype)>;
using GetBool = EXTslot<EXTtable::Values, 64, qshort(fldval*, qbyte* ok)>;
using SetBool = EXTslot<EXTtable::Values, 68, void(fldval*, qshort value, qlong subtype)>;
using GetList = EXTslot<EXTtable::Values, 72, lsttype*(fldval*, qbyte forUpdate, void*, void*)>;
using SetList = EXTslot<EXTtable::Values, 76, void(fldval*, lsttype* list, qbyte flag, void*)>;
using GetBinary = EXTslot<EXTtable::Values, 80, void(fldval*, qlong max, qbyte* buffer, qlong* length)>;
using GetBinLen = EXTslot<EXTtable::Values, 84, qlong(fldval*)>;
using SetBinary
    = EXTslot<EXTtable::Values, 88, void(fldval*, qlong type, const qbyte* data, qlong length, qshort subtype)>;
using Convert = EXTslot<EXTtable::Values, 92, qbyte(fldval*, qlong type, qshort subtype)>;
using ConcatBuffer = EXTslot<EXTtable::Values, 96, void(fldval*, const char* buffer, qlong length)>;
using ConcatValue = EXTslot<EXTtable::Values, 100, void(fldval*, fldval* other)>;
using ConcatString = EXTslot<EXTtable::Values, 104, void(fldval*, const EXTstringBytes* text)>;
using CompareValue = EXTslot<EXTtable::Values, 112, qshort(fldval*, fldval* other)>;
using CompareValueCase = EXTslot<EXTtable::Values, 116, qshort(fldval*, fldval* other, qbyte ignoreCase)>;
using CompareString = EXTslot<EXTtable::Values, 120, qshort(fldval*, const EXTstringBytes* text, qbyte ignoreCase)>;
using PosChar = EXTslot<EXTtable::Values, 132, qlong(fldval*, qbyte character)>;
using PosString = EXTslot<EXTtable::Values, 136, qlong(fldval*, const EXTstringBytes* text)>;
using Replace = EXTslot<EXTtable::Values, 148, void(fldval*, fldval* find, fldval* replacement, qbyte flag)>;
using GetType = EXTslot<EXTtable::Values, 152, void(fldval*, qlong* type, qshort* subtype)>;
using GetHandle = EXTslot<EXTtable::Values, 160, EXThandleRecord*(fldval*, qbyte flag)>;
using SetHandle
    = EXTslot<EXTtable::Values, 164, void(fldval*, qlong type, EXThandleRecord* record, qbyte flag, qshort subtype)>;
using GetCharHeld = EXTslot<EXTtable::Values, 180, EXTstringBytes*(fldval*, qbyte flag)>;
using GetObjInst = EXTslot<EXTtable::Values, 184, qlong(fldval*, qlong zero)>;
using SetObjInst = EXTslot<EXTtable::Values, 188, void(fldval*, qlong instance, qlong flag)>;
using SetCalculation
    = EXTslot<EXTtable::Values, 192, void(fldval*, qlong, qlong, const char* text, qlong length, qlong, qlong)>;
using EvalCalculation = EXTslot<EXTtable::Values, 200, fldval*(fldval*, void* context, qlong keep, fldval* extra)>;
using Assign = EXTslot<EXTtable::Values, 204, void(fldval*, fldval* source)>;
using SetEmpty = EXTslot<EXTtable::Values, 216, void(fldval*, qlong type, qshort subtype)>;
using SetNull = EXTslot<EXTtable::Values, 220, void(fldval*, qlong type, qshort subtype)>;
using FindConstant = EXTslot<EXTtable::Values, 224, qlong(fldval*, qlong first, qlong last, qbyte* found)>;
using GetConstantValue = EXTslot<EXTtable::Values, 228, qlong(fldval*, qlong first, qlong last, qbyte* held)>;
using SetConstant = EXTslot<EXTtable::Values, 232, void(fldval*, qlong constant)>;
using SetConstantFromRange = EXTslot<EXTtable::Values, 236, void(fldval*, qlong first, qlong last, qlong number)>;
using GetCharLen = EXTslot<EXTtable::Values, 240, qlong(fldval*)>;
using GetObjInstance = EXTslot<EXTtable::Values, 244, void*(fldval*)>;
using SetObjRef = EXTslot<EXTtable::Values, 248, void(fldval*, qlong reference)>;
} // namespace extslot::values

// The list table (+40): every slot but Open takes the host's open list
// (the handle Open gives) first.
namespace extslot::lists {
using Open = EXTslot<EXTtable::Lists, 0, void*(lsttype* existing)>;
using Close = EXTslot<EXTtable::Lists, 4, void(void*)>;
using GetLstPtr = EXTslot<EXTtable::Lists, 8, lsttype*(void*)>;
using Clear = EXTslot<EXTtable::Lists, 12, qshort(void*, qlong type)>;
using Empty = EXTslot<EXTtable::Lists, 16, qshort(void*)>;
using GetBinLen = EXTslot<EXTtable::Lists, 24, qlong(void*)>;
using GetBinary = EXTslot<EXTtable::Lists, 28, void(void*, qbyte* buffer)>;
using GetColVal
    = EXTslot<EXTtable::Lists, 32, void(void*, qlong row, qshort column, qlong type, qshort subtype, fldval* out)>;
using GetColValRef = EXTslot<EXTtable::Lists, 36, void(void*, qlong row, qshort column, fldval** out, qbyte forUpdate)>;
using PutColVal = EXTslot<EXTtable::Lists, 40, qshort(void*, qlong row, qshort column, fldval* value)>;
using GetColType = EXTslot<EXTtable::Lists, 44, void(void*, qshort column, qlong* type, qshort* subtype)>;
using GetCol = EXTslot<EXTtable::Lists, 48, void(void*, qshort column, qlong zero, EXTstringBytes* name)>;
using InsertRow = EXTslot<EXTtable::Lists, 52, qlong(void*, qlong row, const EXTstringBytes* text, qlong value)>;
using ClearRow = EXTslot<EXTtable::Lists, 64, qshort(void*, qlong row)>;
using SetCurRow = EXTslot<EXTtable::Lists, 72, qshort(void*, qlong row)>;
using ColCnt = EXTslot<EXTtable::Lists, 96, qshort(void*)>;
using RowCnt = EXTslot<EXTtable::Lists, 100, qlong(void*)>;
using GetRowMax = EXTslot<EXTtable::Lists, 104, qlong(void*)>;
using GetCurRow = EXTslot<EXTtable::Lists, 108, qlong(void*)>;
using Sort = EXTslot<EXTtable::Lists, 116, qbyte(void*, const qbyte* sortOrder)>;
using Dup = EXTslot<EXTtable::Lists, 120, qbyte(void*, void* source)>;
using SetNil = EXTslot<EXTtable::Lists, 136, void(void*)>;
using InsertCol = EXTslot<EXTtable::Lists, 140,
    qlong(void*, qshort position, qlong type, qshort subtype, qlong length, qlong, EXTstringBytes* name)>;
using GetColTypeLength
    = EXTslot<EXTtable::Lists, 148, void(void*, qshort column, qlong* type, qshort* subtype, qlong* length)>;
using ColumnProperty = EXTslot<EXTtable::Lists, 156, qbyte(void*, qshort column)>;
using ColumnFlags = EXTslot<EXTtable::Lists, 160, qlong(void*, qshort column)>;
} // namespace extslot::lists

// The list flattening table (+48): a list's byte image.
namespace extslot::flattening {
using New = EXTslot<EXTtable::Flattening, 0, void*()>;
using Dispose = EXTslot<EXTtable::Flattening, 4, void(void* image)>;
using GetBytes = EXTslot<EXTtable::Flattening, 12, void(void* image, qbyte* buffer, qlong length)>;
using SetBytes = EXTslot<EXTtable::Flattening, 16, qbyte(void* image, const qbyte* buffer, qlong length)>;
using GetSize = EXTslot<EXTtable::Flattening, 20, qlong(void* image)>;
using FromList = EXTslot<EXTtable::Flattening, 32, void(void* image, qlong one, lsttype* list)>;
using ToList = EXTslot<EXTtable::Flattening, 52, lsttype*(void* image, qlong one, qlong one2)>;
} // namespace extslot::flattening

// The data access and character set table (+68).
namespace extslot::data_access {
using ParseBindVars = EXTslot<EXTtable::DataAccess, 0,
    qlong(void*, fldval* sqlText, const char* marker, fldval* serverText, DamBindVars* vars)>;
using FreeBindVars = EXTslot<EXTtable::DataAccess, 4, void(DamBindVars* vars, qbyte ownFlag)>;
using ParamsToBindVars = EXTslot<EXTtable::DataAccess, 8, qshort(EXTCompInfo*, DamBindVars* vars)>;
using DataTypeText
    = EXTslot<EXTtable::DataAccess, 12, void(qlong type, qshort subtype, qlong length, EXTstringBytes* out)>;
using ConvertCharSet = EXTslot<EXTtable::DataAccess, 16, void(qlong fromSet, qlong toSet, qbyte* text, qlong length)>;
using FormatDate
    = EXTslot<EXTtable::DataAccess, 20, void(const datestamp* date, EXTstringBytes* format, EXTstringBytes* out)>;
using AddSession = EXTslot<EXTtable::DataAccess, 24,
    qbyte(EXTCompInfo*, EXTstringBytes* hostName, EXTstringBytes* userName, EXTstringBytes* password,
        EXTstringBytes* sessionName)>;
using RemoveSession = EXTslot<EXTtable::DataAccess, 28, void(EXTstringBytes* sessionName)>;
using SetBindCount = EXTslot<EXTtable::DataAccess, 32, void(EXTCompInfo*, DamBindVars* vars, qlong count)>;
} // namespace extslot::data_access

// The component services table (+24). A font crosses as its 7-byte record
// (desktop/resources.h).
namespace extslot::components {
using SendCompEvent = EXTslot<EXTtable::Components, 4, qbyte(void* window, EXTCompInfo*, qlong eventId, qbyte flag)>;
using AddTraceLine = EXTslot<EXTtable::Components, 8, void(const EXTstringBytes* line)>;
using GetFont = EXTslot<EXTtable::Components, 12, void(void* window, qbyte* font, qshort index, qshort size)>;
using SetError = EXTslot<EXTtable::Components, 20, void(qlong code, const EXTstringBytes* text)>;
using GlobalAlloc = EXTslot<EXTtable::Components, 28, EXThandleRecord*(qlong size, qbyte flag)>;
using GlobalReAlloc = EXTslot<EXTtable::Components, 32, qbyte(EXThandleRecord** handle, qlong size)>;
using GlobalFree = EXTslot<EXTtable::Components, 36, void(EXThandleRecord* handle)>;
using GetHostObject = EXTslot<EXTtable::Components, 40, void*(void* calcContext)>;
using GetInstance = EXTslot<EXTtable::Components, 60, qlong(void* window, EXTCompInfo*, qlong zero)>;
using CallHostMethod = EXTslot<EXTtable::Components, 68,
    qshort(qlong objectKey, const EXTstringBytes* methodName, EXTCompInfo*, qlong flag)>;
// Fills the record behind `out`: 16-bit type, 16-bit subtype, 32-bit
// length, then the variable's name as a 255-character string.
using GetValueInfo = EXTslot<EXTtable::Components, 104, qbyte(tag_EXTParamInfo* parameter, void* out)>;
using GetObjectKey = EXTslot<EXTtable::Components, 124, qlong(void* objectInstance)>;
using ClassCacheChanged = EXTslot<EXTtable::Components, 156, void(const EXTstringBytes* text)>;
using SetHostObjectField = EXTslot<EXTtable::Components, 160, void(void* hostObject, void* field)>;
} // namespace extslot::components

// The drawing table (+28).
namespace extslot::drawing {
using GetTempDC = EXTslot<EXTtable::Drawing, 4, void*()>;
using CreateFont = EXTslot<EXTtable::Drawing, 16, void*(const qbyte* font, qbyte flag)>;
using CreatePen = EXTslot<EXTtable::Drawing, 24, void*(qlong width, qulong colour, qshort style)>;
using CreateBrush = EXTslot<EXTtable::Drawing, 28, void*(qshort pattern)>;
using DeleteObject = EXTslot<EXTtable::Drawing, 32, void(void* object)>;
using SelectObject = EXTslot<EXTtable::Drawing, 44, void*(void* context, void* object)>;
using GetStockPen = EXTslot<EXTtable::Drawing, 60, void*(qlong number)>;
using LineTo = EXTslot<EXTtable::Drawing, 128, void(void* context, qlong x, qlong y)>;
using FillRect = EXTslot<EXTtable::Drawing, 188, void(void* context, const EXTrect* rect, void* brush)>;
using GetRealColor = EXTslot<EXTtable::Drawing, 304, qulong(qulong colour)>;
using SetBkColor = EXTslot<EXTtable::Drawing, 308, void(void* context, qulong colour)>;
using SetTextColor = EXTslot<EXTtable::Drawing, 316, void(void* context, qulong colour)>;
using GetFontName = EXTslot<EXTtable::Drawing, 364, qshort(const qbyte* font, char* buffer, qshort maximum)>;
using FontHeight = EXTslot<EXTtable::Drawing, 448, qlong(void* context, qshort zero)>;
using TextWidth = EXTslot<EXTtable::Drawing, 472, qlong(const char* characters, qshort length, const qbyte* font)>;
using PrepareText = EXTslot<EXTtable::Drawing, 480, void(const char* characters, qshort length)>;
using DrawText = EXTslot<EXTtable::Drawing, 484,
    void(void* context, qlong x, qlong y, const char* characters, qshort length, qshort justification)>;
using DrawTextHere = EXTslot<EXTtable::Drawing, 488, void(void* context, const char* characters, qshort length)>;
using CreateBitmap = EXTslot<EXTtable::Drawing, 500, void*(qlong width, qlong height, qbyte depth, void* bits)>;
using DeleteBitmap = EXTslot<EXTtable::Drawing, 504, void(void* bitmap)>;
using SelectBitmap = EXTslot<EXTtable::Drawing, 508, void*(void* context, void* bitmap)>;
using DrawPixmap = EXTslot<EXTtable::Drawing, 548,
    void(void* context, void* pixmap, const EXTrect* source, const EXTrect* destination, qbyte flag)>;
using FontNumberFromName = EXTslot<EXTtable::Drawing, 604, qshort(const char* name)>;
using CreatePixmap = EXTslot<EXTtable::Drawing, 628, void*(qlong width, qlong height, qbyte bitsPerPixel, qbyte flag)>;
} // namespace extslot::drawing

// The window table (+32).
namespace extslot::windows {
using DefWindowProc = EXTslot<EXTtable::Windows, 0,
    qlong(void* window, qulong message, uintptr_t wParam, intptr_t lParam, EXTCompInfo*)>;
using MoveWindow = EXTslot<EXTtable::Windows, 20,
    void(void* window, qlong left, qlong top, qlong width, qlong height, qbyte repaint)>;
using SetWindowPos = EXTslot<EXTtable::Windows, 32,
    qbyte(void* window, void* insertAfter, qlong x, qlong y, qlong width, qlong height, qlong flags)>;
using MapWindowPoint = EXTslot<EXTtable::Windows, 72, void(void* from, void* to, EXTpoint* point)>;
using MapWindowRect = EXTslot<EXTtable::Windows, 76, void(void* from, void* to, EXTrect* rect)>;
using GetWindowRect = EXTslot<EXTtable::Windows, 80, void(void* window, EXTrect* rect)>;
using GetClientRect = EXTslot<EXTtable::Windows, 84, void(void* window, EXTrect* rect)>;
using GetMinMaxInfo = EXTslot<EXTtable::Windows, 96, void(void* window, void* record)>;
using SetParent = EXTslot<EXTtable::Windows, 104, void*(void* window, void* parent)>;
using BeginPaint = EXTslot<EXTtable::Windows, 188, void(void* window, WNDpaintStruct* record)>;
using EndPaint = EXTslot<EXTtable::Windows, 192, void(void* window, WNDpaintStruct* record)>;
// The border record: type, pen width, 16-bit pen pattern, pen colour and
// four colours.
using PaintFrame
    = EXTslot<EXTtable::Windows, 204, void(void* window, void* context, const EXTrect* rect, void* border)>;
using UpdateWindow = EXTslot<EXTtable::Windows, 216, qbyte(void* window)>;
using InvalidateRect = EXTslot<EXTtable::Windows, 240, void(void* window, const EXTrect* rect)>;
using SetCapture = EXTslot<EXTtable::Windows, 256, void(void* window, qlong flag)>;
using ReleaseCapture = EXTslot<EXTtable::Windows, 264, void(qlong flag)>;
using HasCapture = EXTslot<EXTtable::Windows, 268, qbyte(void* window, qlong flag)>;
using SendMessage
    = EXTslot<EXTtable::Windows, 308, qlong(void* window, qulong message, uintptr_t wParam, intptr_t lParam)>;
using SetCursor = EXTslot<EXTtable::Windows, 352, qlong(qlong cursor)>;
using PaintBackground
    = EXTslot<EXTtable::Windows, 372, void(void* window, void* context, const EXTrect* rect, qlong flag)>;
using DrawThemeControl
    = EXTslot<EXTtable::Windows, 380, qbyte(void* window, void* context, qlong part, qlong state, const EXTrect* rect)>;
} // namespace extslot::windows

// The file table (+56).
namespace extslot::files {
using New = EXTslot<EXTtable::Files, 0, void*()>;
using Dispose = EXTslot<EXTtable::Files, 4, void(void* file)>;
using Create = EXTslot<EXTtable::Files, 8, qlong(void* file, const EXTstringBytes* path, qlong flag)>;
using Open = EXTslot<EXTtable::Files, 16, qlong(void* file, const EXTstringBytes* path, qlong read, qlong write)>;
using Close = EXTslot<EXTtable::Files, 20, void(void* file)>;
using Delete = EXTslot<EXTtable::Files, 24, void(const EXTstringBytes* path)>;
using Exists = EXTslot<EXTtable::Files, 36, qlong(const EXTstringBytes* path, qlong zero)>;
using Read = EXTslot<EXTtable::Files, 40, qlong(void* file, qbyte* buffer, qlong position, qlong length)>;
using Write = EXTslot<EXTtable::Files, 48, qlong(void* file, const qbyte* buffer, qlong position, qlong length)>;
using GetPosition = EXTslot<EXTtable::Files, 52, qlong(void* file)>;
using SetPosition = EXTslot<EXTtable::Files, 56, void(void* file, qlong position)>;
using GetSize = EXTslot<EXTtable::Files, 60, qlong(void* file)>;
using Truncate = EXTslot<EXTtable::Files, 68, void(void* file)>;
using GetPathName = EXTslot<EXTtable::Files, 72, void(void* file, EXTstringBytes* out, qlong flag)>;
using GetHostPath = EXTslot<EXTtable::Files, 84, void(void* file, EXTstringBytes* out)>;
using GetHostFolder = EXTslot<EXTtable::Files, 88, void(void* file, EXTstringBytes* out)>;
} // namespace extslot::files

// The Java bridge table (+72): slots 0 and 8 are the host's, the others
// the bridge's. Handles are 32-bit ids; names and paths are zero-terminated
// UTF-8.
namespace extslot::java {
using GetHostSession = EXTslot<EXTtable::Java, 0, qlong()>;
using IsJCoreLoaded = EXTslot<EXTtable::Java, 4, qbyte()>;
using StopJVM = EXTslot<EXTtable::Java, 12, void()>;
using CreateJavaSession = EXTslot<EXTtable::Java, 16, qlong()>;
using CreateJavaObject
    = EXTslot<EXTtable::Java, 20, qlong(qlong session, const char* className, const char* classPath)>;
using CreateJavaClass = EXTslot<EXTtable::Java, 24, qlong(qlong session, const char* className, const char* classPath)>;
using ConstructJavaObject1 = EXTslot<EXTtable::Java, 28, qlong(qlong session, qlong javaClass, qlong* object)>;
using ConstructJavaObject2
    = EXTslot<EXTtable::Java, 32, qlong(qlong session, qlong javaClass, lsttype* arguments, qlong* object)>;
using CallJavaMethod1
    = EXTslot<EXTtable::Java, 36, qlong(qlong session, qlong object, const char* method, qbyte threaded)>;
using CallJavaMethod2 = EXTslot<EXTtable::Java, 40,
    qlong(qlong session, qlong object, const char* method, fldval* result, qlong* resultObject, qbyte threaded)>;
using CallJavaMethod3 = EXTslot<EXTtable::Java, 44,
    qlong(qlong session, qlong object, const char* method, lsttype* arguments, qbyte threaded)>;
using CallJavaMethod4 = EXTslot<EXTtable::Java, 48,
    qlong(qlong session, qlong object, const char* method, lsttype* arguments, fldval* result, qlong* resultObject,
        qbyte threaded)>;
using GetObjectValue = EXTslot<EXTtable::Java, 52, qlong(qlong session, qlong object, fldval* result, qbyte dispose)>;
using DisposeJavaObject = EXTslot<EXTtable::Java, 56, void(qlong session, qlong* object)>;
using DisposeJavaClass = EXTslot<EXTtable::Java, 60, void(qlong session, qlong* javaClass)>;
using DisposeJavaSession = EXTslot<EXTtable::Java, 64, void(qlong* session)>;
using GetLastJavaError = EXTslot<EXTtable::Java, 68, qlong(qlong session)>;
using GetLastJavaErrorText = EXTslot<EXTtable::Java, 72, void(qlong session, fldval* text)>;
using GetLastJVMErrorText = EXTslot<EXTtable::Java, 76, void(qlong session, fldval* text)>;
using IsJVMRunning = EXTslot<EXTtable::Java, 80, qbyte()>;
using SetPackagePath = EXTslot<EXTtable::Java, 84, qbyte(char* text, qlong length)>;
using SetClassPath = EXTslot<EXTtable::Java, 88, qbyte(char* text, qlong length)>;
using SetJVMPath = EXTslot<EXTtable::Java, 92, qbyte(char* text, qlong length)>;
using StartCoreJVM = EXTslot<EXTtable::Java, 96, qbyte()>;
using GetJavaEnvironment = EXTslot<EXTtable::Java, 100, void(void** vm, void** env)>;
using CreateObjectsFromArray = EXTslot<EXTtable::Java, 104, qlong(qlong session, qlong array, lsttype* list)>;
using IsPrimitive = EXTslot<EXTtable::Java, 108, qbyte(qlong session, qlong object)>;
using IsArray = EXTslot<EXTtable::Java, 112, qbyte(qlong session, qlong object)>;
using GetClassName = EXTslot<EXTtable::Java, 116, qlong(qlong session, qlong object, fldval* name)>;
using CallStaticJavaMethod = EXTslot<EXTtable::Java, 120,
    qlong(qlong session, qlong javaClass, const char* method, lsttype* arguments, fldval* result, qlong* resultObject,
        qbyte threaded)>;
using SetJVMOptions = EXTslot<EXTtable::Java, 124, qbyte(char* text, qlong length)>;
} // namespace extslot::java
