// Tiles and the tile panel: the grid, scrolling, marking, the delete
// question and the external player.
#include "camera_gui.h"
#include "standard_folders.h"
#include "thumbnail.h"
#include "thumbnail_panel.h"
#include "video_entry.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <wx/frame.h>
#include <wx/weakref.h>

namespace fs = std::filesystem;

namespace {

// Each test runs in a real, shown frame, because tiles need a parent window and their
// EVT_THUMB_SEL reports travel up to it. Tests build tiles through entry() and panel(), drive them
// with clicks and scroll events, then compare positions or the reports collected in events_. The
// tiles hold plain pointers to entries owned by entries_, so TearDown destroys the windows first,
// while the entries still exist.
class ThumbnailsTest : public testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "tiles", wxDefaultPosition, wxSize(900, 400));
        // The size given to the constructor includes the frame's decorations; this makes the
        // inside 900 wide, enough for the 865-pixel panel.
        frame_->SetClientSize(900, 400);
        frame_->Show();
        // What the tests need is copied out, since the event does not outlive the handler. A
        // handler bound later by a test runs before this one and must call Skip() for the event to
        // be recorded here.
        frame_->Bind(EVT_THUMB_SEL, [this](thumb_sel_event& e) {
            events_.push_back({e.GetId(), e.kind(), e.GetString().utf8_string()});
        });
    }
    void TearDown() override {
        // A top-level window is deleted only when the event loop gets to it, so the pump must
        // follow, before the entries go.
        frame_->Destroy();
        gui_test::pump();
        // This is done here, not at the end of the test that sets it, since TearDown runs even
        // after a failed ASSERT.
        set_program_folder_override("");
    }

    // The returned pointer is borrowed. It stays valid when entries_ grows, because the vector
    // moves the unique_ptrs and not the entries they own.
    video_entry* entry(const std::string& path, double ms = 3000) {
        auto e = std::make_unique<video_entry>();
        e->set_movie_path(path);
        e->set_duration_ms(ms);
        auto still = std::make_unique<rgb_image>();
        still->width = 16;
        still->height = 12;
        // Three bytes a pixel: 16 * 12 * 3 = 576 bytes, all 200, an even light grey.
        still->pixels.assign(16 * 12 * 3, 200);
        e->set_thumbnail(std::move(still));
        entries_.push_back(std::move(e));
        return entries_.back().get();
    }

    // Tile i gets the identifier 6999 + i, so the second tile is 7000. The frame owns the panel,
    // and nothing here deletes it.
    thumbnail_panel* panel(int tiles) {
        auto* p = new thumbnail_panel(frame_, wxID_ANY, wxPoint(0, 0), wxSize(865, 230), 4);
        for (int i = 0; i < tiles; ++i)
            p->add_tile(entry("/nowhere/" + std::to_string(i) + ".trm"), 6999 + i);
        // Tests read positions at once, so the tiles are laid out and pending events handled
        // before the panel is returned.
        p->relayout();
        gui_test::pump();
        return p;
    }

    struct seen {
        int id;
        int kind;
        std::string path;
    };
    wxFrame* frame_ = nullptr;
    std::vector<std::unique_ptr<video_entry>> entries_;
    std::vector<seen> events_;
};

} // namespace

TEST_F(ThumbnailsTest, FourTilesARowAndThirtyPixelsBetweenRows) {
    thumbnail_panel* p = panel(5);
    // An ASSERT, because the lines below index up to tile 4.
    ASSERT_EQ(p->tiles().size(), 5u);
    const thumbnail* first = p->tiles()[0];
    EXPECT_EQ(first->GetSize(), wxSize(140, 100));
    EXPECT_EQ(first->GetName(), "panel");
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(p->tiles()[size_t(i)]->GetPosition().y, first->GetPosition().y);
        EXPECT_GT(p->tiles()[size_t(i)]->GetPosition().x,
                  p->tiles()[size_t(i) - 1]->GetPosition().x);
    }
    const thumbnail* fifth = p->tiles()[4];
    EXPECT_EQ(fifth->GetPosition().x, first->GetPosition().x);
    // One row down is the tile's height plus the gap: 100 + 30 = 130 pixels.
    EXPECT_EQ(fifth->GetPosition().y, first->GetPosition().y + 100 + 30);
    // The label under the still is the entry's length and size.
    EXPECT_EQ(first->label_text(), "00:00:03 - Unknown size");
}

