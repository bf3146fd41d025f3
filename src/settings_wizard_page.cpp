/*
 * Builds and runs the wizard page on which each marked video is given its title, category, skin,
 * overlay options, track, trim and share choices. The page shows one video at a time: move_to
 * picks the entry, load_video copies it into the controls and the player, and the control handlers
 * write changes straight back to that entry, so there is no separate apply step. The wizard's
 * forward and back questions are answered here too, stepping between videos until the first or
 * last is passed. The trim bar, the length label, the played range and the entry's cut are kept
 * together by show_cut.
 */
#include "settings_wizard_page.h"

#include "builtin_images.h"
#include "custom_message_dialog.h"
#include "cut_position_select.h"
#include "house_fonts.h"
#include "house_style.h"
#include "imported_track.h"
#include "overlay_choices.h"
#include "preview_overlay.h"
#include "ride_track.h"
#include "skin_list.h"
#include "temporary_folder.h"
#include "transparent_controls.h"
#include "video_player.h"
#include "video_upload.h"
#include "wizard.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/generic/hyperlink.h>
#include <wx/hyperlink.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace {

// Built-in pictures of the indicators.
constexpr int k_filled_picture = 3;
// Shown by update_indicators while a required field is empty. The three state pictures also start
// with it; description, skin, track and trim keep the filled picture throughout.
constexpr int k_missing_picture = 4;

// Columns and rows of the form beside the preview.
constexpr int k_state_x = 462;
// Labels start 30 pixels right of the indicators, and fields run from x 590 to 880 (590 + 290).
constexpr int k_label_x = 492;
constexpr int k_field_x = 590;
constexpr int k_field_width = 290;
constexpr int k_row_title = 14;
constexpr int k_row_category = 46;
constexpr int k_row_description = 78;
constexpr int k_row_skin = 118;
constexpr int k_row_track = 150;
constexpr int k_row_trim = 182;
constexpr int k_row_save = 216;
constexpr int k_row_facebook = 240;
constexpr int k_row_youtube = 264;
constexpr int k_row_community = 288;
// The same height as the overlay row. The two share it because the overlay controls stop at the
// arrows at x 508, left of the login status at x 590.
constexpr int k_row_login = 316;
// The overlay's row below the preview; it runs on under the column of
// indicators, which is empty at that height.
constexpr int k_row_overlay = 316;

const wxColour k_preview_colour(227, 128, 0);
const wxColour k_share_label_colour(194, 198, 196);
const wxColour k_link_colour(255, 255, 255);

// Holds the one source of videos, shared by all pages. As a function-local static it is made at
// the first call, so it can be set before any page exists.
settings_wizard_page::video_list& video_source() {
    static settings_wizard_page::video_list source;
    return source;
}

// Asks the source afresh at each call and keeps no copy, so changed marks are seen at once.
// Without a source the list is empty, and calling an empty std::function would throw.
std::vector<video_entry*> all_videos() {
    return video_source() ? video_source()() : std::vector<video_entry*>();
}

// Counts as marked_entry does, passing over null entries, so that a number from 1 to this count
// finds an entry as long as the marks stay the same.
int count_marked() {
    int n = 0;
    for (const video_entry* e : all_videos())
        if (e && e->marked())
            ++n;
    return n;
}

// Entries keep their text as UTF-8. FromUTF8 returns an empty string when the bytes are not valid
// UTF-8, so such a text shows as blank.
wxString from_utf8(const std::string& text) {
    return wxString::FromUTF8(text);
}

// How much of a disabled share box shows through: the dark theme draws a
// disabled, unticked box just as an enabled one.
constexpr double k_disabled_box_opacity = 0.35;

// Does nothing when the GTK function is not found, when the window has no native handle yet, or on
// other platforms; the box then merely lacks the fading.
void set_opacity(wxWindow* window, double opacity) {
#ifdef __WXGTK__
    // GTK is loaded with the toolkit; the function is found at run time, so
    // the build needs no GTK headers of its own.
    using opacity_setter = void (*)(void*, double);
    // Looked up once, at the first call. A null result is kept as well and tested before use.
    static const auto set_widget_opacity =
        reinterpret_cast<opacity_setter>(dlsym(RTLD_DEFAULT, "gtk_widget_set_opacity"));
    if (set_widget_opacity && window->GetHandle())
        set_widget_opacity(window->GetHandle(), opacity);
#else
    (void)window;
    (void)opacity;
#endif
}

// A share box: drawn faded while disabled, and tells the page when the login
// enables or disables it.
class share_check_box : public wxCheckBox {
public:
    // The callback may run while the page is still creating its controls, so it must cope with
    // labels that do not exist yet; show_share_states checks for that.
    share_check_box(wxWindow* parent, int id, const wxPoint& pos, std::function<void()> changed)
        : wxCheckBox(parent, id, wxEmptyString, pos, wxSize(20, 20)), changed_(std::move(changed)) {
    }

    // Calls the callback even when the state did not change. The tips of the Facebook and YouTube
    // boxes depend on the community box, so each call lets the page work out all three again.
    bool Enable(bool enable = true) override {
        const bool changed = wxCheckBox::Enable(enable);
        set_opacity(this, enable ? 1.0 : k_disabled_box_opacity);
        Refresh();
        if (changed_)
            changed_();
        // Returns what the base class reported, so callers still learn whether the state really
        // changed.
        return changed;
    }

private:
    std::function<void()> changed_;
};

} // namespace

