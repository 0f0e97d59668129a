// The movie field in a process without a movie engine: every property
// refuses assignment and the field shows its placeholder picture centred
// on white. The program runs from a folder without the system's engine;
// the component libraries come from the runtime's folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "component_host.h"
#include "components/component_library.h"
#include "components/component_link.h"
#include "instance/tulb_inst.h"
#include "movie_field.h"
#include "vx/data_folder.h"
#include "vx/win_module.h"

using componenthost::HostedField;
using componenthost::HostSession;

TEST(MovieFieldWithoutEngine, RefusesPropertiesAndShowsThePlaceholder)
{
    HostSession session { 320, 240 };
    session.instance()->host().module = GetModuleHandleW(u"tulbmain.so");
    ASSERT_NE(session.instance()->host().module, nullptr);
    auto movie = std::make_unique<HostedField>(session, "VIMOXQT3", "MoviePlayer Control", 1);
    ASSERT_TRUE(movie->create(10, 10, 120, 100));
    session.pump();
    int32_t result = 0;
    EXPECT_EQ(vimoxqt3::movieEngine(&result), nullptr);
    EXPECT_EQ(result, -2093);
    EXPECT_FALSE(movie->setProperty(1, std::u32string(U"/no/movie.mov")));
    EXPECT_FALSE(movie->setProperty(3, qlong { 1 }));
    EXPECT_EQ(movie->getProperty(21), "NO");
    EXPECT_TRUE(movie->snapshot(std::string(vxDataFolder()) + "/vimoxqt3_no_engine.png"));
    // White around, the picture (48 x 40) in the middle.
    EXPECT_EQ(movie->pixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(movie->pixel(117, 97), 0xFFFFFFu);
    EXPECT_NE(movie->pixel(60, 50), 0xFFFFFFu);
    EXPECT_EQ(movie->pixel(60 - 24 - 2, 50), 0xFFFFFFu);
}
