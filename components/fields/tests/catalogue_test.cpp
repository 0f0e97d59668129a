// wobrel's catalogue as the runtime's loader reads it: the library name,
// the eleven objects, their property, event and method tables, and the
// answers to the library queries.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/value_text.h"
#include "tulbmain/edit_menu.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/lsttype.h"
#include "tulbmain/strxxx.h"

using namespace componenthost;
using testsupport::narrow;

namespace {

const VxComponentHost& host()
{
    return *vxComponentHost();
}

struct Row {
    qlong id;
    std::string name;
};

std::vector<Row> rowsOf(lsttype* table)
{
    std::vector<Row> rows;
    if (!table)
        return rows;
    EXTqlist list(table);
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        EXTfldval id;
        EXTfldval name;
        list.getColVal(row, 1, id);
        list.getColVal(row, 2, name);
        str255 text;
        name.getChar(text, 0);
        rows.push_back({ id.getLong(), narrow(text) });
    }
    // The table stays the loader's: the wrapper's destructor frees nothing.
    return rows;
}

// One call of the entry procedure with a fresh record; parameter 0 of the
// answer as text.
qlong callProc(ECOentryProc proc, qlong message, WPARAM wParam, qlong compId, std::string* result)
{
    EXTCompInfo info {};
    info.compId = compId;
    const qlong answer = proc(nullptr, message, wParam, 0, &info);
    if (result) {
        result->clear();
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            if (p->number == 0 && p->value) {
                EXTfldval value(p->value);
                str255 text;
                value.getChar(text, 0);
                *result = narrow(text);
            }
        }
    }
    ECOmemoryDeletion(&info);
    return answer;
}

class CatalogueTest : public ::testing::Test {
protected:
    HostSession m_session { 200, 100 };
};

} // namespace