TEST_F(ThumbnailsTest, KeptStillFillsThePictureArea) {
    // A still at the size the catalogue keeps (twice the picture area): left
    // half red, right half blue.
    video_entry* e = entry("/nowhere/kept.trm");
    // Replaces the small grey still that entry() has set.
    auto still = std::make_unique<rgb_image>();
    still->width = THUMBNAIL_STILL_WIDTH;
    still->height = THUMBNAIL_STILL_HEIGHT;
    for (int y = 0; y < still->height; ++y)
        for (int x = 0; x < still->width; ++x) {
            const bool left = x < still->width / 2;
            // Pixels are appended, so the loops must run row by row and left to right for the
            // colours to land in their places.
            still->pixels.insert(still->pixels.end(),
                                 {uint8_t(left ? 220 : 20), 20, uint8_t(left ? 20 : 220)});
        }
    e->set_thumbnail(std::move(still));
    auto* tile = new thumbnail(frame_, wxID_ANY, e);
    tile->SetPosition(wxPoint(0, 0));
    const auto colour_at = [](const wxImage& img, int x, int y) {
        return wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
    };
    // Each channel may be off by 30: a red of 220 accepts 190 to 250, far from the 20 of the blue
    // half.
    const auto near = [](const wxColour& a, const wxColour& b) {
        return std::abs(a.Red() - b.Red()) <= 30 && std::abs(a.Green() - b.Green()) <= 30 &&
               std::abs(a.Blue() - b.Blue()) <= 30;
    };
    const wxColour red(220, 20, 20), blue(20, 20, 220);
    // Drawn at (3, 3) over 134 x 79: the halves meet in the middle, the
    // last column and row of the area are the still's.
    const int mid = 3 + THUMBNAIL_DRAWN_WIDTH / 2;
    // For an area of 134 x 79 this gives mid 70, right 136 and bottom 81.
    const int right = 3 + THUMBNAIL_DRAWN_WIDTH - 1, bottom = 3 + THUMBNAIL_DRAWN_HEIGHT - 1;
    // Waits until both halves are on the screen. After a timeout the last picture comes back all
    // the same, so the checks below then fail on what was really shown.
    const wxImage img = gui_test::capture_until(tile, [&](const wxImage& shot) {
        return near(colour_at(shot, 6, 40), red) && near(colour_at(shot, right - 3, 40), blue);
    });
    // The top of the still lies under the band with the recording's name.
    const int below_name = 3 + 15 + 3;
    EXPECT_TRUE(near(colour_at(img, 6, below_name), red));
    EXPECT_TRUE(near(colour_at(img, mid - 3, bottom - 3), red));
    EXPECT_TRUE(near(colour_at(img, mid + 3, below_name), blue));
    // The same column is plain red lower down, so a red value under 160 here can only come from
    // the band.
    EXPECT_LT(colour_at(img, 6, 6).Red(), red.Red() - 60); // darkened by the band
    EXPECT_TRUE(near(colour_at(img, right - 3, bottom - 3), blue));
    // Below the picture area: the tile's background, not the still.
    EXPECT_FALSE(near(colour_at(img, right - 3, bottom + 8), blue));
}

