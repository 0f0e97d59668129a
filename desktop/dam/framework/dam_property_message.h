#pragma once

// A property message answered from rows, the same for sessions and
// statements: the object's answerProperty looks in the framework's rows,
// then in the module's.

#include "dam/dam_codes.h"
#include "dam/dam_property_rows.h"
#include "dam/dam_values.h"

// Can-assign answers whether a row takes the id now. ECM_SETPROPERTY clears
// the object's errors and assigns parameter 1 (a missing parameter is an
// error; a failure reports the row's error); any other message reads the
// property and adds it as the answer. 1 when done, 0 when not.
template <typename Object> qlong damPropertyMessage(Object& object, qulong message, qlong id, EXTCompInfo* eci)
{
    if (message == ECM_CANASSIGNPROPERTY) {
        DamPropertyRequest request(DamPropertyRequest::Kind::CanAssign, id, nullptr);
        object.answerProperty(request);
        return request.succeeded() ? 1 : 0;
    }
    if (message == ECM_SETPROPERTY) {
        object.clearErrors();
        auto value = damParameter(eci, 1);
        if (!value) {
            object.reportError(dam::kErrorMissingParameter);
            return 0;
        }
        DamPropertyRequest request(DamPropertyRequest::Kind::Set, id, value.get());
        object.answerProperty(request);
        if (!request.succeeded() && request.failure() != 0)
            object.reportError(request.failure());
        return request.succeeded() ? 1 : 0;
    }
    EXTfldval value;
    DamPropertyRequest request(DamPropertyRequest::Kind::Get, id, &value);
    object.answerProperty(request);
    if (!request.succeeded())
        return 0;
    if (request.addsValue())
        ECOaddParam(eci, &value);
    return 1;
}
