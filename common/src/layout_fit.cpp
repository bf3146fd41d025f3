#include "layout_fit.h"

#include "picture_header.h"
#include "skin_folders.h"
#include "skin_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Aspects closer than this (as a ratio) count as the same.
constexpr double k_same_aspect = 1.01;

// The lengths a layout's widgets have; everything else is left as written.
constexpr const char* k_lengths[] = {"size",     "line_width", "marker_width", "dot_size",
                                     "hub_size", "radius",     "inner",        "plot_x",
                                     "plot_y",   "plot_width", "plot_height"};

struct replacement {
    size_t at = 0;
    size_t length = 0;
    std::string text;
};

bool attribute_span(const zxml_doc& doc, const std::string& text, const char* name, size_t* at,
                    size_t* length, int32_t* number) {
    const char* v = nullptr;
    int32_t n = 0;
    if (zxml_attribute(&doc, name, &v, &n) != 1 || !v || n < 0)
        return false;
    *at = static_cast<size_t>(v - text.c_str());
    *length = static_cast<size_t>(n);
    *number = layout_number(std::string(v, static_cast<size_t>(n)));
    return true;
}

// The size a picture's header gives; 0 x 0 when it cannot be read.
layout_size picture_size(const std::string& path) {
    std::string bytes;
    if (!read_picture_file(path, &bytes))
        return {};
    const bool tga = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".tga") == 0;
    const picture_header h =
        read_picture_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), tga);
    if (!picture_header_acceptable(h))
        return {};
    return {static_cast<int32_t>(h.width), static_cast<int32_t>(h.height)};
}

void fit_widget(const zxml_doc& w, const std::string& text, const std::string& skin_folder,
                const layout_fit& fit, std::vector<replacement>* out) {
    size_t at = 0, n = 0;
    int32_t v = 0;
    // The box: its declared size, else its picture's, else a point.
    layout_size box;
    std::string bitmap;
    layout_size picture;
    if (layout_attribute(w, "bitmap", &bitmap)) {
        picture = picture_size(path_join(skin_folder, bitmap));
        box = picture;
    }
    if (attribute_span(w, text, "width", &at, &n, &v)) {
        box.width = v;
        out->push_back({at, n, std::to_string(fit.length(v))});
    }
    if (attribute_span(w, text, "height", &at, &n, &v)) {
        box.height = v;
        out->push_back({at, n, std::to_string(fit.length(v))});
    }
    if (attribute_span(w, text, "x", &at, &n, &v))
        out->push_back({at, n, std::to_string(fit.x(v, box.width))});
    if (attribute_span(w, text, "y", &at, &n, &v))
        out->push_back({at, n, std::to_string(fit.y(v, box.height))});
    for (const char* name : k_lengths)
        if (attribute_span(w, text, name, &at, &n, &v))
            out->push_back({at, n, std::to_string(fit.length(v))});
    if (picture.width > 0 && picture.height > 0) {
        // Right after the element's name.
        const char* name = nullptr;
        int32_t name_length = 0;
        if (zxml_name(&w, &name, &name_length) == 1)
            out->push_back({static_cast<size_t>(name - text.c_str()) + size_t(name_length), 0,
                            " picture_width=\"" + std::to_string(fit.length(picture.width)) +
                                "\" picture_height=\"" +
                                std::to_string(fit.length(picture.height)) + "\""});
    }
}

// Tent-filter weights of each output sample over the input samples.
struct taps {
    int32_t first = 0;
    std::vector<float> weight;
};

std::vector<taps> filter_taps(int32_t in, int32_t out) {
    std::vector<taps> t(static_cast<size_t>(out));
    const double ratio = double(in) / out;
    const double radius = std::max(1.0, ratio);
    for (int32_t i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;
        const int32_t lo = std::max(0, int32_t(std::ceil(centre - radius)));
        const int32_t hi = std::min(in - 1, int32_t(std::floor(centre + radius)));
        taps& k = t[size_t(i)];
        k.first = lo;
        double sum = 0;
        for (int32_t j = lo; j <= hi; ++j) {
            const double wgt = std::max(0.0, 1.0 - std::abs(j - centre) / radius);
            k.weight.push_back(float(wgt));
            sum += wgt;
        }
        if (sum <= 0) {
            // Only at the very edge: the nearest sample.
            k.first = std::clamp(int32_t(std::lround(centre)), 0, in - 1);
            k.weight.assign(1, 1.0f);
            sum = 1;
        }
        for (float& f : k.weight)
            f = float(f / sum);
    }
    return t;
}

} // namespace

int32_t choose_layout(const std::vector<layout_size>& sizes, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return -1;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i].width == width && sizes[i].height == height)
            return static_cast<int32_t>(i);
    const double aspect = double(width) / height;
    int32_t best = -1;
    double best_distance = std::numeric_limits<double>::infinity();
    int64_t best_area = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const layout_size& s = sizes[i];
        if (s.width <= 0 || s.height <= 0)
            continue;
        const double distance = std::abs(std::log(double(s.width) / s.height / aspect));
        const int64_t area = int64_t(s.width) * s.height;
        const double margin = std::log(k_same_aspect);
        const bool closer = distance < best_distance - margin;
        const bool same = std::abs(distance - best_distance) <= margin;
        if (best < 0 || closer || (same && area > best_area)) {
            best = static_cast<int32_t>(i);
            best_distance = distance;
            best_area = area;
        }
    }
    return best;
}

