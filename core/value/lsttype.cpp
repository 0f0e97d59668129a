/*
 * Creates, copies, empties and destroys lists, each a row record with a block of rows and a block
 * of offsets behind it. Constructors first put every list into a plain empty state, then run the
 * step that can fail and report it through err. Copies of an ordinary list share its blocks
 * through a ring of lists, and ownRows gives a list private blocks before its rows change.
 * Emptying and clearing both go through one routine that drops the loaded row, the tracking
 * companion, the linked lists and the rows, in that order. Linked lists follow their owner's row
 * count and are deleted with it.
 */
#include "tulbmain/lsttype.h"

#include "list_store.h"
#include "live_lists.h"
#include "tulbgui/chr.h"
#include "tulbmain/flattened_list.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"
#include "tulbmain/tracked_list.h"

#include <atomic>
#include <new>

namespace {

// Atomic, so lists made on different threads get different numbers; the first list gets 1.
std::atomic<qlong> s_listSerial { 0 };

// Largest blocks of rows and offsets that an emptied list keeps.
constexpr qlong kKeptStoreBytes = 0x100000;

} // namespace

// Starts with a null list, which the quick check refuses, so a thread's first look-up takes the
// full test.
constinit thread_local LastLiveList t_lastLiveList __attribute__((tls_model("initial-exec")));

// ---------------------------------------------------------------------------
// Life.

void lsttype::initList(listtype type)
{
    m_isList = 1;
    m_curRow = 0;
    m_rowCount = 0;
    m_rowMax = kListRowMaximum;
    // A tracked list is recorded as ordinary; tracking itself begins only when setTracked makes
    // the companion.
    m_listType = type == listTracked ? listOrdinary : type;
    m_rowSize = type == listText ? kEmptyTextRowSize : kEmptyRowSize;
    m_rowsLength = 0;
    m_holeBytes = 0;
    setLoadedRow(-1);
    m_loadedStoreRow = -1;
    m_loadedForUpdate = 0;
    m_listChanged = 0;
    m_reordered = 0;
    m_linked = nullptr;
    m_extraRow = nullptr;
    m_busy = 0;
    m_defFromFlat = 1;
    m_tracking = nullptr;
    m_serial = ++s_listSerial;
    m_next = nullptr;
    m_previous = nullptr;
    m_linkOwner = nullptr;
    // A list that shares with nobody is a ring of one, pointing at itself both ways, so joining
    // and leaving need no null tests.
    m_shareNext = this;
    m_sharePrevious = this;
    m_unshareable = 0;
}

lsttype::lsttype(listtype type, qshort* err)
    : crbtype(err)
{
    // Runs even if the base constructor failed, because the caller still deletes the object and
    // the destructor reads these fields.
    initList(type);
    if (err && *err != kListOk)
        return;
    if (type < listFixedRows || type > listTracked) {
        if (err)
            *err = kListInvalid;
        return;
    }
    // setTracked stands before the test of err so that tracking starts even when the caller passed
    // no err.
    if (type == listTracked && !setTracked(qtrue) && err)
        *err = kListOutOfMemory;
}

lsttype::lsttype(rdeftype* definition, qbool takeOver, qshort* err)
    : crbtype(err)
{
    initList(listOrdinary);
    if (err && *err != kListOk)
        return;
    const qshort result = setRdef(definition, takeOver, qfalse);
    m_defFromFlat = 0;
    if (err)
        *err = result;
}

lsttype::lsttype(lsttype& other, qshort* err)
    : crbtype(err)
{
    initList(listOrdinary);
    if (err && *err != kListOk)
        return;
    const qshort result = assign(other);
    if (err)
        *err = result;
}

lsttype::~lsttype()
{
    // While this is set, setExtraRow returns at once, so no extra row can be attached during
    // destruction.
    m_busy = 1;
    if (m_extraRow && crbtype::isValid(m_extraRow))
        delete m_extraRow;
    m_extraRow = nullptr;
    if (m_linkOwner && lsttype::isValidList(m_linkOwner))
        m_linkOwner->unlinkList(this);
    // Nothing is written back: the rows go with the list.
    setLoadedRow(-1);
    // Clearing m_tracking makes storeList return this list. The loop below depends on that:
    // unlinkList ignores lists whose owner is not storeList, and m_linked would then never
    // advance.
    if (m_tracking) {
        trackList* companion = m_tracking;
        m_tracking = nullptr;
        delete companion;
    }
    while (m_linked) {
        lsttype* linked = m_linked;
        unlinkList(linked);
        if (lsttype::isValidList(linked))
            delete linked;
    }
    freeRows();
}

