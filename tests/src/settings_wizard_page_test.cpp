// The edit-video page inside the real wizard, over entries made here (one
// test plays a real recording from make-recording).
#include "builtin_images.h"
#include "config_store.h"
#include "custom_message_dialog.h"
#include "cut_position_select.h"
#include "edit_page_login_controls.h"
#include "finish_wizard_page.h"
#include "gui_test.h"
#include "overlay_choices.h"
#include "run_program.h"
#include "settings_wizard_page.h"
#include "skin_list.h"
#include "transparent_controls.h"
#include "video_player.h"
#include "wizard.h"
#include "zuro.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/generic/hyperlink.h>
#include <wx/hyperlink.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using page = settings_wizard_page;

// A mouse event on a window as the toolkit sends it.
void mouse(wxWindow* window, wxEventType type, int x, int y, bool left_down) {
    // The event goes straight to the window and the real pointer stays where it is. The button
    // state is passed in separately because a motion event counts as dragging only while it says
    // that a button is down.
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = left_down;
    event.SetEventObject(window);
    window->HandleWindowEvent(event);
}

// Presses on the middle of the marker, moves in one step and lets go at the same height. The
// target percent becomes a whole pixel, so the time that results is slightly off, and the tests
// allow 30 ms for it.
void drag(cut_position_select* bar, cut_position_select::marker which, double to_percent) {
    const wxRect r = bar->marker_rect(which);
    const int y = r.y + r.height / 2;
    const int to_x = bar->x_of(to_percent);
    mouse(bar, wxEVT_LEFT_DOWN, r.x + r.width / 2, y, true);
    mouse(bar, wxEVT_MOTION, to_x, y, true);
    mouse(bar, wxEVT_LEFT_UP, to_x, y, false);
}

// As with wxChoice, SetSelection on a combo box sends no event, so the handler is reached through
// one made here.
void choose(wxComboBox* box, int index) {
    box->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
    event.SetInt(index);
    event.SetEventObject(box);
    box->HandleWindowEvent(event);
}

// The fixture owns the entries and the skins. The page and the wizard get at the entries through
// two static hooks, so a test adds its videos first and then opens the page, which reads them.
class EditPage : public testing::Test {
protected:
    void SetUp() override {
        // SDL's dummy driver lets the player run on a machine without a sound device. It must be
        // set before SDL opens its audio.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!zuro_gate_open())
            zuro_run();
        // The two reds lie at opposite ends of the scale, so one pixel of the preview tells which
        // skin is drawn.
        make_skin("Alpha", 255);
        make_skin("Beta", 0);
        // Called once the skin folders are complete. A test that adds more skins has to call it
        // again before it opens the page.
        skin_list::use_folders(skins_.file("program"), skins_.file("user"));
        // Hands out every entry, marked or not, and leaves the choice to the page. The pointers
        // are only lent, and videos_ keeps the ownership.
        page::set_video_source([this] {
            std::vector<video_entry*> list;
            for (auto& v : videos_)
                list.push_back(v.get());
            return list;
        });
        // The wizard asks for a count of its own, apart from the page's list. One test uses this
        // to make the two disagree.
        wizard::set_marked_counter([this] {
            int n = 0;
            for (auto& v : videos_)
                n += v->marked() ? 1 : 0;
            return n;
        });
        frame_ = new wxFrame(nullptr, wxID_ANY, "edit page", wxPoint(0, 0), wxSize(900, 500));
        frame_->Show();
    }
    // The order matters: the windows go first, while the hooks still answer, and then the hooks
    // are cleared. They are static and hold this fixture's address, so leaving them set would let
    // the next test call into a destroyed object.
    void TearDown() override {
        frame_->Destroy();
        gui_test::pump();
        page::set_video_source(nullptr);
        wizard::set_marked_counter(nullptr);
    }

    // A skin of the program's folder whose screenshot and box (over the
    // middle of a 160 x 120 picture) are a flat colour of this red value.
    void make_skin(const std::string& name, int red) {
        // The layout puts the 80 x 60 box at 40, 30 in a 160 x 120 picture, so it covers 40 to 120
        // across and 30 to 90 down. The centre, 80, 60, is well inside, and that is the point
        // picture_centre reads.
        const std::filesystem::path dir = std::filesystem::path(skins_.file("program")) / name;
        std::filesystem::create_directories(dir);
        wxImage shot(40, 30);
        shot.SetRGB(wxRect(0, 0, 40, 30), red, 10, 10);
        ASSERT_TRUE(shot.SaveFile((dir / "screenshot.png").string(), wxBITMAP_TYPE_PNG));
        wxImage box(80, 60);
        box.SetRGB(wxRect(0, 0, 80, 60), red, 10, 10);
        ASSERT_TRUE(box.SaveFile((dir / "box.png").string(), wxBITMAP_TYPE_PNG));
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete before the skin list looks at it.
        std::ofstream((dir / "layout.xml").string())
            << "<?xml version=\"1.0\" encoding=\"ascii\"?>\n"
               "<trskin><skin width=\"160\" height=\"120\">"
               "<image_widget x=\"40\" y=\"30\" bitmap=\"box.png\"/></skin></trskin>";
    }
    std::string skin_dir(const std::string& name) {
        return (std::filesystem::path(skins_.file("program")) / name).string();
    }
    // The skin folder the preview draws (empty for none).
    std::string previewed_skin() { return edit_->player()->engine().overlay()->skin(); }
    // Asks the engine's overlay rather than the entry, so a test sees what the preview draws with
    // and not just what was stored.
    overlay_options previewed_options() { return edit_->player()->engine().overlay()->options(); }
    // The colour at the middle of the preview's picture.
    wxColour picture_centre() {
        wxColour c;
        edit_->player()->engine().with_picture([&](const uint8_t* rgb, int32_t w, int32_t h) {
            // Rows follow each other without padding, three bytes a pixel. In a 160 x 120 picture
            // the centre starts at byte (60 x 160 + 80) x 3 = 29040. The cast makes the product
            // size_t before it can outgrow an int.
            const uint8_t* p = rgb + (size_t(h / 2) * w + w / 2) * 3;
            c = wxColour(p[0], p[1], p[2]);
        });
        return c;
    }