TEST_F(CatalogueTest, LoaderReadsElevenObjectsWithTheirTables)
{
    ASSERT_TRUE(m_session.ready());
    // A field that is never made: its object only carries the link.
    HostedField field(m_session, "wobrel", "Push Button", 1);
    ASSERT_TRUE(host().registerObject(&field));
    struct Unregister {
        HostedField& field;
        ~Unregister() { host().unregisterObject(&field); }
    } unregister { field };
    const std::u32string library = widen("WOBREL");
    const std::u32string component = widen("Push Button");
    tTULBcomp* link = host().attach(
        &field, reinterpret_cast<const qchar*>(library.c_str()), reinterpret_cast<const qchar*>(component.c_str()));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(host().componentId(link), 2000);
    tTULBlib* record = link->library();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->module, nullptr);

    // Connect's answer 13 is kept as the library's flag word (bit 0: connected).
    EXPECT_EQ(record->flags, 13u);

    struct Expected {
        const char* name;
        size_t ownProperties;
        size_t events;
        bool isShift;
    } expected[] = {
        { "Push Button", 7, 6, false },
        { "Single Line Edit", 12, 5, true },
        { "Check Box", 4, 6, false },
        { "Radio Group", 8, 6, false },
        { "List", 7, 7, false },
        { "Droplist", 4, 6, false },
        { "Combobox", 8, 6, false },
        { "Multiline Edit", 10, 5, true },
        { "Heading List", 16, 8, false },
        { "Picture", 9, 7, false },
        { "Button Area", 3, 7, false },
    };
    ASSERT_EQ(record->objects.size(), 11u);
    const std::vector<Row> common = { { -465, "$font" }, { -466, "$fontsize" }, { -467, "$fontstyle" },
        { -887, "$fieldstyle" }, { -721, "$textcolor" }, { -880, "$cursor" }, { -1019, "$backgroundtheme" },
        { -508, "$dragmode" }, { -549, "$dragiconid" }, { -509, "$dropobjects" }, { -881, "$nodropcursor" },
        { -882, "$candropcursor" }, { -262, "$tooltip" }, { 5031, "" } };
    for (size_t i = 0; i < 11; ++i) {
        const tTULBcompDef& object = *record->objects[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(object.compId, static_cast<qlong>(2000 + i));
        EXPECT_EQ(narrow(object.name), expected[i].name);
        const std::vector<Row> properties = rowsOf(object.properties);
        const bool area = object.compId == 2010;
        ASSERT_EQ(properties.size(), (area ? 0 : 14) + expected[i].ownProperties);
        if (!area) {
            for (size_t r = 0; r < common.size(); ++r) {
                EXPECT_EQ(properties[r].id, common[r].id);
                EXPECT_EQ(properties[r].name, common[r].name);
            }
        }
        EXPECT_EQ(rowsOf(object.events).size(), expected[i].events);
        const std::vector<Row> methods = rowsOf(object.methods);
        if (expected[i].isShift) {
            ASSERT_EQ(methods.size(), 1u);
            EXPECT_EQ(methods[0].id, 1);
            EXPECT_EQ(methods[0].name, "$isshift");
        } else {
            EXPECT_TRUE(methods.empty());
        }
    }
    // Own rows: the button area's three, the push button's first.
    const std::vector<Row> area = rowsOf(record->objects[10]->properties);
    ASSERT_EQ(area.size(), 3u);
    EXPECT_EQ(area[0].id, -459);
    EXPECT_EQ(area[1].id, -494);
    EXPECT_EQ(area[1].name, "");
    EXPECT_EQ(area[2].name, "$cursor");
    ASSERT_EQ(rowsOf(record->objects[0]->properties).size(), 21u);
    EXPECT_EQ(rowsOf(record->objects[0]->properties)[14].name, "$text");
    // The check box's and the combo box's own rows, after the common ones:
    // the button family's, the drop list's and the entry's rows as they
    // list them.
    const std::vector<std::pair<size_t, std::vector<Row>>> own = {
        { 2, { { -444, "$text" }, { 2002, "$dataname" }, { -416, "$backcolor" }, { -461, "$nogray" } } },
        { 6,
            { { 2002, "$dataname" }, { -416, "$backcolor" }, { 1, "$listname" }, { 5030, "$listcolumn" },
                { -511, "$listheight" }, { -453, "$uppercase" }, { -501, "$firstsel" }, { -502, "$lastsel" } } },
    };
    for (const auto& [index, rows] : own) {
        const std::vector<Row> properties = rowsOf(record->objects[index]->properties);
        ASSERT_EQ(properties.size(), 14 + rows.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(properties[14 + r].id, rows[r].id) << index << " " << r;
            EXPECT_EQ(properties[14 + r].name, rows[r].name) << index << " " << r;
        }
    }
    // Event rows of the picture end with click and double click, named by
    // the web client (no name of their own), with mouse coordinates.
    const std::vector<Row> pictureEvents = rowsOf(record->objects[9]->events);
    ASSERT_EQ(pictureEvents.size(), 7u);
    EXPECT_EQ(pictureEvents[5].id, -5);
    EXPECT_EQ(pictureEvents[6].id, -6);
    str255 eventText;
    EXPECT_TRUE(host().eventName(link, -18, eventText));

    // The library queries, straight to the entry procedure.
    std::string text;
    EXPECT_EQ(callProc(record->proc, ECM_GETCOMPLIBINFO, 0, -1, &text), 11);
    EXPECT_EQ(text, "FORMFLDS");
    EXPECT_EQ(callProc(record->proc, ECM_GETCOMPID, 1, -1, &text), 129);
    EXPECT_EQ(text, "Push Button");
    EXPECT_EQ(callProc(record->proc, ECM_GETCOMPID, 11, -1, &text), 129);
    EXPECT_EQ(text, "Button Area");
    EXPECT_EQ(callProc(record->proc, ECM_ISUNICODE, 0, 0, nullptr), 1);
    EXPECT_EQ(callProc(record->proc, ECM_GETVERSION, 0, 0, nullptr), 0);
    EXPECT_EQ(callProc(record->proc, ECM_CONNECT, 0, 0, nullptr), 13);
    EXPECT_EQ(callProc(record->proc, ECM_DISCONNECT, 0, 0, nullptr), 1);
    EXPECT_EQ(callProc(record->proc, ECM_GETCOMPSTOREGROUP, 0, 2000, nullptr), 0);
    EXPECT_EQ(callProc(record->proc, ECM_GETCOMPICON, 0, 2000, nullptr), 0);
    // An id outside 2000-2010 gets the default answer and no rows.
    EXPECT_EQ(callProc(record->proc, ECM_GETPROPNAME, 0, 2011, nullptr),
        WNDdefWindowProc(nullptr, ECM_GETPROPNAME, 0, 0, nullptr));
    // The constants of $displayformat.
    EXPECT_NE(callProc(record->proc, ECM_GETCONSTNAME, 0, 0, nullptr), 0);

    // The version string of the file, read without loading it.
    const char* bin = std::getenv("VX_BIN_DIR");
    const std::u32string path = widen(std::string(bin ? bin : ".") + "/wobrel.DLL");
    str255 version;
    host().readModuleVersion(reinterpret_cast<const qchar*>(path.c_str()), version);
    EXPECT_EQ(narrow(version), "7.8");

    host().detach(link);
}

TEST_F(CatalogueTest, ListWindowGetsItsObject)
{
    ASSERT_TRUE(m_session.ready());
    // Construct makes the list's object: it answers for its primary data,
    // and what it does not handle gets the default procedure's answers.
    HostedField list(m_session, "wobrel", "List", 1);
    ASSERT_TRUE(list.create(0, 0, 100, 50));
    EXPECT_EQ(list.send(ECM_GETPRIMARYDATA, 0, 0), 1);
    EXPECT_EQ(list.send(ECM_VALIDATEFIELD, 0, 0), 1);
}
