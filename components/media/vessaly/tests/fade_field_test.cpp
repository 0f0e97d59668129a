// The fading picture field through the runtime's real loader and the
// component test host, on the manual clock: frame counts by style, the
// bounce's heights, the end state, fadeFinished, $fadetofill and the
// property rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "components/component_library.h"
#include "components/component_link.h"
#include "testsupport/hosted_field_test.h"
#include "testsupport/property_cases.h"
#include "tulbgui/pictures.h"
#include "tulbgui/pixmap.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "tulbmain/extres.h"
#include "vx/clock.h"
#include "vx/data_folder.h"
#include "vx/win_time.h"
#include "vx/window_host.h"

using componenthost::HostedField;
using componenthost::PropertyValue;

namespace {

constexpr qulong kRed = 0xFF0000;
constexpr qulong kBlue = 0x0000FF;
constexpr qulong kGreen = 0x00FF00;

// A shared picture of one colour (0xRRGGBB).
std::vector<qbyte> solidPicture(int width, int height, qulong rgb)
{
    HPIXMAP map = GDIcreateHPIXMAP(width, height, 32, 0);
    qbyte* top = GDIlockHPIXMAP(map);
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        qbyte* row = top - static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            qbyte* pixel = row + static_cast<size_t>(x) * 4;
            pixel[0] = static_cast<qbyte>(rgb & 0xFF);
            pixel[1] = static_cast<qbyte>((rgb >> 8) & 0xFF);
            pixel[2] = static_cast<qbyte>((rgb >> 16) & 0xFF);
            pixel[3] = 255;
        }
    }
    GDIunlockHPIXMAP(map);
    qHandleInfo* picture = nullptr;
    std::vector<qbyte> bytes;
    if (GDIpixmapToColorShared(map, picture, qtrue) && picture)
        bytes.assign(picture->data, picture->data + picture->len);
    GDIdeleteHPIXMAP(map);
    HANglobalFree(picture);
    return bytes;
}

// COLORREF of 0xRRGGBB, as the field's colour properties take it.
qlong colourRef(qulong rgb)
{
    return static_cast<qlong>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

int finished(const HostedField& field)
{
    int n = 0;
    for (const auto& event : field.events())
        n += event.id == 1;
    return n;
}

class FadeTest : public testsupport::HostedFieldTest {
protected:
    FadeTest()
        : HostedFieldTest("vessaly", 300, 220)
    {
    }

    // A field with no borders, the given style, fill colour green, frames
    // 10 ms apart, with or without the timer.
    std::unique_ptr<HostedField> make(
        int width, int height, qlong style, bool timer, const std::vector<std::pair<qshort, PropertyValue>>& more = {})
    {
        testsupport::StoredProperties stored { { 1, style }, { 7, qlong { 0 } }, { 8, qlong { 0 } },
            { 4, colourRef(kGreen) }, { 10, qlong { timer ? 1 : 0 } }, { 11, qlong { 10 } } };
        stored.insert(stored.end(), more.begin(), more.end());
        return makeField("Vessaly", 0, 0, width, height, stored);
    }

    void setPicture(HostedField& field, qulong rgb, int width = 16, int height = 16)
    {
        const std::vector<qbyte> bytes = solidPicture(width, height, rgb);
        EXTfldval value;
        value.setBinary(fftPicture, bytes.data(), static_cast<qlong>(bytes.size()), 0);
        field.setPrimaryValue(value);
    }

    // Frames of a fade run without the timer: one sleep of the interval
    // lies between two frames.
    int synchronousFrames(HostedField& field, qulong rgb)
    {
        const DWORD before = GetTickCount();
        setPicture(field, rgb);
        return static_cast<int>((GetTickCount() - before) / 10) + 1;
    }

    // Timer ticks until fadeFinished (at most limit).
    int timerFrames(HostedField& field, int limit = 400)
    {
        int ticks = 0;
        while (finished(field) == 0 && ticks < limit) {
            vxClockAdvance(10);
            m_session.pump();
            ++ticks;
        }
        return ticks;
    }

    void callMethod(HostedField& field, qlong id, const qlong* argument)
    {
        ECOentryProc proc = field.componentLink()->library()->proc;
        EXTCompInfo info {};
        info.compId = 2001;
        info.object = &field;
        EXTfldval value;
        if (argument)
            value.setLong(*argument);
        ECOaddParam(&info, argument ? &value : nullptr, id, fftInteger, 0, 1, 0);
        proc(field.window(), ECM_METHODCALL, 0, 0, &info);
        ECOmemoryDeletion(&info);
    }

    static std::string dataFile(const std::string& name) { return std::string(vxDataFolder()) + "/" + name; }
};

} // namespace

