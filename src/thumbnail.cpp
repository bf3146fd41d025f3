#include "thumbnail.h"

#include "builtin_images.h"
#include "custom_message_dialog.h"
#include "house_style.h"
#include "standard_folders.h"
#include "transparent_controls.h"
#include "video_catalogue.h"
#include "video_entry.h"

#include <unistd.h>
#include <wx/datetime.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>
// After the message box it builds on:
#include <wx/generic/msgdlgg.h>
#include <wx/utils.h>

wxDEFINE_EVENT(EVT_THUMB_SEL, thumb_sel_event);

namespace {

constexpr int k_icon_margin = 8;
constexpr int k_frame_width = 3;
const wxColour k_marked_colour(80, 191, 0);
const wxColour k_hover_colour(254, 109, 0);
const wxColour k_plain_colour(254, 254, 254);

// The picture area: the tile without the label below it.
constexpr int picture_height = thumbnail::tile_height - thumbnail::label_height;
// The name is written in a dark band across the top of the still, so it
// reads on any picture; the delete icon, when shown, lies over its start.
constexpr int k_name_band_height = 15;
constexpr int k_name_margin = 4;
const wxColour k_name_band_colour(0, 0, 0, 150);
const wxRect k_name_band(3, 3, thumbnail::tile_width - 6, k_name_band_height);

wxString file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return wxString::FromUTF8(slash == std::string::npos ? path : path.substr(slash + 1));
}

static_assert(thumbnail::tile_width - 6 == THUMBNAIL_DRAWN_WIDTH &&
                  thumbnail::tile_height - 21 == THUMBNAIL_DRAWN_HEIGHT,
              "the catalogue keeps its stills for the tile's picture area");

// The still at the size the tile draws it. On a screen of double density the
// picture area has twice the pixels each way, and the catalogue keeps that
// many; the bitmap then carries the scale, so it is still drawn over the
// same area.
wxBitmap scaled_still(const rgb_image* still, double screen_scale) {
    if (!still || still->width <= 0 || still->height <= 0 ||
        still->pixels.size() < size_t(still->width) * size_t(still->height) * 3)
        return wxBitmap();
    // wxImage takes a malloc'ed buffer of its own.
    wxImage image(still->width, still->height, false);
    std::copy(still->pixels.begin(),
              still->pixels.begin() + ptrdiff_t(image.GetWidth()) * image.GetHeight() * 3,
              image.GetData());
    const int scale = screen_scale >= 2 ? 2 : 1;
    image.Rescale(THUMBNAIL_DRAWN_WIDTH * scale, THUMBNAIL_DRAWN_HEIGHT * scale,
                  wxIMAGE_QUALITY_NORMAL);
    return wxBitmap(image, wxBITMAP_SCREEN_DEPTH, scale);
}

} // namespace

thumbnail::thumbnail(wxWindow* parent, wxWindowID id, video_entry* entry) : entry_(entry) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, wxDefaultPosition, wxSize(tile_width, tile_height),
           wxTAB_TRAVERSAL | wxTRANSPARENT_WINDOW, "panel");
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());

    still_ = scaled_still(entry_ ? entry_->thumbnail() : nullptr, GetContentScaleFactor());
    delete_icon_ = builtin_bitmap(10064);
    mark_icon_ = builtin_bitmap(10063);

    const wxString text = entry_ ? wxString::FromUTF8(length_and_size_label(*entry_)) : wxString();
    label_ =
        new wxTransparentStaticText(this, wxID_ANY, text, wxPoint(0, picture_height),
                                    wxSize(tile_width, label_height), wxALIGN_CENTRE_HORIZONTAL);
    label_->SetForegroundColour(*wxWHITE);
    // Clicks on the label count as clicks on the tile.
    label_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        const wxPoint p = label_->GetPosition() + e.GetPosition();
        click_at(p.x, p.y);
    });
    label_->Bind(wxEVT_MOUSEWHEEL, &thumbnail::on_wheel, this);

    name_ = entry_ ? file_name_of(entry_->movie_path()) : wxString();
    // The name over the still in smaller letters than the label's (which
    // keeps the font it was made with).
    SetFont(GetFont().Smaller());
    const wxString tip = tooltip_text();
    SetToolTip(tip);
    label_->SetToolTip(tip);

    Bind(wxEVT_PAINT, &thumbnail::on_paint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_LEFT_UP, &thumbnail::on_left_up, this);
    Bind(wxEVT_LEFT_DCLICK, &thumbnail::on_left_dclick, this);
    Bind(wxEVT_ENTER_WINDOW, &thumbnail::on_enter, this);
    Bind(wxEVT_LEAVE_WINDOW, &thumbnail::on_leave, this);
    Bind(wxEVT_MOUSEWHEEL, &thumbnail::on_wheel, this);
}

wxString thumbnail::label_text() const {
    return label_->GetLabel();
}

wxString thumbnail::name_text() const {
    return name_;
}

wxWindow* thumbnail::label() const {
    return label_;
}

wxString thumbnail::tooltip_text() const {
    wxString tip = name_;
    const wxString date = entry_ ? recorded_date_text(entry_->recorded_time()) : wxString();
    if (!date.empty())
        tip += "\n" + date;
    return tip + "\n" + label_->GetLabel();
}

void thumbnail::set_marked(bool marked) {
    marked_ = marked;
    Refresh();
}

