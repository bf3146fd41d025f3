/*
 * Loads a camera's settings file into camera_settings, changes those values under their range
 * rules, and writes them back into the file's own lines. Loading gathers the single values and the
 * preset list, then settles which preset is selected, adding built-in ones if the file names none
 * of its own. The user_set methods change a value in the settings and in the selected preset
 * together, because saving takes the picture values from that preset. Saving reads the file afresh
 * and replaces only the lines it recognises, so it relies on the preset order and file_presets
 * left by the load.
 */
#include "camera_settings_file.h"

#include "text_file_lines.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

namespace {

// The value of a "key = value" line starts this many characters in, so the
// exact spacing of the camera's lines matters.
constexpr size_t value_at(const char* key) {
    // The 3 stands for " = ": "Contrast" has 8 characters, so in "Contrast = 13" the value starts
    // at 11.
    return std::char_traits<char>::length(key) + 3;
}

bool contains(const std::string& line, const char* key) {
    return line.find(key) != std::string::npos;
}

bool begins_with(const std::string& line, const char* key) {
    return line.rfind(key, 0) == 0;
}

// The line is `key`'s own: its first word (after any blanks) is the key,
// followed by a blank or "=". "Auto_Exposure_Lock = 1" is no Exposure line.
bool is_key_line(const std::string& line, const char* key) {
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, std::char_traits<char>::length(key), key) != 0)
        return false;
    const size_t after = at + std::char_traits<char>::length(key);
    return after < line.size() && (line[after] == ' ' || line[after] == '\t' || line[after] == '=');
}

std::string value_of(const std::string& line, size_t position) {
    // substr throws when the position lies beyond the end, so a line that is too short gives an
    // empty value instead.
    return line.size() > position ? line.substr(position) : std::string();
}

// Reads an optionally signed decimal number at `*p` (leading blanks
// skipped), moving `*p` past it. False for no digits or a number beyond 32
// bits.
bool scan_int(const char** p, const char* end, int32_t* out) {
    const char* s = *p;
    while (s < end &&
           (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f'))
        ++s;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    const char* digits = s;
    int64_t value = 0;
    while (s < end && *s >= '0' && *s <= '9') {
        value = value * 10 + (*s - '0');
        // Checked at each digit, so a long run of digits cannot overflow the 64-bit sum. One more
        // than INT32_MAX passes here because -2147483648 is a valid number; the check after the
        // sign refuses it when positive.
        if (value > int64_t(INT32_MAX) + 1)
            return false;
        ++s;
    }
    if (s == digits)
        return false;
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    *out = int32_t(value);
    *p = s;
    return true;
}

// A whole number and nothing after it.
bool whole_number(const std::string& text, int32_t* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    int32_t v = 0;
    // Blanks before the number are skipped by scan_int, but a blank after it makes the text no
    // number.
    if (!scan_int(&p, end, &v) || p != end)
        return false;
    *out = v;
    return true;
}

// A preset line: "Config" and its number, " = .", a three-character code and
// ",contrast,brightness,backlight,sharpness,exposure,saturation". `*dot`
// receives the position of the "." that precedes the code, `*rest` (when
// given) that of what follows the six numbers.
bool parse_preset_line(const std::string& line, camera_preset* preset, size_t* dot,
                       size_t* rest = nullptr) {
    if (!begins_with(line, "Config") || line.size() <= 8)
        return false;
    const size_t d = line.find('.', 8);
    // In "Config0 = .daY,13,22,1,1,2,0" the dot is at 10, the code at 11 to 13 and the first
    // number at 15. The line must reach past the code and its separator before either is read.
    if (d == std::string::npos || d + 5 > line.size())
        return false;
    camera_preset p;
    p.code = line.substr(d + 1, 3);
    // This is the file's order of the numbers; save_settings prints them in the same order, so the
    // two must change together.
    int32_t* fields[] = {&p.contrast,  &p.brightness, &p.backlight,
                         &p.sharpness, &p.exposure,   &p.saturation};
    const char* s = line.data() + d + 5;
    const char* end = line.data() + line.size();
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            if (s >= end || *s != ',')
                return false;
            ++s;
        }
        if (!scan_int(&s, end, fields[i]))
            return false;
    }
    *preset = std::move(p);
    *dot = d;
    // Points just past the sixth number, so that save_settings can carry over the remainder of the
    // line. The outputs are set only here at the end, and a damaged line leaves them untouched.
    if (rest)
        *rest = size_t(s - line.data());
    return true;
}

