#pragma once

// The table check of a component object's properties: for each case, the
// object's answers to can-assign, owns-built-in and set without a value,
// then a set through the web client's path and what get answers after it.
// The messages without a value go straight to the library's entry, as the
// runtime sends them, with parameter 1 naming the id and carrying nothing.
// Needs vxcomponenthost and the runtime's own headers (the `core/` root).

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extcomp.h"

namespace testsupport {

// The object's answer to a property message for the id, parameter 1
// without a value; 0 when the field has no library.
inline qlong askProperty(componenthost::HostedField& field, qlong message, qlong id)
{
    tTULBcomp* link = field.componentLink();
    if (!link || !link->library() || !link->library()->proc)
        return 0;
    EXTCompInfo info {};
    info.compId = vxComponentHost()->componentId(link);
    info.object = static_cast<ComponentObject*>(&field);
    ECOaddParam(&info, nullptr, id, fftInteger, 0, 1, 0);
    const qlong answer = link->library()->proc(field.window(), message, 0, 0, &info);
    ECOmemoryDeletion(&info);
    return answer;
}

// One row of a property table: the id, the value set, whether set takes
// it, what get answers after it ("(none)" for no value), and the answers
// to can-assign, owns-built-in and set without a value.
struct PropertyCase {
    qlong id;
    componenthost::PropertyValue value;
    bool sets;
    std::string after;
    qlong canAssign = 1;
    qlong ownsBuiltIn = 0;
    qlong setWithoutValue = 0;
};

// Checks the rows in order on one field, so that a row sees what the rows
// before it set.
inline void checkPropertyCases(componenthost::HostedField& field, std::span<const PropertyCase> cases)
{
    for (size_t row = 0; row < cases.size(); ++row) {
        const PropertyCase& c = cases[row];
        SCOPED_TRACE(::testing::Message() << "row " << row << ", id " << c.id);
        EXPECT_EQ(askProperty(field, ECM_CANASSIGNPROPERTY, c.id), c.canAssign);
        EXPECT_EQ(askProperty(field, ECM_OWNSBUILTINPROPERTY, c.id), c.ownsBuiltIn);
        EXPECT_EQ(askProperty(field, ECM_SETPROPERTY, c.id), c.setWithoutValue);
        EXPECT_EQ(field.setProperty(c.id, c.value), c.sets);
        EXPECT_EQ(field.getProperty(c.id), c.after);
    }
}

} // namespace testsupport
