// settings_dialog: edits the camera's "settings.txt": microphone gain, the
// video presets with their six picture values, and GPS track logging.
//
// Each show reads the file into the dialog's values (camera_settings) and
// from them into the controls; the controls' events change the values; Save
// writes them back through save_settings. Fixed presets grey the nine value
// controls; user presets let the user set them and keep the changes in the
// preset while the dialog lives.
//
// Threading: GUI thread only; the dialog is modal. Ownership: created with
// the select page and owned by it (a toolkit child window); it owns its
// values.
#pragma once

#include "camera_settings_file.h"

#include <string>
#include <wx/dialog.h>

class wxCheckBox;
class wxChoice;
class wxSlider;
class wxSpinCtrl;
class wxSpinEvent;

class settings_dialog : public wxDialog {
public:
    enum ids : int {
        id_title = 10034,
        id_audio_heading = 10035,
        id_separator = 10036,
        id_mic_label = 10037,
        id_mic_field = 10038,
        id_mic_slider = 10039,
        id_video_heading = 10040,
        id_presets_label = 10041,
        id_presets = 10042,
        id_metering_label = 10043,
        id_metering = 10044,
        id_saturation_label = 10045,
        id_saturation = 10046,
        id_sharpness_label = 10047,
        id_sharpness = 10048,
        id_brightness_label = 10049,
        id_brightness_field = 10050,
        id_brightness_slider = 10051,
        id_contrast_label = 10052,
        id_contrast_field = 10053,
        id_contrast_slider = 10054,
        id_exposure_label = 10055,
        id_exposure_field = 10056,
        id_exposure_slider = 10057,
        id_gps_heading = 10058,
        id_track_logging_label = 10017,
        id_track_logging = 10059,
        id_cancel = 10060,
        id_save = 10061,
    };

    static constexpr const char* camera_missing_message =
        "Error communicating with your trevalon VX-CAM.  Please ensure the camera is on, and "
        "connected to your computer USB port.";
    static constexpr const char* invalid_file_message =
        "Your camera has an invalid configuration file.  Please format your SD card, then "
        "re-connect your trevalon VX-CAM.";
    static constexpr const char* track_logging_message =
        "You have now enabled real time, per second GPS and KML track logging for your trevalon "
        "VX-CAM.  Please be careful to power off your camera BEFORE you remove the SD card or "
        "open the front cover, this will avoid SD card corruption.";
    static constexpr const char* save_problem_question =
        "Problem saving settings, make sure camera is connected and try again?";

    explicit settings_dialog(wxWindow* parent);

    // Reads the settings of the camera mounted at `camera_root` and shows
    // the dialog modally. False when the camera must be taken as gone (no
    // settings file, or one that cannot be read); the user has been told.
    bool show(const std::string& camera_root);

    // The firmware page named in the message for firmware too old to be
    // configured.
    static std::string firmware_message(const std::string& firmware_page);

    const camera_settings& values() const { return values_; }
    const std::string& path() const { return path_; }

private:
    void build_controls();
    void controls_from_values();
    void enable_value_controls(bool enable);

    void on_mic_slider(wxCommandEvent& event);
    void on_mic_field(int value);
    void on_level_slider(int id);
    void on_level_field(int id, int value);
    void on_choice(wxCommandEvent& event);
    void on_preset(wxCommandEvent& event);
    void on_track_logging(wxCommandEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_save(wxCommandEvent& event);
    void on_paint(wxPaintEvent& event);

    std::string path_;
    camera_settings values_;

    wxSpinCtrl* mic_field_ = nullptr;
    wxSlider* mic_slider_ = nullptr;
    wxChoice* presets_ = nullptr;
    wxChoice* metering_ = nullptr;
    wxChoice* saturation_ = nullptr;
    wxChoice* sharpness_ = nullptr;
    wxSpinCtrl* brightness_field_ = nullptr;
    wxSlider* brightness_slider_ = nullptr;
    wxSpinCtrl* contrast_field_ = nullptr;
    wxSlider* contrast_slider_ = nullptr;
    wxSpinCtrl* exposure_field_ = nullptr;
    wxSlider* exposure_slider_ = nullptr;
    wxCheckBox* track_logging_ = nullptr;
};
