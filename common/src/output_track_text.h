// output_track_text: the GPS text a render writes into its output's text
// track, looked up by the time of the source movie: a track file's seconds
// (the track second of a time, track_seconds.h), or a QuickTime movie's own
// data-track samples by their times. Both are moved by the overlay's offset
// (the track running offset_ms later than the video), so that the output
// carries the fixes its pictures show.
//
// Threading: a plain record, used by one thread at a time. Ownership: owns
// its texts.
#pragma once

#include "movie_track.h"
#include "track_seconds.h"

#include <algorithm>
#include <string>
#include <vector>

struct output_track_text {
    track_second_texts seconds;
    // When not empty, used instead of seconds: in the file's order, with
    // times from the movie's start.
    std::vector<movie_sample> samples;
    double offset_ms = 0;

    bool empty() const { return seconds.texts.empty() && samples.empty(); }

    // The text in effect at source_ms of the source: null before the track
    // and after it (a sample lasts until the next one, the last one a
    // second).
    const std::string* at(double source_ms) const {
        const double t = source_ms - offset_ms;
        if (samples.empty())
            return t < 0 ? nullptr : seconds.at(track_second_at(t));
        // The last sample at or before t (the samples' times ascend).
        const auto after =
            std::upper_bound(samples.begin(), samples.end(), t,
                             [](double time, const movie_sample& s) { return time < s.ms; });
        if (after == samples.begin())
            return nullptr;
        const movie_sample& found = *(after - 1);
        if (after == samples.end() && t >= found.ms + 1000)
            return nullptr;
        return &found.text;
    }
};
