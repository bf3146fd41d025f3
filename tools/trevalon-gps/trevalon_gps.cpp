// trevalon-gps: the camera's GPS tracks from the command line, for people
// who script their rides: the upload summary of a track, a clip of it, and a
// check of its sentences.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.
#include "gps_clipper.h"
#include "gps_summary.h"
#include "track_file.h"
#include "video_entry.h"
#include "zgps/zgps.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int k_exit_ok = 0;
constexpr int k_exit_file = 1;
constexpr int k_exit_usage = 2;

const char* const k_usage =
    "usage: trevalon-gps COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  summary TRACK [--json]            start and end position, fastest speed,\n"
    "                                    highest altitude and number of RMC fixes\n"
    "  clip TRACK FIRST LAST OUT [--xml] cut TRACK to the RMC sentences FIRST to\n"
    "                                    LAST into OUT\n"
    "  check TRACK [--json]              sentences per type, damaged sentences and\n"
    "                                    bytes outside sentences\n"
    "\n"
    "'trevalon-gps COMMAND --help' describes a command.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n";

const char* const k_summary_help =
    "usage: trevalon-gps summary TRACK [--json]\n"
    "\n"
    "Summarises the NMEA track file TRACK as for an upload:\n"
    "  start_lat, start_lon  first valid fix (RMC status A), signed decimal degrees\n"
    "  end_lat, end_lon      last valid fix\n"
    "  fastest               highest speed of a valid fix, m/s (knots x 0.5148)\n"
    "  highest               highest altitude of a GGA fix, metres\n"
    "  rmc_count             RMC sentences of any status (one per second)\n"
    "A value without any valid fix is 0. With --json the values are printed as\n"
    "one JSON object with these keys.\n";

const char* const k_clip_help =
    "usage: trevalon-gps clip TRACK FIRST LAST OUT [--xml]\n"
    "\n"
    "Writes the sentences of TRACK from the one that completes RMC number FIRST\n"
    "up to the last one before RMC number LAST + 1 into OUT (the first RMC of\n"
    "the file is number 1, sentences before it have number 0). FIRST = LAST = -1\n"
    "takes the whole file. Damaged sentences and bytes between sentences are\n"
    "left out. OUT is a plain NMEA track, or with --xml the XML track with\n"
    "range statistics and one event per second. An existing OUT is replaced.\n";

const char* const k_check_help =
    "usage: trevalon-gps check TRACK [--json]\n"
    "\n"
    "Counts what the NMEA track file TRACK holds:\n"
    "  rmc, gsv, gga, gsa, vtg  sentences of these types (talker GP)\n"
    "  unknown                  other sentences (other types and talkers)\n"
    "  unparsed                 sentences of the five types with fields that\n"
    "                           cannot be read\n"
    "  bad_checksum             sentences whose checksum is wrong\n"
    "  overlong                 sentences longer than 127 characters, dropped\n"
    "  unfinished               a sentence cut off by the end of the file\n"
    "  outside_bytes            bytes between sentences, line ends not counted\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "trevalon-gps: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'trevalon-gps --help'.\n");
    return k_exit_usage;
}

// Why the track at path cannot be read, or empty when it can be opened.
std::string unreadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat st;
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? "Is a directory" : "";
}

int file_error(const char* what, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "trevalon-gps: %s %s: %s\n", what, path.c_str(), why.c_str());
    return k_exit_file;
}

// Shortest text that reads back as the same double (valid JSON).
std::string number(double v) {
    char s[64];
    const auto r = std::to_chars(s, s + sizeof s, v);
    return std::string(s, r.ptr);
}

std::string fixed(double v) {
    char s[400];
    const auto r = std::to_chars(s, s + sizeof s, v, std::chars_format::fixed, 6);
    return std::string(s, r.ptr);
}

bool parse_int(const std::string& text, int32_t* value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, *value);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

// Arguments of a command: positionals, and the flags it accepts.
struct arguments {
    std::vector<std::string> positional;
    bool flag = false; // --json or --xml
    bool help = false;
    std::string error;
};

