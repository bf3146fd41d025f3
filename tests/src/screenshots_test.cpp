// Captures of the main window and of each own dialog, saved under
// <build>/screenshots/ so the look can be checked by eye, with the house
// style's key pixels checked here.
#include "custom_message_dialog.h"
#include "custom_progress_dialog.h"
#include "gui_test.h"
#include "marked_video.h"
#include "settings_wizard_page.h"
#include "trwiz_app.h"
#include "video_entry.h"
#include "wizard.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/image.h>

namespace {

// Whether some pixel of the area is close to the colour (with `all`: whether
// every pixel is).
bool has_colour(const wxImage& img, const wxRect& area, unsigned char r, unsigned char g,
                unsigned char b, int tolerance = 12, bool all = false) {
    for (int y = area.y; y < area.y + area.height && y < img.GetHeight(); ++y) {
        for (int x = area.x; x < area.x + area.width && x < img.GetWidth(); ++x) {
            const bool close = std::abs(img.GetRed(x, y) - r) <= tolerance &&
                               std::abs(img.GetGreen(x, y) - g) <= tolerance &&
                               std::abs(img.GetBlue(x, y) - b) <= tolerance;
            if (close != all) {
                return !all;
            }
        }
    }
    return all;
}

} // namespace

TEST(Screenshots, MainWindowOnEachPage) {
    gui_test::temp_config config;
    // One marked video, complete, so the edit page is entered and left (the
    // movie need not exist: its preview stays empty).
    video_entry video;
    video.set_movie_path("/nonexistent/ride.trm");
    video.set_duration_ms(60000);
    video.set_cut(0, 60000);
    video.set_marked(true);
    video.set_title("ride");
    video.set_category_id("1");
    video.set_save_to_disk(true);
    settings_wizard_page::set_video_source([&] { return std::vector<video_entry*>{&video}; });
    wizard::set_marked_counter([] { return 1; });
    auto* frame = new trwiz_frame(0, nullptr, "Trevalon Studio", wxPoint(0, 0), wxSize(900, 500));
    frame->Show();
    ASSERT_TRUE(gui_test::pump_until([&] { return frame->IsShownOnScreen(); }));
    wizard* w = frame->get_wizard();
    const gui_test::marked_video marked; // Next leaves the first page
    const char* names[] = {"main-window-select", "main-window-edit", "main-window-finish"};
    for (int page = 0; page < 3; ++page) {
        const wxImage img = gui_test::capture_until(frame, [&](const wxImage& shot) {
            return has_colour(shot, wxRect(20, 430, 226, 60), 231, 107, 7, 20) &&
                   has_colour(shot, wxRect(0, 70, 900, 1), 0, 0, 0, 2) &&
                   !has_colour(shot, wxRect(30, 20, 250, 25), 29, 29, 29, 0, true);
        });
        gui_test::save_capture(wxBitmap(img), names[page]);
        ASSERT_EQ(img.GetWidth(), 900);
        ASSERT_EQ(img.GetHeight(), 500);
        // The frame's house background beside the logo, the logo's orange
        // lens, and the black line along the top of the page area.
        EXPECT_TRUE(has_colour(img, wxRect(300, 440, 200, 40), 29, 29, 29, 2));
        EXPECT_TRUE(has_colour(img, wxRect(20, 430, 226, 60), 231, 107, 7, 20));
        EXPECT_TRUE(has_colour(img, wxRect(0, 70, 900, 1), 0, 0, 0, 2));
        if (page < 2) {
            gui_test::click(w->next_button());
        }
    }
    frame->Destroy();
    gui_test::pump();
    settings_wizard_page::set_video_source(nullptr);
    wizard::set_marked_counter(nullptr);
}

TEST(Screenshots, MessageBoxes) {
    gui_test::temp_config config;
    struct shot {
        const char* name;
        const char* text;
        long style;
        const char* key;
    } shots[] = {
        {"message-box-ok",
         "Please select some videos that you wish to edit, share,  or save to your computer "
         "before continuing.",
         wxDEFAULT_DIALOG_STYLE, ""},
        {"message-box-yes-no-check", "Would you like to copy the trevalon wizard to your camera?",
         wxYES_NO, "/disabled_popups/copy-to-camera"},
    };
    for (const shot& s : shots) {
        // Shown modeless: the look is the same, and the screen is read
        // outside any modal loop.
        wxCustomMessageDialog box(nullptr, s.text, "Trevalon Studio", s.style, wxDefaultPosition,
                                  s.key);
        box.Show();
        ASSERT_TRUE(gui_test::pump_until([&] { return box.IsShownOnScreen(); }));
        const wxImage img = gui_test::capture_until(&box, [&](const wxImage& shot) {
            return has_colour(shot, wxRect(0, 0, 400, 60), 231, 107, 7, 40);
        });
        box.Hide();
        gui_test::save_capture(wxBitmap(img), s.name);
        EXPECT_EQ(img.GetWidth(), 400);
        EXPECT_EQ(img.GetHeight(), 150);
        EXPECT_TRUE(has_colour(img, wxRect(0, 0, 400, 60), 231, 107, 7, 40)) << s.name;
        EXPECT_TRUE(has_colour(img, wxRect(0, 0, 10, 10), 29, 29, 29, 2)) << s.name;
    }
}

TEST(Screenshots, ProgressBoxes) {
    for (long style : {0L, long(wxCANCEL)}) {
        wxCustomProgressDialog box("Trevalon Studio", "Building video list, please wait..", 10,
                                   style);
        box.Show();
        ASSERT_TRUE(gui_test::pump_until([&] { return box.IsShownOnScreen(); }));
        box.update(6);
        const wxImage img = gui_test::capture_until(&box, [&](const wxImage& shot) {
            return has_colour(shot, wxRect(0, 0, 400, 80), 231, 107, 7, 40);
        });
        gui_test::save_capture(wxBitmap(img), style ? "progress-box-cancel" : "progress-box");
        EXPECT_EQ(img.GetWidth(), 400);
        EXPECT_EQ(img.GetHeight(), 150);
        EXPECT_TRUE(has_colour(img, wxRect(0, 0, 400, 80), 231, 107, 7, 40));
        EXPECT_TRUE(has_colour(img, wxRect(0, 0, 10, 10), 29, 29, 29, 2));
        box.Hide();
    }
}
