// The element table built from the grammars of a parse: one entry per
// element with its attributes (ascending by name) and a type description,
// the namespace list, substitution groups, the content dump and the rules
// that settle the root element.

#include "content_model.h"
#include "host_list.h"

#include <xercesc/framework/XMLAttDef.hpp>
#include <xercesc/framework/XMLAttDefList.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/util/KVStringPair.hpp>
#include <xercesc/util/RefHashTableOf.hpp>
#include <xercesc/util/StringPool.hpp>
#include <xercesc/validators/DTD/DTDAttDef.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDGrammar.hpp>
#include <xercesc/validators/common/GrammarResolver.hpp>
#include <xercesc/validators/datatype/AbstractNumericFacetValidator.hpp>
#include <xercesc/validators/datatype/AbstractStringValidator.hpp>
#include <xercesc/validators/datatype/DatatypeValidatorFactory.hpp>
#include <xercesc/validators/datatype/UnionDatatypeValidator.hpp>
#include <xercesc/validators/schema/ComplexTypeInfo.hpp>
#include <xercesc/validators/schema/SchemaAttDef.hpp>
#include <xercesc/validators/schema/SchemaElementDecl.hpp>
#include <xercesc/validators/schema/SchemaGrammar.hpp>
#include <xercesc/validators/schema/SchemaSymbols.hpp>

#include <algorithm>

namespace quenrow {

using namespace xercesc;

namespace {

Bytes text(const XMLCh* value)
{
    return domToBytes(domText(value));
}

// An element declared under this name in a DTD gets no entry in the table. settleRoot spells the
// same name out as a literal, so the two must change together.
const char* const kPlumbrae = "___Plumbrae";

} // namespace

// ---------------------------------------------------------------- types

TypeInfo TypeInfo::of(const char* dataType, const char* kind, const char* storage)
{
    // A null kind repeats the data type: of("boolean", nullptr, "Decimal") yields kind "boolean"
    // and storage "Decimal". The facet and enumeration fields keep their empty defaults for the
    // caller to fill.
    TypeInfo info;
    info.dataType = dataType;
    info.kind = kind ? kind : dataType;
    info.storage = storage;
    return info;
}

// Joins the parts with commas and the enumeration values with single spaces. Kind "Enumeration"
// with the values yes and no gives "Enumeration,yes no"; a facet then adds ",key=value". Keys and
// values are written as they are, without escaping, and facets keep the order of the vector.
Bytes TypeInfo::infoText() const
{
    Bytes out = kind;
    if (enumerated) {
        out += ',';
        for (size_t i = 0; i < enumeration.size(); ++i) {
            if (i)
                out += ' ';
            out += enumeration[i];
        }
    }
    for (const auto& [key, value] : facets)
        out.append(",").append(key).append("=").append(value);
    return out;
}

bool ElementEntry::isAbstract() const
{
    // The test of schema must come before the cast: for a DTD entry decl points to a
    // DTDElementDecl, which has no such flags. DTD entries therefore count as not abstract.
    if (!schema || !decl)
        return false;
    return (static_cast<SchemaElementDecl*>(decl)->getMiscFlags() & SchemaSymbols::XSD_ABSTRACT) != 0;
}

bool ElementEntry::isGlobal() const
{
    // A DTD has no local element declarations, so its entries count as global. For a schema entry
    // the enclosing scope decides, and entries made by localEntry can answer false here.
    if (!schema || !decl)
        return true;
    return static_cast<SchemaElementDecl*>(decl)->getEnclosingScope() == Grammar::TOP_LEVEL_SCOPE;
}

// Takes the low three bits of the sum. The name "ab" gives 97 + 98 = 195, and 195 & 7 = 3, so it
// lives in bucket 3. Bytes after the eighth have no influence, and an empty name falls into bucket
// 0. A change here changes the order in which forEach visits elements, and with it the lists
// callers receive.
int ElementTable::bucketOf(const Bytes& name)
{
    unsigned sum = 0;
    for (size_t i = 0; i < name.size() && i < 8; ++i)
        sum += static_cast<unsigned char>(name[i]);
    return static_cast<int>(sum & 7u);
}

ElementEntry* ElementTable::add(std::unique_ptr<ElementEntry> entry)
{
    // The bucket has to be chosen before the entry is moved from, since its name is read here.
    auto& bucket = m_buckets[static_cast<size_t>(bucketOf(entry->name))];
    bucket.insert(bucket.begin(), std::move(entry));
    // The returned pointer stays valid while later entries shift the vector, because the vector
    // holds owning pointers and the entries themselves do not move.
    return bucket.front().get();
}

// Name and URI id must both match; DTD entries are all stored with URI -1, so a DTD lookup passes
// -1. If two entries share both, the one added last is found, as it sits nearer the head. The
// table keeps ownership of the result.
ElementEntry* ElementTable::find(const Bytes& name, qlong uri) const
{
    for (const auto& entry : m_buckets[static_cast<size_t>(bucketOf(name))])
        if (entry->name == name && entry->uri == uri)
            return entry.get();
    return nullptr;
}

// Appends to out without clearing it and keeps repeats, so an element named twice in a content
// model appears twice. The names belong to the grammar and are valid only as long as it lives.
void contentLeaves(const ContentSpecNode* node, std::vector<const QName*>& out)
{
    if (!node)
        return;
    // The low four bits hold the basic node type; the library adds higher bits for variants.
    // ModelGroupSequence is 21, and 21 & 15 = 5, which is Sequence, so a model group is walked
    // like a plain sequence. Without the mask such groups would fall to the default and lose their
    // leaves.
    switch (node->getType() & 0x0f) {
    case ContentSpecNode::Leaf:
        if (node->getElement())
            out.push_back(node->getElement());
        return;
    case ContentSpecNode::ZeroOrOne:
    case ContentSpecNode::ZeroOrMore:
    case ContentSpecNode::OneOrMore:
        // An occurrence node has a single child, kept as the first one.
        contentLeaves(node->getFirst(), out);
        return;
    case ContentSpecNode::Choice:
    case ContentSpecNode::Sequence:
    case ContentSpecNode::All:
        // Groups are binary trees: (a,b,c) is held as nested pairs. Walking first before second
        // keeps the order of the declaration, and a missing second child ends at the null test
        // above.
        contentLeaves(node->getFirst(), out);
        contentLeaves(node->getSecond(), out);
        return;
    // Wildcard nodes end up here and add nothing, as they name no particular element.
    default:
        return;
    }
}

// Builds the element table, the namespace list and the type descriptions
// from the grammars of one parse.
struct TableBuilder {
    ContentModelObject& model;
    // Null when no dump of the content models is wanted. Otherwise addElement gathers lines in
    // dumpText and buildTable writes the whole text to this value at the end.
    EXTfldval* dump;
    // Null for a DTD. For a schema it has to be set before the first call of makeEntry, because
    // simpleType takes the registry of built-in types from it; without it, the specific names such
    // as "token" or "int" are not recognised.
    SchemaGrammar* mainSchema = nullptr;
    Bytes dumpText;

