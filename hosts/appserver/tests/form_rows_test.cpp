// Result rows with nested lists, as form definitions are sent: they
// flatten, read back with their nesting, and pass the peer's own check of
// framed payloads (nothing is held by address).

#include "appserver/app_server.h"
#include "appserver/form_application.h"
#include "appserver/result_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using appserver::ListCell;

TEST(FormRows, NestedListsRoundTripAndAreQueued)
{
    const std::vector<appserver::ListRow> rows {
        { ListCell::of(8), ListCell::ofList({ { ListCell::of("Liberation Sans") }, { ListCell::of("DejaVu Sans") } }) },
        { ListCell::of(16), ListCell::of(1), ListCell::ofList({}),
            ListCell::ofList({ { ListCell::of(1), ListCell::ofList({ { ListCell::of(-5) } }) } }) },
    };
    const auto bytes = appserver::buildList(rows);
    ASSERT_TRUE(bytes.has_value());
    const appserver::ListDecodeResult decoded = appserver::decodeList(*bytes);
    ASSERT_TRUE(decoded.list.has_value()) << decoded.error;
    const auto& back = decoded.list->rows;
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0][1].kind, ListCell::Kind::List);
    ASSERT_EQ(back[0][1].rows.size(), 2u);
    EXPECT_EQ(back[0][1].rows[1][0].text, "DejaVu Sans");
    // An empty list (no columns) reads as an empty cell; two levels deep
    // keep their cells.
    EXPECT_TRUE(back[1][2].rows.empty());
    ASSERT_EQ(back[1][3].rows.size(), 1u);
    ASSERT_EQ(back[1][3].rows[0][1].rows.size(), 1u);
    EXPECT_EQ(back[1][3].rows[0][1].rows[0][0].integer, -5);

    appserver::AppServer server;
    EXPECT_TRUE(server.queue(appserver::ScriptedResponse::rows(2, rows)));
    EXPECT_EQ(server.queuedCount(), 1u);
}

TEST(FormRows, OpenFormRowsCarryTheDefinitionAndVariables)
{
    // Rows 1, 8 and 4; the object rows hold each field's attribute row with
    // its variable, rectangle, library and component (columns 3-7, 45, 46),
    // its events (column 49) and its stored properties (column 101: a
    // big-endian count and ids, the values after it).
    const appserver::FormLayout form = appserver::DemoApplication::form();
    const auto rows = appserver::openFormRows(form, 5, 6, { "Liberation Sans" });
    const auto bytes = appserver::buildList(rows);
    ASSERT_TRUE(bytes.has_value());
    const auto decoded = appserver::decodeList(*bytes);
    ASSERT_TRUE(decoded.list.has_value()) << decoded.error;
    const auto& back = decoded.list->rows;
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0][0].integer, 1);
    EXPECT_EQ(back[0][1].integer, 5);
    // Row 7: one page of 16-pixel icons with mode cells, its picture, and
    // the icons fields name by default (200, 202, 206, the tree's 613, 620,
    // 2171 and 2172) each followed by three unnamed mode entries.
    EXPECT_EQ(back[1][0].integer, 7);
    const auto& page = back[1][1].rows.at(0);
    EXPECT_EQ(page.at(1).integer, 3);
    EXPECT_GT(page.at(2).bytes.size(), 100u);
    ASSERT_EQ(page.at(3).rows.size(), 28u);
    const int32_t named[] = { 200, 202, 206, 613, 620, 2171, 2172 };
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(page.at(3).rows[i * 4][0].integer, named[i]);
        EXPECT_EQ(page.at(3).rows[i * 4 + 1][0].integer, 0);
    }
    EXPECT_EQ(back[2][0].integer, 8);
    EXPECT_EQ(back[3][0].integer, 4);
    EXPECT_EQ(back[3][1].integer, form.formNumber);
    const auto& definition = back[3][2].rows;
    ASSERT_EQ(definition.size(), 1u);
    const auto& formAttributes = definition[0][2].rows.at(0);
    EXPECT_EQ(formAttributes.at(8).integer, form.width - 1); // column 9: right, the last column
    EXPECT_EQ(formAttributes.at(19).integer, form.startField); // column 20
    const auto& objects = definition[0][3].rows;
    ASSERT_EQ(objects.size(), form.fields.size());
    const auto& button = objects[2];
    EXPECT_EQ(button[0].integer, 13);
    EXPECT_EQ(button[1].text, "send");
    const auto& attributes = button[4].rows.at(0);
    EXPECT_EQ(attributes.at(3).integer, 20);
    EXPECT_EQ(attributes.at(44).text, "wobrel");
    EXPECT_EQ(attributes.at(45).text, "Push Button");
    EXPECT_EQ(attributes.at(48).rows.at(0).at(1).rows.at(0).at(0).integer, -5);
    const auto& stored = attributes.at(100).bytes;
    ASSERT_GE(stored.size(), 4u);
    const uint32_t count
        = (uint32_t(stored[0]) << 24) | (uint32_t(stored[1]) << 16) | (uint32_t(stored[2]) << 8) | stored[3];
    EXPECT_EQ(stored.size(), 4u + 4u * count);
    EXPECT_EQ(attributes.at(100 + count).text, "Send"); // the text is stored last
    // Variables: one value row, one definition row each.
    ASSERT_EQ(back[3][3].rows.size(), 1u);
    EXPECT_EQ(back[3][3].rows[0].size(), form.variables.size());
    EXPECT_EQ(back[3][4].rows.size(), form.variables.size());
    EXPECT_EQ(back[3][4].rows[0][0].text, "Name");
}

// The example report that vxcomphost prints from the command line (the
// README's example) is the demo's report, byte for byte;
// VX_UPDATE_GOLDEN=1 writes it anew.
TEST(FormRows, TheExampleReportFileIsTheDemosReport)
{
    const std::vector<uint8_t> report = appserver::DemoApplication::report();
    ASSERT_GT(report.size(), 8u);
    if (const char* update = std::getenv("VX_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(VX_EXAMPLE_REPORT, std::ios::binary)
            .write(reinterpret_cast<const char*>(report.data()), static_cast<std::streamsize>(report.size()));
    }
    std::ifstream file(VX_EXAMPLE_REPORT, std::ios::binary);
    const std::vector<uint8_t> kept { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    EXPECT_TRUE(kept == report) << VX_EXAMPLE_REPORT << " differs from the demo's report (" << kept.size() << " and "
                                << report.size() << " bytes); VX_UPDATE_GOLDEN=1 writes it anew";
}

} // namespace
