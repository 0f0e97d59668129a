#include "appserver/form_application.h"

#include "method_assembler.h"

#include "common/handle.h"
#include "tulbgui/bitmaps.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/extres.h"
#include "tulbmain/fldval.h"
#include "vx/win_gdi.h"

namespace appserver {

namespace {

// Attribute row columns of a field (1-based).
constexpr size_t kAttrVariable = 3;
constexpr size_t kAttrLeft = 4;
constexpr size_t kAttrTop = 5;
constexpr size_t kAttrWidth = 6;
constexpr size_t kAttrHeight = 7;
constexpr size_t kAttrLibrary = 45;
constexpr size_t kAttrComponent = 46;
constexpr size_t kAttrEvents = 49;
constexpr size_t kAttrStoredProperties = 101;
constexpr size_t kAttrBorderType = 42;

// Form attribute row columns.
constexpr size_t kFormLeft = 8;
constexpr size_t kFormRight = 9;
constexpr size_t kFormTop = 10;
constexpr size_t kFormBottom = 11;
constexpr size_t kFormStartField = 20;

// Result and request rows.
constexpr int32_t kRowSession = 1;
constexpr int32_t kRowForm = 4;
constexpr int32_t kRowIconPages = 7;
constexpr int32_t kRowCoreData = 28;
constexpr int32_t kRowFonts = 8;
constexpr int32_t kRowProperty = 10;
constexpr int32_t kRowRefresh = 11;
constexpr int32_t kRowEvent = 16;
constexpr int32_t kRowVariable = 18;
constexpr int32_t kRowMessage = 20;

constexpr uint16_t kConnect = 1;
constexpr uint16_t kEvent = 5;
constexpr int32_t kVariableScopeInstance = 2;
// The click event: the field lists it as -5, row 16 carries its number.
constexpr int32_t kEventClick = -5;

// Field numbers of the demo form.
constexpr int32_t kNameField = 1;
constexpr int32_t kSendField = 3;
constexpr int32_t kGreetingField = 4;
constexpr int32_t kBorderSunken = 2;
constexpr int32_t kPropertyText = -444;
constexpr int32_t kPropertyBackColour = -416;
constexpr int32_t kPropertyBackPattern = -417;
constexpr int32_t kPropertyForeColour = -464;
constexpr int32_t kPropertyTextColour = -721;
// System colours: the field default (buttons and boxes take the button
// face for it) and the window text.
constexpr uint32_t kColourDefault = 0x80000031;
constexpr uint32_t kColourWindowText = 0x80000008;
// Entry fields in a pale blue (0x00BBGGRR), so that an empty one shows on
// the white form.
constexpr uint32_t kColourEntry = 0x00FFF0E6;
constexpr int32_t kPatternSolid = 1;

ListCell colour(uint32_t value)
{
    return ListCell::of(static_cast<int32_t>(value));
}

// The colours every field is stored with, and a text.
std::vector<std::pair<int32_t, ListCell>> storedLook(uint32_t back, const char* text = nullptr)
{
    std::vector<std::pair<int32_t, ListCell>> out {
        { kPropertyBackPattern, ListCell::of(kPatternSolid) },
        { kPropertyBackColour, colour(back) },
        { kPropertyForeColour, colour(kColourWindowText) },
        { kPropertyTextColour, colour(kColourWindowText) },
    };
    if (text)
        out.push_back({ kPropertyText, ListCell::of(text) });
    return out;
}

void put(ListRow& row, size_t column, ListCell cell)
{
    if (row.size() < column)
        row.resize(column);
    row[column - 1] = std::move(cell);
}

std::vector<uint8_t> bigEndian(const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> out;
    for (uint32_t value : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}

std::string textOf(const ListCell& cell)
{
    if (cell.kind == ListCell::Kind::Character)
        return cell.text;
    if (cell.kind == ListCell::Kind::Integer)
        return std::to_string(cell.integer);
    return {};
}

bool isTrue(const ListCell& cell)
{
    if (const auto value = cell.asInteger())
        return *value != 0;
    if (cell.kind == ListCell::Kind::Number)
        return cell.number != 0;
    if (cell.kind == ListCell::Kind::Character)
        return cell.text == "1" || cell.text == "kTrue" || cell.text == "true";
    return false;
}

// The icon page: 16-pixel icons, each followed by its mode cells (off, on,
// pressed, pressed and on).
constexpr int32_t kPageModes = 0x01;
constexpr int32_t kPage16 = 0x02;
constexpr int kModes = 4;

void fillRect(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect { left, top, right, bottom };
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// One cell of our own drawing: a square box with a cross when on (check
// images) or a round one with a dot (radio), grey inside when pressed.
void drawCell(HDC dc, int x, bool radio, bool on, bool pressed)
{
    const COLORREF inside = pressed ? RGB(200, 200, 200) : RGB(255, 255, 255);
    if (radio) {
        HBRUSH brush = CreateSolidBrush(inside);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Ellipse(dc, x + 2, 2, x + 14, 14);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(brush);
        if (on)
            fillRect(dc, x + 6, 6, x + 10, 10, RGB(0, 0, 0));
        return;
    }
    fillRect(dc, x + 2, 2, x + 14, 14, RGB(0, 0, 0));
    fillRect(dc, x + 3, 3, x + 13, 13, inside);
    if (on)
        for (int i = 0; i < 8; ++i) {
            fillRect(dc, x + 4 + i, 4 + i, x + 5 + i, 5 + i, RGB(0, 0, 0));
            fillRect(dc, x + 11 - i, 4 + i, x + 12 - i, 5 + i, RGB(0, 0, 0));
        }
}

// The page's picture in the shared colour format.
std::vector<uint8_t> iconPagePicture(const std::vector<bool>& radios)
{
    const int width = static_cast<int>(16 * kModes * radios.size());
    HDC dc = CreateCompatibleDC(nullptr);
    void* bitmap = GDIcreateBitmap(width, 16, 32, nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    fillRect(dc, 0, 0, width, 16, RGB(255, 255, 255));
    for (size_t icon = 0; icon < radios.size(); ++icon)
        for (int mode = 0; mode < kModes; ++mode)
            drawCell(dc, static_cast<int>(16 * (icon * kModes + static_cast<size_t>(mode))), radios[icon],
                (mode & 1) != 0, (mode & 2) != 0);
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    std::vector<uint8_t> bytes;
    HPIXMAP map = GDIbitmapToPIXMAP(bitmap);
    qHandleInfo* picture = nullptr;
    if (map && GDIpixmapToColorShared(map, picture, qfalse) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    GDIdeleteBitmap(bitmap);
    return bytes;
}

} // namespace

ListRow iconPagesRow()
{
    // The check images 200 and 206 and the radio image 202 of the fields.
    const struct {
        int32_t number;
        bool radio;
    } icons[] = { { 200, false }, { 202, true }, { 206, false } };
    std::vector<bool> radios;
    std::vector<ListRow> entries;
    for (const auto& icon : icons) {
        radios.push_back(icon.radio);
        // An icon's mode cells follow it as unnamed entries.
        for (int mode = 0; mode < kModes; ++mode)
            entries.push_back({ ListCell::of(mode == 0 ? icon.number : 0), ListCell::of(1) });
    }
    const ListRow page { ListCell::of(1), ListCell::of(kPageModes | kPage16),
        ListCell::ofBinary(iconPagePicture(radios)), ListCell::ofList(entries), ListCell::of(1) };
    return { ListCell::of(kRowIconPages), ListCell::ofList({ page }) };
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
    return { ListCell::of(field.ident), ListCell::of(field.name), ListCell::empty(), ListCell::empty(),
        ListCell::ofList({ attributes }) };
}

ListCell formDefinitionCell(const FormLayout& form)
{
    ListRow attributes;
    put(attributes, kFormLeft, ListCell::of(0));
    put(attributes, kFormRight, ListCell::of(form.width));
    put(attributes, kFormTop, ListCell::of(0));
    put(attributes, kFormBottom, ListCell::of(form.height));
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

std::vector<ListRow> openFormRows(const FormLayout& form, int32_t session1, int32_t session2,
    const std::vector<std::string>& fonts)
{
    std::vector<ListRow> fontRows;
    for (const std::string& font : fonts)
        fontRows.push_back({ ListCell::of(font) });
    ListRow values;
    std::vector<ListRow> definitions;
    for (const FormVariableLayout& variable : form.variables) {
        values.push_back(variable.value);
        definitions.push_back(
            { ListCell::of(variable.name), ListCell::of(kVariableScopeInstance), ListCell::of(variable.fieldType) });
    }
    return {
        { ListCell::of(kRowSession), ListCell::of(session1), ListCell::of(session2) },
        iconPagesRow(),
        { ListCell::of(kRowFonts), ListCell::ofList(fontRows) },
        { ListCell::of(kRowForm), ListCell::of(form.formNumber), formDefinitionCell(form),
            values.empty() ? ListCell::empty() : ListCell::ofList({ values }),
            definitions.empty() ? ListCell::empty() : ListCell::ofList(definitions) },
    };
}

FormLayout DemoApplication::form()
{
    FormLayout form;
    form.formNumber = 1;
    form.width = 460;
    form.height = 220;
    form.startField = kNameField;
    form.fields = {
        { 11, "name", "wobrel", "Single Line Edit", "Name", 20, 20, 200, 24, storedLook(kColourEntry), {},
            kBorderSunken },
        { 12, "agree", "wobrel", "Check Box", "Agree", 20, 60, 200, 24, storedLook(kColourDefault, "I agree"), {} },
        { 13, "send", "wobrel", "Push Button", "", 20, 100, 120, 30, storedLook(kColourDefault, "Send"),
            { kEventClick } },
        { 14, "greeting", "wobrel", "Single Line Edit", "Greeting", 20, 150, 420, 24, storedLook(kColourEntry),
            {}, kBorderSunken },
        { 15, "colour", "wobrel", "Radio Group", "Colour", 250, 20, 90, 72,
            storedLook(kColourDefault, "Red,Green,Blue"), {} },
        { 16, "logo", "wobrel", "Picture", "Logo", 360, 20, 80, 72, storedLook(kColourDefault), {} },
        { 17, "sum", "wobrel", "Push Button", "", 250, 100, 120, 30, storedLook(kColourDefault, "Sum 1 to 5"),
            { kEventClick } },
    };
    // The Sum button's click runs on the client: its event method (300)
    // sums 1 to 5 and shows the sum in a box; the server never hears of it.
    const methodasm::Assembly sum = methodasm::assembleMethod("On 5\n"
                                                              "Calculate L1 as 0\n"
                                                              "For L2 from 1 to 5\n"
                                                              "Calculate L1 as L1 + L2\n"
                                                              "End for\n"
                                                              "OK message L1 title 'Sum of 1 to 5'\n");
    const ListRow local { ListCell::of(static_cast<int32_t>(fftInteger) << 16) };
    const ListRow sumMethod { ListCell::of("$event"), ListCell::empty(), ListCell::ofBinary(sum.bytes),
        ListCell::ofList({ local, local }), ListCell::empty(), ListCell::empty(), ListCell::of(300), ListCell::of(0),
        ListCell::of(300), ListCell::of(0) };
    // Line n + 1 for field n: only field 7 (the Sum button) has a method.
    std::vector<ListRow> table(8, ListRow { ListCell::of(0), ListCell::of(0), ListCell::ofList({}) });
    table[7][2] = ListCell::ofList({ sumMethod });
    form.methodTable = ListCell::ofList(table);
    form.variables = {
        { "Name", fftCharacter, ListCell::of("") },
        { "Agree", fftInteger, ListCell::of(0) },
        { "Greeting", fftCharacter, ListCell::of("") },
        { "Colour", fftInteger, ListCell::of(0) },
        { "Logo", fftBinary, ListCell::ofBinary(logoPicture()) },
    };
    return form;
}

std::string DemoApplication::greeting(const std::string& name, bool agreed)
{
    return "Hello " + (name.empty() ? std::string("stranger") : name) + (agreed ? ", you agreed" : ", you did not agree");
}

std::string DemoApplication::greeting(const std::string& name, bool agreed, int32_t colour)
{
    static const char* const names[] = { "red", "green", "blue" };
    const std::string chosen = colour >= 0 && colour <= 2 ? names[colour] : "no colour";
    return greeting(name, agreed) + ", you chose " + chosen;
}

std::vector<uint8_t> DemoApplication::logoPicture()
{
    // A sun over a sea, 64 pixels square.
    constexpr int kSize = 64;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bitmap = GDIcreateBitmap(kSize, kSize, 32, nullptr);
    void* previous = GDIselectBitmap(dc, bitmap);
    fillRect(dc, 0, 0, kSize, kSize, RGB(200, 225, 255));
    fillRect(dc, 0, 40, kSize, kSize, RGB(40, 90, 200));
    HBRUSH sun = CreateSolidBrush(RGB(255, 200, 0));
    HGDIOBJ oldBrush = SelectObject(dc, sun);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, 18, 12, 46, 40);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(sun);
    GDIselectBitmap(dc, previous);
    DeleteDC(dc);
    std::vector<uint8_t> bytes;
    HPIXMAP map = GDIbitmapToPIXMAP(bitmap);
    qHandleInfo* picture = nullptr;
    if (map && GDIpixmapToColorShared(map, picture, qfalse) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    GDIdeleteBitmap(bitmap);
    return bytes;
}

ScriptedResponse DemoApplication::respond(const LoggedRequest& request)
{
    const uint16_t type = request.frame.messageType;
    if (!request.list)
        return ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});
    std::lock_guard guard(m_lock);
    if (type == kConnect) {
        // The core data (row 28) goes first: client methods wait for it.
        std::vector<ListRow> rows = openFormRows(form(), 5, 6, { "Liberation Sans", "DejaVu Sans" });
        rows.insert(rows.begin() + 1,
            { ListCell::of(kRowCoreData), ListCell::of(1), ListCell::empty(), ListCell::empty(),
                ListCell::ofList({ { ListCell::ofList({}), ListCell::ofList({}), ListCell::ofList({}) } }) });
        return ScriptedResponse::rows(kConnect + 1, rows);
    }
    if (type != kEvent)
        return ScriptedResponse::rows(static_cast<uint16_t>(type + 1), {});

    const FormLayout shape = form();
    bool clicked = false;
    for (const ListRow& row : request.list->rows) {
        if (row.empty() || row[0].kind != ListCell::Kind::Integer)
            continue;
        if (row[0].integer == kRowVariable && row.size() >= 4) {
            // The variable by name, or by its column number among the
            // form's variables.
            std::string name = row[2].kind == ListCell::Kind::Character ? row[2].text : std::string();
            if (name.empty() && row[2].kind == ListCell::Kind::Integer && row[2].integer >= 1
                && static_cast<size_t>(row[2].integer) <= shape.variables.size())
                name = shape.variables[static_cast<size_t>(row[2].integer) - 1].name;
            if (name == "Name")
                m_name = textOf(row[3]);
            else if (name == "Agree")
                m_agreed = isTrue(row[3]);
            else if (name == "Colour" && row[3].asInteger())
                m_colour = *row[3].asInteger();
        } else if (row[0].integer == kRowEvent && row.size() >= 4 && row[2].kind == ListCell::Kind::Integer
                   && row[2].integer == kSendField && row[3].integer == -kEventClick) {
            clicked = true;
        }
    }
    if (!clicked)
        return ScriptedResponse::rows(kEvent + 1, {});
    const std::string text = greeting(m_name, m_agreed, m_colour);
    return ScriptedResponse::rows(kEvent + 1,
        {
            { ListCell::of(kRowVariable), ListCell::of(shape.formNumber), ListCell::of("Greeting"),
                ListCell::of(text) },
            { ListCell::of(kRowRefresh), ListCell::of(shape.formNumber), ListCell::of(kGreetingField),
                ListCell::of(1), ListCell::of(1) },
            { ListCell::of(kRowProperty), ListCell::of(shape.formNumber), ListCell::of(kSendField),
                ListCell::of(-kPropertyText), ListCell::of("Sent") },
            // c3 titles the box; without one the client's box has the
            // system's caption for an untitled box, "Error".
            { ListCell::of(kRowMessage), ListCell::of(text), ListCell::of("Greeting") },
        });
}

} // namespace appserver