    // Simple type of a schema datatype validator.
    TypeInfo simpleType(DatatypeValidator* validator)
    {
        // An element or attribute without a validator is described as a plain string, with
        // hasFacets left false and no facet rows.
        if (!validator)
            return TypeInfo::of("string", "Simple");
        DatatypeValidatorFactory* registry = mainSchema ? mainSchema->getDatatypeRegistry() : nullptr;
        auto builtIn = [&](const char16_t* name) -> DatatypeValidator* {
            return registry ? registry->getDatatypeValidator(reinterpret_cast<const XMLCh*>(name)) : nullptr;
        };
        auto pick = [&](std::initializer_list<std::pair<const char16_t*, const char*>> names,
                        const char* otherwise) -> const char* {
            // Compares validator objects, not names. The built-in token type matches "token", but
            // a type derived from it has a validator of its own and gets the general name given as
            // otherwise, here "string". Its restrictions still show up in the facet rows.
            for (const auto& [name, result] : names)
                if (builtIn(name) == validator)
                    return result;
            return otherwise;
        };
        // Storage is "Decimal" for booleans, the decimal family and the year, month and day types;
        // the rest, float and double included, keep the default "String".
        TypeInfo info;
        switch (validator->getType()) {
        case DatatypeValidator::String:
            info = TypeInfo::of(pick({ { u"normalizedString", "normalizedString" }, { u"language", "language" },
                                         { u"NMTOKEN", "NMTOKEN" }, { u"token", "token" } },
                "string"));
            break;
        case DatatypeValidator::AnyURI:
            info = TypeInfo::of("anyURI");
            break;
        case DatatypeValidator::QName:
            info = TypeInfo::of("QName");
            break;
        case DatatypeValidator::Name:
            info = TypeInfo::of("Name");
            break;
        case DatatypeValidator::NCName:
            info = TypeInfo::of("NCName");
            break;
        case DatatypeValidator::Boolean:
            info = TypeInfo::of("boolean", nullptr, "Decimal");
            break;
        case DatatypeValidator::Float:
            info = TypeInfo::of("float");
            break;
        case DatatypeValidator::Double:
            info = TypeInfo::of("double");
            break;
        case DatatypeValidator::Decimal:
            info = TypeInfo::of(
                pick({ { u"byte", "byte" }, { u"int", "int" }, { u"integer", "integer" }, { u"long", "long" },
                         { u"negativeInteger", "negativeInteger" }, { u"nonNegativeInteger", "nonNegativeInteger" },
                         { u"nonPositiveInteger", "nonPositiveInteger" }, { u"positiveInteger", "positiveInteger" },
                         { u"short", "short" }, { u"unsignedByte", "unsignedByte" }, { u"unsignedInt", "unsignedInt" },
                         { u"unsignedLong", "unsignedLong" }, { u"unsignedShort", "unsignedShort" } },
                    "decimal"),
                nullptr, "Decimal");
            break;
        case DatatypeValidator::HexBinary:
            info = TypeInfo::of("hexBinary");
            break;
        case DatatypeValidator::Base64Binary:
            info = TypeInfo::of("base64Binary");
            break;
        case DatatypeValidator::Duration:
            info = TypeInfo::of("duration");
            break;
        case DatatypeValidator::DateTime:
            info = TypeInfo::of("dateTime");
            break;
        case DatatypeValidator::Date:
            info = TypeInfo::of("date");
            break;
        case DatatypeValidator::Time:
            info = TypeInfo::of("time");
            break;
        case DatatypeValidator::MonthDay:
            info = TypeInfo::of("gMonthDay");
            break;
        case DatatypeValidator::YearMonth:
            info = TypeInfo::of("gYearMonth");
            break;
        case DatatypeValidator::Year:
            info = TypeInfo::of("gYear", nullptr, "Decimal");
            break;
        case DatatypeValidator::Month:
            info = TypeInfo::of("gMonth", nullptr, "Decimal");
            break;
        case DatatypeValidator::Day:
            info = TypeInfo::of("gDay", nullptr, "Decimal");
            break;
        case DatatypeValidator::ID:
            info = TypeInfo::of("ID");
            break;
        case DatatypeValidator::IDREF:
            info = TypeInfo::of("IDREF");
            break;
        case DatatypeValidator::ENTITY:
            info = TypeInfo::of("ENTITY");
            break;
        case DatatypeValidator::NOTATION:
            info = TypeInfo::of("NOTATION");
            break;
        case DatatypeValidator::List: {
            // The null fallback marks a list type that is none of the three built-in ones; it is
            // then described as a string of kind "List".
            const char* name
                = pick({ { u"ENTITIES", "ENTITIES" }, { u"IDREFS", "IDREFS" }, { u"NMTOKENS", "NMTOKENS" } }, nullptr);
            info = name ? TypeInfo::of(name) : TypeInfo::of("string", "List");
            break;
        }
        case DatatypeValidator::Union:
            info = TypeInfo::of("string", "Union");
            break;
        case DatatypeValidator::AnySimpleType:
            info = TypeInfo::of("string", "AnySimpleType");
            break;
        default:
            info = TypeInfo::of("string", "Simple");
            break;
        }
        // Set after the switch because each case replaces info as a whole. From here on there are
        // rows too, since facetRows writes at least four for a validator that is not null.
        info.hasFacets = true;
        facetRows(validator, info.facets);
        return info;
    }

