// trevalon-gps-movie: writes the GPS text of a QuickTime movie's data track
// into a file, for trevalon-gps, which runs it when it is given a movie for
// a track. A program of its own so that trevalon-gps starts without FFmpeg:
// loading FFmpeg and the hundred-odd libraries it brings takes tens of
// milliseconds, many times the reading of a ten-hour track, and only a
// movie needs them.
//
// usage: trevalon-gps-movie [--verbose] MOVIE OUT
// Exit status: one of trevalon_gps_movie_status (movie_helper.h).
#include "movie_helper.h"
#include "movie_track.h"
#include "tool_logging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    int first = 1;
    bool verbose = false;
    if (argc > first && std::strcmp(argv[first], "--verbose") == 0) {
        verbose = true;
        ++first;
    }
    if (argc - first != 2) {
        std::fputs("usage: trevalon-gps-movie [--verbose] MOVIE OUT\n"
                   "(run by trevalon-gps for a movie given for a track)\n",
                   stderr);
        return gps_movie_usage;
    }
    // FFmpeg's own lines (the description of the movie) with --verbose only.
    tool_set_verbose(verbose);
    std::string text;
    switch (read_movie_track(argv[first], &text, verbose)) {
    case movie_track_result::read:
        break;
    case movie_track_result::no_track:
        return gps_movie_no_track;
    case movie_track_result::not_a_movie:
        return gps_movie_not_a_movie;
    case movie_track_result::read_failed:
        return gps_movie_read_failed;
    }
    const int fd = ::open(argv[first + 1], O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return gps_movie_write_failed;
    }
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return gps_movie_write_failed;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return ::close(fd) == 0 ? gps_movie_written : gps_movie_write_failed;
}
