// looks_like_movie (movie_track.h) apart from the FFmpeg reader: it only
// looks at a file's first bytes, and trevalon-gps, which asks it of every
// track it is given, starts without FFmpeg's libraries (see
// tools/trevalon-gps/trevalon_gps_movie.cpp).
#include "movie_track.h"

#include "file_checks.h"

#include <cstring>
#include <unistd.h>

bool looks_like_movie(const std::string& path) {
    const int fd = open_regular_file(path);
    if (fd < 0)
        return false;
    unsigned char head[200] = {};
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got < 8)
        return false;
    // QuickTime and MP4: a box size, then one of the top-level box types.
    static const char* const boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"};
    for (const char* box : boxes)
        if (std::memcmp(head + 4, box, 4) == 0)
            return true;
    if (std::memcmp(head, "RIFF", 4) == 0)
        return true; // AVI
    if (head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3)
        return true; // Matroska, WebM
    if (head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA)
        return true; // MPEG program stream
    // MPEG transport stream: a sync byte every 188 bytes (AVCHD's 192-byte
    // packets put it 4 bytes in).
    if (got >= 189 && head[0] == 0x47 && head[188] == 0x47)
        return true;
    return got >= 197 && head[4] == 0x47 && head[196] == 0x47;
}
