// The save-and-share page in a real wizard under the X server: a run against
// the local community server with recordings and their tracks, the buttons
// pressed and the message boxes answered as a user would.
#include "community_service.h"
#include "config_store.h"
#include "custom_message_dialog.h"
#include "edit_page_stand_in.h"
#include "finish_wizard_page.h"
#include "gui_test.h"
#include "local_community_server.h"
#include "login_dialog.h"
#include "login_test_view.h"
#include "media_fixtures.h"
#include "movie_probe.h"
#include "nmea_track.h"
#include "render_fixtures.h"
#include "render_media.h"
#include "studio_session.h"
#include "transparent_controls.h"
#include "ufile.h"
#include "upload_test_parts.h"
#include "wizard.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
// After the portable header, which the generic one builds on.
#include <wx/generic/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// libcurl and the foundation library for the engine's worker, once.
void open_the_run_gate() {
    if (!zuro_gate_open()) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        zuro_init();
        zuro_run();
    }
}

class scripted_login : public share_login {
public:
    bool ensure_logged_in() override { return true; }
    bool is_logged_in() override { return logged_in; }
    bool login_in_progress() override { return false; }
    void cancel_login() override {}
    bool logged_in = true;
};

// The whole percent of a render's progress text ("12.3%  0:07 left"); -1 for
// any other text.
int rendered_percent(const std::string& text) {
    int whole = 0, tenth = 0, minutes = 0, seconds = 0, end = -1;
    if (std::sscanf(text.c_str(), "%d.%1d%%  %d:%2d left%n", &whole, &tenth, &minutes, &seconds,
                    &end) == 4 &&
        end == int(text.size()) && text[text.find(':') + 3] == ' ')
        return whole;
    return -1;
}

// Whether the capture shows white (the page's text) somewhere in the area.
bool shows_white(const wxImage& shot, const wxRect& area) {
    for (int y = std::max(area.GetTop(), 0); y <= area.GetBottom() && y < shot.GetHeight(); ++y)
        for (int x = std::max(area.GetLeft(), 0); x <= area.GetRight() && x < shot.GetWidth(); ++x)
            if (shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) > 200 && shot.GetBlue(x, y) > 200)
                return true;
    return false;
}

// The text of a message box.
std::string message_of(wxDialog* d) {
    if (auto* box = dynamic_cast<wxCustomMessageDialog*>(d))
        return box->message().utf8_string();
    return {};
}

// Answers each message box with the next button of `presses` (OK when they
// run out) and keeps what each said.
class box_answers {
public:
    explicit box_answers(std::vector<int> presses = {})
        : presses_(std::move(presses)), hook_([this](wxDialog* d) {
              texts.push_back(message_of(d));
              int id = wxID_OK;
              if (!presses_.empty()) {
                  id = presses_.front();
                  presses_.erase(presses_.begin());
              }
              d->EndModal(id);
          }) {}
    std::vector<std::string> texts;

private:
    std::vector<int> presses_;
    gui_test::modal_answer hook_;
};

// The folder chooser answered with `code` (after naming `folder` for OK); it
// must open on the save folder, `start`, with its title.
class choose_folder : public wxExpectModalBase<wxDirDialog> {
public:
    choose_folder(const std::string& start, const std::string& folder, int code = wxID_OK)
        : start_(start), folder_(folder), code_(code) {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage(), finish_wizard_page::choose_folder_title);
        EXPECT_EQ(gui_test::chooser_folder(dialog, start_), start_);
        dialog->SetPath(wxString::FromUTF8(folder_));
        return code_;
    }

private:
    std::string start_;
    std::string folder_;
    int code_;
};

class FinishPage : public testing::Test {
protected:
    static void SetUpTestSuite() { open_the_run_gate(); }

