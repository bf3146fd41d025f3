/*
 * Builds the camera settings dialog and runs it over one set of values read from the camera's
 * settings file. The controls are made once, in the constructor; each later show reads the file
 * into values_, fills the controls from it and runs the dialog modally. While it is open, the
 * controls' events write into values_, and what is stored there is copied back to the partner
 * control, so that a slider and its number agree. The file is written only from Save; Cancel just
 * ends the modal loop.
 */
#include "settings_dialog.h"

#include "custom_message_dialog.h"
#include "dialog_placement.h"
#include "house_fonts.h"
#include "house_style.h"
#include "installation_settings.h"

#include <sys/stat.h>
#include <wx/gbsizer.h>
#ifdef __WXGTK__
#include <dlfcn.h>
#endif
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace {

constexpr int k_border = 5;
constexpr int k_slider_width = 250;
const char* const k_label_face = "Calibri";

// Something is there; whether it can be read as a settings file is
// load_settings' to tell.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The dark theme draws a slider's trough, and a disabled slider altogether,
// in colours close to the dialog's background, where they all but disappear;
// these draw the trough plainly (its filled part in the accent colour) and
// a disabled slider greyed but plain to see. GTK is loaded with the toolkit and found at run time,
// so the build needs no GTK headers of its own.
constexpr const char* k_disabled_slider_css =
    "scale trough { background-color: #555555; border-color: #555555; }"
    "scale highlight { background-color: #e76b07; border-color: #e76b07; }"
    "scale:disabled trough { background-color: #4a4a4a; border-color: #4a4a4a; }"
    "scale:disabled highlight { background-color: #6e6e6e; border-color: #6e6e6e; }"
    "scale:disabled slider { background-color: #808080; border-color: #5c5c5c; }"
    "scale:disabled value { color: #7a7a7a; }";

// Adds the style sheet above to one slider. The GTK functions are looked up by name in the running
// process; if one is not found, the slider simply keeps the theme's colours.
void keep_visible_when_disabled(wxWindow* slider) {
#ifdef __WXGTK__
    using new_provider_fn = void* (*)();
    using load_fn = int (*)(void*, const char*, long, void**);
    using context_fn = void* (*)(void*);
    using add_fn = void (*)(void*, void*, unsigned);
    // A function-local static: the sheet is parsed at the first slider, and the later ones share
    // the same provider, or the same null if that failed.
    static void* const provider = []() -> void* {
        auto make = reinterpret_cast<new_provider_fn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
        auto load =
            reinterpret_cast<load_fn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
        if (!make || !load)
            return nullptr;
        void* p = make();
        // The length of -1 tells GTK that the text ends at its null character; a zero result means
        // that the sheet was not accepted.
        if (p && !load(p, k_disabled_slider_css, -1, nullptr))
            return nullptr;
        return p;
    }();
    static const auto context =
        reinterpret_cast<context_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_style_context"));
    static const auto add =
        reinterpret_cast<add_fn>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider"));
    // 800: GTK_STYLE_PROVIDER_PRIORITY_USER, above the colours the toolkit
    // gives the control.
    if (provider && context && add && slider->GetHandle())
        add(context(slider->GetHandle()), provider, 800);
#else
    (void)slider;
#endif
}

// Blocks until the box is answered and returns the id of the button, which on_save compares with
// wxID_YES.
int tell(wxWindow* parent, const wxString& message, long style = wxOK) {
    wxCustomMessageDialog box(parent, message, trevalon_app_name, style);
    return box.ShowModal();
}

} // namespace

// The style is a caption alone, without a close box or a resizing border. The controls exist from
// here on, but hold placeholder values until show fills them.
settings_dialog::settings_dialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, trevalon_app_name, wxDefaultPosition, wxDefaultSize, wxCAPTION,
               "dialog") {
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());
    build_controls();
    Bind(wxEVT_PAINT, &settings_dialog::on_paint, this);
}