// A share box's label: drawn in the colour it is given (the login sets white
// or grey), dimmed while its box is disabled.
class share_label : public wxTransparentStaticText {
public:
    // The wanted colour starts as the one the base class gave the label, so undimming before any
    // colour is set returns to that.
    share_label(wxWindow* parent, int id, const wxString& text, const wxPoint& pos,
                const wxSize& size)
        : wxTransparentStaticText(parent, id, text, pos, size), wanted_(GetForegroundColour()) {}

    // Remembers the colour even while dimmed. If the login sets white on a dimmed label, the grey
    // stays for now and white appears once set_dimmed(false) is called.
    bool SetForegroundColour(const wxColour& colour) override {
        wanted_ = colour;
        return show();
    }
    // Returns early when nothing changes, which spares a repaint each time show_share_states goes
    // through the three labels.
    void set_dimmed(bool dimmed) {
        if (dimmed == dimmed_)
            return;
        dimmed_ = dimmed;
        show();
    }

private:
    bool show() {
        // Calls the base version by name. The override in this class would store the dimmed colour
        // as the wanted one and call show again without end.
        const bool changed = wxTransparentStaticText::SetForegroundColour(
            dimmed_ ? settings_wizard_page::disabled_label_colour() : wanted_);
        Refresh();
        return changed;
    }

    wxColour wanted_;
    bool dimmed_ = false;
};

// The order is part of the stored data: an entry's category id is the position here plus one, so
// "Motorbike" at index 2 is stored as "3". Inserting or reordering names would change the meaning
// of ids already stored; new names belong at the end.
const std::vector<wxString>& settings_wizard_page::categories() {
    static const std::vector<wxString> list = {
        "BMX/Mountain Biking",
        "Skiing/Snowboarding/Snow sports",
        "Motorbike",
        "Surfing/Water sports",
        "Skydiving/Aerial sports",
        "Jet ski/Water motorsports",
        "Road/Race/Rally",
        "Street",
        "Climbing",
    };
    return list;
}

// Replaces the source for every page at once. It has to be set before the page is entered, as
// without it no video counts as marked and can_enter answers false.
void settings_wizard_page::set_video_source(video_list source) {
    video_source() = std::move(source);
}

std::vector<video_entry*> settings_wizard_page::videos() {
    return all_videos();
}

// Creates the controls without loading a video; that waits for on_enter, when the marks are known.
settings_wizard_page::settings_wizard_page(wizard* owner) : wizard_page(owner, page_title) {
    create_controls();
}