    // Facet rows of a validator and its bases up to the root. The library
    // keeps the "inherited" flags of facets to itself: they are written as
    // 0. Facets of a validator's own table are written in key order, so the
    // text does not depend on the table's hashing.
    void facetRows(DatatypeValidator* validator, std::vector<std::pair<Bytes, Bytes>>& rows)
    {
        auto add = [&](const char* key, const Bytes& value) { rows.emplace_back(key, value); };
        auto number = [&](const char* key, long long value) { add(key, std::to_string(value)); };
        // Rows run from the most derived type to the root, each level writing its own block. A key
        // can therefore occur several times, and its first occurrence belongs to the most derived
        // type that wrote it.
        for (DatatypeValidator* v = validator; v; v = v->getBaseValidator()) {
            const auto type = v->getType();
            number("___QUENROWvalType", static_cast<long long>(type));
            number("___QUENROWfinalSet", v->getFinalSet());
            number("___QUENROWwsFacet", v->getWSFacet());
            number("___QUENROWisAtomic", v->isAtomic() ? 1 : 0);
            if (RefHashTableOf<KVStringPair>* table = v->getFacets()) {
                std::vector<std::pair<Bytes, Bytes>> facets;
                // The false argument leaves the table with its validator. Passing true would make
                // the enumerator delete the validator's own facets when it goes out of scope.
                RefHashTableOfEnumerator<KVStringPair> e(table, false);
                while (e.hasMoreElements()) {
                    KVStringPair& pair = e.nextElement();
                    facets.emplace_back(text(pair.getKey()), text(pair.getValue()));
                }
                std::sort(facets.begin(), facets.end());
                rows.insert(rows.end(), facets.begin(), facets.end());
            }
            // Called only for the types whose validator derives from AbstractStringValidator. The
            // cast is not checked at run time, so a type may be added to the cases that use it
            // only if its class has that base.
            auto stringRows = [&] {
                auto* s = static_cast<AbstractStringValidator*>(v);
                number("___QUENROWabsStringDVlength", static_cast<long long>(s->getLength()));
                number("___QUENROWabsStringDVmaxLength", static_cast<long long>(s->getMaxLength()));
                number("___QUENROWabsStringDVminLength", static_cast<long long>(s->getMinLength()));
                number("___QUENROWabsStringDVenumInherited", 0);
                if (RefArrayVectorOf<XMLCh>* values = s->getEnumeration())
                    for (XMLSize_t i = 0; i < values->size(); ++i)
                        add("___QUENROWabsStringEnumVal", text(values->elementAt(i)));
            };
            switch (type) {
            case DatatypeValidator::String:
            case DatatypeValidator::Name:
            case DatatypeValidator::NCName:
            case DatatypeValidator::ID:
            case DatatypeValidator::IDREF:
            case DatatypeValidator::ENTITY:
                // The atomic text types write their white space facet a second time under this
                // key, in front of the string rows.
                number("___QUENROWstringDVwhitespace", v->getWSFacet());
                stringRows();
                break;
            case DatatypeValidator::AnyURI:
            case DatatypeValidator::QName:
            case DatatypeValidator::HexBinary:
            case DatatypeValidator::Base64Binary:
            case DatatypeValidator::NOTATION:
            case DatatypeValidator::List:
                stringRows();
                break;
            case DatatypeValidator::Float:
            case DatatypeValidator::Double:
            case DatatypeValidator::Decimal:
            case DatatypeValidator::Duration:
            case DatatypeValidator::DateTime:
            case DatatypeValidator::Date:
            case DatatypeValidator::Time:
            case DatatypeValidator::MonthDay:
            case DatatypeValidator::YearMonth:
            case DatatypeValidator::Year:
            case DatatypeValidator::Month:
            case DatatypeValidator::Day: {
                // The number and date types share this base class, which is what makes the
                // unchecked cast valid for each of the cases above.
                auto* n = static_cast<AbstractNumericFacetValidator*>(v);
                // A bound that is not set produces no row, unlike the lengths of the string types,
                // which are written in any case.
                auto bound = [&](const char* key, XMLNumber* value) {
                    if (value)
                        add(key, text(value->getRawData()));
                };
                bound("___QUENROWabsNumericDVmaxInc", n->getMaxInclusive());
                bound("___QUENROWabsNumericDVmaxExc", n->getMaxExclusive());
                bound("___QUENROWabsNumericDVminInc", n->getMinInclusive());
                bound("___QUENROWabsNumericDVminExc", n->getMinExclusive());
                if (RefVectorOf<XMLNumber>* values = n->getEnumeration())
                    for (XMLSize_t i = 0; i < values->size(); ++i)
                        add("___QUENROWabsNumericNumEnumVal", text(values->elementAt(i)->getRawData()));
                // The same enumeration in its textual form, written under its own key in addition
                // to the number values.
                if (const RefArrayVectorOf<XMLCh>* values = v->getEnumString())
                    for (XMLSize_t i = 0; i < values->size(); ++i)
                        add("___QUENROWabsNumericStrEnumVal", text(values->elementAt(i)));
                for (const char* key : { "___QUENROWabsNumericDVmaxIncInh", "___QUENROWabsNumericDVmaxExcInh",
                         "___QUENROWabsNumericDVminIncInh", "___QUENROWabsNumericDVminExcInh",
                         "___QUENROWabsNumericDVenumInh" })
                    number(key, 0);
                break;
            }
            case DatatypeValidator::Union: {
                auto* u = static_cast<UnionDatatypeValidator*>(v);
                if (RefVectorOf<DatatypeValidator>* members = u->getMemberTypeValidators())
                    for (XMLSize_t i = 0; i < members->size(); ++i)
                        facetRows(members->elementAt(i), rows);
                if (const RefArrayVectorOf<XMLCh>* values = u->getEnumString())
                    for (XMLSize_t i = 0; i < values->size(); ++i)
                        add("___QUENROWunionStrEnumVal", text(values->elementAt(i)));
                number("___QUENROWunionEnumInh", 0);
                break;
            }
            default:
                break;
            }
        }
    }