// Creates the controls row by row, fits the dialog around them and only then binds the events. The
// numbers given here are starting values that controls_from_values replaces before the dialog is
// seen.
void settings_dialog::build_controls() {
    const wxFont label_font = house_font(10, wxFONTWEIGHT_NORMAL, k_label_face);
    const wxFont title_font = house_font(10, wxFONTWEIGHT_BOLD, k_label_face);

    // One grid for the whole dialog, so the labels, the values and the four
    // sliders each stand in one column; titles, headings and separators
    // span its four columns.
    auto* grid = new wxGridBagSizer(0, 0);
    // The lambdas below take their row from this counter and advance it, so the order of the calls
    // is the order on screen: title 0, audio heading 1, its separator 2, mic gain 3, video heading
    // 4. An inserted row moves the later ones down by itself.
    int next_row = 0;
    auto text = [&](int id, const wxString& label, bool accent, const wxFont& font) {
        auto* t = new wxStaticText(this, id, label);
        t->SetFont(font);
        t->SetForegroundColour(accent ? house_accent_colour() : house_text_colour());
        t->SetBackgroundColour(house_background_colour());
        return t;
    };
    auto house = [](wxWindow* w) {
        w->SetBackgroundColour(house_background_colour());
        w->SetForegroundColour(house_text_colour());
        return w;
    };
    auto across = [&](wxWindow* w, int flags) {
        grid->Add(w, wxGBPosition(next_row++, 0), wxGBSpan(1, 4), flags | wxALL, k_border);
    };
    auto section = [&](int heading_id, const wxString& heading) {
        across(text(heading_id, heading, true, label_font), 0);
        across(new wxStaticLine(this, id_separator), wxEXPAND);
    };
    // A row: spacer, label, control and, where there is one, the slider.
    auto row = [&](int label_id, const wxString& label, wxWindow* control, wxWindow* slider) {
        const int r = next_row++;
        // The spacer indents the labels under their heading: 20 pixels plus a border of 5 on both
        // sides make the first column at least 30 wide.
        grid->Add(20, 20, wxGBPosition(r, 0), wxDefaultSpan, wxALL, k_border);
        grid->Add(text(label_id, label, false, label_font), wxGBPosition(r, 1), wxDefaultSpan,
                  wxALIGN_CENTER_VERTICAL | wxALL, k_border);
        grid->Add(control, wxGBPosition(r, 2), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxALL,
                  k_border);
        // Without a slider the fourth column of the row stays empty.
        if (slider)
            grid->Add(slider, wxGBPosition(r, 3), wxDefaultSpan, wxALIGN_CENTER_VERTICAL | wxALL,
                      k_border);
    };
    auto field = [&](int id, int min, int max, int initial) {
        auto* f = new wxSpinCtrl(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxSP_ARROW_KEYS, min, max, initial, "wxSpinCtrl");
        house(f);
        return f;
    };
    auto slider = [&](int id, int min, int max, int initial) {
        // Mind the order of the arguments: wxSlider takes the initial value before the range,
        // wxSpinCtrl above takes it after. The height of -1 leaves that to the toolkit.
        auto* s = new wxSlider(this, id, initial, min, max, wxDefaultPosition,
                               wxSize(k_slider_width, -1), wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
        house(s);
        keep_visible_when_disabled(s);
        return s;
    };
    auto choice = [&](int id, const wxArrayString& items) {
        auto* c = new wxChoice(this, id, wxDefaultPosition, wxDefaultSize, items);
        house(c);
        return c;
    };
    // The position in the list is the number exchanged with values_: Low is 0, Medium 1, High 2.
    // Reordering the entries, here or in the metering list, would change what a stored number
    // means.
    const wxArrayString levels = [] {
        wxArrayString a;
        a.Add("Low");
        a.Add("Medium");
        a.Add("High");
        return a;
    }();

    across(text(id_title, "CAMERA SETTINGS", true, title_font), 0);

    section(id_audio_heading, "Audio:");
    mic_field_ = field(id_mic_field, camera_settings::mic_min, camera_settings::mic_max, 0);
    mic_slider_ = slider(id_mic_slider, camera_settings::mic_min, camera_settings::mic_max, 0);
    row(id_mic_label, "Mic gain:", mic_field_, mic_slider_);

    section(id_video_heading, "Video");
    {
        // These names stand in until show lists the presets named by values_. The dialog is fitted
        // while they are in the list, so they count towards its width.
        wxArrayString initial;
        initial.Add("Everyday outdoor");
        initial.Add("Cloudy");
        initial.Add("Snow");
        initial.Add("Custom");
        presets_ = choice(id_presets, initial);
    }
    row(id_presets_label, "Presets:", presets_, nullptr);
    {
        wxArrayString metering;
        metering.Add("Average");
        metering.Add("Center");
        metering.Add("Spot");
        metering_ = choice(id_metering, metering);
    }
    row(id_metering_label, "Metering:", metering_, nullptr);
    saturation_ = choice(id_saturation, levels);
    row(id_saturation_label, "Saturation:", saturation_, nullptr);
    sharpness_ = choice(id_sharpness, levels);
    row(id_sharpness_label, "Sharpness:", sharpness_, nullptr);
    brightness_field_ =
        field(id_brightness_field, camera_settings::level_min, camera_settings::level_max, 16);
    brightness_slider_ =
        slider(id_brightness_slider, camera_settings::level_min, camera_settings::level_max, 16);
    row(id_brightness_label, "Brightness:", brightness_field_, brightness_slider_);
    contrast_field_ =
        field(id_contrast_field, camera_settings::level_min, camera_settings::level_max, 16);
    contrast_slider_ =
        slider(id_contrast_slider, camera_settings::level_min, camera_settings::level_max, 16);
    row(id_contrast_label, "Contrast:", contrast_field_, contrast_slider_);
    exposure_field_ =
        field(id_exposure_field, camera_settings::exposure_min, camera_settings::exposure_max, 0);
    exposure_slider_ =
        slider(id_exposure_slider, camera_settings::exposure_min, camera_settings::exposure_max, 0);
    row(id_exposure_label, "Exposure:", exposure_field_, exposure_slider_);

    section(id_gps_heading, "GPS");
    track_logging_ = new wxCheckBox(this, id_track_logging, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, "check");
    house(track_logging_);
    {
        // Its label is longer than the others: it runs on over the value
        // columns instead of widening the label column.
        const int r = next_row++;
        grid->Add(20, 20, wxGBPosition(r, 0), wxDefaultSpan, wxALL, k_border);
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(
            text(id_track_logging_label, "Enable GPS and KML track logging", false, label_font), 0,
            wxALIGN_CENTER_VERTICAL | wxALL, k_border);
        line->Add(track_logging_, 0, wxALIGN_CENTER_VERTICAL | wxALL, k_border);
        // No border flag here, because the two items inside bring their own 5 pixels; that way the
        // label starts level with the labels of the other rows.
        grid->Add(line, wxGBPosition(r, 1), wxGBSpan(1, 3), wxALIGN_CENTER_VERTICAL);
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, id_cancel, "Cancel"), 0, wxALL, k_border);
    buttons->Add(new wxButton(this, id_save, "Save"), 0, wxALL, k_border);
    grid->Add(buttons, wxGBPosition(next_row++, 0), wxGBSpan(1, 4),
              wxALIGN_CENTER_HORIZONTAL | wxALL, k_border);
    // Has to follow the last control, since it measures the grid as it stands now and sizes the
    // dialog to it.
    SetSizerAndFit(grid);

    // Every change of a slider (dragging, stepping, paging, release) comes
    // as a slider event, so the number follows the thumb while it is dragged.
    mic_slider_->Bind(wxEVT_SLIDER, &settings_dialog::on_mic_slider, this);
    // The pointer is captured by value, so each handler keeps its own slider after the loop has
    // moved on; the id then tells on_level_slider which one moved.
    for (wxSlider* s : {brightness_slider_, contrast_slider_, exposure_slider_})
        s->Bind(wxEVT_SLIDER, [this, s](wxCommandEvent&) { on_level_slider(s->GetId()); });
    // Arrows and typed numbers both count.
    mic_field_->Bind(wxEVT_SPINCTRL,
                     [this](wxSpinEvent&) { on_mic_field(mic_field_->GetValue()); });
    mic_field_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { on_mic_field(mic_field_->GetValue()); });
    for (wxSpinCtrl* f : {brightness_field_, contrast_field_, exposure_field_}) {
        f->Bind(wxEVT_SPINCTRL,
                [this, f](wxSpinEvent&) { on_level_field(f->GetId(), f->GetValue()); });
        f->Bind(wxEVT_TEXT,
                [this, f](wxCommandEvent&) { on_level_field(f->GetId(), f->GetValue()); });
    }
    for (wxChoice* c : {metering_, saturation_, sharpness_})
        c->Bind(wxEVT_CHOICE, &settings_dialog::on_choice, this);
    presets_->Bind(wxEVT_CHOICE, &settings_dialog::on_preset, this);
    track_logging_->Bind(wxEVT_CHECKBOX, &settings_dialog::on_track_logging, this);
    // Button events travel up from the button to its parent, so the dialog itself can catch them
    // by id without keeping pointers to the two buttons.
    Bind(wxEVT_BUTTON, &settings_dialog::on_cancel, this, id_cancel);
    Bind(wxEVT_BUTTON, &settings_dialog::on_save, this, id_save);
}

