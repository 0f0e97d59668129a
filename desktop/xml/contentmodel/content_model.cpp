// The content model object: its property, its eight methods and the life
// of the grammars it holds.

#include "content_model.h"
#include "host_list.h"

#include <xercesc/internal/XMLScanner.hpp>

namespace quenrow {

void setModelError(Params& p, qlong n, qlong resource, const std::vector<Bytes>& arguments)
{
    p.setText(n, resourceText(resource, arguments));
}

ContentModelObject::ContentModelObject(qlong holderKey)
    : DomObject(kContentModel, holderKey)
{
}

ContentModelObject::~ContentModelObject()
{
    discard(false);
}

void ContentModelObject::discard(bool schemaFlag)
{
    // The table points into the grammars: it goes first.
    m_table.reset();
    m_grammar = nullptr;
    m_scanner = nullptr;
    m_resolver = nullptr;
    m_owner.reset();
    m_prefixes.clear();
    m_schema = schemaFlag;
    m_targetNamespaceId = -1;
}

qlong ContentModelObject::property(qulong message, Params& p)
{
    if (p.id() != 3600)
        return 0;
    if (message == ECM_GETPROPERTY) {
        p.returnText(hasModel() && m_schema ? m_targetNamespace : Bytes());
        return 1;
    }
    return 0;
}

void ContentModelObject::method(Params& p)
{
    try {
        dispatch(p);
    } catch (...) {
        // Whatever the library threw outside the parse step: a plain
        // failure of the call, never an unanswered one.
        const qlong id = p.id();
        const qlong errorParam = id == 3703 ? 3 : (id == 3706 || id == 3707) ? 5 : 2;
        if (id >= 3700 && id <= 3707 && id != 3704) {
            setModelError(p, errorParam, 8000);
            p.returnLong(0);
        }
    }
}

void ContentModelObject::dispatch(Params& p)
{
    const qlong id = p.id();
    auto needModel = [&](qlong errorParam, qlong failure) {
        p.clearText(errorParam);
        if (hasModel())
            return true;
        setModelError(p, errorParam, 8067);
        p.returnLong(failure);
        return false;
    };
    switch (id) {
    case 3700:
    case 3701:
        parse(p, id == 3701);
        return;
    case 3702:
        if (needModel(2, 0))
            getElementList(p);
        return;
    case 3703:
        getPathList(p);
        return;
    case 3704: {
        EXTqlist list(kListTypeOrdinary);
        pathListColumns(list);
        setListParam(p, 1, list);
        return;
    }
    case 3705:
        goodExtension(p);
        return;
    case 3706:
        mergeContent(p, false);
        return;
    case 3707:
        mergeContent(p, true);
        return;
    default:
        return;
    }
}

} // namespace quenrow