    void SetUp() override {
        ASSERT_TRUE(server_.running());
        transport_ = std::make_unique<engine_transport>(mailbox_, server_.base());
        ASSERT_TRUE(transport_->login("rider@example.org", "s3cret"));
        std::filesystem::create_directories(save_);
        frame_ =
            new wxFrame(nullptr, wxID_ANY, "finish page test", wxDefaultPosition, wxSize(900, 500));
        frame_->SetClientSize(900, 500);
        wizard_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500),
                             [this](wizard* w) { page_ = new finish_wizard_page(w); });
        // As the session forwards the engine's events: on its worker thread.
        transport_->on_worker = [this](int32_t phase, const transfer_status& s) {
            if (phase == 1)
                page_->post_session_progress(s.upload_done, s.upload_total);
            else
                page_->post_session_reply(s.reply_path, s.response_code, s.header_lines);
        };
        renderer_.on_thread = [this](double p, double t, uint8_t state) {
            page_->post_movie_status(p, t, state);
        };
        finish_page_parts parts;
        parts.transport = transport_.get();
        parts.tools = &tools_;
        parts.renderer = &renderer_;
        parts.login = &login_;
        parts.entries = [this] {
            std::vector<video_entry*> out;
            for (auto& e : entries_)
                out.push_back(e.get());
            return out;
        };
        parts.settings = {"http://community.test", camera_root_, "support@trevalon.example"};
        parts.default_save_folder = save_;
        page_->attach(parts);
        frame_->Show();
    }

    void TearDown() override {
        frame_->Destroy();
        gui_test::pump();
        transport_.reset();
    }

    video_entry& add(const std::string& folder, const std::string& name, bool save, bool share) {
        entries_.push_back(make_marked_ride(folder, name, save, share));
        return *entries_.back();
    }

    // The page's own processing engine and clippers instead of the
    // stand-ins.
    void attach_own_parts() {
        finish_page_parts parts;
        parts.transport = transport_.get();
        parts.login = &login_;
        parts.entries = [this] {
            std::vector<video_entry*> out;
            for (auto& e : entries_)
                out.push_back(e.get());
            return out;
        };
        parts.screenshot = [this](video_entry&) { return &picture_; };
        parts.settings = {"http://community.test", camera_root_, "support@trevalon.example"};
        parts.default_save_folder = save_;
        page_->attach(parts);
    }
    // A recording made by make-recording, marked with these choices.
    video_entry& add_recording(const std::string& folder, const std::string& name, int seconds,
                               bool save, bool share) {
        std::filesystem::create_directories(folder);
        const std::string movie = folder + "/" + name;
        EXPECT_TRUE(media_test::make_recording(movie, seconds));
        auto e = std::make_unique<video_entry>();
        e->set_movie_path(movie);
        e->set_title(std::filesystem::path(name).stem().string());
        e->set_cut(0, seconds * 1000);
        e->set_marked(true);
        e->set_save_to_disk(save);
        e->set_share_to_community(share ? 1 : 0);
        entries_.push_back(std::move(e));
        return *entries_.back();
    }

    void enter() { wizard_->show_first_page(); }
    void press_start() { gui_test::click(page_->start_button()); }
    bool run_to_end() {
        return gui_test::pump_until([this] { return !page_->run()->busy(); }, 20000);
    }
    std::string log() const { return page_->log()->GetValue().utf8_string(); }

    gui_test::temp_config config_;
    gui_test::temp_folder dir_;
    std::string save_ = dir_.file("saved");
    std::string camera_root_ = dir_.file("card");
    local_community_server server_;
    upload_mailbox mailbox_;
    std::unique_ptr<engine_transport> transport_;
    test_upload_tools tools_;
    copying_renderer renderer_{mailbox_};
    scripted_login login_;
    std::vector<std::unique_ptr<video_entry>> entries_;
    rgb_image picture_{160, 120, std::vector<uint8_t>(160 * 120 * 3, 70)};
    wxFrame* frame_ = nullptr;
    wizard* wizard_ = nullptr;
    finish_wizard_page* page_ = nullptr;
};

TEST_F(FinishPage, NothingMarkedShowsTheFinishedText) {
    add(dir_.file("rides"), "ALPS.TRM", true, true).set_marked(false);
    enter();
    ASSERT_NE(page_->finished_text(), nullptr);
    EXPECT_EQ(page_->finished_text()->GetLabel(), finish_wizard_page::finished_label);
    EXPECT_EQ(page_->start_button(), nullptr);
    EXPECT_EQ(page_->gauge(), nullptr);
    EXPECT_TRUE(page_->can_go_forward());
}

TEST_F(FinishPage, ControlsOfAPageWithTasks) {
    add(dir_.file("rides"), "ALPS.TRM", true, true);
    enter();
    EXPECT_EQ(page_->finished_text(), nullptr);
    ASSERT_NE(page_->start_button(), nullptr);
    EXPECT_EQ(page_->start_button()->GetId(), 11203);
    EXPECT_EQ(page_->start_button()->GetLabel(), "Save/Share!");
    EXPECT_EQ(page_->start_button()->GetPosition(), wxPoint(465, 240));
    EXPECT_EQ(page_->change_button()->GetId(), 11204);
    EXPECT_EQ(page_->change_button()->GetLabel(), "Change Save Location");
    EXPECT_EQ(page_->change_button()->GetSize().GetWidth(), 160);
    EXPECT_EQ(page_->gauge()->GetRange(), 200);
    EXPECT_EQ(page_->gauge()->GetPosition(), wxPoint(200, 190));
    EXPECT_FALSE(page_->log()->IsShown());
    EXPECT_EQ(log(), "Ready to process 2 video files.\nPress the Start! button...\n");
    EXPECT_EQ(page_->info_text()->GetLabel(), page_->run()->info_text());
    EXPECT_EQ(page_->status_text()->GetLabel(), "");

    box_answers boxes;
    EXPECT_FALSE(page_->can_go_forward());
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{
                  "You have selected videos to encode and save to disk, and/or upload to "
                  "Trevalon Live!  Press the Start! button to complete the procedure before "
                  "finishing the wizard."});
}

