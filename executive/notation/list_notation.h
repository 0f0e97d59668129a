#pragma once

// List notation: when a path reaches a variable or value that holds a
// list, the list answers attributes first (its lines, columns, column
// group and counts), and the column, line and cell items it makes name one
// part of it. Each list item finds its list again through its parent chain
// at every use: up through cell items (lists held in cells) to the variable
// or value item that holds the outermost list. Changes to a variable's
// list are written back to the variable.

#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "notation/notation_item.h"

class lsttype;

// Constants of line removal: the selected lines, the lines not selected.
constexpr qlong kRemoveSelectedLines = 1065;
constexpr qlong kRemoveUnselectedLines = 1066;
// Index steps through lists held in cells.
constexpr int kMaxListIndexSteps = 20;

// The base of the list items: each names one part of a list by a few
// indices (a column, a line, a tracked row, which values). A clone copies
// the indices, two items are equal when their indices and their chains
// are, and an item with an id writes its id step, else the step of its
// indices (the class's writeIndexStep). Item lists its indices in the
// order its constructor takes them (indices()).
template <typename Item, qulong Kind> class tListPartItem : public tNotationItem {
public:
    tListPartItem()
        : tNotationItem(Kind, 0)
    {
    }

    tNotationItem* clone(qlong* serialOut) const override
    {
        const auto make = [](auto... index) { return new (std::nothrow) Item(index...); };
        return finishClone(std::apply(make, self().indices()), serialOut);
    }

    bool equals(qbyte flag, tNotationItem& other) override
    {
        return other.kind == kind && static_cast<Item&>(other).indices() == self().indices()
            && tNotationItem::equals(flag, other);
    }

    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override
    {
        if (id != 0)
            return tNotationItem::writeStep(location, capacity, buffer, position);
        return static_cast<Item&>(*this).writeIndexStep(capacity, buffer, position);
    }

private:
    const Item& self() const { return static_cast<const Item&>(*this); }
};

class tListColumnItem : public tListPartItem<tListColumnItem, kItemListColumn> {
public:
    explicit tListColumnItem(qshort itemColumn)
        : column(itemColumn)
    {
    }
    std::tuple<qshort> indices() const { return { column }; }
    // By number when reached by number, else by the column's name.
    bool writeIndexStep(qlong capacity, qbyte* buffer, qlong& position);
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;

    qshort column;
};

class tListLineItem : public tListPartItem<tListLineItem, kItemListLine> {
public:
    explicit tListLineItem(qlong itemLine)
        : line(itemLine)
    {
    }
    std::tuple<qlong> indices() const { return { line }; }
    bool writeIndexStep(qlong capacity, qbyte* buffer, qlong& position);
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;

    qlong line;
};

class tListCellItem : public tListPartItem<tListCellItem, kItemListCell> {
public:
    tListCellItem(qshort itemColumn, qlong itemLine)
        : column(itemColumn)
        , line(itemLine)
    {
    }
    std::tuple<qshort, qlong> indices() const { return { column, line }; }
    bool writeIndexStep(qlong capacity, qbyte* buffer, qlong& position);
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;

    qshort column;
    qlong line;
};

// A row of a tracked list's companion (deleted and hidden rows included),
// reached through the list's group [350].
class tListEntryItem : public tListPartItem<tListEntryItem, kItemListEntry> {
public:
    explicit tListEntryItem(qlong trackedRow)
        : row(trackedRow)
    {
    }
    std::tuple<qlong> indices() const { return { row }; }
    bool writeIndexStep(qlong capacity, qbyte* buffer, qlong& position);
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;

    qlong row;
};

// One column of a tracked row's present (which 0) or old (which 1) values,
// reached through [360] or [361] of a tracked row item.
class tListEntryPartItem : public tListPartItem<tListEntryPartItem, kItemListEntryPart> {
public:
    tListEntryPartItem(qbyte whichValues, qshort itemColumn, qlong trackedRow)
        : which(whichValues)
        , column(itemColumn)
        , row(trackedRow)
    {
    }
    std::tuple<qbyte, qshort, qlong> indices() const { return { which, column, row }; }
    bool writeIndexStep(qlong capacity, qbyte* buffer, qlong& position);
    void evaluate(qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result) override;

    qbyte which;
    qshort column;
    qlong row;
};

// "C" or "c" and digits, "R" or "r" and digits, each at most once, in any
// order; the column 1 to 512, the row 0 when absent. True when a column
// is present.
bool parseColumnRow(const std::vector<qchar>& text, qshort& column, qlong& row);

// The list attributes of the list named by the item (a variable or value
// item holding a list, or a cell item whose cell holds one). False when
// the item names no list or the attribute is not a list attribute.
bool listEvaluate(
    tNotationItem& namer, qshort attribute, qshort operation, qshort detail, tItemCall& call, fldval& result);

// Changes made in place to a variable's own list (lines added, removed,
// merged in, cleared) so far in the process (tests watch it move), and
// whether such changes may work in place at all (tests turn it off to
// compare with the copy and write-back).
qulong listChangesInPlace();
void setListChangeInPlace(bool allowed);