    // A marked video of the given length with its compulsory fields filled;
    // the movie need not exist (the preview then stays empty).
    video_entry* add_video(const std::string& title, double duration_ms = 60000,
                           bool marked = true) {
        // Each entry is allocated on its own, so the pointer returned stays valid when a later
        // add_video makes the vector grow.
        auto v = std::make_unique<video_entry>();
        v->set_movie_path("/nonexistent/" + title + ".trm");
        v->set_duration_ms(duration_ms);
        // The cut starts out as the whole movie. Tests about trimming set a narrower one before
        // the page opens.
        v->set_cut(0, static_cast<int64_t>(duration_ms));
        v->set_marked(marked);
        v->set_title(title);
        v->set_category_id("3");
        v->set_save_to_disk(true);
        videos_.push_back(std::move(v));
        return videos_.back().get();
    }

    // The wizard with its three pages, moved on to the edit page.
    void open_edit_page() {
        // At least one marked video must exist by now, or Next does not arrive at the edit page.
        // The wizard is a child of the frame and is destroyed with it.
        w_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500), wizard::kind_three_pages);
        w_->show_first_page();
        next();
        // The cast doubles as the check that Next has really reached the edit page.
        edit_ = dynamic_cast<page*>(w_->current_page());
        ASSERT_NE(edit_, nullptr);
    }

    void next() { gui_test::click(w_->next_button()); }
    void previous() { gui_test::click(w_->previous_button()); }
    // Null means that the id is missing or belongs to another class, so a wrong control type fails
    // just like an absent control.
    template <class T> T* control(int id) { return dynamic_cast<T*>(edit_->FindWindow(id)); }
    cut_position_select* bar() { return edit_->player()->trim_bar(); }
    wxString length_text() { return control<wxTransparentStaticText>(page::id_length)->GetLabel(); }

    gui_test::temp_folder skins_;
    std::vector<std::unique_ptr<video_entry>> videos_;
    wxFrame* frame_ = nullptr;
    wizard* w_ = nullptr;
    page* edit_ = nullptr;
};

// The numbers count marked videos only, so the one called second is video 2 although an unmarked
// entry stands before it. Each marked video is a step of its own: one for the first page, three
// for the videos and one for the finish make 5, and video 2 is step 3.
TEST_F(EditPage, NextAndPreviousWalkThroughTheMarkedVideos) {
    video_entry* a = add_video("first");
    add_video("skipped", 60000, false);
    video_entry* b = add_video("second");
    video_entry* c = add_video("third");
    open_edit_page();
    EXPECT_EQ(edit_->current_entry(), a);
    EXPECT_EQ(edit_->current_number(), 1);
    EXPECT_EQ(edit_->marked_count(), 3);
    EXPECT_EQ(w_->title_text(), "Edit video 1 properties..");
    EXPECT_EQ(w_->step_text(), "Step 2/5");
    EXPECT_TRUE(edit_->player()->IsShown());

    next();
    EXPECT_EQ(w_->current_page(), edit_) << "Next on the first video stays on the page";
    EXPECT_EQ(edit_->current_entry(), b);
    EXPECT_EQ(w_->title_text(), "Edit video 2 properties..");
    next();
    EXPECT_EQ(edit_->current_entry(), c);
    EXPECT_EQ(w_->step_text(), "Step 4/5");
    next();
    // The current page is checked by its type, since the page object is made inside the wizard and
    // the test has no pointer to compare with.
    EXPECT_NE(dynamic_cast<finish_wizard_page*>(w_->current_page()), nullptr)
        << "Next on the third video leaves the page";
    EXPECT_FALSE(edit_->player()->IsShown());

    previous();
    EXPECT_EQ(w_->current_page(), edit_);
    EXPECT_EQ(edit_->current_entry(), c) << "coming back lands on the last video";
    EXPECT_EQ(edit_->current_number(), 3);
    previous();
    EXPECT_EQ(edit_->current_entry(), b);
    // The first of these two goes from the second video to the first, the other one leaves the
    // page.
    previous();
    previous();
    EXPECT_NE(w_->current_page(), edit_) << "Previous on the first video leaves the page";
}

TEST_F(EditPage, WithNothingMarkedThePageIsSkipped) {
    add_video("unmarked", 60000, false);
    // Built here instead of through open_edit_page, because that helper insists on landing on the
    // edit page.
    w_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500), wizard::kind_three_pages);
    w_->show_first_page();
    // The first page lets go only while the wizard counts a marked video;
    // this page's own list has none.
    wizard::set_marked_counter([] { return 1; });
    next();
    EXPECT_NE(dynamic_cast<finish_wizard_page*>(w_->current_page()), nullptr);
}