TEST_F(ThumbnailsTest, ScrollingMovesEveryTileAndKeepsToTheRange) {
    thumbnail_panel* p = panel(12); // three rows: 360 pixels in a 230-pixel panel
    const int range = p->scroll_range();
    // The wheel steps below must reach 100 without being stopped by the end of the range.
    ASSERT_GT(range, 100);
    const int y0 = p->tiles()[0]->GetPosition().y;
    const int y8 = p->tiles()[8]->GetPosition().y;

    p->line_up(); // at 0 stays at 0
    EXPECT_EQ(p->scroll_position(), 0);
    p->line_down();
    EXPECT_EQ(p->scroll_position(), 50);
    // Scrolling moves the child windows themselves: 50 further down puts every tile 50 higher in
    // the panel.
    EXPECT_EQ(p->tiles()[0]->GetPosition().y, y0 - 50);
    EXPECT_EQ(p->tiles()[8]->GetPosition().y, y8 - 50);
    for (int i = 0; i < 10; ++i)
        p->line_down();
    // Eleven steps of 50 ask for 550 in all, more than the range allows, so the position is held
    // at its last value.
    EXPECT_EQ(p->scroll_position(), range - 1); // the end stops at range - 1
    EXPECT_EQ(p->tiles()[0]->GetPosition().y, y0 - (range - 1));
    p->drag_to(20);
    EXPECT_EQ(p->scroll_position(), 20);
    EXPECT_EQ(p->tiles()[8]->GetPosition().y, y8 - 20);

    // The scroll bar's events do the same, and so does a notch of the wheel.
    wxScrollWinEvent up(wxEVT_SCROLLWIN_LINEUP, 0, wxVERTICAL);
    // From 20, a step of 50 up would give -30; the position stops at 0.
    p->HandleWindowEvent(up);
    EXPECT_EQ(p->scroll_position(), 0);
    // A page moves the panel by the same 50 pixels as a line.
    wxScrollWinEvent down(wxEVT_SCROLLWIN_PAGEDOWN, 0, wxVERTICAL);
    p->HandleWindowEvent(down);
    EXPECT_EQ(p->scroll_position(), 50);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    // One whole notch (120 of 120) downwards. It scrolls 50, from 50 to 100, and the 3 lines per
    // action do not multiply that.
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    p->HandleWindowEvent(wheel);
    EXPECT_EQ(p->scroll_position(), 100);
    EXPECT_EQ(p->tiles()[0]->GetPosition().y, y0 - 100);
    wheel.m_wheelRotation = 240; // two notches up
    p->HandleWindowEvent(wheel);
    EXPECT_EQ(p->scroll_position(), 0);
    EXPECT_EQ(p->tiles()[0]->GetPosition().y, y0);
    // A sideways wheel leaves the tiles alone.
    wheel.m_wheelAxis = wxMOUSE_WHEEL_HORIZONTAL;
    // Turned downwards on purpose: at position 0 an upward turn would change nothing even if the
    // axis were ignored.
    wheel.m_wheelRotation = -120;
    p->HandleWindowEvent(wheel);
    EXPECT_EQ(p->scroll_position(), 0);
    // Leaves the top, so that the return to 0 below is the work of relayout().
    p->line_down();

    // Relayout goes back to the top.
    p->relayout();
    EXPECT_EQ(p->scroll_position(), 0);
    EXPECT_EQ(p->tiles()[0]->GetPosition().y, y0);
}

TEST_F(ThumbnailsTest, TheWheelLeavesAPanelWithEveryTileInViewAlone) {
    thumbnail_panel* p = panel(8); // two rows fill the 230 pixels exactly
    const int y0 = p->tiles()[0]->GetPosition().y;
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    // Sent to a tile as well as to the panel, since the wheel event goes to the window under the
    // pointer, which is usually a tile.
    p->tiles()[3]->GetEventHandler()->ProcessEvent(wheel);
    p->HandleWindowEvent(wheel);
    EXPECT_EQ(p->scroll_position(), 0);
    EXPECT_EQ(p->tiles()[0]->GetPosition().y, y0);
}

TEST_F(ThumbnailsTest, ClickingMarksAndUnmarksAndTellsThePage) {
    thumbnail_panel* p = panel(2);
    thumbnail* t = p->tiles()[1];
    // The middle of a 140 x 100 tile, well outside the delete zone.
    t->click_at(70, 50);
    EXPECT_TRUE(t->marked());
    gui_test::pump(); // the report is posted
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].id, 7000);
    EXPECT_EQ(events_[0].kind, thumb_sel_event::kind_toggled);
    EXPECT_EQ(events_[0].path, "/nowhere/1.trm");
    t->click_at(70, 50);
    EXPECT_FALSE(t->marked());
    gui_test::pump();
    EXPECT_EQ(events_.size(), 2u);

    // sync_marks shows the entries' flags without reports.
    t->entry()->set_marked(true);
    // Marks are read from the entries: only the second entry has been marked, so the first tile
    // must stay unmarked.
    p->sync_marks();
    // Lets any report posted by mistake arrive before the count is checked.
    gui_test::pump();
    EXPECT_TRUE(t->marked());
    EXPECT_FALSE(p->tiles()[0]->marked());
    EXPECT_EQ(events_.size(), 2u);
}

TEST_F(ThumbnailsTest, DeleteZoneAsksFirst) {
    // The zone is 33 pixels wide and 32 high from the tile's corner: x 0 to 32, y 0 to 31.
    EXPECT_TRUE(thumbnail::in_delete_zone(0, 0));
    EXPECT_TRUE(thumbnail::in_delete_zone(32, 31));
    EXPECT_FALSE(thumbnail::in_delete_zone(33, 0));
    EXPECT_FALSE(thumbnail::in_delete_zone(0, 32));

    thumbnail_panel* p = panel(1);
    thumbnail* t = p->tiles()[0];
    t->pointer_entered();
    EXPECT_TRUE(t->pointer_over());
    {
        // The script must be in place before the click, because click_at() returns only after the
        // question has been answered.
        camera_gui::box_script boxes;
        boxes.add("Are you sure you want to delete this video?", wxID_NO);
        t->click_at(10, 10);
        EXPECT_TRUE(boxes.finished());
    }
    // An unwanted report could still be queued, so the list counts as empty only after a pump.
    gui_test::pump();
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(t->pointer_over()); // the orange frame goes
    EXPECT_FALSE(t->marked());

    {
        camera_gui::box_script boxes;
        boxes.add("Are you sure you want to delete this video?", wxID_YES);
        t->click_at(10, 10);
        // Reported before the click returns.
        ASSERT_EQ(events_.size(), 1u);
        // The fixture's handler only records the request. Taking the tile away is left to whoever
        // handles the event, as the next test does.
        EXPECT_EQ(events_[0].kind, thumb_sel_event::kind_delete);
        EXPECT_EQ(events_[0].id, 6999);
    }
}

