#pragma once

// Shared fixture of the field tests: a host session with a manual clock,
// fields of wobrel made through the component test host, and snapshots
// written to the test's data folder.

#include <memory>

#include "testsupport/hosted_field_test.h"

namespace fieldtest {

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::widen;

// Fields of wobrel.
class FieldTest : public testsupport::HostedFieldTest {
protected:
    FieldTest()
        : HostedFieldTest("wobrel")
    {
    }

    // A field of wobrel at (10, 10) of the given size, with the stored
    // properties given before.
    std::unique_ptr<HostedField> make(
        const char* object, int width, int height, const testsupport::StoredProperties& stored = {})
    {
        return makeField(object, 10, 10, width, height, stored);
    }
};

} // namespace fieldtest