TEST_F(FinishPage, SessionEventsOnlyWhileThePageIsShown) {
    add(dir_.file("rides"), "ALPS.TRM", false, true);
    enter();
    page_->run()->upload().set_step(UPLOAD_STEP_KEY);
    page_->on_leave(true);
    box_answers boxes;
    page_->post_session_reply("/nonexistent", 500, {});
    gui_test::pump();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(page_->run()->step(), UPLOAD_STEP_KEY);
    // On show, the same reply ends the (pretended) key request.
    page_->on_enter(true);
    page_->run()->upload().set_step(UPLOAD_STEP_KEY);
    page_->post_session_reply("/nonexistent", 500, {});
    gui_test::pump();
    EXPECT_EQ(page_->run()->step(), UPLOAD_STEP_IDLE);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{upload_texts::no_connection});
}

TEST_F(FinishPage, FullRunUploadsThenRendersBoth) {
    video_entry& a = add(dir_.file("rides"), "ALPS.TRM", true, true);
    a.set_share_to_youtube(true);
    add(dir_.file("rides"), "COAST.TRM", true, false);
    enter();
    // A desktop with larger letters than the test display's.
    wxFont larger = page_->info_text()->GetFont();
    larger.SetPointSize(12);
    page_->info_text()->SetFont(larger);
    box_answers boxes;
    press_start();
    EXPECT_EQ(page_->start_button()->GetLabel(), "Cancel");
    EXPECT_TRUE(wizard_->is_busy());
    ASSERT_TRUE(run_to_end());

    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_EQ(renderer_.order[0], "render ALPS.TRM");
    EXPECT_EQ(renderer_.order[1], "render COAST.TRM");
    EXPECT_TRUE(std::filesystem::exists(save_ + "/ALPS.mov"));
    EXPECT_TRUE(std::filesystem::exists(save_ + "/COAST.mov"));
    EXPECT_EQ(page_->start_button()->GetLabel(), "Start");
    EXPECT_FALSE(page_->start_button()->IsEnabled());
    EXPECT_FALSE(page_->gauge()->IsShown());
    EXPECT_FALSE(wizard_->is_busy());
    EXPECT_EQ(page_->info_text()->GetLabel().utf8_string(), page_->run()->completed_text());
    EXPECT_NE(log().find("confirmed video upload\nSaving to disk\nSaving to disk\n"),
              std::string::npos);
    // The closing text's lines (the folder on one of its own) all show,
    // above the buttons: the last one ("... rendered") too.
    const wxRect info = page_->info_text()->GetRect();
    const int line = page_->info_text()->GetTextExtent("Ag").y;
    EXPECT_GE(info.height, 5 * line);
    EXPECT_LE(info.GetBottom(), page_->start_button()->GetPosition().y);
    const wxPoint top = frame_->ScreenToClient(page_->ClientToScreen(info.GetPosition()));
    const wxRect last_line(top.x, top.y + 4 * line, info.width, line);
    auto shows_last_line = [&](const wxImage& shot) { return shows_white(shot, last_line); };
    const wxImage done = gui_test::capture_until(frame_, shows_last_line);
    gui_test::save_capture(wxBitmap(done), "finish-page-completed");
    EXPECT_TRUE(shows_last_line(done));
    EXPECT_TRUE(page_->can_go_forward());

    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["videos.0.stored"], "true");
    EXPECT_EQ(state["videos.0.fields.1.1"], "ALPS");
    EXPECT_EQ(state["videos.0.confirmation.2.0"], "share_to_yt");
    EXPECT_EQ(state.count("videos.1.id"), 0u);
}

