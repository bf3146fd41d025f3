/*
 * Checks how a camera's settings file is read into camera_settings and written back without
 * harming what the dialog does not own. The load and save tests work on files in a fresh
 * temp_folder and compare either the fields after load_settings or the bytes on disk after
 * save_settings. Loading is driven by a table of load_case rows through one parameterised test;
 * saves often go through save_after, which loads, applies a lambda as the user's edits, saves and
 * returns the new text. Rows and tests vary two shared inputs, modern_file and legacy_cloudy, so a
 * change to either text shifts many expectations at once.
 */
#include "camera_settings_file.h"
#include "file_size_limit.h"
#include "text_file_lines.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a camera with firmware 7.20 writes: three fixed presets and two of
// the user's, the second one current.
const std::string modern_file = "Firmware = 7.20\r\n"
                                "Track_Logging = 0\r\n"
                                "Cur_Config = 1\r\n"
                                "Num_Configs = 5\r\n"
                                "Config0 = .daY,13,22,1,1,2,0\r\n"
                                "Config1 = .CLd,16,8,0,1,1,0\r\n"
                                "Config2 = .Sno,12,24,2,1,3,0\r\n"
                                "Config3 = .USr,20,30,1,2,0,1\r\n"
                                "Config4 = .USr,10,40,2,0,-1,2\r\n"
                                "Backlight = 1\r\n"
                                "Input_Level = 55\r\n"
                                "Sharpness = 1\r\n"
                                "Brightness = 18\r\n"
                                "Exposure = 1\r\n"
                                "Contrast = 20\r\n"
                                "Saturation = 2\r\n";

// Firmware before presets: the values only.
const std::string legacy_cloudy = "Firmware = 7.11\r\n"
                                  "Contrast = 16\r\n"
                                  "Brightness = 8\r\n"
                                  "Backlight = 0\r\n"
                                  "Sharpness = 1\r\n"
                                  "Exposure = 1\r\n"
                                  "Saturation = 0\r\n"
                                  "Input_Level = 40\r\n"
                                  "Track_Logging = 1\r\n";

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string is found at each position and
// the loop would not end. When `from` does not occur the text comes back unchanged, without a
// failure, so a case must quote the file's exact wording.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Rows fill this by position, so the member order is part of the table: {55, 18, 20, 1, 1, 2, 1,
// false} is Input_Level 55, Brightness 18, Contrast 20, Exposure 1, Backlight 1, Saturation 2,
// Sharpness 1, Track_Logging 0. Reordering the members would silently change what the rows mean,
// as seven of them share one type.
struct values {
    int32_t mic, brightness, contrast, exposure, metering, saturation, sharpness;
    bool track;
};

// Must list the fields in the member order of `values`. Metering is the field that the file's
// Backlight line fills.
values values_of(const camera_settings& s) {
    return {s.mic_gain, s.brightness, s.contrast,  s.exposure,
            s.metering, s.saturation, s.sharpness, s.track_logging};
}

// EXPECT_EQ needs this to compare two of them; a member added to `values` must be added here too,
// or a difference in it goes unnoticed.
bool operator==(const values& a, const values& b) {
    return a.mic == b.mic && a.brightness == b.brightness && a.contrast == b.contrast &&
           a.exposure == b.exposure && a.metering == b.metering && a.saturation == b.saturation &&
           a.sharpness == b.sharpness && a.track == b.track;
}

// GoogleTest finds this operator through the argument's namespace and prints both sides with it
// when a comparison fails, instead of a dump of raw bytes.
std::ostream& operator<<(std::ostream& o, const values& v) {
    return o << "{mic " << v.mic << " bri " << v.brightness << " con " << v.contrast << " exp "
             << v.exposure << " met " << v.metering << " sat " << v.saturation << " sha "
             << v.sharpness << " track " << v.track << "}";
}

// The dialog's controls before the first show.
const values initial{0, 16, 16, 0, 0, 0, 0, false};

// One row of the load table. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores. When result is settings_firmware_too_old the members
// after it are not compared and only fill their places.
struct load_case {
    const char* name;
    std::string file;
    settings_load_result result;
    values shown;
    std::vector<std::string> names;
    int32_t selected;
    bool enabled;
};