TEST_F(EditPage, AnIncompleteVideoHoldsThePageWithAMessage) {
    video_entry* a = add_video("first");
    add_video("second");
    a->set_title("");
    open_edit_page();
    wxString message;
    // The answer has to be in place before Next is clicked: the message is modal, and the click
    // does not return until it is closed.
    gui_test::modal_answer answer([&](wxDialog* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "Trevalon Studio");
        // Only the program's own message dialog has a text to read. A dialog of another class
        // leaves the message empty, and the comparison below fails.
        if (auto* box = dynamic_cast<wxCustomMessageDialog*>(dialog))
            message = box->message();
        dialog->EndModal(wxID_OK);
    });
    next();
    EXPECT_EQ(answer.shown(), 1);
    EXPECT_EQ(message, "Please ensure all compulsory fields have been entered before continuing.");
    EXPECT_EQ(edit_->current_entry(), a);

    // Typing a title is enough for this one (category and saving are set).
    control<wxTextCtrl>(page::id_title)->SetValue("Morning ride");
    // The entry changes as soon as the text does, without leaving the field. Next therefore judges
    // the new title straight away.
    EXPECT_EQ(a->title(), "Morning ride");
    next();
    // shown counts over the whole test, so a count still at 1 means that the second Next raised no
    // message.
    EXPECT_EQ(answer.shown(), 1);
    EXPECT_EQ(edit_->current_number(), 2);
}

TEST_F(EditPage, ShareToFacebookAloneMakesTheVideoComplete) {
    video_entry* a = add_video("ride");
    // Title and category are filled by add_video, so saving to disk is the one thing that made
    // this entry complete. With it off, the result depends on the share boxes alone.
    a->set_save_to_disk(false);
    open_edit_page();
    EXPECT_FALSE(page::is_complete(*a));
    gui_test::toggle(control<wxCheckBox>(page::id_facebook_box), true);
    EXPECT_TRUE(a->share_to_facebook());
    EXPECT_EQ(a->share_to_community(), 1) << "Facebook shares through the community";
    EXPECT_TRUE(control<wxCheckBox>(page::id_community_box)->GetValue());
    EXPECT_TRUE(page::is_complete(*a));

    gui_test::toggle(control<wxCheckBox>(page::id_youtube_box), true);
    EXPECT_TRUE(a->share_to_youtube());
    // Leaving the community leaves Facebook and YouTube too.
    gui_test::toggle(control<wxCheckBox>(page::id_community_box), false);
    // The community flag is a number, 1 or 0, while the two networks are plain booleans. Clearing
    // the community must reach the entry as well as the boxes on the page, so both are checked.
    EXPECT_EQ(a->share_to_community(), 0);
    EXPECT_FALSE(a->share_to_facebook());
    EXPECT_FALSE(a->share_to_youtube());
    EXPECT_FALSE(control<wxCheckBox>(page::id_facebook_box)->GetValue());
    EXPECT_FALSE(control<wxCheckBox>(page::id_youtube_box)->GetValue());
    EXPECT_FALSE(page::is_complete(*a));

    gui_test::toggle(control<wxCheckBox>(page::id_save_box), true);
    EXPECT_TRUE(a->save_to_disk());
    EXPECT_TRUE(page::is_complete(*a));
}

TEST_F(EditPage, ANewVideoShowsTheFirstCategoryAndStoresIt) {
    video_entry* a = add_video("new");
    // "0" stands for no category here. Loading the video selects the first line and writes its id
    // "1" into the entry without any click.
    a->set_category_id("0");
    video_entry* b = add_video("seventh");
    b->set_category_id("7");
    open_edit_page();
    auto* category = control<wxComboBox>(page::id_category);
    EXPECT_EQ(category->GetSelection(), 0);
    EXPECT_EQ(category->GetValue(), "BMX/Mountain Biking");
    EXPECT_EQ(a->category_id(), "1");
    EXPECT_EQ(category->GetCount(), 9u);
    // The ids run one ahead of the list positions: position 8 stores "9", and the second video's
    // "7" shows the seventh line.
    choose(category, 8);
    EXPECT_EQ(a->category_id(), "9");
    next();
    EXPECT_EQ(category->GetValue(), "Road/Race/Rally");
    EXPECT_EQ(b->category_id(), "7");
}

TEST_F(EditPage, CancelAfterMovingTheMarkersRestoresTheCut) {
    video_entry* a = add_video("trim", 10000);
    // 1000 to 9000 of a 10000 ms movie puts the markers at 10 and 90 percent.
    a->set_cut(1000, 9000);
    open_edit_page();
    auto* set = control<wxButton>(page::id_trim_set);
    auto* cancel = control<wxButton>(page::id_trim_cancel);
    EXPECT_FALSE(cancel->IsEnabled());
    EXPECT_NEAR(bar()->start(), 10, 1e-9);
    EXPECT_NEAR(bar()->end(), 90, 1e-9);

    // One button serves two purposes: the first click starts editing and turns its label to Save,
    // the next click while editing keeps the cut.
    gui_test::click(set);
    EXPECT_EQ(set->GetLabel(), "Save");
    EXPECT_TRUE(cancel->IsEnabled());
    EXPECT_TRUE(bar()->editing());
    drag(bar(), cut_position_select::marker::start, 30);
    drag(bar(), cut_position_select::marker::end, 70);
    // The entry is read only after a pump, so changes that travel as queued events have arrived.
    // 30 and 70 percent of 10000 ms are 3000 and 7000.
    gui_test::pump();
    EXPECT_NEAR(double(a->cut_start()), 3000, 30);
    EXPECT_NEAR(double(a->cut_end()), 7000, 30);
    EXPECT_EQ(bar()->start_label(), "00:00:03");

    gui_test::click(cancel);
    // Compared exactly, unlike the dragged values: Cancel has to bring back the stored times, and
    // times worked out again from marker pixels could be a few milliseconds off.
    EXPECT_EQ(a->cut_start(), 1000);
    EXPECT_EQ(a->cut_end(), 9000);
    EXPECT_NEAR(bar()->start(), 10, 1e-9);
    EXPECT_EQ(set->GetLabel(), "Set");
    EXPECT_FALSE(cancel->IsEnabled());
    EXPECT_FALSE(bar()->editing());
    EXPECT_EQ(length_text(), "00:00:08");

    // Save keeps what the markers set.
    gui_test::click(set);
    drag(bar(), cut_position_select::marker::end, 50);
    gui_test::pump();
    // This second click on the same button is the Save. The cut is now 1000 to about 5000, hence a
    // length of four seconds.
    gui_test::click(set);
    EXPECT_EQ(set->GetLabel(), "Set");
    EXPECT_NEAR(double(a->cut_end()), 5000, 30);
    EXPECT_EQ(length_text(), "00:00:04");
}

