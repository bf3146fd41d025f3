#include "text_widget.h"

#include "ascii_text.h"

#include "font_renderer.h"
#include "skin_folders.h"
#include "skin_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#ifndef TREVALON_OVERLAY_BANNER
#define TREVALON_OVERLAY_BANNER "Trevalon VX-CAM"
#endif

const char* const TEXT_WIDGET_BANNER = TREVALON_OVERLAY_BANNER;

namespace {

// What a field shows: a number, the fix time, a duration or a unit's name.
enum class field_kind { number, time, duration, speed_unit, altitude_unit };

struct field_name {
    const char* name;
    int32_t slot;
    field_kind kind;
};

// Tested in this order. No name is the start of another, so the order does
// not decide between them.
constexpr field_name k_fields[] = {
    {"VELOCITY", OVERLAY_VELOCITY, field_kind::number},
    {"ALTITUDE", OVERLAY_ALTITUDE, field_kind::number},
    {"LONGITUDE", OVERLAY_LONGITUDE, field_kind::number},
    {"LATITUDE", OVERLAY_LATITUDE, field_kind::number},
    {"DATETIME", OVERLAY_DATETIME, field_kind::time},
    {"HEADING", OVERLAY_HEADING, field_kind::number},
    {"DISTANCE", OVERLAY_DISTANCE, field_kind::number},
    {"AVERAGE", OVERLAY_AVERAGE, field_kind::number},
    {"ELAPSED", OVERLAY_ELAPSED, field_kind::duration},
    {"SPEEDUNIT", OVERLAY_NONE, field_kind::speed_unit},
    {"ALTUNIT", OVERLAY_NONE, field_kind::altitude_unit},
};

// A number field's value as shown: speeds in the chosen unit, the distance
// in kilometres, miles or nautical miles after the speed unit.
double field_number(int32_t slot, const overlay_values& values, const overlay_options& options) {
    if (slot == OVERLAY_DISTANCE)
        // A length in the speed unit's distance: km/h -> unit is the same
        // ratio as km -> the unit's mile.
        return shown_speed(values.number(OVERLAY_DISTANCE) / 1000.0, options.speed);
    return shown_number(values, slot, options);
}

// The part of a printf conversion a skin may choose: flags, a width and a
// precision of up to two digits each. Anything else (a length modifier,
// another conversion, a "*") would make printf read an argument it is not
// given, and a longer width or precision would only print past the 32
// characters a number may take, so such a format prints nothing.
bool plain_precision(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::strchr("-+ #0", s[i]))
        ++i;
    const auto digits = [&] {
        size_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++n;
        return n;
    };
    if (digits() > 2)
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() > 2)
            return false;
    }
    return i == s.size();
}

void replace_first(std::string* s, const char* what, long long value) {
    const size_t at = s->find(what);
    if (at == std::string::npos)
        return;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02lld", value);
    s->replace(at, 2, digits);
}

struct surface_free {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

} // namespace

