// The camera's "settings.txt": reading its firmware version, reading it into
// the values the camera settings dialog shows, and writing those values back.
//
// The file is the camera's: the program never creates it and never adds or
// removes lines. It replaces the lines whose keys it knows (the key is the
// line's first word) and leaves every other line, its line end and a leading
// byte-order mark exactly as they were, a newer firmware's "Auto_Exposure_Lock"
// as well.
// A save writes a temporary file beside the original and renames it over the
// original, so an unplugged card or a full volume never leaves a half-written
// settings file on the camera.
//
// Threading: plain functions over the caller's data; GUI thread in practice.
// Ownership: camera_settings owns its presets and names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One video preset as the dialog holds it.
struct camera_preset {
    int32_t contrast = 0;
    int32_t brightness = 0;
    int32_t backlight = 0;
    int32_t sharpness = 0;
    int32_t exposure = 0;
    int32_t saturation = 0;
    std::string code;

    // Built into the program for firmware that writes no preset lines.
    bool is_legacy() const { return code.find("old") != std::string::npos; }
    // Its values may be changed by the user.
    bool is_user() const { return code.find("USr") != std::string::npos; }
};

// The values of the settings dialog's controls, with the controls' ranges.
// Setters clamp like the sliders and number fields do; choice indices outside
// their three entries are refused, as a choice cannot show them.
struct camera_settings {
    static constexpr int32_t mic_min = 0, mic_max = 100;
    static constexpr int32_t level_min = 1, level_max = 64; // brightness, contrast
    static constexpr int32_t exposure_min = -4, exposure_max = 4;
    static constexpr int32_t choice_entries = 3; // metering, saturation, sharpness

    int32_t mic_gain = 0;
    int32_t brightness = 16;
    int32_t contrast = 16;
    int32_t exposure = 0;
    int32_t metering = 0;
    int32_t saturation = 0;
    int32_t sharpness = 0;
    bool track_logging = false;

    // The entries of "Presets:" and the preset behind each, same order.
    std::vector<camera_preset> presets;
    std::vector<std::string> preset_names;
    int32_t selected = -1; // entry of "Presets:", -1 for none
    // How many of the presets, from the front, were read from preset lines
    // of the file (the rest are the built-in legacy presets).
    int32_t file_presets = 0;
    // Whether the nine value controls are enabled (a user preset is chosen).
    bool values_enabled = true;

    void set_mic_gain(int32_t v);
    void set_brightness(int32_t v);
    void set_contrast(int32_t v);
    void set_exposure(int32_t v);
    // False (and nothing changes) for an index the choice does not have.
    bool set_metering(int32_t index);
    bool set_saturation(int32_t index);
    bool set_sharpness(int32_t index);

    // The selected preset, or null when nothing is selected.
    camera_preset* selected_preset();
    const camera_preset* selected_preset() const;

    // The user picked entry `index` of "Presets:": the value controls take
    // that preset's values and are enabled only for a user preset.
    void apply_preset(int32_t index);

    // The user changed a value control: the value is taken and, as the
    // dialog does, also stored in the selected preset.
    void user_set_brightness(int32_t v);
    void user_set_contrast(int32_t v);
    void user_set_exposure(int32_t v);
    void user_set_metering(int32_t index);
    void user_set_saturation(int32_t index);
    void user_set_sharpness(int32_t index);
};

// Result of load_settings.
enum settings_load_result : int {
    settings_loaded = 0,
    settings_unreadable = -1,
    settings_firmware_too_old = -2,
};

// The settings file of a camera whose volume is mounted at `camera_root`.
std::string settings_file_path(const std::string& camera_root);

// The text after "Firmware = " of the first line containing "Firmware";
// empty when the file cannot be read or has no such line.
std::string read_firmware_version(const std::string& camera_root);

// True when `version` (the text after "Firmware = ") is a firmware that
// cannot be configured: it contains a "." and its first four characters read
// as a number below 7.11.
bool firmware_too_old(const std::string& version);

// Reads the file at `path` into `s`: the values of the lines found, the
// presets and their names, the selected preset and whether the value
// controls are enabled. Values of lines that are missing or not whole
// numbers stay as they were.
settings_load_result load_settings(const std::string& path, camera_settings& s);

// Rewrites the known lines of the file at `path` with the selected preset's
// values, the microphone gain and track logging; with a preset of the file
// selected also "Cur_Config" and the preset lines. False when nothing is
// selected, or the file cannot be read or replaced; the original is then
// untouched.
bool save_settings(const std::string& path, const camera_settings& s);