// Creates the controls first and binds the handlers at the end, so events sent while a control is
// being made do not reach handlers that use controls still missing.
void settings_wizard_page::create_controls() {
    const wxFont label_font = house_font(10, wxFONTWEIGHT_BOLD, "Calibri");
    auto label = [&](int id, const wxString& text, int x, int y, int width,
                     const wxColour& colour = house_text_colour()) {
        // The label is a child of the page, which destroys it, so callers may drop the pointer
        // when the text never changes.
        auto* l = new wxTransparentStaticText(this, id, text, wxPoint(x, y), wxSize(width, 20));
        l->SetFont(label_font);
        l->SetForegroundColour(colour);
        return l;
    };
    auto state = [&](int id, int y, int picture) {
        return new wxTransparentStaticBitmap(this, id, builtin_bitmap(picture),
                                             wxPoint(k_state_x, y), wxSize(24, 24));
    };

    // The preview: an orange frame around the player.
    preview_ = new wxPanel(this, id_preview, wxPoint(12, 14), wxSize(440, 300));
    preview_->SetBackgroundColour(k_preview_colour);
    // Inset by 2 pixels on each side of the 440 by 300 panel (436 + 4, 296 + 4), which leaves the
    // panel's background visible as the frame.
    player_ = new video_player(preview_, wxID_ANY, wxPoint(2, 2), wxSize(436, 296));
    player_->enable_overlay();
    // Hidden until on_enter shows it; on_leave hides it again.
    player_->Hide();

    // How the overlay shows the values, in one compact row below the
    // preview.
    const wxFont row_font = house_font(9, wxFONTWEIGHT_BOLD, "Calibri");
    auto row_label = [&](int id, const wxString& text, int x, int width) {
        // Uses label for the common setup, then replaces its font with the smaller one of this
        // row. The 5 pixels centre the text against the taller controls.
        auto* l = label(id, text, x, k_row_overlay + 5, width);
        l->SetFont(row_font);
        return l;
    };
    auto list = [](const std::vector<std::string>& names) {
        wxArrayString a;
        for (const std::string& n : names)
            a.Add(from_utf8(n));
        return a;
    };
    row_label(id_units_label, "Units", 12, 38);
    units_ = new wxComboBox(this, id_units, wxEmptyString, wxPoint(50, k_row_overlay),
                            wxSize(150, -1), list(overlay_choices::unit_names()), wxCB_READONLY);
    units_->SetSelection(0);
    row_label(id_clock_label, "Clock", 208, 40);
    clock_ = new wxComboBox(this, id_clock, wxEmptyString, wxPoint(248, k_row_overlay),
                            wxSize(104, -1), list(overlay_choices::clock_names()), wxCB_READONLY);
    clock_->SetSelection(0);
    auto* offset_label = row_label(id_offset_label, "Track offset", 360, 82);
    offset_ = new wxTextCtrl(this, id_offset, from_utf8(overlay_choices::offset_text(0)),
                             wxPoint(442, k_row_overlay + 4), wxSize(66, 26), wxTE_PROCESS_ENTER);
    offset_arrows_ = new wxSpinButton(this, id_offset_arrows, wxPoint(508, k_row_overlay + 4),
                                      wxSize(-1, 26), wxSP_ARROW_KEYS);
    // The arrows count in tenths of a second, the unit of offset_tenths, so a value of 15 means
    // 1.5 seconds. The range limits what the arrows can reach on either side of zero.
    offset_arrows_->SetRange(-OVERLAY_MAX_OFFSET_TENTHS, OVERLAY_MAX_OFFSET_TENTHS);
    offset_arrows_->SetValue(0);
    const wxString offset_tip =
        "Track offset: how much later the GPS track runs than the video, in seconds.";
    // The label, the field and the arrows act as one control, so the same tip shows over each of
    // them.
    for (wxWindow* w : {static_cast<wxWindow*>(offset_label), static_cast<wxWindow*>(offset_),
                        static_cast<wxWindow*>(offset_arrows_)})
        w->SetToolTip(offset_tip);

    title_state_ = state(id_title_state, k_row_title, k_missing_picture);
    label(id_title_label, "Title", k_label_x, k_row_title + 3, 90);
    title_ = new wxTextCtrl(this, id_title, wxEmptyString, wxPoint(k_field_x, k_row_title),
                            wxSize(k_field_width, 24));

    category_state_ = state(id_category_state, k_row_category, k_missing_picture);
    label(id_category_label, "Category", k_label_x, k_row_category + 3, 90);
    wxArrayString category_names;
    for (const wxString& c : categories())
        category_names.Add(c);
    category_ = new wxComboBox(this, id_category, wxEmptyString, wxPoint(k_field_x, k_row_category),
                               wxSize(k_field_width, -1), category_names, wxCB_READONLY);

    state(id_description_picture, k_row_description, k_filled_picture);
    label(id_description_label, "Description", k_label_x, k_row_description + 3, 90);
    description_ =
        new wxTextCtrl(this, id_description, wxEmptyString, wxPoint(k_field_x, k_row_description),
                       wxSize(k_field_width, 32), wxTE_MULTILINE);

    state(id_skin_picture, k_row_skin, k_filled_picture);
    label(id_skin_label, "Skin", k_label_x, k_row_skin + 3, 90);
    wxArrayString skin_names;
    skin_list& skins = skin_list::instance();
    // Names are added in the list's own order, and on_skin later looks the skin up by the chosen
    // name, not by its position.
    for (const skin_entry* s = skins.first(); s; s = skins.next())
        skin_names.Add(from_utf8(s->name));
    skin_ = new wxComboBox(this, id_skin, wxEmptyString, wxPoint(k_field_x, k_row_skin),
                           wxSize(k_field_width, -1), skin_names, wxCB_READONLY);

    // Where the overlay's values come from, and the track given out.
    state(id_track_picture, k_row_track, k_filled_picture);
    label(id_track_label, "Track", k_label_x, k_row_track + 3, 90);
    // These two items are a starting state; show_track_choice rebuilds the list for each video and
    // adds the imported track's name between them.
    wxArrayString track_names;
    track_names.Add(track_from_camera);
    track_names.Add(track_from_file());
    track_ = new wxComboBox(this, id_track, wxEmptyString, wxPoint(k_field_x, k_row_track),
                            wxSize(180, -1), track_names, wxCB_READONLY);
    track_->SetSelection(0);
    track_->SetToolTip("The GPS track the overlay draws and the upload sends: the camera's "
                       "own, or one from a phone or bike computer (GPX, NMEA), lined up by time.");
    export_gpx_ = new wxButton(this, id_export_gpx, export_gpx_label(),
                               wxPoint(k_field_x + 185, k_row_track), wxSize(105, 26));

    state(id_trim_picture, k_row_trim, k_filled_picture);
    label(id_trim_label, "Trim", k_label_x, k_row_trim + 3, 90);
    trim_set_ =
        new wxButton(this, id_trim_set, "Set", wxPoint(k_field_x, k_row_trim), wxSize(73, 26));
    trim_cancel_ = new wxButton(this, id_trim_cancel, "Cancel", wxPoint(k_field_x + 78, k_row_trim),
                                wxSize(73, 26));
    // Cancel has meaning only while the trim is being edited, so on_trim_set enables it and
    // end_trim_editing disables it.
    trim_cancel_->Disable();
    label(id_length_label, "Length:", k_field_x + 160, k_row_trim + 4, 56);
    length_ = label(id_length, "00:00:00", k_field_x + 222, k_row_trim + 4, 68);

    share_state_ = state(id_share_state, k_row_save - 2, k_missing_picture);
    label(id_share_label, "Save/Share", k_label_x, k_row_save + 1, 90);
    save_ = new wxCheckBox(this, id_save_box, wxEmptyString, wxPoint(k_field_x, k_row_save),
                           wxSize(20, 20));
    label(id_save_label, "Save to disk.", k_field_x + 24, k_row_save + 1, 200);
    // Enabling or disabling any of the three boxes refreshes the labels and tips of all of them
    // through the callback.
    auto share_box = [&](int id, int y) {
        return new share_check_box(this, id, wxPoint(k_field_x, y),
                                   [this] { show_share_states(); });
    };
    auto share_text = [&](int id, const wxString& text, int y, int width) {
        auto* l =
            new share_label(this, id, text, wxPoint(k_field_x + 24, y + 1), wxSize(width, 20));
        l->SetFont(label_font);
        l->SetForegroundColour(k_share_label_colour);
        return l;
    };
    facebook_ = share_box(id_facebook_box, k_row_facebook);
    facebook_label_ = share_text(id_facebook_label, "Share video to Facebook", k_row_facebook, 200);
    youtube_ = share_box(id_youtube_box, k_row_youtube);
    youtube_label_ = share_text(id_youtube_label, "Share video to YouTube", k_row_youtube, 200);
    community_ = share_box(id_community_box, k_row_community);
    community_label_ =
        share_text(id_community_label, "Share video to trevalon community", k_row_community, 286);
    // Both links share one handler and one target text; on_help does not ask which of the two was
    // clicked.
    for (int id : {id_facebook_help, id_youtube_help}) {
        const int y = id == id_facebook_help ? k_row_facebook : k_row_youtube;
        // A link as links look: underlined, in the link colour on the page
        // itself (greyed while it cannot be used).
        auto* help = new wxTransparentHyperlinkCtrl(this, id, "Help", "help:social-media",
                                                    wxPoint(k_field_x + 244, y + 1), wxSize(40, 18),
                                                    wxHL_ALIGN_LEFT | wxBORDER_NONE);
        help->SetFont(label_font.Underlined());
        help->SetNormalColour(k_link_colour);
        help->SetVisitedColour(k_link_colour);
        help->SetHoverColour(k_link_colour);
    }
    login_status_ = label(id_login_status, not_logged_in_text, k_field_x, k_row_login + 4, 200);
    login_ = new wxButton(this, id_login, "Login", wxPoint(k_field_x + 210, k_row_login),
                          wxSize(80, 26));

    // Command events travel up from a control to its parent, so they can be bound on the page and
    // told apart by id.
    Bind(wxEVT_TEXT, &settings_wizard_page::on_title, this, id_title);
    Bind(wxEVT_TEXT, &settings_wizard_page::on_description, this, id_description);
    Bind(wxEVT_COMBOBOX, &settings_wizard_page::on_category, this, id_category);
    Bind(wxEVT_COMBOBOX, &settings_wizard_page::on_skin, this, id_skin);
    Bind(wxEVT_COMBOBOX, &settings_wizard_page::on_units, this, id_units);
    Bind(wxEVT_COMBOBOX, &settings_wizard_page::on_clock, this, id_clock);
    Bind(wxEVT_SPIN, &settings_wizard_page::on_offset_arrows, this, id_offset_arrows);
    Bind(wxEVT_TEXT, &settings_wizard_page::on_offset_text, this, id_offset);
    Bind(wxEVT_TEXT_ENTER, &settings_wizard_page::on_offset_text, this, id_offset);
    // Focus events do not travel up to the parent, so this one has to be bound on the field
    // itself.
    offset_->Bind(wxEVT_KILL_FOCUS, &settings_wizard_page::on_offset_left, this);
    Bind(wxEVT_COMBOBOX, &settings_wizard_page::on_track, this, id_track);
    Bind(wxEVT_BUTTON, &settings_wizard_page::on_export_gpx, this, id_export_gpx);
    Bind(wxEVT_BUTTON, &settings_wizard_page::on_trim_set, this, id_trim_set);
    Bind(wxEVT_BUTTON, &settings_wizard_page::on_trim_cancel, this, id_trim_cancel);
    Bind(wxEVT_BUTTON, &settings_wizard_page::on_login, this, id_login);
    // The trim bar sits inside the player, not directly on the page; its events come up through
    // the parents under the bar's own window id.
    Bind(EVT_CUT_START_MOVED, &settings_wizard_page::on_start_moved, this,
         cut_position_select::window_id);
    Bind(EVT_CUT_END_MOVED, &settings_wizard_page::on_end_moved, this,
         cut_position_select::window_id);
    Bind(wxEVT_CHECKBOX, &settings_wizard_page::on_save_box, this, id_save_box);
    Bind(wxEVT_CHECKBOX, &settings_wizard_page::on_facebook_box, this, id_facebook_box);
    Bind(wxEVT_CHECKBOX, &settings_wizard_page::on_youtube_box, this, id_youtube_box);
    Bind(wxEVT_CHECKBOX, &settings_wizard_page::on_community_box, this, id_community_box);
    // Handled here, so the link never opens a browser by itself.
    Bind(wxEVT_HYPERLINK, &settings_wizard_page::on_help, this, id_facebook_help);
    Bind(wxEVT_HYPERLINK, &settings_wizard_page::on_help, this, id_youtube_help);
}

