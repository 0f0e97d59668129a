#pragma once

// Form definitions as result rows, and a small form application that the
// peer can serve: the connect request opens its form, a click on its push
// button is answered with rows that change a variable, show it, set a
// property and show a text.

#include "appserver/app_server.h"
#include "appserver/result_list.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace appserver {

// A form field: a component of a library, placed on the form, bound to an
// instance variable (empty for none), with stored component properties
// (id and value; built-in ones such as colours by their negative ids) and
// the events the server wants to hear of.
struct FormFieldLayout {
    int32_t ident = 0;
    std::string name;
    std::string library;
    std::string component;
    std::string variable;
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::pair<int32_t, ListCell>> storedProperties;
    std::vector<int32_t> events;
    // The window border's type (column 42; 0 none, 2 sunken).
    int32_t borderType = 0;
    // The object's own colours and background pattern (columns 14, 15, 32
    // and 20); none leaves the column empty and the field default applies.
    std::optional<uint32_t> foreColour = std::nullopt;
    std::optional<uint32_t> backColour = std::nullopt;
    std::optional<uint32_t> textColour = std::nullopt;
    std::optional<int32_t> backPattern = std::nullopt;
    // The object's font (column 16: the index in the session's fonts list,
    // from 1, less one in the low 16 bits, the size above), font style
    // (column 17) and text justification (column 18: 0 left, 1 right, 2
    // centre); none leaves the column empty.
    struct Font {
        int32_t index = 1;
        int32_t size = 0;
    };
    std::optional<Font> font = std::nullopt;
    std::optional<int32_t> fontStyle = std::nullopt;
    std::optional<int32_t> justification = std::nullopt;
    // The object's drag settings (column 34): the drag flags in bits 0-23
    // (bit 14: drops are accepted), the drag setting in bits 24-27 and the
    // drag mode in bits 28-31; none leaves the column empty (no dragging).
    std::optional<uint32_t> drag = std::nullopt;
};

// An instance variable: name, type (the value library's field type) and
// its first value.
struct FormVariableLayout {
    std::string name;
    int32_t fieldType = 0;
    ListCell value;
};

struct FormLayout {
    int32_t formNumber = 1;
    int32_t width = 0, height = 0;
    int32_t startField = 1; // field numbers run 1..n in the order given
    std::vector<FormFieldLayout> fields;
    std::vector<FormVariableLayout> variables;
    // The client methods (the definition's column 5): line n + 1 for the
    // field numbered n, line 1 the form's own; empty for none.
    ListCell methodTable;
};

// The object row of one field: ident, name, unused cells, and its
// attribute row (variable, rectangle, library, component, events and the
// stored properties from column 101).
ListRow formObjectRow(const FormFieldLayout& field);
// Row 4's definition cell: a one-row list whose column 3 is the form's
// attribute row, column 4 its object rows and column 5 its method table.
ListCell formDefinitionCell(const FormLayout& form);
// Row 7 with an icon page of our own drawing: the icons that fields name
// by default (vxhost::kServerIcons: the check images 200 and 206, the radio
// image 202, the tree list's box 613, node icon 620, element and attribute
// icons 2171 and 2172), 16 pixels, each with its four mode cells.
ListRow iconPagesRow();
// Rows that open the form: 1 (session numbers), 7 (the icon page), 8
// (fonts) and 4 (the form with its variable values and definitions).
std::vector<ListRow> openFormRows(
    const FormLayout& form, int32_t session1, int32_t session2, const std::vector<std::string>& fonts);

// The demo application: five forms, reached through the tab bar along the
// bottom of each (a click on a tab opens its form, or brings it to the
// front when it is open). The first has an entry field bound to Name, a
// check box bound to Agree, a radio group bound to Colour, a picture bound
// to Logo and a push button; its click (row 16, event -5) is answered with
// rows 18 (Greeting set from the Name, Agree and Colour sent with the
// request), 11 (the greeting field shows it), 10 (the button's text
// becomes "Sent") and 20 (a message). Forms 2 and 3 show a data grid, a
// heading list sorted by the server when a heading is clicked, a combo box
// over a named list, masked entry and a tree list, with client methods;
// form 4 a JPEG, a fading picture and a movie; form 5 a report.
// The variables' values are kept between requests (the client sends only
// what changed). Its respond() is a DefaultResponder; calls are serialised.
class DemoApplication {
public:
    // The demo is a Unicode server, as a current server is: every text it
    // reads and writes, and its report's, is UTF-8, so text in any script
    // goes to the server and back whole. The pages that open it say so
    // (the page parameter VodirEdirideRedude=1), and the server that runs
    // it reads requests so (AppServer::setTextEncoding).
    static constexpr TextEncoding kTextEncoding = TextEncoding::Unicode;

    // The first form, and form `number` (1 to 5).
    static FormLayout form();
    static FormLayout form(int32_t number);
    // The answer to one request of the client.
    ScriptedResponse respond(const LoggedRequest& request);
    // The greeting for a name and a ticked or clear box, and with the
    // colour chosen in the radio group (0 red, 1 green, 2 blue).
    static std::string greeting(const std::string& name, bool agreed);
    static std::string greeting(const std::string& name, bool agreed, int32_t colour);
    // The picture the picture field shows: our own drawing, in the shared
    // colour format.
    static std::vector<uint8_t> logoPicture();
    // The report form 5 previews and prints: the printing control's report
    // data of the orders.
    static std::vector<uint8_t> report();

private:
    // Appends the rows that show form `number`.
    void showForm(int32_t number, std::vector<ListRow>& answer);

    std::mutex m_lock;
    std::string m_name;
    bool m_agreed = false;
    int32_t m_colour = 0;
    bool m_night = false; // the fading picture shows the night
    std::vector<int32_t> m_open; // the forms the client has open
};

} // namespace appserver
