// The preview player window and its trim bar, with real recordings from
// make-recording, on the test display (sound to SDL's dummy driver).
#include "cut_position_select.h"
#include "gui_test.h"
#include "run_program.h"
#include "video_player.h"
#include "zuro.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

using gui_test::pump_until;

// Runs the make-recording program and reports whether it exited with 0. The entries of more go
// after the fixed arguments, so {"--no-track"} ends the command line.
bool make_recording(const std::string& out, int seconds, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {out, "--seconds", std::to_string(seconds), "--size", "small"};
    args.insert(args.end(), more.begin(), more.end());
    return run_program(std::string(TREVALON_PROGRAM_DIR) + "/make-recording", args).status == 0;
}

// A mouse event on the trim bar as the toolkit sends it.
void mouse(wxWindow* window, wxEventType type, int x, int y, bool left_down) {
    // Position and button state are filled in by hand because no real pointer is involved.
    // HandleWindowEvent runs the handlers before it returns, so a test can read the bar's values
    // right after the call.
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = left_down;
    event.SetEventObject(window);
    window->HandleWindowEvent(event);
}

// Drags a marker of the bar from its centre to x.
void drag(cut_position_select* bar, cut_position_select::marker which, int to_x) {
    // The rectangle is read once, before the press, because the marker may move during the drag.
    // There is a single motion straight to to_x, so the bar sees no values in between: a refused
    // target leaves the marker where it began, not at the nearest allowed place.
    const wxRect r = bar->marker_rect(which);
    const int y = r.y + r.height / 2;
    mouse(bar, wxEVT_LEFT_DOWN, r.x + r.width / 2, y, true);
    mouse(bar, wxEVT_MOTION, to_x, y, true);
    mouse(bar, wxEVT_LEFT_UP, to_x, y, false);
}

// Fixture with a player of 436 x 296 on a panel in a real, shown frame. Opening, playing and
// seeking finish while events run, so the tests poll the engine or the buttons with pump_until,
// and read the screen itself where the drawn result matters.
class VideoPlayer : public testing::Test {
protected:
    void SetUp() override {
        // Set before a player exists, because SDL looks at this variable when its audio starts.
        // The 1 replaces a value already in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SetUp runs for each test, but zuro_run is called only while the gate is still closed.
        if (!zuro_gate_open())
            zuro_run();
        frame_ = new wxFrame(nullptr, wxID_ANY, "player test", wxPoint(0, 0), wxSize(500, 400));
        // A page-like parent: a frame would stretch its only child.
        auto* page = new wxPanel(frame_);
        player_ = new video_player(page, wxID_ANY, wxPoint(2, 2), wxSize(436, 296));
        frame_->Show();
        gui_test::pump();
    }
    void TearDown() override {
        // Destroying the frame takes the panel and the player with it; the pump lets the delayed
        // deletion happen before the next test.
        frame_->Destroy();
        gui_test::pump();
    }

    // Waits up to 20 seconds for a picture within 40 ms of the wanted time. The check for a
    // negative time is needed near the start: -1 is within 40 of 0 and would otherwise pass as the
    // first picture.
    bool shown_near(double ms) {
        return pump_until(
            [&] {
                const double shown = player_->engine().shown_ms();
                return shown >= 0 && std::fabs(shown - ms) < 40;
            },
            20000);
    }

    // The colour at the middle of the picture as the screen shows it, once
    // pending repaints are done (a playing picture never stands still, so
    // this does not wait for the screen to settle).
    wxColour picture_centre() {
        // Four rounds of events and a 40 ms sleep give repaints at least 160 ms to reach the
        // screen.
        for (int i = 0; i < 4; ++i) {
            gui_test::pump();
            wxMilliSleep(40);
        }
        const wxSize picture = player_->picture_size();
        // The middle is worked out in the player's client coordinates and then turned into screen
        // coordinates, since read_screen is given a place on the screen. One pixel is enough.
        const wxPoint centre =
            player_->ClientToScreen(wxPoint(picture.GetWidth() / 2, picture.GetHeight() / 2));
        const wxImage image = gui_test::read_screen(wxRect(centre, wxSize(1, 1)));
        return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
    }

    gui_test::temp_folder dir_;
    wxFrame* frame_ = nullptr;
    video_player* player_ = nullptr;
};