    // Describes an element by the top of its content model. With (b|c)* the ZeroOrMore node is
    // taken off and the kind is "Choice"; (b,c) gives "Seq"; (#PCDATA) has a leaf without a name
    // and gives plain "string". A single named child can hand its own type on to its parent.
    TypeInfo dtdElementType(DTDElementDecl* decl, ElementTable& table)
    {
        switch (decl->getModelType()) {
        case DTDElementDecl::Empty:
            return TypeInfo::of("string", "Empty");
        case DTDElementDecl::Any:
            return TypeInfo::of("string", "Any");
        case DTDElementDecl::Mixed_Simple:
        case DTDElementDecl::Children: {
            const ContentSpecNode* node = decl->getContentSpec();
            if (!node)
                return TypeInfo::of("string", "Unknown");
            const int top = node->getType() & 0x0f;
            // One occurrence node is taken off, so that (a,b)+ is described like (a,b). The child
            // is then tested for null again before its type is read.
            if (top == ContentSpecNode::ZeroOrOne || top == ContentSpecNode::ZeroOrMore
                || top == ContentSpecNode::OneOrMore)
                node = node->getFirst();
            if (!node)
                return TypeInfo::of("string", "Unknown");
            switch (node->getType() & 0x0f) {
            case ContentSpecNode::Choice:
                return TypeInfo::of("string", "Choice");
            case ContentSpecNode::Sequence:
                return TypeInfo::of("string", "Seq");
            case ContentSpecNode::Leaf: {
                const QName* name = node->getElement();
                const Bytes raw = name ? model.leafName(name) : Bytes();
                // The lookup sees only entries added so far, because the table is still being
                // filled. For content (b), an element takes over a copy of b's type if b is
                // already in the table; otherwise it is described as "Seq". The result thus
                // depends on the order in which the grammar hands out its elements.
                if (!raw.empty())
                    if (ElementEntry* entry = table.find(raw, -1))
                        return entry->type;
                if (decl->getModelType() == DTDElementDecl::Children)
                    return TypeInfo::of("string", "Seq");
                // Mixed content names no second kind: it is the data type.
                return TypeInfo::of("string");
            }
            default:
                return TypeInfo::of("string", "Unknown");
            }
        }
        default:
            return TypeInfo::of("string", "Unknown");
        }
    }

