// The movie field through the runtime's real loader and the component test
// host, over the test engine (fake_movie_engine.cpp), loaded into the
// process before the first field so that the field finds it there.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "movie_field.h"
#include "movie_test_support.h"
#include "testsupport/property_cases.h"
#include "tulbmain/datestamp.h"
#include "tulbmain/extcomp.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vx/data_folder.h"
#include "vx/path.h"
#include "vx/win_module.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

using FireText = int32_t (*)(const char*);
using CurrentTime = int32_t (*)();
using Log = const char* (*)();

HMODULE g_engine = nullptr;

class MovieFieldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::u16string path = vx::pathFromHost(VX_FAKE_MOVIE_ENGINE);
        g_engine = LoadLibraryW(reinterpret_cast<LPCWSTR>(path.c_str()));
        ASSERT_NE(g_engine, nullptr);
    }

    std::unique_ptr<HostedField> make()
    {
        auto field = std::make_unique<HostedField>(m_session, "VIMOXQT3", "MoviePlayer Control", ++m_fields);
        EXPECT_TRUE(field->create(10, 10, 200, 160));
        m_session.pump();
        return field;
    }

    std::u32string movieFile(const std::string& name, const std::string& text)
    {
        // Movies the server names lie in the user's file folder.
        const std::string path = movietest::userFolder() + "/" + name;
        std::ofstream(path) << text;
        return componenthost::widen(path);
    }

    static std::string log() { return reinterpret_cast<Log>(GetProcAddress(g_engine, "fakeMovieLog"))(); }

    HostSession m_session { 320, 240 };
    int m_fields = 0;
};

} // namespace

TEST_F(MovieFieldTest, LoadedByBareNameWithItsTables)
{
    auto movie = make();
    tTULBlib* record = movie->componentLink()->library();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->objects.size(), 1u);
    EXPECT_EQ(EXTqlist(record->objects[0]->properties).rowCnt(), 26);
    EXPECT_EQ(EXTqlist(record->objects[0]->events).rowCnt(), 1);
    EXPECT_EQ(EXTqlist(record->objects[0]->methods).rowCnt(), 0);
    EXTCompInfo info {};
    EXPECT_EQ(record->proc(movie->window(), ECM_CONNECT, 0, 0, &info), 13);
}

TEST_F(MovieFieldTest, TracksAndTimes)
{
    auto movie = make();
    EXPECT_EQ(movie->getProperty(21), "NO");
    ASSERT_TRUE(movie->setProperty(
        1, movieFile("av.txt", "scale 600\nduration 6000\nbox 0 0 160 120\ntrack vide\ntrack soun\n")));
    EXPECT_EQ(movie->getProperty(21), "YES");
    EXPECT_EQ(movie->getProperty(22), "3");
    EXPECT_EQ(movie->getProperty(10), "2");
    // 1:02.50 at time scale 600.
    EXPECT_EQ(movietest::setCurrentTime(*movie, 62, 50), 1);
    EXPECT_EQ(reinterpret_cast<CurrentTime>(GetProcAddress(g_engine, "fakeMovieCurrentTime"))(), 37500);
    // A movie that is not one: nothing loaded.
    movie->setProperty(1, movieFile("bad.txt", "nothing here"));
    EXPECT_EQ(movie->getProperty(21), "NO");
}

TEST_F(MovieFieldTest, TimesConvertBothWays)
{
    struct Case {
        int32_t time;
        int32_t scale;
        int minute, second, hundredths;
    } cases[] = { { 37500, 600, 1, 2, 50 }, { 601, 600, 0, 1, 1 }, { 25, 50, 0, 0, 50 }, { 0, 30, 0, 0, 0 } };
    for (const Case& c : cases) {
        datestamptype stamp {};
        vimoxqt3::movieTimeToStamp(c.time, c.scale, stamp);
        EXPECT_EQ(stamp.minute, c.minute) << c.time;
        EXPECT_EQ(stamp.second, c.second) << c.time;
        EXPECT_EQ(stamp.hundredths, c.hundredths) << c.time;
    }
    // Hundredths at a scale below 100 are not lost: s x h / 100.
    datestamptype half {};
    half.hundredths = 50;
    half.hasHundredths = qtrue;
    EXPECT_EQ(vimoxqt3::stampToMovieTime(half, 50), 25);
}

TEST_F(MovieFieldTest, LoopCarriesToTheNextMovie)
{
    auto movie = make();
    // Without a movie the setting does nothing.
    EXPECT_FALSE(movie->setProperty(3, qlong { 1 }));
    ASSERT_TRUE(movie->setProperty(1, movieFile("a.txt", "scale 600\nduration 600\nbox 0 0 80 60\ntrack vide\n")));
    EXPECT_EQ(movie->getProperty(3), "NO");
    // Palindrome only while looping.
    EXPECT_FALSE(movie->setProperty(4, qlong { 1 }));
    EXPECT_TRUE(movie->setProperty(3, qlong { 1 }));
    EXPECT_TRUE(movie->setProperty(4, qlong { 1 }));
    EXPECT_EQ(movie->getProperty(4), "YES");
    ASSERT_TRUE(movie->setProperty(1, movieFile("b.txt", "scale 30\nduration 90\nbox 0 0 40 30\ntrack vide\n")));
    EXPECT_EQ(movie->getProperty(3), "YES");
    EXPECT_EQ(movie->getProperty(4), "YES");
    // $playrate only while the preferred rate is not used.
    EXPECT_FALSE(movie->setProperty(12, qlong { 2 }));
    EXPECT_TRUE(movie->setProperty(11, qlong { 0 }));
    EXPECT_TRUE(movie->setProperty(12, qlong { 131072 }));
    EXPECT_EQ(movie->getProperty(12), "131072");
    EXPECT_TRUE(movie->setProperty(23, qlong { 1 }));
    EXPECT_NE(log().find("action 8 131072"), std::string::npos);
}

