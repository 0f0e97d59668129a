#pragma once

// The fixture of the component library tests: the library is loaded by
// file name through the runtime's real loader (the component test host),
// its fields live in one host session, and the clock is manual so that
// timers step only when a test advances them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component_host.h"
#include "vx/clock.h"
#include "vx/data_folder.h"
#include "vx/window_host.h"

namespace testsupport {

using StoredProperties = std::vector<std::pair<qshort, componenthost::PropertyValue>>;

class HostedFieldTest : public ::testing::Test {
protected:
    // Fields of the library's objects, in a top window of the size given.
    explicit HostedFieldTest(std::string library, int width = 300, int height = 200)
        : m_library(std::move(library))
        , m_session(width, height)
    {
    }

    void SetUp() override
    {
        vxClockSetManual(100000, 0);
        vxInputReset();
    }
    void TearDown() override { vxClockSetReal(); }

    // A field of the object at the rectangle, with the properties the web
    // client stores before construct; the session's messages are pumped.
    std::unique_ptr<componenthost::HostedField> makeField(
        const std::string& object, int left, int top, int width, int height, const StoredProperties& stored = {})
    {
        auto field = std::make_unique<componenthost::HostedField>(m_session, m_library, object, ++m_fields);
        for (const auto& [id, value] : stored)
            field->storeProperty(id, value);
        EXPECT_TRUE(field->create(left, top, width, height)) << m_library << " " << object;
        m_session.pump();
        return field;
    }

    // How many events of the id the field raised so far.
    static int count(const componenthost::HostedField& field, qlong id)
    {
        int n = 0;
        for (const auto& event : field.events())
            n += event.id == id;
        return n;
    }

    // A file in the test's data folder.
    static std::string dataFile(const std::string& name) { return std::string(vxDataFolder()) + "/" + name; }

    std::string m_library;
    componenthost::HostSession m_session;
    int m_fields = 0;
};

} // namespace testsupport
