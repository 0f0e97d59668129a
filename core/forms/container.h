#pragma once

// tTULBcontainer: a paged pane (object type 3, kind 27) whose pages are
// child windows holding other objects. One page shows at a time; shared
// objects move to whichever page is shown.

#include <vector>

#include "remote_form.h"

class tTULBcontainer : public tTULBobj {
public:
    tTULBcontainer(tTULBinst* inst, tTULBobj* parent);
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

private:
    qlong m_containerFlags = 0;
    qlong m_currentPage = 0;
    std::vector<HWND> m_pages;
    std::vector<qlong> m_shared;
};

tTULBobj* makeContainerObject(tTULBinst* inst, tTULBobj* parent);
