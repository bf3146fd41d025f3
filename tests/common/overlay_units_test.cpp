// The overlay in the chosen units and clock: speeds in km/h, mph and knots,
// altitudes in metres or in feet rounded to 5 ft (above and below sea
// level), the local clock in fixed zones in winter and summer, the newer
// template fields, and the peak held in the unit shown.
#include "gps_overlay_provider.h"
#include "overlay_options.h"
#include "text_widget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

overlay_options units(const char* system) {
    overlay_options o;
    EXPECT_TRUE(parse_unit_system(system, &o)) << system;
    return o;
}

// TZ set for the scope, the old value back after it.
class scoped_zone {
public:
    explicit scoped_zone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~scoped_zone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

} // namespace

TEST(OverlayUnits, SpeedsAndAltitudesInEachUnit) {
    // What the widget shows for a fix with this speed and this altitude as
    // received (the camera's slot holds it truncated and rounded to 5 m).
    struct {
        const char* system;
        double kmh, metres;
        const char* shown;
    } cases[] = {
        {"metric", 100, 547.8, "100.00 km/h 545 m"},
        {"imperial", 100, 547.8, "62.14 mph 1795 ft"}, // 1797.2 ft
        {"nautical", 100, 547.8, "54.00 kn 545 m"},
        {"imperial", 1.609344, 100, "1.00 mph 330 ft"}, // 328.1 ft: up to 330
        {"imperial", 0, 1.0, "0.00 mph 5 ft"},          // 3.28 ft
        {"imperial", 0, 0.6, "0.00 mph 0 ft"},          // 1.97 ft
        {"nautical", 1.852, 0, "1.00 kn 0 m"},
        // Below sea level: toward zero first, then to the nearest 5 ft.
        {"imperial", 0, -1.0, "0.00 mph 0 ft"},       // -3.28 ft
        {"imperial", 0, -100, "0.00 mph -325 ft"},    // -328.1 ft
        {"imperial", 0, -430.5, "0.00 mph -1410 ft"}, // the Dead Sea, -1412.4 ft
        {"metric", 0, -430.5, "0.00 km/h -430 m"},
        {"imperial", 0, -4.0, "0.00 mph -10 ft"}, // -13.1 ft: -13, as metres do
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.system << " " << c.kmh << " " << c.metres);
        overlay_values v;
        v.set_number(OVERLAY_VELOCITY, c.kmh);
        v.set_number(OVERLAY_ALTITUDE, gps_rounded_altitude(c.metres));
        v.set_number(OVERLAY_RAW_ALTITUDE, c.metres);
        double held = 0;
        EXPECT_EQ(expand_overlay_template("{VELOCITY:.2} {SPEEDUNIT} {ALTITUDE:.0} {ALTUNIT}", v,
                                          false, &held, units(c.system)),
                  c.shown);
    }
}