TEST_F(VideoPlayer, LayoutFollowsThePanelHeight) {
    // 296 pixels high: a bar of 41, buttons of 26, the picture above.
    EXPECT_EQ(video_player::bar_height(296), 41);
    EXPECT_EQ(video_player::button_size(296), 26);
    // The picture keeps the full width and gets 296 - 3 - 41 = 252 pixels of height. The bar
    // starts at 296 - 41 = 255, so three pixels belong to neither.
    EXPECT_EQ(player_->picture_size(), wxSize(436, 296 - 3 - 41));
    EXPECT_EQ(player_->play_button()->GetSize(), wxSize(26, 26));
    EXPECT_EQ(player_->play_button()->GetId(), 10999);
    EXPECT_EQ(player_->pause_button()->GetId(), 11000);
    EXPECT_EQ(player_->close_button(), nullptr) << "no close button without style flag 8";
    EXPECT_EQ(player_->trim_bar()->GetId(), 30001);
    EXPECT_EQ(player_->trim_bar()->GetSize().GetHeight(), 41);
    EXPECT_EQ(player_->trim_bar()->GetPosition().y, 296 - 41);
    EXPECT_EQ(player_->GetBackgroundColour(), wxColour(227, 128, 0));

    auto* with_close =
        new video_player(player_->GetParent(), wxID_ANY, wxPoint(0, 0), wxSize(300, 200), 8);
    // Fatal on null, because the next lines use the pointer.
    ASSERT_NE(with_close->close_button(), nullptr);
    EXPECT_EQ(with_close->close_button()->GetId(), 11001);
    EXPECT_EQ(with_close->close_button()->GetSize(), wxSize(18, 18));
    with_close->Destroy();
}

TEST_F(VideoPlayer, OpensPausedWithThePlayButtonAndPlaysToTheEnd) {
    const std::string movie = dir_.file("clip.mov");
    ASSERT_TRUE(make_recording(movie, 1));
    ASSERT_TRUE(player_->open(movie));
    ASSERT_TRUE(shown_near(0));
    EXPECT_TRUE(player_->paused());
    EXPECT_TRUE(player_->play_button()->IsShown());
    EXPECT_FALSE(player_->pause_button()->IsShown());
    EXPECT_EQ(player_->trim_bar()->right_label(), "00:00:01");

    gui_test::click(dynamic_cast<wxButton*>(player_->play_button()));
    // The buttons are swapped while events run, not inside the click, so the change is waited for.
    ASSERT_TRUE(pump_until([&] { return player_->pause_button()->IsShown(); }));
    EXPECT_FALSE(player_->play_button()->IsShown());
    // Nobody pauses here: the one-second recording has to reach its end and pause by itself within
    // 20 seconds.
    ASSERT_TRUE(pump_until([&] { return player_->paused(); }, 20000));
    ASSERT_TRUE(shown_near(0)) << "back at the start";
    ASSERT_TRUE(pump_until([&] { return player_->play_button()->IsShown(); }));
    EXPECT_FALSE(player_->pause_button()->IsShown());
}

// A skin for the test recordings' size (160 x 120): a box of one colour
// over the middle of the picture.
std::string box_skin(const gui_test::temp_folder& dir, const std::string& name,
                     const wxColour& colour) {
    // Writes a skin folder with the picture and the layout naming it, and returns its path. The
    // box covers x 40 to 120 and y 30 to 90 of the 160 x 120 picture, so the centre at (80, 60),
    // which picture_centre reads, lies well inside it.
    const std::string folder = dir.file(name);
    wxMkdir(folder);
    wxImage box(80, 60);
    box.SetRGB(wxRect(0, 0, 80, 60), colour.Red(), colour.Green(), colour.Blue());
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_TRUE(box.SaveFile(folder + "/box.png", wxBITMAP_TYPE_PNG));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a player can read it.
    std::ofstream(folder + "/layout.xml")
        << "<?xml version=\"1.0\" encoding=\"ascii\"?>\n"
           "<trskin><skin width=\"160\" height=\"120\">"
           "<image_widget x=\"40\" y=\"30\" bitmap=\"box.png\"/></skin></trskin>";
    return folder;
}

// Limits instead of exact values leave room for small shifts when the picture is scaled and shown.
bool reddish(const wxColour& c) {
    return c.Red() > 200 && c.Green() < 70 && c.Blue() < 70;
}