TEST_F(EditPage, TheStartMarkerStopsOneSecondBeforeTheEnd) {
    video_entry* a = add_video("close", 10000);
    a->set_cut(0, 5000);
    open_edit_page();
    // The distance is a percentage of the movie and not a time: 1000 of 10000 ms is 10. A longer
    // movie gets a smaller number for the same second.
    EXPECT_NEAR(bar()->min_distance(), 10, 1e-9) << "one second of a ten-second movie";
    gui_test::click(control<wxButton>(page::id_trim_set));
    // 45 percent is 4500 ms, only 500 before the end at 5000. The move is refused altogether and
    // the start stays at 0; it is not pulled back to the nearest allowed place.
    drag(bar(), cut_position_select::marker::start, 45);
    gui_test::pump();
    EXPECT_EQ(a->cut_start(), 0) << "half a second before the end is too close";
    drag(bar(), cut_position_select::marker::start, 40);
    gui_test::pump();
    EXPECT_NEAR(double(a->cut_start()), 4000, 30);
    // The tolerance above would let the start land up to 30 ms too late. This line holds the limit
    // of one full second exactly.
    EXPECT_LE(a->cut_start(), a->cut_end() - 1000);
    EXPECT_EQ(a->cut_end(), 5000);
}

TEST_F(EditPage, TheLengthOfANinetyMinuteCutReadsOneThirty) {
    // The movie lasts 7200000 ms. The cut runs from 600000, ten minutes in, to 600000 + 5400000 =
    // 6000000, which is one hour and forty minutes.
    add_video("long", 2 * 3600 * 1000.0)->set_cut(600000, 600000 + 90 * 60 * 1000);
    open_edit_page();
    EXPECT_EQ(length_text(), "01:30:00");
    EXPECT_EQ(bar()->start_label(), "00:10:00");
    EXPECT_EQ(bar()->end_label(), "01:40:00");
}

TEST_F(EditPage, TheSkinChoiceAndItsFallbacks) {
    video_entry* a = add_video("beta");
    a->set_skin("Beta", 0);
    video_entry* b = add_video("gone");
    b->set_skin("Gone", 1);
    // A skin whose screenshot is no PNG is not offered; one whose PNG is
    // damaged past its header is, and the page does not decode it.
    const std::filesystem::path program(skins_.file("program"));
    // Copying a folder without the recursive option takes its files and leaves out subfolders,
    // which is enough for these flat skins.
    for (const char* name : {"Damaged", "NotAPicture"}) {
        std::filesystem::copy(program / "Alpha", program / name);
    }
    std::ofstream((program / "NotAPicture" / "screenshot.png").string()) << "text";
    // A PNG begins with 8 bytes of signature and 25 bytes of header chunk. Cut to 40 bytes, the
    // file keeps those 33 and loses its picture data.
    std::filesystem::resize_file(program / "Damaged" / "screenshot.png", 40);
    skin_list::use_folders(skins_.file("program"), skins_.file("user"));
    open_edit_page();
    auto* skins = control<wxComboBox>(page::id_skin);
    // Alpha, Beta and Damaged are offered and NotAPicture is left out. The test for a PNG
    // therefore looks at the start of the file only.
    ASSERT_EQ(skins->GetCount(), 3u);
    EXPECT_EQ(skins->GetString(1), "Beta");
    EXPECT_EQ(skins->GetString(2), "Damaged");
    EXPECT_FALSE(skin_list::instance().find_by_name("Damaged")->screenshot_decoded());
    EXPECT_EQ(skins->GetString(0), "Alpha");
    EXPECT_EQ(skins->GetValue(), "Beta");
    EXPECT_EQ(previewed_skin(), skin_dir("Beta"));

    // A choice writes the name into the entry and changes the preview in the same step, so both
    // can be read without a pump.
    choose(skins, 0);
    EXPECT_EQ(a->skin_name(), "Alpha");
    EXPECT_EQ(a->skin_flag(), 0);
    EXPECT_EQ(previewed_skin(), skin_dir("Alpha"));

    // A skin that is no longer installed: the list shows the first skin, the
    // preview none, and the entry keeps its name until a choice.
    next();
    EXPECT_EQ(edit_->current_entry(), b);
    // The list cannot show a name it does not hold, so its text and the entry disagree here on
    // purpose. Only the entry tells which skin was asked for.
    EXPECT_EQ(skins->GetValue(), "Alpha");
    EXPECT_EQ(previewed_skin(), "");
    EXPECT_EQ(b->skin_name(), "Gone");
}

