/*
 * Keeps the column layout of a list as rows of an inner list, one row per column, with type,
 * subtype and length packed into one integer cell and the name in a text cell. The inner list
 * needs a layout too: one template object, built on first use, supplies it from fixed answers,
 * which ends the recursion. Copies share the inner list under a count, and a change goes through
 * ownList first so that the other sharers do not see it. Column information is read through an
 * unpacked cache, rebuilt on demand after a change. The flattened form is a header followed by the
 * inner list, and one constructor reads it back.
 */
#include "tulbmain/rdef.h"

#include "tulbmain/flattened_list.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

// Length bits of the packed column information; 65535 is the default.
constexpr qlong kPackedDefaultLength = 65535;

// The template's own columns.
crbFieldInfo templateColumn(qshort column)
{
    // The template answers getColInfo from this table rather than from stored rows, so it has to
    // work while the template's own list is still being built.
    switch (column) {
    case 1:
    case 6:
        return crbFieldInfo { fftInteger, 0, 0 };
    case 2:
    case 3:
        return crbFieldInfo { fftCharacter, 0, 255 };
    case 4:
        return crbFieldInfo { fftInteger, kSubtypeShort, 0 };
    default:
        return crbFieldInfo { fftBinary, 0, kDefaultColumnLength };
    }
}

} // namespace

// The low 16 bits take the length, the next 8 the type, and the subtype starts at bit 24. A
// character column of length 255 and subtype 0 gives the type shifted by 16 plus 0xFF.
qlong packColumnInfo(const crbFieldInfo& info)
{
    qlong length = info.length;
    // The length must stay within its 16 bits, or it would spill into the type. A length of 70000
    // is stored as 65535, which unpackColumnInfo reads as the default length, not as 65535
    // characters.
    if (length < 0)
        length = 0;
    if (length > kPackedDefaultLength)
        length = kPackedDefaultLength;
    const qulong packed = (static_cast<qulong>(info.subtype) << 24) | ((static_cast<qulong>(info.type) & 0xFF) << 16)
        | static_cast<qulong>(length);
    return static_cast<qlong>(packed);
}

crbFieldInfo unpackColumnInfo(qlong packed)
{
    // A packed value of 0 stands for a character column of length 0; without this case the type
    // would come out as whatever ffttype has the value 0.
    if (packed == 0)
        return crbFieldInfo { fftCharacter, 0, 0 };
    const qulong bits = static_cast<qulong>(packed);
    crbFieldInfo info {};
    info.type = static_cast<ffttype>((bits >> 16) & 0xFF);
    info.subtype = static_cast<qbyte>(bits >> 24);
    info.length = static_cast<qlong>(bits & 0xFFFF);
    // 65535 is a mark, not a length: character and binary columns get kDefaultColumnLength, while
    // for the other types the length becomes 0.
    if (info.length == kPackedDefaultLength)
        info.length = info.type == fftCharacter || info.type == fftBinary ? kDefaultColumnLength : 0;
    return info;
}

// ---------------------------------------------------------------------------
// Life.

rdeftype::rdeftype()
    : m_list(nullptr)
    , m_listSharers(nullptr)
    , m_listHandedOut(false)
    , m_changed(0)
    , m_flags(0)
    , m_template(0)
    , m_version(0)
    , m_cache(nullptr)
    , m_cacheCount(0)
    , m_cacheValid(false)
{
    // Without a template there is no layout for the inner list, so m_list stays null. Other
    // methods test for that and treat the definition as one without columns.
    rdeftype* base = templateDefinition();
    if (!base)
        return;
    qshort err = kListOk;
    m_list = new (std::nothrow) lsttype(base, qfalse, &err);
    if (m_list && err != kListOk) {
        delete m_list;
        m_list = nullptr;
    }
}

