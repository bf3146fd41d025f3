// Small test movies made with the ffmpeg program: 160x120 at 10 frames a
// second with a key frame every second (so a still aimed at t lands on the
// whole second at or before t), MPEG-4 Part 2 video and mu-law sound in a
// QuickTime container, whatever the file's extension.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

struct test_movie_options {
    double seconds = 1;
    bool audio = true;
    int width = 160;
    int height = 120;
    // The container's creation_time tag (ISO 8601), none when empty.
    std::string creation_time;
};

inline bool make_test_movie(const std::string& path, const test_movie_options& o) {
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", o.width, o.height);
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::string(size) +
                      ":rate=10:duration=" + std::to_string(o.seconds);
    if (o.audio)
        cmd += " -f lavfi -i sine=frequency=440:sample_rate=8000:duration=" +
               std::to_string(o.seconds) + " -c:a pcm_mulaw";
    if (!o.creation_time.empty())
        cmd += " -metadata creation_time=" + o.creation_time;
    cmd += " -c:v mpeg4 -g 10 -q:v 5 -f mov '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

inline bool make_test_movie(const std::string& path, double seconds) {
    test_movie_options o;
    o.seconds = seconds;
    return make_test_movie(path, o);
}

// What a shell command writes to its standard output; empty when it fails.
inline std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        if (::pclose(p) != 0)
            out.clear();
    }
    return out;
}

// The picture ffmpeg itself decodes at `seconds` in `path`, as RGB24 at full
// size with bicubic scaling; empty when it cannot.
inline std::string ffmpeg_rgb_frame(const std::string& path, double seconds) {
    return command_output("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i '" +
                          path + "' -frames:v 1 -sws_flags bicubic -pix_fmt rgb24 -f rawvideo -");
}
