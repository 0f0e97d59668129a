#pragma once

// What tulbmain exports for the executive's notation items: objects by
// name or number, properties, instance variables by name and their names
// by column, redraws, the current field, the communications time-out,
// messages and redirects.
// Every form and object pointer is checked against the live-object registry
// first; a null or dead one gives the neutral answer.

#include "common/qtypes.h"
#include "vx/export.h"

class strxxx;
class tTULBform;
class tTULBobj;
struct fldval;
struct tag_EXTParamInfo;

// The object of the form whose group number is the number and whose ident
// is the ident (no name), or whose name is the name ignoring case (the one
// of that group number wins, else the nearest group number above it, else
// the smallest). Null for a null form or when none matches.
VX_EXTERN_C VX_EXPORT tTULBobj* TULB_FindObject(tTULBform* form, qshort number, qlong ident, strxxx* name);
// Built-in properties by number (negated inside tulbmain); the form itself
// for a null object. With a name value, a property of the object's
// component by the name its table gives, else a built-in property by its
// name ("$left", "$visible", ...; case is ignored).
VX_EXTERN_C VX_EXPORT qbyte TULB_GetProperty(
    tTULBform* form, tTULBobj* object, qshort number, fldval* name, fldval* result);
VX_EXTERN_C VX_EXPORT qbyte TULB_SetProperty(
    tTULBform* form, tTULBobj* object, qshort number, fldval* name, fldval* value);
// Calls a method of the object's component (the object's method operation
// with the negated number); params is the caller's chain of parameters
// (null: none), whose entries the component may flag as changed. 0 without
// an object, or when the object has no component or refuses the call.
VX_EXTERN_C VX_EXPORT qbyte TULB_CallMethod(
    tTULBform* form, tTULBobj* object, qshort number, fldval* name, tag_EXTParamInfo* params, fldval* result);
// An instance variable by name: its number and its scope within the form
// (columns 6 and 2 of its definition line); for a dotted path the number is
// 0 and the scope is left alone. 0 when not found.
VX_EXTERN_C VX_EXPORT qbyte TULB_FindIvarName(
    tTULBform* form, tTULBobj* object, strxxx* name, qshort lowestScope, qshort* number, qshort* scope);
// The name of the instance variable in the given column of the form's
// values row (column 1 of its definition line; a location's scope and
// number give the column through TULB_GetCrbXn); empty when there is no
// such column or it has no name. The form keeps a tracking entry for the
// variable afterwards.
VX_EXTERN_C VX_EXPORT void TULB_GetIvarName(tTULBform* form, tTULBobj* object, qshort column, strxxx* name);
// Shows the variables of the object (or of every object of the form) and
// redraws its window (or the form's).
VX_EXTERN_C VX_EXPORT void TULB_Redraw(tTULBform* form, tTULBobj* object, qbyte showVariables, qbyte redraw);
// The current field of the form's instance, and its top form.
VX_EXTERN_C VX_EXPORT qbyte TULB_GetCurField(tTULBform** form, tTULBobj** object);
VX_EXTERN_C VX_EXPORT qbyte TULB_SetCurField(tTULBform* form, tTULBobj* object);
// Host requests 110 and 111; 60 when the host writes nothing.
VX_EXTERN_C VX_EXPORT qlong TULB_GetCommsTimeout(tTULBform* form);
VX_EXTERN_C VX_EXPORT void TULB_SetCommsTimeout(tTULBform* form, qlong seconds);
// The text through the instance's error callback; an empty title passes
// none.
VX_EXTERN_C VX_EXPORT void TULB_ShowMessage(tTULBform* form, strxxx* title, strxxx* text);
// Host request 106 with three 0-terminated texts (null for none); nothing
// without a URL.
VX_EXTERN_C VX_EXPORT void TULB_RedirectClient(
    tTULBform* form, const qchar* url, const qchar* frame, const qchar* properties);
