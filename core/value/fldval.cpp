/*
 * Keeps one typed value in a cell and reads it back as text, number, date, yes/no or raw bytes.
 * The type says what the value means, kind says where its bytes lie (in the cell, in a heap
 * string, block or object, in a column of a row, or with the executive), and owned says whether
 * the cell frees them. Setters let go of old storage and choose new; readers go through readFixed
 * or charRun down to getData. Reading can itself change kind, since getData may replace an object
 * by its bytes, so callers look at kind again afterwards. Short texts share one spare heap string
 * between threads.
 */
#include "tulbmain/fldval.h"

#include "executive_seams.h"
#include "fldval_subtype.h"
#include "handles/handle.h"
#include "tulbgui/chr.h"
#include "tulbmain/binval.h"
#include "tulbmain/cset.h"
#include "tulbmain/numbers.h"
#include "tulbmain/string_utilities.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/value_object_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Characters a str255 holds.
constexpr qlong kStringChars = 255;
// Bytes of character data that still go into a heap string.
constexpr qlong kStringBytes = 255;
// The most a growing text's block asks for (its global block is 4 bytes
// larger still).
constexpr qlong kMaxGrownBlock = 0x7FFFFFF0;
#ifndef VX_EXECUTIVE_BUILD
// Significant digits of a number's text (the executive's build asks the
// executive instead).
constexpr qshort kNumberTextDigits = 12;
#endif

// Two values of these types are compared through getLong in compare, as integers and without a
// detour through double.
bool isWholeNumberType(ffttype type)
{
    return type == fftInteger || type == fftConstant || type == fftLongInteger;
}

// Booleans and dates do not count as numeric, so compare sets them against a text by their
// characters, while a number against a text is compared by value.
bool isNumericType(ffttype type)
{
    return type == fftNumber || isWholeNumberType(type);
}

qshort numberTextDigits()
{
#ifdef VX_EXECUTIVE_BUILD
    return executiveRoundingDigits();
#else
    return kNumberTextDigits;
#endif
}

// A new block holding a copy of the bytes; null when there are none or
// memory runs out (ok tells the two apart).
qHandleInfo* newBlock(const void* bytes, qlong length, bool& ok)
{
    ok = true;
    if (length <= 0)
        return nullptr;
    handle h;
    if (!h.setSize(length)) {
        ok = false;
        return nullptr;
    }
    if (bytes)
        moveBytes(bytes, h.data(), length);
    else
        fillBytes(h.data(), length, 0);
    // The used length is set apart from the allocated size. After detach the block belongs to the
    // caller.
    h.setLen(length);
    return h.detach();
}

// The source is adopted just long enough to be copied and then detached, so it stays with its
// owner. A source without a block gives null with ok still true, which is not a failure.
qHandleInfo* copyBlock(qHandleInfo* source, bool& ok)
{
    ok = true;
    if (!source || !source->block)
        return nullptr;
    handle from;
    from.adopt(source);
    handle copy;
    ok = copy.copy(from);
    from.detach();
    return ok ? copy.detach() : nullptr;
}

void freeBlock(qHandleInfo* info)
{
    // Setting the size to 0 is how blocks are given up here; getData and getBinLen do the same
    // with handles they do not pass on.
    handle h;
    h.adopt(info);
    h.setSize(0);
}

// The heap string of a text cell given back last, kept for the next text
// cell that needs one: a row buffer filled row after row (a fetch into a
// list) empties its text cells for each new row and sets them again at
// once, which would otherwise free and allocate the same 1 KB block every
// row. Any thread may give or take it, so it is exchanged atomically; the
// globals are trivially destructible, so a cell released while statics are
// destroyed still finds them.
constinit std::atomic<str255*> g_spareString { nullptr };
// Set once the library is going: strings given back after that are freed.
constinit std::atomic<bool> g_spareStringClosed { false };

// Frees the kept string when the library is unloaded or the process ends.
struct SpareStringRelease {
    // Copying is ruled out because the destructor of a copy would close the spare slot and free
    // its string while the library is still in use.
    SpareStringRelease() = default;
    SpareStringRelease(const SpareStringRelease&) = delete;
    SpareStringRelease& operator=(const SpareStringRelease&) = delete;
    ~SpareStringRelease()
    {
        // The flag goes up before the slot is emptied. A thread that puts a string in before the
        // exchange has it deleted here; one that puts it in afterwards sees the flag in
        // freeCellString and frees it there. In the other order a string could stay behind in the
        // slot.
        g_spareStringClosed.store(true, std::memory_order_release);
        delete g_spareString.exchange(nullptr, std::memory_order_acq_rel);
    }
};
const SpareStringRelease g_spareStringRelease;

// A fresh empty string of the text set, the kept one when there is one;
// null when memory runs out.
str255* newCellString()
{
    // The plain load spares an atomic write when the slot is empty. It is just a hint: the
    // exchange decides, and gives null if another thread took the string in between.
    if (g_spareString.load(std::memory_order_relaxed)) {
        if (str255* kept = g_spareString.exchange(nullptr, std::memory_order_acquire)) {
            // Made again in place, as new as an allocated one.
            kept->~str255();
            return new (kept) str255(kCsetText);
        }
    }
    return new (std::nothrow) str255(kCsetText);
}

// Gives a cell's heap string back: kept for the next cell, or freed.
void freeCellString(str255* text)
{
    if (!text)
        return;
    // The slot holds one string at most. When strings A and B are given back in turn, B takes A's
    // place and A is deleted here.
    delete g_spareString.exchange(text, std::memory_order_acq_rel);
    // Once the library is going nothing keeps a string: the one just given
    // is freed again (so is any a racing thread left).
    if (g_spareStringClosed.load(std::memory_order_acquire))
        delete g_spareString.exchange(nullptr, std::memory_order_acq_rel);
}

