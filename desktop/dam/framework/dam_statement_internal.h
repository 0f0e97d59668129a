#pragma once

// What the statement's source files share: the names of the statement's
// method and property ids and of the error codes, the fetch results and the
// fixed columns of the catalog results. Private to the framework.

#include "dam/dam_codes.h"
#include "dam/dam_ids.h"
#include "dam/dam_values.h"

#include "desktop/extfldval.h"

#include <span>

namespace damstatement {

using namespace dam;
using namespace dam::statement;

constexpr size_t kDelimiterMaximum = 15;

// The element size of a result column whose buffer kind is the module's
// own: room for the largest structure a server interface writes for one
// value (an interval of 28 bytes, a GUID or timestamp of 16).
constexpr qlong kForeignElementSize = 64;

inline qshort hostBoolean(bool on)
{
    return on ? 2 : 1;
}

// One fixed column of a catalog result: its name (a string id), host type
// and length. Type, subtype and pass type columns hold the host's
// constants.
struct CatalogColumn {
    qlong nameString;
    qlong type;
    qlong length;
};

// The fixed columns of a catalog result kind (none for a normal result).
std::span<const CatalogColumn> catalogTable(DamResultKind kind);

// The number in a catalog cell becomes the group's constant that stands for
// it; a number without one stays as it is.
void catalogConstant(EXTfldval& value, dam::ConstantGroup group);
// A subtype's constant group depends on the type: character, date (where
// subtypes 3 to 5 count as 1000), number and integer.
void catalogSubtypeConstant(EXTfldval& value, qlong type);

} // namespace damstatement