// With the page's own processing engine and clippers, on make-recording's
// recordings: one to share and save, one to save only.
TEST_F(FinishPage, FullRunWithTheStudiosOwnParts) {
    render_media_test::user_skins skins;
    skins.add("speed",
              {{"layout.xml", render_test::layout("<trskin><skin width=\"160\" height=\"120\">"
                                                  "<text_widget x=\"80\" y=\"60\" width=\"72\" "
                                                  "height=\"44\" halign=\"center\" "
                                                  "valign=\"center\" size=\"30\" "
                                                  "font=\"sans.ttf\">{VELOCITY:.0}</text_widget>"
                                                  "</skin></trskin>")},
               {"sans.ttf", render_test::read_file(render_test::k_sans_bold)}});
    attach_own_parts();
    const std::vector<std::pair<std::string, bool>> rides = {{"alps.trm", true},
                                                             {"coast.mov", false}};
    std::vector<std::string> movies;
    for (const auto& [name, share] : rides) {
        video_entry& e = add_recording(dir_.path(), name, 3, true, share);
        e.set_skin("speed", 1);
        movies.push_back(e.movie_path());
    }
    enter();
    ASSERT_NE(page_->run(), nullptr);
    ASSERT_NE(page_->start_button(), nullptr);
    box_answers boxes;
    press_start();
    ASSERT_TRUE(gui_test::pump_until([this] { return !page_->run()->busy(); }, 60000));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_FALSE(page_->start_button()->IsEnabled());

    const std::string outputs[] = {save_ + "/alps.mov", save_ + "/coast.mov"};
    for (int i = 0; i < 2; ++i) {
        const media_test::probed_movie m = media_test::probe(outputs[i]);
        ASSERT_TRUE(m.ok) << outputs[i];
        EXPECT_NEAR(m.of_type(AVMEDIA_TYPE_VIDEO)->span_s(), 3.0, 0.5);
        // The overlay's box differs from the recording; the rest does not.
        const std::vector<uint8_t> source = media_test::picture_at(movies[i], 1500);
        const std::vector<uint8_t> rendered = media_test::picture_at(outputs[i], 1500);
        ASSERT_EQ(rendered.size(), 160u * 120u);
        double box = 0, left = 0;
        for (int y = 60; y < 104; ++y)
            for (int x = 0; x < 72; ++x) {
                box += std::abs(int(source[y * 160 + 80 + x]) - int(rendered[y * 160 + 80 + x]));
                left += std::abs(int(source[y * 160 + x]) - int(rendered[y * 160 + x]));
            }
        EXPECT_GT(box, left + 4 * 72 * 44) << outputs[i];
    }
    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["videos.0.stored"], "true");
    EXPECT_EQ(state["videos.0.fields.1.1"], "alps");
    const media_test::probed_movie shared = media_test::probe(state["videos.0.uploads.video.path"]);
    ASSERT_TRUE(shared.ok);
    EXPECT_GT(std::stoi(state["videos.0.uploads.gps.size"]), 0);
    EXPECT_EQ(state.count("videos.1.id"), 0u);
}

// A render on the page's own engine: beside the gauge, which video it is and
// how far it has come, as trevalon-render prints it; the gauge as high as it
// was made.
TEST_F(FinishPage, RenderProgressBesideAGaugeOfFullHeight) {
    attach_own_parts();
    // A short recording, then one long enough to be watched while it renders.
    add_recording(dir_.path(), "first.trm", 2, true, false);
    // (Pictures this small render at thousands a second on every core, and
    // their groups decode side by side: an hour of them takes several
    // seconds, 20 minutes were at times gone before the page could be looked
    // at. The render is cancelled once it has been.)
    add_recording(dir_.path(), "second.trm", 3600, true, false);
    enter();
    ASSERT_NE(page_->video_text(), nullptr);
    EXPECT_EQ(page_->video_text()->GetLabel(), "");
    EXPECT_EQ(page_->progress_text()->GetLabel(), "");
    box_answers boxes;
    press_start();
    // "Video 2 of 2" and, once a second has passed, "12.3%  0:07 left".
    std::string shown;
    int percent = -1;
    ASSERT_TRUE(gui_test::pump_until(
        [&] {
            shown = page_->progress_text()->GetLabel().utf8_string();
            percent = rendered_percent(shown);
            return page_->video_text()->GetLabel() == "Video 2 of 2" && percent >= 0 &&
                   percent < 100;
        },
        60000))
        << page_->video_text()->GetLabel() << " / " << shown;
    // The percentage is the gauge's share of the second task.
    EXPECT_NEAR(page_->gauge()->GetValue(), 100 + percent, 1);
    EXPECT_EQ(page_->gauge()->GetRange(), 200);

    // Left and right of the gauge, on its height.
    const wxRect gauge = page_->gauge()->GetRect();
    EXPECT_EQ(gauge, wxRect(200, 190, 500, 30));
    const wxRect video = page_->video_text()->GetRect();
    const wxRect detail = page_->progress_text()->GetRect();
    EXPECT_LE(video.GetRight(), gauge.GetLeft());
    EXPECT_GE(detail.GetLeft(), gauge.GetRight());
    for (const wxRect& r : {video, detail}) {
        EXPECT_GE(r.GetTop(), gauge.GetTop());
        EXPECT_LE(r.GetBottom(), gauge.GetBottom());
        EXPECT_GE(r.GetLeft(), 0);
        EXPECT_LE(r.GetRight(), page_->GetClientSize().x);
    }
    EXPECT_GE(page_->video_text()->GetBestSize().x, 1);
    EXPECT_LE(page_->video_text()->GetTextExtent("Video 2 of 2").x, video.width);
    EXPECT_LE(page_->progress_text()->GetTextExtent("100.0%  9:59:59 left").x, detail.width);

    // On the screen: the bar in the accent colour fills most of the gauge's
    // height, and the words are there in white.
    auto on_frame = [&](const wxRect& r) {
        return wxRect(frame_->ScreenToClient(page_->ClientToScreen(r.GetPosition())), r.GetSize());
    };
    auto bar_rows = [&](const wxImage& shot) {
        const wxRect g = on_frame(gauge);
        int rows = 0;
        for (int y = g.GetTop(); y <= g.GetBottom(); ++y) {
            bool accent = false;
            for (int x = g.GetLeft(); x <= g.GetRight() && !accent; ++x)
                accent = std::abs(shot.GetRed(x, y) - 231) < 30 &&
                         std::abs(shot.GetGreen(x, y) - 107) < 30 &&
                         std::abs(shot.GetBlue(x, y) - 7) < 30;
            rows += accent ? 1 : 0;
        }
        return rows;
    };
    auto white_in = [&](const wxImage& shot, const wxRect& area) {
        return shows_white(shot, on_frame(area));
    };
    const wxImage shot = gui_test::capture_until(frame_, [&](const wxImage& s) {
        return bar_rows(s) >= 20 && white_in(s, video) && white_in(s, detail);
    });
    gui_test::save_capture(wxBitmap(shot), "finish-page-rendering");
    EXPECT_GE(bar_rows(shot), 20);
    EXPECT_TRUE(white_in(shot, video));
    EXPECT_TRUE(white_in(shot, detail));

    // Cancelled: nothing beside the gauge any more, and no message.
    press_start();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(page_->video_text()->GetLabel(), "");
    EXPECT_EQ(page_->progress_text()->GetLabel(), "");
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_FALSE(std::filesystem::exists(save_ + "/second.mov"));
    EXPECT_TRUE(std::filesystem::exists(save_ + "/first.mov"));
}

