#pragma once

// The value cell of the web client: every instance variable, list cell,
// component parameter and value exchanged with the method executive is one.
// A cell carries a field type, a subtype, a storage kind that says where its
// data lives, and the data or a pointer to it; it converts itself between
// types, compares, searches and edits its text.
//
// Ownership: a cell whose storage kind is above 5 frees the object it
// designates (block, string, list, row, ...) only when its owned flag is
// set. Assigning from an owner moves the ownership; assigning from a
// borrower makes a copy, so every object is freed exactly once.

#include "common/qtypes.h"
#include "tulbmain/datestamp.h"

#include <cstddef>

class binval;
class crbtype;
class lsttype;
class rdeftype;
class str255;
class strxxx;
class handle;
struct qHandleInfo;

// Field types.
enum ffttype : qlong {
    fftUnchangeable = -1, // a cell that reset leaves alone
    fftNone = 20, // a fresh cell; converts to anything
    fftCharacter = 21,
    fftBoolean = 22, // 0 none, 1 false, 2 true
    fftDate = 23,
    fftLongInteger = 24, // the integer variant
    fftNumber = 25,
    fftInteger = 26,
    fftPicture = 27, // a picture; converts only to itself
    fftBinary = 28,
    fftList = 29,
    fftRowDefinition = 30,
    fftRow = 31,
    fftFieldReference = 32,
    fftItemReference = 33,
    fftCalculation = 34,
    fftConstant = 35, // shown and converted like an integer
    fftObject = 37, // an object instance: kept as it came, converts only to itself
    fftCharacterArgument = 127, // setEmpty/setNull only: character, subtype 0
    fftMoved = 255, // the data moved elsewhere and must not be released
};

// Where a cell's data lives.
enum fldvalStorage : qlong {
    kStoreEmpty = 0,
    kStoreNull = 1,
    kStoreInCell = 2, // boolean 16, integer 32, number 64 bits, date 12 bytes
    kStoreRowColumn = 4, // bound to a column of a row's packed data; never owned
    kStoreBlock = 6, // a movable block: bytes, or 32-bit characters
    kStoreString = 7, // a str255 on the heap (at most 63 characters)
    kStoreExecItem = 8, // held by the method executive
    kStoreList = 9,
    kStoreRowDefinition = 10,
    kStoreRow = 11,
    kStoreExecBytes = 12, // held by the method executive, fetched as bytes
    kStoreBinval = 14, // a binval on the heap (calculations)
};

// Subtype bits.
constexpr qbyte kSubtypeDefault = 255;
constexpr qbyte kSubtypePlacesMask = 0x1F; // numbers and integers: decimal places
constexpr qbyte kSubtypeShort = 0x20; // numbers in 4 bytes, integers in 1
constexpr qbyte kSubtypeSingleRow = 1; // lists
constexpr qbyte kDateSubtypeDefault = 4;
constexpr qbyte kDateSubtypeTime = 6; // dates: a time of day

// Characters that a heap string of a cell holds at most (255 bytes).
constexpr qlong kCellStringChars = 63;
// Bytes of a calculation held as a binval.
constexpr qlong kBinvalCapacity = 1024;

struct fldval {
    ffttype type;
    qbyte subtype;
    fldvalStorage kind;
    qbyte cset;
    // Set while the method executive holds a part of this value: every
    // change or release first asks the executive to let go of it.
    qbyte executive;
    union Data {
        qbyte bytes[12];
        qshort boolean;
        qlong integer;
        double number;
        datestamptype date;
        struct {
            crbtype* row;
            qshort column;
        } ref;
        str255* string;
        binval* bin;
        lsttype* list;
        rdeftype* rdef;
        crbtype* crb;
        void* object;
    } data;
    qHandleInfo* block;
    qbyte owned;

    fldval();
    ~fldval();
    fldval(const fldval&) = delete;
    fldval& operator=(const fldval&) = delete;

    // Type 20, subtype 255, data released (a cell of type -1 is left alone).
    void reset();
    // Frees what the cell owns by its kind, clears the owned flag, kind 0.
    void release();

    void setEmpty(ffttype type, qshort subtype);
    void setNull(ffttype type, qshort subtype);
    void setLong(qlong value);
    // Decimal places 255 give 24 (floating).
    void setNum(double value, qshort places);
    void setDate(const datestamptype& date, qshort subtype);
    void setBool(qshort value, qshort subtype);
    void setRef(ffttype type, qshort subtype, crbtype* row, qshort column);
    // Stores length bytes (copied when bytes is given): a heap string for
    // characters of at most 255 bytes, a binval for calculations, else a
    // block. Memory running out leaves the cell empty.
    void setData(ffttype type, const void* bytes, qlong length, qshort subtype);
    void setHandle(ffttype type, qHandleInfo* info, qbool owned, qshort subtype);
    void setList(lsttype* list, qbool owned, qbool singleRow);
    void setRdef(rdeftype* definition, qbool owned);
    void setCrb(crbtype* row, qbool owned);
    void setChar(const strxxx& text, qshort subtype);
    void setChars(qbyte cset, const qchar* chars, qlong n, qshort subtype);
    // Characters decoded from UTF-8 (utf8 set, or the encoding mode) or
    // the 8-bit set.
    void setEncoded(qbyte utf8, const qbyte* bytes, qlong n);

    // The value's bytes and their length (lists and definitions are
    // flattened, and the cell then holds the flattened bytes).
    qbyte* getData(qlong& length);
    qlong getBinLen();
    qlong getCharLen();
    // Characters of a character value (kinds 4, 6, 7), null when none.
    qchar* charRun(qlong& length);

    // Shallow copy: the other's fields, not owned. Inline: every cell read
    // as a value out of a row is one.
    void assignRef(const fldval& other)
    {
        if (&other == this)
            return;
        // A value borrowed before holds nothing to let go: it is written
        // over.
        if ((kind >= kStoreBlock && owned) || executive)
            release();
        type = other.type;
        subtype = other.subtype;
        kind = other.kind;
        cset = other.cset;
        data = other.data;
        block = other.block;
        owned = 0;
    }
    // Copy with transfer: an owner hands its object over, a borrower's
    // object is copied.
    void assign(fldval& other);
    // A cell that refers to data it does not own gets its own copy.
    bool makeOwnCopy();
    // A fixed-size value held elsewhere moves into the cell.
    void makeImmediate();
    qbool conv(ffttype type, qshort subtype);
    // Makes the cell character, then relabels its characters.
    void convcset(qbyte cset);

    // Readers: conversions that leave the cell as it is (except where a
    // list must be flattened or row data decoded to be read).
    void getText(strxxx& out, qbool zeroEmpty);
    void getNum(double& x, qshort& places, qbool* ok);
    qlong getLong(qbool* ok = nullptr);
    qshort getBool(qbool* ok);
    void getDate(datestamptype& date, qshort subtype, qbool* ok);
    qbool isEmpty();

    // Character editing.
    qbool convToChar(qbool zeroEmpty);
    void concat(const qchar* chars, qlong n, qbyte cset);
    void mid(qlong start, qlong count);
    void insertStr(qlong at, const strxxx& text);
    qshort compare(fldval& other);
    qshort compareText(fldval& other, qbool locale);
    qlong pos(const qchar* chars, qlong n);

private:
    void releaseForSetter();
    bool readFixed(void* out, qlong size);
    qlong fixedSize() const;
    bool takeCharacters(const qchar* chars, qlong n, qbyte cset);
};
