#pragma once

// tTULBcontainer: a paged pane (object type 3, kind 27) whose pages are
// child windows holding other objects. One page shows at a time; shared
// objects move to whichever page is shown.

#include <vector>

#include "forms/remote_form.h"

struct tag_EXTParamInfo;

class tTULBcontainer : public tTULBobj {
public:
    tTULBcontainer(FormHost* inst, tTULBobj* parent);
    ~tTULBcontainer() override;

    bool create(HWND parentWindow, lsttype& attributes) override;
    HWND partWindow(qlong containerNumber) override;
    qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool getProperty(qshort id, fldval& value) override;
    bool setProperty(qshort id, fldval& value) override;

    // Shows page n (1-based; others are ignored), moving the shared
    // objects onto it; unless quiet the host takes the keyboard focus.
    void showPage(qlong page, bool quiet);
    // Scroll bars and ranges of every page from the content's extent.
    void setScrollRanges();

    qlong pageCount() const { return static_cast<qlong>(m_pages.size()); }
    qlong currentPage() const { return m_currentPage; }
    HWND pageWindow(qlong page) const
    {
        return page >= 1 && page <= pageCount() ? m_pages[static_cast<size_t>(page - 1)] : nullptr;
    }
    const std::vector<qlong>& sharedIdents() const { return m_shared; }

    // The container's methods: -937 (the page an object is on, or moving
    // it to a page) and -936 (whether it is shared, or sharing it or not).
    // Parameter 1 of the caller's chain is an item reference to one of the
    // container's children, parameter 2 the optional value. The answer is
    // 0 when the reference names no child of this container or the
    // instance has no executive. False for any other id.
    bool callMethod(qlong id, tag_EXTParamInfo* params, fldval& result);

private:
    bool isShared(const tTULBobj& object) const;
    // The page whose window the object's window is in (windowless: drawn
    // in), 0 when none.
    qlong pageOf(tTULBobj& object);
    // Moves the object onto page n; false outside 1..page count.
    bool moveToPage(tTULBobj& object, qlong page);

    qlong m_containerFlags = 0;
    qlong m_currentPage = 0;
    std::vector<HWND> m_pages;
    std::vector<qlong> m_shared;
};

tTULBobj* makeContainerObject(FormHost* inst, tTULBobj* parent);

// A built-in method of a form object that has one (a container's); false
// when the object has no built-in method of that id.
bool callBuiltInMethod(tTULBobj* object, qlong id, tag_EXTParamInfo* params, fldval& result);

// The object an item reference names, resolved by the instance's method
// executive (request code 13); null when it names no live object or the
// instance has no executive.
tTULBobj* objectOfItemReference(FormHost* inst, fldval& reference);
