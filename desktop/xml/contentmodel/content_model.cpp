// The content model object: its property, its eight methods and the life
// of the grammars it holds.

#include "content_model.h"

#include "../class_rows.h"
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

namespace {

using ModelCall = void (*)(ContentModelObject&, Params&);

// A content model method: F runs the call; whatever the library throws
// outside the parse step makes it a plain failure, the error text in
// parameter ErrorParam, never an unanswered call.
template <ModelCall F, qlong ErrorParam> void guarded(ContentModelObject& model, Params& p)
{
    try {
        F(model, p);
    } catch (...) {
        setModelError(p, ErrorParam, 8000);
        p.returnLong(0);
    }
}

template <ModelCall F, qlong ErrorParam> constexpr MethodRow modelRow(qlong id)
{
    return methodRow<ContentModelObject, guarded<F, ErrorParam>>(id);
}

template <bool Schema> void parse(ContentModelObject& model, Params& p)
{
    model.parse(p, Schema);
}

void getElementList(ContentModelObject& model, Params& p)
{
    p.clearText(2);
    if (!model.hasModel()) {
        setModelError(p, 2, 8067);
        p.returnLong(0);
        return;
    }
    model.getElementList(p);
}

void getPathList(ContentModelObject& model, Params& p)
{
    model.getPathList(p);
}

// $definepathlist: the columns of a path list; answers nothing, and a
// failure leaves no error text.
void definePathList(ContentModelObject&, Params& p)
{
    try {
        EXTqlist list(kListTypeOrdinary);
        pathListColumns(list);
        setListParam(p, 1, list);
    } catch (...) {
        // As before: the call simply fails.
    }
}

void goodExtension(ContentModelObject& model, Params& p)
{
    model.goodExtension(p);
}

template <bool Expand> void mergeContent(ContentModelObject& model, Params& p)
{
    model.mergeContent(p, Expand);
}

qlong readTargetNamespace(PropertyCall& call, EXTfldval& value)
{
    const Bytes text = static_cast<ContentModelObject&>(call.object).targetNamespaceText();
    value.setChar(text.data(), static_cast<qlong>(text.size()));
    return kFftCharacter;
}

constexpr PropertyRow kContentModelProperties[] = {
    { { 3600, 3600, kFftCharacter, 0, 0, 0, 0 }, readTargetNamespace, nullptr, 0 },
};

constexpr MethodRow kContentModelMethods[] = {
    modelRow<parse<false>, 2>(3700),
    modelRow<parse<true>, 2>(3701),
    modelRow<getElementList, 2>(3702),
    modelRow<getPathList, 3>(3703),
    methodRow<ContentModelObject, definePathList>(3704),
    modelRow<goodExtension, 2>(3705),
    modelRow<mergeContent<false>, 5>(3706),
    modelRow<mergeContent<true>, 5>(3707),
};

} // namespace

PropertyRows contentModelProperties()
{
    return kContentModelProperties;
}

MethodRows contentModelMethods()
{
    return kContentModelMethods;
}

} // namespace quenrow