// Needs a title, a category other than "0", and at least one destination: the community or the
// disk. Facebook and YouTube are not asked about, since ticking either also ticks the community.
// For example, a titled video in category "3" with only "Save to disk" ticked is complete.
bool settings_wizard_page::is_complete(const video_entry& entry) {
    return !entry.title().empty() && entry.category_id() != "0" &&
           (entry.share_to_community() != 0 || entry.save_to_disk());
}

// Numbers start at 1 and count marked videos only. With marks no, yes, yes, number 2 gives the
// third video. The counter goes up only after the null and mark tests pass, so their order
// matters. A number out of range, including 0, gives null.
video_entry* settings_wizard_page::marked_entry(int number) const {
    int n = 0;
    for (video_entry* e : all_videos())
        if (e && e->marked() && ++n == number)
            return e;
    return nullptr;
}

// With no marked video there is nothing to edit, so entry is refused and skip, when given, is set
// to true. A caller may pass null for skip.
bool settings_wizard_page::can_enter(bool* skip) {
    if (count_marked() > 0)
        return true;
    if (skip)
        *skip = true;
    return false;
}

// Coming forward starts at the first marked video, coming back at the last, so the user meets them
// in the order of travel.
void settings_wizard_page::on_enter(bool forward) {
    // Taken once per visit; can_go_forward compares against it to know the last video. It must be
    // set before move_to, which uses it when coming back.
    count_ = count_marked();
    end_trim_editing(true);
    move_to(forward ? 1 : count_);
    player_->Show();
}

// Nothing needs saving here, because the handlers have already stored each change. Trim editing
// ends with the cut as it stands.
void settings_wizard_page::on_leave(bool) {
    end_trim_editing(true);
    player_->pause();
    player_->Hide();
    player_->open("");
}

