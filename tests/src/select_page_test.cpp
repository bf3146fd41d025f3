// The select page on a camera card laid out in a temporary folder: the
// camera's recordings as tiles, marking, deleting, Detect, Browse, the
// camera settings, the copy-to-camera offer, the card plugged in and pulled
// out while the page is open (through the mount table and a stand-in for
// the desktop's volume monitor) and Next.
#include "camera_gui.h"
#include "camera_volume.h"
#include "config_store.h"
#include "fake_volume_monitor.h"
#include "house_style.h"
#include "installation_settings.h"
#include "overlay_choices.h"
#include "select_wizard_page.h"
#include "settings_dialog.h"
#include "standard_folders.h"
#include "studio_package.h"
#include "studio_session.h"
#include "thumbnail.h"
#include "thumbnail_panel.h"
#include "transparent_controls.h"
#include "video_catalogue.h"
#include "wizard.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/dirdlg.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/weakref.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* copy_question = "Would you like to copy the trevalon wizard to your camera?";

// The folder chooser, answered with `code` once it shows a folder; what it
// showed and its title are kept.
class watch_chooser : public wxExpectModalBase<wxDirDialog> {
public:
    watch_chooser(const std::string& awaited, int code, std::string* shown, wxString* title)
        : awaited_(awaited), code_(code), shown_(shown), title_(title) {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override {
        *title_ = dialog->GetMessage();
        *shown_ = gui_test::chooser_folder(dialog, awaited_);
        return code_;
    }

private:
    std::string awaited_;
    int code_;
    std::string* shown_;
    wxString* title_;
};

class SelectPageTest : public testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", home_.path());
        env_.set("XDG_CONFIG_HOME", home_.file(".config"));
        env_.set("XDG_DOCUMENTS_DIR", home_.file("Documents"));
        fs::create_directories(home_.file("Documents"));
        fs::create_directories(program_.path());
        camera_gui::write_file(program_.file("trevalon-studio"), "the studio");
        set_program_folder_override(program_.path());
        // The studio was installed from its package, which the machine kept.
        camera_gui::write_file(package_, "the package");

        root_ = card_.path();
        const std::string folder = root_ + "/DCIM/100VXCAM";
        fs::create_directories(folder);
        ASSERT_TRUE(make_test_movie(folder + "/RIDE0001.TRM", 3));
        ASSERT_TRUE(make_test_movie(folder + "/RIDE0002.TRM", 2));
        camera_gui::write_file(folder + "/RIDE0001.gps", "$GPRMC\r\n");
        camera_gui::write_file(root_ + "/settings.txt", camera_gui::settings_text());
        camera_present(true);
        select_wizard_page::set_firmware_handover(
            [this](const std::string& v) { firmware_.push_back(v); });
        wizard::set_marked_counter([] { return video_catalogue::instance().marked_count(); });

        frame_ = new wxFrame(nullptr, wxID_ANY, "select", wxDefaultPosition, wxSize(900, 500));
        frame_->SetClientSize(900, 500);
        frame_->Show();
    }
    void TearDown() override {
        frame_->Destroy();
        gui_test::pump();
        video_catalogue::instance().clear();
        select_wizard_page::set_camera_search(nullptr);
        select_wizard_page::set_volume_monitor(nullptr);
        select_wizard_page::set_firmware_handover(nullptr);
        wizard::set_marked_counter(nullptr);
        set_program_folder_override("");
        fs::remove(package_);
    }

    void camera_present(bool present) {
        const std::string root = present ? root_ : std::string();
        select_wizard_page::set_camera_search([root] { return root; });
    }

    // A wizard with the select page alone; the copy question is answered
    // No unless the test set other answers up.
    select_wizard_page* make_page(bool expect_copy_question = true) {
        {
            camera_gui::box_script boxes;
            if (expect_copy_question)
                boxes.add(copy_question, wxID_NO);
            make_page_quietly();
            EXPECT_TRUE(boxes.finished());
        }
        return page_;
    }
    void make_page_quietly() {
        wizard_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500),
                             [this](wizard* w) { page_ = new select_wizard_page(w); });
        wizard_->show_first_page();
        gui_test::pump();
    }

    // The desktop's volume monitor, with its state for the test to change.
    std::shared_ptr<fake_volume_monitor::desktop> use_volume_monitor() {
        auto desktop = std::make_shared<fake_volume_monitor::desktop>();
        select_wizard_page::set_volume_monitor(std::make_unique<fake_volume_monitor>(desktop));
        return desktop;
    }

    std::vector<thumbnail*> tiles() const { return page_->tiles()->tiles(); }
    std::string field() const { return page_->folder_field()->GetValue().utf8_string(); }

    camera_gui::scoped_env env_;
    gui_test::temp_config config_;
    gui_test::temp_folder home_;
    gui_test::temp_folder program_;
    gui_test::temp_folder card_;
    std::string root_;
    const std::string package_ =
        installation_settings::current().package_folder + "/" + studio_package_name();
    std::vector<std::string> firmware_;
    wxFrame* frame_ = nullptr;
    wizard* wizard_ = nullptr;
    select_wizard_page* page_ = nullptr;
};

} // namespace

