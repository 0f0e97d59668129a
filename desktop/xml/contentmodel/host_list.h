#pragma once

// Small helpers over host lists and list parameters shared by the content
// model and the document-type objects: typed columns, cells read and
// written as text, numbers, booleans and nested lists.

#include "../quenrow.h"

#include "common/xml_node_icons.h"

#include <cstring>
#include <vector>

namespace quenrow {

// Host booleans.
constexpr qshort kHostTrue = 2;
constexpr qshort kHostFalse = 1;

inline void listColumn(EXTqlist& list, qlong type, const char* name)
{
    str255 text(reinterpret_cast<const qbyte*>(name), static_cast<qlong>(std::strlen(name)));
    list.addCol(static_cast<ffttype>(type), type == kFftCharacter ? 255 : 0,
        type == kFftCharacter ? kColumnLengthMax : 0, &text);
}

inline void putBytes(EXTqlist& list, qlong row, qlong column, const Bytes& text)
{
    EXTfldval cell;
    cell.setChar(text.data(), static_cast<qlong>(text.size()));
    list.putColVal(row, static_cast<qshort>(column), cell);
}

inline void putLong(EXTqlist& list, qlong row, qlong column, qlong value)
{
    EXTfldval cell;
    cell.setLong(value);
    list.putColVal(row, static_cast<qshort>(column), cell);
}

inline void putBool(EXTqlist& list, qlong row, qlong column, bool value)
{
    EXTfldval cell;
    cell.setBool(value ? kHostTrue : kHostFalse);
    list.putColVal(row, static_cast<qshort>(column), cell);
}

// Puts a copy of `sub` into a list cell.
inline void putList(EXTqlist& list, qlong row, qlong column, EXTqlist& sub)
{
    EXTfldval cell;
    cell.setList(&sub, 1);
    list.putColVal(row, static_cast<qshort>(column), cell);
}

inline Bytes cellText(EXTqlist& list, qlong row, qlong column)
{
    EXTfldval cell;
    list.getColVal(row, static_cast<qshort>(column), static_cast<ffttype>(kFftCharacter), 0, cell);
    return valueBytes(cell);
}

inline qlong cellLong(EXTqlist& list, qlong row, qlong column)
{
    EXTfldval cell;
    list.getColVal(row, static_cast<qshort>(column), static_cast<ffttype>(kFftInteger), 0, cell);
    return cell.getLong();
}

inline bool cellBool(EXTqlist& list, qlong row, qlong column)
{
    EXTfldval cell;
    list.getColVal(row, static_cast<qshort>(column), static_cast<ffttype>(kFftBoolean), 0, cell);
    return cell.getBool() == kHostTrue;
}

// The list of a cell into `out` (a list without lines when the cell holds
// none); false when the cell holds no list.
inline bool cellList(EXTqlist& list, qlong row, qlong column, EXTqlist& out)
{
    EXTfldval cell;
    list.getColVal(row, static_cast<qshort>(column), static_cast<ffttype>(kFftList), 0, cell);
    const bool isList = cell.isList();
    cell.getList(&out, 0);
    return isList;
}

// A copy of the list in parameter n; false when the parameter is absent or
// holds no list (then `out` is a new empty list).
inline bool paramList(const Params& p, qlong n, EXTqlist& out)
{
    fldval* raw = p.raw(n);
    if (!raw) {
        out.clear(kListTypeOrdinary);
        return false;
    }
    EXTfldval value(raw);
    const bool isList = value.isList();
    value.getList(&out, 0);
    return isList;
}

// Puts a copy of `list` into parameter n and flags it changed.
inline void setListParam(const Params& p, qlong n, EXTqlist& list)
{
    fldval* raw = p.raw(n);
    if (!raw)
        return;
    EXTfldval value(raw);
    value.setList(&list, 1);
    ECOsetParameterChanged(p.eci(), static_cast<qshort>(n));
}

// The node information list of a document type (one line per node).
inline void nodeInfoColumns(EXTqlist& list)
{
    listColumn(list, kFftBoolean, "isruntime");
    for (const char* name : { "schemadatatype", "comment", "indexing", "adi", "sqlcolumn" })
        listColumn(list, kFftCharacter, name);
    listColumn(list, kFftList, "attributelist");
    listColumn(list, kFftList, "grouplist");
    for (const char* name : { "storagedatatype", "wordlist", "wordlistaction", "prevwordlist" })
        listColumn(list, kFftCharacter, name);
}

// The node path list of a document type, line n describing the node of
// line n of the node information list.
inline void nodePathColumns(EXTqlist& list)
{
    listColumn(list, kFftCharacter, "localname");
    listColumn(list, kFftInteger, "namespaceid");
    listColumn(list, kFftInteger, "id");
    listColumn(list, kFftInteger, "parentid");
    listColumn(list, kFftBoolean, "isattribute");
    listColumn(list, kFftInteger, "iconid");
    listColumn(list, kFftInteger, "ident");
    listColumn(list, kFftBoolean, "canedit");
    listColumn(list, kFftInteger, "flags");
    listColumn(list, kFftInteger, "textcolor");
    listColumn(list, kFftCharacter, "tag");
}

inline void namespaceColumns(EXTqlist& list)
{
    listColumn(list, kFftInteger, "id");
    listColumn(list, kFftCharacter, "targetns");
    listColumn(list, kFftBoolean, "includeinqueries");
    listColumn(list, kFftCharacter, "queryprefix");
}

// Display values of node lines (the icon ids kElementIcon and
// kAttributeIcon are in common/xml_node_icons.h).
constexpr qlong kNodeTextColour = static_cast<qlong>(0x80000031u);

// A resource text with each "$" replaced in order by the arguments.
inline Bytes resourceText(qlong id, const std::vector<Bytes>& arguments = {})
{
    Bytes text = loadString(id);
    size_t from = 0;
    for (const Bytes& argument : arguments) {
        const size_t at = text.find('$', from);
        if (at == Bytes::npos)
            break;
        text.replace(at, 1, argument);
        from = at + argument.size();
    }
    return text;
}

} // namespace quenrow