listtype lsttype::storageType() const
{
    return m_tracking ? m_tracking->m_listType : m_listType;
}

bool lsttype::isValidList(const void* pointer)
{
    // The count is read before the tests. If something is destroyed meanwhile, the remembered
    // count is already out of date and the next call runs the full test again.
    const uint64_t epoch = crbtype::destroyedCount();
    LastLiveList& last = t_lastLiveList;
    if (pointer && pointer == last.list && epoch == last.epoch)
        return true;
    // Comes before the fields are read, since the pointer may not lead to a list at all.
    if (!isWritablePtr(pointer, static_cast<qshort>(sizeof(lsttype))))
        return false;
    const auto* list = static_cast<const lsttype*>(pointer);
    if (list->m_magic != kCrbMagic || !list->m_isList)
        return false;
    last.list = pointer;
    last.epoch = epoch;
    return true;
}

void lsttype::freeRows()
{
    releaseStore();
    m_rowsLength = 0;
    m_holeBytes = 0;
    m_rowCount = 0;
    m_reordered = 0;
    setLoadedRow(-1);
    m_loadedStoreRow = -1;
    m_loadedForUpdate = 0;
}

// Takes this list out of the ring and lets go of both blocks without freeing them, as the
// remaining lists still use them. For a ring of one this would lose the blocks, so releaseStore
// frees those instead.
void lsttype::leaveShare()
{
    m_sharePrevious->m_shareNext = m_shareNext;
    m_shareNext->m_sharePrevious = m_sharePrevious;
    m_shareNext = this;
    m_sharePrevious = this;
    m_store.detach();
    m_offsets.detach();
}

void lsttype::releaseStore()
{
    if (!sharesRows()) {
        m_store.setSize(0);
        m_offsets.setSize(0);
        return;
    }
    // A row read in place from the shared store lets go of it: the others
    // may change it once they share it no more.
    if (!ownsDataPosition() && m_pos.info && m_pos.info == m_store.info())
        discardLoadedRow();
    leaveShare();
}

bool lsttype::ownRows()
{
    if (!sharesRows())
        return true;
    // Both copies are complete before the share is left, so on failure the list still has its
    // rows, shared as before.
    handle store;
    handle offsets;
    if (!store.copy(m_store) || !offsets.copy(m_offsets)) {
        store.setSize(0);
        offsets.setSize(0);
        return false;
    }
    releaseStore();
    m_store.adopt(store.detach());
    m_offsets.adopt(offsets.detach());
    return true;
}

void lsttype::setUtf8Flag(qbyte utf8)
{
    m_utf8 = utf8;
    if (m_tracking)
        m_tracking->m_utf8 = utf8;
    // Column names follow the flag as the cells do: a definition read with
    // the list was written in the flag's encoding, one built here is
    // written again in it.
    if (m_rdef)
        m_rdef->setNameEncoding(utf8, m_defFromFlat == 0);
}

// ---------------------------------------------------------------------------
// Whole-list operations.

qshort lsttype::empty()
{
    dropRowsAndCompanions(true);
    if (m_listType == listOrdinary || m_listType == listText)
        setupStore(*this, m_store, m_offsets, m_rowsLength, m_listType, m_rowSize);
    return kListOk;
}

void lsttype::dropRowsAndCompanions(bool keepBlocks)
{
    discardLoadedRow(); // every row goes
    if (m_tracking) {
        trackList* companion = m_tracking;
        // Read before the companion is deleted, as it holds the type the list goes back to.
        const listtype restored = companion->m_listType;
        m_tracking = nullptr;
        delete companion;
        m_listType = restored;
    }
    while (m_linked) {
        lsttype* linked = m_linked;
        unlinkList(linked);
        if (lsttype::isValidList(linked))
            delete linked;
    }
    const listtype type = m_listType;
    // A list emptied to be filled again (a fetch into the same list batch
    // after batch) keeps blocks of its own up to a modest size, so that
    // refilling it neither reallocates nor touches fresh memory.
    const bool keep = keepBlocks && (type == listOrdinary || type == listText) && !sharesRows()
        && m_store.allocSize() <= kKeptStoreBytes && m_offsets.allocSize() <= kKeptStoreBytes;
    // The blocks are moved out around freeRows, which would free them, and put back once the row
    // counts are zero.
    handle keptStore;
    handle keptOffsets;
    if (keep) {
        keptStore.adopt(m_store.detach());
        keptOffsets.adopt(m_offsets.detach());
    }
    freeRows();
    if (keep) {
        m_store.adopt(keptStore.detach());
        m_offsets.adopt(keptOffsets.detach());
    }
    m_curRow = 0;
    // A negative maximum marks a single row, and emptying the list leaves that mark in place.
    if (m_rowMax >= 0)
        m_rowMax = kListRowMaximum;
    m_listChanged = 1;
}

