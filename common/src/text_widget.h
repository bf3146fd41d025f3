// text_widget: a line of text drawn from a template whose fields ({VELOCITY},
// {ALTITUDE}, {LONGITUDE}, {LATITUDE}, {DATETIME}, {HEADING}, {DISTANCE},
// {AVERAGE}, {ELAPSED}, each with an optional format, and {SPEEDUNIT},
// {ALTUNIT}) take the current telemetry, placed and cropped in an optional
// box. Speeds, the altitude and the distance are shown in the units of the
// skin context's overlay_options (the distance in km, miles or nautical
// miles after the speed unit), the fix time in UTC or the computer's zone.
//
// Threading: as skin_widget; the peak state and the rendered text are
// touched only while drawing.
// Ownership: the widget owns its font and its rendered text, and keeps both
// between frames: the font is opened once, the text is rendered again only
// when its expansion changes.
#pragma once

#include "skin_widget.h"
#include "zxml/zxml.h"

#include <SDL_ttf.h>
#include <cstdint>
#include <string>

// The text a text widget shows when its element has no template.
extern const char* const TEXT_WIDGET_BANNER;

enum text_alignment : int32_t {
    TEXT_ALIGN_START = 0,  // left, top
    TEXT_ALIGN_CENTER = 1, // centre
    TEXT_ALIGN_END = 2,    // right, bottom
};

// Longest expanded text, longest printed number and longest date format.
constexpr size_t TEXT_WIDGET_MAX_TEXT = 512;
constexpr size_t TEXT_WIDGET_MAX_NUMBER = 32;
constexpr size_t TEXT_WIDGET_MAX_TIME_FORMAT = 32;
// Largest rendered text, in pixels (four times an 8K frame's worth).
constexpr int64_t TEXT_WIDGET_MAX_PIXELS = int64_t(4) * 7680 * 4320;
// Longest number format (the text between the field name and "}").
constexpr size_t TEXT_WIDGET_MAX_NUMBER_FORMAT = 14;

class text_widget : public skin_widget {
public:
    // Reads the attributes and the template of the text_widget element the
    // doc is on; a font attribute names a file in skin_folder.
    text_widget(const zxml_doc& element, const std::string& skin_folder,
                const skin_context& context = {});
    ~text_widget() override;
    text_widget(const text_widget&) = delete;
    text_widget& operator=(const text_widget&) = delete;

    bool layer(const overlay_values& values, widget_layer* out) override;
    // The font the widget opens first (a bare "arial.ttf" where the fallback
    // is found).
    std::string file() const override;

    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t box_width() const { return box_width_; }
    int32_t box_height() const { return box_height_; }
    int32_t halign() const { return halign_; }
    int32_t valign() const { return valign_; }
    uint32_t colour() const { return colour_; }
    const std::string& font_path() const { return font_path_; }
    int32_t font_size() const { return font_size_; }
    const std::string& template_text() const { return template_; }
    bool peak() const { return peak_; }
    double held_peak() const { return held_; }

private:
    bool ensure_font();
    bool render(const std::string& text);

    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t box_width_ = 0;
    int32_t box_height_ = 0;
    int32_t halign_ = TEXT_ALIGN_START;
    int32_t valign_ = TEXT_ALIGN_END;
    uint32_t colour_ = 0xFFFFFFFFu;
    std::string font_path_;
    int32_t font_size_ = 12;
    std::string template_;
    bool peak_ = false;
    overlay_options options_;
    double held_ = 0;
    int64_t last_time_ = 0;

    // Opened on the first draw; a font that cannot be opened (nor the
    // fallback) is not tried again for every frame.
    TTF_Font* font_ = nullptr;
    bool font_tried_ = false;
    // The last expansion and its rendering, bytes R, G, B, A (null when the
    // text rendered to nothing).
    std::string rendered_text_;
    SDL_Surface* rendered_ = nullptr;
    bool rendered_valid_ = false;
};

// The template expanded with the values, as drawing does: with peak on,
// *held becomes the larger of itself and each number field's value in the
// unit shown, which is shown instead. Exposed for tests and the skin tools.
std::string expand_overlay_template(const std::string& text, const overlay_values& values,
                                    bool peak, double* held, const overlay_options& options = {});

// A number field: "%" + the format without its leading ":" + "f". A format
// longer than 14 characters, or one that is not a plain printf precision
// (flags " +-#0", width, "." precision), gives an empty text.
std::string format_overlay_number(const std::string& format, double value);

// A time field: the seconds broken down as UTC (or in the computer's zone,
// as TZ says, for clock_zone::local); in the format without its first
// character the first "DD", "MM", "YY", "hh", "mm" and "ss" become day,
// month, year within the century, hour, minute and second as two digits.
std::string format_overlay_time(const std::string& format, int64_t seconds,
                                clock_zone zone = clock_zone::utc);

// A duration field ({ELAPSED}): in the format without its first character
// the first "hh", "mm" and "ss" become hours, minutes and seconds of the
// whole seconds (none below 0), at least two digits each; the largest of
// them in the format takes all that is above it (hours past 24, or minutes
// past 60 without an "hh").
std::string format_overlay_duration(const std::string& format, double seconds);
