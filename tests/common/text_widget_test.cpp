// Text widgets: template expansion, peak values, placement and cropping in
// the box, checked on the drawn pixels against reference frames.
#include "font_renderer.h"
#include "render_fixtures.h"
#include "text_widget.h"
#include "video_combiner.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace render_test;

namespace {

overlay_values values_of(double velocity, double altitude, double longitude, double latitude,
                         int64_t seconds) {
    overlay_values v;
    v.set_number(OVERLAY_VELOCITY, velocity);
    v.set_number(OVERLAY_ALTITUDE, altitude);
    v.set_number(OVERLAY_LONGITUDE, longitude);
    v.set_number(OVERLAY_LATITUDE, latitude);
    v.set_seconds(seconds);
    return v;
}

// A skin folder with one 320 x 120 layout holding the given widgets and the
// system's DejaVu Sans as "sans.ttf".
class text_skin {
public:
    explicit text_skin(const std::string& widgets, const skin_context& context = {}) {
        dir_.copy_in(k_sans, "sans.ttf");
        dir_.write("layout.xml", layout("<trskin><skin width=\"320\" height=\"120\">" + widgets +
                                        "</skin></trskin>"));
        combiner_.set_context(context);
        loaded_ = combiner_.load_skin(dir_.path(), 320, 120);
        EXPECT_TRUE(loaded_);
    }
    // The frame after the combiner drew the widgets with these values.
    std::unique_ptr<video_frame> draw(const overlay_values& v) {
        set(v);
        auto frame = make_frame(320, 120);
        video_frame_event e;
        e.frame = frame.get();
        // The combiner hands the frame on; with nobody listening it deletes
        // it, so a listener keeps it here.
        keeper k;
        combiner_.video_events().add_handler(&k);
        combiner_.on_video_frame(&e);
        combiner_.video_events().remove_handler(&k);
        EXPECT_EQ(k.got, frame.get());
        return frame;
    }
    void set(const overlay_values& v) {
        for (int32_t slot = 1; slot < OVERLAY_SLOTS; ++slot) {
            metadata_event m;
            m.slot = slot;
            std::memcpy(&m.value, &v.slot[slot], 8);
            combiner_.on_metadata(&m);
        }
    }
    video_combiner& combiner() { return combiner_; }

private:
    struct keeper : video_frame_event_handler {
        video_frame* got = nullptr;
        void on_video_frame(const video_frame_event* e) override { got = e->frame; }
    };
    temp_dir dir_;
    video_combiner combiner_;
    bool loaded_ = false;
};

// The reference: the text rendered independently and blended from (sx, sy,
// w, h) at (x, y) onto a fresh frame (w or h < 0: the whole text).
std::unique_ptr<video_frame> reference(const std::string& text, int size, uint8_t r, uint8_t g,
                                       uint8_t b, int x, int y, int sx = 0, int sy = 0, int w = -1,
                                       int h = -1, SDL_Surface** out = nullptr) {
    auto frame = make_frame(320, 120);
    surface_ptr s = render_text(k_sans, size, text, r, g, b);
    if (!s)
        return frame;
    SDL_Rect rect = {sx, sy, w < 0 ? s->w : w, h < 0 ? s->h : h};
    frame->blend_surface(s.get(), x, y, &rect, true);
    if (out)
        *out = s.release();
    return frame;
}

int text_width(const std::string& text, int size) {
    surface_ptr s = render_text(k_sans, size, text, 255, 255, 255);
    return s ? s->w : 0;
}
int text_height(const std::string& text, int size) {
    surface_ptr s = render_text(k_sans, size, text, 255, 255, 255);
    return s ? s->h : 0;
}

} // namespace