TEST_F(EditPage, TheControlsOfTheForm) {
    add_video("form");
    open_edit_page();
    EXPECT_EQ(edit_->GetSize(), wxSize(900, 350));
    auto* preview = edit_->FindWindow(page::id_preview);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetBackgroundColour(), wxColour(227, 128, 0));
    EXPECT_EQ(edit_->player()->GetParent(), preview);
    // The player starts two pixels in from the corner of its parent, which leaves the parent's
    // orange showing as a border.
    EXPECT_EQ(edit_->player()->GetPosition(), wxPoint(2, 2));
    EXPECT_EQ(edit_->player()->GetSize(), wxSize(436, 296));

    const std::pair<int, const char*> labels[] = {
        {page::id_title_label, "Title"},
        {page::id_category_label, "Category"},
        {page::id_description_label, "Description"},
        {page::id_skin_label, "Skin"},
        {page::id_trim_label, "Trim"},
        {page::id_length_label, "Length:"},
        {page::id_share_label, "Save/Share"},
        {page::id_save_label, "Save to disk."},
        {page::id_facebook_label, "Share video to Facebook"},
        {page::id_youtube_label, "Share video to YouTube"},
        {page::id_community_label, "Share video to trevalon community"},
        {page::id_login_status, "Currently not logged in."},
    };
    for (const auto& [id, text] : labels) {
        auto* label = control<wxTransparentStaticText>(id);
        ASSERT_NE(label, nullptr) << id;
        EXPECT_EQ(label->GetLabel(), text);
        EXPECT_TRUE(label->GetFont().GetWeight() == wxFONTWEIGHT_BOLD) << id;
        EXPECT_EQ(label->GetFont().GetPointSize(), 10) << id;
    }
    for (int id : {page::id_facebook_label, page::id_youtube_label, page::id_community_label})
        EXPECT_EQ(control<wxTransparentStaticText>(id)->GetForegroundColour(),
                  wxColour(194, 198, 196));
    EXPECT_EQ(control<wxButton>(page::id_trim_set)->GetLabel(), "Set");
    EXPECT_EQ(control<wxButton>(page::id_trim_cancel)->GetLabel(), "Cancel");
    EXPECT_EQ(control<wxButton>(page::id_trim_cancel)->GetSize().GetWidth(), 73);
    EXPECT_EQ(control<wxButton>(page::id_login)->GetLabel(), "Login");
    for (int id : {page::id_facebook_help, page::id_youtube_help}) {
        auto* help = control<wxTransparentHyperlinkCtrl>(id);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->GetLabel(), "Help");
        EXPECT_EQ(help->GetNormalColour(), wxColour(255, 255, 255));
        EXPECT_TRUE(help->GetFont().GetUnderlined());
    }
    // Only the presence and the class of these pictures are checked. What the state pictures show
    // depends on the entry and has its own test.
    for (int id : {page::id_title_state, page::id_category_state, page::id_share_state,
                   page::id_description_picture, page::id_skin_picture, page::id_trim_picture})
        EXPECT_NE(control<wxTransparentStaticBitmap>(id), nullptr) << id;
}

TEST_F(EditPage, IndicatorsFollowTheCompulsoryFields) {
    video_entry* a = add_video("marks");
    a->set_title("");
    a->set_save_to_disk(false);
    open_edit_page();
    // The picture an indicator shows when its field is filled. An unfilled one is only required to
    // differ from it.
    const wxImage filled = builtin_image(3);
    auto state = [&](int id) {
        return control<wxTransparentStaticBitmap>(id)->GetBitmap().ConvertToImage();
    };
    // The sizes are compared first, because the byte comparison runs over the length of the first
    // picture and would read past the end of a smaller second one.
    auto same = [](const wxImage& a, const wxImage& b) {
        return a.GetSize() == b.GetSize() &&
               std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
    };
    EXPECT_FALSE(same(state(page::id_title_state), filled));
    EXPECT_TRUE(same(state(page::id_category_state), filled));
    EXPECT_FALSE(same(state(page::id_share_state), filled));
    // One change for each missing field. The category indicator needs none, since add_video has
    // set a category, and a ticked community box counts as a place to send the video.
    control<wxTextCtrl>(page::id_title)->SetValue("x");
    gui_test::toggle(control<wxCheckBox>(page::id_community_box), true);
    EXPECT_TRUE(same(state(page::id_title_state), filled));
    EXPECT_TRUE(same(state(page::id_share_state), filled));
}

TEST_F(EditPage, TheHelpLinksAndTheLoginButtonReachTheirHandlers) {
    video_entry* a = add_video("social");
    a->set_share_to_community(1);
    a->set_share_to_facebook(true);
    open_edit_page();
    int logins = 0;
    edit_->set_login_handler([&] { ++logins; });
    gui_test::click(edit_->login_button());
    EXPECT_EQ(logins, 1);
    // Accepting a login takes the community share away, so the flag has to be set again further
    // down before the help link is tried.
    edit_->login_accepted();
    EXPECT_EQ(a->share_to_community(), 0);

    bool agree = false;
    // The handler holds a reference to agree, so the same handler first declines and later
    // accepts. Its answer decides whether the share flags are cleared.
    edit_->set_help_handler([&] { return agree; });
    auto* help = control<wxGenericHyperlinkCtrl>(page::id_facebook_help);
    a->set_share_to_community(1);
    // The event is sent directly instead of clicking the link. A click on wxWidgets' generic link
    // opens the address in a browser when no handler takes the event.
    wxHyperlinkEvent click(help, help->GetId(), help->GetURL());
    help->HandleWindowEvent(click);
    EXPECT_EQ(a->share_to_community(), 1) << "declined: nothing changes";
    agree = true;
    help->HandleWindowEvent(click);
    EXPECT_EQ(a->share_to_community(), 0);
    EXPECT_FALSE(a->share_to_facebook());
    edit_->set_login_status("Logged in as rider");
    EXPECT_EQ(edit_->login_status()->GetLabel(), "Logged in as rider");
}