// Builds the template itself. It must not call templateDefinition, which is what runs this
// constructor.
rdeftype::rdeftype(qbool)
    : m_list(nullptr)
    , m_listSharers(nullptr)
    , m_listHandedOut(false)
    , m_changed(0)
    , m_flags(0)
    , m_template(1)
    , m_version(0)
    , m_cache(nullptr)
    , m_cacheCount(0)
    , m_cacheValid(false)
{
    qshort err = kListOk;
    // The list takes this half-built object as its definition. That works because m_template is
    // already 1, so getColInfo answers from templateColumn without needing m_list or the cache.
    m_list = new (std::nothrow) lsttype(this, qfalse, &err);
    if (!m_list)
        return;
    if (err == kListOk)
        err = m_list->setFinalRow(kRdefListColumns);
    // Column 3 is named RDF3 and column 12 would be RDF12; the tens digit is added only from 10
    // on, so the scheme holds for two digits at most.
    for (qshort column = 1; err == kListOk && column <= kRdefListColumns; ++column) {
        fldval info;
        info.setLong(packColumnInfo(templateColumn(column)));
        m_list->putColVal(column, kRdefInfoColumn, info);
        str15 name;
        name.set(qulong('R'), kCsetText);
        name.concat(qulong('D'), kCsetText);
        name.concat(qulong('F'), kCsetText);
        if (column >= 10)
            name.concat(qulong('0' + column / 10), kCsetText);
        name.concat(qulong('0' + column % 10), kCsetText);
        fldval text;
        text.setChar(name, 0);
        m_list->putColVal(column, kRdefNameColumn, text);
    }
    m_list->loadRow(-1, qfalse);
    if (err != kListOk) {
        delete m_list;
        m_list = nullptr;
    }
}

rdeftype::rdeftype(const rdeftype& other, qshort* err)
    : m_list(nullptr)
    , m_listSharers(nullptr)
    , m_listHandedOut(false)
    , m_changed(other.m_changed)
    , m_flags(other.m_flags)
    , m_template(0)
    , m_version(0)
    , m_cache(nullptr)
    , m_cacheCount(0)
    , m_cacheValid(false)
{
    qshort result = kListOk;
    if (other.m_template) {
        // A copy of the template is an ordinary definition of its columns.
        rdeftype* base = templateDefinition();
        // The template's column information comes from templateColumn, so it is written into the
        // new list column by column; each setColInfo call adds the row it needs.
        m_list = new (std::nothrow) lsttype(base, qfalse, &result);
        for (qshort column = 1; m_list && result == kListOk && column <= kRdefListColumns; ++column)
            result = setColInfo(column, templateColumn(column));
    } else if (other.m_list) {
        // The copy shares the other's list until either changes it: copying
        // a list definition is most of the cost of copying a list. The row
        // its last change left loaded goes back first, as a fresh copy has
        // none, so that reading the shared list does not look for changes
        // in it each time.
        if (!other.m_listHandedOut && !other.m_listSharers && other.m_list->releaseLoadedRow() == kListOk)
            other.m_listSharers = new (std::nothrow) int(1);
        // The count starts at 1 for the other definition and becomes 2 here. A list that was
        // handed out may be changed through that pointer without ownList being asked, so it is
        // copied in full, as it is when no count could be allocated.
        if (!other.m_listHandedOut && other.m_listSharers) {
            ++*other.m_listSharers;
            m_listSharers = other.m_listSharers;
            m_list = other.m_list;
        } else {
            m_list = new (std::nothrow) lsttype(*other.m_list, &result);
        }
    }
    // A source without a list also ends here, so copying it reports kListOutOfMemory.
    if (!m_list && result == kListOk)
        result = kListOutOfMemory;
    if (m_list && result != kListOk) {
        delete m_list; // never shared on this path
        m_list = nullptr;
    }
    // The copy has the same columns, so the column information worked out
    // for the original holds for it too: a copied list does not read its
    // definition again at its first cell. Without room it is worked out
    // again when first asked for.
    if (m_list && !other.m_template && other.m_cacheValid && other.m_cache) {
        // Columns count from 1 and slot 0 is unused, hence the extra element: for 2 columns there
        // are 3 slots, of which 1 and 2 are copied.
        m_cache = new (std::nothrow) crbFieldInfo[static_cast<size_t>(other.m_cacheCount) + 1]();
        if (m_cache) {
            std::copy(other.m_cache + 1, other.m_cache + other.m_cacheCount + 1, m_cache + 1);
            m_cacheCount = other.m_cacheCount;
            m_cacheValid = true;
        }
    }
    if (err)
        *err = result;
}

