// pallisk's entry procedure: the data grid library. Only the data grid
// (1062) is offered to forms; the string grid (1063) exists as its base.
// The standard entry answers the library and table queries from the
// description below and the library's string table; construct makes the
// grid of the window, destruct takes it back; the desktop designer's column
// inspector (0x2B0000 to 0x2D0000) works on the grid's stored layout list
// and headings; every other message goes to the window's grid.

#include <iterator>
#include <new>
#include <optional>

#include "component_common.h"
#include "component_entry.h"
#include "component_tables.h"
#include "data_grid_field.h"
#include "tulbgui/window.h"
#include "tulbmain/component_events.h"
#include "tulbmain/component_properties.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extcomp.h"

namespace fields {

namespace {

using namespace components;

constexpr qshort kLibraryNameText = 1001;
constexpr qshort kStoreGroupText = 3000;
constexpr qshort kIcon = 1;

// The library's seven common rows.
ECOproperty g_commonProperties[] = {
    propertyRow(kPropFont, 4000), // $font
    propertyRow(kPropFontSize, 4001), // $fontsize
    propertyRow(kPropFontStyle, 4002), // $fontstyle
    propertyRow(kPropFieldStyle, 4003), // $fieldstyle
    propertyRow(kPropTextColor, 4004), // $textcolor
    propertyRow(kPropForeColor, 4005), // $forecolor
    propertyRow(kPropCursor, 4006), // $cursor
};

ECOmethodParam g_cellChangedParams[]
    = { { 10000, kTypeInteger, 0, 0 }, { 10001, kTypeInteger, 0, 0 }, { 10002, kTypeCharacter, 0, 0 } };
ECOmethodParam g_fixedClickParams[] = { { 10000, kTypeInteger, 0, 0 }, { 10001, kTypeInteger, 0, 0 } };
ECOmethodParam g_cellChangingParams[]
    = { { 10000, kTypeInteger, 0, 0 }, { 10001, kTypeInteger, 0, 0 }, { 10002, kTypeCharacter, 0, 0 },
          { 10003, kTypeCharacter, 0, 0 }, { 10004, kTypeInteger, 0, 0 }, { 10005, kTypeInteger, 0, 0 } };
ECOmethodParam g_clickParams[] = { { 10002, kTypeCharacter, 0, 0 }, { 10006, kTypeInteger, 0, 0 } };
// The fourth number in each row is the length of the parameter array named after it (3, 2, 6, 2,
// 2), so an array and its count have to change together. The click and double click rows share one
// array, so a parameter added there appears in both events.
ECOmethodEvent g_events[] = {
    { 1, 9000, 0, 3, g_cellChangedParams, 0, 0 },
    { 2, 9001, 0, 2, g_fixedClickParams, 0, 0 },
    { 3, 9002, 0, 6, g_cellChangingParams, 0, 0 },
    { kEventClick, 0, 0, 2, g_clickParams, 0, 0 },
    { kEventDoubleClick, 0, 0, 2, g_clickParams, 0, 0 },
};

// The column the desktop designer's inspector shows (1-based).
qlong g_inspectorColumn = 1;

// The string grid is never offered to forms, but its tables are the grid's;
// events and the icon are the data grid's only.
ObjectTables describeGrid(qlong id)
{
    ObjectTables object;
    object.objectId = id;
    object.commonProperties = g_commonProperties;
    object.properties = gridProperties();
    if (id == kDataGridId) {
        object.events = g_events;
        object.iconId = kIcon;
    }
    return object;
}

// Has to stay above g_library: both are initialised at load time in the order they are defined
// here, and describeLibrary reads this array.
const ObjectTables g_objects[] = { describeGrid(kDataGridId), describeGrid(kStringGridId) };

// Only the data grid is offered to forms.
LibraryDescription describeLibrary()
{
    LibraryDescription library
        = describeObjectsLibrary(kLibraryNameText, kStoreGroupText, kComponentKind, kDataGridId, g_objects);
    library.firstConstantText = 20000;
    library.lastConstantText = 20005;
    return library;
}

const LibraryDescription g_library = describeLibrary();

// The data grid makes its panes and editors before it attaches.
qlong construct(HWND window, EXTCompInfo* info)
{
    // Without info, or for an id other than the data grid's, no object is made and the answer is
    // 1.
    if (!info || info->compId != kDataGridId)
        return 1;
    // The nothrow form yields null when memory runs out, and installField receives that null. The
    // cast in the callback relies on the object handed back being the DataGridField made here.
    return installField(new (std::nothrow) DataGridField(window), window, info,
        [](FieldObject& grid) { static_cast<DataGridField&>(grid).afterConstruct(); });
}

// The layout list's column for a column property of the inspector.
qshort layoutColumnOf(qlong id)
{
    // 0 stands for a property that has no column in the layout list. The heading is such a
    // property: it lives in the grid's heading text, so inspector handles it before it looks at
    // this result.
    switch (id) {
    case kPropHeaderTextColor:
        return 13;
    case kPropHeaderBackColor:
        return 12;
    case kPropColumnListColumn:
        return 10;
    case kPropColumnWidth:
        return 3;
    case kPropColumnTextColor:
        return 9;
    case kPropColumnBackColor:
        return 8;
    case kPropColumnEditable:
        return 7;
    case kPropColumnListName:
        return 6;
    case kPropColumnEditorKind:
        return 5;
    case kPropColumnAlign:
        return 4;
    default:
        return 0;
    }
}

// The layout row of the inspector column, or 0.
qlong layoutRowOf(EXTqlist& list, qlong column)
{
    // Rows count from 1, which leaves 0 free to mean "not found". A row matches when its column 1
    // holds 2 and its column 2 holds the zero-based grid column; the first match wins, and rows
    // whose cells can't be read are passed over.
    for (qlong r = 1; r <= list.rowCnt(); ++r) {
        EXTfldval kind;
        EXTfldval index;
        if (list.getColVal(r, 1, kind) && list.getColVal(r, 2, index) && kind.getLong() == 2
            && index.getLong() == column)
            return r;
    }
    return 0;
}

// Answers the three inspector messages: may the property be edited, assign it, and, as the final
// case, read it. An assignment or read returns 1 when carried out and 0 otherwise.
qlong inspector(DataGridField& grid, qlong message, EXTCompInfo* info)
{
    const qlong id = info && info->params ? info->params->id : 0;
    const qshort layoutColumn = layoutColumnOf(id);
    if (message == kMsgInspectorCanEdit) {
        // Heading and active have no layout column, so they are named separately. Nothing is
        // editable while columnLayoutOn() holds.
        const bool columnProperty = layoutColumn != 0 || id == kPropColumnHeading || id == kPropColumnActive;
        return columnProperty && !grid.columnLayoutOn() ? 1 : 0;
    }
    if (message == kMsgInspectorAssign) {
        tag_EXTParamInfo* param = ECOfindParamNum(info, 1);
        if (!param || !param->value)
            return 0;
        EXTfldval value(param->value);
        if (id == kPropDesignColumn) {
            // The chosen column is one value for the whole library, not one per grid, and later
            // inspector messages work on it.
            g_inspectorColumn = std::max<qlong>(0, value.getLong());
            // A new current column changes what the per-column properties show, so each is
            // refreshed. A property added to layoutColumnOf belongs in this list too.
            for (const qshort changed : { kPropColumnListColumn, kPropColumnTextColor, kPropColumnBackColor,
                     kPropColumnEditable, kPropColumnEditorKind, kPropColumnListName, kPropHeaderBackColor,
                     kPropHeaderTextColor, kPropColumnAlign, kPropColumnActive, kPropColumnHeading, kPropColumnWidth })
                ECOupdatePropInsp(grid.window(), changed);
            return 1;
        }
        if (id == kPropColumnHeading) {
            std::u32string text = grid.headingsText();
            std::vector<std::u32string> lines;
            size_t from = 0;
            // The text itself never changes here, so the condition only keeps an empty text from
            // giving one empty heading; the loop ends at the break. "A,,B" gives three pieces, the
            // middle one empty, and a closing comma gives a last empty piece.
            while (!text.empty()) {
                const size_t comma = text.find(U',', from);
                lines.push_back(text.substr(from, comma == std::u32string::npos ? std::u32string::npos : comma - from));
                if (comma == std::u32string::npos)
                    break;
                from = comma + 1;
            }
            // Only an existing heading can be replaced: with "A,B" and column 3 the assignment
            // returns 0 and the text stays as it was.
            if (g_inspectorColumn < 1 || static_cast<size_t>(g_inspectorColumn) > lines.size())
                return 0;
            // With "A,B,C", column 2 and the value X, the text joined below is "A,X,C".
            lines[static_cast<size_t>(g_inspectorColumn - 1)] = valueText(value);
            std::u32string joined;
            for (size_t i = 0; i < lines.size(); ++i)
                joined += (i ? U"," : U"") + lines[i];
            grid.setHeadings(joined);
            grid.redraw();
            return 1;
        }
        if (!layoutColumn)
            return 0;
        if (!grid.layoutList())
            grid.buildLayoutList();
        EXTqlist* list = grid.layoutList();
        // Fifteen columns are needed because a new row is filled up to column 15.
        if (!list || list->colCnt() < 15)
            return 0;
        // The inspector counts columns from 1 and the layout list from 0, so inspector column 3 is
        // looked up as 2.
        qlong row = layoutRowOf(*list, g_inspectorColumn - 1);
        // A column without a row gets one at the end. Columns 1 and 2 receive the values
        // layoutRowOf searches for, so the next assignment finds this row instead of adding
        // another.
        if (!row) {
            row = list->insertRow(list->rowCnt() + 1, nullptr, 0);
            if (row <= 0)
                return 0;
            EXTfldval kind;
            kind.setLong(2);
            list->putColVal(row, 1, kind);
            EXTfldval index;
            index.setLong(g_inspectorColumn - 1);
            list->putColVal(row, 2, index);
            EXTfldval flags;
            flags.setLong(1);
            list->putColVal(row, 14, flags);
            list->putColVal(row, 15, flags);
            // This default is written before the assigned value, so setting the editable property
            // itself on a new row still ends with the caller's value.
            EXTfldval editable;
            editable.setLong(1);
            list->putColVal(row, 7, editable);
        }
        EXTfldval cell;
        // Layout column 6, the list name, holds text; the other columns are stored as numbers.
        if (layoutColumn == 6)
            setValueText(cell, valueText(value));
        else
            cell.setLong(value.getLong());
        list->putColVal(row, layoutColumn, cell);
        // Written back as the stored layout, which the grid applies.
        grid.applyLayoutList();
        grid.setScrollRanges();
        grid.redraw();
        return 1;
    }
    // kMsgInspectorValue
    EXTfldval out;
    if (id == kPropDesignColumn) {
        out.setLong(g_inspectorColumn);
    } else if (id == kPropColumnCountBuiltIn) {
        out.setLong(grid.columnCount());
    } else if (id == kPropColumnHeading) {
        const std::u32string heading = grid.headingText(g_inspectorColumn);
        setValueText(out, heading);
    } else if (layoutColumn) {
        // Reading can also build the layout list, so a query may change the grid's state.
        if (!grid.layoutList())
            grid.buildLayoutList();
        EXTqlist* list = grid.layoutList();
        const qlong row = list ? layoutRowOf(*list, g_inspectorColumn - 1) : 0;
        // A read never adds a row: a column with none gives 0 and no value.
        if (!row || !list->getColVal(row, layoutColumn, out))
            return 0;
    } else {
        return 0;
    }
    // Reached only after a branch has filled the value; the failing paths return earlier and add
    // no parameter.
    ECOaddParam(info, &out, 0, 0, 0, 0, 0);
    return 1;
}

qlong entry(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info)
{
    // The optional separates a standard answer of 0 from no answer, so the switch sees only
    // messages left unanswered here.
    if (const std::optional<qlong> answer = answerStandardMessage(g_library, message, wParam, info))
        return *answer;
    switch (message) {
    case ECM_CONNECT: {
        qulong version = 0;
        // The call on the left fills version before the comparison reads it; if it fails, themes
        // count as unavailable.
        GridField::setThemesAvailable(WNDgetOS(nullptr, 0, &version) && version >= 6);
        return kConnectFlags;
    }
    case ECM_DISCONNECT:
        return 1;
    case ECM_OBJCONSTRUCT:
        return construct(window, info);
    case ECM_OBJDESTRUCT:
        return removeField(window, info);
    case ECM_NEWDESIGNOBJECT:
        if (auto* grid = objectOf<DataGridField>(window, info))
            grid->newObjectDefaults(0);
        return 0;
    case kMsgInspectorCanEdit:
    case kMsgInspectorAssign:
    case kMsgInspectorValue:
        // For another component id the message goes on to the general handling below; for the data
        // grid with no object behind the window the answer is 0.
        if (info && info->compId == kDataGridId) {
            auto* grid = objectOf<DataGridField>(window, info);
            return grid ? inspector(*grid, message, info) : 0;
        }
        break;
    default:
        break;
    }
    // While the window has no grid, messages go to the default window procedure.
    if (auto* grid = objectOf<DataGridField>(window, info))
        return grid->gridMessage(window, message, wParam, lParam, info);
    return WNDdefWindowProc(window, message, wParam, lParam, info);
}

} // namespace

} // namespace fields

// The entry function sits in an unnamed namespace, so fields::entry can be named only within this
// source file.
VX_COMPONENT_ENTRY(PALLISKWndProc, fields::entry)