TEST_F(EditPage, ShareBoxesThatCannotBeUsedLookDisabledAndSayWhy) {
    add_video("logged out");
    open_edit_page();
    struct share {
        int box;
        int label;
        const char* networks_tip; // while logged in without the network
    };
    // The last column is compared only for a box that stays disabled after the login. The
    // community box is usable then and must have no tooltip.
    const share shares[] = {
        {page::id_facebook_box, page::id_facebook_label, page::link_facebook_tip},
        {page::id_youtube_box, page::id_youtube_label, page::link_youtube_tip},
        {page::id_community_box, page::id_community_label, page::login_to_share_tip},
    };
    // A window without a tooltip gives an empty text, so comparing with "" means that there is
    // none.
    auto tip = [](wxWindow* w) { return w->GetToolTip() ? w->GetToolTip()->GetTip() : wxString(); };
    // The label's area on the screen: the brightest of its pixels.
    auto brightest = [&](const wxImage& shot, int label) {
        // The capture shows the frame, so the label's corner is turned into screen coordinates and
        // back into the frame's. This works however deep the label is nested.
        const wxWindow* l = edit_->FindWindow(label);
        const wxPoint at = frame_->ScreenToClient(l->ClientToScreen(wxPoint(0, 0)));
        int most = 0;
        for (int y = at.y; y < at.y + l->GetSize().y; ++y)
            for (int x = at.x; x < at.x + l->GetSize().x; ++x)
                most = std::max({most, int(shot.GetRed(x, y)), int(shot.GetGreen(x, y)),
                                 int(shot.GetBlue(x, y))});
        return most;
    };
    auto box_pixels = [&](const wxImage& shot, int box) {
        const wxWindow* b = edit_->FindWindow(box);
        const wxPoint at = frame_->ScreenToClient(b->ClientToScreen(wxPoint(0, 0)));
        return shot.GetSubImage(wxRect(at, b->GetSize()));
    };
    // Both pictures must have the same size. A box of 10 x 10 has 300 channel values, and the
    // differences must add up to more than 300, so a few stray values do not count as greyed.
    auto differ = [](const wxImage& a, const wxImage& b) {
        long sum = 0;
        for (int i = 0; i < a.GetWidth() * a.GetHeight() * 3; ++i)
            sum += std::abs(int(a.GetData()[i]) - int(b.GetData()[i]));
        return sum > a.GetWidth() * a.GetHeight() * 3; // more than 1 a channel on average
    };

    // Before any login the boxes can be used: the upload asks for the login.
    gui_test::pump();
    const wxImage usable = gui_test::capture(frame_).ConvertToImage();
    for (const share& s : shares) {
        EXPECT_TRUE(control<wxCheckBox>(s.box)->IsEnabled()) << s.box;
        EXPECT_EQ(tip(edit_->FindWindow(s.box)), "") << s.box;
        EXPECT_EQ(control<wxTransparentStaticText>(s.label)->GetForegroundColour(),
                  wxColour(194, 198, 196));
        // The label's colour peaks at 198, so above 180 it is drawn at full strength. The later
        // limits keep the states apart: below 120 is dim, above 230 is white.
        EXPECT_GT(brightest(usable, s.label), 180) << s.label;
    }

    // Logged out: every share box disabled, greyed, its label dim, and its
    // tooltip (also over the label) says to log in.
    edit_page_login_controls controls;
    controls.disable_sharing();
    // A new colour shows only after a repaint, so pictures are taken until the community label is
    // dim. The checks on the other two labels use that same picture.
    const wxImage out = gui_test::capture_until(frame_, [&](const wxImage& shot) {
        return brightest(shot, page::id_community_label) < 120;
    });
    gui_test::save_capture(wxBitmap(out), "edit-page-logged-out");
    for (const share& s : shares) {
        EXPECT_FALSE(control<wxCheckBox>(s.box)->IsEnabled()) << s.box;
        EXPECT_EQ(tip(edit_->FindWindow(s.box)), page::login_to_share_tip) << s.box;
        EXPECT_EQ(tip(edit_->FindWindow(s.label)), page::login_to_share_tip) << s.label;
        EXPECT_EQ(control<wxTransparentStaticText>(s.label)->GetForegroundColour(),
                  page::disabled_label_colour());
        EXPECT_LT(brightest(out, s.label), 120) << s.label;
        EXPECT_TRUE(differ(box_pixels(usable, s.box), box_pixels(out, s.box))) << s.box;
    }

    // Logged in, with neither network linked: the community box is usable
    // and white; the other two say to link the network.
    controls.enable_community_share();
    controls.set_network_access(social_network::facebook, false);
    controls.set_network_access(social_network::youtube, false);
    const wxImage in = gui_test::capture_until(frame_, [&](const wxImage& shot) {
        return brightest(shot, page::id_community_label) > 230;
    });
    for (const share& s : shares) {
        const bool community = s.box == page::id_community_box;
        // Comparing with the flag checks both directions: the community box must be enabled with a
        // bright label, and the other two must be neither.
        EXPECT_EQ(control<wxCheckBox>(s.box)->IsEnabled(), community) << s.box;
        EXPECT_EQ(tip(edit_->FindWindow(s.box)), community ? "" : s.networks_tip) << s.box;
        EXPECT_EQ(brightest(in, s.label) > 230, community) << s.label;
    }
    EXPECT_EQ(control<wxTransparentStaticText>(page::id_community_label)->GetForegroundColour(),
              wxColour(255, 255, 255));

    // A linked network's box comes back in the colour the login gives it.
    controls.set_network_access(social_network::facebook, true);
    EXPECT_TRUE(control<wxCheckBox>(page::id_facebook_box)->IsEnabled());
    EXPECT_EQ(tip(edit_->FindWindow(page::id_facebook_box)), "");
    EXPECT_EQ(control<wxTransparentStaticText>(page::id_facebook_label)->GetForegroundColour(),
              wxColour(255, 255, 255));
    EXPECT_EQ(tip(edit_->FindWindow(page::id_youtube_box)), page::link_youtube_tip);
}

