#pragma once

// The attribute ids of notation paths that the client gives a meaning
// itself, as compiled paths carry them: the notation resolves them, and
// the plain forms of the calculations recognise a list cell's path by
// them.

#include "common/qtypes.h"

// Attribute ids the client itself gives a meaning (the server knows their
// names; the client only their numbers).
enum : qshort {
    kAttrValue = 0,
    kAttrName = 1,
    kAttrType = 4,
    kAttrSubtype = 5,
    kAttrLength = 6,
    kAttrAssign = 9,
    kAttrAssignable = 10,
    kAttrCanAssign = 11,
    kAttrMember = 13,
    kAttrGroup = 24,
    kAttrNumber = 25,
    kAttrVariableLink = 26,
    kAttrFindByName = 40,
    kAttrFindByNumber = 41,
    kAttrFirst = 42,
    kAttrNext = 47,
    kAttrMakeList = 50,
    kAttrBuildList = 51,
    kAttrInsertList = 52,
    kAttrCount = 53,
    kAttrForEach = 54,
    kAttrRoot = 60,
    kAttrThisObject = 62,
    kAttrTopForm = 66,
    kAttrThisForm = 77,
    kAttrHashGroup = 79,
    kAttrThisObjectAlias = 84,
    kAttrCurrentField = 86,
    kAttrEventParameters = 87,
    kAttrFieldLevel = 88,
    kAttrThisObjectAlias2 = 89,
    kAttrInstanceVariables = 146,
    kAttrObjects = 151,
    kAttrClientObjects = 152,
    kAttrLocalVariables = 491,
};
