#include "forms/request_list.h"

#include <new>

#include "tulbmain/fldval.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/rdef.h"
#include "tulbmain/strxxx.h"

namespace {

// The definition of every request list: seven columns of no fixed type, so
// that every cell keeps the type of its value. Request lists change only
// their rows and cells, never their columns, so they all refer to this one
// definition instead of each owning a copy of it: a request, or a copy of
// one, is made and freed without making or freeing a definition. It lives
// until the library leaves the process. Touched only under the runtime
// lock, like every request.
rdeftype*& requestDefinition()
{
    static rdeftype* definition = nullptr;
    return definition;
}

// The empty list of seven columns on the shared definition.
lsttype* buildRequestListStore()
{
    rdeftype*& definition = requestDefinition();
    if (!definition) {
        auto* made = new (std::nothrow) rdeftype();
        if (!made || !made->isUsable()
            || made->setColumns(kRequestColumns, crbFieldInfo { fftNone, 0, 0 }) != kListOk) {
            delete made;
            return nullptr;
        }
        definition = made;
    }
    qshort err = 0;
    auto* list = new (std::nothrow) lsttype(listOrdinary, &err);
    if (list && (err != 0 || list->setRdef(definition, qfalse, qfalse) != kListOk)) {
        delete list;
        list = nullptr;
    }
    return list;
}

// The empty request list every request starts from. Copying it costs about a
// third of building the list again, and every exchange builds a request.
lsttype*& requestListModel()
{
    static lsttype* model = nullptr;
    return model;
}

} // namespace

lsttype* newRequestListStore()
{
    lsttype*& model = requestListModel();
    if (!model)
        model = buildRequestListStore();
    if (!model)
        return nullptr;
    qshort err = 0;
    auto* list = new (std::nothrow) lsttype(*model, &err);
    if (list && (err != 0 || list->colCnt() != kRequestColumns)) {
        delete list;
        list = nullptr;
    }
    return list;
}

void requestListTerm()
{
    delete requestListModel();
    requestListModel() = nullptr;
    // Every request list is gone by now: the instances and the kept connect
    // rows went first.
    delete requestDefinition();
    requestDefinition() = nullptr;
}

TULBrequest::TULBrequest(FormHost* host)
    : m_claim(*host)
    , m_list(newRequestListStore())
{
}

TULBrequest::TULBrequest(FormHost* host, lsttype* list)
    : m_claim(*host)
    , m_list(list)
{
}

TULBrequest::~TULBrequest()
{
    delete m_list;
}

qlong TULBrequest::rowCount() const
{
    return m_list ? m_list->rowCnt() : 0;
}

qlong TULBrequest::addRow(qlong code)
{
    return insertRow(rowCount() + 1, code);
}

qlong TULBrequest::insertRow(qlong before, qlong code)
{
    if (!m_list)
        return 0;
    qlong row = 0;
    const qshort result = m_list->insertRow(before, &row);
    if (result != 0 || row == 0) {
        m_failed = true;
        return 0;
    }
    putLong(row, 1, code);
    return row;
}

void TULBrequest::note(qshort result)
{
    if (result != 0)
        m_failed = true;
}

qlong TULBrequest::rowCode(qlong row) const
{
    if (!m_list)
        return 0;
    fldval cell;
    if (m_list->getColVal(row, 1, fftInteger, 0, cell) != 0)
        return 0;
    return cell.getLong();
}

void TULBrequest::putLong(qlong row, qshort column, qlong value)
{
    if (!m_list)
        return;
    fldval cell;
    cell.setLong(value);
    note(m_list->putColVal(row, column, cell));
}

void TULBrequest::putText(qlong row, qshort column, const strxxx& text)
{
    if (!m_list)
        return;
    fldval cell;
    cell.setChar(text, 0);
    note(m_list->putColVal(row, column, cell));
}

void TULBrequest::putValue(qlong row, qshort column, fldval& value)
{
    if (!m_list)
        return;
    fldval copy;
    copy.assignRef(value);
    if (!copy.makeOwnCopy()) {
        m_failed = true; // memory did not allow the copy: the value would be missing
        return;
    }
    note(m_list->putColVal(row, column, copy));
}