std::string settings_dialog::firmware_message(const std::string& firmware_page) {
    return "To adjust the video settings of your camera requires a newer version of firmware on "
           "your trevalon VX-CAM.  Please visit " +
           firmware_page + " and follow the instructions to update your camera.";
}

// Returns false when the settings file is missing or unreadable. True does not mean that something
// was saved: it is also the result after Cancel and after the firmware message, when the dialog is
// not opened at all. The messages belong to the parent window because this dialog is not on screen
// yet.
bool settings_dialog::show(const std::string& camera_root) {
    // Kept in a member because on_save writes to the same path later.
    path_ = settings_file_path(camera_root);
    if (!file_exists(path_)) {
        tell(GetParent(), camera_missing_message);
        return false;
    }
    switch (load_settings(path_, values_)) {
    case settings_unreadable:
        tell(GetParent(), invalid_file_message);
        return false;
    case settings_firmware_too_old:
        tell(GetParent(),
             wxString::FromUTF8(firmware_message(installation_settings::load().firmware_url)));
        return true;
    case settings_loaded:
        break;
    }
    // The controls must be filled after a successful load and before ShowModal, which does not
    // return until on_cancel or on_save calls EndModal.
    controls_from_values();
    centre_on_studio_window(this);
    ShowModal();
    return true;
}

