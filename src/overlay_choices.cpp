/*
 * Translates overlay options to and from the list positions and text of the edit page, and carries
 * units and clock from one video to the next through config_store. Units pass through the parser's
 * words in both directions, with the position in k_unit_words as the list index.
 */
#include "overlay_choices.h"

#include "config_store.h"
#include "video_entry.h"

#include <cstdlib>

namespace overlay_choices {

namespace {

// The words of parse_unit_system, in the order of unit_names.
const char* const k_unit_words[] = {"metric", "imperial", "nautical"};

} // namespace

// The order and count must match k_unit_words, as an index into one is used for the other.
const std::vector<std::string>& unit_names() {
    static const std::vector<std::string> names = {
        "Metric (km/h, m)",
        "Imperial (mph, ft)",
        "Nautical (kn, m)",
    };
    return names;
}

// "nautical" gives 2; a word not in the table falls back to 0, metric.
int unit_index(const overlay_options& options) {
    const std::string word = unit_system_name(options);
    for (int i = 0; i < 3; ++i)
        if (word == k_unit_words[i])
            return i;
    return 0;
}

void set_units(int index, overlay_options* options) {
    if (index >= 0 && index < 3)
        parse_unit_system(k_unit_words[index], options);
}

const std::vector<std::string>& clock_names() {
    static const std::vector<std::string> names = {"UTC", "Local time"};
    return names;
}

int clock_index(const overlay_options& options) {
    return options.clock == clock_zone::local ? 1 : 0;
}

// An index such as -1, a list's "no selection", leaves the clock as it was.
void set_clock(int index, overlay_options* options) {
    if (index == 0)
        options->clock = clock_zone::utc;
    else if (index == 1)
        options->clock = clock_zone::local;
}

std::string offset_text(int32_t tenths) {
    const int32_t magnitude = std::abs(tenths);
    // The sign comes from the whole value, because -3 / 10 is 0 and would lose it: -3 becomes
    // "-0.3 s".
    std::string text = tenths > 0 ? "+" : tenths < 0 ? "-" : "";
    text += std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10) + " s";
    return text;
}

bool parse_offset_text(const std::string& text, int32_t* tenths) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return false;
    size_t end = text.find_last_not_of(' ') + 1;
    std::string number = text.substr(begin, end - begin);
    // "+1.5 s" loses its "s", then the space, leaving "+1.5". A lone "s" is kept, so the parser
    // judges it.
    if (number.size() > 1 && number.back() == 's') {
        number.pop_back();
        while (!number.empty() && number.back() == ' ')
            number.pop_back();
    }
    return parse_offset_seconds(number, tenths);
}

overlay_options remembered() {
    overlay_options options;
    config_store store;
    parse_unit_system(store.overlay_units().utf8_string(), &options);
    clock_zone zone = clock_zone::utc;
    // The zone is parsed into a local, so a stored word that fails to parse leaves the default
    // clock.
    if (parse_clock_zone(store.overlay_clock().utf8_string(), &zone))
        options.clock = zone;
    return options;
}

void remember(const overlay_options& options) {
    config_store store;
    // Words are stored rather than list positions, so reordering the lists does not change a saved
    // choice.
    store.set_overlay_units(wxString::FromUTF8(unit_system_name(options)));
    store.set_overlay_clock(wxString::FromUTF8(clock_zone_name(options.clock)));
}

void apply_remembered(video_entry* entry) {
    if (entry)
        entry->set_overlay(remembered());
}

} // namespace overlay_choices
