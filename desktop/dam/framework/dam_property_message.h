#pragma once

// The set and read halves of a property message, the same for sessions and
// statements (each answers ECM_CANASSIGNPROPERTY itself, since what it may
// assign differs).

#include "dam/dam_codes.h"
#include "dam/dam_values.h"

// ECM_SETPROPERTY clears the object's errors and assigns parameter 1 (a
// missing parameter is an error); any other message reads the property and
// adds it as the answer. 1 when done, 0 when not (the reason reported).
template <typename Object> qlong damSetOrReadProperty(Object& object, qulong message, qlong id, EXTCompInfo* eci)
{
    if (message == ECM_SETPROPERTY) {
        object.clearErrors();
        auto value = damParameter(eci, 1);
        if (!value) {
            object.reportError(dam::kErrorMissingParameter);
            return 0;
        }
        return object.assignProperty(id, *value) ? 1 : 0;
    }
    EXTfldval value;
    if (!object.readProperty(id, value))
        return 0;
    ECOaddParam(eci, &value);
    return 1;
}