bool thumbnail::in_delete_zone(int x, int y) {
    return x <= 24 + k_icon_margin && y < 24 + k_icon_margin;
}

bool thumbnail::in_no_play_zone(int x, int y) {
    return x >= tile_width - 24 && y < 24;
}

void thumbnail::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (still_.IsOk())
        dc.DrawBitmap(still_, 3, 3, false);
    if (!name_.empty()) {
        const wxRect& band = k_name_band;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(k_name_band_colour));
        dc.DrawRectangle(band);
        dc.SetFont(GetFont());
        dc.SetTextForeground(*wxWHITE);
        // A long name loses its middle, so the number and the extension
        // stay readable.
        const wxString shown =
            wxControl::Ellipsize(name_, dc, wxELLIPSIZE_MIDDLE, band.width - 2 * k_name_margin);
        const wxSize extent = dc.GetTextExtent(shown);
        dc.DrawText(shown, band.x + (band.width - extent.x) / 2,
                    band.y + (band.height - extent.y) / 2);
    }
    wxColour colour;
    if (marked_) {
        if (mark_icon_.IsOk())
            dc.DrawBitmap(mark_icon_, tile_width - mark_icon_.GetWidth() - k_icon_margin,
                          picture_height - mark_icon_.GetHeight() - k_icon_margin, true);
        colour = k_marked_colour;
    } else {
        colour = pointer_over_ ? k_hover_colour : k_plain_colour;
    }
    dc.SetPen(wxPen(colour, k_frame_width, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, tile_width - 3, picture_height - 3);
    if (pointer_over_ && delete_icon_.IsOk())
        dc.DrawBitmap(delete_icon_, k_icon_margin, k_icon_margin, true);
}

void thumbnail::pointer_entered() {
    if (!IsShownOnScreen())
        return;
    pointer_over_ = true;
    Refresh();
}

void thumbnail::pointer_left() {
    if (!IsShownOnScreen())
        return;
    pointer_over_ = false;
    Refresh();
}

void thumbnail::on_enter(wxMouseEvent&) {
    pointer_entered();
}
void thumbnail::on_leave(wxMouseEvent&) {
    pointer_left();
}

// The wheel scrolls the panel the tile is in, wherever over it the pointer
// is.
void thumbnail::on_wheel(wxMouseEvent& event) {
    if (wxWindow* panel = GetParent())
        panel->GetEventHandler()->ProcessEvent(event);
}

void thumbnail::on_left_up(wxMouseEvent& event) {
    click_at(event.GetX(), event.GetY());
}

void thumbnail::on_left_dclick(wxMouseEvent& event) {
    double_click_at(event.GetX(), event.GetY());
}

void thumbnail::click_at(int x, int y) {
    if (in_delete_zone(x, y)) {
        ask_to_delete();
        return;
    }
    marked_ = !marked_;
    thumb_sel_event event(EVT_THUMB_SEL, GetId());
    event.SetEventObject(this);
    event.SetString(entry_ ? wxString::FromUTF8(entry_->movie_path()) : wxString());
    event.set_kind(thumb_sel_event::kind_toggled);
    wxPostEvent(this, event);
    Refresh();
}

void thumbnail::ask_to_delete() {
    int answer;
    {
        wxCustomMessageDialog box(this, delete_question, trevalon_app_name, wxYES_NO);
        answer = box.ShowModal();
    }
    if (answer != wxID_YES) {
        pointer_over_ = false;
        Refresh();
        return;
    }
    // Handled before this returns; the page may remove this tile, which is
    // then destroyed only once control is back in the event loop.
    thumb_sel_event event(EVT_THUMB_SEL, GetId());
    event.SetEventObject(this);
    event.SetString(entry_ ? wxString::FromUTF8(entry_->movie_path()) : wxString());
    event.set_kind(thumb_sel_event::kind_delete);
    HandleWindowEvent(event);
}

void thumbnail::double_click_at(int x, int y) {
    if (in_no_play_zone(x, y) || !entry_)
        return;
    play_with_external_player(this, entry_->movie_path());
}

wxString recorded_date_text(int64_t seconds) {
    if (seconds <= 0)
        return wxString();
    // The toolkit's date and time of the C library's locale, which GTK has
    // set from the desktop's.
    return wxDateTime(static_cast<time_t>(seconds)).Format("%x %X");
}

std::string external_player_path() {
    return studio_program_folder() + "/trplay";
}

bool play_with_external_player(wxWindow* parent, const std::string& movie_path) {
    const std::string player = external_player_path();
    if (!wxFileExists(wxString::FromUTF8(player))) {
        wxGenericMessageDialog(parent, "Trevalon Video Player is not installed", "Error", wxOK)
            .ShowModal();
        return false;
    }
    // The movie's path goes to the player as one argument of its own, never
    // through a command line that a quote in a file name could rewrite.
    long pid = 0;
    if (::access(player.c_str(), X_OK) == 0) {
        const wxWCharBuffer argv0 = wxString::FromUTF8(player).wc_str();
        const wxWCharBuffer argv1 = wxString::FromUTF8(movie_path).wc_str();
        const wchar_t* argv[] = {argv0.data(), argv1.data(), nullptr};
        pid = wxExecute(argv, wxEXEC_ASYNC);
    }
    if (pid <= 0) {
        wxGenericMessageDialog(parent, "Problem launching Trevalon Video Player", "Error", wxOK)
            .ShowModal();
        return false;
    }
    return true;
}
