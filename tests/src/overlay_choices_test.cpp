// What the edit page's overlay controls show and write: the offset as text
// and back, the list entries of the units and clock, and the remembered
// choice a new video starts from, including a damaged store.
#include "config_store.h"
#include "gui_test.h"
#include "overlay_choices.h"
#include "video_entry.h"

#include <gtest/gtest.h>

namespace {

// Each row runs both ways: the tenths become text, then that same text is parsed back, so the
// writer and the parser cannot drift apart. Zero carries no sign, while each positive value is
// written with a plus: 15 gives "+1.5 s" and must come back as 15.
TEST(OverlayChoices, TheOffsetIsWrittenAsSignedSecondsAndReadBack) {
    const struct {
        int32_t tenths;
        const char* text;
    } cases[] = {
        {0, "0.0 s"},      {15, "+1.5 s"},     {-3, "-0.3 s"},      {10, "+1.0 s"},
        {-120, "-12.0 s"}, {6000, "+600.0 s"}, {-6000, "-600.0 s"}, {1, "+0.1 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlay_choices::offset_text(c.tenths), c.text);
        // No row holds 12345, so a parser that reported success without writing its result would
        // fail on the next comparison.
        int32_t back = 12345;
        EXPECT_TRUE(overlay_choices::parse_offset_text(c.text, &back)) << c.text;
        EXPECT_EQ(back, c.tenths) << c.text;
    }
}

// Spaces around the number, a missing unit and a bare trailing point are taken. More than one
// decimal, a decimal comma, a doubled sign or a second "s" is refused. The limit is 600 seconds:
// "600" gives 6000 tenths, "600.1" is already out.
TEST(OverlayChoices, TypedOffsets) {
    const struct {
        const char* typed;
        bool taken;
        int32_t tenths;
    } cases[] = {
        {"2", true, 20},    {" -2.5 ", true, -25}, {"+0.1s", true, 1},  {"3 s", true, 30},
        {"7.", true, 70},   {"600", true, 6000},   {"600.1", false, 0}, {"-601", false, 0},
        {"1.25", false, 0}, {"", false, 0},        {"s", false, 0},     {"abc", false, 0},
        {"1,5", false, 0},  {"--1", false, 0},     {"2 ss", false, 0},  {" ", false, 0},
    };
    for (const auto& c : cases) {
        int32_t tenths = 999;
        EXPECT_EQ(overlay_choices::parse_offset_text(c.typed, &tenths), c.taken) << c.typed;
        EXPECT_EQ(tenths, c.taken ? c.tenths : 999) << c.typed << ": a refusal changes nothing";
    }
}

TEST(OverlayChoices, ListEntriesAndOptionsMatch) {
    ASSERT_EQ(overlay_choices::unit_names().size(), 3u);
    const struct {
        int index;
        speed_unit speed;
        altitude_unit altitude;
    } units[] = {
        {0, speed_unit::kmh, altitude_unit::metres},
        {1, speed_unit::mph, altitude_unit::feet},
        {2, speed_unit::knots, altitude_unit::metres},
    };
    for (const auto& u : units) {
        // The offset and clock are set before the units change, so a setter that rebuilt the whole
        // options object would lose them and fail below.
        overlay_options options;
        options.offset_tenths = 42;
        options.clock = clock_zone::local;
        overlay_choices::set_units(u.index, &options);
        EXPECT_EQ(options.speed, u.speed) << u.index;
        EXPECT_EQ(options.altitude, u.altitude) << u.index;
        EXPECT_EQ(options.offset_tenths, 42) << "the units leave the rest";
        EXPECT_EQ(options.clock, clock_zone::local);
        EXPECT_EQ(overlay_choices::unit_index(options), u.index);
    }
    // 3 and -1 lie just outside the three entries, 0 to 2. Both must be ignored, leaving the
    // options equal to freshly made ones.
    overlay_options unchanged;
    overlay_choices::set_units(3, &unchanged);
    overlay_choices::set_units(-1, &unchanged);
    EXPECT_EQ(unchanged, overlay_options());

    overlay_options clock;
    overlay_choices::set_clock(1, &clock);
    EXPECT_EQ(clock.clock, clock_zone::local);
    EXPECT_EQ(overlay_choices::clock_index(clock), 1);
    // The clock stands at local here, not at its default, so an out-of-range index that reset it
    // to UTC would be noticed.
    overlay_choices::set_clock(7, &clock);
    EXPECT_EQ(clock.clock, clock_zone::local);
    overlay_choices::set_clock(0, &clock);
    EXPECT_EQ(overlay_choices::clock_index(clock), 0);
}

class RememberedChoice : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this member is in place before the test
    // body opens a store. The first test relies on it: it expects that nothing has been chosen
    // yet.
    gui_test::temp_config config_;
};

TEST_F(RememberedChoice, ANewVideoStartsFromTheLastChoiceWithoutOffset) {
    EXPECT_EQ(overlay_choices::remembered(), overlay_options())
        << "nothing chosen yet: metric, UTC";
    overlay_options chosen;
    parse_unit_system("imperial", &chosen);
    chosen.clock = clock_zone::local;
    // Given an offset only to show that it is not carried over: the entry must end with 0, not
    // -25.
    chosen.offset_tenths = -25;
    overlay_choices::remember(chosen);
    {
        config_store store;
        EXPECT_EQ(store.read(config_keys::overlay_units), "imperial");
        EXPECT_EQ(store.read(config_keys::overlay_clock), "local");
    }
    video_entry entry;
    overlay_options other;
    // The entry already holds 70, so applying the remembered choice has to overwrite the old
    // offset with 0 rather than merely leave it alone.
    other.offset_tenths = 70;
    entry.set_overlay(other);
    overlay_choices::apply_remembered(&entry);
    overlay_options expected = chosen;
    expected.offset_tenths = 0;
    EXPECT_EQ(entry.overlay(), expected);
    overlay_choices::apply_remembered(nullptr); // nothing to do
}

TEST_F(RememberedChoice, WordsTheStoreShouldNotHoldGiveTheDefaults) {
    {
        config_store store;
        store.write(config_keys::overlay_units, "furlongs");
        store.write(config_keys::overlay_clock, "martian");
    }
    EXPECT_EQ(overlay_choices::remembered(), overlay_options());
    {
        config_store store;
        // Only the units word is replaced; "martian" is still stored for the clock. Knots together
        // with UTC shows that each word is judged by itself, and one bad word does not spoil the
        // other.
        store.write(config_keys::overlay_units, "nautical");
    }
    EXPECT_EQ(overlay_choices::remembered().speed, speed_unit::knots);
    EXPECT_EQ(overlay_choices::remembered().clock, clock_zone::utc);
}

} // namespace
