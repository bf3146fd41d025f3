#include "track_seconds.h"

#include "track_file.h"
#include "zgps/zgps.h"

#include <cmath>

namespace {

// 60 / 58.8 as the exact fraction 50 / 49: milliseconds times 50, divided by
// 49000, give GPS seconds without the rounding of 58.8 in binary.
constexpr double k_clock_num = 50.0;
constexpr double k_clock_den = 49000.0;

// A second of the camera's track holds a few hundred bytes; a damaged file
// with no RMC for a long stretch does not make one sample without bound.
constexpr size_t k_max_second_text = 4096;

} // namespace

double track_clock_seconds(double ms) {
    return ms * k_clock_num / k_clock_den;
}

int64_t track_second_at(double ms) {
    const double s = track_clock_seconds(ms);
    if (!(s > -9.0e15 && s < 9.0e15))
        return -1;
    return s < 0 ? -1 : static_cast<int64_t>(std::floor(s));
}

const std::string* track_second_texts::at(int64_t second) const {
    if (second < first || second - first >= static_cast<int64_t>(texts.size()))
        return nullptr;
    return &texts[static_cast<size_t>(second - first)];
}

bool read_track_seconds(const std::string& path, int64_t first, int64_t last,
                        track_second_texts* out) {
    if (first < 0)
        first = 0;
    out->first = first;
    out->texts.clear();
    track_file file;
    if (!file.open(path))
        return false;
    zgps_parser parser;
    zgps_init(&parser);
    int64_t second = -1; // the group of the sentences being read
    return file.feed(&parser, [&](int32_t type) {
        if (type == ZGPS_RMC)
            ++second;
        if (second < first || second > last)
            return;
        if (type == ZGPS_RMC)
            out->texts.emplace_back();
        std::string& text = out->texts.back();
        const size_t length = std::char_traits<char>::length(parser.buffer);
        if (text.size() + length + 3 > k_max_second_text)
            return;
        text += '$';
        text.append(parser.buffer, length);
        text += "\r\n";
    });
}