class load_settings_test : public testing::TestWithParam<load_case> {};

// Each row gets its own folder and a new camera_settings, so no row sees what another one loaded.
TEST_P(load_settings_test, fills_the_controls) {
    const load_case& c = GetParam();
    temp_folder dir;
    write_file(dir / "settings.txt", c.file);
    camera_settings s;
    EXPECT_EQ(load_settings(dir / "settings.txt", s), c.result);
    // A refused file ends the check here: the result is the whole promise, and the fields are left
    // unexamined.
    if (c.result == settings_firmware_too_old)
        return;
    EXPECT_EQ(values_of(s), c.shown);
    EXPECT_EQ(s.preset_names, c.names);
    // The two lists run in parallel: the index in `selected` serves for the name shown and for the
    // preset behind it.
    EXPECT_EQ(s.presets.size(), s.preset_names.size());
    EXPECT_EQ(s.selected, c.selected);
    EXPECT_EQ(s.values_enabled, c.enabled);
}

// The names follow from the codes in the Config lines: daY, CLd and Sno have fixed names, while
// presets with the code USr are numbered in the order they appear.
const std::vector<std::string> modern_names = {"Everyday Outdoor", "Cloudy", "Snow",
                                               "User Settings 1", "User Settings 2"};
// The list offered when the file has no presets of its own. The last entry, "User", stands for
// values that match none of the three fixed ones.
const std::vector<std::string> legacy_names = {"Everyday Outdoor", "Cloudy", "Snow", "User"};
// These come from the file's value lines and not from the current preset: Config1 holds contrast
// 16 and brightness 8, yet 20 and 18 are expected.
const values modern_values{55, 18, 20, 1, 1, 2, 1, false};

// Cases worth tracing: out-of-range numbers move to the nearest limit, so Brightness 99 gives 64,
// Contrast 0 gives 1, Exposure -9 gives -4 and Input_Level 300 gives 100, whereas Sharpness 9 is
// dropped and leaves 0. A Config line with five numbers is skipped before numbering, so Cur_Config
// 1 picks the preset from Config2, "User Settings 1". With Cur_Config 7 and a single preset, the
// four legacy ones are appended; the values match Cloudy, index 1 among those, hence 1 + 1 = 2.
// Fixed presets grey the values, user presets enable them.
INSTANTIATE_TEST_SUITE_P(
    files, load_settings_test,
    testing::Values(
        load_case{"fixed_preset_greys_the_values", modern_file, settings_loaded, modern_values,
                  modern_names, 1, false},
        load_case{"user_preset_enables_them",
                  replace_all(modern_file, "Cur_Config = 1", "Cur_Config = 4"), settings_loaded,
                  modern_values, modern_names, 4, true},
        load_case{"no_current_line_selects_the_first",
                  replace_all(modern_file, "Cur_Config = 1\r\n", ""), settings_loaded,
                  modern_values, modern_names, 0, false},
        load_case{"line_feeds_only", replace_all(modern_file, "\r\n", "\n"), settings_loaded,
                  modern_values, modern_names, 1, false},
        load_case{"byte_order_mark", "\xEF\xBB\xBF" + modern_file, settings_loaded, modern_values,
                  modern_names, 1, false},
        load_case{"firmware_7_10_is_too_old",
                  replace_all(modern_file, "7.20", "7.10"),
                  settings_firmware_too_old,
                  initial,
                  {},
                  -1,
                  true},
        load_case{"too_old_behind_a_byte_order_mark",
                  "\xEF\xBB\xBF" + replace_all(modern_file, "7.20", "7.10"),
                  settings_firmware_too_old,
                  initial,
                  {},
                  -1,
                  true},
        load_case{"firmware_8_00", replace_all(modern_file, "7.20", "8.00"), settings_loaded,
                  modern_values, modern_names, 1, false},
        load_case{"no_spaces_around_the_sign_leaves_the_value",
                  replace_all(modern_file, "Contrast = 20", "Contrast=20"),
                  settings_loaded,
                  {55, 18, 16, 1, 1, 2, 1, false},
                  modern_names,
                  1,
                  false},
        load_case{"values_that_are_not_whole_numbers_are_skipped",
                  "Brightness = abc\nInput_Level = 12x\nTrack_Logging = \nSharpness = 9\n"
                  "Exposure = -3\n",
                  settings_loaded,
                  {0, 16, 16, -3, 0, 0, 0, false},
                  legacy_names,
                  3,
                  true},
        load_case{"values_beyond_the_controls_are_clamped",
                  "Brightness = 99\nContrast = 0\nExposure = -9\nInput_Level = 300\n",
                  settings_loaded,
                  {100, 64, 1, -4, 0, 0, 0, false},
                  legacy_names,
                  3,
                  true},
        load_case{"five_numbers_are_no_preset",
                  "Cur_Config = 1\nConfig0 = .daY,13,22,1,1,2,0\nConfig1 = .USr,1,2,3,4,5\n"
                  "Config2 = .USr,1,2,1,1,0,1\nConfig3 = .XyZ,1,2,1,1,0,1\n",
                  settings_loaded,
                  initial,
                  {"Everyday Outdoor", "User Settings 1", "XyZ"},
                  1,
                  true},
        load_case{"legacy_file_matching_cloudy",
                  legacy_cloudy,
                  settings_loaded,
                  {40, 8, 16, 1, 0, 0, 1, true},
                  legacy_names,
                  1,
                  false},
        load_case{"legacy_file_of_own_values",
                  replace_all(legacy_cloudy, "Brightness = 8", "Brightness = 9"),
                  settings_loaded,
                  {40, 9, 16, 1, 0, 0, 1, true},
                  legacy_names,
                  3,
                  true},
        load_case{"current_preset_out_of_the_list_adds_the_legacy_ones",
                  "Cur_Config = 7\nConfig0 = .daY,13,22,1,1,2,0\nContrast = 16\nBrightness = 8\n"
                  "Backlight = 0\nSharpness = 1\nExposure = 1\nSaturation = 0\n",
                  settings_loaded,
                  {0, 8, 16, 1, 0, 0, 1, false},
                  {"Everyday Outdoor", "Everyday Outdoor", "Cloudy", "Snow", "User"},
                  2,
                  false}),
    [](const testing::TestParamInfo<load_case>& info) { return std::string(info.param.name); });

