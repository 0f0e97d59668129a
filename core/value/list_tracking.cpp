#include "tulbmain/lsttype.h"

#include "list_store.h"
#include "tulbmain/tracked_list.h"

#include <new>

// The tracking companion: while a list is tracked, its rows live in the
// companion, and rows are found in its store through its row map.

lsttype* lsttype::storeList()
{
    return m_tracking ? static_cast<lsttype*>(m_tracking) : this;
}

qlong lsttype::mapToStore(qlong row)
{
    if (!m_tracking)
        return row;
    return m_tracking->mapRow(row);
}

qbool lsttype::setTracked(qbool on)
{
    if (on) {
        if (m_rowMax < 0)
            return qfalse;
        if (m_tracking)
            return qtrue;
        // The companion takes the rows over: they become this list's alone.
        if (releaseLoadedRow() != kListOk || !ownRows())
            return qfalse;
        qshort err = kListOk;
        trackList* companion = new (std::nothrow) trackList(this, &err);
        if (!companion)
            return qfalse;
        if (err != kListOk) {
            companion->stop();
            delete companion;
            return qfalse;
        }
        return qtrue;
    }
    if (!m_tracking)
        return qtrue;
    if (releaseLoadedRow() != kListOk)
        return qfalse;
    trackList* companion = m_tracking;
    companion->stop();
    delete companion;
    return qtrue;
}