    // Covers complex types by their content model and simple types by their datatype validator. A
    // complex type counts first where there is one, since it carries the content node as well as
    // the validator of simple content.
    TypeInfo schemaElementType(SchemaElementDecl* decl)
    {
        ComplexTypeInfo* complex = decl->getComplexTypeInfo();
        switch (decl->getModelType()) {
        // The library also names element-only content that turned out
        // empty; it reads as empty content.
        case SchemaElementDecl::Empty:
        case SchemaElementDecl::ElementOnlyEmpty:
            return TypeInfo::of("string", "Empty");
        case SchemaElementDecl::Any:
            return TypeInfo::of("string", "Any");
        case SchemaElementDecl::Mixed_Simple:
        case SchemaElementDecl::Mixed_Complex:
        case SchemaElementDecl::Children: {
            const ContentSpecNode* node = complex ? complex->getContentSpec() : nullptr;
            if (!node)
                return TypeInfo::of("string", "Unknown");
            // No occurrence node is taken off here, unlike in dtdElementType: a top node that is
            // an occurrence, a leaf or an All group gives "Unknown".
            switch (node->getType() & 0x0f) {
            case ContentSpecNode::Choice:
                return TypeInfo::of("string", "Choice");
            case ContentSpecNode::Sequence:
                return TypeInfo::of("string", "Seq");
            default:
                return TypeInfo::of("string", "Unknown");
            }
        }
        case SchemaElementDecl::Simple:
            // An element with simple content and attributes has a complex type, and its validator
            // is kept there; an element of a plain simple type has it on the declaration. Either
            // may be null, which simpleType accepts.
            return simpleType(complex ? complex->getDatatypeValidator() : decl->getDatatypeValidator());
        default:
            return TypeInfo::of("string", "Unknown");
        }
    }

    static TypeInfo dtdAttributeType(const XMLAttDef& def)
    {
        // Indexed by the library's attribute type number, so the rows must stay in the order of
        // XMLAttDef::AttTypes. Type 9, Enumeration, picks data type "string" with kind
        // "Enumeration". The range test below has to follow the number of rows.
        static const char* const kTypes[][2] = { { "string", "CDATA" }, { "ID", "ID" }, { "IDREF", "IDREF" },
            { "IDREFS", "IDREFS" }, { "ENTITY", "ENTITY" }, { "ENTITIES", "ENTITIES" }, { "NMTOKEN", "NMTOKEN" },
            { "NMTOKENS", "NMTOKENS" }, { "NOTATION", "NOTATION" }, { "string", "Enumeration" }, { "string", "Simple" },
            { "string", "Any_Any" }, { "string", "Any_Other" }, { "string", "Any_List" } };
        const int type = def.getType();
        TypeInfo info = type >= 0 && type <= 13 ? TypeInfo::of(kTypes[type][0], kTypes[type][1])
                                                : TypeInfo::of("string", "Unknown");
        const Bytes values = text(def.getEnumeration());
        if (!values.empty()) {
            info.enumerated = true;
            size_t start = 0;
            // Runs one step past the last character so that the end closes the last value. For
            // "yes no", position 3 closes "yes" and sets start to 4, and position 6 closes "no". A
            // space at the very end adds no empty value, since i then equals start.
            for (size_t i = 0; i <= values.size(); ++i)
                if (i == values.size() || values[i] == ' ') {
                    if (i < values.size() || i > start)
                        info.enumeration.push_back(values.substr(start, i - start));
                    start = i + 1;
                }
        }
        return info;
    }

