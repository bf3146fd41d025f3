// load_ride_track's movie half, apart from the NMEA reading so that programs
// which only read tracks (trevalon-gps) do not load FFmpeg.
#include "movie_track.h"
#include "ride_track.h"

ride_track load_ride_track(const std::string& path) {
    if (looks_like_movie(path)) {
        std::string text;
        if (read_movie_track(path, &text, false) != movie_track_result::read)
            return {};
        return ride_track_from_nmea(text.data(), text.size());
    }
    return load_ride_track_file(path);
}