// Two videos with the page's own engine: the first saved, then Cancel while
// the second one uploads. The movie saved first stays.
TEST_F(FinishPage, CancelDuringTheNextUploadKeepsTheMovieSavedBefore) {
    attach_own_parts();
    add_recording(dir_.file("rides"), "alps.trm", 2, true, false);
    add_recording(dir_.file("rides"), "coast.trm", 2, false, true);
    ASSERT_TRUE(server_.control(R"({"faults":["step=gps,delay=3"]})"));
    enter();
    box_answers boxes;
    press_start();
    ASSERT_TRUE(
        gui_test::pump_until([&] { return page_->run()->step() == UPLOAD_STEP_TRACK; }, 30000));
    const std::string saved = save_ + "/alps.mov";
    ASSERT_TRUE(std::filesystem::exists(saved));
    const std::string movie = engine_transport::read(saved);
    press_start(); // Cancel
    gui_test::pump();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_FALSE(page_->run()->busy());
    EXPECT_EQ(engine_transport::read(saved), movie);
    EXPECT_TRUE(media_test::probe(saved).ok);
}

// A read error half-way through a recording from the camera, in its render
// and in its upload's clip: the run says so and offers to delete nothing.
TEST_F(FinishPage, AReadErrorIsAFailureAndNothingIsOfferedForDeletion) {
    attach_own_parts();
    const std::string recordings = camera_root_ + "/DCIM/100VXCAM";
    for (const bool share : {false, true}) {
        SCOPED_TRACE(share ? "upload" : "render");
        entries_.clear();
        video_entry& e =
            add_recording(recordings, share ? "RIDE2.MOV" : "RIDE1.TRM", 4, !share, share);
        const std::string movie = e.movie_path();
        ufile_set_read_fault(movie, std::filesystem::file_size(movie) / 2, 4096);
        enter();
        box_answers boxes;
        press_start();
        ASSERT_TRUE(run_to_end());
        ufile_clear_read_fault();
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Failed to read video"});
        EXPECT_TRUE(std::filesystem::exists(movie));
        EXPECT_TRUE(page_->start_button()->IsEnabled());
        EXPECT_EQ(page_->run()->tasks_remaining(), 1);
        EXPECT_TRUE(std::filesystem::is_empty(save_));
        EXPECT_EQ(inspect(server_).count("videos.0.uploads.video.path"), 0u);
    }
}

TEST_F(FinishPage, FailingKeyRequestGivesItsMessageAndKeepsTheTasks) {
    add(dir_.file("rides"), "RIDE.MOV", false, true);
    ASSERT_TRUE(server_.control(R"({"faults":["step=key,no-gpsurl"]})"));
    enter();
    box_answers boxes;
    press_start();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{
                  "Invalid key exchange with community, please try your upload again"});
    EXPECT_EQ(page_->start_button()->GetLabel(), "Start");
    EXPECT_TRUE(page_->start_button()->IsEnabled());
    EXPECT_EQ(page_->run()->tasks_remaining(), 1);
    // "MOV" in capitals is QuickTime.
    EXPECT_EQ(transport_->requests.front(),
              "GET " + server_.base() + "/videos/new.xml?ext_mov=true");
}

TEST_F(FinishPage, CancelDuringUploadShowsNoMessage) {
    add(dir_.file("rides"), "ALPS.TRM", false, true);
    ASSERT_TRUE(server_.control(R"({"faults":["step=gps,delay=3"]})"));
    enter();
    box_answers boxes;
    press_start();
    ASSERT_TRUE(
        gui_test::pump_until([&] { return page_->run()->step() == UPLOAD_STEP_TRACK; }, 10000));
    press_start();
    EXPECT_EQ(page_->start_button()->GetLabel(), "Start");
    EXPECT_FALSE(page_->run()->busy());
    EXPECT_FALSE(wizard_->is_busy());
    gui_test::pump();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(page_->gauge()->GetValue(), 0);
}

