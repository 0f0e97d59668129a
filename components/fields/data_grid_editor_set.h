#pragma once

// DataGridEditors: the data grid's five in-cell editors and their windows,
// which the set creates together and destroys together, and which of them
// serves the current cell.

#include <memory>
#include <vector>

#include "data_grid_cell_editor.h"
#include "tulbgui/gdi_types.h"
#include "vx/win_types.h"

namespace fields {

class DataGridField;
class DataGridTextEditor;
class DataGridDropListEditor;
class DataGridComboEditor;
class DataGridPictureEditor;

// What the editors start with: the grid's field window (whose properties
// they read), its cell fill colour and text look.
struct EditorSetup {
    HWND fieldWindow = nullptr;
    qcol fill = 0;
    GDItextSpecStruct textSpec {};
    bool fitRowsToContent = false;
    bool allowPictureClipboard = false;
};

class DataGridEditors {
public:
    DataGridEditors();
    ~DataGridEditors();
    DataGridEditors(const DataGridEditors&) = delete;
    DataGridEditors& operator=(const DataGridEditors&) = delete;

    // Makes each editor over a hidden child window of the cell pane. An
    // editor that cannot be made stays null; the others still work.
    void create(DataGridField& grid, HWND cellPane, const EditorSetup& setup);

    GridCellEditor* active() const { return m_active; }
    void setActive(GridCellEditor* editor) { m_active = editor; }

    DataGridTextEditor* text() const { return m_text.get(); }
    // The hidden text editor that measures and draws wrapped cell text.
    DataGridTextEditor* measuring() const { return m_measuring.get(); }
    DataGridPictureEditor* picture() const { return m_picture.get(); }
    DataGridDropListEditor* dropList() const { return m_dropList.get(); }
    DataGridComboEditor* combo() const { return m_combo.get(); }

    // The editors that can serve a cell, in the order text, picture, drop
    // list, combo (the measuring editor never does).
    std::vector<GridCellEditor*> cellEditors() const;
    // The editor whose window this is, the measuring editor's included;
    // null for any other window.
    GridCellEditor* ownerOf(HWND window) const;
    // True when the field object is one of the editors.
    bool holds(const FieldObject* field) const;
    // Every window the editors work in, to be registered with the grid's
    // object.
    std::vector<HWND> windows() const;

private:
    std::unique_ptr<DataGridTextEditor> m_text;
    std::unique_ptr<DataGridTextEditor> m_measuring;
    std::unique_ptr<DataGridPictureEditor> m_picture;
    std::unique_ptr<DataGridDropListEditor> m_dropList;
    std::unique_ptr<DataGridComboEditor> m_combo;
    GridCellEditor* m_active = nullptr;
    std::vector<HWND> m_windows;
};

} // namespace fields
