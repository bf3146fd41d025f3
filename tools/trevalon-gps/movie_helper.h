// The exit statuses of trevalon-gps-movie, which trevalon-gps runs to read
// the GPS text of a movie (trevalon_gps_movie.cpp says why it is apart).
#pragma once

enum trevalon_gps_movie_status {
    gps_movie_written = 0,      // OUT holds the movie's GPS text
    gps_movie_usage = 2,        // wrong arguments
    gps_movie_no_track = 3,     // a movie without a GPS data track
    gps_movie_not_a_movie = 4,  // FFmpeg cannot open it as a movie
    gps_movie_read_failed = 5,  // the movie could not be read to its end
    gps_movie_write_failed = 6, // OUT could not be written
};

// The helper's file name, looked for beside trevalon-gps.
inline constexpr char gps_movie_helper_name[] = "trevalon-gps-movie";
