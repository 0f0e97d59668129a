// The classes of the XML external as their groups of rows, in the order
// their tables are reported, and the one routing of property and method
// messages through them.

#include "class_rows.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace quenrow {

namespace {

using desktop::Listed;

// The rows of one class and the tables reported from them.
struct ClassVocabulary {
    std::vector<PropertyRow> properties;
    std::vector<MethodRow> methods;
    std::vector<ECOproperty> reportedProperties;
    std::vector<ECOmethodEvent> reportedMethods;
};

// Builds a class from groups of rows. A row whose id the class already has
// is left out, so a group can follow rows picked from it by id; a group
// added as not listed is answered but not reported.
template <class Row> class RowsBuilder {
public:
    explicit RowsBuilder(std::vector<Row>& rows)
        : m_rows(rows)
    {
    }

    RowsBuilder& add(std::span<const Row> group, std::optional<Listed> listed = std::nullopt)
    {
        for (const Row& row : group)
            append(row, listed);
        return *this;
    }

    RowsBuilder& pick(std::span<const Row> group, std::initializer_list<qlong> ids)
    {
        for (const qlong id : ids) {
            for (const Row& row : group) {
                if (idOf(row) == id)
                    append(row, std::nullopt);
            }
        }
        return *this;
    }

private:
    static qlong idOf(const PropertyRow& row) { return row.row.propertyId; }
    static qlong idOf(const MethodRow& row) { return row.row.id; }

    void append(const Row& row, std::optional<Listed> listed)
    {
        const qlong id = idOf(row);
        if (std::any_of(m_rows.begin(), m_rows.end(), [&](const Row& have) { return idOf(have) == id; }))
            return;
        m_rows.push_back(row);
        if (listed)
            m_rows.back().listed = *listed;
    }

    std::vector<Row>& m_rows;
};

using Properties = RowsBuilder<PropertyRow>;
using Methods = RowsBuilder<MethodRow>;

// What every node answers: its own rows first, then these.
void addNodeRows(ClassVocabulary& c, Listed changing)
{
    Properties(c.properties).add(nodeProperties()).add(nodeOutputEncodingProperty());
    Methods(c.methods).add(nodeReadingMethods()).add(nodeChangingMethods(), changing);
}

ClassVocabulary makeClass(qlong classId)
{
    ClassVocabulary c;
    Properties properties(c.properties);
    Methods methods(c.methods);
    switch (classId) {
    case kDocument:
        properties.add(documentProperties());
        methods.add(documentMethods());
        addNodeRows(c, Listed::Yes);
        methods.add(documentHiddenMethods());
        break;
    case kDocumentFragment:
    case kEntityReference:
        addNodeRows(c, Listed::Yes);
        break;
    case kDocumentType:
        properties.add(docTypeProperties());
        methods.add(docTypeMethods());
        addNodeRows(c, Listed::No);
        break;
    case kElement:
        properties.add(elementProperties());
        methods.add(elementMethods());
        addNodeRows(c, Listed::Yes);
        methods.add(elementHiddenMethods());
        break;
    case kAttribute:
        properties.add(attributeProperties());
        addNodeRows(c, Listed::Yes);
        break;
    case kProcessingInstruction:
        properties.add(processingInstructionProperties());
        addNodeRows(c, Listed::No);
        break;
    case kNotation:
        properties.add(notationProperties());
        addNodeRows(c, Listed::No);
        break;
    case kEntity:
        properties.add(entityProperties());
        addNodeRows(c, Listed::Yes);
        break;
    case kText:
        properties.add(characterDataProperties());
        methods.add(nodeReadingMethods()).add(textMethods());
        addNodeRows(c, Listed::No);
        break;
    case kComment:
    case kCDATASection:
        // $splittext is answered, with an error, but not announced.
        properties.add(characterDataProperties());
        methods.add(nodeReadingMethods()).add(textMethods(), Listed::No);
        addNodeRows(c, Listed::No);
        break;
    case kNodeList:
        properties.add(nodeListProperties());
        methods.add(nodeListMethods());
        break;
    case kNamedNodeMap:
        properties.add(namedMapProperties());
        methods.add(namedMapMethods());
        break;
    case kDocTypeDocument:
        // A document of its own kind: it announces its row methods and the
        // load and save of bytes, and answers no property.
        methods.add(docTypeDocumentMethods()).pick(documentMethods(), { 4110, 4112 });
        methods.add(documentMethods(), Listed::No).add(documentHiddenMethods(), Listed::No);
        methods.add(nodeReadingMethods(), Listed::No).add(nodeChangingMethods(), Listed::No);
        break;
    case kValidatingDocument:
        methods.pick(validatingDocumentMethods(), { 6800, 6803, 6804 }).pick(documentMethods(), { 4110, 4112 });
        methods.add(validatingDocumentMethods());
        methods.add(documentMethods(), Listed::No).add(documentHiddenMethods(), Listed::No);
        methods.add(nodeReadingMethods(), Listed::No).add(nodeChangingMethods(), Listed::No);
        break;
    case kContentModel:
        properties.add(contentModelProperties());
        methods.add(contentModelMethods());
        break;
    default:
        break;
    }
    for (const PropertyRow& row : c.properties) {
        if (row.listed == Listed::Yes)
            c.reportedProperties.push_back(row.row);
    }
    for (const MethodRow& row : c.methods) {
        if (row.listed == Listed::Yes)
            c.reportedMethods.push_back(row.row);
    }
    return c;
}

const ClassVocabulary& classOf(qlong classId)
{
    static const std::vector<ClassVocabulary> classes = [] {
        std::vector<ClassVocabulary> made;
        for (qlong id = kDocument; id <= kValidatingDocument; ++id)
            made.push_back(makeClass(id));
        return made;
    }();
    static const ClassVocabulary none;
    if (classId < kDocument || classId > kValidatingDocument)
        return none;
    return classes[static_cast<size_t>(classId - kDocument)];
}

} // namespace

std::span<const ECOproperty> reportedProperties(qlong classId)
{
    return classOf(classId).reportedProperties;
}

std::span<const ECOmethodEvent> reportedMethods(qlong classId)
{
    return classOf(classId).reportedMethods;
}

qlong answerPropertyMessage(DomObject& object, qulong message, Params& p)
{
    PropertyCall call { object, p };
    const std::span<const PropertyRow> rows = classOf(object.classId()).properties;
    return desktop::answerProperty(rows, call, message, p.eci()).value_or(0);
}

void runMethodCall(DomObject& object, Params& p)
{
    const std::span<const MethodRow> rows = classOf(object.classId()).methods;
    desktop::answerMethod<DomObject, Params&>(rows, object, p.id(), p);
}

} // namespace quenrow