TEST_F(SelectPageTest, StartsOnTheCameraWithItsRecordings) {
    set_thumbnail_density(2); // left from another screen: the page sets its own
    make_page();
    EXPECT_TRUE(page_->camera_connected());
    EXPECT_EQ(field(), root_ + "/DCIM");
    EXPECT_EQ(page_->folder_field()->GetId(), 8001);
    EXPECT_EQ(page_->folder_field()->GetName(), "text");
    EXPECT_FALSE(page_->folder_field()->IsEditable());
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Settings");
    EXPECT_EQ(page_->camera_button()->GetId(), 19815);
    EXPECT_EQ(firmware_, (std::vector<std::string>{"7.20"}));
    ASSERT_NE(wizard_->get_session(), nullptr);
    EXPECT_EQ(wizard_->get_session()->camera_firmware_version(), "7.20");
    EXPECT_EQ(save_folder(), home_.file("Documents"));
    EXPECT_EQ(page_->tiles()->GetPosition(), wxPoint(-5, 82));
    EXPECT_EQ(page_->tiles()->GetSize(), wxSize(865, 230));

    ASSERT_EQ(tiles().size(), 2u);
    video_catalogue& catalogue = video_catalogue::instance();
    ASSERT_EQ(catalogue.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(catalogue.at(i)->control_id(), 6999 + i);
        EXPECT_EQ(tiles()[size_t(i)]->GetId(), 6999 + i);
        EXPECT_EQ(tiles()[size_t(i)]->entry(), catalogue.at(i));
        // Stills kept at the size the tiles draw on this screen (of normal
        // density), not twice over: the movies are 160 x 120.
        ASSERT_NE(catalogue.at(i)->thumbnail(), nullptr);
        EXPECT_EQ(catalogue.at(i)->thumbnail()->width, THUMBNAIL_DRAWN_WIDTH);
        EXPECT_EQ(catalogue.at(i)->thumbnail()->height, THUMBNAIL_DRAWN_HEIGHT);
    }
    EXPECT_EQ(thumbnail_density(), 1);
    // The stored version is the build's after the start.
    EXPECT_EQ(config_store().read(config_keys::version), trevalon_build_version);
}

TEST_F(SelectPageTest, MarkingChangesTheStepAndNextNeedsAMark) {
    make_page();
    EXPECT_EQ(wizard_->step_text(), "Step 1/2");
    {
        camera_gui::box_script boxes;
        boxes.add("Please select some videos that you wish to edit, share,  or save to your "
                  "computer before continuing.",
                  wxID_OK);
        EXPECT_FALSE(page_->can_go_forward());
        EXPECT_TRUE(boxes.finished());
    }
    tiles()[1]->click_at(70, 50);
    gui_test::pump();
    EXPECT_TRUE(video_catalogue::instance().at(1)->marked());
    EXPECT_EQ(wizard_->step_text(), "Step 1/3");
    tiles()[0]->click_at(70, 50);
    gui_test::pump();
    EXPECT_EQ(wizard_->step_text(), "Step 1/4");
    EXPECT_TRUE(page_->can_go_forward());
    tiles()[0]->click_at(70, 50);
    gui_test::pump();
    EXPECT_EQ(wizard_->step_text(), "Step 1/3");
    EXPECT_FALSE(video_catalogue::instance().at(0)->marked());
}

