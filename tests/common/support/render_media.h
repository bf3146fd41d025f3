// Helpers of the render and clipper tests: a user skins folder for the test
// (XDG_DATA_HOME pointed at a temporary folder), a status collector that
// waits for the end of a render, and pictures of a rendered region.
//
// Header-only test support; each object belongs to the test that made it.
#pragma once

#include "media_events.h"
#include "media_fixtures.h"
#include "render_fixtures.h"
#include "video_combiner.h"
#include "zos/zos.h"

#include <SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace render_media_test {

// Points the user's data folder at a temporary folder for the test's life,
// so skins can be laid out in the user skins folder.
class user_skins {
public:
    user_skins() {
        const char* old = std::getenv("XDG_DATA_HOME");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    }
    ~user_skins() {
        if (had_)
            setenv("XDG_DATA_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    user_skins(const user_skins&) = delete;
    user_skins& operator=(const user_skins&) = delete;

    // A skin whose files are name -> bytes; returns its folder.
    std::string add(const std::string& skin,
                    const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& f : files)
            dir_.write("trevalon/skins/" + skin + "/" + f.first, f.second);
        return dir_.file("trevalon/skins/" + skin);
    }
    std::string folder(const std::string& skin) const {
        return dir_.file("trevalon/skins/" + skin);
    }
    // A skin of one 160 x 120 layout: the speed ({VELOCITY:.0}) in a text
    // widget at (80, 60), 72 x 44, bold sans of 30; returns its folder.
    std::string add_speed_box(const std::string& skin) {
        return add(skin, {{"layout.xml",
                           render_test::layout(
                               "<trskin><skin width=\"160\" height=\"120\"><text_widget x=\"80\" "
                               "y=\"60\" width=\"72\" height=\"44\" halign=\"center\" "
                               "valign=\"center\" size=\"30\" font=\"sans.ttf\">{VELOCITY:.0}"
                               "</text_widget></skin></trskin>")},
                          {"sans.ttf", render_test::read_file(render_test::k_sans_bold)}});
    }

private:
    render_test::temp_dir dir_;
    bool had_ = false;
    std::string old_;
};

// A PNG of one colour, opaque.
inline std::string solid_png(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    render_test::surface_ptr s = render_test::make_rgba(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            render_test::put_pixel(s.get(), x, y, r, g, b, 255);
    render_test::temp_dir dir;
    const std::string path = dir.file("solid.png");
    EXPECT_EQ(IMG_SavePNG(s.get(), path.c_str()), 0);
    return render_test::read_file(path);
}

// Collects status events and waits for the last one of a render.
class status_log : public movie_status_event_handler {
public:
    void on_movie_status(const movie_status_event* e) override {
        std::lock_guard<std::mutex> g(lock_);
        events_.push_back(*e);
    }
    bool wait_for_end(int timeout_ms = 30000) {
        return media_test::wait_until([&] { return ended(); }, timeout_ms);
    }
    bool ended() {
        std::lock_guard<std::mutex> g(lock_);
        return !events_.empty() && events_.back().state == 0;
    }
    std::vector<movie_status_event> events() {
        std::lock_guard<std::mutex> g(lock_);
        return events_;
    }

private:
    std::mutex lock_;
    std::vector<movie_status_event> events_;
};

// Mean luma of a rectangle of a picture of the given width.
inline double mean_luma(const std::vector<uint8_t>& luma, int width, int x0, int y0, int w, int h) {
    if (luma.empty())
        return -1;
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            sum += luma[size_t(y) * width + x];
    return sum / (w * h);
}

// Mean absolute difference of two pictures over a rectangle.
inline double region_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                int width, int x0, int y0, int w, int h) {
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const size_t i = size_t(y) * width + x;
            sum += std::abs(int(a[i]) - int(b[i]));
        }
    return sum / (w * h);
}

// The luma of a picture (width x height bytes) with the skin in skin_folder
// drawn on it at the telemetry given as metadata events.
// fitted: a size the skin has no layout for takes the closest one scaled,
// as a render does.
inline std::vector<uint8_t> drawn_luma(const std::string& skin_folder, int width, int height,
                                       const std::vector<uint8_t>& luma,
                                       const std::vector<metadata_event>& values,
                                       bool fitted = false) {
    video_combiner c;
    EXPECT_TRUE(fitted ? c.load_skin_fitted(skin_folder, width, height)
                       : c.load_skin(skin_folder, width, height));
    for (const metadata_event& m : values)
        c.on_metadata(&m);
    auto frame = render_test::make_frame(width, height, 0, 128, 128);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->data(0) + y * frame->linesize(0), luma.data() + size_t(y) * width,
                    size_t(width));
    struct keeper : video_frame_event_handler {
        void on_video_frame(const video_frame_event*) override {}
    } k;
    c.video_events().add_handler(&k);
    video_frame_event e;
    e.frame = frame.get();
    c.on_video_frame(&e);
    c.video_events().remove_handler(&k);
    std::vector<uint8_t> out(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + size_t(y) * width, frame->data(0) + y * frame->linesize(0),
                    size_t(width));
    return out;
}

} // namespace render_media_test