TEST(TextTemplate, Expansion) {
    const overlay_values v = values_of(12.345, 1235, -7.654321, 46.5, 1300000000);
    struct expand_case {
        const char* templ;
        const char* expected;
    };
    const expand_case cases[] = {
        {"Speed {VELOCITY:.1} km/h", "Speed 12.3 km/h"},
        {"{DATETIME:DD.MM.YY hh:mm:ss}", "13.03.11 07:06:40"},
        {"{DATETIME:hh:mm YY/MM/DD}", "07:06 11/03/13"},
        {"{DATETIME:ss ss}", "40 ss"}, // only the first of each
        {"{DATETIME:}", ""},
        {"{DATETIME}", ""},
        {"[{COURSE}]", "[]"}, // a field of no name known vanishes
        {"[{COURSE:.1} m]", "[ m]"},
        {"{ALTITUDE}", "1235.000000"},
        {"{ALTITUDE:.0} m", "1235 m"},
        {"{LONGITUDE:.3},{LATITUDE:.2}", "-7.654,46.50"},
        {"{VELOCITY:05.1}", "012.3"},
        {"{VELOCITY:+.0}", "+12"},
        {"{VELOCITY.1}", "12.345000"},             // no ":": the plain conversion
        {"<{VELOCITY:00000000005.1}>", "<012.3>"}, // 14 characters
        {"<{VELOCITY:000000000005.1}>", "<>"},     // 15: over the limit
        {"<{VELOCITY:.123}>", "<>"},               // precision of 3 digits
        {"<{VELOCITY:100.1}>", "<>"},              // width of 3 digits
        {"<{VELOCITY:s}>", "<>"},                  // printf conversions a skin cannot choose
        {"<{VELOCITY:*.1}>", "<>"},                //
        {"<{VELOCITY:L}>", "<>"},                  //
        {"<{VELOCITY:.1f%n}>", "<>"},
        {"speed {VELOCITY", "speed "}, // the name reaches the end
        {"speed {VELOCITY:.1", "speed 12.3"},
        {"a {HEADING", "a "},
        {"{}{{VELOCITY:.0}}", "}"},
        {"no fields at all", "no fields at all"},
    };
    for (const expand_case& c : cases) {
        double held = 0;
        EXPECT_EQ(expand_overlay_template(c.templ, v, false, &held), c.expected) << c.templ;
    }
    // The text is cut at 512 characters.
    const std::string longer(600, 'x');
    double held = 0;
    EXPECT_EQ(expand_overlay_template(longer, v, false, &held).size(), 512u);
    EXPECT_EQ(expand_overlay_template(std::string(510, 'y') + "{ALTITUDE:.0}", v, false, &held),
              std::string(510, 'y') + "12");
}