    // Makes the entry, then derives the dump line and the namespace prefix from it, and only then
    // gives it to the table. The order matters: after the move the entry can no longer be read
    // through this pointer.
    void addElement(ElementTable& table, XMLElementDecl* decl, bool schema, bool imported)
    {
        // Left out before anything is derived from it, so neither the dump nor the namespace list
        // mentions this element.
        if (!schema && text(decl->getFullName()) == kPlumbrae)
            return;
        auto entry = makeEntry(table, decl, schema, imported);
        if (dump) {
            // One line per element, ended by a carriage return alone. A DTD element book with the
            // content (title,author) gives "book: -1:(title,author)".
            const Bytes line
                = entry->name + ": " + std::to_string(entry->uri) + ":" + text(decl->getFormattedContentModel()) + "\r";
            dumpText += line;
        }
        if (!schema) {
            const size_t colon = entry->name.find(':');
            // A DTD knows prefixes only as part of the element name: "x:item" adds a row with
            // prefix "x", no URI and id 0. A name that starts with a colon has no prefix, and each
            // prefix is listed once. Schemas get their rows from namespaceRow instead.
            if (colon != Bytes::npos && colon > 0) {
                const Bytes prefix = entry->name.substr(0, colon);
                const bool known = std::any_of(model.m_namespaces.begin(), model.m_namespaces.end(),
                    [&](const NamespaceRow& row) { return row.prefix == prefix; });
                if (!known)
                    model.m_namespaces.push_back(NamespaceRow { Bytes(), prefix, 0 });
            }
        }
        table.add(std::move(entry));
    }

    // Builds an entry without storing it, which is why localEntry can use it as well. The table is
    // needed for a DTD, where dtdElementType looks up the child's type. The caller owns the
    // result.
    std::unique_ptr<ElementEntry> makeEntry(ElementTable& table, XMLElementDecl* decl, bool schema, bool imported)
    {
        auto entry = std::make_unique<ElementEntry>();
        if (schema) {
            // Schema elements are known by local name and URI id. DTD elements keep prefix and
            // name together and use -1 for the URI, so the two kinds of key do not mix.
            entry->name = text(decl->getBaseName());
            entry->uri = static_cast<qlong>(decl->getURI());
        } else {
            entry->name = text(decl->getFullName());
            entry->uri = -1;
        }
        // Both pointers lead into the grammar and are not owned. An entry must not be used after
        // its grammar is gone, which is why discard drops the table before the owner.
        entry->contentNode = decl->getContentSpec();
        entry->decl = decl;
        entry->schema = schema;
        entry->imported = imported;
        entry->type = schema ? schemaElementType(static_cast<SchemaElementDecl*>(decl))
                             : dtdElementType(static_cast<DTDElementDecl*>(decl), table);
        if (decl->hasAttDefs()) {
            XMLAttDefList& list = decl->getAttDefList();
            for (XMLSize_t i = 0; i < list.getAttDefCount(); ++i) {
                XMLAttDef& def = list.getAttDef(i);
                AttributeEntry attribute;
                if (schema) {
                    auto& schemaDef = static_cast<SchemaAttDef&>(def);
                    attribute.name = text(schemaDef.getAttName()->getLocalPart());
                    attribute.uri = static_cast<qlong>(schemaDef.getAttName()->getURI());
                    attribute.type = simpleType(schemaDef.getDatatypeValidator());
                } else {
                    attribute.name = text(def.getFullName());
                    attribute.type = dtdAttributeType(def);
                }
                // A default or a plain fixed value leaves the attribute optional; only the two
                // required forms make it mandatory.
                attribute.mandatory = def.getDefaultType() == XMLAttDef::Required
                    || def.getDefaultType() == XMLAttDef::Required_And_Fixed;
                // Insertion at the lower bound keeps the list ascending by name at each step.
                // Attributes that share a local name in different namespaces stay side by side,
                // the later one in front.
                auto at = std::lower_bound(entry->attributes.begin(), entry->attributes.end(), attribute.name,
                    [](const AttributeEntry& a, const Bytes& name) { return a.name < name; });
                entry->attributes.insert(at, std::move(attribute));
            }
        }
        return entry;
    }