// Also does the moving: a true result lets the wizard change page, while false keeps this page,
// either because the entry is incomplete or because the next video has just been loaded. With
// three videos, Next on the first and second moves on within the page, and on the third leaves it.
bool settings_wizard_page::can_go_forward() {
    if (!entry_)
        return true;
    if (!is_complete(*entry_)) {
        wxCustomMessageDialog box(this, incomplete_message, trevalon_app_name);
        box.ShowModal();
        return false;
    }
    if (number_ < count_) {
        move_to(number_ + 1);
        return false;
    }
    return true;
}

// Moves to the previous video, or lets the wizard leave from the first. Completeness is not
// checked, so the user can go back from a half-filled video.
bool settings_wizard_page::can_go_back() {
    if (number_ > 1) {
        move_to(number_ - 1);
        return false;
    }
    return true;
}

void settings_wizard_page::move_to(int number) {
    // Must come before entry_ changes: the saved cut belongs to the video being edited, and a
    // later Cancel would otherwise write it into the next one.
    end_trim_editing(true);
    number_ = number;
    entry_ = marked_entry(number);
    load_video();
    get_wizard()->set_step(wxString::Format("Edit video %d properties..", number_), number_);
}

// Prefers the entry's own length and falls back to the player's when that is missing or zero. The
// fallback describes whichever movie is open, so load_video opens the movie before asking.
double settings_wizard_page::duration_ms() const {
    if (entry_ && entry_->duration_ms() > 0)
        return entry_->duration_ms();
    return player_->duration_ms();
}

// Copies the entry into the controls. The setters used here do not raise the events the handlers
// listen to, so loading does not look like user input. Also called by on_track, to reopen the
// movie after the track has changed. Without an entry the player is emptied and the controls keep
// what they showed.
void settings_wizard_page::load_video() {
    player_->pause();
    if (!entry_) {
        player_->open("");
        return;
    }
    // A movie that cannot be opened leaves the preview empty; the entry can
    // still be edited. The overlay draws the track chosen for it.
    if (preview_overlay* overlay = player_->engine().overlay())
        overlay->set_track_file(entry_->imported_track().overlay,
                                entry_->imported_track().overlay_lead);
    player_->open(entry_->movie_path());
    show_track_choice();

    const double duration = duration_ms();
    // The markers work in percent of the movie, so the minimum cut of one second is converted: for
    // 50,000 ms it is 1000 / 50000 * 100 = 2 percent. An unknown length gives 0 and avoids
    // dividing by zero.
    player_->trim_bar()->set_min_distance(duration > 0 ? 1000.0 / duration * 100.0 : 0);
    // Relies on entry_ already being the new video, because show_cut stores the cut in entry_ when
    // it differs from the one last shown.
    show_cut(entry_->cut_start(), entry_->cut_end());

    show_overlay_choices();
    show_skin(entry_->skin_name(), false);

    // ChangeValue, unlike SetValue on a text field, sends no text event, so on_title and
    // on_description do not run.
    title_->ChangeValue(from_utf8(entry_->title()));
    description_->ChangeValue(from_utf8(entry_->description()));
    save_->SetValue(entry_->save_to_disk());
    facebook_->SetValue(entry_->share_to_facebook());
    youtube_->SetValue(entry_->share_to_youtube());
    community_->SetValue(entry_->share_to_community() != 0);

    // Text that is not a number reads as 0 and is treated like a new video. An id of "3" selects
    // index 2.
    const long category = std::strtol(entry_->category_id().c_str(), nullptr, 10);
    if (category < 1 || category > static_cast<long>(categories().size())) {
        // A new video (category "0") starts in the first category.
        category_->SetSelection(0);
        entry_->set_category_id("1");
    } else {
        category_->SetSelection(static_cast<int>(category - 1));
    }
    // Comes last, since the indicators are worked out from the controls filled above.
    update_indicators();
}

// The ellipsis is not ASCII, so the text goes through FromUTF8 and does not depend on the user's
// locale.
const wxString& settings_wizard_page::track_from_file() {
    static const wxString text = wxString::FromUTF8("from a file\u2026");
    return text;
}

const wxString& settings_wizard_page::export_gpx_label() {
    static const wxString text = wxString::FromUTF8("Export GPX\u2026");
    return text;
}

void settings_wizard_page::tell(const wxString& message) {
    wxCustomMessageDialog box(this, message, trevalon_app_name);
    box.ShowModal();
}

// Rebuilds the list as camera, the imported file if there is one, and the file chooser last.
// on_track relies on this order: index 0 is the camera and the last index opens the chooser. Also
// called to put the selection back after a cancelled or failed choice.
void settings_wizard_page::show_track_choice() {
    track_->Clear();
    track_->Append(track_from_camera);
    if (entry_ && entry_->has_imported_track()) {
        const std::string& source = entry_->imported_track().source;
        // Shows the file name without its folders: "/rides/lake.gpx" becomes "from lake.gpx". A
        // source without a slash is shown whole.
        const size_t slash = source.find_last_of('/');
        track_->Append(
            from_utf8("from " + source.substr(slash == std::string::npos ? 0 : slash + 1)));
    }
    track_->Append(track_from_file());
    track_->SetSelection(entry_ && entry_->has_imported_track() ? 1 : 0);
}