TEST_F(FadeTest, LoadedByBareNameWithItsTables)
{
    auto field = make(40, 40, 12, true);
    tTULBlib* record = field->componentLink()->library();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->objects.size(), 1u);
    EXPECT_EQ(record->objects[0]->compId, 2001);
    EXTqlist properties(record->objects[0]->properties);
    EXPECT_EQ(properties.rowCnt(), 11);
    EXTqlist methods(record->objects[0]->methods);
    EXPECT_EQ(methods.rowCnt(), 2);
    EXTqlist events(record->objects[0]->events);
    EXPECT_EQ(events.rowCnt(), 1);
}

TEST_F(FadeTest, FrameCountsByStyle)
{
    struct Case {
        const char* name;
        qlong style;
        int height;
        int frames;
    } cases[] = {
        { "blinds down", 1, 100, 20 },
        { "blinds right", 4, 100, 20 },
        { "slide down, 200 pixels", 5, 200, 9 },
        { "slide down, 15 pixels", 5, 15, 1 },
        { "box out", 12, 100, 20 },
        { "horizontal split in", 15, 100, 20 },
        { "stretch centre out", 22, 100, 20 },
        { "dissolve", 25, 100, 7 },
        { "dissolve to fill", 26, 100, 7 },
        // Two bands of 64 pixels; the second starts in frame 2 and is done
        // after its eight regions.
        { "wash down", 27, 100, 9 },
        { "spiral in", 31, 100, 40 },
        { "spiral out", 32, 100, 40 },
        { "squeeze vertical", 34, 100, 20 },
        // Amplitudes 100, 66.7, 33.3, 13.3, then 4.4 ends it: seven swings
        // of 19 frames.
        { "bounce", 35, 100, 133 },
        { "style 0", 0, 100, 1 },
        { "style 36", 36, 100, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = make(120, c.height, c.style, false);
        EXPECT_EQ(synchronousFrames(*field, kRed), c.frames);
        EXPECT_EQ(finished(*field), 1);
        // The last frame shows the new picture (the fill colour for
        // dissolve to fill).
        const qulong want = c.style == 26 ? kGreen : kRed;
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 60, c.height / 2 }, { 119, c.height - 1 } })
            EXPECT_EQ(field->shownPixel(x, y), want) << x << "," << y;
        field->destroyField();
    }
}

TEST_F(FadeTest, TimerFadeRunsFrameByFrameAndRaisesFinishedOnce)
{
    auto field = make(120, 100, 1, true);
    setPicture(*field, kRed);
    EXPECT_EQ(timerFrames(*field), 20);
    EXPECT_EQ(finished(*field), 1);
    EXPECT_EQ(field->shownPixel(60, 50), kRed);
    // Further ticks do nothing; the next picture fades again.
    vxClockAdvance(100);
    m_session.pump();
    EXPECT_EQ(finished(*field), 1);
    setPicture(*field, kBlue);
    // Half way through a blind the screen shows both pictures.
    for (int i = 0; i < 10; ++i) {
        vxClockAdvance(10);
        m_session.pump();
    }
    EXPECT_EQ(field->shownPixel(60, 2), kBlue);
    EXPECT_EQ(field->shownPixel(60, 15), kRed);
    EXPECT_TRUE(field->snapshot(dataFile("blinds_half_way.png")));
    // A new picture during the fade starts again from frame 0.
    field->clearEvents();
    setPicture(*field, kRed);
    EXPECT_EQ(timerFrames(*field), 20);
    EXPECT_EQ(finished(*field), 1);
    // A field destroyed in the middle of a fade leaves no timer behind.
    setPicture(*field, kBlue);
    vxClockAdvance(10);
    m_session.pump();
    field->destroyField();
    vxClockAdvance(100);
    m_session.pump();
}