TEST_F(VideoPlayer, TheSkinIsDrawnOntoThePicturePausedAndPlaying) {
    const std::string movie = dir_.file("skin.trm");
    ASSERT_TRUE(make_recording(movie, 5));
    player_->enable_overlay();
    player_->set_overlay(box_skin(dir_, "red", wxColour(255, 0, 0)), overlay_options());
    ASSERT_TRUE(player_->open(movie));
    ASSERT_TRUE(shown_near(0));
    EXPECT_TRUE(player_->showing_overlay());
    EXPECT_FALSE(player_->showing_no_track_line());
    // The first picture being shown by the engine does not mean the screen has it yet, so the
    // colour is polled.
    EXPECT_TRUE(pump_until([&] { return reddish(picture_centre()); }));

    player_->play();
    // A time beyond 300 ms proves that playback has left the first picture. The recording lasts 5
    // seconds, so it is still running while picture_centre takes its time.
    ASSERT_TRUE(pump_until([&] { return player_->engine().shown_ms() > 300; }, 20000));
    EXPECT_TRUE(reddish(picture_centre())) << "playing, the widgets draw on every picture";
    player_->pause();

    // Another skin shows on the paused picture at once.
    const int64_t before = player_->engine().pictures_shown();
    player_->set_overlay(box_skin(dir_, "green", wxColour(0, 255, 0)), overlay_options());
    ASSERT_TRUE(pump_until([&] { return player_->engine().pictures_shown() > before; }, 20000));
    EXPECT_TRUE(pump_until([&] {
        const wxColour c = picture_centre();
        return c.Green() > 200 && c.Red() < 70;
    }));

    // No skin: the plain picture.
    player_->set_overlay(std::string(), overlay_options());
    EXPECT_FALSE(player_->showing_overlay());
    // Only the absence of green is tested, as the recording's own colour at this spot is not fixed
    // by the test.
    EXPECT_TRUE(pump_until([&] {
        const wxColour c = picture_centre();
        return !(c.Green() > 200 && c.Red() < 70);
    }));
}

TEST_F(VideoPlayer, ARecordingWithoutATrackSaysSoOverThePicture) {
    const std::string movie = dir_.file("bare.trm");
    ASSERT_TRUE(make_recording(movie, 2, {"--no-track"}));
    player_->enable_overlay();
    player_->set_overlay(box_skin(dir_, "red", wxColour(255, 0, 0)), overlay_options());
    ASSERT_TRUE(player_->open(movie));
    ASSERT_TRUE(shown_near(0));
    EXPECT_TRUE(player_->showing_no_track_line());
    EXPECT_TRUE(player_->showing_overlay()) << "the skin without values";
    // On the screen: a dark band along the picture's bottom edge with
    // light letters in it.
    const wxSize picture = player_->picture_size();
    // Counts nearly black and nearly white pixels in the lowest 18 rows of the picture. A pixel's
    // three channels add up to at most 765: below 30 is dark, above 600 is light, and a comparison
    // adds 1 or 0.
    auto band_letters = [&](const wxImage& shot) {
        int dark = 0, light = 0;
        for (int y = picture.GetHeight() - 18; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) {
                const int v = shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y);
                dark += v < 30;
                light += v > 600;
            }
        return std::make_pair(dark, light);
    };
    // Captures until the band is there. With a picture 436 wide the dark pixels must exceed 436 *
    // 8 = 3488 of the band's 7848, which leaves room for letters and soft edges.
    const wxImage shot = gui_test::capture_until(player_, [&](const wxImage& s) {
        const auto [dark, light] = band_letters(s);
        return dark > picture.GetWidth() * 8 && light > 40;
    });
    gui_test::save_capture(wxBitmap(shot), "player-no-track");
    // Counted again on the returned shot, so that a failure prints both numbers.
    const auto [dark, light] = band_letters(shot);
    EXPECT_GT(dark, picture.GetWidth() * 8);
    EXPECT_GT(light, 40);

    // A recording with a track: no line.
    const std::string tracked = dir_.file("tracked.trm");
    ASSERT_TRUE(make_recording(tracked, 2));
    // The same player opens a second recording, so this also checks that the line from the first
    // one goes away.
    ASSERT_TRUE(player_->open(tracked));
    ASSERT_TRUE(shown_near(0));
    EXPECT_FALSE(player_->showing_no_track_line());
}

