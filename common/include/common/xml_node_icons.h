#pragma once

// The icon ids that mark a node line of a tree list as an XML element or an
// attribute. The XML external (desktop/xml) gives its node lists these ids,
// and the tree list (lindorv) reads them in its XML data modes, so both
// take them from here.

#include "common/qtypes.h"

constexpr qlong kElementIcon = 2171;
constexpr qlong kAttributeIcon = 2172;