rdeftype::rdeftype(const qbyte* bytes, qlong length, qshort* err, int depth)
    : m_list(nullptr)
    , m_listSharers(nullptr)
    , m_listHandedOut(false)
    , m_changed(0)
    , m_flags(0)
    , m_template(0)
    , m_version(0)
    , m_cache(nullptr)
    , m_cacheCount(0)
    , m_cacheValid(false)
{
    // The result starts as kListInvalid, so input that fails one of the checks below leaves m_list
    // null and reports that error.
    qshort result = kListInvalid;
    // Header: 0x81, 0, header length (16 bits), total (32 bits) three times,
    // the flags word, the total once more.
    qbyte header[kFlatRdefHeaderLength] {};
    rdeftype* base = templateDefinition();
    if (bytes && length >= 4 && bytes[0] == kFlatRdefMarker && base && depth <= kFlatNestingLimit) {
        const qlong headerLength = readU16BE(bytes + 2);
        // A shorter header leaves the rest of the local copy zero, and a longer one is cut to the
        // part known here. The list is still found by the stated header length, not by
        // kFlatRdefHeaderLength.
        const qlong readable = headerLength < kFlatRdefHeaderLength ? headerLength : kFlatRdefHeaderLength;
        if (headerLength >= 8 && headerLength <= length) {
            moveBytes(bytes, header, readable);
            const qlong total = readBlockLength(header + 4);
            const qlong second = readBlockLength(header + 8);
            qlong fourth = readBlockLength(header + 18);
            // A zero last total, as a short header leaves it, is replaced by the third one before
            // the comparison with the second.
            if (fourth == 0)
                fourth = readBlockLength(header + 12);
            if (total >= headerLength && total <= length && fourth >= second) {
                // The list takes what the header leaves of the total: a total of 100 with a header
                // of 22 leaves 78 bytes. Bytes after the total are ignored, and 0 means a
                // definition without columns.
                const qlong listLength = total - headerLength;
                m_flags = readU16BE(header + 16);
                if (listLength == 0) {
                    m_list = new (std::nothrow) lsttype(base, qfalse, &result);
                } else {
                    m_list = new (std::nothrow) lsttype(bytes + headerLength, listLength, &result, depth);
                    if (m_list && result == kListOk) {
                        // The rows are only usable as columns in an ordinary list, which is then
                        // given the template as its definition, as a newly built one has.
                        if (m_list->listType() != listOrdinary)
                            result = kListInvalid;
                        else
                            result = m_list->setRdef(base, qfalse, qfalse);
                    }
                }
                if (!m_list)
                    result = kListOutOfMemory;
            }
        }
    }
    if (m_list && result != kListOk) {
        delete m_list;
        m_list = nullptr;
    }
    if (err)
        *err = result;
}

rdeftype::~rdeftype()
{
    // A null count means the list is unshared. Otherwise only the last sharer frees the count and
    // the list; going from 2 to 1 leaves both to the remaining one. The cache is never shared.
    if (!m_listSharers || --*m_listSharers == 0) {
        delete m_listSharers;
        delete m_list;
    }
    delete[] m_cache;
}

// Makes the list safe to change without touching other definitions. Call it before writing to
// m_list; on false the list is still shared and must not be changed.
bool rdeftype::ownList()
{
    if (!m_listSharers)
        return true;
    if (*m_listSharers == 1) {
        // The others have gone: the list is this one's alone.
        delete m_listSharers;
        m_listSharers = nullptr;
        return true;
    }
    qshort err = kListOk;
    // The copy is made before the count is lowered, so that a failure leaves this definition a
    // valid sharer of the old list.
    auto* copy = new (std::nothrow) lsttype(*m_list, &err);
    if (!copy || err != kListOk) {
        delete copy;
        return false;
    }
    --*m_listSharers;
    m_listSharers = nullptr;
    m_list = copy;
    return true;
}

// The caller may change the returned list at any time, so it is made private first, and
// m_listHandedOut then keeps later copies from sharing it. Returns null when the private copy
// cannot be made.
lsttype* rdeftype::definitionList() const
{
    if (!const_cast<rdeftype*>(this)->ownList())
        return nullptr;
    m_listHandedOut = true;
    return m_list;
}

namespace {

// The template, built on first use and freed when the library leaves the
// process (or is released before).
std::atomic<rdeftype*> g_template { nullptr };

struct TemplateLifetime {
    TemplateLifetime() = default;
    TemplateLifetime(const TemplateLifetime&) = delete;
    TemplateLifetime& operator=(const TemplateLifetime&) = delete;
    // The library is unloaded (or the process ends): nothing reads a
    // definition any more, and the objects still being destroyed do not
    // look at the template.
    ~TemplateLifetime() { rdeftype::releaseTemplateDefinition(); }
};
TemplateLifetime g_templateLifetime;

} // namespace