TEST_F(VideoPlayer, TrimEditingPausesAndDisablesTheButtons) {
    const std::string movie = dir_.file("trim.mov");
    ASSERT_TRUE(make_recording(movie, 3));
    ASSERT_TRUE(player_->open(movie));
    player_->play();
    // Playing must really have begun, or the pause expected below would prove nothing.
    ASSERT_TRUE(pump_until([&] { return !player_->paused(); }));
    player_->set_trim_editing(true);
    // No pumping in between: the pause, the bar's mode and the disabled buttons have to be in
    // place when set_trim_editing returns.
    EXPECT_TRUE(player_->paused());
    EXPECT_TRUE(player_->trim_bar()->editing());
    EXPECT_FALSE(player_->play_button()->IsEnabled());
    EXPECT_FALSE(player_->pause_button()->IsEnabled());
    // The button is disabled, but code can still call play directly; that call must be ignored
    // too.
    player_->play();
    EXPECT_TRUE(player_->paused()) << "no playing while the trim is edited";

    player_->set_trim_editing(false);
    EXPECT_FALSE(player_->trim_bar()->editing());
    EXPECT_TRUE(player_->play_button()->IsEnabled());
    EXPECT_TRUE(player_->pause_button()->IsEnabled());
}

TEST_F(VideoPlayer, DraggingThePositionMarkerSeeks) {
    const std::string movie = dir_.file("drag.trm");
    ASSERT_TRUE(make_recording(movie, 3));
    ASSERT_TRUE(player_->open(movie));
    ASSERT_TRUE(shown_near(0));
    cut_position_select* bar = player_->trim_bar();
    drag(bar, cut_position_select::marker::position, bar->x_of(50));
    // Checked at once, this is the value set by the drag itself. The later wait checks the value
    // again after the engine has shown the new picture and the bar follows that.
    EXPECT_NEAR(bar->position(), 50, 1);
    // Half of the three-second recording is about 1500 ms.
    ASSERT_TRUE(shown_near(player_->duration_ms() / 2));
    EXPECT_TRUE(pump_until([&] { return std::fabs(bar->position() - 50) < 2; }))
        << "the bar follows the picture";
    EXPECT_TRUE(player_->paused());
    // Whole seconds only: about 1.5 seconds reads as 00:00:01, not rounded up.
    ASSERT_TRUE(pump_until([&] { return bar->time_label() == "00:00:01"; }));
}

TEST_F(VideoPlayer, AMissingMovieLeavesThePlayerEmpty) {
    EXPECT_FALSE(player_->open(dir_.file("nothing.mov")));
    EXPECT_FALSE(player_->engine().is_open());
    gui_test::pump();
    EXPECT_FALSE(player_->showing_overlay());
    // With no movie open, play has nothing to start and the player stays paused.
    player_->play();
    EXPECT_TRUE(player_->paused());
}

// The trim bar's rules for dragged markers.
class TrimBar : public testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "trim bar", wxPoint(0, 0), wxSize(500, 100));
        auto* parent = new wxPanel(frame_);
        bar_ = new cut_position_select(parent, 30001, wxPoint(0, 0), wxSize(480, 41));
        frame_->Show();
        // The bar's events are command events, which travel up through the panel, so the frame can
        // count them.
        frame_->Bind(EVT_CUT_START_MOVED, [this](wxCommandEvent& e) {
            ++starts_;
            EXPECT_EQ(e.GetId(), 30001);
        });
        frame_->Bind(EVT_CUT_END_MOVED, [this](wxCommandEvent&) { ++ends_; });
        frame_->Bind(EVT_CUT_POSITION_MOVED, [this](wxCommandEvent&) { ++positions_; });
        gui_test::pump();
    }
    void TearDown() override {
        frame_->Destroy();
        gui_test::pump();
    }

    wxFrame* frame_ = nullptr;
    cut_position_select* bar_ = nullptr;
    int starts_ = 0, ends_ = 0, positions_ = 0;
};

TEST(CutPositionModel, DraggedValuesKeepTheRules) {
    // One drag and the state expected after it: whether the value was taken, then start, end and
    // position. A refused value must leave all three as they were.
    struct step {
        const char* what;
        double value;
        bool taken;
        double start, end, position;
    };
    // Start 20, end 60, minimum distance 5.
    const step steps[] = {
        {"start", -1, false, 20, 60, 0},       {"start", 0, true, 0, 60, 0},
        {"start", 55, true, 55, 60, 0},        {"start", 55.1, false, 55, 60, 0},
        {"start", 60, false, 55, 60, 0},       {"end", 59, false, 55, 60, 0},
        {"end", 65, true, 55, 65, 0},          {"end", 59.9, false, 55, 65, 0},
        {"end", 100, true, 55, 100, 0},        {"end", 100.5, false, 55, 100, 0},
        {"position", 30, true, 55, 100, 30},   {"position", 120, true, 55, 100, 100},
        {"position", -3, false, 55, 100, 100},
    };
    cut_position_model model;
    model.set_start_end(20, 60);
    model.set_min_distance(5);
    // One model goes through all rows, so each row starts from the state the row before left, and
    // their order matters. Start 55 against end 60 is exactly the minimum distance of 5 and is
    // taken; 55.1 leaves 4.9 and is refused. A position above 100 is cut to 100, while an end of
    // 100.5 is refused, and a position may lie before the start.
    for (const step& s : steps) {
        const std::string what = s.what;
        // A name other than start or end counts as position.
        const bool taken = what == "start" ? model.drag_start(s.value)
                           : what == "end" ? model.drag_end(s.value)
                                           : model.drag_position(s.value);
        EXPECT_EQ(taken, s.taken) << what << " " << s.value;
        EXPECT_EQ(model.start(), s.start) << what << " " << s.value;
        EXPECT_EQ(model.end(), s.end) << what << " " << s.value;
        EXPECT_EQ(model.position(), s.position) << what << " " << s.value;
    }
}

