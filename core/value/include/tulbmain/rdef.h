#pragma once

// A row definition: the columns of a row or a list, kept as a list with one
// row per column. The definition list has 11 columns, described by a
// process-wide template definition that describes itself: column 1 holds
// the packed column information (type in bits 16-23, subtype in bits
// 24-31, length in bits 0-15 with 65535 for the default length), column 2
// the column name; columns 3 to 11 are carried unchanged.

#include "common/qtypes.h"
#include "tulbmain/crb.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/value_api.h"
class strxxx;

// Columns of the definition list.
constexpr qshort kRdefListColumns = 11;
constexpr qshort kRdefInfoColumn = 1;
constexpr qshort kRdefNameColumn = 2;
// The column's initial value: a calculation (binary) that the executive
// evaluates when it makes a local or an instance variable.
constexpr qshort kRdefInitialValueColumn = 8;

// Packs and unpacks the 32-bit column information.
qlong packColumnInfo(const crbFieldInfo& info);
crbFieldInfo unpackColumnInfo(qlong packed);

class rdeftype {
public:
    // An empty definition on the template.
    rdeftype();
    // The template itself: its list has the template as its definition.
    explicit rdeftype(qbool selfDescribing);
    // A copy; err receives the result code.
    rdeftype(const rdeftype& other, qshort* err);
    // Read from a flattened definition (0x81); err receives the result code.
    rdeftype(const qbyte* bytes, qlong length, qshort* err, int depth = 0);
    ~rdeftype();
    rdeftype(const rdeftype&) = delete;
    rdeftype& operator=(const rdeftype&) = delete;

    // The process-wide template, built on first use.
    static rdeftype* templateDefinition();
    // Frees the template (when the library leaves the process); a later
    // use builds it again.
    static void releaseTemplateDefinition();

    // Inline: a list reading a cell checks the column against it.
    qshort colCnt() const
    {
        if (m_template)
            return kRdefListColumns;
        if (!m_list)
            return 0;
        const qlong rows = m_list->rowCnt();
        return static_cast<qshort>(rows > kListMaxColumns ? kListMaxColumns : rows);
    }
    crbFieldInfo getColInfo(qshort column) const;
    // Sets a column's information, adding columns as needed. Result code.
    qshort setColInfo(qshort column, const crbFieldInfo& info);
    // Sets columns 1 to count to the same information in one step: the
    // definition list grows and is written back once, where a call of
    // setColInfo per column does both for every column. Result code.
    qshort setColumns(qshort count, const crbFieldInfo& info);
    void getColName(qshort column, strxxx& name) const;
    qshort setColName(qshort column, const strxxx& name);
    // Makes the names' bytes follow a list's UTF-8 flag, as its cells do.
    // With recode the names are written again in the new encoding (a
    // definition built here); without, the flag only relabels the bytes
    // (a definition read from bytes that were written in that encoding).
    qshort setNameEncoding(qbyte utf8, bool recode);
    // No columns.
    void clear();

    qbyte changed() const { return m_changed; }
    void setChanged(qbyte changed) { m_changed = changed; }
    qushort flags() const { return m_flags; }
    void setFlags(qushort flags) { m_flags = flags; }
    // The definition list, for reading or changing it directly. A list
    // shared with copies of this definition is copied for this one first,
    // and one handed out is never shared again; null when memory runs out.
    lsttype* definitionList() const;

    // The flattened form: 0 when memory runs out.
    qlong getFlatSize();
    void flatten(qbyte* out);

    // Bumped by every change of columns; rows compare it to their copy.
    qlong version() const { return m_version; }
    // The largest record of a fixed-size list on this definition.
    qlong fixedRowSize() const;
    // Whether construction succeeded (a definition list exists).
    bool isUsable() const { return m_list != nullptr; }

private:
    void rebuildCache() const;
    void invalidate();
    // Checks that columns can be set up to column and grows the definition
    // list to hold them. Result code.
    qshort makeColumns(qshort column);
    // Makes the definition list this definition's own before it changes: a
    // list shared with copies is copied. False when memory runs out.
    bool ownList();

    // The definition list. A copy of a definition shares it until one of
    // them changes it; m_listSharers then counts the definitions sharing it
    // (the last one frees it), and without it the definition owns the list
    // alone.
    lsttype* m_list;
    mutable int* m_listSharers;
    // Set once the list was handed out through definitionList(): whoever
    // holds it may change it at any time, so it is never shared.
    mutable bool m_listHandedOut;
    qbyte m_changed;
    qushort m_flags;
    qbyte m_template;
    qlong m_version;
    // Column information of the definition list, read once per change.
    mutable crbFieldInfo* m_cache;
    mutable qshort m_cacheCount;
    mutable bool m_cacheValid;
};
