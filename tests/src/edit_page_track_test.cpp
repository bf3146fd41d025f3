// The edit page's track choice and GPX export, inside the real wizard, over
// a movie made by the ffmpeg program with a creation time and no track of
// its own: a track file that cannot be used says why in a message box and
// changes nothing; one that can is drawn by the preview, named in the list,
// exported by "Export GPX..." and dropped again by "from the camera".
#include "custom_message_dialog.h"
#include "gui_test.h"
#include "run_program.h"
#include "settings_wizard_page.h"
#include "skin_list.h"
#include "video_player.h"
#include "wizard.h"
#include "zuro.h"

#include "preview_overlay.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/testing.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using page = settings_wizard_page;

// 2024-05-18 09:30:00 UTC.
constexpr int64_t k_start = 1716024600;

// Builds a GPX track of n points one second apart, starting at `first` in Unix seconds and moving
// north by 0.0001 degrees a point from 47 N. With k_start - 5 and 30 points it runs from 09:29:55
// to 09:30:24, and point 5 falls on 09:30:00 at latitude 47.0005.
std::string phone_gpx(int64_t first, int n) {
    std::string out = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>\n";
    for (int i = 0; i < n; ++i) {
        const std::time_t t = static_cast<std::time_t>(first + i);
        std::tm tm{};
        // The times are written with a "Z", so they must be broken down as UTC; local time would
        // shift the track against the movie's creation time.
        gmtime_r(&t, &tm);
        char line[200];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.6f\" lon=\"8.5\"><ele>400</ele>"
                      "<time>%04d-%02d-%02dT%02d:%02d:%02dZ</time></trkpt>\n",
                      47.0 + i * 0.0001, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, tm.tm_sec);
        out += line;
    }
    return out + "</trkseg></trk></gpx>\n";
}

// A file that cannot be opened gives an empty string, so the searches in the test fail instead of
// crashing.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The message box answered with OK; its text kept.
class message_box : public wxExpectModalBase<wxCustomMessageDialog> {
public:
    // OnInvoked is const, so the text leaves through this pointer; the caller's string must
    // outlive the dialog.
    explicit message_box(wxString* text) : text_(text) {}

protected:
    int OnInvoked(wxCustomMessageDialog* dialog) const override {
        *text_ = dialog->message();
        return wxID_OK;
    }

private:
    wxString* text_;
};

// The file chooser answered with this file (the GTK chooser takes a path
// asynchronously: it is waited for), or cancelled when the path is empty.
class choose_file : public wxExpectModalBase<wxFileDialog> {
public:
    explicit choose_file(const std::string& path) : path_(wxString::FromUTF8(path)) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        if (path_.empty())
            return wxID_CANCEL;
        dialog->SetPath(path_);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function returning int.
        EXPECT_TRUE(gui_test::pump_until([&] { return dialog->GetPath() == path_; }, 3000))
            << dialog->GetPath();
        return wxID_OK;
    }

private:
    wxString path_;
};

// SetSelection alone sends no event, so the one a user's choice would cause is built by hand. It
// is handled before this returns, so dialogs opened by the page's handler run inside the call,
// where wxTEST_DIALOG expects them.
void choose(wxComboBox* box, int index) {
    box->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
    event.SetInt(index);
    event.SetEventObject(box);
    box->HandleWindowEvent(event);
}