TEST_F(FadeTest, BounceHeights)
{
    auto field = make(60, 100, 35, true);
    setPicture(*field, kRed);
    EXPECT_EQ(timerFrames(*field), 133); // first fade, from the fill colour
    field->clearEvents();
    setPicture(*field, kBlue);
    // Per frame, how far up the new picture stands: the old one shows
    // below it.
    std::vector<int> offsets;
    while (finished(*field) == 0 && offsets.size() < 400) {
        vxClockAdvance(10);
        m_session.pump();
        int boundary = 100;
        for (int y = 0; y < 100; ++y) {
            if (field->shownPixel(30, y) == kRed) {
                boundary = y;
                break;
            }
        }
        offsets.push_back(100 - boundary);
    }
    ASSERT_EQ(offsets.size(), 133u);
    EXPECT_GE(offsets[0], 99);
    // The heights at the top of each bounce: the highest offset between
    // two landings (offset 0).
    std::vector<int> peaks;
    int highest = 0;
    for (int offset : offsets) {
        if (offset == 0) {
            if (highest > 0)
                peaks.push_back(highest);
            highest = 0;
        } else {
            highest = std::max(highest, offset);
        }
    }
    // The first swing falls from the full height.
    ASSERT_FALSE(peaks.empty());
    EXPECT_GE(peaks.front(), 99);
    peaks.erase(peaks.begin());
    ASSERT_EQ(peaks.size(), 3u);
    EXPECT_NEAR(peaks[0], 66.7, 1.0);
    EXPECT_NEAR(peaks[1], 33.3, 1.0);
    EXPECT_NEAR(peaks[2], 13.3, 1.0);
    EXPECT_EQ(offsets.back(), 0);
}

TEST_F(FadeTest, FadeToFillRestoresTheStyle)
{
    auto field = make(100, 80, 5, true);
    setPicture(*field, kRed);
    timerFrames(*field);
    ASSERT_EQ(field->shownPixel(50, 40), kRed);
    field->clearEvents();
    const qlong dissolve = 25;
    callMethod(*field, 2, &dissolve);
    EXPECT_EQ(field->getProperty(1), "25");
    // The fade raises no event (the last fade set the no-event flag):
    // the style shows it running until its seventh frame.
    for (int frame = 1; frame <= 6; ++frame) {
        vxClockAdvance(10);
        m_session.pump();
        if (frame == 3) {
            EXPECT_TRUE(field->snapshot(dataFile("dissolve_to_fill_frame_3.png")));
            EXPECT_EQ(field->getProperty(1), "25");
        }
    }
    EXPECT_EQ(field->getProperty(1), "25");
    vxClockAdvance(10);
    m_session.pump();
    EXPECT_EQ(field->getProperty(1), "5");
    EXPECT_EQ(field->shownPixel(50, 40), kGreen);
    EXPECT_EQ(field->shownPixel(0, 0), kGreen);
    EXPECT_EQ(finished(*field), 0);
    // A second fade to fill during the first one still gives the style
    // back at its end.
    callMethod(*field, 2, &dissolve);
    vxClockAdvance(10);
    m_session.pump();
    const qlong blinds = 1;
    callMethod(*field, 2, &blinds);
    EXPECT_EQ(field->getProperty(1), "1");
    for (int frame = 0; frame < 20; ++frame) {
        vxClockAdvance(10);
        m_session.pump();
    }
    EXPECT_EQ(field->getProperty(1), "5");
    // Without its parameter nothing happens.
    callMethod(*field, 2, nullptr);
    EXPECT_EQ(field->getProperty(1), "5");
    // $fadenow fades to the picture again, without the event (the last
    // fade set the no-event flag).
    // Slide down over 80 pixels: 3 frames.
    callMethod(*field, 1, nullptr);
    vxClockAdvance(10);
    m_session.pump();
    vxClockAdvance(10);
    m_session.pump();
    EXPECT_EQ(field->shownPixel(50, 79), kGreen);
    vxClockAdvance(10);
    m_session.pump();
    EXPECT_EQ(field->shownPixel(50, 79), kRed);
    EXPECT_EQ(finished(*field), 0);
}

