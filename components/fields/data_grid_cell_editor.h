#pragma once

// GridCellEditor: what the data grid asks of whichever editor serves its
// current cell. Each in-cell editor (text, drop list, combo box, picture)
// answers these in its own way, so the grid works through the active editor
// without knowing which one it is.

#include "field_object.h"
#include "grid_field.h"
#include "tulbgui/gdi_types.h"
#include "tulbmain/extfldval.h"

namespace fields {

// How the current cell looks in its editor: the column's colours and
// alignment over the grid's text look, and whether it may be changed.
struct CellLook {
    GDItextSpecStruct textSpec {};
    qcol back = 0;
    qcol text = 0;
    qlong align = 0;
    bool readOnly = false;
};

// The current cell as an editor loads and stores it.
struct EditedCell {
    qlong row = 0;
    qlong column = 0;
    // The type the grid gives the cell: a binary column with a picture
    // format counts as a picture.
    ffttype type = fftNone;
    ColumnEditorKind kind = ColumnEditorKind::ByType;
    // The column's record while the column layout is on, else null.
    const GridExtentRecord* record = nullptr;
    // The list column's own type: typed text goes back converted to it.
    ffttype listType = fftNone;
    qshort listSubtype = 0;
};

// What leaving a cell does with the editor's value.
enum class CellStore {
    Nothing, // the cell stays as stored
    Redraw, // the cell stays as stored and is drawn again
    Value, // the value goes into the cell
};

class GridCellEditor {
public:
    // The field object the editor is, for the field operations the grid
    // passes on (focus, keys, window messages, colours, redraw).
    virtual FieldObject& field() = 0;
    HWND editorWindow() { return field().window(); }

    // Takes the current column's look.
    virtual void applyLook(const CellLook& look) = 0;
    // Takes the grid's text look after it changed, keeping its colours.
    virtual void takeTextSpec(const GDItextSpecStruct& textSpec) = 0;
    // Shows the current cell's value.
    virtual void load(const EditedCell& cell) = 0;
    // The value as the editor shows it, as character data (what the cell
    // changing event reports).
    virtual void shownValueInto(EXTfldval& out) { out.setEmpty(fftCharacter, 0); }
    // Shows again the value the cell changing event reported, before it is
    // stored (the text editor shows it as text).
    virtual void retakeShownValue(EXTfldval&) { }
    // The value to store for the cell being left.
    virtual CellStore valueToStore(const EditedCell& cell, EXTfldval& out) = 0;
    // Moves the window over the cell's editing rectangle.
    virtual void moveTo(const qrect& rect);
    // Called once the window is shown over the cell.
    virtual void shown() { }
    // True when the editor is to be loaded again each time the cell is
    // painted (a drop list whose popup is closed).
    virtual bool reloadsWhenPlaced() const { return false; }
    // True when a press that enters the cell toggles it (a check box).
    virtual bool togglesOnEntry() const { return false; }
    // True when the editor holds a change the grid has not stored.
    virtual bool hasUnstoredChange() = 0;
    // Takes the focus that the previous editor of a moving cell gave up.
    virtual void takeFocusFromEditor() { field().focusIn(); }
    // True for the editor's own windows (a combo's entry part too).
    virtual bool ownsWindow(HWND window) { return window == editorWindow(); }

protected:
    virtual ~GridCellEditor() = default;
};

} // namespace fields