TEST_F(FinishPage, DecliningAnOverwriteSkipsThatTask) {
    add(dir_.file("rides"), "ALPS.TRM", true, false);
    std::ofstream(save_ + "/ALPS.mov") << "older";
    enter();
    box_answers boxes({wxID_NO, wxID_OK});
    press_start();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{
                  save_ + "/ALPS.mov already exists on disk, do you want to overwrite?",
                  "Failed to process all videos"}));
    EXPECT_EQ(engine_transport::read(save_ + "/ALPS.mov"), "older");
    EXPECT_EQ(page_->run()->tasks_remaining(), 1);
}

TEST_F(FinishPage, DeleteQuestionOnlyForTheCamerasRecordings) {
    const std::string recordings = camera_root_ + "/DCIM/100VXCAM";
    add(recordings, "RIDE1.TRM", true, false);
    add(recordings, "RIDE2.MOV", true, false);
    enter();
    box_answers boxes({wxID_YES});
    press_start();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{"We have finished processing your videos, would you "
                                       "like to delete the original video files?"});
    EXPECT_FALSE(std::filesystem::exists(recordings + "/RIDE1.TRM"));
    EXPECT_FALSE(std::filesystem::exists(recordings + "/RIDE1.gps"));
    EXPECT_FALSE(std::filesystem::exists(recordings + "/RIDE2.MOV"));
    EXPECT_TRUE(std::filesystem::exists(recordings + "/RIDE2.gps"));
}