std::string preset_name(const std::string& code, int* user_presets) {
    // Codes are matched with their exact capitals, and an unknown code serves as its own name. The
    // caller's counter numbers the user presets across one load: the first "USr" becomes "User
    // Settings 1", the second "User Settings 2".
    if (code == "daY")
        return "Everyday Outdoor";
    if (code == "CLd")
        return "Cloudy";
    if (code == "Sno")
        return "Snow";
    if (code == "USr")
        return "User Settings " + std::to_string(++*user_presets);
    return code;
}

std::string key_line(const char* key, int32_t value) {
    // The spacing must stay as value_at counts it, or the next load would not find the value.
    return std::string(key) + " = " + std::to_string(value);
}

bool same_values(const camera_settings& s, const camera_preset& p) {
    return s.contrast == p.contrast && s.brightness == p.brightness && s.metering == p.backlight &&
           s.sharpness == p.sharpness && s.exposure == p.exposure && s.saturation == p.saturation;
}

} // namespace

void camera_settings::set_mic_gain(int32_t v) {
    mic_gain = std::clamp(v, mic_min, mic_max);
}
void camera_settings::set_brightness(int32_t v) {
    brightness = std::clamp(v, level_min, level_max);
}
void camera_settings::set_contrast(int32_t v) {
    contrast = std::clamp(v, level_min, level_max);
}
void camera_settings::set_exposure(int32_t v) {
    exposure = std::clamp(v, exposure_min, exposure_max);
}

static bool set_choice(int32_t* field, int32_t index) {
    // An index out of range is refused and the field keeps its value, unlike the levels above,
    // which are clamped to the nearest limit.
    if (index < 0 || index >= camera_settings::choice_entries)
        return false;
    *field = index;
    return true;
}

bool camera_settings::set_metering(int32_t index) {
    return set_choice(&metering, index);
}
bool camera_settings::set_saturation(int32_t index) {
    return set_choice(&saturation, index);
}
bool camera_settings::set_sharpness(int32_t index) {
    return set_choice(&sharpness, index);
}

camera_preset* camera_settings::selected_preset() {
    if (selected < 0 || size_t(selected) >= presets.size())
        return nullptr;
    return &presets[size_t(selected)];
}

const camera_preset* camera_settings::selected_preset() const {
    // The cast only shares the range check; the other overload changes nothing in the object.
    return const_cast<camera_settings*>(this)->selected_preset();
}

void camera_settings::apply_preset(int32_t index) {
    if (index < 0 || size_t(index) >= presets.size())
        return;
    selected = index;
    const camera_preset& p = presets[size_t(index)];
    // The values pass through the setters, so levels are clamped and a choice out of range leaves
    // the earlier one in place. The preset itself keeps the numbers it was read with.
    set_contrast(p.contrast);
    set_brightness(p.brightness);
    set_metering(p.backlight);
    set_sharpness(p.sharpness);
    set_exposure(p.exposure);
    set_saturation(p.saturation);
    values_enabled = p.is_user();
}

void camera_settings::user_set_brightness(int32_t v) {
    set_brightness(v);
    // The preset receives the clamped field, not v, and needs it because save_settings writes the
    // brightness from the selected preset.
    if (camera_preset* p = selected_preset())
        p->brightness = brightness;
}

void camera_settings::user_set_contrast(int32_t v) {
    set_contrast(v);
    if (camera_preset* p = selected_preset())
        p->contrast = contrast;
}

void camera_settings::user_set_exposure(int32_t v) {
    set_exposure(v);
    if (camera_preset* p = selected_preset())
        p->exposure = exposure;
}

void camera_settings::user_set_metering(int32_t index) {
    // After a refused index the preset must stay as it is; copying metering then could overwrite
    // the preset's backlight with an unrelated older value.
    if (!set_metering(index))
        return;
    if (camera_preset* p = selected_preset())
        p->backlight = metering;
}

void camera_settings::user_set_saturation(int32_t index) {
    if (!set_saturation(index))
        return;
    if (camera_preset* p = selected_preset())
        p->saturation = saturation;
}