// Opening a folder for reading can succeed on Linux and only the read fails, so the folder is a
// case apart from the missing file.
TEST(load_settings, missing_file_is_unreadable) {
    temp_folder dir;
    camera_settings s;
    EXPECT_EQ(load_settings(dir / "settings.txt", s), settings_unreadable);
    EXPECT_EQ(load_settings(dir.path(), s), settings_unreadable); // a folder
}

TEST(load_settings, a_fifo_or_a_huge_file_is_unreadable_and_stays_as_it_was) {
    temp_folder dir;
    camera_settings s;
    // A FIFO would hold the dialog until something wrote to it.
    std::filesystem::create_directories(dir / "card");
    ASSERT_EQ(::mkfifo((dir / "card/settings.txt").c_str(), 0644), 0);
    EXPECT_EQ(load_settings(dir / "card/settings.txt", s), settings_unreadable);
    // The version is read by a separate function that takes the folder, so it has to refuse the
    // FIFO by itself.
    EXPECT_EQ(read_firmware_version(dir / "card"), "");

    // Far longer than any camera writes: damage, not read whole.
    const std::string huge = modern_file + std::string(text_file_max_bytes, '#');
    // The text begins with a valid file and exceeds the limit by the length of modern_file. A
    // reader that merely stopped at the limit would report it as loaded.
    write_file(dir / "huge.txt", huge);
    EXPECT_EQ(load_settings(dir / "huge.txt", s), settings_unreadable);
    s.apply_preset(0);
    s.selected = 0;
    // No load has succeeded yet, so the selection and the preset are set by hand. The refused save
    // then comes from the file's size and not from having nothing selected. The numbers stand in
    // the order of a Config line, with the code last and without its dot.
    s.presets = {{13, 22, 1, 1, 2, 0, "daY"}};
    EXPECT_FALSE(save_settings(dir / "huge.txt", s));
    EXPECT_EQ(read_file(dir / "huge.txt"), huge);

    // Truncated in the middle of a line, and empty: read as far as they go.
    write_file(dir / "cut.txt", modern_file.substr(0, modern_file.find("Input_Level") + 16));
    // "Input_Level = 55" has 16 characters, so the cut falls right behind the second 5. The last
    // line has no line end, and its value must count all the same.
    EXPECT_EQ(load_settings(dir / "cut.txt", s), settings_loaded);
    EXPECT_EQ(s.mic_gain, 55);
    write_file(dir / "empty.txt", "");
    EXPECT_EQ(load_settings(dir / "empty.txt", s), settings_loaded);
    // The same object held the modern presets a moment ago; finding just the legacy names shows
    // that a load replaces the list and does not append to it.
    EXPECT_EQ(s.preset_names, legacy_names);
}