TEST(TextTemplate, TimeIsUtcWhateverTheZone) {
    // The host's zone must not shift the drawn clock.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    EXPECT_EQ(format_overlay_time(":DD.MM.YY hh:mm:ss", 1300000000), "13.03.11 07:06:40");
    EXPECT_EQ(format_overlay_time(":YY", 946684800), "00"); // 2000-01-01
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(TextTemplate, YearsHaveTwoDigitsInAnyCentury) {
    struct {
        int64_t seconds;
        const char* shown;
    } cases[] = {
        {0, "01.01.70 00:00:00"}, // no track: time 0
        {946684799, "31.12.99 23:59:59"},
        {4102444800, "01.01.00 00:00:00"}, // 2100-01-01
        {4133980800, "01.01.01 00:00:00"}, // 2101-01-01
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_overlay_time(":DD.MM.YY hh:mm:ss", c.seconds), c.shown) << c.seconds;
}

TEST(TextTemplate, PeakHoldsTheLargestValue) {
    double held = 0;
    EXPECT_EQ(expand_overlay_template("{VELOCITY:.0}", values_of(30, 0, 0, 0, 1), true, &held),
              "30");
    EXPECT_EQ(expand_overlay_template("{VELOCITY:.0}", values_of(20, 0, 0, 0, 2), true, &held),
              "30");
    EXPECT_EQ(expand_overlay_template("{VELOCITY:.0}", values_of(45, 0, 0, 0, 3), true, &held),
              "45");
    EXPECT_DOUBLE_EQ(held, 45);
}

TEST(TextWidget, DrawsTheExpandedTextAtItsPlace) {
    text_skin skin("<text_widget x=\"10\" y=\"20\" size=\"24\" font=\"sans.ttf\" "
                   "color=\"#FFC80000\">Speed {VELOCITY:.1} km/h</text_widget>");
    auto drawn = skin.draw(values_of(12.345, 0, 0, 0, 0));
    auto expected = reference("Speed 12.3 km/h", 24, 255, 200, 0, 10, 20);
    EXPECT_EQ(frame_difference(*drawn, *expected), "");
    EXPECT_EQ(drawn->overlay_drawn(), 1);
    // Something was really drawn.
    EXPECT_GT(changed_luma(*drawn, 60), 100);
}

TEST(TextWidget, DateAndTimeDrawn) {
    text_skin skin("<text_widget x=\"4\" y=\"4\" size=\"20\" font=\"sans.ttf\">"
                   "{DATETIME:DD.MM.YY hh:mm:ss}</text_widget>");
    auto drawn = skin.draw(values_of(0, 0, 0, 0, 1300000000));
    EXPECT_EQ(frame_difference(*drawn, *reference("13.03.11 07:06:40", 20, 255, 255, 255, 4, 4)),
              "");
}

TEST(TextWidget, TextIsRenderedAgainOnlyWhenItChanges) {
    text_skin skin("<text_widget x=\"4\" y=\"4\" size=\"20\" font=\"sans.ttf\">"
                   "{VELOCITY:.0}</text_widget>");
    // The same text twice, a new one, and back: every frame as drawn afresh.
    const double speeds[] = {42.2, 41.8, 57, 42};
    const char* shown[] = {"42", "42", "57", "42"};
    for (int i = 0; i < 4; ++i) {
        auto drawn = skin.draw(values_of(speeds[i], 0, 0, 0, i));
        EXPECT_EQ(frame_difference(*drawn, *reference(shown[i], 20, 255, 255, 255, 4, 4)), "")
            << "frame " << i;
    }
}

TEST(TextWidget, PlacementAndCroppingInTheBox) {
    const std::string text = "WIDE TEXT 0123456789";
    const int size = 20;
    const int w = text_width(text, size);
    const int h = text_height(text, size);
    ASSERT_GT(w, 60);
    const int x = 30, y = 10;
    struct place_case {
        const char* attributes;
        int box_w, box_h;
        int at_x, at_y, sx, sy, sw, sh;
    };
    const int W = 60;      // narrower than the text
    const int H = h / 2;   // lower than the text
    const int BW = w + 41; // wider than the text
    const int BH = h + 21; // higher than the text
    const place_case cases[] = {
        // No box: at (x, y) as rendered.
        {"", 0, 0, x, y, 0, 0, w, h},
        // Cropped: left keeps the start, right the end, centre the middle.
        {"halign=\"left\"", W, 0, x, y, 0, 0, W, h},
        {"halign=\"right\"", W, 0, x, y, w - W, 0, W, h},
        {"halign=\"center\"", W, 0, x, y, (w - W) / 2, 0, W, h},
        // A wider box moves the text.
        {"halign=\"right\"", BW, 0, x + BW - w, y, 0, 0, w, h},
        {"halign=\"center\"", BW, 0, x + (BW - w) / 2, y, 0, 0, w, h},
        {"halign=\"left\"", BW, 0, x, y, 0, 0, w, h},
        // Vertically: bottom is the default, top keeps the first rows.
        {"", 0, H, x, y, 0, h - H, w, H},
        {"valign=\"top\"", 0, H, x, y, 0, 0, w, H},
        {"valign=\"center\"", 0, H, x, y, 0, (h - H) / 2, w, H},
        {"", 0, BH, x, y + BH - h, 0, 0, w, h},
        {"valign=\"center\"", 0, BH, x, y + (BH - h) / 2, 0, 0, w, h},
        {"valign=\"top\"", 0, BH, x, y, 0, 0, w, h},
        // Both at once.
        {"halign=\"c\" valign=\"c\"", W, BH, x, y + (BH - h) / 2, (w - W) / 2, 0, W, h},
    };
    for (const place_case& c : cases) {
        std::string box;
        if (c.box_w)
            box += " width=\"" + std::to_string(c.box_w) + "\"";
        if (c.box_h)
            box += " height=\"" + std::to_string(c.box_h) + "\"";
        text_skin skin("<text_widget x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                       "\" size=\"20\" font=\"sans.ttf\"" + box + " " + c.attributes + ">" + text +
                       "</text_widget>");
        auto drawn = skin.draw(values_of(0, 0, 0, 0, 0));
        auto expected =
            reference(text, size, 255, 255, 255, c.at_x, c.at_y, c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ(frame_difference(*drawn, *expected), "") << c.attributes << box;
        // Nothing lands outside the box.
        if (c.box_w && c.box_w < w) {
            EXPECT_EQ(changed_luma(*drawn, 60, 0, 0, x, 120) +
                          changed_luma(*drawn, 60, x + c.box_w, 0, 320, 120),
                      0)
                << c.attributes << box;
        }
    }
}

TEST(TextWidget, TextPassingTheRightEdgeIsNotDrawn) {
    text_skin skin("<text_widget x=\"300\" y=\"10\" size=\"30\" font=\"sans.ttf\">"
                   "far too wide</text_widget>");
    auto drawn = skin.draw(values_of(0, 0, 0, 0, 0));
    EXPECT_EQ(frame_difference(*drawn, *make_frame(320, 120)), "");
    EXPECT_EQ(drawn->overlay_drawn(), 0);
}

TEST(TextWidget, PlacesAtTheEndsOfThe32BitRangeAreNotDrawn) {
    // Moving the text into a box adds to x and y: in 32 bits the sum would
    // wrap round onto the frame.
    const std::string far = std::to_string(INT32_MAX - 10);
    const std::string widest = std::to_string(INT32_MAX);
    for (const std::string& place :
         {"x=\"" + far + "\" y=\"10\"", "x=\"10\" y=\"" + far + "\"",
          "x=\"" + far + "\" y=\"10\" width=\"" + widest + "\" halign=\"right\"",
          "x=\"" + far + "\" y=\"10\" width=\"" + widest + "\" halign=\"center\"",
          "x=\"10\" y=\"" + far + "\" height=\"" + widest + "\"",
          "x=\"-2147483648\" y=\"10\" width=\"" + widest + "\" halign=\"right\"",
          "x=\"10\" y=\"10\" width=\"" + widest + "\" halign=\"center\"",
          std::string("x=\"-5\" y=\"10\""), std::string("x=\"10\" y=\"-5\"")}) {
        text_skin skin("<text_widget " + place + " size=\"20\" font=\"sans.ttf\">12</text_widget>");
        auto drawn = skin.draw(values_of(0, 0, 0, 0, 0));
        EXPECT_EQ(drawn->overlay_drawn(), 0) << place;
        EXPECT_EQ(frame_difference(*drawn, *make_frame(320, 120)), "") << place;
    }
}

TEST(TextWidget, OversizedTextIsNotRendered) {
    // Sizes and lengths no overlay needs would otherwise allocate gigabytes
    // for one text; such a widget draws nothing, in its box or not.
    const std::string long_text(500, 'W');
    for (const std::string& widget :
         {std::string("<text_widget x=\"0\" y=\"0\" size=\"100000\" font=\"sans.ttf\">W"
                      "</text_widget>"),
          "<text_widget x=\"0\" y=\"0\" width=\"320\" height=\"120\" size=\"1900\" "
          "font=\"sans.ttf\">" +
              long_text + "</text_widget>"}) {
        text_skin skin(widget);
        auto drawn = skin.draw(values_of(0, 0, 0, 0, 0));
        EXPECT_EQ(drawn->overlay_drawn(), 0);
        EXPECT_EQ(frame_difference(*drawn, *make_frame(320, 120)), "");
    }
}

TEST(TextWidget, PeakHoldsUntilTimeGoesBack) {
    text_skin skin("<text_widget x=\"4\" y=\"4\" size=\"20\" font=\"sans.ttf\" peak=\"true\">"
                   "{VELOCITY:.0}</text_widget>");
    struct step {
        double speed;
        int64_t time;
        const char* shown;
    };
    const step steps[] = {
        {30, 100, "30"},
        {50, 101, "50"},
        {20, 102, "50"},
        {49, 103, "50"},
        // The movie jumped back: the held value starts again.
        {20, 90, "20"},
        {10, 91, "20"},
        {70, 91, "70"},
    };
    for (const step& s : steps) {
        auto drawn = skin.draw(values_of(s.speed, 0, 0, 0, s.time));
        EXPECT_EQ(frame_difference(*drawn, *reference(s.shown, 20, 255, 255, 255, 4, 4)), "")
            << "speed " << s.speed << " at " << s.time;
    }
}

TEST(TextWidget, MissingFontFallsBackToArial) {
    const std::string fallback = fallback_font_path();
    ASSERT_FALSE(fallback.empty()) << "no font matches Arial on this system";
    text_skin skin("<text_widget x=\"4\" y=\"4\" size=\"20\" font=\"missing.ttf\">"
                   "fallback</text_widget>");
    auto drawn = skin.draw(values_of(0, 0, 0, 0, 0));
    auto expected = make_frame(320, 120);
    surface_ptr s = render_text(fallback.c_str(), 20, "fallback", 255, 255, 255);
    ASSERT_NE(s, nullptr);
    expected->blend_surface(s.get(), 4, 4);
    EXPECT_EQ(frame_difference(*drawn, *expected), "");
}

TEST(TextWidget, LatinOneText) {
    // The renderer takes the layout's bytes as Latin-1: 0xB0 is the degree sign.
    text_skin skin("<text_widget x=\"4\" y=\"4\" size=\"20\" font=\"sans.ttf\">"
                   "12\xB0</text_widget>");
    auto drawn = skin.draw(values_of(0, 0, 0, 0, 0));
    EXPECT_EQ(frame_difference(*drawn, *reference("12\xB0", 20, 255, 255, 255, 4, 4)), "");
    EXPECT_NE(text_width("12\xB0", 20), text_width("12", 20));
}

// Without any font the widget draws nothing and the render goes on. Run in a
// fresh process, where fontconfig knows no fonts and no "arial.ttf" exists.
TEST(TextWidgetDeathTest, NoFontAtAllDrawsNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto draw_without_fonts = [] {
        temp_dir empty;
        empty.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                                      empty.file("none") + "</dir><cachedir>" +
                                      empty.file("cache") + "</cachedir></fontconfig>\n");
        setenv("FONTCONFIG_FILE", empty.file("fonts.conf").c_str(), 1);
        if (chdir(empty.path().c_str()) != 0)
            return 3;
        if (!fallback_font_path().empty())
            return 4;
        text_skin skin("<text_widget x=\"4\" y=\"4\" font=\"missing.ttf\">text</text_widget>"
                       "<text_widget x=\"4\" y=\"40\">{VELOCITY}</text_widget>");
        auto drawn = skin.draw(values_of(5, 0, 0, 0, 0));
        const bool untouched = frame_difference(*drawn, *make_frame(320, 120)).empty();
        return chdir("/") == 0 && untouched ? 0 : 5;
    };
    EXPECT_EXIT(std::exit(draw_without_fonts()), testing::ExitedWithCode(0), "");
}

TEST(TextWidget, DrawsInTheUnitsOfItsContext) {
    // The skin's widgets are built with the render's options: the same
    // template shows the fix in mph and feet, the unit names with it.
    skin_context context;
    ASSERT_TRUE(parse_unit_system("imperial", &context.options));
    text_skin skin("<text_widget x=\"10\" y=\"20\" size=\"24\" font=\"sans.ttf\">"
                   "{VELOCITY:.0} {SPEEDUNIT} {ALTITUDE:.0} {ALTUNIT}</text_widget>",
                   context);
    overlay_values v = values_of(100, 545, 0, 0, 0);
    v.set_number(OVERLAY_RAW_ALTITUDE, 547.8);
    auto drawn = skin.draw(v);
    EXPECT_EQ(frame_difference(*drawn, *reference("62 mph 1795 ft", 24, 255, 255, 255, 10, 20)),
              "");
}