// The first character of a name-table text (yes or no), upper case.
qchar nameInitial(qshort entry)
{
    // Characters of a string count from 1; element 0 holds the length, which is why setData writes
    // text[0].
    str255 name;
    dateName::get(entry, name, kCsetStandard, qtrue);
    return name.length() > 0 ? name[1] : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Life.

fldval::fldval()
    : type(fftNone)
    , subtype(kSubtypeDefault)
    , kind(kStoreEmpty)
    , cset(kCsetText)
    , executive(0)
    , data {}
    , block(nullptr)
    , owned(0)
{
}

fldval::~fldval()
{
    // A cell whose data moved elsewhere must not free it.
    if (type != fftMoved)
        release();
}

// Lets go of the storage according to kind and owned and leaves the cell empty. It does not itself
// reset type, subtype or cset: setters write them anew, and getData puts back the first two from
// copies.
void fldval::release()
{
    // The executive's operation gets the whole cell, so it has to run before kind and data are
    // cleared below.
    const FldvalExecutiveOperations& executiveOps = fldvalExecutiveOperations();
    if ((executive || (owned && (kind == kStoreExecItem || kind == kStoreExecBytes))) && executiveOps.release)
        executiveOps.release(*this);
    if (owned) {
        const FldvalListOperations& listOps = fldvalListOperations();
        switch (kind) {
        case kStoreBlock:
            freeBlock(block);
            break;
        case kStoreString:
            freeCellString(data.string);
            break;
        case kStoreBinval:
            delete data.bin;
            break;
        case kStoreList:
            if (listOps.destroyList && data.list)
                listOps.destroyList(data.list);
            break;
        case kStoreRowDefinition:
            if (listOps.destroyRdef && data.rdef)
                listOps.destroyRdef(data.rdef);
            break;
        case kStoreRow:
            if (listOps.destroyRow && data.crb)
                listOps.destroyRow(data.crb);
            break;
        default:
            break;
        }
    }
    // With owned and kind cleared, a second call finds no storage left to free, so the destructor
    // may follow an explicit release.
    owned = 0;
    kind = kStoreEmpty;
    block = nullptr;
    data = {};
}

// A cheaper release for setters of small values. Kinds numbered up to 5 are treated as having
// nothing to free, so overwriting one number with another skips the full release. Changing the
// numbering of the kinds changes what is freed here and what makeOwnCopy copies.
void fldval::releaseForSetter()
{
    if (kind > 5 || executive)
        release();
}

// A cell of type fftUnchangeable keeps its value. In other cells the storage, type and subtype go,
// but cset is not set back here.
void fldval::reset()
{
    if (type == fftUnchangeable)
        return;
    release();
    type = fftNone;
    subtype = kSubtypeDefault;
}

// ---------------------------------------------------------------------------
// Setters.

void fldval::setEmpty(ffttype newType, qshort newSubtype)
{
    releaseForSetter();
    // The argument type is stored as ordinary text with subtype 0, whatever subtype was passed.
    // The readers switch on fftCharacter and have no case for the argument type.
    if (newType == fftCharacterArgument) {
        newType = fftCharacter;
        newSubtype = 0;
    }
    type = newType;
    subtype = static_cast<qbyte>(newSubtype);
    kind = kStoreEmpty;
    owned = 0;
    block = nullptr;
    data = {};
}

// A null reads like an empty cell: readFixed gives zeros and isEmpty says yes. The two part in
// makeImmediate, which turns an empty cell into a zero but leaves a null alone, and in convToChar,
// which keeps the null as a null text.
void fldval::setNull(ffttype newType, qshort newSubtype)
{
    setEmpty(newType, newSubtype);
    kind = kStoreNull;
}

void fldval::setLong(qlong value)
{
    releaseForSetter();
    type = fftInteger;
    subtype = 0;
    kind = kStoreInCell;
    owned = 0;
    block = nullptr;
    data = {};
    data.integer = value;
}

void fldval::setNum(double value, qshort places)
{
    releaseForSetter();
    type = fftNumber;
    // The subtype of a number is its count of decimal places. The default becomes kFloatingPlaces;
    // other values are cut to the bits of the mask, which getText and getNum apply again when they
    // read it.
    subtype = places == kSubtypeDefault ? static_cast<qbyte>(kFloatingPlaces)
                                        : static_cast<qbyte>(places & kSubtypePlacesMask);
    kind = kStoreInCell;
    owned = 0;
    block = nullptr;
    data = {};
    data.number = value;
}

// The subtype picks the format getText writes and is passed along when getNum turns the date into
// a number, so the default is replaced by a definite date subtype here.
void fldval::setDate(const datestamptype& date, qshort newSubtype)
{
    const datestamptype copy = date; // date may lie in this cell
    releaseForSetter();
    type = fftDate;
    subtype = newSubtype == kSubtypeDefault ? kDateSubtypeDefault : static_cast<qbyte>(newSubtype);
    kind = kStoreInCell;
    owned = 0;
    block = nullptr;
    data = {};
    data.date = copy;
}

// The value is 2 for yes, 1 for no and 0 for neither; getText writes an empty text for 0.
void fldval::setBool(qshort value, qshort newSubtype)
{
    releaseForSetter();
    type = fftBoolean;
    subtype = storedSubtype(newSubtype);
    kind = kStoreInCell;
    owned = 0;
    block = nullptr;
    data = {};
    data.boolean = value;
}

// The cell refers to a column of the row and owns nothing, so the row has to outlive the reference
// or makeOwnCopy has to be called first. The bytes are looked up when getData is called, not here.
void fldval::setRef(ffttype newType, qshort newSubtype, crbtype* row, qshort column)
{
    releaseForSetter();
    type = newType;
    subtype = static_cast<qbyte>(newSubtype);
    kind = kStoreRowColumn;
    owned = 0;
    block = nullptr;
    data = {};
    data.ref.row = row;
    data.ref.column = column;
}

// Stores a copy of the bytes and picks storage by type and length: text up to 255 bytes goes into
// a heap string, a calculation up to kBinvalCapacity into a binval, the rest into a block. As a
// character takes 4 bytes, 63 characters (252 bytes) fit the string and 64 (256 bytes) get a
// block. A length of 0 or less stores no bytes.
void fldval::setData(ffttype newType, const void* bytes, qlong length, qshort newSubtype)
{
    if (executive)
        release();
    if (length < 0)
        length = 0;
    type = newType;
    subtype = storedSubtype(newSubtype);
    cset = kCsetText;
    if (newType == fftCalculation && kind > 5 && kind != kStoreBlock && kind != kStoreBinval)
        release();

    // Storage that can take the bytes in place is reused.
    if (kind == kStoreBlock && owned && block) {
        // An owned block is reused even when a heap string would do, so kind cannot be told from
        // the length alone. It grows only when the allocated size is too small; if that fails, the
        // cell ends up empty with the new type.
        if (block->allocSize < length) {
            if (!block->reallocate(length, 0)) {
                release();
                return;
            }
        }
        if (bytes)
            moveBytes(bytes, block->data, length);
        block->len = length;
        return;
    }
    if (kind == kStoreString && newType == fftCharacter && owned && data.string && length < kStringBytes) {
        str255& text = *data.string;
        // Dividing by 4 and multiplying again drops a part of a character at the end: 10 bytes
        // copy 8, and the length in text[0] becomes 2.
        if (bytes)
            moveBytes(bytes, text.chars(), length / 4 * 4);
        text[0] = static_cast<qulong>(length / 4);
        text.setcset(cset);
        return;
    }
    if (kind == kStoreBinval && newType == fftCalculation && owned && data.bin && length <= kBinvalCapacity) {
        data.bin->set(static_cast<const qbyte*>(bytes), length);
        return;
    }

    // New storage is filled before the old is released: the bytes may lie
    // in the old storage.
    Data fresh {};
    // If an allocation below fails, freshKind stays kStoreEmpty and the cell ends up empty. No
    // result is returned, so setEncoded and takeCharacters look at kind to find out.
    qHandleInfo* freshBlock = nullptr;
    fldvalStorage freshKind = kStoreEmpty;
    if (length > 0) {
        if (newType == fftCharacter && length <= kStringBytes) {
            str255* text = newCellString();
            if (text) {
                if (bytes)
                    moveBytes(bytes, text->chars(), length / 4 * 4);
                (*text)[0] = static_cast<qulong>(length / 4);
                fresh.string = text;
                freshKind = kStoreString;
            }
        } else if (newType == fftCalculation && length <= kBinvalCapacity) {
            binval* bin = new (std::nothrow) binval();
            if (bin) {
                bin->set(static_cast<const qbyte*>(bytes), length);
                fresh.bin = bin;
                freshKind = kStoreBinval;
            }
        } else {
            bool ok = true;
            freshBlock = newBlock(bytes, length, ok);
            if (freshBlock)
                freshKind = kStoreBlock;
        }
    }
    release();
    kind = freshKind;
    data = fresh;
    block = freshBlock;
    owned = freshKind != kStoreEmpty;
}

// Takes a block without copying it. Without ownership the cell just borrows it, and the block must
// stay alive until the cell lets go or makeOwnCopy is called. A null info leaves an empty cell of
// the new type.
void fldval::setHandle(ffttype newType, qHandleInfo* info, qbool takeOwnership, qshort newSubtype)
{
    // When the cell is given the block it already holds, only the ownership changes; a release
    // here would free the very block being handed in.
    if (kind == kStoreBlock && info && block == info) {
        owned = takeOwnership ? 1 : 0;
    } else {
        release();
        if (info) {
            kind = kStoreBlock;
            block = info;
            owned = takeOwnership ? 1 : 0;
        }
    }
    type = newType;
    subtype = storedSubtype(newSubtype);
    cset = kCsetText;
}

// The list is held by pointer, not copied. Passing the list the cell already holds skips the
// release, which could destroy it, and changes just the ownership. A null list leaves an empty
// cell of list type.
void fldval::setList(lsttype* list, qbool takeOwnership, qbool singleRow)
{
    if (!(kind == kStoreList && list && data.list == list))
        release();
    type = fftList;
    subtype = singleRow ? kSubtypeSingleRow : 0;
    if (list) {
        kind = kStoreList;
        data.list = list;
        owned = takeOwnership ? 1 : 0;
    }
}

// The rules of setList hold here and in setCrb too: the same object is not released, and a null
// one leaves the cell empty but typed.
void fldval::setRdef(rdeftype* definition, qbool takeOwnership)
{
    if (!(kind == kStoreRowDefinition && definition && data.rdef == definition))
        release();
    type = fftRowDefinition;
    subtype = 0;
    if (definition) {
        kind = kStoreRowDefinition;
        data.rdef = definition;
        owned = takeOwnership ? 1 : 0;
    }
}

void fldval::setCrb(crbtype* row, qbool takeOwnership)
{
    if (!(kind == kStoreRow && row && data.crb == row))
        release();
    type = fftRow;
    subtype = 0;
    if (row) {
        kind = kStoreRow;
        data.crb = row;
        owned = takeOwnership ? 1 : 0;
    }
}

void fldval::setChar(const strxxx& text, qshort newSubtype)
{
    setChars(text.getcset(), text.chars(), text.length(), newSubtype);
}

void fldval::setChars(qbyte newCset, const qchar* chars, qlong n, qshort newSubtype)
{
    if (n < 0 || !chars)
        n = 0;
    setData(fftCharacter, chars, n * 4, newSubtype);
    // This has to come after setData, which puts kCsetText in the cell and in its string. Cell and
    // string are kept on the same set.
    cset = newCset;
    if (kind == kStoreString)
        data.string->setcset(newCset);
}

// Decodes into one of three places: the heap string the cell already owns, a stack buffer that
// setChars then copies, or, for longer input, a new block. Input that decodes to no characters
// gives an empty text, not a cell without type.
void fldval::setEncoded(qbyte utf8, const qbyte* bytes, qlong n)
{
    // Each byte gives at most one character.
    if (!bytes || n <= 0 || n > 0x1FFFFFFF) {
        setEmpty(fftCharacter, 0);
        return;
    }
    if (n <= kCellStringChars && kind == kStoreString && owned && data.string && !executive) {
        // A short text goes straight into the heap string the cell owns (a
        // row buffer reading row after row allocates and copies nothing).
        str255& text = *data.string;
        const qlong count = CHRunicode::encodedCharactersToChar(utf8, const_cast<qbyte*>(bytes), n, text.chars(), n);
        if (count <= 0) {
            setEmpty(fftCharacter, 0);
            return;
        }
        text[0] = static_cast<qulong>(count);
        text.setcset(kCsetText);
        // This path goes around setData, so type, subtype and set are written by hand; the cell
        // may have held a text of another subtype or set.
        type = fftCharacter;
        subtype = 0;
        cset = kCsetText;
        return;
    }
    if (n <= kCellStringChars) {
        // A short text is decoded on the stack and lands in a heap string.
        qchar chars[kCellStringChars];
        const qlong count = CHRunicode::encodedCharactersToChar(utf8, const_cast<qbyte*>(bytes), n, chars, n);
        if (count <= 0) {
            setEmpty(fftCharacter, 0);
            return;
        }
        setChars(kCsetText, chars, count, 0);
        if (kind == kStoreEmpty)
            setEmpty(fftCharacter, 0); // the copy failed for want of memory
        return;
    }
    handle decoded;
    // Room is made for the largest outcome, one character of 4 bytes for each input byte. The
    // limit on n above keeps this product in a signed 32-bit length: 0x1FFFFFFF * 4 is 0x7FFFFFFC.
    if (!decoded.setSize(n * 4)) {
        setEmpty(fftCharacter, 0);
        return;
    }
    const qlong count = CHRunicode::encodedCharactersToChar(
        utf8, const_cast<qbyte*>(bytes), n, reinterpret_cast<qchar*>(decoded.data()), n);
    if (count <= 0) {
        decoded.setSize(0);
        setEmpty(fftCharacter, 0);
        return;
    }
    // Only the used length shrinks to what was decoded: 1000 bytes holding 500 characters leave
    // 4000 bytes allocated and a length of 2000.
    decoded.setLen(count * 4);
    setHandle(fftCharacter, decoded.detach(), qtrue, 0);
}

// ---------------------------------------------------------------------------
// Bytes.

qlong fldval::fixedSize() const
{
    // The size goes by type, not by where the value lies. 0 stands for types without a fixed size,
    // and makeImmediate leaves those alone.
    switch (type) {
    case fftBoolean:
        return 2;
    case fftDate:
        return sizeof(datestamptype);
    case fftNumber:
        return sizeof(double);
    case fftInteger:
    case fftLongInteger:
    case fftConstant:
        return 4;
    case fftCalculation:
        return 2;
    default:
        return 0;
    }
}

// Gives a pointer into the value's storage and its length in bytes; null with length 0 when there
// is nothing. The pointer goes stale once the cell is changed. The call may change the cell
// itself: lists, row definitions and bytes held by the executive become an owned block, and
// reading a column may do so too. Look at kind again after calling it.
qbyte* fldval::getData(qlong& length)
{
    length = 0;
    const FldvalListOperations& listOps = fldvalListOperations();
    switch (kind) {
    case kStoreInCell:
        length = fixedSize();
        return data.bytes;
    case kStoreRowColumn:
        return listOps.columnBytes ? listOps.columnBytes(*this, length) : nullptr;
    case kStoreBlock:
        if (!block)
            return nullptr;
        length = block->len;
        return block->data;
    case kStoreString:
        length = data.string->length() * 4;
        return reinterpret_cast<qbyte*>(data.string->chars());
    case kStoreList:
    case kStoreRowDefinition: {
        // The flattened bytes become the cell's data; the type stays.
        handle flat;
        const bool ok = kind == kStoreList ? (listOps.flattenList && listOps.flattenList(data.list, flat))
                                           : (listOps.flattenRdef && listOps.flattenRdef(data.rdef, flat));
        if (!ok) {
            // When flattening fails the cell still holds its list or definition; only the partial
            // bytes are dropped.
            flat.setSize(0);
            return nullptr;
        }
        const ffttype keptType = type;
        const qbyte keptSubtype = subtype;
        // The object may go only now that its bytes are in flat.
        release();
        type = keptType;
        subtype = keptSubtype;
        block = flat.detach();
        if (block) {
            kind = kStoreBlock;
            owned = 1;
            length = block->len;
            return block->data;
        }
        return nullptr;
    }
    case kStoreRow:
        // Unlike a list, a row is not replaced by its bytes: they stay with the row, and the cell
        // keeps pointing to it.
        if (listOps.rowPackedBytes && data.crb)
            return const_cast<qbyte*>(listOps.rowPackedBytes(data.crb, length));
        return nullptr;
    case kStoreExecBytes: {
        const FldvalExecutiveOperations& executiveOps = fldvalExecutiveOperations();
        handle bytes;
        if (!executiveOps.fetchBytes || !executiveOps.fetchBytes(*this, bytes)) {
            bytes.setSize(0);
            return nullptr;
        }
        const ffttype keptType = type;
        const qbyte keptSubtype = subtype;
        release();
        type = keptType;
        subtype = keptSubtype;
        block = bytes.detach();
        if (!block)
            return nullptr;
        kind = kStoreBlock;
        owned = 1;
        length = block->len;
        return block->data;
    }
    case kStoreBinval:
        length = data.bin->length();
        return data.bin->dataPtr();
    default:
        return nullptr;
    }
}

// The length in bytes, found without turning a list or an executive value into a block. The bytes
// are produced and thrown away to be measured, so a getData that follows produces them again.
qlong fldval::getBinLen()
{
    const FldvalListOperations& listOps = fldvalListOperations();
    qlong length = 0;
    switch (kind) {
    case kStoreInCell:
        return fixedSize();
    case kStoreRowColumn:
    case kStoreBlock:
    case kStoreString:
    case kStoreRow:
    case kStoreBinval:
        getData(length);
        return length;
    case kStoreList:
    case kStoreRowDefinition: {
        // Measured without replacing the list by its flattened bytes.
        handle flat;
        if (kind == kStoreList && listOps.flattenList && listOps.flattenList(data.list, flat))
            length = flat.len();
        else if (kind == kStoreRowDefinition && listOps.flattenRdef && listOps.flattenRdef(data.rdef, flat))
            length = flat.len();
        flat.setSize(0);
        return length;
    }
    case kStoreExecBytes: {
        const FldvalExecutiveOperations& executiveOps = fldvalExecutiveOperations();
        handle bytes;
        if (executiveOps.fetchBytes && executiveOps.fetchBytes(*this, bytes))
            length = bytes.len();
        bytes.setSize(0);
        return length;
    }
    default:
        return 0;
    }
}

// The characters where they lie, with the length in characters. Kinds that hold no run of
// characters give null and 0, so a number has to go through convToChar first. The pointer must be
// fetched again after the text is changed.
qchar* fldval::charRun(qlong& length)
{
    length = 0;
    switch (kind) {
    case kStoreString:
        length = data.string->length();
        return data.string->chars();
    case kStoreBlock:
    case kStoreRowColumn: {
        qlong bytes = 0;
        qbyte* run = getData(bytes);
        // Bytes short of a whole character at the end are left out: 10 bytes count as 2
        // characters. This can come up when convToChar has taken binary data as text.
        length = bytes / 4;
        return reinterpret_cast<qchar*>(run);
    }
    default:
        return nullptr;
    }
}

// Does not convert: a cell holding the number 123 gives 0, not 3.
qlong fldval::getCharLen()
{
    if (type != fftCharacter)
        return 0;
    qlong length = 0;
    charRun(length);
    return length;
}

// Copies a fixed-size value into out, which must have room for size bytes. Since out is zeroed
// first, callers may ignore the result and read 0 from an empty cell, and a value stored shorter
// than size keeps zeros in its remaining bytes.
bool fldval::readFixed(void* out, qlong size)
{
    fillBytes(out, size, 0);
    if (kind == kStoreEmpty || kind == kStoreNull)
        return false;
    if (kind == kStoreInCell) {
        moveBytes(data.bytes, out, size);
        return true;
    }
    qlong length = 0;
    const qbyte* bytes = getData(length);
    if (!bytes || length <= 0)
        return false;
    moveBytes(bytes, out, length < size ? length : size);
    return true;
}

// ---------------------------------------------------------------------------
// Copies and ownership.

void fldval::assign(fldval& other)
{
    // Takes over the value of the other cell. If the other owns its object, no copy is made:
    // ownership moves here and the other goes on pointing to the object as a borrower, readable
    // only while this cell keeps it. If the other merely borrows, this cell makes a copy of its
    // own.
    if (&other == this)
        return;
    if (other.kind <= kStoreInCell) {
        release();
        type = other.type;
        subtype = other.subtype;
        kind = other.kind;
        cset = other.cset;
        data = other.data;
        return;
    }
    if (other.kind == kStoreRowColumn) {
        qlong length = 0;
        const qbyte* bytes = other.getData(length);
        if (other.kind != kStoreRowColumn) {
            // Reading decoded the column into a block of the other cell.
            assign(other);
            return;
        }
        setData(other.type, bytes, length, other.subtype);
        cset = other.cset;
        if (kind == kStoreString)
            data.string->setcset(cset);
        return;
    }
    // After an earlier handover both cells may point to one object. Releasing this cell would then
    // free what the other still refers to, so storage is swapped only when the objects differ.
    const bool sameObject
        = kind == other.kind && (kind == kStoreBlock ? block == other.block : data.object == other.data.object);
    if (!sameObject) {
        release();
        data = other.data;
        block = other.block;
        kind = other.kind;
    }
    type = other.type;
    subtype = other.subtype;
    cset = other.cset;
    if (other.owned) {
        // The owner hands its object over.
        owned = 1;
        // The kind and pointer of the other cell stay, so it can still be read but no longer frees
        // the object.
        other.owned = 0;
    } else if (!sameObject || !owned) {
        // The flag must be 0 before the call, since makeOwnCopy returns at once for a cell marked
        // as owner. If the copy fails for want of memory, this cell ends up empty.
        owned = 0;
        makeOwnCopy();
    }
}

// Turns what the cell borrows into something it owns and may change or free. A value it already
// owns, or one of the kinds up to 5 other than a column of a row, needs no work.
bool fldval::makeOwnCopy()
{
    if (kind == kStoreRowColumn) {
        qlong length = 0;
        const qbyte* bytes = getData(length);
        // Reading the column has changed the kind, so the work starts over for the new kind. It
        // cannot come back here a second time, as the kind is no longer kStoreRowColumn.
        if (kind != kStoreRowColumn)
            return makeOwnCopy();
        const qbyte keptCset = cset;
        setData(type, bytes, length, subtype);
        cset = keptCset;
        if (kind == kStoreString)
            data.string->setcset(cset);
        // Fails only when there were bytes to store and no storage could be had; a column of
        // length 0 is a success that leaves no data.
        return length == 0 || kind != kStoreEmpty;
    }
    if (kind <= 5 || owned)
        return true;
    bool ok = true;
    const FldvalListOperations& listOps = fldvalListOperations();
    switch (kind) {
    case kStoreBlock:
        block = copyBlock(block, ok);
        if (!block)
            kind = kStoreEmpty;
        break;
    case kStoreString: {
        // A cell's heap string, taken as a text cell takes one: the string
        // that a value just let go (as it does to copy another value) is
        // taken again rather than a new one allocated.
        // A string that is itself the one let go (a value that borrowed
        // it copied into its owner) is copied before it is taken again.
        str255* const source = data.string;
        // newCellString destroys the kept string and makes it anew as an empty one. If that were
        // the source, its text would be gone before the assignment below could copy it.
        str255* copy = g_spareString.load(std::memory_order_relaxed) == source ? new (std::nothrow) str255(*source)
                                                                               : newCellString();
        if (copy && copy != source)
            *copy = *source;
        data.string = copy;
        ok = copy != nullptr;
        break;
    }
    case kStoreBinval:
        data.bin = new (std::nothrow) binval(*data.bin);
        ok = data.bin != nullptr;
        break;
    case kStoreList:
    case kStoreRowDefinition:
    case kStoreRow: {
        void* copy = nullptr;
        if (kind == kStoreList && listOps.copyList)
            copy = listOps.copyList(data.list);
        else if (kind == kStoreRowDefinition && listOps.copyRdef)
            copy = listOps.copyRdef(data.rdef);
        else if (kind == kStoreRow && listOps.copyRow)
            copy = listOps.copyRow(data.crb);
        else
            return false; // FIXME: without the list module the object stays borrowed
        data.object = copy;
        ok = copy != nullptr;
        break;
    }
    case kStoreExecItem:
    case kStoreExecBytes: {
        const FldvalExecutiveOperations& executiveOps = fldvalExecutiveOperations();
        if (!executiveOps.copy)
            return false;
        // The executive's copy writes into this cell, so a second cell first takes a reference to
        // the old contents. That has to happen before data and kind are cleared.
        fldval source;
        source.assignRef(*this);
        data = {};
        kind = kStoreEmpty;
        ok = executiveOps.copy(*this, source);
        source.kind = kStoreEmpty; // borrowed: nothing to release
        return ok;
    }
    default:
        return true;
    }
    if (!ok) {
        // Out of memory: the cell is left empty.
        data = {};
        block = nullptr;
        kind = kStoreEmpty;
        owned = 0;
        return false;
    }
    owned = 1;
    return true;
}

// Brings a fixed-size value from a block or a column into the cell itself. An empty cell becomes a
// zero of its type.
void fldval::makeImmediate()
{
    const qlong size = fixedSize();
    if (size == 0 || kind == kStoreInCell || kind == kStoreNull)
        return;
    // Read into a local first, because the bytes may lie in the storage that release frees.
    Data value {};
    readFixed(value.bytes, size);
    release();
    kind = kStoreInCell;
    data = value;
}

// ---------------------------------------------------------------------------
// Readers.

void fldval::getText(strxxx& out, qbool zeroEmpty)
{
    // The output is emptied first, so the cases that return early below give an empty text.
    out.set();
#ifdef VX_EXECUTIVE_BUILD
    if (executiveValueText(*this, out))
        return;
#endif
    switch (type) {
    case fftCharacter: {
        qlong length = 0;
        const qchar* run = charRun(length);
        // A text longer than the output is cut to fit: 1000 characters read into a str255 give the
        // first 255. getNum, getLong, getBool and getDate read through such a str255 and so see no
        // more than that.
        const qlong n = length < out.maxlength() ? length : out.maxlength();
        out.set(run, static_cast<qshort>(n), cset);
        return;
    }
    case fftBoolean: {
        qshort value = 0;
        readFixed(&value, 2);
        if (value == 2)
            dateName::get(kDateNameYes, out, kCsetStandard, qtrue);
        else if (value == 1)
            dateName::get(kDateNameNo, out, kCsetStandard, qtrue);
        return;
    }
    case fftDate: {
        datestamptype date {};
        // A date without bytes gives an empty text. The number case below goes on with the zeros
        // from readFixed instead and leaves it to zeroEmpty whether a zero is written.
        if (!readFixed(&date, sizeof date))
            return;
        EXTdatestr(date, dateFormatOfSubtype(subtype), out);
        return;
    }
    case fftNumber: {
        qbyte bytes[8];
        readFixed(bytes, 8);
        const double x = readDouble(bytes);
        if (x == 0 && zeroEmpty)
            return;
        strx(x, subtype & kSubtypePlacesMask, out, numberTextDigits());
        return;
    }
    case fftInteger:
    case fftConstant: {
        qlong value = 0;
        readFixed(&value, 4);
        if (value == 0 && zeroEmpty)
            return;
        const qshort places = subtype & kSubtypePlacesMask;
        if (places)
            strx(value, places, out, numberTextDigits());
        else
            stri(value, out);
        return;
    }
    case fftLongInteger: {
        // zeroEmpty and the decimal places are not looked at for this type, so a zero is written
        // here in either case.
        qlong value = 0;
        readFixed(&value, 4);
        stri(value, out);
        return;
    }
    case fftItemReference:
        out.set(qulong('1'), kCsetNeutral);
        return;
    default:
        return;
    }
}

// x and places are set on each path. ok turns false only for a text that valx cannot read; an
// empty text counts as 0 with ok true. ok may be null.
void fldval::getNum(double& x, qshort& places, qbool* ok)
{
    x = 0;
    places = 0;
    if (ok)
        *ok = qtrue;
#ifdef VX_EXECUTIVE_BUILD
    if (type == fftConstant && executiveConstantValue(*this, x))
        return;
#endif
    switch (type) {
    case fftCharacter: {
        str255 text;
        getText(text, qfalse);
        if (text.length() == 0)
            return;
        if (!valx(text, x, places)) {
            x = 0;
            places = 0;
            if (ok)
                *ok = qfalse;
        }
        return;
    }
    case fftBoolean: {
        qshort value = 0;
        readFixed(&value, 2);
        // Only 2, yes, counts as 1; no and neither both give 0.
        x = value == 2 ? 1 : 0;
        return;
    }
    case fftDate: {
        datestamptype date {};
        readFixed(&date, sizeof date);
        x = dateToNumber(date, subtype);
        return;
    }
    case fftNumber: {
        qbyte bytes[8];
        readFixed(bytes, 8);
        x = readDouble(bytes);
        places = subtype & kSubtypePlacesMask;
        return;
    }
    case fftInteger:
    case fftLongInteger:
    case fftConstant: {
        qlong value = 0;
        readFixed(&value, 4);
        x = value;
        return;
    }
    default:
        // Other types have no number of their own; getLong gives 1 or 0 for whether they hold
        // data.
        x = getLong();
        return;
    }
}

qlong fldval::getLong(qbool* ok)
{
    if (ok)
        *ok = qtrue;
#ifdef VX_EXECUTIVE_BUILD
    double constant = 0;
    if (type == fftConstant && executiveConstantValue(*this, constant))
        return roundLong(constant);
#endif
    switch (type) {
    case fftInteger:
    case fftLongInteger:
    case fftConstant: {
        qlong value = 0;
        readFixed(&value, 4);
        return value;
    }
    case fftCharacter: {
        str255 text;
        getText(text, qfalse);
        // A single digit is settled without parsing: '7' - '0' is 7. Other texts go to vali, and
        // those it refuses go to valx, whose result is rounded to a whole number.
        if (text.length() == 1 && text[1] >= '0' && text[1] <= '9')
            return static_cast<qlong>(text[1] - '0');
        qlong value = 0;
        if (vali(text, value))
            return value;
        double x = 0;
        qshort places = 0;
        if (valx(text, x, places))
            return roundLong(x);
        if (ok)
            *ok = qfalse;
        return 0;
    }
    case fftBoolean: {
        qshort value = 0;
        readFixed(&value, 2);
        return value == 2 ? 1 : 0;
    }
    case fftDate: {
        datestamptype date {};
        readFixed(&date, sizeof date);
        return roundLong(dateToNumber(date, subtype));
    }
    case fftNumber: {
        qbyte bytes[8];
        readFixed(bytes, 8);
        return roundLong(readDouble(bytes));
    }
    default:
        // For types without a numeric meaning the answer is 1 when there are bytes in a block or
        // binval, else 0. getBool turns this into yes or no.
        if (kind == kStoreBlock && block && block->len > 0)
            return 1;
        if (kind == kStoreBinval && data.bin->length() > 0)
            return 1;
        return 0;
    }
}

// Gives 2 for yes, 1 for no and 0 for neither. Numbers and the types of the last case give 1 or 2,
// so an empty integer cell is a no; 0 comes from texts and booleans.
qshort fldval::getBool(qbool* ok)
{
    if (ok)
        *ok = qtrue;
    switch (type) {
    case fftCharacter: {
        str255 text;
        getText(text, qfalse);
        if (text.length() == 0)
            return 0;
        // Just the first character is compared with the initials of the names, regardless of case,
        // and no is tried before yes. The digits count only when they stand alone: \"1\" is a yes,
        // while \"10\" passes neither digit test.
        const qchar first = csetCharCase(kCsetStandard, text[1], qtrue);
        if (first == nameInitial(kDateNameNo) || (text.length() == 1 && first == '0'))
            return 1;
        if (first == nameInitial(kDateNameYes) || (text.length() == 1 && first == '1'))
            return 2;
        if (ok)
            *ok = qfalse;
        return 0;
    }
    case fftBoolean: {
        qshort value = 0;
        readFixed(&value, 2);
        return value;
    }
    case fftNumber: {
        double x = 0;
        qshort places = 0;
        getNum(x, places, nullptr);
        return compareReal(x, places) != 0 ? 2 : 1;
    }
    default:
        return getLong() != 0 ? 2 : 1;
    }
}

// dateSubtype guides the parsing of a text and the conversion of a number; a cell that already
// holds a date gives it back as stored. The result is cleared first, so an empty date cell gives a
// date without parts.
void fldval::getDate(datestamptype& date, qshort dateSubtype, qbool* ok)
{
    date = {};
    if (ok)
        *ok = qtrue;
    switch (type) {
    case fftCharacter: {
        str255 text;
        getText(text, qfalse);
        const qbool parsed = EXTcheckdate(text, dateSubtype, dateFormatOfSubtype(dateSubtype), date);
        if (ok)
            *ok = parsed;
        return;
    }
    case fftDate:
        readFixed(&date, sizeof date);
        return;
    default: {
        double x = 0;
        qshort places = 0;
        getNum(x, places, ok);
        dateFromNumber(x, dateSubtype, date);
        return;
    }
    }
}

// Kind decides before type: an integer set to 0 by setLong is not empty, while one made by
// setEmpty is. Values outside the cell are judged by their length or by whether the object is
// there.
qbool fldval::isEmpty()
{
    const FldvalListOperations& listOps = fldvalListOperations();
    switch (kind) {
    case kStoreEmpty:
    case kStoreNull:
        return qtrue;
    case kStoreInCell:
        switch (type) {
        case fftBoolean:
        case fftNumber:
        case fftInteger:
        case fftConstant:
            return qfalse;
        case fftDate:
            // A date is empty when none of its parts is present; the values of the parts
            // themselves are not looked at.
            return !(data.date.hasDate || data.date.hasTime || data.date.hasSeconds || data.date.hasHundredths);
        case fftLongInteger:
            // Here a stored 0 counts as empty, unlike the fftInteger case above.
            return data.integer == 0;
        case fftCalculation:
            return data.bytes[0] == 0 && data.bytes[1] == 0;
        default:
            return qtrue;
        }
    case kStoreRowColumn: {
        qlong length = 0;
        getData(length);
        return length == 0;
    }
    case kStoreBlock:
        return !block || block->len == 0;
    case kStoreString:
        return data.string->length() == 0;
    case kStoreExecItem:
    case kStoreExecBytes:
#ifdef VX_EXECUTIVE_BUILD
        return executiveValueIsEmpty(*this);
#else
        return qfalse;
#endif
    case kStoreList:
        // Only a missing list is empty; one without rows is not looked into. A row definition, by
        // contrast, also counts as empty when it has no columns.
        return data.list == nullptr;
    case kStoreRowDefinition:
        if (listOps.rdefColumnCount && data.rdef)
            return listOps.rdefColumnCount(data.rdef) == 0;
        return data.rdef == nullptr;
    case kStoreRow: {
        if (listOps.rowPackedBytes && data.crb) {
            qlong length = 0;
            listOps.rowPackedBytes(data.crb, length);
            return length == 0;
        }
        return data.crb == nullptr;
    }
    case kStoreBinval:
        return data.bin->length() == 0;
    default:
        return qtrue;
    }
}

// ---------------------------------------------------------------------------
// Conversion to characters (the other conversions: fldval_conversion.cpp).

qbool fldval::convToChar(qbool zeroEmpty)
{
    if (type == fftCharacter)
        return qtrue;
    if (kind == kStoreNull) {
        // Only the type changes and kind stays kStoreNull, so the value remains a null.
        type = fftCharacter;
        subtype = 0;
        return qtrue;
    }
    if (type == fftNone) {
        setEmpty(fftCharacter, 0);
        return qtrue;
    }
    if (type == fftBinary) {
        // The bytes are taken as characters as they stand.
        type = fftCharacter;
        subtype = 0;
        cset = kCsetText;
        return qtrue;
    }
    str255 text;
    // The text is built in a separate string before setChar replaces the storage it was read from.
    getText(text, zeroEmpty);
    setChar(text, 0);
    return qtrue;
}

// ---------------------------------------------------------------------------
// Character editing.

bool fldval::takeCharacters(const qchar* chars, qlong n, qbyte newCset)
{
    // Replaces the text but keeps the subtype. The result is false only when there were characters
    // to store and memory ran out.
    setChars(newCset, chars, n, subtype);
    return n == 0 || kind != kStoreEmpty;
}

// Appends in place where the storage allows it and otherwise builds a new run. The cell is
// converted to characters first, so appending to a number continues its text.
void fldval::concat(const qchar* chars, qlong n, qbyte incomingCset)
{
    if (!chars || n <= 0)
        return;
    convToChar(qfalse);
    qlong length = 0;
    charRun(length);
    // Sets: an empty text takes the incoming set; a set-3 text yields.
    if (length == 0)
        cset = incomingCset;
    else if (incomingCset != cset && cset == kCsetNeutral)
        cset = incomingCset;
    // What follows writes behind the existing characters, so a borrowed text or a column of a row
    // must become the cell's own first; otherwise the owner's data would change.
    if (kind == kStoreRowColumn || ((kind == kStoreBlock || kind == kStoreString) && !owned))
        makeOwnCopy();

    // Fetched again, because makeOwnCopy may have moved the characters.
    qchar* run = charRun(length);
    // A string can grow here beyond the 63 characters with which setData starts one: 60 characters
    // plus 10 stay in the string, as 70 is within 255.
    if (kind == kStoreString && length + n <= kStringChars) {
        moveBytes(chars, run + length, n * 4);
        (*data.string)[0] = static_cast<qulong>(length + n);
        data.string->setcset(cset);
        return;
    }
    if (kind == kStoreBlock && block) {
        const qlong bytes = (length + n) * 4;
        if (block->allocSize < bytes) {
            // The appended run may lie in this very block. The block at
            // least doubles, so that a text grown by many appends is
            // copied a bounded number of times per character.
            std::vector<qchar> appended(chars, chars + n);
            // The doubling cannot overflow, as it is done only below half the cap; above that the
            // cap itself is asked for. A full block of 1200 bytes that needs 1204 asks for 2400,
            // and settles for 1204 if that much cannot be had.
            const qlong doubled = block->allocSize < kMaxGrownBlock / 2 ? block->allocSize * 2 : kMaxGrownBlock;
            if (!block->reallocate(std::max(bytes, doubled), 0) && !block->reallocate(bytes, 0))
                return;
            moveBytes(appended.data(), block->data + static_cast<ptrdiff_t>(length) * 4, n * 4);
        } else {
            moveBytes(chars, block->data + static_cast<ptrdiff_t>(length) * 4, n * 4);
        }
        // The length grows only once the characters are in place. When no memory is found, the
        // return above leaves the old text as it was.
        block->len = bytes;
        return;
    }
    // Empty, or a string that would overflow: one new run.
    std::vector<qchar> joined;
    // Both runs are gathered before the cell is changed, since chars may lie in the string that is
    // about to be released.
    joined.reserve(static_cast<size_t>(length + n));
    if (run)
        joined.insert(joined.end(), run, run + length);
    joined.insert(joined.end(), chars, chars + n);
    const qlong total = static_cast<qlong>(joined.size());
    if (total > kStringChars || kind == kStoreString) {
        bool ok = true;
        qHandleInfo* joinedBlock = newBlock(joined.data(), total * 4, ok);
        if (!joinedBlock)
            return;
        // setHandle puts kCsetText in the cell, so the set worked out above is kept and written
        // back.
        const qbyte keptCset = cset;
        const qbyte keptSubtype = subtype;
        setHandle(fftCharacter, joinedBlock, qtrue, keptSubtype);
        cset = keptCset;
        return;
    }
    takeCharacters(joined.data(), total, cset);
}

// Keeps count characters from start, counted from 1. A start outside the text or a count below 1
// leaves an empty text.
void fldval::mid(qlong start, qlong count)
{
    convToChar(qfalse);
    qlong length = 0;
    const qchar* run = charRun(length);
    if (start < 1 || start > length || count <= 0) {
        takeCharacters(nullptr, 0, cset);
        return;
    }
    // Cut to what is left from start: with 10 characters, start 8 and count 5, the count becomes 3
    // and characters 8 to 10 stay.
    if (count > length - start + 1)
        count = length - start + 1;
    // A copy is needed because run points into the storage that takeCharacters overwrites or
    // releases.
    const std::vector<qchar> kept(run + start - 1, run + start - 1 + count);
    takeCharacters(kept.data(), count, cset);
}

// Inserts before position at, from 1 to length + 1; other positions change nothing. With \"abcd\",
// at 3 and \"XY\", the tail \"cd\" is saved, mid leaves \"ab\", and the two appends give \"abXY\"
// and \"abXYcd\". The text must not be this cell's own string, as mid changes that before text is
// read.
void fldval::insertStr(qlong at, const strxxx& text)
{
    convToChar(qfalse);
    qlong length = 0;
    const qchar* run = charRun(length);
    if (at < 1 || at > length + 1)
        return;
    const std::vector<qchar> tail(run + at - 1, run + length);
    // Saved now, because concat may change the cell's set: a text emptied by mid takes the set of
    // whatever is appended next.
    const qbyte tailCset = cset;
    if (at - 1 < length)
        mid(1, at - 1);
    concat(text.chars(), text.length(), text.getcset());
    if (!tail.empty())
        concat(tail.data(), static_cast<qlong>(tail.size()), tailCset);
}

// Gives -1, 0 or 1. Text against a number is compared by value, so \"10\" is greater than 9
// although it sorts before it as text. A text that is no number counts as 0 there.
qshort fldval::compare(fldval& other)
{
    if (isWholeNumberType(type) && isWholeNumberType(other.type)) {
        const qlong a = getLong();
        const qlong b = other.getLong();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const bool textOrder
        = (type == fftCharacter && !isNumericType(other.type)) || (other.type == fftCharacter && !isNumericType(type));
    if (textOrder)
        return compareText(other, qfalse);
    double a = 0;
    double b = 0;
    qshort placesA = 0;
    qshort placesB = 0;
    getNum(a, placesA, nullptr);
    other.getNum(b, placesB, nullptr);
    // The difference is judged with the larger number of places: a value with 2 places against one
    // with 1 is compared with 2.
    return compareReal(a - b, placesA > placesB ? placesA : placesB);
}

// Both cells are converted to characters and stay so; a date compared with a text is a text cell
// afterwards. Compare a copy if the type is still needed.
qshort fldval::compareText(fldval& other, qbool locale)
{
    convToChar(qfalse);
    other.convToChar(qfalse);
    qlong lengthA = 0;
    qlong lengthB = 0;
    const qchar* a = charRun(lengthA);
    const qchar* b = other.charRun(lengthB);
    return csetCompare(cset, a, lengthA, other.cset, b, lengthB, locale);
}

// Gives the position of the first match, counted from 1, or 0 when there is none: \"an\" in
// \"banana\" is found at 2. The cell is left converted to characters.
qlong fldval::pos(const qchar* chars, qlong n)
{
    convToChar(qfalse);
    qlong length = 0;
    const qchar* run = charRun(length);
    if (!run || !chars || n <= 0 || n > length)
        return 0;
    for (qlong at = 0; at + n <= length; ++at) {
        // The first character is checked before the whole run, which saves the call at positions
        // that cannot match. The comparison is byte for byte, so upper and lower case differ.
        if (run[at] == chars[0] && std::memcmp(run + at, chars, static_cast<size_t>(n) * 4) == 0)
            return at + 1;
    }
    return 0;
}
