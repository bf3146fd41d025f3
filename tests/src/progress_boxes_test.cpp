// The progress boxes of work that keeps the GUI thread busy (the video list,
// deleting and copying folders), read from the screen while the work runs:
// from inside the work, without letting the event loop run first, so only
// what the box itself put on the screen is seen.
#include "custom_progress_dialog.h"
#include "file_operation_dialogs.h"
#include "gui_test.h"
#include "select_wizard_page.h"
#include "test_movies.h"
#include "video_catalogue.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>

namespace {

bool close_to(const wxImage& img, int x, int y, const wxColour& c, int tolerance) {
    return std::abs(img.GetRed(x, y) - c.Red()) <= tolerance &&
           std::abs(img.GetGreen(x, y) - c.Green()) <= tolerance &&
           std::abs(img.GetBlue(x, y) - c.Blue()) <= tolerance;
}

int count_close(const wxImage& img, const wxRect& area, const wxColour& c, int tolerance) {
    int n = 0;
    for (int y = area.y; y < area.GetBottom() + 1; ++y)
        for (int x = area.x; x < area.GetRight() + 1; ++x)
            n += close_to(img, x, y, c, tolerance) ? 1 : 0;
    return n;
}

// The only progress box on the screen.
wxCustomProgressDialog* shown_box() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* box = dynamic_cast<wxCustomProgressDialog*>(w); box && box->IsShown())
            return box;
    return nullptr;
}

// What one look at the screen found in the box.
struct box_look {
    bool found = false;
    bool background = false; // the house background around the contents
    bool message = false;    // the message's accent-coloured letters
    bool gauge = false;      // the gauge drawn: not the background, not one flat colour
    std::string describe() const {
        return std::string(found ? "" : "no box; ") + (background ? "" : "no background; ") +
               (message ? "" : "no message; ") + (gauge ? "" : "no gauge");
    }
    bool drawn() const { return found && background && message && gauge; }
};

// Reads the screen where the box is, as a screenshot tool would, and saves
// the first picture of each kind for the eye.
box_look look_at_box(const std::string& shot_name) {
    box_look look;
    wxCustomProgressDialog* box = shown_box();
    if (!box)
        return look;
    look.found = true;
    const wxRect area(box->ClientToScreen(wxPoint(0, 0)), box->GetClientSize());
    const wxImage img = gui_test::read_screen(area);
    static std::set<std::string> saved;
    if (saved.insert(shot_name).second)
        gui_test::save_capture(wxBitmap(img), shot_name);
    look.background = count_close(img, wxRect(0, 0, 8, 8), wxColour(29, 29, 29), 2) == 64;
    const wxRect gauge = box->gauge()->GetRect();
    look.message =
        count_close(img, wxRect(0, 0, area.width, gauge.y), wxColour(231, 107, 7), 40) >= 20;
    // The gauge's trough (and bar) as the theme draws them: at least a line
    // across the gauge unlike the background it stands on.
    std::set<unsigned long> colours;
    int unlike_background = 0;
    for (int y = gauge.y; y < gauge.GetBottom() + 1; ++y) {
        for (int x = gauge.x; x < gauge.GetRight() + 1; ++x) {
            colours.insert((unsigned long)img.GetRed(x, y) << 16 | img.GetGreen(x, y) << 8 |
                           img.GetBlue(x, y));
            unlike_background += close_to(img, x, y, wxColour(29, 29, 29), 3) ? 0 : 1;
        }
    }
    look.gauge = colours.size() >= 2 && unlike_background >= gauge.width;
    return look;
}

// A window of the program under the box: while the work runs it takes no
// input (the toolkit drops clicks and keys on a disabled window), so nothing
// else can start, nor can it be closed under the work.
class busy_window {
public:
    busy_window() {
        frame_ = new wxFrame(nullptr, wxID_ANY, "behind", wxPoint(100, 100), wxSize(900, 500));
        new wxButton(frame_, wxID_ANY, "Press", wxPoint(20, 20), wxSize(120, 40));
        frame_->Show();
        gui_test::pump_until([&] { return frame_->IsShownOnScreen(); });
        gui_test::capture(frame_);
    }
    ~busy_window() {
        frame_->Destroy();
        gui_test::pump();
    }
    bool takes_input() const { return frame_->IsEnabled(); }

private:
    wxFrame* frame_ = nullptr;
};

// The program's own box, looked at whenever the work reports progress.
class watched_catalogue_box : public catalogue_progress {
public:
    watched_catalogue_box(int maximum, std::vector<box_look>* looks, busy_window* behind,
                          int* inputs)
        : box_(select_wizard_page::open_catalogue_progress(maximum)), looks_(looks),
          behind_(behind), inputs_(inputs) {
        looks_->push_back(look_at_box("progress-catalogue"));
        input_while_working_ += behind_->takes_input() ? 1 : 0;
    }
    ~watched_catalogue_box() override { *inputs_ += input_while_working_; }
    void update(int value) override {
        box_->update(value);
        looks_->push_back(look_at_box("progress-catalogue"));
        input_while_working_ += behind_->takes_input() ? 1 : 0;
    }
    int input_while_working_ = 0;

private:
    std::unique_ptr<catalogue_progress> box_;
    std::vector<box_look>* looks_;
    busy_window* behind_;
    int* inputs_;
};