TEST_F(EditPage, ARecordingPlaysInThePreviewWithTheSkinDrawnOnIt) {
    // The movie lies in the temporary folder of the skins and disappears with it.
    const std::string movie = skins_.file("ride.mov");
    ASSERT_EQ(run_program(std::string(TREVALON_PROGRAM_DIR) + "/make-recording",
                          {movie, "--seconds", "2", "--size", "small"})
                  .status,
              0);
    video_entry* a = add_video("ride", 2000);
    // The path and the skin are set before the page opens, because loading the entry is what opens
    // the movie in the player.
    a->set_movie_path(movie);
    a->set_skin("Alpha", 0);
    open_edit_page();
    video_player* player = edit_->player();
    // Nothing has been drawn while the engine still reports a negative time, so the picture can be
    // examined only after this wait.
    ASSERT_TRUE(gui_test::pump_until([&] { return player->engine().shown_ms() >= 0; }, 20000));
    EXPECT_TRUE(player->paused());
    EXPECT_TRUE(player->showing_overlay());
    EXPECT_FALSE(player->showing_no_track_line());
    // The skin is set once the movie is open (its layout follows the
    // picture's size): the first picture may come before it, and the one
    // shown is then drawn again with it.
    EXPECT_TRUE(gui_test::pump_until([&] { return picture_centre().Red() > 200; }, 20000))
        << "Alpha's box";
    player->play();
    EXPECT_TRUE(player->showing_overlay());
    // At the end the player pauses, then shows the range start's picture:
    // until that one is there, it is on its way with the old skin.
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return player->paused() && player->engine().shown_ms() == 0; }, 20000));
    // Alpha's red is 255 and Beta's is 0. The limits 200 and 60 leave room for changes in colour
    // on the way to the picture.
    EXPECT_GT(picture_centre().Red(), 200);

    // Another skin replaces it on the paused picture at once.
    const int64_t before = player->engine().pictures_shown();
    choose(control<wxComboBox>(page::id_skin), 1);
    ASSERT_TRUE(
        gui_test::pump_until([&] { return player->engine().pictures_shown() > before; }, 20000));
    EXPECT_LT(picture_centre().Red(), 60) << "Beta's box";

    // The units change the options drawn with and show the picture again.
    const int64_t shown = player->engine().pictures_shown();
    choose(control<wxComboBox>(page::id_units), 1);
    // The options change at once and need no wait. Only the picture drawn with them comes later.
    EXPECT_EQ(previewed_options().speed, speed_unit::mph);
    ASSERT_TRUE(
        gui_test::pump_until([&] { return player->engine().pictures_shown() > shown; }, 20000));
    next();
    EXPECT_FALSE(player->engine().is_open()) << "leaving the page closes the movie";
}