// Goes further than empty: the extra row, the definition and the fixed layout go too, and the list
// takes the given type.
qshort lsttype::clear(listtype type)
{
    if (type < listFixedRows || type > listTracked)
        return kListInvalid;
    dropRowsAndCompanions(false);
    if (m_extraRow && crbtype::isValid(m_extraRow))
        delete m_extraRow;
    m_extraRow = nullptr;
    crbtype::setRdef(nullptr, qfalse, qfalse);
    clearFixedLayout();
    setColumnCount(0);
    resetToEmptyRecord();
    m_listType = type == listTracked ? listOrdinary : type;
    m_rowSize = type == listText ? kEmptyTextRowSize : kEmptyRowSize;
    m_rowMax = kListRowMaximum;
    m_defFromFlat = 1;
    if (m_listType == listOrdinary || m_listType == listText)
        setupStore(*this, m_store, m_offsets, m_rowsLength, m_listType, m_rowSize);
    // Stays after the reset of m_rowMax, because setTracked refuses a list whose maximum is
    // negative.
    if (type == listTracked && !setTracked(qtrue))
        return kListOutOfMemory;
    return kListOk;
}

void lsttype::setIsRow(qbool isRow)
{
    if (isRow) {
        if (m_rowMax < 0)
            return;
        if (m_tracking)
            setTracked(qfalse);
        // Brings the current row to the front so that it survives the cut. With row 3 of 5
        // current, rows 3 and 1 change places and dropRows(1) leaves the old row 3. A current row
        // out of range leaves row 1 as the survivor.
        if (m_curRow >= 1 && m_curRow <= m_rowCount && m_curRow != 1)
            swapRows(m_curRow, 1);
        if (m_rowCount > 1)
            dropRows(1);
        if (m_rowCount >= 1)
            setRowFlags(1, static_cast<qbyte>(getRowFlags(1) & ~(kRowSelected | kRowSavedSelection)));
        m_rowMax = -1;
        m_curRow = 1;
        clearReadsInPlace(); // a single row reads by the general steps
        return;
    }
    if (m_rowMax >= 0)
        return;
    // The usual maximum comes back, raised to the row count if that is larger, so the maximum is
    // not below the rows present.
    m_rowMax = kListRowMaximum;
    if (m_rowMax < m_rowCount)
        m_rowMax = m_rowCount;
    m_curRow = 1;
}

void lsttype::setExtraRow(crbtype* row, qbool takeOver)
{
    if (m_busy)
        return;
    m_busy = 1;
    crbtype* chosen = row;
    // Without takeOver the caller keeps its row and a copy is stored. The copy is made before the
    // old extra row is deleted, so passing the current extra row works. If copying fails, the list
    // ends with no extra row.
    if (row && !takeOver) {
        qshort err = kListOk;
        chosen = new (std::nothrow) crbtype(*row, &err);
        if (chosen && err != kListOk) {
            delete chosen;
            chosen = nullptr;
        }
    }
    if (m_extraRow && m_extraRow != chosen && crbtype::isValid(m_extraRow))
        delete m_extraRow;
    m_extraRow = chosen;
    m_listChanged = 1;
    m_busy = 0;
}

void lsttype::linkList(lsttype* other)
{
    // Links hang on the list that holds the rows, which is the companion while tracked. A list
    // that already has an owner is refused, so it is in one chain at most.
    lsttype* owner = storeList();
    if (!other || other == this || other == owner || other->m_linkOwner)
        return;
    other->m_next = owner->m_linked;
    other->m_previous = nullptr;
    if (owner->m_linked)
        owner->m_linked->m_previous = other;
    owner->m_linked = other;
    other->m_linkOwner = owner;
    // The linked list takes the row count and maximum at once.
    lsttype* head = other->m_linked;
    // The other list's own links are hidden while its rows are adjusted and restored afterwards.
    // With 5 rows here and 2 there, it grows to 5 from row 3; with 2 here and 5 there, it is cut
    // to 2.
    other->m_linked = nullptr;
    if (other->m_rowCount < owner->m_rowCount)
        other->growRows(owner->m_rowCount, other->m_rowCount + 1);
    else if (other->m_rowCount > owner->m_rowCount)
        other->dropRows(owner->m_rowCount);
    other->m_linked = head;
    if (other->m_rowMax >= 0 && owner->m_rowMax >= 0) {
        other->m_rowMax = owner->m_rowMax;
        other->shareRowMax(other->m_rowMax, true);
    }
}