    void namespaceRow(SchemaGrammar& grammar)
    {
        const Bytes uri = text(grammar.getTargetNamespace());
        if (uri.empty())
            return;
        NamespaceRow row;
        row.uri = uri;
        // Searched from the newest declaration back, so the last prefix bound to the URI wins:
        // after a and then b for the same URI, the row gets b. If none was declared, the row keeps
        // an empty prefix.
        for (auto it = model.m_prefixes.rbegin(); it != model.m_prefixes.rend(); ++it)
            if (it->second == uri) {
                row.prefix = it->first;
                break;
            }
        // The id comes from the scanner's own string pool, so it can be compared with the URI ids
        // in the element entries.
        row.uriId = static_cast<qlong>(model.m_scanner->getURIStringPool()->addOrFind(grammar.getTargetNamespace()));
        model.m_namespaces.push_back(row);
    }
};

Bytes ContentModelObject::leafName(const QName* leaf) const
{
    // Gives the local name alone; a caller that needs the namespace has to take the URI from the
    // leaf itself.
    if (m_schema)
        return text(leaf->getLocalPart());
    // Kept as the fallback for a leaf whose id finds no declaration, and returned when the lookup
    // throws.
    Bytes raw = text(leaf->getRawName());
    // The #PCDATA leaf has no name and no declaration.
    if (raw.empty() || !m_grammar)
        return raw;
    try {
        if (XMLElementDecl* decl = m_grammar->getElemDecl(leaf->getURI()))
            return text(decl->getFullName());
    } catch (...) {
        // Not a declaration id: the leaf's own name stands.
    }
    return raw;
}

// Needs a schema model whose table is already built, because m_grammar is cast to a schema grammar
// and m_table is dereferenced. The caller owns the entry; it does not join the table, so find and
// forEach do not reach it.
std::unique_ptr<ElementEntry> ContentModelObject::localEntry(XMLElementDecl* decl)
{
    TableBuilder builder { *this, nullptr, nullptr, Bytes() };
    builder.mainSchema = static_cast<SchemaGrammar*>(m_grammar);
    return builder.makeEntry(*m_table, decl, true, false);
}

// Turns the grammars of a finished parse into the table. m_grammar and m_schema have to be set
// before, and for a schema m_scanner and m_resolver too. The new table grows in a local variable
// and replaces m_table only at the end. A false result means that a substitution group names a
// member the table lacks, with the error text in parameter 2.
bool ContentModelObject::buildTable(Params& p, EXTfldval* dump)
{
    m_namespaces.clear();
    TableBuilder builder { *this, dump, nullptr, Bytes() };
    auto table = std::make_unique<ElementTable>();
    if (m_schema) {
        auto* main = static_cast<SchemaGrammar*>(m_grammar);
        builder.mainSchema = main;
        m_targetNamespace = domToBytes(domText(main->getTargetNamespace()));
        // The same pool numbers the element URIs, so settleRoot can pick the elements of the
        // target namespace by comparing ids.
        m_targetNamespaceId = static_cast<qlong>(m_scanner->getURIStringPool()->addOrFind(main->getTargetNamespace()));
        std::vector<SchemaGrammar*> grammars;
        RefHashTableOfEnumerator<Grammar> e = m_resolver->getGrammarEnumerator();
        while (e.hasMoreElements()) {
            Grammar& grammar = e.nextElement();
            if (grammar.getGrammarType() == Grammar::SchemaGrammarType)
                grammars.push_back(static_cast<SchemaGrammar*>(&grammar));
        }
        // The main grammar first, so that its entries do not depend on the
        // resolver's hashing; imported ones after it.
        std::stable_partition(grammars.begin(), grammars.end(), [&](SchemaGrammar* g) { return g == main; });
        for (SchemaGrammar* grammar : grammars) {
            RefHash3KeysIdPoolEnumerator<SchemaElementDecl> elements = grammar->getElemEnumerator();
            while (elements.hasMoreElements()) {
                SchemaElementDecl& decl = elements.nextElement();
                // Only top level declarations enter the table. Local ones could share name and URI
                // while differing in type, and the table could not tell them apart; localEntry
                // describes those one at a time.
                if (decl.getEnclosingScope() == Grammar::TOP_LEVEL_SCOPE)
                    builder.addElement(*table, &decl, true, grammar != main);
            }
            builder.namespaceRow(*grammar);
        }
        // Substitution groups.
        bool ok = true;
        Bytes failure;
        // The pointers are collected after the last grammar has been added, since a group member
        // may be declared in another grammar than its head. forEach hands out const references,
        // hence the cast; the entries themselves are not const.
        std::vector<ElementEntry*> entries;
        table->forEach([&](const ElementEntry& entry) { entries.push_back(const_cast<ElementEntry*>(&entry)); });
        for (ElementEntry* entry : entries) {
            for (SchemaGrammar* grammar : grammars) {
                RefHash2KeysTableOf<ElemVector>* groups = grammar->getValidSubstitutionGroups();
                if (!groups)
                    continue;
                const DomText local = bytesToDom(entry->name);
                ElemVector* members = groups->get(xml(local), static_cast<int>(entry->uri));
                for (XMLSize_t i = 0; members && i < members->size() && ok; ++i) {
                    SchemaElementDecl* member = members->elementAt(i);
                    ElementEntry* found
                        = table->find(domToBytes(domText(member->getBaseName())), static_cast<qlong>(member->getURI()));
                    if (!found) {
                        // The message names the missing member and then the head of its group.
                        // Clearing ok stops the member loop here and in the remaining rounds, so
                        // this first message is not replaced by a later one.
                        setModelError(p, 2, 8087, { domToBytes(domText(member->getBaseName())), entry->name });
                        ok = false;
                    } else if (std::find(entry->members.begin(), entry->members.end(), found) == entry->members.end()) {
                        // Several grammars can list the same group, and a member is kept once. The
                        // pointer stays valid when the table is moved into m_table, as only the
                        // table's owner changes.
                        entry->members.push_back(found);
                    }
                }
            }
        }
        // The table is put in place even when a member was missing, and the dump is written too;
        // the result alone tells the caller that the build failed.
        m_table = std::move(table);
        if (dump)
            dump->setChar(builder.dumpText.data(), static_cast<qlong>(builder.dumpText.size()));
        return ok;
    }
    // Removes what an earlier schema may have left, as a DTD has no target namespace.
    m_targetNamespace.clear();
    m_targetNamespaceId = -1;
    auto* grammar = static_cast<DTDGrammar*>(m_grammar);
    NameIdPoolEnumerator<DTDElementDecl> elements = grammar->getElemEnumerator();
    while (elements.hasMoreElements())
        builder.addElement(*table, &elements.nextElement(), false, false);
    m_table = std::move(table);
    if (dump)
        dump->setChar(builder.dumpText.data(), static_cast<qlong>(builder.dumpText.size()));
    return true;
}

namespace {

// Whether entry x is named in the content of entry y: some element leaf of
// y's content names x itself. (Telling elements apart by their content
// model node instead would make every element without content, EMPTY
// ones, count as named once any of them is.)
bool namedIn(const ContentModelObject& model, const ElementEntry& x, const ElementEntry& y, const ElementTable& table)
{
    // Compares entries by address, after looking up the leaf's name with the URI -1 of DTD
    // entries, so this serves DTD models only. A leaf without a name, such as #PCDATA, matches
    // nothing.
    std::vector<const QName*> leaves;
    contentLeaves(y.contentNode, leaves);
    for (const QName* leaf : leaves) {
        const Bytes name = model.leafName(leaf);
        if (!name.empty() && table.find(name, -1) == &x)
            return true;
    }
    return false;
}

} // namespace

// Needs the finished table, with its substitution groups for a schema. True means that one root is
// settled, either given by the caller or the only candidate. In the other cases the candidates are
// in parameter 3 and the error in parameter 2, so a caller can call again with a list of the one
// row it chose.
bool ContentModelObject::settleRoot(Params& p)
{
    EXTqlist given;
    // One row counts as the caller's choice and is taken without a lookup in the table. An empty
    // list or one with several rows is ignored and replaced by the candidates.
    if (paramList(p, 3, given) && given.rowCnt() == 1)
        return true;
    std::vector<Bytes> candidates;
    m_table->forEach([&](const ElementEntry& entry) {
        if (m_schema) {
            // A root must belong to the main schema's namespace and be declared at top level;
            // elements of imported namespaces drop out here.
            if (entry.uri != m_targetNamespaceId || !entry.isGlobal())
                return;
            // An abstract element cannot appear in a document itself, but a member of its
            // substitution group can stand in for it, so it stays a candidate when it has members.
            if (entry.isAbstract() && entry.members.empty())
                return;
            candidates.push_back(entry.name);
            return;
        }
        if (entry.imported || entry.name == "___Plumbrae")
            return;
        bool named = false;
        m_table->forEach([&](const ElementEntry& other) {
            // An element that names itself in its content can still be the root, hence the test
            // against entry. With book (title) and title (#PCDATA), title is named in book, which
            // leaves book as the single candidate. If a contains b and b contains a, no candidate
            // is left.
            if (!named && &other != &entry && other.contentNode && namedIn(*this, entry, other, *m_table))
                named = true;
        });
        if (!named)
            candidates.push_back(entry.name);
    });
    EXTqlist list(kListTypeOrdinary);
    listColumn(list, kFftCharacter, "elementName");
    for (const Bytes& name : candidates) {
        const qlong row = list.insertRow();
        if (row <= 0) {
            setModelError(p, 2, 8015);
            return false;
        }
        putBytes(list, row, 1, name);
    }
    // Set before the count is checked, so the caller sees the candidates in the failing case as
    // well.
    setListParam(p, 3, list);
    if (candidates.size() == 1)
        return true;
    // Reached with no candidate as well as with several; the number of rows in parameter 3 tells
    // the two apart.
    setModelError(p, 2, 8085);
    return false;
}

// Lists the names in the table's bucket order, not alphabetically. The table must exist; the
// wrapper in content_model.cpp checks hasModel before it calls this.
void ContentModelObject::getElementList(Params& p)
{
    EXTqlist list(kListTypeOrdinary);
    listColumn(list, kFftCharacter, "elementName");
    bool ok = true;
    m_table->forEach([&](const ElementEntry& entry) {
        // forEach cannot be left early, so after a failed row the remaining visits do nothing.
        if (!ok)
            return;
        const qlong row = list.insertRow();
        if (row <= 0) {
            ok = false;
            return;
        }
        putBytes(list, row, 1, entry.name);
    });
    // On failure the partly filled list is dropped and parameter 1 is left alone, so a caller does
    // not receive an incomplete list.
    if (!ok) {
        setModelError(p, 2, 8015);
        p.returnLong(0);
        return;
    }
    setListParam(p, 1, list);
    p.returnLong(1);
}

} // namespace quenrow