TEST(OverlayUnits, ClockInUtcOrTheLocalZone) {
    struct {
        const char* zone;
        int64_t seconds;
        clock_zone clock;
        const char* shown;
    } cases[] = {
        {"Europe/Berlin", 1294000000, clock_zone::local, "02.01.11 21:26:40"},    // winter, +1
        {"Europe/Berlin", 1719835200, clock_zone::local, "01.07.24 14:00:00"},    // summer, +2
        {"Europe/Berlin", 1735689599, clock_zone::local, "01.01.25 00:59:59"},    // a new year
        {"America/New_York", 1294000000, clock_zone::local, "02.01.11 15:26:40"}, // -5
        {"America/New_York", 1719835200, clock_zone::local, "01.07.24 08:00:00"}, // -4
        {"America/New_York", 1719799200, clock_zone::local, "30.06.24 22:00:00"}, // the day before
        // Seven minutes after the clocks went forward.
        {"America/New_York", 1300000000, clock_zone::local, "13.03.11 03:06:40"},
        {"America/New_York", 1719799200, clock_zone::utc, "01.07.24 02:00:00"},
        {"Europe/Berlin", 1294000000, clock_zone::utc, "02.01.11 20:26:40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.seconds);
        scoped_zone zone(c.zone);
        EXPECT_EQ(format_overlay_time(":DD.MM.YY hh:mm:ss", c.seconds, c.clock), c.shown);
        overlay_values v;
        v.set_seconds(c.seconds);
        overlay_options o;
        o.clock = c.clock;
        double held = 0;
        EXPECT_EQ(expand_overlay_template("{DATETIME:DD.MM.YY hh:mm:ss}", v, false, &held, o),
                  c.shown);
    }
    // The zone may change while the program runs: each text follows TZ.
    {
        scoped_zone zone("Europe/Berlin");
        EXPECT_EQ(format_overlay_time(":hh", 1719835200, clock_zone::local), "14");
    }
    {
        scoped_zone zone("America/New_York");
        EXPECT_EQ(format_overlay_time(":hh", 1719835200, clock_zone::local), "08");
    }
}

TEST(OverlayUnits, NewerFieldsExpand) {
    overlay_values v;
    v.set_number(OVERLAY_VELOCITY, 30);
    v.set_number(OVERLAY_ALTITUDE, 545);
    v.set_number(OVERLAY_RAW_ALTITUDE, 547.8);
    v.set_number(OVERLAY_HEADING, 273.46);
    v.set_number(OVERLAY_DISTANCE, 12345.6);
    v.set_number(OVERLAY_ELAPSED, 3725);
    v.set_number(OVERLAY_AVERAGE, 24.69);
    v.set_seconds(1300000000);
    struct {
        const char* system;
        const char* templ;
        const char* expected;
    } cases[] = {
        {"metric", "{HEADING:.0} deg", "273 deg"},
        {"imperial", "{HEADING:05.1}", "273.5"}, // degrees whatever the units
        {"metric", "{HEADING}", "273.460000"},
        {"metric", "{DISTANCE:.2} km", "12.35 km"},
        {"imperial", "{DISTANCE:.2} mi", "7.67 mi"},
        {"nautical", "{DISTANCE:.2} nmi", "6.67 nmi"},
        {"metric", "{AVERAGE:.1} {SPEEDUNIT}", "24.7 km/h"},
        {"imperial", "{AVERAGE:.1} {SPEEDUNIT}", "15.3 mph"},
        {"nautical", "{AVERAGE:.1} {SPEEDUNIT}", "13.3 kn"},
        {"metric", "{ELAPSED:hh:mm:ss}", "01:02:05"},
        {"metric", "{ELAPSED:mm:ss}", "62:05"}, // without hours the minutes take them
        {"metric", "{ELAPSED:ss}s", "3725s"},
        {"metric", "{ELAPSED}", ""},
        {"metric", "{ELAPSED:}", ""},
        {"metric", "[{ELAPSED:hh}]", "[01]"},
        {"metric", "{SPEEDUNIT}|{ALTUNIT}", "km/h|m"},
        {"imperial", "{SPEEDUNIT}|{ALTUNIT}", "mph|ft"},
        {"nautical", "{SPEEDUNIT}|{ALTUNIT}", "kn|m"},
        // Names sharing a beginning are told apart, in either order.
        {"imperial", "{ALTUNIT}{ALTITUDE:.0}{ALTUNIT}", "ft1795ft"},
        {"metric", "{ALTITUDE:.0}{ALTUNIT}", "545m"},
        {"metric", "{SPEEDUNIT:U} {ALTUNIT:U}", "KM/H M"},
        {"imperial", "{SPEEDUNIT:U}|{ALTUNIT:U}", "MPH|FT"},
        {"nautical", "{SPEEDUNIT:x}", "kn"},
        {"metric", "<{ALT}><{ALTI}><{SPEED}><{UNIT}>", "<><><><>"}, // unknown: vanish
        {"metric", "{DATETIME:hh:mm} {ELAPSED:hh:mm}", "07:06 01:02"},
        // The camera's fields as always.
        {"metric", "{VELOCITY:.1} {ALTITUDE:.0} {LATITUDE:.2}", "30.0 545 0.00"},
    };
    for (const auto& c : cases) {
        double held = 0;
        EXPECT_EQ(expand_overlay_template(c.templ, v, false, &held, units(c.system)), c.expected)
            << c.system << " " << c.templ;
    }
}

TEST(OverlayUnits, ElapsedHoursPassADay) {
    struct {
        double seconds;
        const char* shown;
    } cases[] = {
        {0, "00:00:00"},     {59.9, "00:00:59"},
        {3600, "01:00:00"},  {86399, "23:59:59"},
        {90061, "25:01:01"}, {360000, "100:00:00"},
        {-5, "00:00:00"},    {1e300, "277777777777:46:40"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_overlay_duration(":hh:mm:ss", c.seconds), c.shown) << c.seconds;
}

TEST(OverlayUnits, PeakIsHeldInTheUnitShown) {
    const overlay_options mph = units("imperial");
    double held = 0;
    overlay_values v;
    v.set_number(OVERLAY_VELOCITY, 100);
    EXPECT_EQ(expand_overlay_template("{VELOCITY:.0}", v, true, &held, mph), "62");
    EXPECT_NEAR(held, 62.137, 1e-3);
    v.set_number(OVERLAY_VELOCITY, 80);
    EXPECT_EQ(expand_overlay_template("{VELOCITY:.0}", v, true, &held, mph), "62");
    v.set_number(OVERLAY_VELOCITY, 120);
    EXPECT_EQ(expand_overlay_template("{VELOCITY:.0}", v, true, &held, mph), "75");
    // Feet: the highest altitude in feet.
    held = 0;
    v.set_number(OVERLAY_RAW_ALTITUDE, 547.8);
    EXPECT_EQ(expand_overlay_template("{ALTITUDE:.0}", v, true, &held, mph), "1795");
    v.set_number(OVERLAY_RAW_ALTITUDE, 300);
    EXPECT_EQ(expand_overlay_template("{ALTITUDE:.0}", v, true, &held, mph), "1795");
}