void settings_wizard_page::on_track(wxCommandEvent&) {
    if (!entry_)
        return;
    const int chosen = track_->GetSelection();
    // Choosing the camera when it is already in use must not reload the video, which would restart
    // the preview.
    const bool had = entry_->has_imported_track();
    if (chosen == 0) {
        if (had) {
            entry_->set_imported_track({});
            end_trim_editing(true);
            load_video();
        }
        return;
    }
    // With an imported track the list has three items, and index 1 is the one in use, so picking
    // it changes nothing.
    if (chosen != int(track_->GetCount()) - 1)
        return; // the file chosen already
    wxFileDialog chooser(this, choose_track_title, wxEmptyString, wxEmptyString,
                         "GPS tracks (GPX, NMEA)|*.gpx;*.GPX;*.nmea;*.NMEA;*.nma;*.txt;*.log;*.gps;"
                         "*.GPS|All files|*",
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK || chooser.GetPath().empty()) {
        // The list already shows "from a file" as chosen, so it is set back to the track still in
        // use.
        show_track_choice();
        return;
    }
    imported_track_files files;
    std::string message, note;
    if (!import_track_for_movie(chooser.GetPath().utf8_string(), entry_->movie_path(),
                                temporary_folder(), &files, &message, &note)) {
        // Nothing changes: the track in use stays.
        show_track_choice();
        tell(from_utf8(message));
        return;
    }
    // Stored before the reload, since load_video reads the overlay's track file and lead from the
    // entry.
    entry_->set_imported_track(std::move(files));
    end_trim_editing(true);
    load_video();
    if (!note.empty())
        tell(from_utf8(note));
}