void camera_settings::user_set_sharpness(int32_t index) {
    if (!set_sharpness(index))
        return;
    if (camera_preset* p = selected_preset())
        p->sharpness = sharpness;
}

std::string settings_file_path(const std::string& camera_root) {
    if (!camera_root.empty() && camera_root.back() == '/')
        return camera_root + "settings.txt";
    return camera_root + "/settings.txt";
}

std::string read_firmware_version(const std::string& camera_root) {
    text_file_lines file;
    if (!file.read(settings_file_path(camera_root)))
        return std::string();
    for (const text_line& line : file.lines) {
        if (contains(line.text, "Firmware"))
            return value_of(line.text, value_at("Firmware"));
    }
    return std::string();
}

bool firmware_too_old(const std::string& version) {
    if (version.find('.') == std::string::npos)
        return false;
    // Only the first four characters count: "7.09.55" is read as 7.09 and is too old, while "7.11"
    // is not. from_chars expects a point whatever the locale, and a version that gives no number
    // is not called old.
    const std::string first = version.substr(0, 4);
    double number = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), number,
                                              std::chars_format::fixed);
    if (error != std::errc() || end == first.data())
        return false;
    return number < 7.11;
}

settings_load_result load_settings(const std::string& path, camera_settings& s) {
    // Only the preset list and the selection are reset; a value whose line is absent or unreadable
    // stays as the caller had it.
    s.presets.clear();
    s.preset_names.clear();
    s.selected = -1;
    s.file_presets = 0;

    text_file_lines file;
    if (!file.read(path))
        return settings_unreadable;

    // A file without a Cur_Config line selects its first preset.
    int32_t current = 0;
    int user_presets = 0;
    for (const text_line& entry : file.lines) {
        const std::string& line = entry.text;
        int32_t v = 0;
        // Reads the rest of the line from where this key's value would start if the key opened the
        // line. "Auto_Exposure_Lock = 1" does reach the Exposure branch below, but from position
        // 11 it reads "re_Lock = 1", which is no number, so exposure is kept.
        auto number_at = [&](const char* key) {
            return whole_number(value_of(line, value_at(key)), &v);
        };
        if (contains(line, "Firmware")) {
            if (firmware_too_old(value_of(line, value_at("Firmware"))))
                return settings_firmware_too_old;
        } else if (contains(line, "Contrast")) {
            if (number_at("Contrast"))
                s.set_contrast(v);
        } else if (contains(line, "Brightness")) {
            if (number_at("Brightness"))
                s.set_brightness(v);
        } else if (contains(line, "Sharpness")) {
            if (number_at("Sharpness"))
                s.set_sharpness(v);
        } else if (contains(line, "Input_Level")) {
            if (number_at("Input_Level"))
                s.set_mic_gain(v);
        } else if (contains(line, "Track_Logging")) {
            if (number_at("Track_Logging"))
                s.track_logging = v == 1;
        } else if (contains(line, "Backlight")) {
            if (number_at("Backlight"))
                s.set_metering(v);
        } else if (contains(line, "Saturation")) {
            if (number_at("Saturation"))
                s.set_saturation(v);
        } else if (contains(line, "Exposure")) {
            if (number_at("Exposure"))
                s.set_exposure(v);
        } else if (contains(line, "Num_Configs")) {
            // The camera counts its presets; the preset lines say the same.
        } else if (contains(line, "Cur_Config")) {
            if (number_at("Cur_Config"))
                current = v;
        } else {
            camera_preset preset;
            size_t dot = 0;
            if (parse_preset_line(line, &preset, &dot)) {
                // The name is taken before the preset is moved away, and both lists grow together
                // so that one index serves both.
                s.preset_names.push_back(preset_name(preset.code, &user_presets));
                s.presets.push_back(std::move(preset));
            }
        }
    }
    // Counted before any built-in preset is added, so save_settings can tell which presets came
    // from the file.
    s.file_presets = int32_t(s.presets.size());
    s.values_enabled = true;

    // Decided after the loop, since preset lines may follow Cur_Config. The preset is not applied
    // here: the fields keep what the file's single lines gave.
    if (current >= 0 && size_t(current) < s.presets.size()) {
        s.selected = current;
        s.values_enabled = s.presets[size_t(current)].is_user();
        return settings_loaded;
    }

    // Older firmware writes no preset lines: offer the presets that firmware
    // had built in, the user's own taking the values of the file's lines.
    // Should a file name no preset of its own list, these come after its
    // presets and the match below is made against them all the same.
    const size_t first = s.presets.size();
    s.presets.push_back({13, 22, 1, 1, 2, 0, "old-outdoor"});
    s.presets.push_back({16, 8, 0, 1, 1, 0, "old-cloudy"});
    s.presets.push_back({12, 24, 2, 1, 3, 0, "old-snow"});
    s.presets.push_back(
        {s.contrast, s.brightness, s.metering, s.sharpness, s.exposure, s.saturation, "old-USr"});
    for (const char* name : {"Everyday Outdoor", "Cloudy", "Snow", "User"})
        s.preset_names.push_back(name);
    for (size_t i = 0; i < 3; ++i) {
        // A file with contrast 16, brightness 8, metering 0, sharpness 1, exposure 1 and
        // saturation 0 selects "Cloudy" and disables the values. Without a match the user's own
        // entry is selected, with values_enabled still true.
        if (same_values(s, s.presets[first + i])) {
            s.selected = int32_t(first + i);
            s.values_enabled = false;
            return settings_loaded;
        }
    }
    s.selected = int32_t(first + 3);
    return settings_loaded;
}

