// Every dialog of the program opens centred on the studio's window, wherever
// that window is on the screen; before it is shown, on the screen.
#include "camera_gui.h"
#include "custom_login_dialog.h"
#include "custom_message_dialog.h"
#include "custom_progress_dialog.h"
#include "dialog_placement.h"
#include "gui_test.h"
#include "login_dialog.h"
#include "select_wizard_page.h"
#include "settings_dialog.h"
#include "settings_wizard_page.h"
#include "studio_session.h"
#include "test_movies.h"
#include "trwiz_app.h"
#include "video_catalogue.h"
#include "wizard.h"
#include "zuro.h"

#include "../common/support/login_test_view.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>

namespace {

// Whether a window manager frames the windows of this test.
bool framed = false;

// Where a window is once it is on the screen and, under a window manager,
// framed and placed by it (its client area then sits inside the frame): the
// same place three times in a row.
wxRect placed_rect(wxWindow* w) {
    wxStopWatch watch;
    wxRect last;
    int same = 0;
    while (same < 3 && watch.Time() < 5000) {
        gui_test::pump();
        wxMilliSleep(30);
        const wxRect now = w->GetScreenRect();
        const bool placed = w->IsShownOnScreen() &&
                            (!framed || w->ClientToScreen(wxPoint(0, 0)) != now.GetTopLeft());
        same = placed && now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

// The studio's window away from the screen's middle, as the user may have
// moved it, with a page inside it as dialogs' parent.
class moved_studio_window {
public:
    explicit moved_studio_window(const wxPoint& at) {
        frame_ = new wxFrame(nullptr, wxID_ANY, "Trevalon Studio", at, wxDefaultSize,
                             wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX);
        frame_->SetClientSize(900, 500);
        page_ = new wxPanel(frame_, wxID_ANY, wxPoint(0, 70), wxSize(900, 350));
        frame_->Show();
        // A window manager places a new window as it sees fit; the user may
        // then move it anywhere.
        placed_rect(frame_);
        frame_->Move(at);
        placed_rect(frame_);
        old_top_ = wxTheApp->GetTopWindow();
        wxTheApp->SetTopWindow(frame_);
    }
    ~moved_studio_window() {
        wxTheApp->SetTopWindow(old_top_);
        frame_->Destroy();
        gui_test::pump();
    }
    wxFrame* frame() const { return frame_; }
    wxWindow* page() const { return page_; }

private:
    wxFrame* frame_ = nullptr;
    wxWindow* page_ = nullptr;
    wxWindow* old_top_ = nullptr;
};

wxPoint centre_of(const wxRect& r) {
    return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
}

// Where a modal dialog is once its modal loop runs; it is then cancelled.
wxRect modal_rect(const std::function<void()>& show) {
    wxRect rect;
    gui_test::modal_answer answer([&](wxDialog* d) {
        rect = placed_rect(d);
        d->EndModal(wxID_CANCEL);
    });
    show();
    EXPECT_EQ(answer.shown(), 1);
    return rect;
}

class DialogPlacement : public testing::Test {
protected:
    static void SetUpTestSuite() {
        zuro_set_main(nullptr);
        zuro_run(); // the session's engine thread
    }
    void expect_every_dialog_centred();
    gui_test::temp_config config_;
};

void DialogPlacement::expect_every_dialog_centred() {
    camera_gui::scoped_env env;
    env.set("TREVALON_FIRMWARE_URL", "https://firmware.example/vx-cam");
    gui_test::temp_folder card;
    camera_gui::write_file(card.file("settings.txt"), camera_gui::settings_text());
    // Two places, so a dialog that merely opens in the screen's middle (or
    // at a fixed place) cannot pass.
    for (const wxPoint at : {wxPoint(40, 30), wxPoint(330, 420)}) {
        moved_studio_window studio(at);
        const wxPoint middle = centre_of(placed_rect(studio.frame()));
        memory_key_store keys("key");
        studio_session session({"http://127.0.0.1:9", ""}, keys);
        settings_dialog settings(studio.page());
        struct shown {
            const char* name;
            wxRect rect;
        };
        std::vector<shown> dialogs = {
            {"message box of a page",
             modal_rect([&] { wxCustomMessageDialog(studio.page(), "Problem").ShowModal(); })},
            {"message box without a parent", modal_rect([&] {
                 wxCustomMessageDialog(nullptr, "Copy?", "Trevalon Studio", wxYES_NO).ShowModal();
             })},
            {"credentials login box",
             modal_rect([&] { wxCustomLoginDialog("http://127.0.0.1:9").ShowModal(); })},
            {"upload login box", modal_rect([&] { session.dialog()->run_login_dialog(); })},
            {"social-network help box",
             modal_rect([&] { session.dialog()->confirm_social_networks(); })},
            {"camera settings", modal_rect([&] { settings.show(card.path()); })},
        };
        {
            wxCustomProgressDialog progress("Trevalon Studio", "Copying files ...", 0);
            progress.Show();
            dialogs.push_back({"progress box", placed_rect(&progress)});
            progress.Hide();
        }
        const wxRect screen = wxDisplay(0u).GetClientArea();
        for (const shown& d : dialogs) {
            EXPECT_FALSE(d.rect.IsEmpty()) << d.name;
            // Centred, unless that would put part of it off the screen (the
            // camera settings are taller than the window).
            const int x = std::clamp(middle.x - d.rect.width / 2, screen.x,
                                     screen.GetRight() + 1 - d.rect.width);
            const int y = std::clamp(middle.y - d.rect.height / 2, screen.y,
                                     screen.GetBottom() + 1 - d.rect.height);
            EXPECT_NEAR(d.rect.x, x, 2) << d.name << " at " << at.x;
            EXPECT_NEAR(d.rect.y, y, 2) << d.name << " at " << at.y;
        }
    }
}

TEST_F(DialogPlacement, EveryDialogOpensCentredOnTheStudiosWindow) {
    expect_every_dialog_centred();
}

// As on a desktop: the window manager decorates and maps the windows, and
// keeps the places the studio gives them.
TEST_F(DialogPlacement, EveryDialogOpensCentredUnderAWindowManager) {
    gui_test::window_manager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    framed = true;
    expect_every_dialog_centred();
    framed = false;
}

// As a rider meets it: a folder listed (its progress box came and went),
// a recording marked, and Login pressed on the edit page. The login box was
// shown in the screen's corner: the toolkit had lost its record of the
// window manager's frames, showed the box only once it had one, and the
// place given before was lost.
TEST_F(DialogPlacement, TheEditPagesLoginBoxOpensCentredInTheStudio) {
    gui_test::window_manager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    framed = true;
    gui_test::temp_folder home;
    camera_gui::scoped_env env;
    env.set("HOME", home.path());
    env.set("XDG_DOCUMENTS_DIR", home.file("Documents"));
    env.set("TREVALON_SERVICE_URL", "http://127.0.0.1:9");
    std::filesystem::create_directories(home.file("Documents"));
    std::filesystem::create_directories(home.file("rides"));
    ASSERT_TRUE(make_test_movie(home.file("rides/RIDE0001.TRM"), 2));
    select_wizard_page::set_camera_search([] { return std::string(); });
    settings_wizard_page::set_video_source([] {
        std::vector<video_entry*> entries;
        for (int i = 0; i < video_catalogue::instance().count(); ++i)
            entries.push_back(video_catalogue::instance().at(i));
        return entries;
    });
    auto* frame = new trwiz_frame(0, nullptr, "Trevalon Studio", wxPoint(0, 0), wxSize(900, 500));
    wxWindow* old_top = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    const wxPoint middle = centre_of(placed_rect(frame));
    wizard* w = frame->get_wizard();
    auto* select = dynamic_cast<select_wizard_page*>(w->current_page());
    ASSERT_NE(select, nullptr);
    select->browse_to(home.file("rides"));
    ASSERT_EQ(video_catalogue::instance().count(), 1);
    video_catalogue::instance().at(0)->set_marked(true);
    gui_test::click(w->next_button());
    auto* edit = dynamic_cast<settings_wizard_page*>(w->current_page());
    ASSERT_NE(edit, nullptr);
    placed_rect(frame);
    const wxRect login = modal_rect([&] { gui_test::click(edit->login_button()); });
    EXPECT_NEAR(centre_of(login).x, middle.x, 2);
    EXPECT_NEAR(centre_of(login).y, middle.y, 2);
    wxTheApp->SetTopWindow(old_top);
    frame->Destroy();
    gui_test::pump();
    video_catalogue::instance().clear();
    settings_wizard_page::set_video_source(nullptr);
    select_wizard_page::set_camera_search(nullptr);
    framed = false;
}

TEST_F(DialogPlacement, BeforeTheStudiosWindowIsShownOnTheScreen) {
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, "Trevalon Studio", wxPoint(0, 0), wxSize(900, 500));
    wxWindow* old_top = wxTheApp->GetTopWindow();
    wxTheApp->SetTopWindow(frame); // made, not shown: start-up
    wxCustomMessageDialog box(nullptr, "Would you like to copy the trevalon wizard to your camera?",
                              "Trevalon Studio", wxYES_NO);
    const wxRect screen = wxDisplay(0u).GetClientArea();
    EXPECT_NEAR(centre_of(box.GetScreenRect()).x, centre_of(screen).x, 2);
    EXPECT_NEAR(centre_of(box.GetScreenRect()).y, centre_of(screen).y, 2);
    EXPECT_EQ(studio_window_for(&box), nullptr);
    wxTheApp->SetTopWindow(old_top);
    frame->Destroy();
    gui_test::pump();
}

TEST_F(DialogPlacement, ADialogStaysOnTheScreenWhenTheWindowIsPartlyOff) {
    moved_studio_window studio(wxPoint(-600, -300));
    wxCustomMessageDialog box(studio.page(), "Problem");
    const wxRect screen = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(screen.Contains(box.GetScreenRect())) << box.GetScreenRect().x;
}

} // namespace