TEST(load_settings, user_presets_keep_their_values_and_legacy_user_takes_the_lines) {
    temp_folder dir;
    write_file(dir / "settings.txt", modern_file);
    camera_settings s;
    ASSERT_EQ(load_settings(dir / "settings.txt", s), settings_loaded);
    ASSERT_EQ(s.presets.size(), 5u);
    // Points into s.presets, so it may be used only until the next load refills that list.
    const camera_preset& u2 = s.presets[4];
    EXPECT_EQ(u2.code, "USr");
    // Listed in the order of a Config line, which starts with contrast and then brightness, unlike
    // the order in `values`.
    EXPECT_EQ((std::vector<int32_t>{u2.contrast, u2.brightness, u2.backlight, u2.sharpness,
                                    u2.exposure, u2.saturation}),
              (std::vector<int32_t>{10, 40, 2, 0, -1, 2}));

    write_file(dir / "settings.txt",
               replace_all(legacy_cloudy, "Brightness = 8", "Brightness = 9"));
    ASSERT_EQ(load_settings(dir / "settings.txt", s), settings_loaded);
    ASSERT_EQ(s.presets.size(), 4u);
    // The legacy user preset has a code of its own, which tells it from a USr preset of the file
    // although is_user() holds for it as well. Its brightness 9 is taken from the value line.
    EXPECT_EQ(s.presets[3].code, "old-USr");
    EXPECT_EQ(s.presets[3].brightness, 9);
    EXPECT_TRUE(s.presets[3].is_user());
    EXPECT_TRUE(s.presets[3].is_legacy());
    // Legacy presets are not counted here: four are listed, none came from a Config line, and the
    // count from the earlier modern file is gone.
    EXPECT_EQ(s.file_presets, 0);
}

// The byte order mark precedes another key and the version stands on the second line, so neither
// the mark nor the position may matter. Of two Firmware lines the first wins. A folder path works
// with or without a closing slash, and a missing line or folder gives an empty string.
TEST(firmware_version, read_from_the_first_firmware_line) {
    temp_folder dir;
    write_file(dir / "settings.txt",
               "\xEF\xBB\xBFTrack_Logging = 1\nFirmware = 7.20\nFirmware = 9\n");
    EXPECT_EQ(read_firmware_version(dir.path()), "7.20");
    EXPECT_EQ(read_firmware_version(dir.path() + "/"), "7.20");
    write_file(dir / "settings.txt", "Contrast = 3\n");
    EXPECT_EQ(read_firmware_version(dir.path()), "");
    EXPECT_EQ(read_firmware_version(dir / "nowhere"), "");
}

// The cut to four characters makes "7.105" count as 7.10, which is too old, and "7.11.3" as 7.11,
// which is not. The comparison is numeric: "7.2" is above 7.11, and "10.0" passes although it
// sorts before "7.11" as text. "7", the empty string and "v7.0" are expected to pass too.
TEST(firmware_version, too_old_below_7_11_on_four_characters) {
    const std::pair<const char*, bool> cases[] = {
        {"7.10", true},  {"7.11", false}, {"7.2", false},   {"10.0", false}, {"8.00", false},
        {"7.105", true}, {"6.99b", true}, {"7", false},     {"", false},     {"v7.0", false},
        {"7.1", true},   {"0.5", true},   {"7.11.3", false}};
    for (const auto& [version, old] : cases)
        EXPECT_EQ(firmware_too_old(version), old) << version;
}

