/*
 * Wraps one value cell, which is either borrowed or owned by the wrapper, and passes reads, writes
 * and conversions on to it. The cell pointer can be null, so the reads here answer a neutral
 * result such as zero, empty or null in that case. Several reads also change the cell: asking for
 * text, a row, a list or a block can turn the stored value into that form first. Row and list
 * copies go through tables of operations whose entries may be unset, and a missing entry counts as
 * a failed copy. Text taken from another wrapper is copied out first, so both wrappers may stand
 * on the same cell.
 */
#include "tulbmain/extfldval.h"

#include "handles/handle.h"
#include "tulbmain/cset.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/value_object_hooks.h"
#include "vx/win_memory.h"

#include <new>
#include <vector>

namespace {

// Answered by getChar when memory runs out; lives until the process ends.
strxxx& sharedEmptyString()
{
    static str255 empty;
    // Reset on every call, because the reference handed out is writable and an earlier caller may
    // have left text in it.
    empty = qnil;
    empty.setcset(kCsetStandard);
    return empty;
}

// The other cell's characters, converting it to character in place unless
// its wrapper is read-only (a read-only cell is read through a copy).
class TextOf {
public:
    explicit TextOf(EXTfldval& value)
    {
        // Without a cell the text stays empty and in the standard character set.
        fldval* cell = value.getFldVal();
        if (!cell)
            return;
        if (value.isReadOnly()) {
            // The conversion below then happens in the copy, and the read-only cell keeps its
            // type.
            m_copy.assignRef(*cell);
            m_copy.makeOwnCopy();
            cell = &m_copy;
        }
        cell->convToChar(qfalse);
        m_run = cell->charRun(m_length);
        m_cset = cell->cset;
        // Keep the characters apart from any later change of the cells.
        m_chars.assign(m_run, m_run + m_length);
    }
    const qchar* chars() const { return m_chars.data(); }
    qlong length() const { return static_cast<qlong>(m_chars.size()); }
    qbyte cset() const { return m_cset; }

private:
    fldval m_copy;
    const qchar* m_run = nullptr;
    qlong m_length = 0;
    qbyte m_cset = kCsetStandard;
    std::vector<qchar> m_chars;
};

// Gives the zero-based index of the first match at or after from, or -1. Looking for "ca" in
// "abcabc" from 0 fails at 0 and 1 and answers 2.
qlong findRun(const qchar* text, qlong length, const qchar* pattern, qlong n, qlong from)
{
    // An empty pattern never matches. The replace-all loop relies on this, since a match of length
    // 0 would not move it forward.
    if (n <= 0)
        return -1;
    for (qlong at = from; at + n <= length; ++at) {
        qlong i = 0;
        while (i < n && text[at + i] == pattern[i])
            ++i;
        if (i == n)
            return at;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Life.

EXTfldval::EXTfldval(fldval* value)
    : m_value(value)
    , m_owned(0)
    , m_readOnly(0)
{
    // A cell passed in is borrowed and stays the caller's; only a null pointer makes the wrapper
    // create one of its own.
    if (!m_value)
        adoptNewCell();
}

EXTfldval::EXTfldval()
    : m_value(nullptr)
    , m_owned(0)
    , m_readOnly(0)
{
    adoptNewCell();
}

// Leaves the wrapper without any cell, unlike the other constructors, which try to create one.
EXTfldval::EXTfldval(NoCell)
    : m_value(nullptr)
    , m_owned(0)
    , m_readOnly(0)
{
}

EXTfldval::EXTfldval(strxxx& name, qbyte changed, locptype* obj)
    : m_value(nullptr)
    , m_owned(0)
    , m_readOnly(0)
{
    const FldvalInstanceOperations& instanceOps = fldvalInstanceOperations();
    // A variable that is found is borrowed, so later writes go to the variable itself. With no
    // object, an empty name, no lookup operation or no match, the wrapper gets a new cell of its
    // own.
    if (obj && name.length() > 0 && instanceOps.findVariable)
        m_value = instanceOps.findVariable(name, changed, obj);
    if (!m_value)
        adoptNewCell();
}

EXTfldval::~EXTfldval()
{
    if (m_owned)
        delete m_value;
}

// Replaces the pointer without freeing an earlier cell, so it is called only while m_value is
// null. If memory runs out, the pointer stays null and the wrapper owns nothing, which is why the
// other members test for a missing cell.
void EXTfldval::adoptNewCell()
{
    m_value = new (std::nothrow) fldval();
    m_owned = m_value != nullptr;
}

EXTfldval& EXTfldval::operator=(EXTfldval& other)
{
    // Two different wrappers can share one cell, so the cells are compared as well as the
    // wrappers.
    if (&other == this || !m_value || !other.m_value || m_value == other.m_value)
        return *this;
    m_value->assignRef(*other.m_value);
    // Separates the data from the other cell, so that a later change to one does not show in the
    // other.
    m_value->makeOwnCopy();
    return *this;
}

void EXTfldval::setFldVal(fldval* value)
{
    if (value == m_value)
        return;
    if (m_owned)
        delete m_value;
    m_value = value;
}

void EXTfldval::deleteOwnedValue()
{
    delete m_value;
    m_value = nullptr;
}

// ---------------------------------------------------------------------------
// Type and state.

qbyte EXTfldval::isEmpty()
{
    // A missing cell counts as empty, but isNull and isList both answer false for it.
    return m_value ? m_value->isEmpty() : qtrue;
}

qbyte EXTfldval::isNull()
{
    return m_value && m_value->kind == kStoreNull;
}

qbyte EXTfldval::isList()
{
    return m_value && m_value->kind == kStoreList;
}

void EXTfldval::getType(ffttype& type, qshort* subtype)
{
    type = m_value ? m_value->type : fftNone;
    if (subtype)
        *subtype = m_value ? m_value->subtype : kSubtypeDefault;
}

qbyte EXTfldval::conv(ffttype type, qshort subtype)
{
    // The cell is used right after this test without a null check, here and in the setters, so
    // writable() has to be false when there is no cell.
    if (!writable())
        return qfalse;
    return m_value->conv(type, subtype);
}

// ---------------------------------------------------------------------------
// Characters.

void EXTfldval::getChar(strxxx& s, qbyte zeroEmpty)
{
    if (!m_value) {
        s.set();
        s.setcset(kCsetStandard);
        return;
    }
    m_value->getText(s, zeroEmpty);
    s.convcset(kCsetStandard);
}

void EXTfldval::getChar(qlong max, qulong* buf, qlong& len, qbyte zeroEmpty)
{
    len = 0;
    if (!m_value)
        return;
    // The cell itself is converted, so it holds text after this read.
    m_value->convToChar(zeroEmpty);
    qlong length = 0;
    const qchar* run = m_value->charRun(length);
    // Reports the number of characters that fit, not the full length: 10 characters with a max of
    // 4 give 4, and a negative max gives 0. It is set even when buf is null.
    len = length < max ? length : (max > 0 ? max : 0);
    // A character takes four bytes, so 4 characters move 16 bytes.
    if (buf && run)
        moveBytes(run, buf, len * 4);
}

// Returns a reference to a string object inside the cell, so the cell has to own one. Any other
// storage is replaced by a new str255, and the reference is good only as long as the cell keeps
// that string.
strxxx& EXTfldval::getChar(qbyte zeroEmpty)
{
    if (!m_value)
        return sharedEmptyString();
    fldval& cell = *m_value;
    cell.convToChar(zeroEmpty);
    if (cell.kind != kStoreString || !cell.owned) {
        qlong length = 0;
        const qchar* run = cell.charRun(length);
        // Holds at most 255 characters: a text of 300 is cut to 255. The string is built before
        // the release below, because run points into the cell's present storage.
        str255* text = new (std::nothrow) str255(static_cast<qshort>(length < 255 ? length : 255), run, cell.cset);
        if (!text)
            return sharedEmptyString();
        // Saved before the release so that the cell can be given its subtype back.
        const qbyte subtype = cell.subtype;
        cell.release();
        cell.type = fftCharacter;
        cell.subtype = subtype;
        cell.kind = kStoreString;
        cell.data.string = text;
        cell.owned = 1;
    }
    cell.cset = kCsetStandard;
    cell.data.string->setcset(kCsetStandard);
    return *cell.data.string;
}

void EXTfldval::setChar(const strxxx& s, qshort subtype)
{
    if (writable())
        m_value->setChar(s, subtype);
}

void EXTfldval::setChar(const qulong* chars, qlong n)
{
    if (writable())
        m_value->setChars(kCsetStandard, chars, n, 0);
}

void EXTfldval::setChar(qbyte cset, const qulong* chars, qlong n)
{
    if (writable())
        m_value->setChars(cset, chars, n, 0);
}

qbyte EXTfldval::isLongChar()
{
    // The limit matches what a str255 takes: 255 characters answer false, 256 answer true. A value
    // of another type answers false without being converted.
    return m_value && m_value->type == fftCharacter && m_value->getCharLen() > 255;
}

qlong EXTfldval::getCharLen()
{
    return m_value ? m_value->getCharLen() : 0;
}

// ---------------------------------------------------------------------------
// Numbers, dates, booleans.

void EXTfldval::getNum(double& x, qshort& places, qbyte* ok)
{
    if (!m_value) {
        x = 0;
        places = 0;
        if (ok)
            *ok = qfalse;
        return;
    }
    m_value->getNum(x, places, ok);
}

void EXTfldval::setNum(double x, qshort places)
{
    if (writable())
        m_value->setNum(x, places);
}

qlong EXTfldval::getLong()
{
    return m_value ? m_value->getLong() : 0;
}

void EXTfldval::setLong(qlong value)
{
    if (writable())
        m_value->setLong(value);
}

void EXTfldval::setEmpty(ffttype type, qshort subtype)
{
    if (writable())
        m_value->setEmpty(type, subtype);
}

void EXTfldval::setNull(ffttype type, qshort subtype)
{
    if (writable())
        m_value->setNull(type, subtype);
}

void EXTfldval::getDate(datestamptype& date, qshort subtype, qbyte* ok)
{
    if (!m_value) {
        date = {};
        if (ok)
            *ok = qfalse;
        return;
    }
    m_value->getDate(date, subtype, ok);
}

void EXTfldval::setDate(const datestamptype& date, qshort subtype)
{
    if (writable())
        m_value->setDate(date, subtype);
}

qshort EXTfldval::getBool(qbyte* ok)
{
    if (!m_value) {
        if (ok)
            *ok = qfalse;
        return 0;
    }
    return m_value->getBool(ok);
}

void EXTfldval::setBool(qshort value)
{
    if (writable())
        m_value->setBool(value, 0);
}

// ---------------------------------------------------------------------------
// Rows.

crbtype* EXTfldval::getCrbRef(qbyte own)
{
    if (!m_value)
        return nullptr;
    const FldvalListOperations& listOps = fldvalListOperations();
    // Reading a value that is not a row replaces it with a new row, which the cell then owns.
    if (m_value->kind != kStoreRow) {
        crbtype* row = listOps.createRow ? listOps.createRow() : nullptr;
        if (!row)
            return nullptr;
        m_value->setCrb(row, qtrue);
    }
    crbtype* row = m_value->data.crb;
    // Without own the row still belongs to the cell; with own the caller gets a separate copy, or
    // null if none can be made.
    if (!own)
        return row;
    return listOps.copyRow ? listOps.copyRow(row) : nullptr;
}

void EXTfldval::setCrbRef(crbtype* row, qbyte takeOver)
{
    // A row is trusted only while it is registered as live.
    if (!writable() || !isWritablePtr(row, 1))
        return;
    // From here the cell owns the row and the caller must not free it. When the test above refuses
    // the call, nothing has been taken over.
    if (takeOver) {
        m_value->setCrb(row, qtrue);
        return;
    }
    const FldvalListOperations& listOps = fldvalListOperations();
    crbtype* copy = listOps.copyRow ? listOps.copyRow(row) : nullptr;
    // If the copy fails, the cell keeps its former value.
    if (copy)
        m_value->setCrb(copy, qtrue);
}

void EXTfldval::getList(EXTqlist* out, qbyte own)
{
    if (!out || !m_value)
        return;
    const FldvalListOperations& listOps = fldvalListOperations();
    // As with rows, a value without a list is replaced by a new ordinary list that the cell owns.
    if (m_value->kind != kStoreList || !m_value->data.list) {
        auto* list = new (std::nothrow) lsttype(listOrdinary);
        if (!list)
            return;
        m_value->setList(list, qtrue, qfalse);
    }
    lsttype* list = m_value->data.list;
    if (own)
        list = listOps.copyList ? listOps.copyList(list) : nullptr;
    // When no copy could be made, out is left as it was.
    if (list)
        *out = EXTqlist(list);
}

void EXTfldval::setList(EXTqlist* source, qbyte takeOver)
{
    // A list is trusted only while it is registered as live.
    lsttype* list = source ? source->getLstPtr() : nullptr;
    if (!writable() || !lsttype::isValidList(list))
        return;
    if (takeOver) {
        m_value->setList(list, qtrue, qfalse);
        return;
    }
    const FldvalListOperations& listOps = fldvalListOperations();
    lsttype* copy = listOps.copyList ? listOps.copyList(list) : nullptr;
    if (copy)
        m_value->setList(copy, qtrue, qfalse);
}

// ---------------------------------------------------------------------------
// Bytes and blocks.

void EXTfldval::getBinary(qlong max, qbyte* buf, qlong& len)
{
    len = 0;
    if (!m_value)
        return;
    qlong length = 0;
    const qbyte* bytes = m_value->getData(length);
    // Clamped as in the character read: 10 bytes with a max of 4 give 4, and a negative max gives
    // 0.
    len = length < max ? length : (max > 0 ? max : 0);
    if (buf && bytes)
        moveBytes(bytes, buf, len);
}

qlong EXTfldval::getBinLen()
{
    return m_value ? m_value->getBinLen() : 0;
}

void EXTfldval::setBinary(ffttype type, const qbyte* data, qlong len, qshort subtype)
{
    if (writable())
        m_value->setData(type, data, len, subtype);
}

// Gives the data as a new movable global block that the caller has to free, or null when there are
// no bytes or no memory.
void* EXTfldval::getHandle()
{
    if (!m_value)
        return nullptr;
    qlong length = 0;
    const qbyte* bytes = m_value->getData(length);
    if (!bytes || length <= 0)
        return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(length));
    if (!block)
        return nullptr;
    void* target = GlobalLock(block);
    moveBytes(bytes, target, length);
    GlobalUnlock(block);
    return block;
}

void EXTfldval::setHandle(ffttype type, void* block, qshort subtype)
{
    if (!writable() || !block)
        return;
    const SIZE_T size = GlobalSize(block);
    // Zero means an invalid or empty block, and the upper bound is the largest length a signed
    // 32-bit number holds. GlobalSize can be larger than the size once asked for, so the stored
    // data can be longer too.
    if (size == 0 || size > 0x7FFFFFFF)
        return;
    const void* bytes = GlobalLock(block);
    if (!bytes)
        return;
    m_value->setData(type, bytes, static_cast<qlong>(size), subtype);
    // The block is only unlocked, never freed, so it stays with the caller.
    GlobalUnlock(block);
}

qHandleInfo* EXTfldval::getHandle(qbyte copy)
{
    if (!m_value)
        return nullptr;
    fldval& cell = *m_value;
    // Text leaves in the standard character set, so it is converted before its bytes are put in a
    // block.
    if (cell.type == fftCharacter)
        cell.convcset(kCsetStandard);
    if (cell.kind == kStoreBlock && !cell.owned) {
        cell.makeOwnCopy();
    } else if (cell.kind != kStoreBlock) {
        // The data moves into a block of the cell's own.
        qlong length = 0;
        const qbyte* bytes = cell.getData(length);
        // Tested again because getData may itself have turned the cell into a block; moving the
        // data a second time would be needless.
        if (cell.kind != kStoreBlock) {
            handle moved;
            if (length > 0) {
                if (!moved.setSize(length))
                    return nullptr;
                // The bytes are copied before setHandle below replaces the storage they are read
                // from.
                moveBytes(bytes, moved.data(), length);
                moved.setLen(length);
            }
            const ffttype type = cell.type;
            const qbyte subtype = cell.subtype;
            const qbyte cset = cell.cset;
            cell.setHandle(type, moved.detach(), qtrue, subtype);
            // setHandle takes no character set, so the saved one is put back afterwards.
            cell.cset = cset;
        }
    }
    if (cell.kind != kStoreBlock || !cell.block)
        return nullptr;
    // Without copy the block still belongs to the cell, and the caller must not free it.
    if (!copy)
        return cell.block;
    handle source;
    source.adopt(cell.block);
    handle duplicate;
    const bool ok = duplicate.copy(source);
    // source only borrowed the cell's block for the copy. It lets go before it is destroyed,
    // whether or not the copy worked, so that the cell keeps its block.
    source.detach();
    return ok ? duplicate.detach() : nullptr;
}

void EXTfldval::setHandle(ffttype type, qHandleInfo* info, qbyte copy, qshort subtype)
{
    if (!m_value)
        return;
    // The third argument says whether the cell owns the block. For a copy the block is first
    // borrowed and then duplicated, which leaves the caller's block with the caller.
    m_value->setHandle(type, info, copy ? qfalse : qtrue, subtype);
    if (copy)
        m_value->makeOwnCopy();
    // The characters are not converted, only marked, so a text block has to arrive in the standard
    // set, the form in which getHandle gives it out.
    if (type == fftCharacter)
        m_value->cset = kCsetStandard;
}

// ---------------------------------------------------------------------------
// Text operations.

void EXTfldval::concat(const qulong* chars, qlong n)
{
    if (writable())
        m_value->concat(chars, n, kCsetStandard);
}

void EXTfldval::concat(qulong ch)
{
    if (writable())
        m_value->concat(&ch, 1, kCsetStandard);
}

void EXTfldval::concat(EXTfldval& other)
{
    if (!writable())
        return;
    // Taken as a separate copy, so a value can be appended to itself. The writable test comes
    // first, so a refused call does not convert the other cell.
    const TextOf text(other);
    m_value->concat(text.chars(), text.length(), text.cset());
}

void EXTfldval::concat(const strxxx& s)
{
    if (writable())
        m_value->concat(s.chars(), s.length(), s.getcset());
}

qshort EXTfldval::compare(EXTfldval& other)
{
    // A missing cell on either side gives 0, the same answer as for equal values.
    if (!m_value || !other.m_value)
        return 0;
    return m_value->compare(*other.m_value);
}

qshort EXTfldval::compare(EXTfldval& other, qbyte locale)
{
    if (!m_value || !other.m_value)
        return 0;
    return m_value->compareText(*other.m_value, locale);
}

qshort EXTfldval::compare(const strxxx& s, qbyte locale)
{
    if (!m_value)
        return 0;
    // Converts the cell in place, so a number compared with a string is text afterwards.
    m_value->convToChar(qfalse);
    qlong length = 0;
    const qchar* run = m_value->charRun(length);
    return csetCompare(m_value->cset, run, length, s.getcset(), s.chars(), s.length(), locale);
}

qlong EXTfldval::pos(EXTfldval& other)
{
    if (!m_value)
        return 0;
    const TextOf text(other);
    return m_value->pos(text.chars(), text.length());
}

qlong EXTfldval::pos(const qulong* chars, qlong n)
{
    return m_value ? m_value->pos(chars, n) : 0;
}

qlong EXTfldval::pos(qulong ch)
{
    return m_value ? m_value->pos(&ch, 1) : 0;
}

qlong EXTfldval::pos(const strxxx& s)
{
    return m_value ? m_value->pos(s.chars(), s.length()) : 0;
}

void EXTfldval::insertStr(qlong at, const strxxx& s)
{
    if (writable())
        m_value->insertStr(at, s);
}

qbyte EXTfldval::replaceStr(strxxx& find, const strxxx& by, qbyte ignoreCase)
{
    // An empty value has nothing to replace and returns before any conversion.
    if (!writable() || m_value->getBinLen() == 0)
        return qfalse;
    fldval& cell = *m_value;
    cell.convToChar(qfalse);
    qlong length = 0;
    const qchar* run = cell.charRun(length);
    const std::vector<qchar> original(run, run + length);
    // The search runs on a second copy, so that ignoring case does not alter the text that is
    // kept.
    std::vector<qchar> searched = original;
    if (ignoreCase) {
        // This changes the caller's string, which stays case-converted after the call.
        find.convcase(1);
        csetChangeCase(find.getcset(), searched.data(), length, qtrue);
    }
    const qlong at = findRun(searched.data(), length, find.chars(), find.length(), 0);
    if (at < 0)
        return qfalse;
    // Positions found in the converted text are applied to the original. With "Hello World", find
    // "WORLD" and by "there", the match is at 6, and the result joins the first 6 characters,
    // "there" and whatever follows position 11, giving "Hello there".
    std::vector<qchar> replaced(original.begin(), original.begin() + at);
    replaced.insert(replaced.end(), by.chars(), by.chars() + by.length());
    replaced.insert(replaced.end(), original.begin() + at + find.length(), original.end());
    cell.setChars(cell.cset, replaced.data(), static_cast<qlong>(replaced.size()), cell.subtype);
    return qtrue;
}

void EXTfldval::replaceStr(EXTfldval& find, EXTfldval& by, qbyte all)
{
    if (!writable())
        return;
    // Both texts are copied before the cell is touched, since either wrapper may stand on this
    // same cell.
    const TextOf pattern(find);
    const TextOf replacement(by);
    // When all matches are to be replaced, a replacement containing a zero character leaves the
    // cell unchanged.
    if (all) {
        for (qlong i = 0; i < replacement.length(); ++i) {
            if (replacement.chars()[i] == 0)
                return;
        }
    }
    fldval& cell = *m_value;
    cell.convToChar(qfalse);
    qlong length = 0;
    const qchar* run = cell.charRun(length);
    const std::vector<qchar> original(run, run + length);
    std::vector<qchar> result;
    qlong from = 0;
    bool found = false;
    for (;;) {
        // Searches the original, never the result, so inserted text is not matched again and
        // replacing "a" by "aa" comes to an end. With "aXbX", X and YY, the matches at 1 and 3
        // build "aYY" and then "aYYbYY", with from going to 2 and then 4.
        const qlong at = findRun(original.data(), length, pattern.chars(), pattern.length(), from);
        if (at < 0)
            break;
        found = true;
        result.insert(result.end(), original.begin() + from, original.begin() + at);
        result.insert(result.end(), replacement.chars(), replacement.chars() + replacement.length());
        from = at + pattern.length();
        if (!all)
            break;
    }
    // The characters are not rewritten without a match, though the cell has already been converted
    // to text.
    if (!found)
        return;
    // Adds what follows the last match; when only the first is replaced, this includes any later
    // matches unchanged.
    result.insert(result.end(), original.begin() + from, original.end());
    cell.setChars(kCsetText, result.data(), static_cast<qlong>(result.size()), cell.subtype);
}