// Copies values_ into every control that shows a setting, the mic gain and the levels into both
// their number field and their slider. It runs at each show, so nothing from an earlier showing
// stays visible.
void settings_dialog::controls_from_values() {
    const camera_settings& v = values_;
    mic_field_->SetValue(v.mic_gain);
    mic_slider_->SetValue(v.mic_gain);
    brightness_field_->SetValue(v.brightness);
    brightness_slider_->SetValue(v.brightness);
    contrast_field_->SetValue(v.contrast);
    contrast_slider_->SetValue(v.contrast);
    exposure_field_->SetValue(v.exposure);
    exposure_slider_->SetValue(v.exposure);
    metering_->SetSelection(v.metering);
    saturation_->SetSelection(v.saturation);
    sharpness_->SetSelection(v.sharpness);
    track_logging_->SetValue(v.track_logging);
    // Emptied first, as the list still holds the placeholders or the names from the last show, and
    // appending alone would add to them.
    presets_->Clear();
    for (const std::string& name : v.preset_names)
        presets_->Append(wxString::FromUTF8(name));
    // A negative number means that no preset is selected, and the list then shows none; 2 would
    // select the third name.
    presets_->SetSelection(v.selected >= 0 ? v.selected : wxNOT_FOUND);
    enable_value_controls(v.values_enabled);
}

// Mic gain, track logging and the preset list are left out on purpose of this set: they stay
// usable, and with the list enabled the user can still move from a preset that locks the values to
// another one.
void settings_dialog::enable_value_controls(bool enable) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             metering_, saturation_, sharpness_, brightness_field_, brightness_slider_,
             contrast_field_, contrast_slider_, exposure_field_, exposure_slider_})
        w->Enable(enable);
}

// The field is set from values_, not from the slider, so it shows the number that was really
// stored.
void settings_dialog::on_mic_slider(wxCommandEvent&) {
    values_.set_mic_gain(mic_slider_->GetValue());
    mic_field_->SetValue(values_.mic_gain);
}

// Counterpart of on_mic_slider. It moves only the slider and leaves the field alone, so a number
// is not rewritten while it is being typed.
void settings_dialog::on_mic_field(int value) {
    values_.set_mic_gain(value);
    mic_slider_->SetValue(values_.mic_gain);
}

