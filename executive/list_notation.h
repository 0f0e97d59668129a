#pragma once

// List notation: when a path reaches a variable or value that holds a
// list, the list answers attributes first (its lines, columns, column
// group and counts), and the column, line and cell items it makes name one
// part of it. Each list item finds its list again through its parent chain
// at every use: up through cell items (lists held in cells) to the variable
// or value item that holds the outermost list. Changes to a variable's
// list are written back to the variable.

#include <string>
#include <vector>

#include "notation_item.h"

class lsttype;

// Constants of line removal: the selected lines, the lines not selected.
constexpr qlong kRemoveSelectedLines = 1065;
constexpr qlong kRemoveUnselectedLines = 1066;
// Index steps through lists held in cells.
constexpr int kMaxListIndexSteps = 20;

class tListColumnItem : public tNotationItem {
public:
    explicit tListColumnItem(qshort column);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    qshort column;
};

class tListLineItem : public tNotationItem {
public:
    explicit tListLineItem(qlong line);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    qlong line;
};

class tListCellItem : public tNotationItem {
public:
    tListCellItem(qshort column, qlong line);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    qshort column;
    qlong line;
};

// A row of a tracked list's companion (deleted and hidden rows included),
// reached through the list's group [350].
class tListEntryItem : public tNotationItem {
public:
    explicit tListEntryItem(qlong trackedRow);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

    qlong row;
};

// One column of a tracked row's present (which 0) or old (which 1) values,
// reached through [360] or [361] of a tracked row item.
class tListEntryPartItem : public tNotationItem {
public:
    tListEntryPartItem(qbyte which, qshort column, qlong trackedRow);
    tNotationItem* clone(qlong* serialOut) const override;
    bool equals(qbyte flag, tNotationItem& other) override;
    void evaluate(qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result) override;
    bool writeStep(const MethodLocation& location, qlong capacity, qbyte* buffer, qlong& position) override;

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
bool listEvaluate(tNotationItem& namer, qshort id1, qshort id2, qshort id3, tItemCall& call, fldval& result);
// Whether the item names a list (a variable or value holding one).
bool itemNamesList(tNotationItem& item, const MethodLocation& location);