TEST_F(FadeTest, NoFadeOnDataChangeShowsThePictureAtOnce)
{
    auto field = make(100, 80, 25, true, { { 2, qlong { 0 } } });
    setPicture(*field, kRed);
    EXPECT_EQ(field->pixel(50, 40), kRed);
    vxClockAdvance(200);
    m_session.pump();
    EXPECT_EQ(finished(*field), 0);
}

TEST_F(FadeTest, PropertyRules)
{
    auto field = make(60, 40, 12, true);
    struct Case {
        qlong id;
        qlong given;
        const char* stored;
    } cases[] = {
        { 3, 1, "2" },
        { 3, 40, "32" },
        { 3, 5, "5" },
        { 11, 0, "1" },
        { 11, 35, "35" },
        { 2, 2, "NO" },
        { 2, 1, "YES" },
        { 5, 0, "NO" },
        { 5, 1, "YES" },
        { 1, 99, "99" },
        { 4, 255, "255" },
        { 6, 65280, "65280" },
        { 7, -3, "-3" },
        { 8, 9, "9" },
        { 10, 1, "YES" },
        { 10, 0, "NO" },
        // The data name is the web client's, and an unknown id is taken
        // and reads as empty.
        { 9, 3, "" },
        { 50, 7, "" },
    };
    // Can-assign, and set without a value, answer 1 for every id.
    auto ask = [&](qlong message, qlong id) { return testsupport::askProperty(*field, message, id); };
    for (const Case& c : cases) {
        EXPECT_TRUE(field->setProperty(c.id, c.given));
        EXPECT_EQ(field->getProperty(c.id), c.stored) << c.id << " " << c.given;
        EXPECT_EQ(ask(ECM_CANASSIGNPROPERTY, c.id), 1) << c.id;
        EXPECT_EQ(ask(ECM_SETPROPERTY, c.id), 1) << c.id;
        EXPECT_EQ(field->getProperty(c.id), c.stored) << c.id << " after a set without value";
    }
}

// The frames between the first and the last: every frame shows only the
// old and the new picture, the new one covering a share that never
// shrinks, and the middle frames show both.
TEST_F(FadeTest, MiddleFramesShowAGrowingShareOfTheNewPicture)
{
    struct Case {
        const char* name;
        qlong style;
        int frames;
    } cases[] = {
        { "blinds down", 1, 20 },
        { "blinds right", 4, 20 },
        { "box out", 12, 20 },
        { "horizontal split in", 15, 20 },
        { "stretch centre out", 22, 20 },
        { "dissolve", 25, 7 },
        { "spiral in", 31, 40 },
        { "squeeze vertical", 34, 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = make(120, 100, c.style, true);
        setPicture(*field, kBlue);
        timerFrames(*field);
        field->clearEvents();
        setPicture(*field, kRed);
        int previous = 0;
        int bothShown = 0;
        for (int frame = 1; frame < c.frames; ++frame) {
            vxClockAdvance(10);
            m_session.pump();
            int red = 0;
            int blue = 0;
            for (int y = 1; y < 100; y += 4) {
                for (int x = 1; x < 120; x += 4) {
                    const qulong shown = field->shownPixel(x, y);
                    red += shown == kRed;
                    blue += shown == kBlue;
                }
            }
            ASSERT_EQ(red + blue, 30 * 25) << "frame " << frame;
            ASSERT_GE(red, previous) << "frame " << frame;
            bothShown += red > 0 && blue > 0 ? 1 : 0;
            previous = red;
        }
        EXPECT_GE(bothShown, (c.frames - 1) / 2);
        EXPECT_EQ(finished(*field), 0);
        field->destroyField();
    }
}