TEST_F(ThumbnailsTest, RemovingATileFromItsOwnHandlerIsSafe) {
    thumbnail_panel* p = panel(3);
    // The weak reference turns null when the window is deleted, which makes the moment of deletion
    // visible to the test.
    wxWeakRef<thumbnail> second = p->tiles()[1];
    // Runs inside the tile's own click_at(), so the tile object must outlive remove_tile() until
    // that call has returned.
    frame_->Bind(EVT_THUMB_SEL, [p](thumb_sel_event& e) {
        if (e.kind() == thumb_sel_event::kind_delete) {
            p->remove_tile(e.GetId());
            p->relayout();
        }
        // Passes the event on to the fixture's handler.
        e.Skip();
    });
    camera_gui::box_script boxes;
    boxes.add("delete", wxID_YES);
    second->click_at(5, 5);
    // The list shrinks at once, while the window itself is deleted later by the event loop.
    EXPECT_EQ(p->tiles().size(), 2u);
    EXPECT_EQ(p->find_tile(7000), nullptr);
    gui_test::pump();
    EXPECT_FALSE(second); // gone once the event loop ran
    // The x is the tile's own, so what is checked is y 0: the former third tile has moved up in
    // the list and sits in the first row.
    EXPECT_EQ(p->tiles()[1]->GetPosition(), wxPoint(p->tiles()[1]->GetPosition().x, 0));

    p->clear_tiles();
    EXPECT_TRUE(p->tiles().empty());
    EXPECT_EQ(p->scroll_position(), 0);
}

TEST_F(ThumbnailsTest, RemovingAMissingTileIsFatal) {
    thumbnail_panel* p = panel(1);
    // The statement runs in a child process, which is expected to die with this text on its
    // standard error; the panel in this process is untouched.
    EXPECT_DEATH(p->remove_tile(7777), "Exception 3 occurred at src/thumbnail_panel");
}

TEST_F(ThumbnailsTest, DoubleClickPlaysWithTheExternalPlayer) {
    gui_test::temp_folder program;
    set_program_folder_override(program.path());
    // A space and quotes in the name would show up any splitting or unquoting of the path on its
    // way to the player. The movie itself is never created.
    const std::string movie = program.file("ride \"one\".trm");
    thumbnail_panel* p = panel(0);
    thumbnail* t = p->add_tile(entry(movie), 6999);

    {
        camera_gui::box_script boxes;
        boxes.add("Trevalon Video Player is not installed", wxID_OK);
        t->double_click_at(50, 50);
        EXPECT_TRUE(boxes.finished());
    }

    // A player that is there but cannot be started.
    const std::string player = program.file("trplay");
    // The file exists but its mode 0644 has no execute bit, so this reaches the launch failure and
    // not the "not installed" message.
    camera_gui::write_file(player, "#!/bin/sh\n");
    ::chmod(player.c_str(), 0644);
    {
        camera_gui::box_script boxes;
        boxes.add("Problem launching Trevalon Video Player", wxID_OK);
        t->double_click_at(50, 50);
        EXPECT_TRUE(boxes.finished());
    }

    // The real thing gets the movie's path as one argument, quotes and all.
    const std::string out = program.file("played");
    // The script writes its argument count and first argument, so a path split at the space would
    // give a count other than 1.
    camera_gui::write_file(player, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + out + "'\n");
    ::chmod(player.c_str(), 0755);
    t->double_click_at(140 - 24, 23); // the top-right corner does not play
    t->double_click_at(50, 50);
    // The player is a separate process, and its shell creates the output file before printf fills
    // it, hence the wait for a size above 0.
    ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(out) && fs::file_size(out) > 0; }));
    EXPECT_EQ(camera_gui::read_file(out), "1|" + movie);
}