class EditPageTrack : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The gate outlasts a single test, so the engine is started only if nothing in this
        // process has opened it yet.
        if (!zuro_gate_open())
            zuro_run();
        // The folder's name is the skin's name: it has to match the one given to set_skin below.
        const std::filesystem::path skin = std::filesystem::path(files_.file("program")) / "Alpha";
        std::filesystem::create_directories(skin);
        wxImage box(80, 60);
        box.SetRGB(wxRect(0, 0, 80, 60), 255, 10, 10);
        ASSERT_TRUE(box.SaveFile((skin / "box.png").string(), wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(box.SaveFile((skin / "screenshot.png").string(), wxBITMAP_TYPE_PNG));
        std::ofstream((skin / "layout.xml").string())
            << "<?xml version=\"1.0\" encoding=\"ascii\"?>\n"
               "<trskin><skin width=\"160\" height=\"120\">"
               "<image_widget x=\"40\" y=\"30\" bitmap=\"box.png\"/></skin></trskin>";
        skin_list::use_folders(files_.file("program"), files_.file("user"));

        movie_ = files_.file("RIDE.mov");
        // Run through env so that ffmpeg is found on the PATH. The creation time is the same
        // instant as k_start, which the tracks below are laid against, and the 4 seconds match the
        // duration and cut given to the video. Without ffmpeg the status is not 0 and the set-up
        // ends here, before there is a frame.
        ASSERT_EQ(run_program("/usr/bin/env",
                              {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                               "-i", "testsrc=size=160x120:rate=10", "-t", "4", "-c:v", "mpeg4",
                               "-metadata", "creation_time=2024-05-18T09:30:00Z", movie_})
                      .status,
                  0);
        video_.set_movie_path(movie_);
        video_.set_duration_ms(4000);
        video_.set_cut(0, 4000);
        video_.set_marked(true);
        video_.set_title("ride");
        video_.set_category_id("1");
        video_.set_save_to_disk(true);
        video_.set_skin("Alpha", 0);
        // The source is static and captures this fixture, so TearDown has to reset it before the
        // fixture goes.
        page::set_video_source([this] { return std::vector<video_entry*>{&video_}; });
        wizard::set_marked_counter([] { return 1; });
        frame_ = new wxFrame(nullptr, wxID_ANY, "edit page", wxPoint(0, 0), wxSize(900, 500));
        frame_->Show();
        w_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500), wizard::kind_three_pages);
        w_->show_first_page();
        gui_test::click(w_->next_button());
        edit_ = dynamic_cast<page*>(w_->current_page());
        ASSERT_NE(edit_, nullptr);
        // The position is negative until the player has shown a picture; the test body starts only
        // after that.
        ASSERT_TRUE(
            gui_test::pump_until([&] { return edit_->player()->engine().shown_ms() >= 0; }, 20000));
    }
    void TearDown() override {
        // TearDown also runs after a set-up that failed early, when the frame was never made.
        if (frame_)
            frame_->Destroy();
        // Destroy only queues a top-level window for deletion; pumping lets that happen while
        // video_ and the callbacks still exist.
        gui_test::pump();
        page::set_video_source(nullptr);
        wizard::set_marked_counter(nullptr);
    }
    // Null when the page has no such control or it is of another type.
    template <class T> T* control(int id) { return dynamic_cast<T*>(edit_->FindWindow(id)); }
    std::vector<wxString> items() {
        std::vector<wxString> out;
        for (unsigned i = 0; i < track()->GetCount(); ++i)
            out.push_back(track()->GetString(i));
        return out;
    }
    wxComboBox* track() { return control<wxComboBox>(page::id_track); }
    bool preview_has_track() { return edit_->player()->engine().overlay()->has_track(); }

    // Declared first, so destroyed last: the movie and skin that the other members refer to lie in
    // this folder.
    gui_test::temp_folder files_;
    std::string movie_;
    video_entry video_;
    // The frame owns the wizard and its pages, so only the frame is destroyed by hand.
    wxFrame* frame_ = nullptr;
    wizard* w_ = nullptr;
    page* edit_ = nullptr;
};

} // namespace

