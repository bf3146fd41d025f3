/*
 * Builds the preview panel around one player_engine and keeps its buttons, trim bar and time label
 * in step with it. Clicks and marker drags become engine calls, and a resize runs layout(), which
 * also hands the engine the new picture size. In return the engine reports new pictures and play
 * or pause changes from its own threads; those reports only queue a call with CallAfter, and the
 * queued call reads the engine's state afresh on the GUI thread. on_paint draws whatever picture
 * the engine then holds.
 */
#include "video_player.h"

#include "builtin_images.h"
#include "cut_position_select.h"
#include "stretch_bitmap_button.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>

#include <algorithm>

namespace {

// Built-in pictures of the buttons.
constexpr int k_play_picture = 0;
constexpr int k_pause_picture = 1;
constexpr int k_close_picture = 2;
// Space between the picture and the control bar.
constexpr int k_picture_gap = 3;

} // namespace

video_player::video_player(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           long style)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxCLIP_CHILDREN, "panel"),
      engine_(std::make_unique<player_engine>()) {
    // wxAutoBufferedPaintDC needs this style; on_paint therefore has to fill the whole background
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxColour(227, 128, 0));
    SetForegroundColour(wxColour(151, 151, 151));
    // The default font made the window's own: without one, every paint asks
    // the toolkit's theme for it anew, a playing preview 30 times a second.
    // Set before the children are made, which take the parent's font.
    SetOwnFont(GetFont());

    // A default size carries -1 as its height, in which case the window's actual client height is
    // used.
    const int h = size.GetHeight() > 0 ? size.GetHeight() : GetClientSize().GetHeight();
    const wxSize button(button_size(h), button_size(h));
    play_ = new stretch_bitmap_button(this, play_id, builtin_bitmap(k_play_picture),
                                      wxDefaultPosition, button);
    pause_ = new stretch_bitmap_button(this, pause_id, builtin_bitmap(k_pause_picture),
                                       wxDefaultPosition, button);
    if (style & style_close_button)
        close_ = new stretch_bitmap_button(this, close_id, builtin_bitmap(k_close_picture),
                                           wxDefaultPosition, button);
    trim_bar_ = new cut_position_select(this, cut_position_select::window_id, wxDefaultPosition,
                                        wxSize(std::max(1, size.GetWidth()), bar_height(h)));
    pause_->Hide();

    Bind(wxEVT_PAINT, &video_player::on_paint, this);
    // Bound only after the children exist, because layout() uses the buttons and the trim bar
    // without a null check; only close_ may be null.
    Bind(wxEVT_SIZE, &video_player::on_size, this);
    Bind(wxEVT_BUTTON, &video_player::on_play, this, play_id);
    Bind(wxEVT_BUTTON, &video_player::on_pause, this, pause_id);
    Bind(wxEVT_BUTTON, &video_player::on_close, this, close_id);
    Bind(EVT_CUT_POSITION_MOVED, &video_player::on_position_moved, this,
         cut_position_select::window_id);
    layout();
    engine_->set_view(this);
}

video_player::~video_player() {
    // The engine's threads stop before the window they report to goes.
    engine_->set_view(nullptr);
    // Reset here, not left to member destruction: members go in reverse order, so repaint_posted_,
    // declared after engine_, would be gone while the engine's threads could still report.
    engine_.reset();
}

bool video_player::open(const std::string& path) {
    const bool opened = engine_->open(path);
    // No real second equals -1, so the next update_time_label always writes the label, even for
    // second 0.
    label_second_ = -1;
    trim_bar_->set_position(0);
    trim_bar_->set_time_label("00:00:00");
    trim_bar_->set_right_label(format_hms(static_cast<int64_t>(engine_->duration_ms())));
    update_buttons();
    Refresh(false);
    return opened;
}

void video_player::play() {
    // The disabled button stops clicks only; this test also holds back callers of play() during
    // trim editing.
    if (!trim_editing_)
        engine_->play();
}

void video_player::pause() {
    engine_->pause();
}

void video_player::seek(double ms) {
    engine_->seek(ms);
}

void video_player::set_range(double start_ms, double end_ms) {
    engine_->set_range(start_ms, end_ms);
}

void video_player::set_trim_editing(bool on) {
    trim_editing_ = on;
    trim_bar_->set_editing(on);
    // Leaving trim editing does not resume playback; the user has to press play again.
    if (on)
        engine_->pause();
    play_->Enable(!on);
    pause_->Enable(!on);
    update_buttons();
}

void video_player::enable_overlay() {
    engine_->enable_overlay();
    Refresh(false);
}

void video_player::set_overlay(const std::string& skin_folder, const overlay_options& options) {
    preview_overlay* overlay = engine_->overlay();
    if (!overlay)
        return;
    // Setting the same skin and options again costs no redraw.
    if (skin_folder == overlay->skin() && options == overlay->options())
        return;
    overlay->set(skin_folder, options);
    engine_->reshow();
    Refresh(false);
}

void video_player::set_overlay_options(const overlay_options& options) {
    if (preview_overlay* overlay = engine_->overlay())
        set_overlay(overlay->skin(), options);
}

wxSize video_player::picture_size() const {
    const wxSize client = GetClientSize();
    return wxSize(client.GetWidth(),
                  std::max(0, client.GetHeight() - k_picture_gap - bar_height(client.GetHeight())));
}

bool video_player::showing_overlay() {
    preview_overlay* overlay = engine_->overlay();
    return overlay && engine_->is_open() && overlay->drawing();
}

