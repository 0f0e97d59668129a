#pragma once

// A request list: the rows of one message to the server. It holds the
// runtime lock for its instance from creation to destruction, so building
// and sending a request always happens inside the lock.

#include <memory>

#include "runtime_lock.h"
#include "common/qtypes.h"

class lsttype;
class strxxx;
class fldval;

// Rows have up to seven cells; column 1 is the row code.
constexpr qshort kRequestColumns = 7;

class TULBrequest {
public:
    // An empty request list (no header row); list() is null when memory ran
    // out.
    explicit TULBrequest(tTULBinst* inst);
    // Takes over a list (a saved request).
    TULBrequest(tTULBinst* inst, lsttype* list);
    ~TULBrequest();
    TULBrequest(const TULBrequest&) = delete;
    TULBrequest& operator=(const TULBrequest&) = delete;

    lsttype* list() const { return m_list; }
    qlong rowCount() const;
    // Appends a row with the code in column 1; its number, 0 on failure.
    qlong addRow(qlong code);
    // Inserts a row before row (0 when memory runs out).
    qlong insertRow(qlong before, qlong code);
    qlong rowCode(qlong row) const;
    void putLong(qlong row, qshort column, qlong value);
    void putText(qlong row, qshort column, const strxxx& text);
    // The value is copied into the cell.
    void putValue(qlong row, qshort column, fldval& value);

private:
    TULBclaim m_claim;
    lsttype* m_list;
};

// A new list with the seven request columns, or null.
lsttype* newRequestListStore();
