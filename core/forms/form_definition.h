#pragma once

// What the pieces of a remote form read from its definition: the columns of
// attribute rows and form definitions, the messages and notices objects send,
// and small readers of single cells. Only the form's own sources include it.

#include <memory>
#include <optional>

#include "common/qtypes.h"
#include "tulbgui/borders.h"
#include "tulbgui/window.h"
#include "tulbmain/component_messages.h"
#include "tulbmain/tulb_protocol.h"
#include "vx/win_types.h"

class crbtype;
class lsttype;
class strxxx;

namespace form_definition {

// The attribute row columns (tulb_protocol.h).
using namespace tulb_form;

// Window options (column 2 of the row in column 5).
constexpr qlong kFormOptionHorizontal = 1 << 3;
constexpr qlong kFormOptionVertical = 1 << 4;

// A child window moved (to the parent object).
constexpr UINT kMessageChildMoved = 1040;
// Edge floats of windowless objects: the edges that follow a size change.
constexpr qlong kEdgeLeft = 1;
constexpr qlong kEdgeRight = 2;
constexpr qlong kEdgeTop = 4;
constexpr qlong kEdgeBottom = 8;

// Built-in properties of an object's place and size, in the form's
// coordinates.
constexpr qshort kPropLeft = -402;
constexpr qshort kPropTop = -401;
constexpr qshort kPropWidth = -404;
constexpr qshort kPropHeight = -403;

// Form definition columns.
constexpr qshort kDefAttributes = 3;
constexpr qshort kDefServerObjects = 4;
constexpr qshort kDefMethodTable = 5;

// Method table: a line's first and last class index, and the column of the
// method list of class index 0; a method line's columns.
constexpr qshort kMethodsFirstClass = 1;
constexpr qshort kMethodsLastClass = 2;
constexpr qshort kMethodsClassBase = 3;
constexpr qshort kMethodName = 1;
constexpr qshort kMethodNumber = 7;
constexpr qshort kMethodKind = 8;
constexpr qshort kMethodFirstId = 9;
constexpr qshort kMethodSecondId = 10;
// A subform form's own methods: line 1, every class index.
constexpr qshort kFormMethodsHighestClass = 999;

constexpr qulong kDisabledStyle = 0x08000000;

// A cell of the list as an integer (0 when the column is missing or does
// not read as one) or as text (empty then).
qlong cellLong(lsttype& list, qlong row, qshort column);
void cellText(lsttype& list, qlong row, qshort column, strxxx& out);
// The number a cell holds; none when the column is missing, null or a
// gap without a type of its own, so that the reader keeps its default. An
// empty cell of a numeric type is a value: the integer 0 is written so.
std::optional<qlong> cellValueLong(lsttype& list, qlong row, qshort column);
// A copy of the list or row held by a cell, null when none.
std::unique_ptr<lsttype> cellList(lsttype& list, qlong row, qshort column);
// The stored component properties of an attribute row, as a row of their
// own (column 101 on), for the component's construction.
crbtype* storedPropertiesRow(lsttype& attributes);
// The border of a form window and of a windowed object.
WNDborderStruct plainBorder();

} // namespace form_definition