TEST(FormatHms, WholeHoursMinutesAndSeconds) {
    EXPECT_EQ(format_hms(0), "00:00:00");
    // Negative times show as zero.
    EXPECT_EQ(format_hms(-5000), "00:00:00");
    EXPECT_EQ(format_hms(999), "00:00:00");
    // Fractions are dropped: 61500 ms is 61 whole seconds, one minute and one second.
    EXPECT_EQ(format_hms(61500), "00:01:01");
    EXPECT_EQ(format_hms(90 * 60 * 1000), "01:30:00");
    // Hours do not wrap round and may take three digits.
    EXPECT_EQ(format_hms(int64_t(100) * 3600 * 1000 + 1000), "100:00:01");
}

TEST_F(TrimBar, MarkersAreDraggedOnlyInTheirMode) {
    bar_->set_start_end(10, 90);
    bar_->set_position(50);
    // The bar is 480 wide with 40 pixels free at each end, which leaves 400 for 0 to 100. One
    // percent is 4 pixels, so 25 lies at 40 + 100 = 140.
    EXPECT_EQ(bar_->bar_width(), 400);
    EXPECT_EQ(bar_->x_of(0), 40);
    EXPECT_EQ(bar_->x_of(100), 440);

    // Outside trim editing only the position moves.
    drag(bar_, cut_position_select::marker::start, bar_->x_of(30));
    EXPECT_EQ(bar_->start(), 10);
    drag(bar_, cut_position_select::marker::position, bar_->x_of(25));
    // The counters are read only after a pump, so that notifications still waiting are delivered.
    gui_test::pump();
    EXPECT_NEAR(bar_->position(), 25, 0.5);
    // Press, motion and release together give one event, not one for each step.
    EXPECT_EQ(positions_, 1);
    EXPECT_EQ(bar_->dragging(), cut_position_select::marker::none) << "the release ends the drag";

    // During trim editing the start and end move and the position does not.
    bar_->set_editing(true);
    drag(bar_, cut_position_select::marker::position, bar_->x_of(75));
    EXPECT_NEAR(bar_->position(), 25, 0.5);
    drag(bar_, cut_position_select::marker::start, bar_->x_of(30));
    drag(bar_, cut_position_select::marker::end, bar_->x_of(70));
    gui_test::pump();
    EXPECT_NEAR(bar_->start(), 30, 0.5);
    EXPECT_NEAR(bar_->end(), 70, 0.5);
    // Just one, although the start was dragged twice: the drag outside trim editing sent nothing.
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(positions_, 1);
}

TEST_F(TrimBar, TheStartStopsTheMinimumDistanceBeforeTheEnd) {
    bar_->set_start_end(0, 50);
    bar_->set_min_distance(10);
    bar_->set_editing(true);
    // 45 is only 5 away from the end at 50, and the minimum is 10.
    drag(bar_, cut_position_select::marker::start, bar_->x_of(45));
    EXPECT_EQ(bar_->start(), 0) << "refused: closer than the minimum distance";
    // 40 leaves exactly the minimum distance, which is still allowed.
    drag(bar_, cut_position_select::marker::start, bar_->x_of(40));
    EXPECT_NEAR(bar_->start(), 40, 0.01);
    // The end obeys the same rule against the start now at 40, so 45 is refused.
    drag(bar_, cut_position_select::marker::end, bar_->x_of(45));
    EXPECT_EQ(bar_->end(), 50);
    gui_test::pump();
    // Refused drags send no event: of two start drags only the second counts, and the end drag
    // does not.
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(ends_, 0);
}

} // namespace
