// Every object of every component library, loaded by file name as the
// runtime loads it: the properties the object reports in its table and the
// answers its entry procedure gives to get agree. Each reported own
// property answers get with a value of its own id, and an own id the
// object does not report is never answered as a property. A table row
// says nothing about when a property may be assigned, so can-assign is
// left to each object's own tests.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "movie_test_support.h"
#include "tulbmain/component_object.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/lsttype.h"
#include "vx/path.h"
#include "vx/win_module.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

struct Library {
    const char* file;
    const char* firstComponent;
};

constexpr Library kLibraries[] = {
    { "wobrel", "Push Button" },
    { "travin", "Masked Edit" },
    { "pallisk", "Data Grid" },
    { "cabrold", "Cabrold" },
    { "fennick", "Fennick" },
    { "lindorv", "WebTree Control" },
    { "plintor", "Printing Control" },
    { "rondix", "Tabbar" },
    { "vessaly", "Vessaly" },
    { "VIMOXQT3", "MoviePlayer Control" },
};

std::vector<qlong> reportedIds(lsttype* table)
{
    std::vector<qlong> ids;
    if (!table)
        return ids;
    EXTqlist list(table);
    for (qlong row = 1; row <= list.rowCnt(); ++row) {
        EXTfldval id;
        list.getColVal(row, 1, id);
        ids.push_back(id.getLong());
    }
    return ids;
}

struct Answer {
    qlong answer = 0;
    // The entries the object added as parameter 0: id and type.
    std::vector<std::pair<qlong, qlong>> results;
};

// One property message straight to the library's entry procedure, with
// the property's id as parameter 1, as the runtime sends it.
Answer ask(const tTULBlib& library, HWND window, qlong compId, qlong message, qlong id)
{
    EXTCompInfo info {};
    info.compId = compId;
    tag_EXTParamInfo argument {};
    argument.id = id;
    argument.number = 1;
    info.params = &argument;
    Answer out;
    out.answer = library.proc(window, message, 0, 0, &info);
    for (tag_EXTParamInfo* p = info.params; p; p = p->next)
        if (p->number == 0)
            out.results.emplace_back(p->id, p->type);
    ECOmemoryDeletion(&info);
    return out;
}

// An own property the object reports but answers no get for, or one it
// answers though it does not report it: each row is a known difference
// between an object's table and its answers.
struct Known {
    const char* file;
    const char* object;
    qlong first;
    qlong last;
};

// Reported, but get gives no value: the file folder names and the tree's
// list are answered by methods, not by get.
constexpr Known kReportedWithoutValue[] = {
    { "cabrold", "Cabrold", 3003, 3003 },
    { "cabrold", "Cabrold", 3018, 3018 },
    { "lindorv", "WebTree Control", 1, 1 },
};

// Answered, but not reported: the display format of the edit fields, the
// colours-kept row of the objects that do not list the common rows, and
// the tab pane's two hidden levels, the texts of the print preview that
// its table leaves out, the picture's own numbers for its
// scroll bars and scaling.
constexpr Known kAnsweredWithoutRow[] = {
    { "fennick", "Fennick", 4006, 4006 },
    { "fennick", "Fennick", 4007, 4007 },
    { "fennick", "Fennick", 4008, 4008 },
    { "wobrel", "Multiline Edit", 5015, 5015 },
    { "wobrel", "Button Area", 5031, 5031 },
    { "travin", "Masked Edit", 5015, 5015 },
    { "pallisk", "Data Grid", 5031, 5031 },
    { "rondix", "Tabbar", 9, 9 },
    { "rondix", "Tabbar", 10, 10 },
    { "plintor", "Printing Control", 3369, 3377 },
};

bool known(std::span<const Known> table, const std::string& file, const std::string& object, qlong id)
{
    for (const Known& row : table)
        if (file == row.file && object == row.object && id >= row.first && id <= row.last)
            return true;
    return false;
}

// The libraries whose get answers every id, giving an empty value for one
// it does not know.
bool answersEveryId(const std::string& file)
{
    return file == "fennick" || file == "vessaly";
}