bool save_settings(const std::string& path, const camera_settings& s) {
    const camera_preset* p = s.selected_preset();
    if (!p)
        return false;
    // A built-in preset's index means nothing to the camera's file, so with one selected the
    // Cur_Config and Config lines are left alone and only the single values are written.
    const bool legacy = p->is_legacy();

    text_file_lines file;
    if (!file.read(path))
        return false;

    // The k-th preset line of the file is written from the k-th preset read
    // from it. A damaged preset line was not read, so it is neither counted
    // nor overwritten, and the built-in legacy presets never reach the file.
    size_t next_preset = 0;
    for (text_line& entry : file.lines) {
        const std::string& line = entry.text;
        std::string replacement;
        // Matching is stricter than in load_settings because a match here replaces the whole line.
        if (is_key_line(line, "Saturation")) {
            replacement = key_line("Saturation", p->saturation);
        } else if (is_key_line(line, "Contrast")) {
            replacement = key_line("Contrast", p->contrast);
        } else if (is_key_line(line, "Exposure")) {
            replacement = key_line("Exposure", p->exposure);
        } else if (is_key_line(line, "Brightness")) {
            replacement = key_line("Brightness", p->brightness);
        } else if (is_key_line(line, "Sharpness")) {
            replacement = key_line("Sharpness", p->sharpness);
        } else if (is_key_line(line, "Input_Level")) {
            replacement = key_line("Input_Level", s.mic_gain);
        } else if (is_key_line(line, "Backlight")) {
            replacement = key_line("Backlight", p->backlight);
        } else if (begins_with(line, "Cur_Config") && !legacy) {
            replacement = key_line("Cur_Config", s.selected);
        } else if (is_key_line(line, "Track_Logging")) {
            replacement = key_line("Track_Logging", s.track_logging ? 1 : 0);
        } else if (begins_with(line, "Config") && !legacy) {
            camera_preset old;
            size_t dot = 0, rest = 0;
            // The old numbers are parsed only to prove the line whole and to find where its code
            // and tail begin. next_preset advances only for lines that parse, which keeps it in
            // step with the load.
            if (parse_preset_line(line, &old, &dot, &rest) &&
                next_preset < size_t(s.file_presets) && next_preset < s.presets.size()) {
                const camera_preset& q = s.presets[next_preset++];
                // Six numbers of at most 11 characters, six commas and the closing zero need 73
                // bytes.
                char values[80];
                std::snprintf(values, sizeof values, ",%d,%d,%d,%d,%d,%d", q.contrast, q.brightness,
                              q.backlight, q.sharpness, q.exposure, q.saturation);
                // Whatever follows the six numbers (a newer firmware's
                // further fields) stays as it was.
                replacement = line.substr(0, dot + 1) + q.code + values + line.substr(rest);
            }
        }
        // Lines without a replacement keep both their text and their own line end.
        if (!replacement.empty()) {
            entry.text = std::move(replacement);
            entry.end = "\r\n";
        }
    }
    return file.replace(path);
}
