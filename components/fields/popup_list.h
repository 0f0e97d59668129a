#pragma once

// The popup list of a drop list or combo box: a ListField in a temporary
// child window of the form's top-level window, made at each opening and
// destroyed at each close. Only one is open in the library at a time.

#include "list_field.h"

namespace fields {

class DroplistField;

class PopupList : public ListField {
public:
    PopupList(HWND window, DroplistField* owner);

    qlong handleMessage(HWND window, qlong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    void init() override;
    void getRowText(qlong row, str255* text) override;
    void lineEvent(bool click, qlong row) override;

    void setHoverSelect(bool on) { m_hoverSelect = on ? 1 : 0; }
    void setAwaitingRelease(bool on) { m_awaitingRelease = on ? 1 : 0; }
    void setBackColorFromOwner(qcol color) { setBackColor(color, false); }
    void setForeColorFromOwner(qcol color) { setForeColor(color, false); }
    void setBackPatternFromOwner(qushort pattern) { setBackPattern(pattern, false); }
    using ListField::key;

private:
    // A pointer move or press outside the popup ends it without a choice.
    void cancel();

    DroplistField* m_owner;
    qbyte m_hoverSelect = 0;
    qbyte m_awaitingRelease = 1;
};

// One opening of a popup list.
struct DropPopup {
    PopupList* list = nullptr;
    qrect placement {}; // in the top-level window's client coordinates
    HWND window = nullptr;
    DroplistField* owner = nullptr;

    // Makes, places and shows the popup of the owner; null when the window
    // cannot be made.
    static DropPopup* open(DroplistField* owner);
    // Destroys the list object and its window.
    void destroy();
};

// The library-wide popup state: the one open popup, the text typed into a
// closed drop list and the deferred-press flag.
DropPopup* openPopup();
void setOpenPopup(DropPopup* popup);
void resetPressDeferred(bool on);

} // namespace fields
