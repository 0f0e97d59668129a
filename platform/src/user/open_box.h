#pragma once

// What the modal box and the popup menu share: the state of one open box
// (a box or a menu) while its window is on the screen, its layout, and the
// drawing helpers both paint with. Internal to the window layer's boxes.

#include "modal_box.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vx::modal {

struct Layout {
    RECT icon {};
    std::vector<std::u16string> lines;
    POINT textAt {};
    int lineHeight = 0;
    std::vector<RECT> labels;
    std::vector<RECT> fields;
    std::vector<RECT> buttons;
    SIZE client {};
};

// What a text field keeps as a single-line edit control does: the caret,
// the other end of the selection (the anchor) and how many pixels of the
// text are scrolled out at the left so that the caret stays in view.
struct EditState {
    size_t caret = 0;
    size_t anchor = 0;
    int scroll = 0;
    size_t start() const { return std::min(caret, anchor); }
    size_t end() const { return std::max(caret, anchor); }
    void selectAll(size_t length)
    {
        anchor = 0;
        caret = length;
    }
    void place(size_t at, bool extend)
    {
        caret = at;
        if (!extend)
            anchor = at;
    }
};

// One open box; its window keeps a pointer to it in GWLP_USERDATA.
struct OpenBox {
    Box* box = nullptr;
    HWND window = nullptr;
    HFONT font = nullptr;
    Layout layout;
    size_t focus = 0; // fields first, then buttons
    int pressed = -1; // the button held down by the mouse
    int selecting = -1; // the text field whose text the mouse selects
    int hot = -1; // a menu's highlighted item
    // A menu: Alt went down and no other key since.
    bool altAlone = false;
    // While a drag-select is held past the selecting field's left (-1) or
    // right (1) edge, the auto-scroll timer steps the caret that way.
    int autoScroll = 0;
    // A drag after a double click selects whole words from the word the
    // double click selected.
    bool byWords = false;
    size_t wordStart = 0;
    size_t wordEnd = 0;
    std::vector<EditState> edits; // one per field
    bool done = false;
    // The answers given so far (vxModalAnswerCount), taken or refused.
    unsigned answers = 0;
    int result = 0;
    OpenBox* outer = nullptr;

    size_t items() const { return box->fields.size() + box->buttons.size(); }
    bool focusOnButton() const { return focus >= box->fields.size(); }
    // The button that Enter presses and that is drawn as the default.
    size_t defaultButton() const { return focusOnButton() ? focus - box->fields.size() : box->defaultButton; }
    void end(int answer)
    {
        if (done)
            return;
        done = true;
        result = answer;
    }
    // The user's answer: ends the box unless its dialog refuses it.
    void finish(int answer)
    {
        if (!done)
            ++answers;
        if (done || (box->accept && !box->accept(window, answer)))
            return;
        end(answer);
    }
};

// The access letter of a text ("Cu&t": 't'), or 0 when it marks none.
char16_t accessLetter(const std::u16string& text);
// Whether a typed character is the access letter, in either case (0 never is).
bool sameLetter(char16_t letter, char16_t typed);

// The innermost open box (or menu) of the thread, or null.
OpenBox* innermostBox();

SIZE extent(HDC dc, const std::u16string& text);
void fillRect(HDC dc, const RECT& rect, COLORREF colour);
void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour);
// A raised (or, pressed, a sunken) frame of two lines a side.
void bevel(HDC dc, const RECT& r, bool sunken);
void text(HDC dc, int x, int y, const std::u16string& shown);
// The button (a menu's item) under a point of the box's client area, or -1.
int hitButton(const OpenBox& open, POINT point);

} // namespace vx::modal