// Loads `file`, lets `change` act as the user, saves and returns the file.
template <class F> std::string save_after(const std::string& file, F change, bool* saved) {
    temp_folder dir;
    write_file(dir / "settings.txt", file);
    camera_settings s;
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // stand in a function that returns a string.
    EXPECT_EQ(load_settings(dir / "settings.txt", s), settings_loaded);
    change(s);
    *saved = save_settings(dir / "settings.txt", s);
    // Read back whether or not the save succeeded; the caller checks `saved` on its own.
    return read_file(dir / "settings.txt");
}

TEST(save_settings, fixed_preset_rewrites_values_current_index_and_preset_lines) {
    bool saved = false;
    // Preset lines written loosely come back in the camera's own form, which
    // shows that each is rewritten.
    const std::string file =
        replace_all(modern_file, "Config1 = .CLd,16,8", "Config1 = .CLd, 16, 8");
    const std::string out = save_after(
        file,
        [](camera_settings& s) {
            // Preset 0 supplies the six picture values, 13,22,1,1,2,0. Microphone gain and track
            // logging are not part of a preset, so they are set separately and must reach the
            // Input_Level and Track_Logging lines.
            s.apply_preset(0);
            s.set_mic_gain(70);
            s.track_logging = true;
        },
        &saved);
    EXPECT_TRUE(saved);
    // The lines stay in the file's order, Firmware and Num_Configs are untouched, and the loosely
    // spaced Config1 returns without its blanks.
    EXPECT_EQ(out, "Firmware = 7.20\r\n"
                   "Track_Logging = 1\r\n"
                   "Cur_Config = 0\r\n"
                   "Num_Configs = 5\r\n"
                   "Config0 = .daY,13,22,1,1,2,0\r\n"
                   "Config1 = .CLd,16,8,0,1,1,0\r\n"
                   "Config2 = .Sno,12,24,2,1,3,0\r\n"
                   "Config3 = .USr,20,30,1,2,0,1\r\n"
                   "Config4 = .USr,10,40,2,0,-1,2\r\n"
                   "Backlight = 1\r\n"
                   "Input_Level = 70\r\n"
                   "Sharpness = 1\r\n"
                   "Brightness = 22\r\n"
                   "Exposure = 2\r\n"
                   "Contrast = 13\r\n"
                   "Saturation = 0\r\n");
}

TEST(save_settings, user_preset_changes_reach_its_line) {
    bool saved = false;
    const std::string out = save_after(
        modern_file,
        [](camera_settings& s) {
            s.apply_preset(3);
            // Inside the lambda a failed ASSERT leaves only the lambda; the save and the checks
            // below still run.
            ASSERT_TRUE(s.values_enabled);
            s.user_set_brightness(30 + 5); // dragged past, then back
            s.user_set_brightness(30);
            s.user_set_exposure(-2);
            s.user_set_saturation(0);
        },
        &saved);
    EXPECT_TRUE(saved);
    EXPECT_NE(out.find("Brightness = 30\r\n"), std::string::npos);
    EXPECT_NE(out.find("Exposure = -2\r\n"), std::string::npos);
    EXPECT_NE(out.find("Saturation = 0\r\n"), std::string::npos);
    EXPECT_NE(out.find("Cur_Config = 3\r\n"), std::string::npos);
    // An edit of the current user preset lands both in the value lines and in its Config line:
    // 20,30,1,2,0,1 becomes 20,30,1,2,-2,0. The other user preset, in Config4, must not follow.
    EXPECT_NE(out.find("Config3 = .USr,20,30,1,2,-2,0\r\n"), std::string::npos);
    EXPECT_NE(out.find("Config4 = .USr,10,40,2,0,-1,2\r\n"), std::string::npos);
}

TEST(save_settings, legacy_preset_leaves_preset_lines_and_current_index) {
    // A file holding presets none of which is current gets the legacy ones
    // too; choosing one must not write them into the preset lines.
    const std::string file = "Cur_Config = 9\r\nConfig0 = .USr,1,2,0,0,0,0\r\nContrast = 5\r\n";
    bool saved = false;
    // The list is the file's one user preset at index 0, then Everyday Outdoor, Cloudy, Snow and
    // User, so index 2 is Cloudy.
    const std::string out = save_after(
        file, [](camera_settings& s) { s.apply_preset(2); }, &saved); // "Cloudy"
    EXPECT_TRUE(saved);
    // Index 2 means nothing to the camera, whose file has a single preset, so Cur_Config stays 9.
    // Only Contrast changes, to 16; Brightness and the other values have no line here, and none is
    // added.
    EXPECT_EQ(out, "Cur_Config = 9\r\nConfig0 = .USr,1,2,0,0,0,0\r\nContrast = 16\r\n");
}