// The steps build on one another through video_ and the list. Entry 0 is the camera's track and
// the last entry opens the file chooser: index 1 at first, index 2 once an imported track stands
// between them.
TEST_F(EditPageTrack, TheTrackChoiceImportsExportsAndGoesBack) {
    ASSERT_NE(track(), nullptr);
    ASSERT_NE(control<wxButton>(page::id_export_gpx), nullptr);
    EXPECT_EQ(control<wxButton>(page::id_export_gpx)->GetLabel(), page::export_gpx_label());
    EXPECT_EQ(items(), (std::vector<wxString>{page::track_from_camera, page::track_from_file()}));
    EXPECT_EQ(track()->GetSelection(), 0);
    EXPECT_FALSE(preview_has_track()) << "the movie has no track of its own";

    // Nothing to export yet.
    wxString said;
    wxTEST_DIALOG(gui_test::click(control<wxButton>(page::id_export_gpx)), message_box(&said));
    EXPECT_EQ(said, page::no_track_to_export);

    // A track of another day: the box names the file, nothing changes.
    const std::string old = files_.file("old.gpx");
    // The same time one day earlier, so no point falls within the movie's 4 seconds. The unnamed
    // stream closes at the end of the statement, so the file is complete before it is chosen.
    std::ofstream(old) << phone_gpx(k_start - 86400, 30);
    // The dialogs are expected in this order: first the chooser, then the box with the reason.
    wxTEST_DIALOG(choose(track(), 1), choose_file(old), message_box(&said));
    EXPECT_NE(said.Find(wxString::FromUTF8(old)), wxNOT_FOUND) << said;
    EXPECT_NE(said.Find("do not overlap the recording"), wxNOT_FOUND) << said;
    EXPECT_FALSE(video_.has_imported_track());
    // choose() had already moved the selection to 1, so 0 means that the page put it back.
    EXPECT_EQ(track()->GetSelection(), 0);
    EXPECT_EQ(items().size(), 2u);

    // The chooser cancelled: nothing either.
    wxTEST_DIALOG(choose(track(), 1), choose_file(std::string()));
    EXPECT_FALSE(video_.has_imported_track());
    EXPECT_EQ(track()->GetSelection(), 0);

    // The phone's track of the ride: kept for the video, drawn by the preview.
    const std::string phone = files_.file("phone.gpx");
    std::ofstream(phone) << phone_gpx(k_start - 5, 30);
    wxTEST_DIALOG(choose(track(), 1), choose_file(phone));
    // Fatal, since the lines below read the imported track.
    ASSERT_TRUE(video_.has_imported_track());
    EXPECT_EQ(video_.imported_track().source, phone);
    EXPECT_EQ(items(), (std::vector<wxString>{page::track_from_camera, "from phone.gpx",
                                              page::track_from_file()}));
    EXPECT_EQ(track()->GetSelection(), 1);
    ASSERT_TRUE(
        gui_test::pump_until([&] { return edit_->player()->engine().shown_ms() >= 0; }, 20000));
    EXPECT_TRUE(preview_has_track());
    EXPECT_FALSE(edit_->player()->showing_no_track_line());
    // Copies of both paths, needed to look for the files after the track has been dropped.
    const std::string logged = video_.imported_track().logged;
    const std::string overlay = video_.imported_track().overlay;
    EXPECT_TRUE(std::filesystem::exists(logged));
    // Point 5 in NMEA's degrees and minutes: 0.0005 degrees are 0.03 minutes, giving 4700.0300,
    // and 8.5 degrees are 8 degrees 30 minutes, giving 00830.0000.
    EXPECT_NE(read(logged).find("$GPRMC,093000.000,A,4700.0300,N,00830.0000,E,"), std::string::npos)
        << "second 0 is the recording's creation time";

    // Export GPX: the fixes of the track in use.
    const std::string out = files_.file("export.gpx");
    wxTEST_DIALOG(gui_test::click(control<wxButton>(page::id_export_gpx)), choose_file(out));
    const std::string gpx = read(out);
    size_t points = 0;
    for (size_t at = 0; (at = gpx.find("<trkpt ", at)) != std::string::npos; ++at)
        ++points;
    // Of the 30 points 5 lie before the recording's start, which leaves 25 from second 0 on; an
    // export that also holds earlier ones passes too.
    EXPECT_GE(points, 25u);
    EXPECT_NE(gpx.find("<time>2024-05-18T09:30:00Z</time>"), std::string::npos);

    // Back to the camera's own: the imported files go.
    choose(track(), 0);
    // No pumping is needed before these checks, as the page's handler has finished when choose()
    // returns.
    EXPECT_FALSE(video_.has_imported_track());
    EXPECT_FALSE(std::filesystem::exists(logged));
    EXPECT_FALSE(std::filesystem::exists(overlay));
    EXPECT_EQ(items().size(), 2u);
    ASSERT_TRUE(
        gui_test::pump_until([&] { return edit_->player()->engine().shown_ms() >= 0; }, 20000));
    // Asked only once the player shows a picture again, so that the answer is about the preview
    // without the track.
    EXPECT_FALSE(preview_has_track());
}
