#pragma once

// A request list: the rows of one message to the server. It holds the
// runtime lock for its session from creation to destruction, so building
// and sending a request always happens inside the lock. The forms build
// their rows into it; the instance sends it.

#include <memory>
#include <utility>

#include "common/qtypes.h"
#include "forms/form_host.h"

class lsttype;
class strxxx;
struct fldval;

// Rows have up to seven cells; column 1 is the row code.
constexpr qshort kRequestColumns = 7;

class TULBrequest {
public:
    // An empty request list (no header row); list() is null when memory ran
    // out.
    explicit TULBrequest(FormHost* host);
    // Takes over a list (a saved request).
    TULBrequest(FormHost* host, lsttype* list);
    ~TULBrequest();
    TULBrequest(const TULBrequest&) = delete;
    TULBrequest& operator=(const TULBrequest&) = delete;

    lsttype* list() const { return m_list; }
    // Hands the list over to the caller; the request is left without one.
    lsttype* releaseList() { return std::exchange(m_list, nullptr); }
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

    // True once a row or a value could not be put (memory ran out, or the
    // list could not be made): such a request is never sent, so that no
    // request goes out with rows or values missing.
    bool failed() const { return m_failed || !m_list; }
    // Marks the request as incomplete (a part built elsewhere failed).
    void setFailed() { m_failed = true; }

private:
    void note(qshort result);

    FormHostClaim m_claim;
    lsttype* m_list;
    bool m_failed = false;
};

// A new list with the seven request columns, or null.
lsttype* newRequestListStore();
// Frees the model list new request lists are copied from; when the library
// leaves the process.
void requestListTerm();