TEST_F(EditPage, TheOverlayChoicesWriteTheEntryAndAreRememberedForTheNextVideo) {
    // Keeps what this test makes the program remember in a configuration of its own. The stores
    // opened further down read from it.
    gui_test::temp_config config;
    video_entry* a = add_video("first");
    video_entry* b = add_video("second");
    overlay_options chosen;
    // Sets the units by name, then the clock and 15 tenths of a second, which the page has to show
    // as "+1.5 s".
    parse_unit_system("imperial", &chosen);
    chosen.clock = clock_zone::local;
    chosen.offset_tenths = 15;
    b->set_overlay(chosen);
    open_edit_page();
    auto* units = control<wxComboBox>(page::id_units);
    auto* clock = control<wxComboBox>(page::id_clock);
    auto* offset = control<wxTextCtrl>(page::id_offset);
    auto* arrows = control<wxSpinButton>(page::id_offset_arrows);
    ASSERT_NE(units, nullptr);
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(offset, nullptr);
    ASSERT_NE(arrows, nullptr);
    ASSERT_EQ(units->GetCount(), 3u);
    EXPECT_EQ(units->GetString(0), "Metric (km/h, m)");
    EXPECT_EQ(units->GetString(1), "Imperial (mph, ft)");
    EXPECT_EQ(units->GetString(2), "Nautical (kn, m)");
    ASSERT_EQ(clock->GetCount(), 2u);
    EXPECT_EQ(clock->GetString(0), "UTC");
    EXPECT_EQ(clock->GetString(1), "Local time");
    // The arrows count in tenths, so 6000 either way means 600.0 seconds.
    EXPECT_EQ(arrows->GetMin(), -6000);
    EXPECT_EQ(arrows->GetMax(), 6000);

    // The first video's own options.
    EXPECT_EQ(units->GetSelection(), 0);
    EXPECT_EQ(clock->GetSelection(), 0);
    EXPECT_EQ(offset->GetValue(), "0.0 s");

    choose(units, 2);
    EXPECT_EQ(a->overlay().speed, speed_unit::knots);
    // Nautical mixes its units: knots for the speed but metres for the altitude.
    EXPECT_EQ(a->overlay().altitude, altitude_unit::metres);
    choose(clock, 1);
    EXPECT_EQ(a->overlay().clock, clock_zone::local);
    EXPECT_EQ(previewed_options(), a->overlay());

    // The offset: the arrows step a tenth, the text is written as "+1.5 s";
    // typed seconds are taken, anything else is not.
    arrows->SetValue(3);
    wxSpinEvent spin(wxEVT_SPIN, page::id_offset_arrows);
    spin.SetEventObject(arrows);
    spin.SetPosition(3);
    arrows->HandleWindowEvent(spin);
    EXPECT_EQ(a->overlay().offset_tenths, 3);
    EXPECT_EQ(offset->GetValue(), "+0.3 s");
    // The rows build on each other, because refused text leaves the last good value in place:
    // "abc" keeps the 70 that "7." set, and so does "600.1", which is a tenth past the limit.
    // "-600" is the limit itself and is taken.
    const struct {
        const char* typed;
        int32_t tenths; // what the entry holds afterwards
    } typed[] = {
        {"-2.5", -25}, {"+12 s", 120}, {"7.", 70}, {"abc", 70}, {"600.1", 70}, {"-600", -6000},
    };
    for (const auto& t : typed) {
        // Unlike the combo boxes, a text control sends its change event from SetValue, so no event
        // is needed here.
        offset->SetValue(t.typed);
        EXPECT_EQ(a->overlay().offset_tenths, t.tenths) << t.typed;
    }
    EXPECT_EQ(previewed_options().offset_tenths, -6000);
    // Typing leaves the text as it is, since rewriting it would get in the way of the next key.
    // Enter puts it into the written form and brings the arrows along.
    wxCommandEvent enter(wxEVT_TEXT_ENTER, page::id_offset);
    enter.SetEventObject(offset);
    offset->HandleWindowEvent(enter);
    EXPECT_EQ(offset->GetValue(), "-600.0 s");
    EXPECT_EQ(arrows->GetValue(), -6000);

    // Loading the next video shows its own options; the units and clock
    // chosen last are what a new video starts from, without an offset.
    next();
    EXPECT_EQ(edit_->current_entry(), b);
    EXPECT_EQ(units->GetSelection(), 1);
    EXPECT_EQ(clock->GetSelection(), 1);
    EXPECT_EQ(offset->GetValue(), "+1.5 s");
    EXPECT_EQ(previewed_options(), chosen);
    EXPECT_EQ(b->overlay(), chosen) << "loading changes nothing";
    // The second video is on the page now and shows imperial units, yet the store still says
    // nautical. Only a choice made by hand is remembered, and loading a video is not.
    config_store store;
    EXPECT_EQ(store.overlay_units(), "nautical");
    EXPECT_EQ(store.overlay_clock(), "local");
    video_entry fresh;
    overlay_choices::apply_remembered(&fresh);
    EXPECT_EQ(fresh.overlay().speed, speed_unit::knots);
    EXPECT_EQ(fresh.overlay().clock, clock_zone::local);
    // The offset belongs to one recording, so a new video starts at zero although the first one
    // ended at -6000.
    EXPECT_EQ(fresh.overlay().offset_tenths, 0);
    // Going back shows that the first entry kept its own choices while the second was on the page.
    previous();
    EXPECT_EQ(units->GetSelection(), 2);
    EXPECT_EQ(offset->GetValue(), "-600.0 s");
}

TEST_F(EditPage, TheOverlayRowFitsBelowThePreview) {
    add_video("row");
    open_edit_page();
    EXPECT_EQ(edit_->GetSize(), wxSize(900, 350));
    const wxRect page_area(wxPoint(0, 0), edit_->GetSize());
    const int row[] = {page::id_units_label,  page::id_units,        page::id_clock_label,
                       page::id_clock,        page::id_offset_label, page::id_offset,
                       page::id_offset_arrows};
    for (int id : row) {
        wxWindow* w = edit_->FindWindow(id);
        ASSERT_NE(w, nullptr) << id;
        const wxRect r = w->GetRect();
        EXPECT_TRUE(page_area.Contains(r))
            << id << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        // The rectangles can be compared because these windows share the page as their parent.
        // Hidden ones are passed over, since they may lie under others without being seen.
        for (wxWindow* other : edit_->GetChildren()) {
            if (other == w || !other->IsShown())
                continue;
            EXPECT_FALSE(r.Intersects(other->GetRect()))
                << id << " overlaps " << other->GetId() << " at " << other->GetRect().x << ","
                << other->GetRect().y;
        }
    }
    for (const auto& [id, text] :
         std::vector<std::pair<int, const char*>>{{page::id_units_label, "Units"},
                                                  {page::id_clock_label, "Clock"},
                                                  {page::id_offset_label, "Track offset"}})
        EXPECT_EQ(control<wxTransparentStaticText>(id)->GetLabel(), text);
    gui_test::save_capture(gui_test::capture(frame_), "edit-page-overlay-row");
}

} // namespace