TEST(save_settings, other_lines_keep_their_bytes_and_line_ends) {
    const std::string file = "\xEF\xBB\xBF"
                             "Firmware = 7.20\n"
                             "Language = de \r"
                             "Cur_Config = 0\r\n"
                             "Num_Configs = 1\n"
                             "\n"
                             "Config0 = .USr,20,30,1,2,0,1\n"
                             "Config1 = .USr,broken\n"
                             "Config2 = .USr,9,9,1,1,1,1\n"
                             "  Date_Stamp = 1\t\r\n"
                             "Contrast = 3";
    bool saved = false;
    // Cur_Config 0 selects a user preset, so the new contrast goes to Config0 as well as to the
    // Contrast line.
    const std::string out = save_after(
        file, [](camera_settings& s) { s.user_set_contrast(25); }, &saved);
    EXPECT_TRUE(saved);
    // Rewritten lines end in a carriage return and line feed whatever they had before, and the
    // last line gains the end it lacked. Config1 does not parse and keeps its bytes. Config2 is
    // rewritten under its own number, although it is the second preset in the list and Num_Configs
    // says 1.
    EXPECT_EQ(out, "\xEF\xBB\xBF"
                   "Firmware = 7.20\n"
                   "Language = de \r"
                   "Cur_Config = 0\r\n"
                   "Num_Configs = 1\n"
                   "\n"
                   "Config0 = .USr,25,30,1,2,0,1\r\n"
                   "Config1 = .USr,broken\n"
                   "Config2 = .USr,9,9,1,1,1,1\r\n"
                   "  Date_Stamp = 1\t\r\n"
                   "Contrast = 25\r\n");
}

// A key has to match as a whole: a search for "Contrast" anywhere in the line would also overwrite
// Max_Contrast_Boost.
TEST(save_settings, unknown_keys_and_fields_keep_their_text) {
    // Keys of newer firmware, and odd values, that only contain the name
    // of a key the dialog writes, and further fields after a preset's six.
    const std::string unknown = "Auto_Exposure_Lock = 1\r\n"
                                "Max_Contrast_Boost = 3\r\n"
                                "Video_Saturation_Curve = s-shape, ä\r\n"
                                "GPS_Track_Logging_Rate = 10Hz\r\n"
                                "Wind_Input_Level_Filter = on\r\n";
    const std::string file = unknown + "Cur_Config = 0\r\n"
                                       "Config0 = .USr,20,30,1,2,0,1,7,wb=auto\r\n"
                                       "Exposure = 1\r\n"
                                       "  Contrast = 20\r\n";
    bool saved = false;
    const std::string out = save_after(
        file,
        [](camera_settings& s) {
            s.user_set_contrast(25);
            s.user_set_exposure(-2);
        },
        &saved);
    EXPECT_TRUE(saved);
    // Only the six known numbers of Config0 are replaced, and the tail "7,wb=auto" follows them
    // unchanged. The blanks before Contrast go, since that line is written anew.
    EXPECT_EQ(out, unknown + "Cur_Config = 0\r\n"
                             "Config0 = .USr,25,30,1,2,-2,1,7,wb=auto\r\n"
                             "Exposure = -2\r\n"
                             "Contrast = 25\r\n");
}

TEST(save_settings, nothing_selected_or_no_file_writes_nothing) {
    temp_folder dir;
    write_file(dir / "settings.txt", modern_file);
    camera_settings s;
    ASSERT_EQ(load_settings(dir / "settings.txt", s), settings_loaded);
    // -1 stands for no selection, and then the save must fail before it touches the file.
    s.selected = -1;
    EXPECT_FALSE(save_settings(dir / "settings.txt", s));
    EXPECT_EQ(read_file(dir / "settings.txt"), modern_file);
    s.selected = 0;
    EXPECT_FALSE(save_settings(dir / "gone.txt", s));
    // Saving edits an existing file; it must not create one, for instance after the card was
    // pulled out.
    EXPECT_FALSE(file_exists(dir / "gone.txt"));
}