// Own ids near every library's own numbering, asked of every object.
std::set<qlong> probeIds()
{
    std::set<qlong> ids;
    for (qlong id = 1; id <= 60; ++id)
        ids.insert(id);
    for (qlong id = 2000; id <= 2012; ++id)
        ids.insert(id);
    for (qlong id = 3000; id <= 3040; ++id)
        ids.insert(id);
    for (qlong id = 4000; id <= 4012; ++id)
        ids.insert(id);
    for (qlong id = 5000; id <= 5040; ++id)
        ids.insert(id);
    return ids;
}

// The movie field answers its properties once a movie is loaded.
void loadMovie(HostedField& field)
{
    const std::string path = movietest::userFolder() + "/agreement.txt";
    std::ofstream(path) << "scale 600\nduration 600\nbox 0 0 80 60\ntrack vide\n";
    ASSERT_TRUE(field.setProperty(1, std::u32string(path.begin(), path.end())));
}

class PropertyAgreementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::u16string path = vx::pathFromHost(VX_FAKE_MOVIE_ENGINE);
        s_engine = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.c_str()));
        ASSERT_NE(s_engine, nullptr);
    }
    static void TearDownTestSuite() { FreeLibrary(s_engine); }

    static inline HMODULE s_engine = nullptr;
};

} // namespace

TEST_F(PropertyAgreementTest, EveryObjectAnswersTheReportedPropertiesAndNoOthers)
{
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.file);
        HostSession session(240, 160);
        ASSERT_TRUE(session.ready());
        HostedField first(session, library.file, library.firstComponent, 1);
        ASSERT_TRUE(first.create(4, 4, 120, 80));
        ASSERT_NE(first.componentLink(), nullptr);
        const tTULBlib* record = first.componentLink()->library();
        ASSERT_NE(record, nullptr);
        ASSERT_FALSE(record->objects.empty());
        // Every id any object of the library reports and the ids next to
        // them, and the probe ids.
        std::set<qlong> asked = probeIds();
        for (const auto& object : record->objects)
            for (qlong id : reportedIds(object->properties))
                for (qlong near = id - 12; near <= id + 12; ++near)
                    asked.insert(near);
        int fieldNumber = 2;
        for (const auto& object : record->objects) {
            const std::string name = componenthost::narrowText(object->name);
            SCOPED_TRACE(name);
            HostedField field(session, library.file, name, fieldNumber++);
            ASSERT_TRUE(field.create(4, 4, 120, 80));
            if (std::string(library.file) == "VIMOXQT3")
                loadMovie(field);
            const std::vector<qlong> reported = reportedIds(object->properties);
            const std::set<qlong> listed(reported.begin(), reported.end());
            EXPECT_EQ(listed.size(), reported.size()) << "an id is reported twice";
            for (qlong id : asked) {
                SCOPED_TRACE(id);
                const Answer get = ask(*record, field.window(), object->compId, ECM_GETPROPERTY, id);
                for (const auto& [resultId, type] : get.results)
                    EXPECT_EQ(resultId, id) << "get answers with another property's id";
                EXPECT_LE(get.results.size(), 1u);
                const bool own = id > 0;
                const bool answered = get.answer != 0 && !get.results.empty();
                if (listed.count(id)) {
                    // A reported own property answers get with its value;
                    // the data name (2002) is the web client's.
                    if (own && id != 2002 && !known(kReportedWithoutValue, library.file, name, id)) {
                        EXPECT_TRUE(answered) << "reported but not answered";
                    }
                } else if (own && answered && !known(kAnsweredWithoutRow, library.file, name, id)) {
                    // An own id the object does not report is not its
                    // property, save in the libraries that answer every id
                    // with an empty value.
                    EXPECT_TRUE(answersEveryId(library.file)) << "answered but not reported";
                    EXPECT_EQ(get.results.front().second & 0xFF, fftCharacter) << "not the empty value";
                }
            }
            field.destroyField();
        }
        first.destroyField();
    }
}