// Takes the list out of the chain without deleting it; that is left to the caller. A list owned by
// another is ignored.
void lsttype::unlinkList(lsttype* other)
{
    if (!other || other->m_linkOwner != storeList())
        return;
    lsttype* owner = other->m_linkOwner;
    if (other->m_previous)
        other->m_previous->m_next = other->m_next;
    else
        owner->m_linked = other->m_next;
    if (other->m_next)
        other->m_next->m_previous = other->m_previous;
    other->m_next = nullptr;
    other->m_previous = nullptr;
    other->m_linkOwner = nullptr;
}

qshort lsttype::assign(lsttype& other)
{
    // Assigning a list to itself must stop here, as the steps below drop its rows before reading
    // the other's.
    if (&other == this)
        return kListOk;
    other.loadRow(-1, qfalse);
    setExtraRow(nullptr, qtrue);
    // The rows go without an empty store being made for them: the other's
    // rows, shared or copied, take their place.
    dropRowsAndCompanions(false);
    clearFixedLayout();
    m_listType = other.m_listType;
    // The row part and the definition.
    qshort result = crbtype::assign(other, qfalse);
    if (result != kListOk)
        return result;
    m_rowSize = other.m_rowSize;
    m_utf8 = other.m_utf8;
    // Store and offsets (a tracked list's own offsets are its map). An
    // ordinary list's are shared until either list changes its rows.
    if (other.m_listType == listOrdinary && !other.m_tracking && !other.m_unshareable && !m_unshareable
        && other.m_store.info() && other.m_rowsLength > 0) {
        m_store.adopt(other.m_store.info());
        m_offsets.adopt(other.m_offsets.info());
        // Inserts this list right after the other. In a ring of A and B, copying A into C gives A,
        // C, B. The other's m_shareNext is overwritten last because the lines before still need
        // the old neighbour.
        m_shareNext = other.m_shareNext;
        m_sharePrevious = &other;
        other.m_shareNext->m_sharePrevious = this;
        other.m_shareNext = this;
    } else {
        if (other.m_store.info() && other.m_rowsLength > 0) {
            if (!m_store.copy(other.m_store))
                return kListOutOfMemory;
        }
        if (other.m_offsets.info()) {
            if (!m_offsets.copy(other.m_offsets))
                return kListOutOfMemory;
        }
    }
    m_rowsLength = other.m_rowsLength;
    m_holeBytes = other.m_holeBytes;
    m_rowCount = other.m_rowCount;
    m_curRow = other.m_curRow;
    m_rowMax = other.m_rowMax;
    m_reordered = other.m_reordered;
    m_defFromFlat = other.m_defFromFlat;
    m_listChanged = 1;
    if (other.m_tracking) {
        qshort err = kListOk;
        trackList* companion = trackList::copyOf(*other.m_tracking, this, &err);
        // A failed copy that left err at kListOk is reported as out of memory, so the caller never
        // takes it for success.
        if (!companion)
            return err != kListOk ? err : kListOutOfMemory;
        m_tracking = companion;
    }
    // Fixed positions follow the type the rows are kept in.
    if (other.m_fixedLayout && !computeFixedLayout())
        return kListOutOfMemory;
    if (other.m_extraRow && crbtype::isValid(other.m_extraRow))
        setExtraRow(other.m_extraRow, qfalse);
    return kListOk;
}

lsttype* newListOfColumns(qshort columns, const crbFieldInfo& info)
{
    qshort err = 0;
    lsttype* list = new (std::nothrow) lsttype(listOrdinary, &err);
    if (!list)
        return nullptr;
    auto* definition = new (std::nothrow) rdeftype();
    if (err == 0 && definition && definition->isUsable()) {
        err = definition->setColumns(columns, info);
        if (err == 0) {
            err = list->setRdef(definition, qtrue, qfalse);
            // The list was given the definition with takeOver, so the pointer is dropped whatever
            // setRdef returned, and the delete below frees only a definition that was never handed
            // over.
            definition = nullptr;
        }
    } else {
        err = 1;
    }
    delete definition;
    if (err != 0 || list->colCnt() != columns) {
        delete list;
        return nullptr;
    }
    return list;
}