TEST(save_settings, a_failing_write_leaves_the_original_intact) {
    temp_folder dir;
    // Longer than the write limit below, so the new file cannot be written.
    const std::string file = modern_file + std::string(4000, '#') + "\r\n";
    write_file(dir / "settings.txt", file);
    camera_settings s;
    ASSERT_EQ(load_settings(dir / "settings.txt", s), settings_loaded);
    s.apply_preset(0);

    // A volume that fills up: writes beyond 1 KiB fail.
    EXPECT_EQ(on_a_full_volume([&] { return save_settings(dir / "settings.txt", s) ? 1 : 0; }), 0)
        << "the save reported success";
    // The old content can survive a failed write only if the new text goes to another file first
    // and takes the original's place once complete.
    EXPECT_EQ(read_file(dir / "settings.txt"), file);
    // No temporary file is left behind on the card.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The one entry is settings.txt itself.
    EXPECT_EQ(entries, 1u);
}

// The folder stays writable, so putting a new file in place of the old one would succeed despite
// mode 0444. The save therefore has to look at the file's own mode. The changed contrast makes a
// wrongly allowed save visible in the bytes.
TEST(save_settings, a_read_only_file_is_not_replaced) {
    temp_folder dir;
    write_file(dir / "settings.txt", modern_file);
    camera_settings s;
    ASSERT_EQ(load_settings(dir / "settings.txt", s), settings_loaded);
    s.apply_preset(4);
    s.user_set_contrast(30);
    ASSERT_EQ(::chmod((dir / "settings.txt").c_str(), 0444), 0);
    // Root may write anything; the mode still says the file is to be kept.
    EXPECT_FALSE(save_settings(dir / "settings.txt", s));
    EXPECT_EQ(read_file(dir / "settings.txt"), modern_file);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// Renaming a new file onto the link's path would replace the link and leave real.txt with its old
// text, so the save has to follow the link first. Contrast 13 is that of the legacy Everyday
// Outdoor preset, as this file has no Config lines.
TEST(save_settings, a_linked_file_is_replaced_where_it_lives) {
    temp_folder dir;
    write_file(dir / "real.txt", "Contrast = 3\r\n");
    std::filesystem::create_symlink(dir / "real.txt", dir / "settings.txt");
    camera_settings s;
    ASSERT_EQ(load_settings(dir / "settings.txt", s), settings_loaded);
    s.apply_preset(0);
    ASSERT_TRUE(save_settings(dir / "settings.txt", s));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings.txt"));
    EXPECT_EQ(read_file(dir / "real.txt"), "Contrast = 13\r\n");
}

// save_settings can keep foreign lines intact only if this round trip loses nothing. The samples
// mix the three line ends, so "\r\r\n\n\r" must not merge or split a pair wrongly, and include a
// byte order mark alone and one cut short, which is ordinary text.
TEST(text_file_lines, splitting_and_joining_keeps_every_byte) {
    const std::string samples[] = {"",
                                   "a",
                                   "a\n",
                                   "\n\n",
                                   "a\r\nb\rc\nd",
                                   "\r\r\n\n\r",
                                   "\xEF\xBB\xBF",
                                   "\xEF\xBB\xBFx\r\n",
                                   "\xEF\xBBx"};
    for (const std::string& bytes : samples)
        EXPECT_EQ(split_text_lines(bytes).join(), bytes);
    const text_file_lines f = split_text_lines("a\r\nb\rc\nd");
    // ASSERT, because the checks below index up to lines[3].
    ASSERT_EQ(f.lines.size(), 4u);
    EXPECT_EQ(f.lines[0].end, "\r\n");
    EXPECT_EQ(f.lines[1].end, "\r");
    EXPECT_EQ(f.lines[2].end, "\n");
    // An empty end marks a last line that was not terminated, so joining adds nothing behind it.
    EXPECT_EQ(f.lines[3].end, "");
}

} // namespace