arguments split(int argc, char** argv, int first, const char* flag_name) {
    arguments a;
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && (arg == "--help" || arg == "-h")) {
            a.help = true;
        } else if (!options_done && flag_name && arg == flag_name) {
            a.flag = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-' &&
                   !(arg[1] >= '0' && arg[1] <= '9')) {
            // Negative numbers (a range of -1) are arguments, not options.
            a.error = "unknown option '" + arg + "'";
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

int run_summary(const arguments& a) {
    if (a.positional.size() != 1) {
        return usage_error("summary takes one TRACK");
    }
    const std::string& track = a.positional[0];
    video_entry entry;
    if (!summarise_track(entry, track)) {
        const std::string why = unreadable(track);
        return file_error("cannot read", track, why.empty() ? "read error" : why);
    }
    const int32_t rmc = count_rmc_sentences(track);
    if (rmc < 0) {
        return file_error("cannot read", track, "read error");
    }
    struct {
        const char* key;
        std::string json;
        std::string text;
    } values[] = {
        {"start_lat", number(entry.start_latitude()), fixed(entry.start_latitude())},
        {"start_lon", number(entry.start_longitude()), fixed(entry.start_longitude())},
        {"end_lat", number(entry.end_latitude()), fixed(entry.end_latitude())},
        {"end_lon", number(entry.end_longitude()), fixed(entry.end_longitude())},
        {"fastest", number(entry.fastest()), fixed(entry.fastest())},
        {"highest", number(entry.highest()), fixed(entry.highest())},
        {"rmc_count", std::to_string(rmc), std::to_string(rmc)},
    };
    if (a.flag) {
        std::string out = "{";
        for (const auto& v : values) {
            if (out.size() > 1) {
                out += ", ";
            }
            out += std::string("\"") + v.key + "\": " + v.json;
        }
        std::printf("%s}\n", out.c_str());
    } else {
        for (const auto& v : values) {
            std::printf("%-10s %s\n", v.key, v.text.c_str());
        }
    }
    return k_exit_ok;
}

int run_clip(const arguments& a) {
    if (a.positional.size() != 4) {
        return usage_error("clip takes TRACK FIRST LAST OUT");
    }
    const std::string& track = a.positional[0];
    const std::string& out = a.positional[3];
    int32_t first = 0;
    int32_t last = 0;
    if (!parse_int(a.positional[1], &first) || !parse_int(a.positional[2], &last)) {
        return usage_error("FIRST and LAST must be whole numbers (RMC numbers, -1 -1 for the "
                           "whole file)");
    }
    // Checked before the clipper creates OUT, so a wrong TRACK leaves no
    // empty output behind.
    const std::string why = unreadable(track);
    if (!why.empty()) {
        return file_error("cannot read", track, why);
    }
    gps_clipper clipper(track, out, !a.flag);
    const int saved_errno = errno;
    if (!clipper.output_open()) {
        return file_error("cannot create", out, std::strerror(saved_errno));
    }
    if (clipper.clip(first, last, true) != 0) {
        return file_error("cannot clip", track, "reading it or writing " + out + " failed");
    }
    std::printf("%s: RMC %d to %d of %d from %s\n", out.c_str(), first, last,
                clipper.stats().rmc_count, track.c_str());
    return k_exit_ok;
}

struct census {
    int64_t by_type[6] = {};
    int64_t unparsed = 0;
    int64_t bad_checksum = 0;
    int64_t overlong = 0;
    int64_t unfinished = 0;
    int64_t outside_bytes = 0;
};

bool known_type(const zgps_parser& p) {
    if (p.length < 5 || p.buffer[0] != 'G' || p.buffer[1] != 'P') {
        return false;
    }
    const std::string_view t(p.buffer + 2, 3);
    return t == "RMC" || t == "GSV" || t == "GGA" || t == "GSA" || t == "VTG";
}

int run_check(const arguments& a) {
    if (a.positional.size() != 1) {
        return usage_error("check takes one TRACK");
    }
    const std::string& track = a.positional[0];
    track_file file;
    if (!file.open(track)) {
        const std::string why = unreadable(track);
        return file_error("cannot read", track, why.empty() ? "cannot open" : why);
    }
    census c;
    zgps_parser p;
    zgps_init(&p);
    // Character by character: the census needs the state before each one.
    const bool read = file.read_blocks([&](const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const char ch = data[i];
            const int32_t state = p.state;
            const bool full = state != ZGPS_WAITING && p.length >= ZGPS_MAX_BODY;
            const int32_t r = zgps_feed(&p, ch);
            if (state == ZGPS_WAITING) {
                if (ch != '$' && ch != '\r' && ch != '\n') {
                    ++c.outside_bytes;
                }
            } else if (full) {
                ++c.overlong;
            } else if (r == 1) {
                const int32_t type = zgps_parse(&p);
                ++c.by_type[type];
                if (type == ZGPS_NONE && known_type(p)) {
                    ++c.unparsed;
                }
            } else if (state == ZGPS_CHECKSUM2) {
                ++c.bad_checksum;
            }
        }
    });
    if (!read) {
        return file_error("cannot read", track, "read error");
    }
    if (p.state != ZGPS_WAITING) {
        c.unfinished = 1;
    }
    const struct {
        const char* key;
        int64_t value;
    } values[] = {
        {"rmc", c.by_type[ZGPS_RMC]},       {"gsv", c.by_type[ZGPS_GSV]},
        {"gga", c.by_type[ZGPS_GGA]},       {"gsa", c.by_type[ZGPS_GSA]},
        {"vtg", c.by_type[ZGPS_VTG]},       {"unknown", c.by_type[ZGPS_NONE] - c.unparsed},
        {"unparsed", c.unparsed},           {"bad_checksum", c.bad_checksum},
        {"overlong", c.overlong},           {"unfinished", c.unfinished},
        {"outside_bytes", c.outside_bytes},
    };
    if (a.flag) {
        std::string out = "{";
        for (const auto& v : values) {
            if (out.size() > 1) {
                out += ", ";
            }
            out += std::string("\"") + v.key + "\": " + std::to_string(v.value);
        }
        std::printf("%s}\n", out.c_str());
    } else {
        for (const auto& v : values) {
            std::printf("%-13s %lld\n", v.key, static_cast<long long>(v.value));
        }
    }
    return k_exit_ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage_error("no command given");
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(k_usage, stdout);
        return k_exit_ok;
    }
    struct {
        const char* name;
        const char* flag;
        const char* help;
        int (*run)(const arguments&);
    } const commands[] = {
        {"summary", "--json", k_summary_help, run_summary},
        {"clip", "--xml", k_clip_help, run_clip},
        {"check", "--json", k_check_help, run_check},
    };
    for (const auto& c : commands) {
        if (command != c.name) {
            continue;
        }
        const arguments a = split(argc, argv, 2, c.flag);
        if (a.help) {
            std::fputs(c.help, stdout);
            return k_exit_ok;
        }
        if (!a.error.empty()) {
            return usage_error(a.error);
        }
        const int status = c.run(a);
        if (std::fflush(stdout) != 0 && status == k_exit_ok) {
            return k_exit_file;
        }
        return status;
    }
    return usage_error("unknown command '" + command + "'");
}
