// The edit page as it is drawn inside the wizard: the version text clear of
// the Login/Logout button, and the two "Help" links looking like links
// (underlined, in the link colour on the page itself; greyed while they
// cannot be used), not like disabled buttons.
#include "edit_page_login_controls.h"
#include "gui_test.h"
#include "settings_wizard_page.h"
#include "transparent_controls.h"
#include "video_entry.h"
#include "wizard.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>

namespace {

class EditPageLook : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        video_.set_movie_path("/nonexistent/ride.trm");
        video_.set_duration_ms(60000);
        video_.set_cut(0, 60000);
        video_.set_marked(true);
        video_.set_title("ride");
        video_.set_category_id("1");
        video_.set_save_to_disk(true);
        settings_wizard_page::set_video_source(
            [this] { return std::vector<video_entry*>{&video_}; });
        wizard::set_marked_counter([] { return 1; });
        frame_ = new wxFrame(nullptr, wxID_ANY, "Trevalon Studio", wxPoint(0, 0), wxDefaultSize);
        frame_->SetClientSize(900, 500);
        wizard_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500), wizard::kind_three_pages);
        wizard_->show_first_page();
        frame_->Show();
        ASSERT_TRUE(gui_test::pump_until([&] { return frame_->IsShownOnScreen(); }));
        gui_test::click(wizard_->next_button()); // the edit page
    }
    void TearDown() override {
        frame_->Destroy();
        gui_test::pump();
        settings_wizard_page::set_video_source(nullptr);
        wizard::set_marked_counter(nullptr);
    }
    // A window's rectangle in the wizard's coordinates.
    wxRect in_wizard(wxWindow* w) const {
        return wxRect(wizard_->ScreenToClient(w->GetScreenPosition()), w->GetSize());
    }
    wxWindow* find(int id) const { return wxWindow::FindWindowById(id, wizard_); }

    video_entry video_;
    wxFrame* frame_ = nullptr;
    wizard* wizard_ = nullptr;
};

TEST_F(EditPageLook, TheVersionTextIsClearOfTheLoginButton) {
    wxWindow* version = wizard_->version_text();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetLabel(), "3.22.1383");
    auto* login = dynamic_cast<wxButton*>(find(edit_page_ids::login_button));
    ASSERT_NE(login, nullptr);
    const wxRect text = in_wizard(version);
    EXPECT_FALSE(text.Intersects(in_wizard(login)))
        << "version " << text.x << "," << text.y << " " << text.width << "x" << text.height;
    // Nor does it cover the page or the buttons below it.
    EXPECT_GE(text.y, 70 + 350);
    EXPECT_FALSE(text.Intersects(wizard_->next_button()->GetRect()));
    // On the screen: the version's letters, in the house text colour.
    const wxImage shot = gui_test::capture(frame_).ConvertToImage();
    gui_test::save_capture(wxBitmap(shot), "edit-page-login-and-version");
    int letters = 0;
    for (int y = text.y; y < text.GetBottom() + 1; ++y)
        for (int x = text.x; x < text.GetRight() + 1; ++x)
            letters +=
                shot.GetRed(x, y) > 90 && std::abs(shot.GetRed(x, y) - shot.GetBlue(x, y)) < 20;
    EXPECT_GT(letters, 10) << "the version text is drawn";
}

TEST_F(EditPageLook, TheHelpLinksLookLikeLinks) {
    edit_page_login_controls controls;
    // Logged in, without access to the networks: the links are what to use.
    controls.set_network_access(social_network::facebook, false);
    controls.set_network_access(social_network::youtube, false);
    for (int id : {edit_page_ids::facebook_connect, edit_page_ids::youtube_connect}) {
        auto* link = dynamic_cast<wxTransparentHyperlinkCtrl*>(find(id));
        ASSERT_NE(link, nullptr) << id;
        EXPECT_TRUE(link->IsEnabled());
        EXPECT_TRUE(link->GetFont().GetUnderlined());
    }
    auto count_link_pixels = [&](const wxImage& shot, wxWindow* link, bool* patch) {
        const wxRect r = in_wizard(link);
        int bright = 0;
        int grey_patch = 0;
        for (int y = r.y; y < r.GetBottom() + 1; ++y) {
            for (int x = r.x; x < r.GetRight() + 1; ++x) {
                const int red = shot.GetRed(x, y);
                bright += red > 200 && shot.GetGreen(x, y) > 200 && shot.GetBlue(x, y) > 200;
                grey_patch += std::abs(red - 151) < 6 && std::abs(shot.GetGreen(x, y) - 151) < 6;
            }
        }
        *patch = grey_patch * 2 > r.width * r.height;
        return bright;
    };
    wxWindow* facebook = find(edit_page_ids::facebook_connect);
    const wxImage enabled = gui_test::capture(frame_).ConvertToImage();
    gui_test::save_capture(wxBitmap(enabled), "edit-page-help-links");
    bool patch = false;
    EXPECT_GT(count_link_pixels(enabled, facebook, &patch), 5) << "drawn in the link colour";
    EXPECT_FALSE(patch) << "on the page, not on a button-like patch";
    // Logged out: greyed, so they look as unusable as they are.
    controls.disable_sharing();
    EXPECT_FALSE(facebook->IsEnabled());
    const wxImage disabled = gui_test::capture(frame_).ConvertToImage();
    EXPECT_EQ(count_link_pixels(disabled, facebook, &patch), 0);
    EXPECT_FALSE(patch);
}

} // namespace
