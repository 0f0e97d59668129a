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