TEST_F(MovieFieldTest, TextSampleRaisesTextTrackChange)
{
    auto movie = make();
    ASSERT_TRUE(movie->setProperty(1, movieFile("t.txt", "scale 600\nduration 600\nbox 0 0 80 60\ntrack vide\n")));
    EXPECT_EQ(movie->getProperty(25), "NO");
    EXPECT_TRUE(movie->setProperty(25, qlong { 1 }));
    EXPECT_EQ(movie->getProperty(25), "YES");
    EXPECT_EQ(movie->getProperty(22), "5");
    auto fire = reinterpret_cast<FireText>(GetProcAddress(g_engine, "fakeMovieFireText"));
    EXPECT_EQ(fire("Hello"), 2);
    m_session.pump();
    ASSERT_EQ(movie->events().size(), 1u);
    EXPECT_EQ(movie->events()[0].id, 1);
    EXPECT_EQ(movie->events()[0].parameters.at(0).second, "Hello");
    // Removed: no callback any more.
    EXPECT_TRUE(movie->setProperty(25, qlong { 0 }));
    EXPECT_EQ(fire("Again"), 0);
}

// Every property as the runtime and the inspector ask it, without a movie
// and with one: what may be assigned (only the file and the URL before a
// movie is loaded; never the times, counts and tracks), what get answers,
// and that set without a value answers 0.
TEST_F(MovieFieldTest, PropertiesAssignAndAnswerWithAndWithoutAMovie)
{
    auto movie = make();
    auto ask = [&](qlong message, qlong id) { return testsupport::askProperty(*movie, message, id); };
    // Per id: can-assign's answer, set's answer without a value, and get's
    // answer (the file is the path given, shown here as "file").
    auto answers = [&]() {
        std::string out;
        for (qlong id = 1; id <= 27; ++id) {
            out += std::to_string(id) + ": " + std::to_string(ask(ECM_CANASSIGNPROPERTY, id)) + " "
                + std::to_string(ask(ECM_SETPROPERTY, id)) + " " + (id == 1 ? "file" : movie->getProperty(id)) + "\n";
        }
        return out;
    };
    EXPECT_EQ(answers(),
        "1: 1 0 file\n2: 0 0 (none)\n3: 0 0 (none)\n4: 0 0 (none)\n5: 0 0 (none)\n6: 0 0 (none)\n7: 0 0 (none)\n"
        "8: 0 0 (none)\n9: 0 0 (none)\n10: 0 0 (none)\n11: 0 0 YES\n12: 0 0 (none)\n13: 0 0 (none)\n"
        "14: 0 0 (none)\n15: 0 0 (none)\n16: 0 0 (none)\n17: 0 0 \n18: 0 0 0\n19: 0 0 (none)\n20: 0 0 (none)\n"
        "21: 0 0 NO\n22: 0 0 (none)\n23: 0 0 0\n24: 1 0 \n25: 0 0 NO\n26: 0 0 NO\n27: 0 0 (none)\n");
    ASSERT_TRUE(movie->setProperty(
        1, movieFile("props.txt", "scale 600\nduration 6000\nbox 0 0 160 120\ntrack vide\ntrack soun\n")));
    EXPECT_EQ(answers(),
        "1: 1 0 file\n2: 1 0 0\n3: 1 0 NO\n4: 1 0 NO\n5: 1 0 NO\n6: 1 0 NO\n7: 1 0 YES\n8: 0 0 00:00\n"
        "9: 0 0 NO\n10: 0 0 2\n11: 1 0 YES\n12: 1 0 65536\n13: 1 0 NO\n14: 1 0 YES\n15: 1 0 YES\n"
        "16: 1 0 00:00\n17: 1 0 \n18: 1 0 0\n19: 1 0 YES\n20: 1 0 4\n21: 0 0 YES\n22: 0 0 3\n23: 1 0 0\n"
        "24: 1 0 \n25: 1 0 NO\n26: 1 0 NO\n27: 1 0 (none)\n");
    // Sets with a movie, and what get answers after them.
    struct Case {
        qlong id;
        qlong value;
        bool sets;
        std::string after;
    } cases[] = {
        { 2, 200, true, "200" }, // audio level
        { 5, 1, true, "YES" }, // badge
        { 6, 1, true, "YES" }, // every frame
        { 7, 0, true, "NO" }, // the controller bar
        { 9, 1, false, "NO" }, // drag: not assigned
        { 13, 1, true, "YES" }, // selection only
        { 14, 0, true, "NO" }, // keys
        { 15, 0, true, "NO" }, // editing
        { 18, 2, true, "2" }, // scaling
        { 18, 9, true, "0" }, { 19, 0, true, "NO" }, // window palette
        { 20, 5, true, "5" }, // suppressed controls
        { 22, 1, false, "3" }, // tracks: not assigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(movie->setProperty(c.id, c.value), c.sets);
        EXPECT_EQ(movie->getProperty(c.id), c.after);
    }
}
