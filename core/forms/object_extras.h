#pragma once

// Built-in properties of a form object that live beside its core fields:
// drag settings, edge floats of windowless objects, the border type and
// the text style. The object keeps one ObjectExtras; the property ids are
// answered here so that the object's own property code stays short.

#include "common/qtypes.h"
#include "tulbmain/strxxx.h"

struct fldval;
class lsttype;
class tTULBobj;

// Drag flags bit 14: the object accepts drops.
constexpr qulong kDragAcceptsDrops = 1u << 14;

struct ObjectExtras {
    qulong dragFlags = 0; // 24 bits
    qbyte dragSetting = 0; // only stored and answered
    qbyte dragMode = 0; // 0: never dragged
    qlong dragIcon = 0;
    // Windowless objects: 1 left, 2 right, 4 top, 8 bottom edge follow a
    // size change of the container.
    qlong edgeFloats = 0;
    bool hasStyle = false;
    str255 styleName;
    // The background theme: also the window's user value, and the theme
    // kind the colour query answers.
    qlong backgroundTheme = 0;
};

// Attribute row columns: drag settings (34), drag icon (48), edge floats
// (21) and the tooltip text (50) are read here.
void readExtraAttributes(ObjectExtras& extras, lsttype& attributes, bool windowless);
// The edge-float flags stored for a property value, and the property value
// read back from stored flags.
qlong edgeFloatsOfProperty(qlong value);
qlong propertyOfEdgeFloats(qlong stored);

// The extra built-in properties; false when the id is none of them.
bool getExtraProperty(tTULBobj& object, qshort id, fldval& value);
// Sets one; handled tells whether the id was one of them, the answer
// whether it was set.
bool setExtraProperty(tTULBobj& object, qshort id, fldval& value, bool& handled);