TEST_F(SelectPageTest, DeletingAskedAndDeclinedOrConfirmed) {
    make_page();
    const std::string movie = video_catalogue::instance().at(0)->movie_path();
    const std::string track = video_catalogue::instance().at(0)->track_path();
    {
        camera_gui::box_script boxes;
        boxes.add("Are you sure you want to delete this video?", wxID_NO);
        tiles()[0]->click_at(10, 10);
    }
    gui_test::pump();
    EXPECT_TRUE(fs::exists(movie));
    EXPECT_EQ(tiles().size(), 2u);

    const int32_t other_id = video_catalogue::instance().at(1)->control_id();
    {
        camera_gui::box_script boxes;
        boxes.add("Are you sure you want to delete this video?", wxID_YES);
        tiles()[0]->click_at(10, 10);
    }
    gui_test::pump();
    EXPECT_FALSE(fs::exists(movie));
    EXPECT_FALSE(fs::exists(track));
    ASSERT_EQ(tiles().size(), 1u);
    ASSERT_EQ(video_catalogue::instance().count(), 1);
    // Identifiers keep their values until the next rebuild.
    EXPECT_EQ(tiles()[0]->GetId(), other_id);
    EXPECT_EQ(video_catalogue::instance().at(0)->control_id(), other_id);

    // A movie that cannot be deleted stays, with a message.
    const std::string stuck = video_catalogue::instance().at(0)->movie_path();
    fs::remove(stuck);
    fs::create_directories(stuck + "/inside");
    {
        camera_gui::box_script boxes;
        boxes.add("Are you sure", wxID_YES);
        boxes.add("Problem deleting video", wxID_OK);
        tiles()[0]->click_at(10, 10);
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_EQ(tiles().size(), 1u);
    EXPECT_EQ(video_catalogue::instance().count(), 1);
}

TEST_F(SelectPageTest, EnteringAgainDropsVanishedMovies) {
    make_page();
    video_catalogue::instance().at(1)->set_marked(true);
    fs::remove(video_catalogue::instance().at(0)->movie_path());
    page_->on_enter(false);
    ASSERT_EQ(tiles().size(), 1u);
    EXPECT_EQ(video_catalogue::instance().count(), 1);
    EXPECT_TRUE(tiles()[0]->marked()); // the marks follow the entries
    EXPECT_EQ(wizard_->step_text(), "Step 1/3");
}

TEST_F(SelectPageTest, DetectWithoutAndWithTheCamera) {
    camera_present(false);
    make_page(false);
    EXPECT_FALSE(page_->camera_connected());
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Detect");
    EXPECT_EQ(field(), home_.file("Documents"));
    EXPECT_TRUE(tiles().empty());
    EXPECT_TRUE(firmware_.empty());
    {
        camera_gui::box_script boxes;
        boxes.add("Error communicating with your trevalon VX-CAM.  Please ensure the camera is on, "
                  "and connected to your computer USB port.",
                  wxID_OK);
        gui_test::click(page_->camera_button());
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Detect");

    // A camera volume without DCIM is not connected either.
    gui_test::temp_folder bare;
    select_wizard_page::set_camera_search([&bare] { return bare.path(); });
    {
        camera_gui::box_script boxes;
        boxes.add("Error communicating", wxID_OK);
        page_->press_camera_button();
        EXPECT_TRUE(boxes.finished());
    }

    camera_present(true);
    {
        camera_gui::box_script boxes; // no copy question on Detect
        page_->press_camera_button();
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_TRUE(page_->camera_connected());
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Settings");
    EXPECT_EQ(field(), root_ + "/DCIM");
    EXPECT_EQ(tiles().size(), 2u);
    EXPECT_EQ(firmware_, (std::vector<std::string>{"7.20"}));
}

// Detect without a camera keeps its message and says on a second line what
// it looked for, read from the box as the toolkit's test hook sees it.
class detect_message : public wxExpectModalBase<wxCustomMessageDialog> {
public:
    explicit detect_message(std::string* seen) : seen_(seen) {}

protected:
    int OnInvoked(wxCustomMessageDialog* box) const override {
        *seen_ = box->message().utf8_string();
        return wxID_OK;
    }

private:
    std::string* seen_;
};

TEST_F(SelectPageTest, DetectSaysWhatItLookedFor) {
    camera_present(false);
    make_page(false);
    const std::string first_line = select_wizard_page::no_camera_message;
    std::string seen;
    wxTEST_DIALOG(page_->press_camera_button(), detect_message(&seen));
    EXPECT_EQ(seen,
              first_line +
                  "\nThe studio looked for a mounted card labelled TR-VIDEOS and found none.");
    // A card without recordings' folder: where it is.
    gui_test::temp_folder bare;
    select_wizard_page::set_camera_search([&bare] { return bare.path(); });
    wxTEST_DIALOG(page_->press_camera_button(), detect_message(&seen));
    EXPECT_EQ(seen, first_line + "\nThe card labelled TR-VIDEOS at " + bare.path() +
                        " has no DCIM folder.");
    EXPECT_FALSE(page_->camera_connected());
}

TEST_F(SelectPageTest, BrowseShowsAnotherFolderAndRemembersIt) {
    make_page();
    gui_test::temp_folder other;
    ASSERT_TRUE(make_test_movie(other.file("holiday.mov"), 1));
    fs::create_directories(other.file("100VXCAM"));
    ASSERT_TRUE(make_test_movie(other.file("100VXCAM/skipped.trm"), 1));
    // The recordings found start from the units and clock chosen last.
    overlay_options last;
    parse_unit_system("nautical", &last);
    last.clock = clock_zone::local;
    last.offset_tenths = 30;
    overlay_choices::remember(last);
    page_->browse_to(other.path());
    EXPECT_EQ(field(), other.path());
    EXPECT_EQ(page_->current_folder(), other.path());
    ASSERT_EQ(tiles().size(), 1u);
    EXPECT_EQ(tiles()[0]->entry()->movie_path(), other.file("holiday.mov"));
    overlay_options expected = last;
    expected.offset_tenths = 0;
    EXPECT_EQ(tiles()[0]->entry()->overlay(), expected);
    EXPECT_EQ(config_store().read(config_keys::last_dir), wxString::FromUTF8(other.path()));
    EXPECT_TRUE(page_->camera_connected()); // browsing does not forget the camera
}

TEST_F(SelectPageTest, ALongListGetsAFreshPanel) {
    make_page();
    gui_test::temp_folder many;
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(make_test_movie(many.file("m" + std::to_string(i) + ".trm"), 0.5));
    thumbnail_panel* before = page_->tiles();
    wxWeakRef<thumbnail_panel> old = before;
    page_->browse_to(many.path());
    gui_test::pump();
    EXPECT_FALSE(old);
    ASSERT_NE(page_->tiles(), nullptr);
    EXPECT_EQ(page_->tiles()->GetPosition(), wxPoint(-5, 82));
    EXPECT_EQ(page_->tiles()->GetSize(), wxSize(865, 230));
    EXPECT_EQ(tiles().size(), 9u);
    EXPECT_EQ(tiles()[8]->GetId(), 6999 + 8);
}

TEST_F(SelectPageTest, SettingsOfAnUnpluggedCameraSwitchBackToDetect) {
    make_page();
    fs::remove(root_ + "/settings.txt");
    {
        camera_gui::box_script boxes;
        boxes.add("Error communicating with your trevalon VX-CAM.", wxID_OK);
        gui_test::click(page_->camera_button());
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_FALSE(page_->camera_connected());
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Detect");
    EXPECT_EQ(field(), home_.file("Documents"));
    EXPECT_TRUE(tiles().empty());
}

TEST_F(SelectPageTest, SettingsOpenTheCameraSettingsDialog) {
    make_page();
    camera_gui::box_script boxes;
    boxes.add("", [](wxDialog* d) {
        EXPECT_NE(dynamic_cast<settings_dialog*>(d), nullptr);
        gui_test::click(wxDynamicCast(d->FindWindow(settings_dialog::id_cancel), wxButton));
    });
    gui_test::click(page_->camera_button());
    EXPECT_TRUE(boxes.finished());
    EXPECT_TRUE(page_->camera_connected());
}

TEST_F(SelectPageTest, CopyToCameraOffer) {
    // Yes, with "Don't show this message again" ticked: the package and its
    // README are copied (never the program folder) and the next start asks
    // nothing.
    {
        camera_gui::box_script boxes;
        boxes.add(copy_question, [](wxDialog* d) {
            auto* check =
                wxDynamicCast(d->FindWindow(wxCustomMessageDialog::check_box_id), wxCheckBox);
            ASSERT_NE(check, nullptr);
            gui_test::toggle(check, true);
            gui_test::click(wxDynamicCast(d->FindWindow(wxID_YES), wxButton));
        });
        make_page_quietly();
        EXPECT_TRUE(boxes.finished());
    }
    const std::string players = camera_players_folder(root_);
    EXPECT_EQ(players, root_ + "/PLAYERS/LINUX");
    EXPECT_EQ(camera_gui::read_file(players + "/" + studio_package_name()), "the package");
    EXPECT_TRUE(fs::is_regular_file(players + "/README.txt"));
    EXPECT_FALSE(fs::exists(players + "/trevalon-studio"));
    EXPECT_EQ(config_store().read(config_keys::copy_to_camera), "true");
    wizard_->Destroy();
    make_page(false);

    // A new build wipes the store first, so the question comes back.
    config_store().write(config_keys::version, "1.0");
    wizard_->Destroy();
    make_page(true);

    // The package found is the card's own copy (a studio unpacked there):
    // nothing to ask.
    fs::remove(package_);
    set_program_folder_override(players + "/usr/lib/trevalon");
    wizard_->Destroy();
    make_page(false);
}

TEST_F(SelectPageTest, TilesComeInNameOrderWithNameAndDate) {
    make_page();
    gui_test::temp_folder rides;
    // Made out of name order: ext4 and tmpfs do not list by name.
    const std::vector<std::string> made = {"ride10.mov", "RIDE0002.TRM", "Alps day.mov",
                                           "ride9.trm",  "RIDE0001.TRM", "beach.MOV",
                                           "ride11.trm", "RIDE0003.trm", "zoo.mov"};
    for (size_t i = 0; i < made.size(); ++i) {
        test_movie_options o;
        o.seconds = 0.5;
        if (i == 0)
            o.creation_time = "2024-03-12T10:15:30Z";
        ASSERT_TRUE(make_test_movie(rides.file(made[i]), o));
    }
    page_->browse_to(rides.path());
    gui_test::pump();
    const std::vector<std::string> order = {"Alps day.mov", "beach.MOV",    "RIDE0001.TRM",
                                            "RIDE0002.TRM", "RIDE0003.trm", "ride9.trm",
                                            "ride10.mov",   "ride11.trm",   "zoo.mov"};
    ASSERT_EQ(tiles().size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const thumbnail* t = tiles()[i];
        EXPECT_EQ(t->name_text().utf8_string(), order[i]);
        EXPECT_EQ(t->entry()->movie_path(), rides.file(order[i]));
        // Row by row, four to a row, left to right.
        const thumbnail* row_start = tiles()[i - i % 4];
        EXPECT_EQ(t->GetPosition().y, tiles()[0]->GetPosition().y + int(i / 4) * 130) << i;
        if (i % 4 != 0) {
            EXPECT_GT(t->GetPosition().x, tiles()[i - 1]->GetPosition().x) << i;
        }
        EXPECT_EQ(t->GetPosition().x - row_start->GetPosition().x,
                  tiles()[i % 4]->GetPosition().x - tiles()[0]->GetPosition().x);
        // The length and size under the still, as before.
        EXPECT_EQ(t->label_text().utf8_string(), length_and_size_label(*t->entry()));
        EXPECT_EQ(t->label()->GetPosition(), wxPoint(0, 85));
        EXPECT_EQ(t->label()->GetSize(), wxSize(140, 15));
    }

    // The tooltip: name, the date and time in the desktop's format, length
    // and size; the label under the still says the same.
    const thumbnail* alps = tiles()[0];
    const thumbnail* tagged = tiles()[6]; // ride10.mov, with its creation time
    EXPECT_EQ(tagged->entry()->recorded_time(), 1710238530);
    const wxString date = wxDateTime(time_t(1710238530)).Format("%x %X");
    EXPECT_FALSE(date.empty());
    EXPECT_EQ(tagged->tooltip_text(), "ride10.mov\n" + date + "\n" + tagged->label_text());
    ASSERT_NE(tagged->GetToolTip(), nullptr);
    EXPECT_EQ(tagged->GetToolTip()->GetTip(), tagged->tooltip_text());
    ASSERT_NE(tagged->label()->GetToolTip(), nullptr);
    EXPECT_EQ(tagged->label()->GetToolTip()->GetTip(), tagged->tooltip_text());
    struct stat st {};
    ASSERT_EQ(::stat(rides.file("Alps day.mov").c_str(), &st), 0);
    EXPECT_EQ(alps->tooltip_text(), "Alps day.mov\n" +
                                        wxDateTime(time_t(st.st_mtime)).Format("%x %X") + "\n" +
                                        alps->label_text());
    EXPECT_EQ(recorded_date_text(0), "");
}

TEST_F(SelectPageTest, TheLastRowStaysWholeAndTheWheelScrolls) {
    make_page();
    gui_test::temp_folder rides;
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "RIDE%04d.TRM", i);
        ASSERT_TRUE(make_test_movie(rides.file(name), 0.5));
    }
    page_->browse_to(rides.path());
    gui_test::pump();
    thumbnail_panel* panel = page_->tiles();
    ASSERT_EQ(tiles().size(), 10u);
    const wxRect visible(wxPoint(0, 0), panel->GetClientSize());
    EXPECT_EQ(visible.height, 230);
    // The last row's labels, where the panel shows them now.
    auto last_row_labels_whole = [&] {
        bool whole = true;
        for (size_t i = 8; i < tiles().size(); ++i) {
            const thumbnail* t = tiles()[i];
            const wxRect label(t->GetPosition() + t->label()->GetPosition(), t->label()->GetSize());
            whole = whole && visible.Contains(label);
        }
        return whole;
    };
    EXPECT_FALSE(last_row_labels_whole()); // the third row is out of sight
    const int y0 = tiles()[0]->GetPosition().y;

    // The wheel, turned towards the user over the panel and over a tile,
    // scrolls down a step each notch; turned away, up.
    auto wheel = [](wxWindow* target, int rotation) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.SetEventObject(target);
        e.m_wheelRotation = rotation;
        e.m_wheelDelta = 120;
        e.m_linesPerAction = 3;
        e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        target->GetEventHandler()->ProcessEvent(e);
    };
    wheel(panel, -120);
    EXPECT_EQ(panel->scroll_position(), 50);
    EXPECT_EQ(tiles()[0]->GetPosition().y, y0 - 50);
    wheel(tiles()[5], -120);
    EXPECT_EQ(panel->scroll_position(), 100);
    wheel(tiles()[5]->label(), -60); // half a notch: not yet
    EXPECT_EQ(panel->scroll_position(), 100);
    wheel(tiles()[5]->label(), -60); // the end of the range: 360 pixels of tiles in 230
    EXPECT_EQ(panel->scroll_range(), 360 - 230 + 16);
    EXPECT_EQ(panel->scroll_position(), panel->scroll_range() - 1);
    for (int i = 0; i < 10; ++i)
        wheel(panel, -120);
    EXPECT_EQ(panel->scroll_position(), panel->scroll_range() - 1);
    EXPECT_TRUE(last_row_labels_whole());
    wheel(tiles()[0], 120);
    EXPECT_EQ(panel->scroll_position(), panel->scroll_range() - 1 - 50);

    // Dragged to the end of the scroll bar, the last row's labels are whole
    // too, and the screen shows them.
    const int end = panel->scroll_range() - thumbnail_panel::thumb_size;
    wxScrollWinEvent drag(wxEVT_SCROLLWIN_THUMBTRACK, end, wxVERTICAL);
    panel->HandleWindowEvent(drag);
    EXPECT_EQ(panel->scroll_position(), end);
    EXPECT_TRUE(last_row_labels_whole());
    gui_test::pump();
    const wxBitmap shot = gui_test::capture(frame_);
    gui_test::save_capture(shot, "select-last-row");
    const wxImage img = shot.ConvertToImage();
    const thumbnail* last = tiles().back();
    const wxPoint label_on_frame =
        frame_->ScreenToClient(last->label()->ClientToScreen(wxPoint(0, 0)));
    // White text in the label's area.
    bool white = false;
    for (int y = label_on_frame.y; y < label_on_frame.y + 15; ++y)
        for (int x = label_on_frame.x; x < label_on_frame.x + 140; ++x)
            white = white ||
                    (img.GetRed(x, y) > 200 && img.GetGreen(x, y) > 200 && img.GetBlue(x, y) > 200);
    EXPECT_TRUE(white);
}

TEST_F(SelectPageTest, AnEmptyFolderSaysSo) {
    make_page();
    EXPECT_EQ(page_->tiles()->empty_text(), nullptr);
    gui_test::temp_folder empty;
    page_->browse_to(empty.path());
    gui_test::pump();
    thumbnail_panel* panel = page_->tiles();
    ASSERT_NE(panel->empty_text(), nullptr);
    EXPECT_EQ(panel->empty_text()->GetLabel(),
              "No videos here: connect your camera or choose a folder with Browse..");
    EXPECT_TRUE(panel->empty_text()->IsShownOnScreen());
    // Across the panel, half way down.
    const wxRect text = panel->empty_text()->GetRect();
    EXPECT_EQ(text.x, 0);
    EXPECT_EQ(text.width, panel->GetClientSize().x);
    EXPECT_NEAR(text.y + text.height / 2, panel->GetClientSize().y / 2, 2);
    // The screen shows the words in the house text colour (the panel starts
    // left of the page).
    const wxPoint origin = frame_->ScreenToClient(panel->ClientToScreen(text.GetPosition()));
    auto shows_text = [&](const wxImage& shot) {
        for (int y = origin.y; y < origin.y + text.height; ++y)
            for (int x = std::max(origin.x, 0); x < origin.x + text.width; ++x)
                if (std::abs(shot.GetRed(x, y) - 151) < 40 &&
                    std::abs(shot.GetGreen(x, y) - 151) < 40)
                    return true;
        return false;
    };
    const wxImage img = gui_test::capture_until(frame_, shows_text);
    gui_test::save_capture(wxBitmap(img), "select-empty-folder");
    EXPECT_TRUE(shows_text(img));

    // A folder with a movie shows it and no message; deleting the last one
    // brings the message back.
    gui_test::temp_folder one;
    ASSERT_TRUE(make_test_movie(one.file("ride.trm"), 0.5));
    page_->browse_to(one.path());
    gui_test::pump();
    ASSERT_EQ(tiles().size(), 1u);
    EXPECT_EQ(page_->tiles()->empty_text(), nullptr);
    {
        camera_gui::box_script boxes;
        boxes.add("Are you sure you want to delete this video?", wxID_YES);
        tiles()[0]->click_at(10, 10);
    }
    gui_test::pump();
    EXPECT_TRUE(tiles().empty());
    ASSERT_NE(page_->tiles()->empty_text(), nullptr);
    EXPECT_TRUE(page_->tiles()->empty_text()->IsShown());
}

TEST_F(SelectPageTest, TheFolderChooserOpensWhereBrowseLastWent) {
    make_page();
    std::string shown;
    wxString title;
    auto browse = [&](const std::string& awaited, int code) {
        shown = "not shown";
        wxTEST_DIALOG(gui_test::click(page_->browse_button()),
                      watch_chooser(awaited, code, &shown, &title));
    };
    // Nothing chosen yet: the folder being shown, not the chooser's "Recent".
    browse(root_ + "/DCIM", wxID_CANCEL);
    EXPECT_EQ(shown, root_ + "/DCIM");
    EXPECT_EQ(title, "Select a directory");
    EXPECT_EQ(field(), root_ + "/DCIM"); // cancelled: nothing changes

    // Once a folder was chosen, the chooser opens there, also after the page
    // went back to the camera, and in the next run of the studio.
    gui_test::temp_folder rides;
    page_->browse_to(rides.path());
    browse(rides.path(), wxID_CANCEL);
    EXPECT_EQ(shown, rides.path());
    fs::remove(root_ + "/settings.txt");
    {
        camera_gui::box_script boxes;
        boxes.add("Error communicating with your trevalon VX-CAM.", wxID_OK);
        page_->press_camera_button(); // the camera is lost: the documents folder
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_EQ(field(), home_.file("Documents"));
    browse(rides.path(), wxID_CANCEL);
    EXPECT_EQ(shown, rides.path());
    EXPECT_EQ(config_store().read(config_keys::last_dir), wxString::FromUTF8(rides.path()));

    // An OK that names no folder (the chooser was never really shown)
    // changes nothing.
    browse(rides.path(), wxID_OK);
    EXPECT_EQ(page_->current_folder(), home_.file("Documents"));

    // A last folder that has gone: the folder shown instead.
    config_store().write(config_keys::last_dir, wxString::FromUTF8(rides.file("gone")));
    browse(home_.file("Documents"), wxID_CANCEL);
    EXPECT_EQ(shown, home_.file("Documents"));
    EXPECT_EQ(page_->chooser_start_folder(), home_.file("Documents"));
}

TEST_F(SelectPageTest, NoPackageNoCopyOffer) {
    // A studio built from source (or whose package the machine did not
    // keep) has nothing to put on the card.
    fs::remove(package_);
    make_page(false);
    EXPECT_TRUE(page_->camera_connected());
    EXPECT_FALSE(fs::exists(camera_players_folder(root_)));
}

TEST_F(SelectPageTest, FollowsTheCardPluggedInAndPulledOut) {
    camera_present(false);
    make_page(false);
    EXPECT_EQ(field(), home_.file("Documents"));

    // Plugged in: the page shows the card by itself within a second or so,
    // as Detect would, and asks nothing.
    camera_present(true);
    {
        camera_gui::box_script boxes;
        EXPECT_TRUE(gui_test::pump_until([this] { return page_->camera_connected(); }, 5000));
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Settings");
    EXPECT_EQ(field(), root_ + "/DCIM");
    EXPECT_EQ(tiles().size(), 2u);
    EXPECT_EQ(firmware_, (std::vector<std::string>{"7.20"}));

    // Pulled out: back to the documents folder.
    camera_present(false);
    page_->check_camera();
    EXPECT_FALSE(page_->camera_connected());
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Detect");
    EXPECT_EQ(field(), home_.file("Documents"));
    EXPECT_TRUE(tiles().empty());

    // A folder the user browsed to stays when the card goes.
    camera_present(true);
    page_->check_camera();
    ASSERT_TRUE(page_->camera_connected());
    gui_test::temp_folder other;
    ASSERT_TRUE(make_test_movie(other.file("holiday.mov"), 1));
    page_->browse_to(other.path());
    camera_present(false);
    page_->check_camera();
    EXPECT_FALSE(page_->camera_connected());
    EXPECT_EQ(field(), other.path());
    EXPECT_EQ(tiles().size(), 1u);
}

TEST_F(SelectPageTest, TheCardIsNotFollowedUnderADialog) {
    make_page();
    {
        camera_gui::box_script boxes;
        boxes.add("", [this](wxDialog* d) {
            camera_present(false);
            page_->check_camera(); // the settings dialog still shows the card
            EXPECT_TRUE(page_->camera_connected());
            gui_test::click(wxDynamicCast(d->FindWindow(settings_dialog::id_cancel), wxButton));
        });
        gui_test::click(page_->camera_button());
        EXPECT_TRUE(boxes.finished());
    }
    page_->check_camera();
    EXPECT_FALSE(page_->camera_connected());
}

TEST_F(SelectPageTest, TheDesktopMountsAPluggedInCardAtStart) {
    // The mount table knows no card; the desktop has one plugged in but not
    // mounted. The page mounts it, shows the documents folder meanwhile,
    // and follows once it is mounted, with the question asked at start.
    camera_present(false);
    auto desktop = use_volume_monitor();
    desktop->plug("/dev/sdx1", "HOLIDAY");
    desktop->plug("/dev/sdy1", "TR-VIDEOS");
    make_page(false);
    EXPECT_EQ(desktop->mounts_asked, (std::vector<std::string>{"/dev/sdy1"}));
    EXPECT_FALSE(page_->camera_connected());
    EXPECT_EQ(field(), home_.file("Documents"));
    {
        camera_gui::box_script boxes;
        boxes.add(copy_question, wxID_NO);
        ASSERT_TRUE(desktop->finish_mount("", root_));
        EXPECT_TRUE(gui_test::pump_until([this] { return page_->camera_connected(); }, 5000));
        EXPECT_TRUE(gui_test::pump_until([&] { return boxes.finished(); }, 5000));
    }
    EXPECT_EQ(field(), root_ + "/DCIM");
    EXPECT_EQ(tiles().size(), 2u);
    EXPECT_EQ(firmware_, (std::vector<std::string>{"7.20"}));

    // Pulled out: the desktop says so, and the page follows.
    desktop->pull("/dev/sdy1");
    desktop->changed();
    EXPECT_TRUE(gui_test::pump_until([this] { return !page_->camera_connected(); }, 5000));
    EXPECT_EQ(field(), home_.file("Documents"));
    EXPECT_EQ(desktop->mounts_asked.size(), 1u);
}

TEST_F(SelectPageTest, DetectAnswersWhenTheDesktopsMountEnds) {
    camera_present(false);
    auto desktop = use_volume_monitor();
    desktop->plug("/dev/sdy1", "TR-VIDEOS");
    make_page(false);
    // The mount at start fails (the user may not mount it); the page stays
    // on the documents folder and asks nothing.
    {
        camera_gui::box_script boxes;
        ASSERT_TRUE(desktop->finish_mount("Not authorized to perform operation"));
        gui_test::pump();
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_FALSE(page_->camera_connected());

    // Detect tries again; its failure answers the press as before.
    {
        camera_gui::box_script boxes;
        page_->press_camera_button();
        EXPECT_EQ(desktop->mounts_asked.size(), 2u);
        EXPECT_TRUE(boxes.shown().empty()); // not yet: the mount is under way
        boxes.add("Error communicating with your trevalon VX-CAM.", wxID_OK);
        ASSERT_TRUE(desktop->finish_mount("Not authorized to perform operation"));
        EXPECT_TRUE(gui_test::pump_until([&] { return boxes.finished(); }, 5000));
    }
    EXPECT_FALSE(page_->camera_connected());

    // Detect again, and this time the desktop mounts it.
    {
        camera_gui::box_script boxes; // no question on Detect
        page_->press_camera_button();
        ASSERT_TRUE(desktop->finish_mount("", root_));
        EXPECT_TRUE(gui_test::pump_until([this] { return page_->camera_connected(); }, 5000));
        gui_test::pump();
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_EQ(page_->camera_button()->GetLabel(), "Settings");
    EXPECT_EQ(field(), root_ + "/DCIM");
}
