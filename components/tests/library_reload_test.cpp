// Every component library loaded, used for a field, unloaded and loaded
// again in one process, as a host that opens and closes forms does. Each
// round holds its own client instance, so the second round is a second
// instance of the same library after the first has gone. The movie field
// finds the test movie engine loaded in the process, so it makes its child
// window from a window class of its own.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "component_host.h"
#include "movie_test_support.h"
#include "tulbmain/component_object.h"
#include "vx/data_folder.h"
#include "vx/path.h"
#include "vx/win_module.h"
#include "vx/win_user.h"

using componenthost::HostedField;
using componenthost::HostSession;

namespace {

// The movie field makes its child window, from its own window class, when
// a movie loads.
void loadMovie(HostedField& field)
{
    // Movies the server names lie in the user's file folder.
    const std::string path = movietest::userFolder() + "/reload.txt";
    std::ofstream(path) << "scale 600\nduration 600\nbox 0 0 80 60\ntrack vide\n";
    ASSERT_TRUE(field.setProperty(1, std::u32string(path.begin(), path.end())));
    EXPECT_EQ(field.getProperty(21), "YES");
}

struct Library {
    const char* file;
    const char* component;
    void (*use)(HostedField&) = nullptr;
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
    { "VIMOXQT3", "MoviePlayer Control", loadMovie },
};

const VxComponentHost& host()
{
    return *vxComponentHost();
}

bool loaded(const char* file)
{
    return GetModuleHandleA(file) != nullptr;
}

// One client instance with one field of the library; the instance and the
// library go when it returns.
void useOnce(const Library& library, int round)
{
    SCOPED_TRACE(std::string(library.file) + " round " + std::to_string(round));
    HostSession session(200, 120);
    ASSERT_TRUE(session.ready());
    HostedField field(session, library.file, library.component, 1);
    ASSERT_TRUE(field.create(4, 4, 120, 80));
    ASSERT_NE(field.componentLink(), nullptr);
    EXPECT_NE(host().componentId(field.componentLink()), 0);
    if (library.use)
        library.use(field);
    session.pump();
    EXPECT_TRUE(loaded(library.file));
    // Painting runs the field's drawing code from this load of the library.
    field.pixel(2, 2);
    field.destroyField();
}

class LibraryReloadTest : public ::testing::Test {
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

TEST_F(LibraryReloadTest, EachLibraryMakesAFieldAgainAfterItWasUnloaded)
{
    // The second round goes through the libraries in the other order, so
    // that a library comes back at another address than before.
    for (int round = 1; round <= 2; ++round) {
        std::vector<Library> order(std::begin(kLibraries), std::end(kLibraries));
        if (round == 2)
            order.assign(std::rbegin(kLibraries), std::rend(kLibraries));
        for (const Library& library : order) {
            useOnce(library, round);
            EXPECT_FALSE(loaded(library.file)) << library.file << " still loaded after its instance ended";
        }
    }
}

TEST_F(LibraryReloadTest, TwoInstancesAtOnceEachMakeAField)
{
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.file);
        HostSession first(200, 120);
        HostSession second(200, 120);
        HostedField one(first, library.file, library.component, 1);
        HostedField two(second, library.file, library.component, 1);
        ASSERT_TRUE(one.create(4, 4, 120, 80));
        ASSERT_TRUE(two.create(4, 4, 120, 80));
        EXPECT_NE(host().componentId(one.componentLink()), 0);
        EXPECT_NE(host().componentId(two.componentLink()), 0);
        if (library.use) {
            library.use(one);
            library.use(two);
        }
        one.destroyField();
        two.destroyField();
    }
}
