/*
 * Builds the child windows and field objects that edit the grid's cells, finds them again and
 * tears them down. create() makes a window in the cell pane, records it in m_windows and only then
 * builds the editor over it, so a step that fails leaves that editor null while the next one is
 * still tried. The lookups therefore skip null editors. The windows belong to this set rather than
 * to the editors, which is why the destructor ends both, objects first.
 */
#include "data_grid_editor_set.h"

#include <new>

#include "data_grid_editors.h"
#include "data_grid_field.h"
#include "data_grid_internal.h"
#include "tulbgui/window.h"
#include "tulbgui/window_components.h"
#include "vx/win_messages.h"
#include "vx/win_user.h"

namespace fields {

using namespace data_grid;

DataGridEditors::DataGridEditors() = default;

DataGridEditors::~DataGridEditors()
{
    // The editors go before their windows: a field object still refers to
    // its window while it is destroyed.
    m_active = nullptr;
    m_text.reset();
    m_measuring.reset();
    m_dropList.reset();
    m_combo.reset();
    m_picture.reset();
    // This also covers a window whose editor could not be allocated, since the list is filled
    // before the editor is made.
    for (HWND window : m_windows)
        WNDdestroyWindow(window);
}

void DataGridEditors::create(DataGridField& grid, HWND cellPane, const EditorSetup& setup)
{
    // The children are created with the field window's own procedure object.
    WNDprocClass* proc = WNDgetProcInst(setup.fieldWindow);
    auto child = [&]() {
        qrect rect { 0, 0, 1, 1 };
        HWND window = static_cast<HWND>(WNDcreateWindow(cellPane, kWNDshownChildStyle, 0, proc, &rect, nullptr));
        if (window)
            m_windows.push_back(window);
        return window;
    };
    // Each editor reads the grid's properties, finds icons (the check box,
    // an icon column's images) in the grid's instance, starts in the grid's
    // cell fill colour and text look, and stays hidden until a cell needs
    // it.
    auto make = [&]<typename Editor>(std::unique_ptr<Editor>& editor, auto prepare) {
        HWND window = child();
        if (!window)
            return;
        // With nothrow a failed allocation gives null instead of an exception, and the window
        // simply stays without an editor.
        editor.reset(new (std::nothrow) Editor(window, &grid));
        if (editor) {
            // The order matters: the app and the property window are in place when init() runs,
            // and prepare() comes last so that its settings stand over those init() made.
            editor->setApp(grid.app());
            editor->readPropertiesFrom(setup.fieldWindow);
            editor->init();
            prepare(*editor);
        }
        // Outside the test on purpose: a window left without an editor must be hidden too.
        WNDshowWindow(window, SW_HIDE);
    };
    auto prepareText = [&](DataGridTextEditor& editor) {
        // Both colours start as the fill. On the measuring editor drawCellText() sets the real
        // text colour for each cell.
        editor.setForeColor(setup.fill, false);
        editor.setBackColor(setup.fill, false);
        editor.setTextSpec(setup.textSpec);
        editor.handleMessage(editor.window(), ECM_PROPERTYLOAD, 1, 0, nullptr);
    };
    make(m_text, [&](DataGridTextEditor& editor) {
        prepareText(editor);
        editor.setMultiLine(setup.fitRowsToContent);
    });
    make(m_measuring, [&](DataGridTextEditor& editor) {
        prepareText(editor);
        editor.setDrawBorder(false);
        editor.setMultiLine(true);
        editor.keepLayouts();
    });
    make(m_picture, [&](DataGridPictureEditor& editor) {
        editor.setForeColor(setup.fill, false);
        editor.setBackColor(setup.fill, false);
        // Pictures show at their own size.
        editor.setFlagProperty(components::kPropAllowClipboard, setup.allowPictureClipboard);
        editor.setFlagProperty(kPropNoScale, true);
    });
    make(m_dropList,
        [&](DataGridDropListEditor& editor) { editor.setAppearance(setup.textSpec, setup.fill, setup.fill); });
    make(m_combo, [&](DataGridComboEditor& editor) { editor.setAppearance(setup.textSpec, setup.fill, setup.fill); });
    // Fitted rows and sideways scrolling exclude each other: with fitRowsToContent the text editor
    // is multi-line and does not scroll sideways, without it the editor has a single line that
    // does.
    if (m_text)
        m_text->setHorizontalScrolling(!setup.fitRowsToContent);
}

std::vector<GridCellEditor*> DataGridEditors::cellEditors() const
{
    std::vector<GridCellEditor*> out;
    for (GridCellEditor* editor :
        { static_cast<GridCellEditor*>(m_text.get()), static_cast<GridCellEditor*>(m_picture.get()),
            static_cast<GridCellEditor*>(m_dropList.get()), static_cast<GridCellEditor*>(m_combo.get()) })
        if (editor)
            out.push_back(editor);
    return out;
}

GridCellEditor* DataGridEditors::ownerOf(HWND window) const
{
    if (!window)
        return nullptr;
    for (GridCellEditor* editor : { static_cast<GridCellEditor*>(m_text.get()),
             static_cast<GridCellEditor*>(m_measuring.get()), static_cast<GridCellEditor*>(m_dropList.get()),
             static_cast<GridCellEditor*>(m_combo.get()), static_cast<GridCellEditor*>(m_picture.get()) })
        if (editor && editor->ownsWindow(window))
            return editor;
    return nullptr;
}

// Compares addresses over cellEditors(), so the measuring editor's field object gives false.
bool DataGridEditors::holds(const FieldObject* field) const
{
    if (!field)
        return false;
    for (GridCellEditor* editor : cellEditors())
        if (&editor->field() == field)
            return true;
    return false;
}

std::vector<HWND> DataGridEditors::windows() const
{
    // A copy, so that the combo's entry window is reported without entering m_windows, whose
    // windows the destructor destroys.
    std::vector<HWND> out = m_windows;
    // The combo's entry part makes its own window.
    if (m_combo && m_combo->editWindow())
        out.push_back(m_combo->editWindow());
    return out;
}

} // namespace fields
