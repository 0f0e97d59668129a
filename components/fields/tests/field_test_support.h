#pragma once

// Shared fixture of the field tests: a host session with a manual clock,
// fields of wobrel made through the component test host, and snapshots
// written to the test's data folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "component_host.h"
#include "vx/clock.h"
#include "vx/window_host.h"

namespace fieldtest {

using componenthost::HostedField;
using componenthost::HostSession;
using componenthost::widen;

class FieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vxClockSetManual(100000, 0);
        vxInputReset();
    }
    void TearDown() override { vxClockSetReal(); }

    // A field of wobrel at (10, 10) of the given size, with the stored
    // properties given before.
    std::unique_ptr<HostedField> make(const char* object, int width, int height,
        const std::vector<std::pair<qshort, componenthost::PropertyValue>>& stored = {})
    {
        auto field = std::make_unique<HostedField>(m_session, "wobrel", object, ++m_fields);
        for (const auto& [id, value] : stored)
            field->storeProperty(id, value);
        EXPECT_TRUE(field->create(10, 10, width, height)) << object;
        m_session.pump();
        return field;
    }

    // Clicks of an event id raised so far.
    static int count(const HostedField& field, qlong id)
    {
        int n = 0;
        for (const auto& event : field.events())
            n += event.id == id;
        return n;
    }

    static std::string dataFile(const std::string& name)
    {
        const char* folder = std::getenv("VIMOX_DATA_DIR");
        return std::string(folder ? folder : ".") + "/" + name;
    }

    HostSession m_session { 300, 200 };
    int m_fields = 0;
};

} // namespace fieldtest