bool video_player::showing_no_track_line() {
    preview_overlay* overlay = engine_->overlay();
    // The empty callback draws nothing; the call only asks whether the engine has a picture to
    // give.
    return overlay && engine_->is_open() && !overlay->skin().empty() && !overlay->has_track() &&
           engine_->with_picture([](const uint8_t*, int32_t, int32_t) {});
}

wxWindow* video_player::play_button() const {
    return play_;
}
wxWindow* video_player::pause_button() const {
    return pause_;
}
wxWindow* video_player::close_button() const {
    return close_;
}

// Worked example for a 640 x 360 panel with a close button: the bar is 50 high from y 310, the
// buttons are 32 square at y 319, the close button starts at x 606, and the trim bar runs from x
// 36 for 568 pixels. Play and pause get the same rectangle because only one is shown at a time.
void video_player::layout() {
    const wxSize client = GetClientSize();
    const int h = client.GetHeight();
    const int bar = bar_height(h);
    const int button = button_size(h);
    const int bar_top = h - bar;
    const int button_y = bar_top + (bar - button) / 2;
    play_->SetSize(2, button_y, button, button);
    pause_->SetSize(2, button_y, button, button);
    int trim_right = client.GetWidth();
    if (close_) {
        close_->SetSize(client.GetWidth() - button - 2, button_y, button, button);
        trim_right -= button + 4;
    }
    const int trim_left = button + 4;
    trim_bar_->SetSize(trim_left, bar_top, std::max(1, trim_right - trim_left), bar);
    const wxSize picture = picture_size();
    engine_->set_picture_size(picture.GetWidth(), picture.GetHeight());
}

void video_player::on_size(wxSizeEvent& event) {
    layout();
    Refresh(false);
    event.Skip();
}

void video_player::on_paint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    const bool drawn = engine_->with_picture([&](const uint8_t* rgb, int32_t w, int32_t h) {
        // Wraps the engine's pixels for the time of the draw (no copy into
        // the image; the bitmap takes its own).
        wxImage image(w, h, const_cast<unsigned char*>(rgb), true);
        dc.DrawBitmap(wxBitmap(image), 0, 0, false);
    });
    if (!drawn || !showing_no_track_line())
        return;
    // The line sits on a dark band along the picture's bottom edge, where
    // it stays readable over any picture.
    const wxSize picture = picture_size();
    if (!no_track_font_.IsOk())
        no_track_font_ = wxFont(wxFontInfo(9).Bold());
    dc.SetFont(no_track_font_);
    const wxSize text = dc.GetTextExtent(no_track_text);
    // Three pixels of margin above the text and three below, matching the offset in DrawText.
    const int band = text.GetHeight() + 6;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(0, 0, 0)));
    dc.DrawRectangle(0, picture.GetHeight() - band, picture.GetWidth(), band);
    dc.SetTextForeground(wxColour(255, 255, 255));
    dc.DrawText(no_track_text, std::max(0, (picture.GetWidth() - text.GetWidth()) / 2),
                picture.GetHeight() - band + 3);
}

// exchange returns the old flag, so only the report that turns it from false to true queues a
// call.
void video_player::picture_changed(double) {
    // Display thread: one repaint waits at a time; it shows whatever is
    // newest when it runs.
    if (!repaint_posted_.exchange(true))
        CallAfter(&video_player::show_new_picture);
}

void video_player::playing_changed() {
    CallAfter(&video_player::update_buttons);
}

void video_player::show_new_picture() {
    // Cleared before the engine is read: a picture arriving during the work below then queues
    // another call, whereas clearing at the end could lose it.
    repaint_posted_.store(false);
    const double shown = engine_->shown_ms();
    const double duration = engine_->duration_ms();
    // The marker stays under the user's hand while it is dragged. Otherwise it takes a percentage,
    // so 15000 ms of 60000 gives 25; the duration test prevents a division by zero.
    if (trim_bar_->dragging() != cut_position_select::marker::position && duration > 0 &&
        shown >= 0)
        trim_bar_->set_position(shown / duration * 100.0);
    update_time_label(shown);
    const wxSize picture = picture_size();
    RefreshRect(wxRect(0, 0, picture.GetWidth(), picture.GetHeight()), false);
}

void video_player::update_time_label(double shown_ms) {
    // Whole seconds, so 59999 ms counts as 59, and the label is rewritten only when that number
    // changes, not for every picture.
    const int64_t second = shown_ms < 0 ? 0 : static_cast<int64_t>(shown_ms) / 1000;
    if (second == label_second_)
        return;
    label_second_ = second;
    trim_bar_->set_time_label(format_hms(static_cast<int64_t>(shown_ms)));
}

void video_player::update_buttons() {
    const bool paused = engine_->paused();
    play_->Show(paused);
    pause_->Show(!paused);
    Refresh(false);
}

void video_player::on_play(wxCommandEvent&) {
    play();
}

void video_player::on_pause(wxCommandEvent&) {
    pause();
}

void video_player::on_close(wxCommandEvent&) {
    // The panel is hidden, not destroyed, so another movie can be opened in it later.
    engine_->open("");
    Hide();
}

void video_player::on_position_moved(wxCommandEvent& event) {
    // The dragged position is a percentage: 25 in a 120000 ms movie seeks to 30000 ms.
    seek(engine_->duration_ms() * trim_bar_->dragged_position() / 100.0);
    event.Skip();
}
