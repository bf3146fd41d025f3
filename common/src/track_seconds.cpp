#include "track_seconds.h"

#include "track_file.h"
#include "track_time.h"
#include "zgps/zgps.h"

namespace {

// A second of the camera's track holds a few hundred bytes; a damaged file
// with no RMC for a long stretch does not make one sample without bound.
constexpr size_t k_max_second_text = 4096;

} // namespace

double track_clock_seconds(double ms) {
    return track_clock_at_ms(ms);
}

int64_t track_second_at(double ms) {
    const int64_t second = track_second_at_ms(ms);
    return second < 0 ? -1 : second;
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
    zgps_set_talkers(&parser, ZGPS_TALKERS_RECEIVERS); // seconds as the other readers count them
    int64_t second = -1;                               // the group of the sentences being read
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
