#pragma once

// What a property row's reader answers, one contract for the web client's
// component objects (components/common/property_rows.h) and the desktop's
// data access modules (dam/dam_property_rows.h): the reader puts the
// property into the value and gives the data type it is answered with, or
// one of the two answers below. The helpers set a number or a flag and give
// its type; the value is either runtime's field value (each has setLong and
// setBool).

#include "common/qtypes.h"

namespace property_reading {

// Get answers 1 without adding a value.
constexpr qlong kReadNoValue = -1;
// The object has nothing to give: get answers 0.
constexpr qlong kReadNothing = -2;

// The data types the helpers answer with, the type codes of both runtimes.
constexpr qlong kTypeCharacter = 21;
constexpr qlong kTypeBoolean = 22;
constexpr qlong kTypeInteger = 26;

// A number, answered as an integer.
template <class Value> qlong integerValue(Value& value, qlong number)
{
    value.setLong(number);
    return kTypeInteger;
}

// A flag, answered as a boolean: values cross as 2 (true) and 1 (false).
template <class Value> qlong booleanValue(Value& value, bool on)
{
    value.setBool(on ? 2 : 1);
    return kTypeBoolean;
}

} // namespace property_reading