std::string format_overlay_number(const std::string& format, double value) {
    if (format.size() > TEXT_WIDGET_MAX_NUMBER_FORMAT)
        return {};
    std::string spec = "%";
    if (!format.empty() && format[0] == ':') {
        const std::string precision = format.substr(1);
        if (!plain_precision(precision))
            return {};
        spec += precision;
    }
    spec += "f";
    char out[TEXT_WIDGET_MAX_NUMBER + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(out, sizeof out, spec.c_str(), value);
#pragma GCC diagnostic pop
    if (n < 0)
        return {};
    return out;
}

std::string format_overlay_time(const std::string& format, int64_t seconds, clock_zone zone) {
    if (format.size() <= 1)
        return {};
    std::string s = format.substr(1, TEXT_WIDGET_MAX_TIME_FORMAT);
    const time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (zone == clock_zone::local) {
        // localtime_r need not look at TZ again; tzset does, and returns at
        // once when it has not changed.
        tzset();
        if (!localtime_r(&t, &tm))
            return {};
    } else if (!gmtime_r(&t, &tm)) {
        return {};
    }
    replace_first(&s, "DD", tm.tm_mday);
    replace_first(&s, "MM", tm.tm_mon + 1);
    // Two digits of the year whatever the century: a ride without a track
    // shows time 0 (1970) as "70", and 2100 is "00".
    replace_first(&s, "YY", (tm.tm_year + 1900) % 100);
    replace_first(&s, "hh", tm.tm_hour);
    replace_first(&s, "mm", tm.tm_min);
    replace_first(&s, "ss", tm.tm_sec);
    return s;
}

std::string format_overlay_duration(const std::string& format, double seconds) {
    if (format.size() <= 1)
        return {};
    std::string s = format.substr(1, TEXT_WIDGET_MAX_TIME_FORMAT);
    // Whole seconds, none below 0, and no more than a number prints in
    // a field's room.
    const long long total =
        seconds > 0 ? static_cast<long long>(std::min(std::floor(seconds), 1e15)) : 0;
    const bool hours = s.find("hh") != std::string::npos;
    const bool minutes = s.find("mm") != std::string::npos;
    long long h = 0, m = 0, sec = total;
    if (hours) {
        h = total / 3600;
        m = total / 60 % 60;
        sec = total % 60;
    } else if (minutes) {
        m = total / 60;
        sec = total % 60;
    }
    replace_first(&s, "hh", h);
    replace_first(&s, "mm", m);
    replace_first(&s, "ss", sec);
    return s;
}

std::string expand_overlay_template(const std::string& text, const overlay_values& values,
                                    bool peak, double* held, const overlay_options& options) {
    std::string out;
    const size_t n = text.size();
    for (size_t i = 0; i < n && out.size() < TEXT_WIDGET_MAX_TEXT; ++i) {
        if (text[i] != '{') {
            out += text[i];
            continue;
        }
        size_t j = i + 1;
        const field_name* field = nullptr;
        for (const field_name& f : k_fields) {
            const size_t len = std::strlen(f.name);
            if (text.compare(j, len, f.name) == 0) {
                field = &f;
                j += len;
                break;
            }
        }
        const size_t close = text.find('}', j);
        if (!field) {
            if (close == std::string::npos)
                break;
            i = close;
            continue;
        }
        if (j >= n)
            break;
        const std::string format =
            text.substr(j, close == std::string::npos ? std::string::npos : close - j);
        switch (field->kind) {
        case field_kind::time:
            out += format_overlay_time(format, values.seconds(), options.clock);
            break;
        case field_kind::duration:
            out += format_overlay_duration(format, values.number(field->slot));
            break;
        case field_kind::speed_unit:
        case field_kind::altitude_unit: {
            // ":U" writes the unit in capitals, for labels set in capitals
            // ("KM/H" under a dial).
            std::string unit = field->kind == field_kind::speed_unit
                                   ? speed_unit_text(options.speed)
                                   : altitude_unit_text(options.altitude);
            if (format == ":U")
                unit = ascii_uppercase(unit);
            out += unit;
            break;
        }
        case field_kind::number: {
            // The peak is held in the unit shown.
            double v = field_number(field->slot, values, options);
            if (peak && held) {
                *held = std::max(*held, v);
                v = *held;
            }
            out += format_overlay_number(format, v);
            break;
        }
        }
        if (close == std::string::npos)
            break;
        i = close;
    }
    if (out.size() > TEXT_WIDGET_MAX_TEXT)
        out.resize(TEXT_WIDGET_MAX_TEXT);
    return out;
}

text_widget::text_widget(const zxml_doc& element, const std::string& skin_folder,
                         const skin_context& context)
    : font_path_(FALLBACK_FONT_NAME), template_(TEXT_WIDGET_BANNER), options_(context.options) {
    std::string v;
    if (layout_attribute(element, "x", &v))
        x_ = layout_number(v);
    if (layout_attribute(element, "y", &v))
        y_ = layout_number(v);
    if (layout_attribute(element, "width", &v))
        box_width_ = layout_number(v);
    if (layout_attribute(element, "height", &v))
        box_height_ = layout_number(v);
    if (layout_attribute(element, "halign", &v)) {
        if (layout_keyword(v, "center"))
            halign_ = TEXT_ALIGN_CENTER;
        else if (layout_keyword(v, "right"))
            halign_ = TEXT_ALIGN_END;
        else
            halign_ = TEXT_ALIGN_START;
    }
    if (layout_attribute(element, "valign", &v)) {
        if (layout_keyword(v, "center"))
            valign_ = TEXT_ALIGN_CENTER;
        else if (layout_keyword(v, "top"))
            valign_ = TEXT_ALIGN_START;
    }
    if (layout_attribute(element, "color", &v))
        colour_ = layout_colour(v);
    if (layout_attribute(element, "size", &v))
        font_size_ = layout_number(v);
    if (layout_attribute(element, "font", &v))
        font_path_ = path_join(skin_folder, v);
    if (layout_attribute(element, "peak", &v))
        peak_ = layout_keyword(v, "true");
    // The text of "<text_widget .../>" is the layout's, not the widget's.
    if (!layout_self_closing(element)) {
        const char* t = nullptr;
        int32_t n = 0;
        if (zxml_text(&element, &t, &n) == 1 && t && n > 0)
            template_.assign(t, static_cast<size_t>(n));
    }
}

text_widget::~text_widget() {
    SDL_FreeSurface(rendered_);
    font_close(font_);
}

std::string text_widget::file() const {
    // A bare name (the default) is looked up like the fallback.
    return font_path_ == FALLBACK_FONT_NAME ? fallback_font_path() : font_path_;
}

bool text_widget::ensure_font() {
    if (!font_tried_) {
        font_tried_ = true;
        font_ = font_open(file(), font_size_);
        if (!font_)
            font_ = font_open(fallback_font_path(), font_size_);
    }
    return font_ != nullptr;
}

bool text_widget::render(const std::string& text) {
    if (rendered_valid_ && text == rendered_text_)
        return rendered_ != nullptr;
    SDL_FreeSurface(rendered_);
    rendered_ = nullptr;
    rendered_text_ = text;
    rendered_valid_ = true;
    if (text.empty())
        return false;
    // A layout may ask for any size and any text; a picture larger than any
    // frame's worth of overlay is not rendered at all rather than allocated.
    int w = 0, h = 0;
    if (TTF_SizeText(font_, text.c_str(), &w, &h) != 0 || w <= 0 || h <= 0 ||
        int64_t(w) * h > TEXT_WIDGET_MAX_PIXELS)
        return false;
    const SDL_Color colour = {static_cast<uint8_t>(colour_ >> 24),
                              static_cast<uint8_t>(colour_ >> 16),
                              static_cast<uint8_t>(colour_ >> 8), 255};
    std::unique_ptr<SDL_Surface, surface_free> blended(
        TTF_RenderText_Blended(font_, text.c_str(), colour));
    if (!blended)
        return false;
    rendered_ = SDL_ConvertSurfaceFormat(blended.get(), SDL_PIXELFORMAT_RGBA32, 0);
    return rendered_ != nullptr;
}

bool text_widget::layer(const overlay_values& values, widget_layer* out) {
    if (peak_) {
        if (values.seconds() < last_time_)
            held_ = 0;
        last_time_ = values.seconds();
    }
    if (!ensure_font())
        return false;
    if (!render(expand_overlay_template(template_, values, peak_, &held_, options_)))
        return false;

    const int32_t w = rendered_->w;
    const int32_t h = rendered_->h;
    SDL_Rect source = {0, 0, w, h};
    // The box is placed in 64 bits: a layout may put the widget and size
    // its box anywhere in the 32-bit range, and the sums must not wrap
    // round onto the frame.
    int64_t px = x_;
    int64_t py = y_;
    if (box_width_ > 0) {
        const int32_t W = box_width_;
        if (halign_ == TEXT_ALIGN_CENTER) {
            if (W < w)
                source.x = (w - W) / 2;
            else
                px += (W - w) / 2;
        } else if (halign_ == TEXT_ALIGN_END) {
            if (W < w)
                source.x = w - W;
            else
                px += W - w;
        }
        source.w = std::min(w, W);
    }
    if (box_height_ > 0) {
        const int32_t H = box_height_;
        if (valign_ == TEXT_ALIGN_CENTER) {
            if (H < h)
                source.y = (h - H) / 2;
            else
                py += (H - h) / 2;
        } else if (valign_ == TEXT_ALIGN_END) {
            if (H < h)
                source.y = h - H;
            else
                py += H - h;
        }
        source.h = std::min(h, H);
    }
    // A place beyond the 32-bit range is beyond every frame.
    if (px > INT32_MAX || py > INT32_MAX)
        return false;
    out->picture = rendered_;
    out->source = source;
    out->x = static_cast<int32_t>(px);
    out->y = static_cast<int32_t>(py);
    return true;
}
