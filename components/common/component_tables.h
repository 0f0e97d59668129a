#pragma once

// The words of a component library's property, method and parameter rows:
// the data types a row names and its flags, and the one helper that builds
// a property row. Every library declares its tables with these.

#include "tulbmain/extcomp.h"
#include "tulbmain/fldval.h"

namespace components {

// Types. A built-in property is one the web client keeps for every field.
constexpr qlong kTypeBuiltIn = 0;
constexpr qlong kTypeAny = fftNone;
constexpr qlong kTypeCharacter = fftCharacter;
constexpr qlong kTypeBoolean = fftBoolean;
constexpr qlong kTypeNumber = fftNumber;
constexpr qlong kTypeInteger = fftInteger;
constexpr qlong kTypePicture = fftPicture;
constexpr qlong kTypeBinary = fftBinary;
constexpr qlong kTypeList = fftList;
constexpr qlong kTypeFieldReference = fftItemReference;

// Flags of a row (kFlagHidden, which the desktop externals' rows carry too,
// is in common/component_protocol.h).
constexpr qlong kFlagData = 0x800; // shown with the data properties
constexpr qlong kFlagDataName = 0x1000; // the field's data name
constexpr qlong kFlagParameter = 0x4000;
constexpr qlong kFlagConstants = 0x40000; // takes constants, first to last text id
constexpr qlong kFlagHostConstants = 0x80000; // the web client's constants, first to last id
constexpr qlong kFlagOwnConstants = 0x10040000; // this library's constants, first to last text id
constexpr qlong kFlagReference = 0x200000; // a parameter passed by reference
constexpr qlong kFlagColour = 0x01000000;

// Own property ids that several libraries give the same property.
constexpr qshort kPropAllowClipboard = 5024; // the picture fields' $allowclipboard

// A property row: the id, the text id of "name:help", the type, the flags,
// the first and last constant text ids for a property with constants, and
// a second flag word.
constexpr ECOproperty propertyRow(
    qlong id, qlong text, qlong type = kTypeBuiltIn, qlong flags = 0, qlong first = 0, qlong last = 0, qlong flags2 = 0)
{
    return ECOproperty { id, text, { type, flags, flags2, first, last } };
}

} // namespace components