// The format beside the save location: every format offered, the camera's
// until another is chosen, the choice kept in the configuration and read
// again on entering, and the run's movies written in it with its extension.
TEST_F(FinishPage, FormatChosenKeptAndRenderedIn) {
    render_media_test::user_skins skins;
    skins.add("speed",
              {{"layout.xml", render_test::layout("<trskin><skin width=\"160\" height=\"120\">"
                                                  "<text_widget x=\"80\" y=\"60\" width=\"72\" "
                                                  "height=\"44\" halign=\"center\" "
                                                  "valign=\"center\" size=\"30\" "
                                                  "font=\"sans.ttf\">{VELOCITY:.0}</text_widget>"
                                                  "</skin></trskin>")},
               {"sans.ttf", render_test::read_file(render_test::k_sans_bold)}});
    attach_own_parts();
    add_recording(dir_.path(), "alps.trm", 2, true, false).set_skin("speed", 1);
    enter();
    wxChoice* choice = page_->format_choice();
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->GetCount(), std::size(OUTPUT_FORMATS));
    for (size_t i = 0; i < std::size(OUTPUT_FORMATS); ++i)
        EXPECT_EQ(choice->GetString(unsigned(i)).utf8_string(),
                  output_format_label(OUTPUT_FORMATS[i]));
    EXPECT_EQ(choice->GetSelection(), 0);
    EXPECT_EQ(page_->save_format(), output_format::camera);
    EXPECT_EQ(config_store().save_format(), "");

    gui_test::choose(choice, 1);
    EXPECT_EQ(page_->save_format(), output_format::mp4);
    EXPECT_EQ(config_store().save_format(), "mp4");
    // Entering again reads what was stored; a word the program does not
    // know is the camera's format.
    config_store().set_save_format("vhs");
    wizard_->current_page()->on_enter(true);
    EXPECT_EQ(page_->format_choice()->GetSelection(), 0);
    EXPECT_EQ(page_->save_format(), output_format::camera);
    config_store().set_save_format("mp4");
    wizard_->current_page()->on_enter(true);
    EXPECT_EQ(page_->format_choice()->GetSelection(), 1);
    EXPECT_EQ(page_->save_format(), output_format::mp4);

    {
        box_answers boxes;
        press_start();
        ASSERT_TRUE(gui_test::pump_until([this] { return !page_->run()->busy(); }, 60000));
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    }
    EXPECT_FALSE(std::filesystem::exists(save_ + "/alps.mov"));
    const media_test::probed_movie mp4 = media_test::probe(save_ + "/alps.mp4");
    ASSERT_TRUE(mp4.ok);
    ASSERT_NE(mp4.of_type(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(mp4.of_type(AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_H264);
    ASSERT_NE(mp4.of_type(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(mp4.of_type(AVMEDIA_TYPE_AUDIO)->codec, AV_CODEC_ID_AAC);

    // The next ride, as the overlay alone in ProRes.
    add_recording(dir_.path(), "coast.trm", 2, true, false).set_skin("speed", 1);
    wizard_->current_page()->on_enter(true);
    gui_test::choose(page_->format_choice(), 2);
    EXPECT_EQ(config_store().save_format(), "overlay");
    {
        box_answers boxes;
        press_start();
        ASSERT_TRUE(gui_test::pump_until([this] { return !page_->run()->busy(); }, 60000));
        EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    }
    const media_test::probed_movie overlay = media_test::probe(save_ + "/coast.mov");
    ASSERT_TRUE(overlay.ok);
    ASSERT_NE(overlay.of_type(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(overlay.of_type(AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_PRORES);
    EXPECT_EQ(overlay.of_type(AVMEDIA_TYPE_AUDIO), nullptr);
}

TEST_F(FinishPage, SaveLocationChosenAndKept) {
    const std::string chosen = dir_.file("chosen");
    std::filesystem::create_directories(chosen);
    add(dir_.file("rides"), "ALPS.TRM", true, false);
    enter();
    EXPECT_EQ(page_->save_folder(), save_);
    {
        wxTEST_DIALOG(gui_test::click(page_->change_button()),
                      choose_folder(save_, chosen, wxID_CANCEL));
    }
    EXPECT_EQ(page_->save_folder(), save_);
    EXPECT_EQ(config_store().last_save_dir("none"), "none");
    {
        // The toolkit's folder chooser names no folder unless it was really
        // shown: an OK without one changes nothing.
        wxTEST_DIALOG(gui_test::click(page_->change_button()), choose_folder(save_, chosen));
    }
    EXPECT_EQ(page_->save_folder(), save_);
    EXPECT_EQ(config_store().last_save_dir("none"), "none");
    page_->change_save_folder(chosen);
    EXPECT_EQ(page_->save_folder(), chosen);
    EXPECT_EQ(config_store().last_save_dir("").utf8_string(), chosen);
    {
        // The chooser opens on the folder chosen last.
        wxTEST_DIALOG(gui_test::click(page_->change_button()),
                      choose_folder(chosen, chosen, wxID_CANCEL));
    }
    // Entering again reads the stored folder; the run writes there.
    wizard_->current_page()->on_enter(true);
    EXPECT_EQ(page_->save_folder(), chosen);
    box_answers boxes;
    press_start();
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(std::filesystem::exists(chosen + "/ALPS.mov"));
    EXPECT_NE(page_->info_text()->GetLabel().utf8_string().find("\n" + chosen + "\n"),
              std::string::npos);
}

} // namespace

namespace {

const char* const k_email = "rider@example.org";
const char* const k_password = "s3cret";

// The page on the wizard's own session, as the studio runs it: a recording
// marked for sharing, the edit page's login controls (a stand-in) showing
// what the login does, the local community server behind the session.
class FinishPageSession : public testing::Test {
protected:
    static void SetUpTestSuite() { open_the_run_gate(); }

    void SetUp() override {
        ASSERT_TRUE(server_.running());
        setenv("TREVALON_SERVICE_URL", server_.base().c_str(), 1);
        frame_ = new wxFrame(nullptr, wxID_ANY, "finish page session", wxDefaultPosition,
                             wxSize(900, 500));
        wizard_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500),
                             [&](wizard* owner) { page_ = new finish_wizard_page(owner); });
        unsetenv("TREVALON_SERVICE_URL");
        frame_->Show();
        session_ = wizard_->get_session();
        ASSERT_NE(session_, nullptr);

        const std::string movie = dir_.file("RIDE.trm");
        ASSERT_TRUE(media_test::make_recording(movie, 4));
        auto e = std::make_unique<video_entry>();
        e->set_movie_path(movie);
        e->set_title("Ride");
        e->set_cut(1'000, 3'000);
        e->set_marked(true);
        e->set_share_to_community(1);
        entries_.push_back(std::move(e));
        page_->attach_session(
            *session_,
            [this] {
                std::vector<video_entry*> out;
                for (auto& entry : entries_)
                    out.push_back(entry.get());
                return out;
            },
            [this](video_entry&) { return &picture_; }, [] { return std::string(); }, dir_.path());
    }

    void TearDown() override {
        if (frame_)
            frame_->Destroy();
        gui_test::pump();
    }

    // The studio's start-up exchanges (update check, key login) are long
    // over when a user reaches this page; the tests log in themselves.
    void show_page() {
        wizard_->set_start_task(nullptr);
        wizard_->show_first_page();
    }
    void press_start() { gui_test::click(page_->start_button()); }
    bool run_to_end() {
        return gui_test::pump_until([this] { return !page_->run()->busy(); }, 30000);
    }
    std::string login_status() const {
        return edit_page_.label(edit_page_ids::login_status).utf8_string();
    }
    std::string login_button() const {
        return edit_page_.label(edit_page_ids::login_button).utf8_string() +
               (edit_page_.enabled(edit_page_ids::login_button) ? " on" : " off");
    }
    std::string tied_account() const {
        const std::string key = query_value(session_->login().login_key());
        return inspect(server_, "&loginkey=" + key)["loginkey_account"];
    }

    gui_test::temp_config config_;
    gui_test::temp_folder dir_;
    local_community_server server_;
    gui_test::edit_page_stand_in edit_page_;
    wxFrame* frame_ = nullptr;
    wizard* wizard_ = nullptr;
    finish_wizard_page* page_ = nullptr;
    studio_session* session_ = nullptr;
    std::vector<std::unique_ptr<video_entry>> entries_;
    rgb_image picture_{160, 120, std::vector<uint8_t>(160 * 120 * 3, 70)};
};

// The user logs in (the edit page's way), marks a recording for sharing and
// presses Start.
TEST_F(FinishPageSession, UploadThroughTheWizardsSession) {
    session_->login_or_logout(k_email, k_password);
    ASSERT_TRUE(gui_test::pump_until([&] { return session_->is_logged_in(); }, 10000));
    // The login ties the key with one more request; let it end.
    gui_test::pump_until([] { return false; }, 500);

    show_page();
    box_answers boxes;
    press_start();
    ASSERT_TRUE(run_to_end()) << "step " << page_->run()->step() << " log "
                              << page_->log()->GetValue() << server_.log();
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_FALSE(page_->start_button()->IsEnabled());
    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["videos.0.stored"], "true");
    EXPECT_EQ(state["videos.0.fields.1.1"], "Ride");
    EXPECT_EQ(entries_[0]->share_to_community(), 0);
}

// Start pressed at once after logging in on the edit page, while the
// request that ties the login key to the account still runs: the page waits
// for it, the upload goes through, and the login stays whole (the key tied,
// Logout works and shows no user name afterwards).
TEST_F(FinishPageSession, StartRightAfterLoggingInWaitsForTheKeyTie) {
    ASSERT_TRUE(server_.control(R"({"faults": ["step=loginkey,delay=1"]})"));
    session_->login_or_logout(k_email, k_password);
    ASSERT_TRUE(gui_test::pump_until([&] { return session_->is_logged_in(); }, 10000));
    EXPECT_EQ(login_status(), "rider");
    EXPECT_EQ(login_button(), "Logout on");
    ASSERT_TRUE(session_->login_busy()) << "the key tie is still on its way";

    show_page();
    box_answers boxes;
    press_start();
    EXPECT_EQ(page_->start_button()->GetLabel(), "Cancel");
    ASSERT_TRUE(run_to_end()) << "log " << page_->log()->GetValue() << server_.log();
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_FALSE(page_->start_button()->IsEnabled()) << "the run completed";
    EXPECT_EQ(inspect(server_)["videos.0.stored"], "true");
    EXPECT_EQ(tied_account(), k_email);

    EXPECT_FALSE(session_->login_button_pressed()); // Logout
    EXPECT_EQ(login_status(), "Logging out");
    ASSERT_TRUE(gui_test::pump_until([&] { return login_status() == "Not logged in"; }, 10000));
    EXPECT_EQ(login_button(), "Login on");
    EXPECT_FALSE(edit_page_.enabled(edit_page_ids::community_share));
    EXPECT_EQ(inspect(server_)["sessions"], "[]");
}

// Cancel pressed while the run waits for the login that Start began (the
// login dialog confirmed, the login's reply slow): the page and the edit
// page's controls go back to the logged-out state, and stay there when the
// abandoned login's reply comes.
TEST_F(FinishPageSession, CancelWhileTheLoginStartedByStartRunsLogsOut) {
    ASSERT_TRUE(server_.control(R"({"faults": ["step=login,delay=2"]})"));
    login_dialog* dialog = session_->dialog();
    dialog->set_browser_opener([&](const std::string& address) {
        browser_login_and_open(server_, k_email, k_password, address);
    });
    show_page();
    {
        gui_test::modal_answer answer([&](wxDialog* shown) {
            ASSERT_EQ(shown, dialog);
            wxHyperlinkEvent link(dialog->login_link(), dialog->login_link()->GetId(),
                                  dialog->login_link()->GetURL());
            dialog->login_link()->HandleWindowEvent(link);
            gui_test::click(dialog->ok_button());
        });
        press_start();
        EXPECT_EQ(answer.shown(), 1);
    }
    EXPECT_EQ(page_->start_button()->GetLabel(), "Cancel");
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return session_->login().login_state() == LOGIN_STATE_FORM; }, 10000));
    EXPECT_EQ(login_status(), "Logging in");
    EXPECT_EQ(login_button(), "... off");

    box_answers boxes;
    press_start(); // Cancel
    EXPECT_EQ(page_->start_button()->GetLabel(), "Start");
    EXPECT_TRUE(page_->start_button()->IsEnabled());
    EXPECT_EQ(login_status(), "Not logged in");
    EXPECT_EQ(login_button(), "Login on");
    gui_test::pump_until([] { return false; }, 2500); // the login's reply has come meanwhile
    EXPECT_EQ(login_status(), "Not logged in");
    EXPECT_EQ(login_button(), "Login on");
    EXPECT_FALSE(session_->is_logged_in());
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_EQ(inspect(server_).count("upload_keys.0.identifier"), 0u);
    EXPECT_EQ(page_->run()->tasks_remaining(), 1);
}

} // namespace
