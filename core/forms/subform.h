#pragma once

// tTULBsubform: the form inside a subform object (object type 4). The
// subform object on the outer form is itself this form: the server opens
// forms in it (rows 5 and 4), and with "keep pages" it keeps every inner
// form it showed as a page and brings one back without asking the server
// when its class is named again.

#include <memory>
#include <vector>

#include "forms/remote_form.h"
#include "tulbmain/fldval.h"

class TULBrequest;

// One inner form kept aside: everything that makes it that form.
struct TULBsubformPage {
    qlong formNumber = 0;
    str255 className;
    std::unique_ptr<InstanceVariables> variables;
    std::unique_ptr<lsttype> methodTable;
    // Owned by the page while it is kept; each with whether it was shown.
    std::vector<std::pair<tTULBobj*, bool>> children;
    // Window components among them, with the type each had before it was
    // made a plain window (16) while the page is kept: a kept page takes
    // no docked place of the shown form.
    std::vector<std::pair<tTULBobj*, qulong>> componentIds;
    str255 defaultName;
    str255 cancelName;
    str255 liveName;
    qlong startField = 0;
    qlong formFlags = 0;
    qlong windowOptions = 0;
};

// Subform flag bits.
constexpr qbyte kSubformDataCharacter = 0x01;
constexpr qbyte kSubformThemed = 0x02;
constexpr qbyte kSubformKeepPages = 0x04;
constexpr qbyte kSubformRequestedItself = 0x08;

class tTULBsubform : public tTULBform {
public:
    tTULBsubform(FormHost* inst, tTULBobj* parent);
    ~tTULBsubform() override;

    bool create(HWND parentWindow, lsttype& attributes) override;
    void unbind() override;
    qlong proc(HWND window, qulong message, WPARAM wParam, LPARAM lParam, EXTCompInfo* info) override;
    bool getProperty(qshort id, fldval& value) override;
    bool setProperty(qshort id, fldval& value) override;
    // Every page's changed data, then the current form's.
    bool storeChanges(IvarChangeSink& sink) override;

    // Row 4 after row 5: the form becomes the one described.
    bool openInSubform(qlong number, lsttype& definition, fldval* values, lsttype* definitions);
    // Row 5 of an open-form request for this subform; with keepPages the
    // form is emptied first (its page was kept).
    void appendRequestRow(TULBrequest& request, bool keepPages);

    const str255& className() const { return m_className; }
    // The window's background kind follows the themed flag.
    void showThemed();
    size_t pageCount() const { return m_pages.size(); }

    // A row naming the form of a kept page works on that page: the page
    // becomes the current form for the row, its objects staying hidden and
    // the shown form's objects staying shown, and returnPage puts both back.
    bool hasPage(qlong formNumber) const;
    bool borrowPage(qlong formNumber);
    void returnPage();

    // Calls visit with each object the subform owns outside its shown form:
    // those of its kept pages, and those of the shown form while a kept
    // page is borrowed in its place.
    template <typename Visit> void forEachKeptObject(Visit visit) const
    {
        for (const auto& page : m_pages)
            for (const auto& kept : page->children)
                visit(kept.first);
        if (m_lender)
            for (const auto& kept : m_lender->children)
                visit(kept.first);
    }

private:
    // Keeps the current form as a page (replacing a page of the same form
    // number): its objects are hidden and the form emptied. A page is only
    // ever kept this way, so that the page alone owns its objects and
    // variables; a lookup that needs a kept form for a moment borrows it
    // with takeCurrent/putCurrent instead, which leaves nothing shared.
    void savePage();
    // Brings back the page of the class, showing the objects that were
    // shown; false when there is none.
    bool restorePage(const str255& className);
    // Deletes the objects and forgets variables, names and number.
    void emptyForm();
    // Deletes the kept pages and a borrowed page's lender, each object
    // through tTULBobj::retire.
    void dropPages();
    // Deletes the objects of a page or of the lender that leave the
    // subform, through tTULBobj::retire: one whose component code is
    // running goes once that code has returned.
    static void retireObjects(TULBsubformPage& page);
    void setClassName(const str255& name);
    // The current form moved into a page record and back, with no change to
    // what is shown.
    std::unique_ptr<TULBsubformPage> takeCurrent();
    void putCurrent(TULBsubformPage& page);
    // The number, names, start field, flags and window options of the
    // current form, into a page and back.
    void saveFormIdentity(TULBsubformPage& page) const;
    void restoreFormIdentity(const TULBsubformPage& page);

    str255 m_className;
    // The subform data (character or binary), an own copy.
    fldval m_data;
    qbyte m_subformFlags = 0;
    std::vector<std::unique_ptr<TULBsubformPage>> m_pages;
    // The shown form while a kept page is borrowed for a row.
    std::unique_ptr<TULBsubformPage> m_lender;
    // The borrowed page's objects with whether the page shows them once
    // restored (they are hidden while it is kept).
    std::vector<std::pair<tTULBobj*, bool>> m_borrowedShown;
};

tTULBobj* makeSubformObject(FormHost* inst, tTULBobj* parent);
// The object is a live subform object (object type 4) that is not waiting
// to be deleted (tTULBobj::retire).
bool isSubformObject(tTULBobj* object);

// The form of that number: the root itself or a form inside one of its
// subform objects (through containers and nested subforms); null for none.
// A form kept as a page of a subform is borrowed (see borrowPage) when no
// current form has the number.
tTULBform* findFormInTree(tTULBform* root, qlong formNumber);
// Gives back every page borrowed by a lookup; after each result row.
void returnBorrowedPages();
// Returns the borrowed pages when it goes out of scope (one result row).
struct BorrowedPagesReturn {
    BorrowedPagesReturn() = default;
    BorrowedPagesReturn(const BorrowedPagesReturn&) = delete;
    BorrowedPagesReturn& operator=(const BorrowedPagesReturn&) = delete;
    ~BorrowedPagesReturn() { returnBorrowedPages(); }
};
// Appends the changed data of every subform form below the object.
bool storeSubformChanges(tTULBobj* root, IvarChangeSink& sink);