rdeftype* rdeftype::templateDefinition()
{
    // The acquire pairs with the release in the exchange below, so a thread that sees the pointer
    // also sees the finished template.
    rdeftype* current = g_template.load(std::memory_order_acquire);
    if (current)
        return current;
    rdeftype* made = new (std::nothrow) rdeftype(qtrue);
    // Nothing is stored on failure, so the next call tries again.
    if (made && !made->m_list) {
        delete made;
        return nullptr;
    }
    // Two threads may build it at once: the first one stored is kept.
    if (!g_template.compare_exchange_strong(current, made, std::memory_order_acq_rel)) {
        delete made;
        // The failed exchange has put the winner's pointer into current.
        return current;
    }
    return made;
}

void rdeftype::releaseTemplateDefinition()
{
    // The exchange gives the pointer to one caller only, so it is deleted once. Pointers obtained
    // from templateDefinition earlier must no longer be used; a later call builds a new template.
    delete g_template.exchange(nullptr, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// Columns.

void rdeftype::invalidate()
{
    m_cacheValid = false;
    ++m_version;
    m_changed = 1;
}

// Unpacks the information cell of each stored row into the array, indexed by column from 1.
void rdeftype::rebuildCache() const
{
    m_cacheValid = true;
    const qlong rows = m_list ? m_list->storedRowCount() : 0;
    // The row count is limited before it is narrowed, so that it fits a qshort.
    const qshort count = static_cast<qshort>(rows > kListMaxColumns ? kListMaxColumns : rows);
    // The array is reused when the columns fit in the last count. After going from 10 columns to
    // 4, a rebuild for 6 allocates again, because m_cacheCount has followed the count down.
    if (count > m_cacheCount || !m_cache) {
        delete[] m_cache;
        m_cache = new (std::nothrow) crbFieldInfo[count + 1];
        if (!m_cache) {
            // With the cache left invalid, getColInfo answers with its fallback now and tries the
            // rebuild again on its next call.
            m_cacheCount = 0;
            m_cacheValid = false;
            return;
        }
    }
    m_cacheCount = count;
    for (qshort column = 1; column <= count; ++column) {
        fldval value;
        m_list->getColVal(column, kRdefInfoColumn, fftCharacterArgument, 0, value);
        m_cache[column] = unpackColumnInfo(value.getLong());
    }
}

crbFieldInfo rdeftype::getColInfo(qshort column) const
{
    if (m_template)
        return column >= 1 && column <= kRdefListColumns ? templateColumn(column) : crbFieldInfo { fftBinary, 0, 0 };
    if (!m_cacheValid)
        rebuildCache();
    // A column outside the definition reads as binary of length 0 rather than as an error.
    if (column < 1 || column > m_cacheCount || !m_cacheValid)
        return crbFieldInfo { fftBinary, 0, 0 };
    return m_cache[column];
}

// Prepares the list for a write to column: refuses the template and numbers out of range, takes
// sole ownership, then adds rows if needed. With 3 columns, asking for 5 adds 4 and 5; it never
// removes any.
qshort rdeftype::makeColumns(qshort column)
{
    if (m_template || !m_list || column < 1 || column > kListMaxColumns)
        return kListInvalid;
    if (!ownList())
        return kListOutOfMemory;
    if (column > m_list->storedRowCount())
        return m_list->setFinalRow(column);
    return kListOk;
}

qshort rdeftype::setColInfo(qshort column, const crbFieldInfo& info)
{
    if (const qshort made = makeColumns(column); made != kListOk)
        return made;
    fldval value;
    value.setLong(packColumnInfo(info));
    const qshort result = m_list->putColVal(column, kRdefInfoColumn, value);
    m_list->loadRow(-1, qfalse);
    // Done even when the write failed, since makeColumns may already have added rows that the
    // cache does not know.
    invalidate();
    return result;
}

// Gives columns 1 to count the same information. Columns beyond count stay as they are, and a
// count of 0 is refused by makeColumns. After a failed write the columns before it keep their new
// information.
qshort rdeftype::setColumns(qshort count, const crbFieldInfo& info)
{
    if (const qshort made = makeColumns(count); made != kListOk)
        return made;
    const qlong packed = packColumnInfo(info);
    qshort result = kListOk;
    for (qshort column = 1; column <= count && result == kListOk; ++column) {
        fldval value;
        value.setLong(packed);
        result = m_list->putColVal(column, kRdefInfoColumn, value);
    }
    m_list->loadRow(-1, qfalse);
    invalidate();
    return result;
}

void rdeftype::getColName(qshort column, strxxx& name) const
{
    // Emptied first, so that a column out of range gives an empty name.
    name.set();
    if (!m_list || column < 1 || column > colCnt())
        return;
    fldval value;
    m_list->getColVal(column, kRdefNameColumn, fftCharacter, 0, value);
    value.getText(name, qfalse);
}

qshort rdeftype::setColName(qshort column, const strxxx& name)
{
    // Unlike setColInfo, this does not add columns: the column must already exist.
    if (m_template || !m_list || column < 1 || column > m_list->storedRowCount())
        return kListInvalid;
    if (!ownList())
        return kListOutOfMemory;
    fldval value;
    value.setChars(kCsetText, name.chars(), name.length(), 0);
    const qshort result = m_list->putColVal(column, kRdefNameColumn, value);
    m_list->loadRow(-1, qfalse);
    // The cache holds no names, so it stays valid and m_version does not move.
    m_changed = 1;
    return result;
}

qshort rdeftype::setNameEncoding(qbyte utf8, bool recode)
{
    if (m_template || !m_list || m_list->utf8() == utf8)
        return kListOk;
    if (!ownList())
        return kListOutOfMemory;
    const qshort count = colCnt();
    // Without recode only the flag changes, and the stored name bytes are from then on read in the
    // new encoding.
    if (!recode || count == 0) {
        m_list->setUtf8Flag(utf8);
        return kListOk;
    }
    // All names are read before the flag changes, because the stored bytes can only be read
    // correctly under the encoding they were written in. They are then written back under the new
    // one.
    std::vector<str255> names(static_cast<size_t>(count) + 1);
    for (qshort column = 1; column <= count; ++column)
        getColName(column, names[static_cast<size_t>(column)]);
    m_list->setUtf8Flag(utf8);
    qshort result = kListOk;
    for (qshort column = 1; column <= count; ++column) {
        if (names[static_cast<size_t>(column)].length() == 0)
            continue;
        const qshort written = setColName(column, names[static_cast<size_t>(column)]);
        // One failed name does not stop the others; the last error is the one returned.
        if (written != kListOk)
            result = written;
    }
    return result;
}

void rdeftype::clear()
{
    if (m_template || !m_list || !ownList())
        return;
    m_list->setFinalRow(0);
    invalidate();
}

// Adds up the largest packed size of a row from the column definitions alone. One character column
// of length 100 gives 3 + 1 + 100 + 1 = 105, the last 1 being its length byte.
qlong rdeftype::fixedRowSize() const
{
    qlonglong size = 3;
    const qshort count = colCnt();
    for (qshort column = 1; column <= count; ++column) {
        const crbFieldInfo info = getColInfo(column);
        size += 1;
        if (info.type == fftCharacter || info.type == fftBinary) {
            size += info.length + compactLengthSize(info.length);
        } else {
            // The default subtype has to be excluded by name: its value 255 has every bit set and
            // would pass the kSubtypeShort test.
            const bool oneByte
                = info.type == fftInteger && info.subtype != kSubtypeDefault && (info.subtype & kSubtypeShort);
            const qlong fixed = storedTypeSize(storedTypeOf(info.type, info.subtype, oneByte));
            // A type without a fixed stored size has no bound to add, so the whole row counts as
            // unstorable.
            if (fixed == 0)
                return kRowSizeUnstorable;
            size += fixed;
        }
        // Checked after each column on the wider sum, so that the total is still in range when it
        // is narrowed at the end.
        if (size >= kRowSizeUnstorable)
            return kRowSizeUnstorable;
    }
    return static_cast<qlong>(size);
}

// ---------------------------------------------------------------------------
// Flattened form.

qlong rdeftype::getFlatSize()
{
    if (!m_list)
        return 0;
    // Without columns no list is written at all; the reading constructor makes a new empty list
    // when nothing follows the header.
    const qlong listLength = colCnt() > 0 ? m_list->getFlatSize(qtrue) : 0;
    return kFlatRdefHeaderLength + listLength;
}

void rdeftype::flatten(qbyte* out)
{
    const qlong total = getFlatSize();
    fillBytes(out, kFlatRdefHeaderLength, 0);
    out[0] = kFlatRdefMarker;
    out[1] = 0;
    writeU16BE(static_cast<qushort>(kFlatRdefHeaderLength), out + 2);
    // The same total goes into all four places, which satisfies the reader's check that the last
    // is not below the second.
    writeBlockLength(total, out + 4);
    writeBlockLength(total, out + 8);
    writeBlockLength(total, out + 12);
    writeU16BE(m_flags, out + 16);
    writeBlockLength(total, out + 18);
    if (m_list && total > kFlatRdefHeaderLength)
        m_list->flatten(out + kFlatRdefHeaderLength, qtrue);
}
