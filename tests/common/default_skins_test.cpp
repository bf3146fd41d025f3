// The skins installed with the program: every one has a layout for each
// picture size the camera records, its fonts and pictures are there, and it
// draws onto a frame of each size, inside the frame.
#include "overlay_options.h"
#include "render_fixtures.h"
#include "text_widget.h"
#include "video_combiner.h"

#include <gtest/gtest.h>

#include <SDL_image.h>
#include <fstream>
#include <iterator>

using namespace render_test;

namespace {

const char* const k_skins[] = {"ITA", "Speedo", "Minimal", "Tour"};
const int k_sizes[][2] = {{1920, 1080}, {1280, 720}, {848, 480}};

std::string installed(const char* skin) {
    return std::string(TREVALON_PROGRAM_DIR) + "/skins/" + skin;
}

} // namespace

TEST(default_skins, every_skin_draws_at_every_size) {
    for (const char* skin : k_skins) {
        for (const auto& size : k_sizes) {
            SCOPED_TRACE(std::string(skin) + " " + std::to_string(size[0]));
            video_combiner c;
            ASSERT_TRUE(c.load_skin(installed(skin), size[0], size[1]));
            // Every widget produces something to draw (no missing font or
            // picture) and the frame changes.
            for (int32_t slot = 1; slot <= 4; ++slot) {
                metadata_event m;
                m.slot = slot;
                m.value.number = 42.5;
                c.on_metadata(&m);
            }
            SDL_Surface* canvas =
                SDL_CreateRGBSurfaceWithFormat(0, size[0], size[1], 32, SDL_PIXELFORMAT_RGBA32);
            ASSERT_NE(canvas, nullptr);
            c.compose(canvas);
            int covered = 0;
            for (int y = 0; y < size[1]; ++y) {
                const uint8_t* row = static_cast<uint8_t*>(canvas->pixels) + y * canvas->pitch;
                for (int x = 0; x < size[0]; ++x)
                    covered += row[4 * x + 3] != 0;
            }
            SDL_FreeSurface(canvas);
            EXPECT_GT(covered, 2000);

            auto frame = make_frame(size[0], size[1]);
            video_frame_event e;
            e.frame = frame.release();
            c.on_video_frame(&e); // no listener: the combiner deletes it
        }
    }
}

TEST(default_skins, screenshot_is_a_transparent_overlay) {
    for (const char* skin : k_skins) {
        SCOPED_TRACE(skin);
        SDL_Surface* shot = IMG_Load((installed(skin) + "/screenshot.png").c_str());
        ASSERT_NE(shot, nullptr) << IMG_GetError();
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(shot);
        ASSERT_NE(rgba, nullptr);
        EXPECT_EQ(rgba->w, 1920);
        EXPECT_EQ(rgba->h, 1080);
        // The middle of the picture is left clear for the movie; something is
        // drawn elsewhere.
        const uint8_t* mid =
            static_cast<uint8_t*>(rgba->pixels) + (rgba->h / 2) * rgba->pitch + (rgba->w / 2) * 4;
        EXPECT_EQ(mid[3], 0);
        int opaque = 0;
        for (int y = 0; y < rgba->h; ++y)
            for (int x = 0; x < rgba->w; ++x)
                opaque += static_cast<uint8_t*>(rgba->pixels)[y * rgba->pitch + x * 4 + 3] > 128;
        EXPECT_GT(opaque, 1000);
        SDL_FreeSurface(rgba);
    }
}

// The units a skin writes beside its numbers follow the rider's choice: no
// skin keeps a fixed "km/h" or "m" once mph and feet are chosen.
TEST(default_skins, unit_labels_follow_the_chosen_units) {
    overlay_options imperial;
    ASSERT_TRUE(parse_unit_system("imperial", &imperial));
    overlay_values v;
    for (const char* skin : k_skins) {
        SCOPED_TRACE(skin);
        std::ifstream in(installed(skin) + "/layout.xml");
        const std::string layout((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        ASSERT_FALSE(layout.empty());
        // Each text widget's template: the text between its tag and its end.
        std::string shown;
        for (size_t at = layout.find("<text_widget"); at != std::string::npos;
             at = layout.find("<text_widget", at + 1)) {
            const size_t open = layout.find('>', at);
            const size_t close = layout.find("</text_widget>", open);
            ASSERT_NE(close, std::string::npos);
            double held = 0;
            shown += expand_overlay_template(layout.substr(open + 1, close - open - 1), v, false,
                                             &held, imperial) +
                     "\n";
        }
        EXPECT_EQ(shown.find("km/h"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("KM/H"), std::string::npos) << shown;
        EXPECT_EQ(shown.find(" m\n"), std::string::npos) << shown;
        EXPECT_TRUE(shown.find("mph") != std::string::npos ||
                    shown.find("MPH") != std::string::npos)
            << shown;
    }
}