// Writes the track in use to a GPX file the user chooses. The track is checked before the file
// dialog opens, so no name is asked for when there is nothing to write.
void settings_wizard_page::on_export_gpx(wxCommandEvent&) {
    if (!entry_)
        return;
    // The track in use: the one chosen, a QuickTime movie's data track, or
    // the file beside the movie.
    const std::string source = entry_->has_imported_track() ? entry_->chosen_track_path()
                               : is_quicktime_movie(entry_->movie_path()) ? entry_->movie_path()
                                                                          : entry_->track_path();
    const ride_track track = load_ride_track(source);
    // Also true for a track without points, so an unreadable or empty source ends here with the
    // message.
    if (std::none_of(track.points.begin(), track.points.end(),
                     [](const ride_point& p) { return p.valid; })) {
        tell(no_track_to_export);
        return;
    }
    // The suggested name is the movie's without folder and extension: "/media/ride.mov" gives
    // "ride.gpx". A dot in first place is not taken as an extension, as that would leave the name
    // empty. The same name serves as the track's title when the video has none.
    const std::string movie = entry_->movie_path();
    const size_t slash = movie.find_last_of('/');
    std::string name = movie.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    wxFileDialog chooser(this, export_track_title, wxEmptyString, from_utf8(name + ".gpx"),
                         "GPX tracks|*.gpx;*.GPX|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK || chooser.GetPath().empty())
        return;
    const std::string out = chooser.GetPath().utf8_string();
    std::string why;
    if (!write_whole_file(out, gpx_text(track, entry_->title().empty() ? name : entry_->title()),
                          &why))
        tell(from_utf8("Could not write " + out + ": " + why));
}

// Every change of the cut goes through here, in milliseconds. It stores the cut in the entry and
// brings the bar, the length and the played range into line.
void settings_wizard_page::show_cut(int64_t start_ms, int64_t end_ms) {
    // The entry is written only when the cut differs from the last one shown, while the display is
    // refreshed either way, as the movie or its length may have changed.
    if (start_ms != cut_start_ || end_ms != cut_end_) {
        cut_start_ = start_ms;
        cut_end_ = end_ms;
        if (entry_)
            entry_->set_cut(start_ms, end_ms);
    }
    cut_position_select* bar = player_->trim_bar();
    bar->set_start_end_labels(format_hms(start_ms), format_hms(end_ms));
    // The bar takes percentages: 5,000 ms of a 50,000 ms movie is 10. With no known length the
    // markers stay where they are.
    const double duration = duration_ms();
    if (duration > 0)
        bar->set_start_end(start_ms / duration * 100.0, end_ms / duration * 100.0);
    length_->SetLabel(format_hms(end_ms - start_ms));
    // The preview plays the cut.
    player_->set_range(static_cast<double>(start_ms), static_cast<double>(end_ms));
}

// Shows the named skin in the list and the preview. With store set, for a choice by the user, it
// also writes the skin to the entry and falls back to the first skin if the name is not found.
// Without it, while loading, the entry is left untouched.
void settings_wizard_page::show_skin(const std::string& name, bool store) {
    skin_list& skins = skin_list::instance();
    const skin_entry* skin = skins.find_by_name(name);
    const overlay_options options = entry_ ? entry_->overlay() : overlay_options();
    auto preview = [&](const skin_entry* s) {
        player_->set_overlay(s ? s->folder : std::string(), options);
    };
    if (!store) {
        // Loading a video: the entry keeps its name even when the skin is
        // gone; the list shows the first skin then, and the preview none.
        preview(skin);
        // The list may show a skin the entry does not have. The entry changes only if the user
        // picks one.
        const skin_entry* shown = skin ? skin : skins.find_entry(0);
        skin_->SetValue(shown ? from_utf8(shown->name) : wxString());
        return;
    }
    if (!skin)
        skin = skins.find_entry(0);
    // Reached when the list has no skin at all: the entry's skin is cleared and the preview draws
    // none.
    if (!skin) {
        if (entry_)
            entry_->set_skin(std::string(), 0);
        preview(nullptr);
        return;
    }
    if (entry_)
        entry_->set_skin(skin->name, skin->user_skin);
    preview(skin);
    skin_->SetValue(from_utf8(skin->name));
}

// Fills the units, clock and offset controls from the entry, or from default options without one.
// ChangeValue keeps the offset text from coming back through on_offset_text.
void settings_wizard_page::show_overlay_choices() {
    const overlay_options options = entry_ ? entry_->overlay() : overlay_options();
    units_->SetSelection(overlay_choices::unit_index(options));
    clock_->SetSelection(overlay_choices::clock_index(options));
    offset_arrows_->SetValue(options.offset_tenths);
    offset_->ChangeValue(from_utf8(overlay_choices::offset_text(options.offset_tenths)));
}

// Updates the entry and the running preview together, so what is seen matches what is stored. The
// controls are left alone, as the callers have set them.
void settings_wizard_page::store_overlay(const overlay_options& options) {
    if (entry_)
        entry_->set_overlay(options);
    player_->set_overlay_options(options);
}

void settings_wizard_page::on_units(wxCommandEvent&) {
    // Starts from the entry's current options so that changing the units keeps its clock and
    // offset.
    overlay_options options = entry_ ? entry_->overlay() : overlay_options();
    // Unlike units and clock, which are also passed to remember, the offset is stored with the
    // video alone, since it describes how that one track and movie line up.
    overlay_choices::set_units(units_->GetSelection(), &options);
    overlay_choices::remember(options);
    store_overlay(options);
}

void settings_wizard_page::on_clock(wxCommandEvent&) {
    overlay_options options = entry_ ? entry_->overlay() : overlay_options();
    overlay_choices::set_clock(clock_->GetSelection(), &options);
    overlay_choices::remember(options);
    store_overlay(options);
}

// Writes the new offset into the text field without raising a text event, then stores it once.
// Three steps up from 0 give 3, which is 0.3 seconds.
void settings_wizard_page::on_offset_arrows(wxSpinEvent&) {
    overlay_options options = entry_ ? entry_->overlay() : overlay_options();
    options.offset_tenths = offset_arrows_->GetValue();
    offset_->ChangeValue(from_utf8(overlay_choices::offset_text(options.offset_tenths)));
    store_overlay(options);
}

void settings_wizard_page::on_offset_text(wxCommandEvent& event) {
    // Typing: every offset the text reads as is taken at once; the text is
    // written out in the page's form when Enter is pressed or the field is
    // left.
    int32_t tenths = 0;
    // Half-typed text that does not read as an offset is ignored, and the offset in force stays
    // until the text makes sense or the field is left.
    if (!overlay_choices::parse_offset_text(offset_->GetValue().utf8_string(), &tenths))
        return;
    overlay_options options = entry_ ? entry_->overlay() : overlay_options();
    // Keeps the arrows in step, so the next click goes on from the typed offset. While typing, the
    // text itself is not rewritten, as that would disturb the cursor.
    offset_arrows_->SetValue(tenths);
    if (event.GetEventType() == wxEVT_TEXT_ENTER)
        offset_->ChangeValue(from_utf8(overlay_choices::offset_text(tenths)));
    // Typing has usually stored the offset before Enter arrives, so the text is tidied above and
    // the equal value ends here without updating the preview again.
    if (options.offset_tenths == tenths)
        return;
    options.offset_tenths = tenths;
    store_overlay(options);
}

void settings_wizard_page::on_offset_left(wxFocusEvent& event) {
    // What the text does not read as goes back to the offset in force.
    const int32_t tenths = entry_ ? entry_->overlay().offset_tenths : 0;
    offset_->ChangeValue(from_utf8(overlay_choices::offset_text(tenths)));
    // Lets the text field's own focus handling run as well; without it the native control may
    // misbehave.
    event.Skip();
}

// Reads the controls, not the entry, so handlers may call it before or after storing. The share
// indicator follows the same rule as is_complete: disk or community.
void settings_wizard_page::update_indicators() {
    auto show = [](wxTransparentStaticBitmap* picture, bool filled) {
        picture->SetBitmap(builtin_bitmap(filled ? k_filled_picture : k_missing_picture));
        picture->Refresh();
    };
    show(title_state_, !title_->GetValue().empty());
    show(category_state_, category_->GetSelection() != wxNOT_FOUND);
    show(share_state_, save_->GetValue() || community_->GetValue());
}

// The single way out of trim editing. With keep the cut stays, as show_cut stored it while the
// markers moved; without it the cut from before editing is shown and stored again. Does nothing
// when no editing is going on, so callers need not check.
void settings_wizard_page::end_trim_editing(bool keep) {
    if (!trim_editing_)
        return;
    trim_editing_ = false;
    trim_cancel_->Disable();
    player_->set_trim_editing(false);
    trim_set_->SetLabel("Set");
    if (!keep)
        show_cut(saved_start_, saved_end_);
}

void settings_wizard_page::on_title(wxCommandEvent&) {
    if (entry_)
        entry_->set_title(title_->GetValue().utf8_string());
    update_indicators();
}

void settings_wizard_page::on_description(wxCommandEvent&) {
    if (entry_)
        entry_->set_description(description_->GetValue().utf8_string());
}

// Ids start at 1 and list positions at 0, so index 2 is stored as "3", the reverse of what
// load_video does.
void settings_wizard_page::on_category(wxCommandEvent&) {
    const int selected = category_->GetSelection();
    if (entry_ && selected != wxNOT_FOUND)
        entry_->set_category_id(std::to_string(selected + 1));
    update_indicators();
}

void settings_wizard_page::on_skin(wxCommandEvent&) {
    show_skin(skin_->GetValue().utf8_string(), true);
}

// One button with two roles: the first press starts editing and renames it "Save", the second ends
// editing and keeps the cut.
void settings_wizard_page::on_trim_set(wxCommandEvent&) {
    if (trim_editing_) {
        // "Save": the cut stays as the markers left it.
        end_trim_editing(true);
        return;
    }
    // Copied before any marker can move. The entry's cut changes during the drag, so this copy is
    // what Cancel goes back to.
    saved_start_ = cut_start_;
    saved_end_ = cut_end_;
    trim_editing_ = true;
    trim_cancel_->Enable();
    player_->set_trim_editing(true);
    trim_set_->SetLabel("Save");
}

void settings_wizard_page::on_trim_cancel(wxCommandEvent&) {
    end_trim_editing(false);
}

// Turns the bar's percentages into whole milliseconds: 10 percent of 50,000 ms is 5,000. Both ends
// are read, not just the moved one, and the preview jumps to the new start.
void settings_wizard_page::on_start_moved(wxCommandEvent&) {
    const double duration = duration_ms();
    const cut_position_select* bar = player_->trim_bar();
    show_cut(std::llround(duration * bar->start() / 100.0),
             std::llround(duration * bar->end() / 100.0));
    player_->seek(static_cast<double>(cut_start_));
}

void settings_wizard_page::on_end_moved(wxCommandEvent&) {
    const double duration = duration_ms();
    const cut_position_select* bar = player_->trim_bar();
    show_cut(std::llround(duration * bar->start() / 100.0),
             std::llround(duration * bar->end() / 100.0));
    // Shows the picture at the new end, so the user sees where the cut will stop.
    player_->seek(static_cast<double>(cut_end_));
}

void settings_wizard_page::on_save_box(wxCommandEvent&) {
    update_indicators();
    if (entry_)
        entry_->set_save_to_disk(save_->GetValue());
}

void settings_wizard_page::on_community_box(wxCommandEvent&) {
    update_indicators();
    if (!entry_)
        return;
    // Ticking the community leaves the other two alone; unticking it clears them, because they
    // cannot be shared without it.
    if (community_->GetValue()) {
        entry_->set_share_to_community(1);
        return;
    }
    // Facebook and YouTube are shared through the community.
    entry_->set_share_to_community(0);
    // Setting a box in code raises no checkbox event, so the entry is updated by hand below.
    facebook_->SetValue(false);
    youtube_->SetValue(false);
    entry_->set_share_to_facebook(false);
    entry_->set_share_to_youtube(false);
}

// Facebook and YouTube are shared through the community: checking either
// checks the community box as well.
void settings_wizard_page::share_through_community() {
    if (community_->GetValue())
        return;
    // on_community_box does not run for a box set in code, so the entry and the indicator are
    // brought up to date here.
    community_->SetValue(true);
    if (entry_)
        entry_->set_share_to_community(1);
    update_indicators();
}

// Ticking brings the community with it; unticking leaves the community as it is, since that can be
// shared alone.
void settings_wizard_page::on_facebook_box(wxCommandEvent&) {
    const bool checked = facebook_->GetValue();
    if (checked)
        share_through_community();
    if (entry_)
        entry_->set_share_to_facebook(checked);
}

void settings_wizard_page::on_youtube_box(wxCommandEvent&) {
    const bool checked = youtube_->GetValue();
    if (checked)
        share_through_community();
    if (entry_)
        entry_->set_share_to_youtube(checked);
}

// Clears the three share choices in the controls and the entry. "Save to disk" is kept, so a video
// saved to disk stays complete.
void settings_wizard_page::clear_social_choices() {
    community_->SetValue(false);
    facebook_->SetValue(false);
    youtube_->SetValue(false);
    if (entry_) {
        entry_->set_share_to_community(0);
        entry_->set_share_to_facebook(false);
        entry_->set_share_to_youtube(false);
    }
    update_indicators();
}

void settings_wizard_page::login_accepted() {
    community_->SetValue(false);
    if (entry_)
        entry_->set_share_to_community(0);
    update_indicators();
}

void settings_wizard_page::set_login_status(const wxString& text) {
    login_status_->SetLabel(text);
}

// The choices are cleared only if a handler is set and answers true; otherwise the click changes
// nothing on the page.
void settings_wizard_page::on_help(wxHyperlinkEvent&) {
    if (help_handler_ && help_handler_())
        clear_social_choices();
}

// Dims the labels of disabled boxes and gives box and label a tip saying what is needed. It works
// from the current state of all three boxes, so the order in which the login enables them does not
// matter.
void settings_wizard_page::show_share_states() {
    if (!facebook_label_ || !youtube_label_ || !community_label_)
        return; // still being made
    // Facebook and YouTube are shared through the community: while that
    // needs a login, so do they; once logged in, a network the account has
    // not linked needs linking (the Help link leads there).
    const bool logged_out = !community_->IsEnabled();
    const struct {
        wxCheckBox* box;
        share_label* label;
        const char* tip;
    } shares[] = {
        {facebook_, facebook_label_, logged_out ? login_to_share_tip : link_facebook_tip},
        {youtube_, youtube_label_, logged_out ? login_to_share_tip : link_youtube_tip},
        {community_, community_label_, login_to_share_tip},
    };
    for (const auto& share : shares) {
        const bool usable = share.box->IsEnabled();
        share.label->set_dimmed(!usable);
        for (wxWindow* w :
             {static_cast<wxWindow*>(share.box), static_cast<wxWindow*>(share.label)}) {
            // The tip explains why the box cannot be used, so it is taken away once the box is
            // enabled.
            if (usable)
                w->UnsetToolTip();
            else
                w->SetToolTip(share.tip);
        }
    }
}

// The login itself is left to the handler; with none set the button does nothing.
void settings_wizard_page::on_login(wxCommandEvent&) {
    if (login_handler_)
        login_handler_();
}
