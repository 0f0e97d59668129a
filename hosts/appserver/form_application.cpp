#include "appserver/form_application.h"

#include "tulbmain/extres.h"
#include "tulbmain/fldval.h"
#include "tulbmain/tulb_protocol.h"
#include "vxhost/icon_page.h"

namespace appserver {

namespace {

// The columns of a form definition's attribute rows (1-based).
using namespace tulb_form;

constexpr int32_t kVariableScopeInstance = 2;

std::vector<uint8_t> bigEndian(const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> out;
    for (uint32_t value : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}

void put(ListRow& row, size_t column, ListCell cell)
{
    if (row.size() < column)
        row.resize(column);
    row[column - 1] = std::move(cell);
}

} // namespace

ListRow iconPagesRow()
{
    // An icon's mode cells follow it as unnamed entries.
    std::vector<ListRow> entries;
    for (const vxhost::HostIcon& icon : vxhost::kServerIcons)
        for (int mode = 0; mode < vxhost::kIconModes; ++mode)
            entries.push_back({ ListCell::of(mode == 0 ? icon.number : 0), ListCell::of(1) });
    const ListRow page { ListCell::of(1), ListCell::of(kIconPageModes | kIconPage16),
        ListCell::ofBinary(vxhost::iconPagePicture(vxhost::kServerIcons)), ListCell::ofList(entries), ListCell::of(1) };
    return { ListCell::of(kResultIconPages), ListCell::ofList({ page }) };
}

ListRow formObjectRow(const FormFieldLayout& field)
{
    ListRow attributes;
    put(attributes, kAttrVariable, ListCell::of(field.variable));
    put(attributes, kAttrLeft, ListCell::of(field.left));
    put(attributes, kAttrTop, ListCell::of(field.top));
    put(attributes, kAttrWidth, ListCell::of(field.width));
    put(attributes, kAttrHeight, ListCell::of(field.height));
    put(attributes, kAttrLibrary, ListCell::of(field.library));
    put(attributes, kAttrComponent, ListCell::of(field.component));
    if (field.borderType != 0)
        put(attributes, kAttrBorderType, ListCell::of(field.borderType));
    const auto colour = [&attributes](size_t column, std::optional<uint32_t> value) {
        if (value)
            put(attributes, column, ListCell::of(static_cast<int32_t>(*value)));
    };
    colour(kAttrForeColour, field.foreColour);
    colour(kAttrBackColour, field.backColour);
    colour(kAttrTextColour, field.textColour);
    if (field.backPattern)
        put(attributes, kAttrBackPattern, ListCell::of(*field.backPattern));
    if (field.font)
        put(attributes, kAttrFont,
            ListCell::of(static_cast<int32_t>((field.font->size << 16) + field.font->index - 1)));
    if (field.fontStyle)
        put(attributes, kAttrFontStyle, ListCell::of(*field.fontStyle));
    if (field.justification)
        put(attributes, kAttrJustification, ListCell::of(*field.justification));
    if (field.drag)
        put(attributes, kAttrDrag, ListCell::of(static_cast<int32_t>(*field.drag)));
    // Column 49: a row whose column 2 lists the events the server handles.
    std::vector<ListRow> events;
    for (int32_t event : field.events)
        events.push_back({ ListCell::of(event) });
    put(attributes, kAttrEvents,
        ListCell::ofList({ { ListCell::empty(), events.empty() ? ListCell::empty() : ListCell::ofList(events) } }));
    if (!field.storedProperties.empty()) {
        // A big-endian count and ids, then the values in the same order.
        std::vector<uint32_t> header { static_cast<uint32_t>(field.storedProperties.size()) };
        for (const auto& property : field.storedProperties)
            header.push_back(static_cast<uint32_t>(property.first));
        put(attributes, kAttrStoredProperties, ListCell::ofBinary(bigEndian(header)));
        size_t column = kAttrStoredProperties;
        for (const auto& property : field.storedProperties)
            put(attributes, ++column, property.second);
    }
    // The colour, pattern, font and drag columns a field gives are integer
    // columns, so that the integer 0 (black, the solid pattern, the first
    // font) reads back as a value and not as a gap; the other columns keep
    // each cell's own type.
    std::vector<std::pair<int32_t, std::string>> types;
    const auto typed = [&types](size_t column, bool given) {
        if (!given)
            return;
        if (types.size() < column)
            types.resize(column, { fftNone, "" });
        types[column - 1] = { fftInteger, "" };
    };
    typed(kAttrForeColour, field.foreColour.has_value());
    typed(kAttrBackColour, field.backColour.has_value());
    typed(kAttrBackPattern, field.backPattern.has_value());
    typed(kAttrTextColour, field.textColour.has_value());
    typed(kAttrFont, field.font.has_value());
    typed(kAttrFontStyle, field.fontStyle.has_value());
    typed(kAttrJustification, field.justification.has_value());
    typed(kAttrDrag, field.drag.has_value());
    return { ListCell::of(field.ident), ListCell::of(field.name), ListCell::empty(), ListCell::empty(),
        types.empty() ? ListCell::ofList({ attributes }) : ListCell::ofList(types, { attributes }) };
}

ListCell formDefinitionCell(const FormLayout& form)
{
    ListRow attributes;
    put(attributes, kFormLeft, ListCell::of(0));
    // The form's rectangle as the runtime reads it: right and bottom are
    // its last column and row.
    put(attributes, kFormRight, ListCell::of(form.width - 1));
    put(attributes, kFormTop, ListCell::of(0));
    put(attributes, kFormBottom, ListCell::of(form.height - 1));
    put(attributes, kFormStartField, ListCell::of(form.startField));
    std::vector<ListRow> objects;
    for (const FormFieldLayout& field : form.fields)
        objects.push_back(formObjectRow(field));
    ListRow definition { ListCell::empty(), ListCell::empty(), ListCell::ofList({ attributes }),
        ListCell::ofList(objects) };
    if (form.methodTable.kind != ListCell::Kind::Empty)
        definition.push_back(form.methodTable);
    return ListCell::ofList({ definition });
}

std::vector<ListRow> openFormRows(
    const FormLayout& form, int32_t session1, int32_t session2, const std::vector<std::string>& fonts)
{
    std::vector<ListRow> fontRows;
    fontRows.reserve(fonts.size());
    for (const std::string& font : fonts)
        fontRows.push_back({ ListCell::of(font) });
    ListRow values;
    // A number variable's column has the number type: a value a field
    // stores is kept as a number then (a number whose value is 125 stays a
    // number with decimal places, where a column without a type would take
    // it as an integer and the variable would become one). The other
    // columns keep each value's own type.
    std::vector<std::pair<int32_t, std::string>> valueColumns;
    std::vector<ListRow> definitions;
    for (const FormVariableLayout& variable : form.variables) {
        values.push_back(variable.value);
        valueColumns.emplace_back(variable.fieldType == fftNumber ? fftNumber : fftNone, variable.name);
        definitions.push_back(
            { ListCell::of(variable.name), ListCell::of(kVariableScopeInstance), ListCell::of(variable.fieldType) });
    }
    return {
        { ListCell::of(kResultSession), ListCell::of(session1), ListCell::of(session2) },
        iconPagesRow(),
        { ListCell::of(kResultFonts), ListCell::ofList(fontRows) },
        { ListCell::of(kResultForm), ListCell::of(form.formNumber), formDefinitionCell(form),
            values.empty() ? ListCell::empty() : ListCell::ofList(valueColumns, { values }),
            definitions.empty() ? ListCell::empty() : ListCell::ofList(definitions) },
    };
}

} // namespace appserver
