#pragma once

// Change tracking of a list of list type 4. The list the user sees (the
// owner) shows only the rows that are not deleted; behind it a tracking
// companion keeps every row ever present, with a status per row, so that
// the changes can be sent to the server and applied there. The owner's row
// offsets serve as the map from its visible rows to the companion's rows.
//
// Status bits, kept in the flags byte of the rows of a status list that is
// linked to the companion (so that it always has the companion's row
// count): 0x10 hidden, 0x20 inserted, 0x40 deleted, 0x80 updated (column 1
// of the status row then holds the row's old values as a row value).

#include "common/qtypes.h"
#include "tulbmain/lsttype.h"

constexpr qbyte kStatusHidden = 0x10;
constexpr qbyte kStatusInserted = 0x20;
constexpr qbyte kStatusDeleted = 0x40;
constexpr qbyte kStatusUpdated = 0x80;

// Row status reported outward.
constexpr qshort kRowUnchanged = 1;
constexpr qshort kRowUpdated = 2;
constexpr qshort kRowDeleted = 4;
constexpr qshort kRowInserted = 8;

// At most this many deleted rows are kept.
constexpr qshort kMaxKeptDeletedRows = 15;

class trackList : public lsttype {
public:
    // Takes over the owner's rows; err receives the result code.
    trackList(lsttype* owner, qshort* err);
    ~trackList();

    // Drops the rows that are not visible and hands the rest back.
    void stop();

    qlong mapRow(qlong visibleRow);
    qlong findRow(qlong companionRow, qbool orNext);
    qshort insertRows(qlong newCount, qlong before);
    qshort deleteRow(qlong visibleRow, qlong companionRow, qbool outright);
    qshort keepOriginal(qlong visibleRow, qlong companionRow, qbool force, qbool keepLoaded);
    qshort getRowStatus(qlong visibleRow, qlong companionRow);
    // The old value of a cell of an updated row; null when there is none.
    fldval* getOldValRef(qlong visibleRow, qshort column);
    qbool isRowVisible(qlong companionRow);
    void rebuildMap();
    qshort countDeleted() const { return m_deletedCount; }
    // Keeps a deleted row's packed record; refuses a 16th.
    qbool addDeleted(qHandleInfo* block, qbool takeOver);
    const qbyte* deletedRecord(qshort index, qlong& length) const;

    // The 3-column row of the flattened form: the companion, the status
    // list and (when kept) the deleted rows. Null when memory runs out.
    crbtype* toRow();
    // A copy of the tracking state of other for owner.
    static trackList* copyOf(trackList& other, lsttype* owner, qshort* err);

    lsttype* owner() const { return m_owner; }
    lsttype* statusList() const { return m_status; }
    qbyte statusBits(qlong companionRow);
    // Sets or clears status bits; kListOutOfMemory, with the bits as they
    // were, when status rows shared with a copy cannot be copied first.
    qshort setRowStatus(qlong companionRow, qbyte bits, bool on);

private:
    friend class lsttype;
    friend qshort trackListFromFlat(lsttype* owner, const qbyte* bytes, qlong length, int depth);
    explicit trackList(lsttype* owner);
    qshort attachStatusList(lsttype* status);
    // The record of a row's present values as an ordinary row record
    // (header byte 0, cells, end tag), whatever the companion's type.
    qshort oldValuesRecord(qlong companionRow, handle& out);
    void freeDeleted();

    struct DeletedNode {
        handle record;
        DeletedNode* next;
    };

    lsttype* m_owner;
    lsttype* m_status;
    DeletedNode* m_deleted;
    qshort m_deletedCount;
};

// Rebuilds owner and companion from the rows part of a flattened tracked
// list; the result code (the owner stays a plain list on failure).
qshort trackListFromFlat(lsttype* owner, const qbyte* bytes, qlong length, int depth);
