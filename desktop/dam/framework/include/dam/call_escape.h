#pragma once

// The call escape of the modules that call procedures through a driver
// ("{call p(?,?)}", "{?=call f(?)}"): the text for a procedure definition
// and where each defined parameter stands in it.

#include <string>

#include "dam/dam_session.h"

// The call text with one marker per parameter. A return value is the
// "?=" in front and takes no marker of its own among the arguments. The
// definition's name is a plain name ($rpcdefine refuses others).
inline std::string callEscapeText(const DamRpcDefinition& definition)
{
    const bool hasReturnValue = definition.returnValueIndex >= 0;
    const size_t markers = definition.parameters.size() - (hasReturnValue ? 1 : 0);
    std::string text = hasReturnValue ? "{?=call " : "{call ";
    text += definition.name;
    if (markers > 0) {
        text += "(";
        for (size_t i = 1; i < markers; ++i)
            text += "?,";
        text += "?)";
    }
    text += "}";
    return text;
}

// The place (0-based) of defined parameter i among the call's markers: the
// return value takes the first place, the parameters before it move one on.
inline qlong callEscapeParameterIndex(const DamRpcDefinition& definition, qlong i)
{
    const qlong returnIndex = definition.returnValueIndex;
    if (returnIndex < 0)
        return i;
    if (i == returnIndex)
        return 0;
    return i < returnIndex ? i + 1 : i;
}