void expect_video_list_box_drawn() {
    gui_test::temp_folder folder;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(make_test_movie(folder.file("RIDE000" + std::to_string(i) + ".TRM"), 1));
    busy_window behind;
    std::vector<box_look> looks;
    int took_input = 0; // looks at which the window under the box took input
    video_catalogue catalogue;
    EXPECT_EQ(catalogue.build(folder.path(),
                              [&](int maximum) {
                                  return std::make_unique<watched_catalogue_box>(
                                      maximum, &looks, &behind, &took_input);
                              }),
              3);
    // Once when it opened (before the first still) and after each movie.
    ASSERT_EQ(looks.size(), 4u);
    for (size_t i = 0; i < looks.size(); ++i)
        EXPECT_TRUE(looks[i].drawn()) << "look " << i << ": " << looks[i].describe();
    EXPECT_EQ(took_input, 0);
    EXPECT_EQ(shown_box(), nullptr) << "the box closes with the work";
    EXPECT_TRUE(behind.takes_input()) << "and gives the program back";
}

TEST(ProgressBoxOnScreen, TheVideoListBoxIsDrawnWhileTheListIsBuilt) {
    expect_video_list_box_drawn();
}

// On a desktop: the window manager maps and frames the box first.
TEST(ProgressBoxOnScreen, TheVideoListBoxIsDrawnUnderAWindowManager) {
    gui_test::window_manager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    expect_video_list_box_drawn();
}

// The studio's own boxes for the folder operations, looked at on every
// pulse and message.
class watched_dialogs : public file_operation_dialogs {
public:
    struct watched_box : operation_progress {
        watched_box(std::unique_ptr<operation_progress> real, watched_dialogs* owner)
            : real_(std::move(real)), owner_(owner) {
            owner_->looks.push_back(look_at_box(owner_->shot));
        }
        void pulse() override {
            real_->pulse();
            owner_->looks.push_back(look_at_box(owner_->shot));
        }
        void set_message(const std::string& text) override {
            real_->set_message(text);
            owner_->looks.push_back(look_at_box(owner_->shot));
            auto* box = shown_box();
            owner_->messages.push_back(box ? box->message().utf8_string() : "");
        }
        std::unique_ptr<operation_progress> real_;
        watched_dialogs* owner_;
    };

    std::unique_ptr<operation_progress> open_progress(const std::string& message) override {
        shot = message.find("Deleting") != std::string::npos ? "progress-deleting"
                                                             : "progress-copying";
        return std::make_unique<watched_box>(file_operation_dialogs::open_progress(message), this);
    }
    bool ask_yes_no(const std::string& message, const std::string&) override {
        questions.push_back(message);
        return true; // delete the old copy on the card
    }
    void tell(const std::string& message, const std::string&) override {
        ADD_FAILURE() << "unexpected message: " << message;
    }

    std::string shot;
    std::vector<box_look> looks;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
};

TEST(ProgressBoxOnScreen, TheDeleteAndCopyBoxesAreDrawnWhileTheyWork) {
    namespace fs = std::filesystem;
    gui_test::temp_folder folder;
    const std::string source = folder.file("program");
    const std::string card = folder.file("card");
    const std::string players = card + "/PLAYERS/WINDOWS";
    for (const char* name : {"trevalon-studio", "trplay", "skins/ITA/layout.xml"}) {
        fs::create_directories(fs::path(source + "/" + name).parent_path());
        std::ofstream(source + "/" + name) << std::string(4096, 'x');
    }
    // An old copy on the card, emptied first.
    for (const char* name : {"old/a", "old/b", "c"}) {
        fs::create_directories(fs::path(players + "/" + name).parent_path());
        std::ofstream(players + "/" + name) << "old";
    }
    busy_window behind;
    watched_dialogs ui;
    ASSERT_TRUE(copy_folder(source, players, card, ui));
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_NE(ui.questions[0].find("already exists"), std::string::npos);
    // Opened twice (deleting, copying), pulsed for each of the 3 old and 3
    // new files, and a message for each new file.
    ASSERT_GE(ui.looks.size(), 2u + 3 + 3 + 3);
    for (size_t i = 0; i < ui.looks.size(); ++i)
        EXPECT_TRUE(ui.looks[i].drawn()) << "look " << i << ": " << ui.looks[i].describe();
    ASSERT_EQ(ui.messages.size(), 3u);
    for (const std::string& m : ui.messages)
        EXPECT_EQ(m.rfind("Copying file \"", 0), 0u) << m;
    EXPECT_TRUE(fs::exists(players + "/skins/ITA/layout.xml"));
    EXPECT_FALSE(fs::exists(players + "/old"));
}

} // namespace