layout_fit::layout_fit(layout_size from, layout_size to) : from_(from), to_(to) {
    if (from.width > 0 && from.height > 0 && to.width > 0 && to.height > 0)
        s_ = std::min(double(to.width) / from.width, double(to.height) / from.height);
}

int32_t layout_fit::length(int32_t v) const {
    const int32_t scaled = static_cast<int32_t>(std::lround(v * s_));
    return v >= 1 ? std::max(1, scaled) : scaled;
}

int32_t layout_fit::place(int32_t p, int32_t extent, int32_t from, int32_t to) const {
    // The nearer edge of the box's centre; its distance to that edge scaled.
    if (2 * int64_t(p) + extent <= int64_t(from))
        return static_cast<int32_t>(std::lround(p * s_));
    return to - static_cast<int32_t>(std::lround((int64_t(from) - p) * s_));
}

std::string fitted_layout_text(const std::string& text, const zxml_doc& skin,
                               const std::string& skin_folder, const layout_fit& fit,
                               layout_size to) {
    std::vector<replacement> changes;
    size_t at = 0, n = 0;
    int32_t v = 0;
    if (attribute_span(skin, text, "width", &at, &n, &v))
        changes.push_back({at, n, std::to_string(to.width)});
    if (attribute_span(skin, text, "height", &at, &n, &v))
        changes.push_back({at, n, std::to_string(to.height)});
    zxml_doc w = skin;
    if (zxml_child(&w) == 1) {
        do
            fit_widget(w, text, skin_folder, fit, &changes);
        while (zxml_next(&w) == 1);
    }
    std::sort(changes.begin(), changes.end(),
              [](const replacement& a, const replacement& b) { return a.at < b.at; });
    std::string out;
    out.reserve(text.size() + changes.size() * 8);
    size_t from = 0;
    for (const replacement& r : changes) {
        if (r.at < from)
            continue; // cannot happen with well-formed attributes
        out.append(text, from, r.at - from);
        out += r.text;
        from = r.at + r.length;
    }
    out.append(text, from, std::string::npos);
    return out;
}

SDL_Surface* resize_picture(const SDL_Surface* picture, int32_t w, int32_t h) {
    if (!picture || !picture->pixels || w < 1 || h < 1 || picture->w < 1 || picture->h < 1 ||
        int64_t(w) * h > PICTURE_MAX_PIXELS)
        return nullptr;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!out)
        return nullptr;
    const int32_t sw = picture->w, sh = picture->h;
    // Premultiplied, in floats: the rows first, then the columns.
    std::vector<float> src(size_t(sw) * sh * 4);
    for (int32_t y = 0; y < sh; ++y) {
        const uint8_t* row =
            static_cast<const uint8_t*>(picture->pixels) + ptrdiff_t(y) * picture->pitch;
        for (int32_t x = 0; x < sw; ++x) {
            const float a = row[x * 4 + 3] / 255.0f;
            float* p = &src[(size_t(y) * sw + x) * 4];
            p[0] = row[x * 4] * a;
            p[1] = row[x * 4 + 1] * a;
            p[2] = row[x * 4 + 2] * a;
            p[3] = a;
        }
    }
    const std::vector<taps> across = filter_taps(sw, w);
    const std::vector<taps> down = filter_taps(sh, h);
    std::vector<float> rows(size_t(w) * sh * 4, 0.0f);
    for (int32_t y = 0; y < sh; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const taps& k = across[size_t(x)];
            float* d = &rows[(size_t(y) * w + x) * 4];
            for (size_t j = 0; j < k.weight.size(); ++j) {
                const float* s = &src[(size_t(y) * sw + k.first + int32_t(j)) * 4];
                for (int c = 0; c < 4; ++c)
                    d[c] += k.weight[j] * s[c];
            }
        }
    for (int32_t y = 0; y < h; ++y) {
        const taps& k = down[size_t(y)];
        uint8_t* row = static_cast<uint8_t*>(out->pixels) + ptrdiff_t(y) * out->pitch;
        for (int32_t x = 0; x < w; ++x) {
            float p[4] = {0, 0, 0, 0};
            for (size_t j = 0; j < k.weight.size(); ++j) {
                const float* s = &rows[(size_t(k.first + int32_t(j)) * w + x) * 4];
                for (int c = 0; c < 4; ++c)
                    p[c] += k.weight[j] * s[c];
            }
            const float a = std::clamp(p[3], 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c)
                row[x * 4 + c] =
                    a > 0 ? uint8_t(std::clamp(std::lround(p[c] / a), 0L, 255L)) : uint8_t(0);
            row[x * 4 + 3] = uint8_t(std::lround(a * 255.0f));
        }
    }
    return out;
}

SDL_Surface* load_layout_picture(const zxml_doc& element, const std::string& path) {
    SDL_Surface* loaded = load_checked_picture(path);
    if (!loaded)
        return nullptr;
    SDL_Surface* picture = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    std::string w, h;
    if (!picture || !layout_attribute(element, "picture_width", &w) ||
        !layout_attribute(element, "picture_height", &h))
        return picture;
    const int32_t pw = layout_number(w), ph = layout_number(h);
    if (pw == picture->w && ph == picture->h)
        return picture;
    SDL_Surface* resized = resize_picture(picture, pw, ph);
    SDL_FreeSurface(picture);
    return resized;
}