// Sends the slider's number through on_level_field, so that dragging and typing store a level in
// the same way, and then updates the field, which on_level_field does not touch. With the
// brightness slider at 16, 16 goes to user_set_brightness, the slider is set to the stored
// brightness, and the field after it.
void settings_dialog::on_level_slider(int id) {
    switch (id) {
    case id_brightness_slider:
        // The field's id is passed, not the slider's, because on_level_field knows only the ids of
        // the fields and ignores others.
        on_level_field(id_brightness_field, brightness_slider_->GetValue());
        brightness_field_->SetValue(values_.brightness);
        break;
    case id_contrast_slider:
        on_level_field(id_contrast_field, contrast_slider_->GetValue());
        contrast_field_->SetValue(values_.contrast);
        break;
    case id_exposure_slider:
        on_level_field(id_exposure_field, exposure_slider_->GetValue());
        exposure_field_->SetValue(values_.exposure);
        break;
    default:
        break;
    }
}

// Stores one level and sets its slider to the stored result. Called for the fields' own events and
// by on_level_slider.
void settings_dialog::on_level_field(int id, int value) {
    switch (id) {
    case id_brightness_field:
        values_.user_set_brightness(value);
        brightness_slider_->SetValue(values_.brightness);
        break;
    case id_contrast_field:
        values_.user_set_contrast(value);
        contrast_slider_->SetValue(values_.contrast);
        break;
    case id_exposure_field:
        values_.user_set_exposure(value);
        exposure_slider_->SetValue(values_.exposure);
        break;
    default:
        break;
    }
}

// Serves three lists, told apart by the id of the sender. Nothing has to be copied back, as these
// settings have a single control each.
void settings_dialog::on_choice(wxCommandEvent& event) {
    const int index = event.GetSelection();
    switch (event.GetId()) {
    case id_metering:
        values_.user_set_metering(index);
        break;
    case id_saturation:
        values_.user_set_saturation(index);
        break;
    case id_sharpness:
        values_.user_set_sharpness(index);
        break;
    default:
        break;
    }
}

// Applies the chosen preset to values_ first and then refreshes the controls of the picture values
// from it. controls_from_values is not used here, since it would empty and refill the very list
// the user is choosing from.
void settings_dialog::on_preset(wxCommandEvent& event) {
    values_.apply_preset(event.GetSelection());
    const camera_settings& v = values_;
    brightness_field_->SetValue(v.brightness);
    brightness_slider_->SetValue(v.brightness);
    contrast_field_->SetValue(v.contrast);
    contrast_slider_->SetValue(v.contrast);
    exposure_field_->SetValue(v.exposure);
    exposure_slider_->SetValue(v.exposure);
    metering_->SetSelection(v.metering);
    saturation_->SetSelection(v.saturation);
    sharpness_->SetSelection(v.sharpness);
    // Whether the values can be edited may differ from preset to preset, so it is set again after
    // each choice.
    enable_value_controls(v.values_enabled);
}

// The value is stored before the message opens, and the message comes only when the box is ticked,
// not when it is cleared. Filling the controls does not bring it up, because wxCheckBox::SetValue
// sends no event.
void settings_dialog::on_track_logging(wxCommandEvent&) {
    values_.track_logging = track_logging_->GetValue();
    if (values_.track_logging)
        tell(this, track_logging_message);
}

// Changes made so far stay in values_ but are not written; the next show loads the file again
// before the dialog opens.
void settings_dialog::on_cancel(wxCommandEvent&) {
    EndModal(wxID_CANCEL);
}

// Tries to save until it works or the user declines another try; either way the dialog then closes
// with wxID_OK.
void settings_dialog::on_save(wxCommandEvent&) {
    for (;;) {
        // The file must still be there before save_settings is called. If the card is out, the
        // question appears; once it is back in, Yes leads to a second pass that can save.
        if (file_exists(path_) && save_settings(path_, values_))
            break;
        if (tell(this, save_problem_question, wxYES_NO) != wxID_YES)
            break;
    }
    EndModal(wxID_OK);
}

// Fills the dialog with the house colour. The wxPaintDC has to be created in a paint handler even
// if little is drawn, as it marks the area as repainted.
void settings_dialog::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(house_background_colour()));
    dc.Clear();
}
