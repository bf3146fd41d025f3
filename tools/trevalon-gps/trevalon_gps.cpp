// trevalon-gps: the camera's GPS tracks from the command line, for people
// who script their rides: the upload summary of a track, a clip of it, and a
// check of its sentences. A QuickTime movie stands for the track in its data
// track, as the studio reads it.
//
// Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.
#include "file_checks.h"
#include "gps_clipper.h"
#include "gps_summary.h"
#include "imported_track.h"
#include "movie_helper.h"
#include "movie_track.h"
#include "ride_track.h"
#include "temporary_folder.h"
#include "track_file.h"
#include "video_entry.h"
#include "zgps/zgps.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Turns one command line into one run of summary, clip, check or export, ending in one of these
// three statuses. main finds the command in a table, split sorts the arguments after it, and the
// command gets its input through a track_source, which gives back either the named path or a
// temporary text file made from a movie. That source must outlive the reading, because its
// destructor removes the temporary file. Failures are reported where they occur by usage_error or
// file_error, whose return value travels up through the command and main as the exit status.
constexpr int k_exit_ok = 0;
constexpr int k_exit_file = 1;
constexpr int k_exit_usage = 2;

// Goes to standard output when help is asked for. A usage error prints only a pointer to it on
// standard error, so the text does not bury the message.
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
    "  export TRACK OUT                  the valid fixes of TRACK as GPX 1.1 into OUT\n"
    "\n"
    "TRACK is a .gps track file, or a QuickTime movie (.mov) whose data track\n"
    "carries the GPS text. --verbose also shows FFmpeg's messages about a movie.\n"
    "'trevalon-gps COMMAND --help' describes a command.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n";

// The names in the left column are the keys run_summary prints, as text and as JSON, so a key
// renamed there has to be renamed here too.
const char* const k_summary_help =
    "usage: trevalon-gps summary TRACK [--json]\n"
    "\n"
    "Summarises the NMEA track file TRACK as for an upload:\n"
    "  start_lat, start_lon  first valid fix (RMC status A), signed decimal degrees\n"
    "  end_lat, end_lon      last valid fix\n"
    "  fastest               highest speed of a valid fix, m/s (knots x 0.5148)\n"
    "  highest               highest altitude of a GGA fix, metres\n"
    "  rmc_count             RMC sentences of any status (one per second)\n"
    "Tracks of other receivers are read too: talkers GP, GN, GL, GA, GB and BD,\n"
    "one fix a second (a second's other forms or later fixes are passed over),\n"
    "files saved as UTF-16 or with a UTF-8 mark. An RMC without a time is no fix\n"
    "and not counted.\n"
    "A value without any valid fix is 0. With --json the values are printed as\n"
    "one JSON object with these keys, each number in its shortest exact form.\n"
    "TRACK may be a QuickTime movie whose data track carries the GPS text.\n";

const char* const k_clip_help =
    "usage: trevalon-gps clip TRACK FIRST LAST OUT [--xml]\n"
    "\n"
    "Writes the sentences of TRACK from the one that completes RMC number FIRST\n"
    "up to the last one before RMC number LAST + 1 into OUT (the first RMC of\n"
    "the file is number 1, sentences before it have number 0). FIRST = LAST = -1\n"
    "takes the whole file; otherwise 0 <= FIRST <= LAST, with FIRST at most the\n"
    "number of RMC sentences of TRACK (a LAST past them ends the clip at the\n"
    "last). Damaged sentences and bytes between sentences are left out. OUT is\n"
    "a plain NMEA track, or with --xml the XML track with range statistics and\n"
    "one event per second. An existing OUT is replaced once the clip is\n"
    "complete; a clip that fails (a full disk) leaves it as it was. OUT may not\n"
    "be TRACK itself.\n";

// The left column repeats the keys of the table at the end of run_check and has to change with it.
const char* const k_check_help =
    "usage: trevalon-gps check TRACK [--json]\n"
    "\n"
    "Counts what the NMEA track file TRACK holds:\n"
    "  rmc, gsv, gga, gsa, vtg  sentences of these types (talkers GP, the camera's,\n"
    "                           and GN, GL, GA, GB and BD of other receivers; a\n"
    "                           file with a byte-order mark read as its text)\n"
    "  unknown                  other sentences (other types and talkers)\n"
    "  unparsed                 sentences of the five types with fields that\n"
    "                           cannot be read\n"
    "  bad_checksum             sentences whose checksum is wrong, or that hold a\n"
    "                           NUL byte (which a checksum cannot catch)\n"
    "  overlong                 sentences longer than 127 characters, dropped\n"
    "  unfinished               a sentence cut off by the end of the file\n"
    "  outside_bytes            bytes between sentences, line ends not counted\n";

const char* const k_export_help =
    "usage: trevalon-gps export TRACK OUT\n"
    "\n"
    "Writes the fixes of TRACK with status A into OUT as a GPX 1.1 track, for\n"
    "maps and other programs: one trkpt a fix with its position (7 decimals of\n"
    "a degree), altitude (ele, metres, from the fix's GGA), time (UTC) and\n"
    "speed (m/s, in Garmin's TrackPointExtension). An existing OUT is replaced\n"
    "once the file is complete; a write that fails leaves it as it was. OUT may\n"
    "not be TRACK itself. TRACK may be a QuickTime movie whose data track\n"
    "carries the GPS text. A track without a single valid fix is refused.\n";

// Returns the status so that a caller can report and leave in one statement. Messages go to
// standard error, which keeps standard output clean for scripts that read the JSON.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "trevalon-gps: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'trevalon-gps --help'.\n");
    return k_exit_usage;
}

// Callers pass the name the user typed where they can, not the temporary file behind a movie, so
// the message makes sense to the user.
int file_error(const char* what, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "trevalon-gps: %s %s: %s\n", what, path.c_str(), why.c_str());
    return k_exit_file;
}

// A number for JSON in its shortest exact form: the fewest significant
// digits (up to the 15 a double always holds) that read back as the same
// number, so 48.1173 is not printed as 48.11729999999999. A value that only
// 16 or 17 digits would give back exactly (11.516666666666667) is printed
// with 15. Infinities and NaN, which JSON cannot hold, are null.
std::string number(double v) {
    if (!std::isfinite(v)) {
        return "null";
    }
    char s[64];
    // Tries one more significant digit each round until the text reads back as v. For 48.1173, one
    // digit gives 5e+01 and two give 48, neither of which matches; six give 48.1173 and the loop
    // ends. A round number may stay in exponent form, which JSON allows: 50 matches at one digit
    // as 5e+01.
    for (int digits = 1; digits <= 15; ++digits) {
        // to_chars and from_chars ignore the locale, so the decimal separator is a point
        // everywhere, as JSON demands. They write no terminating NUL, hence the string is built
        // from s up to r.ptr.
        const auto r = std::to_chars(s, s + sizeof s, v, std::chars_format::general, digits);
        double back = 0;
        std::from_chars(s, r.ptr, back);
        // The second condition makes the fifteenth round return whatever it has, even when it does
        // not read back exactly.
        if (back == v || digits == 15) {
            return std::string(s, r.ptr);
        }
    }
    return "null"; // not reached
}

// Six decimals for the plain text output, so 48.1173 becomes 48.117300. The buffer holds even the
// largest double: a sign, 309 digits, the point and six decimals make 317 characters.
std::string fixed(double v) {
    char s[400];
    const auto r = std::to_chars(s, s + sizeof s, v, std::chars_format::fixed, 6);
    return std::string(s, r.ptr);
}

// Accepts a whole decimal number and nothing around it. "12x" fails because r.ptr stops at the x,
// and a number beyond 32 bits fails through r.ec; a leading plus sign or blank is refused as well.
// *value is meaningful only when this returns true.
bool parse_int(const std::string& text, int32_t* value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, *value);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

// Arguments of a command: positionals, and the flags it accepts.
struct arguments {
    // In the order given, with options taken out; each command checks the count itself before it
    // indexes them.
    std::vector<std::string> positional;
    bool flag = false; // --json or --xml
    bool help = false;
    bool verbose = false;
    // Empty when the options were understood. With several unknown options the last one is named,
    // since each overwrites the one before.
    std::string error;
};

// Sorts argv from index first on. flag_name is the one extra option the command takes, or null for
// none, in which case --json or --xml ends up as an unknown option. Nothing is printed here; the
// caller decides what to do with help and error.
arguments split(int argc, char** argv, int first, const char* flag_name) {
    arguments a;
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // After "--" everything is positional, which is how a file whose name starts with a dash
        // can be given. The marker itself is dropped, and a second "--" counts as an argument.
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && (arg == "--help" || arg == "-h")) {
            a.help = true;
        } else if (!options_done && flag_name && arg == flag_name) {
            a.flag = true;
        } else if (!options_done && arg == "--verbose") {
            a.verbose = true;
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

// The track file a command reads: TRACK itself, or for a movie a temporary
// file holding the text of its data track (removed when this goes).
class track_source {
public:
    // Runs on each return from a command, failures included. temporary_ is empty for a plain
    // track, so the user's own file is not touched.
    ~track_source() {
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
        }
    }
    track_source() = default;
    // Not copyable, because two copies would own the same temporary file and the first one to go
    // would delete it under the other.
    track_source(const track_source&) = delete;
    track_source& operator=(const track_source&) = delete;

    // k_exit_ok with path() ready, or the exit status after a message.
    int open(const std::string& track, bool verbose) {
        // Comes before the look at the contents, so that a path with a problem is reported before
        // anything tries to read it as a movie or a track.
        const std::string why = regular_file_problem(track);
        if (!why.empty()) {
            return file_error("cannot read", track, why);
        }
        if (!looks_like_movie(track)) {
            path_ = track;
            return k_exit_ok;
        }
        // The movie's text goes to a temporary file through the helper,
        // which alone loads FFmpeg.
        std::string name = temporary_folder() + "/trevalon-gps-XXXXXX";
        // Creates the file under a unique name, replacing the XXXXXX in place. It has to exist
        // before the helper runs, because the helper opens its OUT without O_CREAT; the descriptor
        // is not needed here, only the name.
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            return file_error("cannot create", name, std::strerror(errno));
        }
        ::close(fd);
        // Set before the helper runs, so that the destructor also removes the file when the helper
        // fails.
        temporary_ = name;
        // Translates the helper's status into this program's. A movie without a track counts as
        // wrong usage (2), since the user should have named another file; the others are file
        // errors (1). The default takes -1 from a failed start as well as statuses not listed,
        // such as the 127 a child may end with when it cannot be executed.
        switch (run_movie_helper(track, name, verbose)) {
        case gps_movie_written:
            break;
        case gps_movie_no_track:
            return usage_error(track + " is a movie without a GPS data track; give its track " +
                               "file (" + beside(track) + ")");
        case gps_movie_not_a_movie:
            return file_error("cannot read", track, "a damaged movie");
        case gps_movie_read_failed:
            return file_error("cannot read", track, "read error");
        case gps_movie_write_failed:
            return file_error("cannot write", name, "write error");
        default:
            return file_error("cannot read", track,
                              std::string("could not run ") + gps_movie_helper_name);
        }
        // Set only on success, so path() stays empty after a failed open.
        path_ = temporary_;
        return k_exit_ok;
    }
    const std::string& path() const { return path_; }

private:
    // Runs trevalon-gps-movie (beside this program) to write the GPS text of
    // movie into out; its exit status, -1 when it could not be run or did
    // not exit.
    static int run_movie_helper(const std::string& movie, const std::string& out, bool verbose) {
        char self[4096];
        // Finds the running program itself, independent of PATH and the current folder. readlink
        // adds no NUL, so the string below is built from the returned length.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) {
            return -1;
        }
        std::string helper(self, static_cast<size_t>(n));
        // Keeps the folder with its slash and swaps the file name: "/usr/bin/trevalon-gps" is cut
        // to "/usr/bin/" and becomes "/usr/bin/trevalon-gps-movie".
        helper = helper.substr(0, helper.find_last_of('/') + 1) + gps_movie_helper_name;
        // --verbose has to come first, as the helper looks for it only there. No shell is
        // involved, so blanks or quotes in a movie's name need no escaping.
        std::vector<std::string> args = {helper};
        if (verbose) {
            args.push_back("--verbose");
        }
        args.push_back(movie);
        args.push_back(out);
        std::vector<char*> argv;
        // Only once args is complete: another push_back could move the strings and leave the
        // pointers in argv dangling. argv borrows their memory, so args must live until the spawn.
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The helper shares this standard output; flushing first keeps the order of the lines if
        // both print.
        std::fflush(stdout);
        pid_t pid = 0;
        if (::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            return -1;
        }
        int status = 0;
        // A signal can interrupt the wait while the helper is still writing. Giving up then would
        // report a failure and remove the file under it, so EINTR waits again.
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                return -1;
            }
        }
        // A helper killed by a signal has no exit status and is reported as -1, the same as one
        // that could not be started.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The track file beside a movie: its name with the extension ".gps".
    static std::string beside(const std::string& movie) {
        const size_t slash = movie.find_last_of('/');
        const size_t dot = movie.find_last_of('.');
        // A dot counts only after the last slash. "ride.mov" gives "ride.gps", while "/a.b/ride"
        // keeps its whole name and gives "/a.b/ride.gps". The file is only suggested in a message,
        // not looked for.
        const bool has_dot =
            dot != std::string::npos && (slash == std::string::npos || dot > slash);
        return (has_dot ? movie.substr(0, dot) : movie) + ".gps";
    }

    // The file to read, either the given track or the same name as temporary_.
    std::string path_;
    // The file to remove at the end; empty when none was created.
    std::string temporary_;
};

int run_summary(const arguments& a) {
    if (a.positional.size() != 1) {
        return usage_error("summary takes one TRACK");
    }
    const std::string& track = a.positional[0];
    track_source source;
    if (const int status = source.open(track, a.verbose); status != k_exit_ok) {
        return status;
    }
    video_entry entry;
    int32_t rmc = 0; // read in the same pass as the summary
    if (!summarise_track(entry, source.path(), &rmc)) {
        return file_error("cannot read", track, "read error");
    }
    // Holds each value in both forms, in print order: JSON with the shortest digits, text with six
    // decimals. The count of RMC sentences is an integer and looks the same in both.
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
            // out starts as the opening brace alone, so a size above 1 means a pair is already
            // there and a comma is due.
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

// Checks the arguments from cheap to costly: count, numbers, order, same file, and only then opens
// the track and counts its sentences. The clipper is made last, so a refused range never gets as
// far as OUT.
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
    // -1 is allowed only as a pair. "-1 5" is neither whole nor in range and is refused just
    // below.
    const bool whole = first == -1 && last == -1;
    if (!whole && (first < 0 || last < 0)) {
        return usage_error("FIRST and LAST are RMC numbers from 0 on, or -1 -1 for the whole "
                           "file");
    }
    if (first > last) {
        return usage_error("FIRST (" + std::to_string(first) + ") comes after LAST (" +
                           std::to_string(last) + ")");
    }
    // Before anything is read or created: the clip would replace the very
    // track (or movie) it is cut from.
    if (same_file(track, out)) {
        return usage_error(out + " is the same file as " + track +
                           "; the clip would replace the track it is cut from");
    }
    track_source source;
    if (const int status = source.open(track, a.verbose); status != k_exit_ok) {
        return status;
    }
    // A range that begins past the track's last RMC holds nothing: it is
    // refused rather than written as an empty clip and reported as done.
    const int32_t count = count_rmc_sentences(source.path());
    if (count < 0) {
        return file_error("cannot read", track, "read error");
    }
    // FIRST equal to the count still passes, as it names the last RMC. With 3600 sentences, 3600
    // is accepted and 3601 refused; in an empty track 0 is accepted.
    if (!whole && first > count) {
        return usage_error("FIRST (" + std::to_string(first) + ") lies past the end of " + track +
                           ", which has " + std::to_string(count) + " RMC sentences");
    }
    // The last argument asks for a plain NMEA track, so --xml turns it off.
    gps_clipper clipper(source.path(), out, !a.flag);
    if (!clipper.output_open()) {
        return file_error("cannot create", out, std::strerror(clipper.failure_errno()));
    }
    if (clipper.clip(first, last, true) != 0) {
        // Fetched before the stat below, and may be 0 when there is no system reason; the messages
        // then fall back to a general text.
        const int e = clipper.failure_errno();
        switch (clipper.failure()) {
        case gps_clip_failure::output_is_source:
            return usage_error(out + " is the same file as " + track);
        case gps_clip_failure::write_failed: {
            struct stat st;
            // The promise that nothing was written holds for an ordinary OUT, which is replaced
            // only once complete. Bytes sent to a device or pipe cannot be taken back, so the
            // promise is left out there. When stat fails, OUT does not exist and the promise
            // stays.
            const bool device = ::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
            return file_error("cannot write", out,
                              std::string(e ? std::strerror(e) : "write error") +
                                  (device ? "" : "; nothing was written to it"));
        }
        default:
            return file_error("cannot read", track, e ? std::strerror(e) : "read error");
        }
    }
    // The range written: a LAST past the end stops at the track's last RMC.
    std::printf("%s: RMC %d to %d of %d from %s\n", out.c_str(), first,
                whole ? last : std::min(last, clipper.stats().rmc_count), clipper.stats().rmc_count,
                track.c_str());
    return k_exit_ok;
}

int run_export(const arguments& a) {
    if (a.positional.size() != 2) {
        return usage_error("export takes TRACK OUT");
    }
    const std::string& track = a.positional[0];
    const std::string& out = a.positional[1];
    if (same_file(track, out)) {
        return usage_error(out + " is the same file as " + track +
                           "; the export would replace the track it is made from");
    }
    track_source source;
    if (const int status = source.open(track, a.verbose); status != k_exit_ok) {
        return status;
    }
    // (A movie's track is text in a file of its own by now.)
    const ride_track ride = load_ride_track_file(source.path());
    const auto fixes = std::count_if(ride.points.begin(), ride.points.end(),
                                     [](const ride_point& p) { return p.valid; });
    // Refused before OUT is touched, so an earlier export survives a track without fixes.
    if (fixes == 0) {
        return file_error("cannot export", track, "no valid fix (RMC status A)");
    }
    const size_t slash = track.find_last_of('/');
    // The name given to the GPX text comes from what the user typed, without folders:
    // "/rides/a.mov" gives "a.mov", not the name of the temporary file.
    std::string name = slash == std::string::npos ? track : track.substr(slash + 1);
    std::string why;
    if (!write_whole_file(out, gpx_text(ride, name), &why)) {
        return file_error("cannot write", out, why + "; nothing was written to it");
    }
    std::printf("%s: %ld fixes from %s\n", out.c_str(), static_cast<long>(fixes), track.c_str());
    return k_exit_ok;
}

struct census {
    // Indexed by the ZGPS type constants. The ZGPS_NONE slot collects unparsed sentences along
    // with those of unknown types; run_check separates the two when it prints.
    int64_t by_type[6] = {};
    int64_t unparsed = 0;
    int64_t bad_checksum = 0;
    int64_t overlong = 0;
    int64_t unfinished = 0;
    int64_t outside_bytes = 0;
};

// The type a sentence's address names, of the talkers read (ZGPS_NONE for
// any other).
int32_t named_type(const zgps_parser& p) {
    // The length is checked before the address in the buffer is looked at. The answer depends on
    // the sentence still being in p, so ask before feeding the next character.
    return p.length >= 6 && p.length <= ZGPS_MAX_BODY
               ? zgps_address_type_of(p.buffer, p.length, p.talkers)
               : ZGPS_NONE;
}

// Feeds the track to the parser one character at a time and deduces from the state before and the
// result after what became of each sentence. The branches exclude one another, so a character
// cannot be counted as, say, both overlong and a bad checksum.
int run_check(const arguments& a) {
    if (a.positional.size() != 1) {
        return usage_error("check takes one TRACK");
    }
    const std::string& track = a.positional[0];
    track_source source;
    if (const int status = source.open(track, a.verbose); status != k_exit_ok) {
        return status;
    }
    track_file file;
    if (!file.open(source.path())) {
        return file_error("cannot read", track, "cannot open");
    }
    census c;
    zgps_parser p;
    zgps_init(&p);
    zgps_set_talkers(&p, ZGPS_TALKERS_RECEIVERS);
    // Character by character: the census needs the state before each one.
    const bool read = file.read_blocks([&](const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const char ch = data[i];
            // state and full are taken before zgps_feed, which moves the parser on; afterwards a
            // dropped sentence could not be told from one that never began.
            const int32_t state = p.state;
            const bool full = state != ZGPS_WAITING && p.length >= ZGPS_MAX_BODY;
            const int32_t r = zgps_feed(&p, ch);
            if (state == ZGPS_WAITING) {
                if (ch != '$' && ch != '\r' && ch != '\n') {
                    ++c.outside_bytes;
                }
            } else if (full) {
                // The sentence had already filled its buffer when this character came, so it
                // counts as too long whatever the character is.
                ++c.overlong;
            } else if (r == 1) {
                int32_t type = zgps_parse(&p);
                // A second talker's fix of a second already read is passed
                // over by the readers, but it is a sentence of its type.
                if (type == ZGPS_NONE && p.repeated) {
                    type = named_type(p);
                }
                ++c.by_type[type];
                // The parser gave no type although the address names a known one, so the fields
                // must be at fault. The sentence is now in both by_type[ZGPS_NONE] and unparsed.
                if (type == ZGPS_NONE && named_type(p) != ZGPS_NONE) {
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
    // At most one sentence can be open when the data ends, hence 1 and not a count.
    if (p.state != ZGPS_WAITING) {
        c.unfinished = 1;
    }
    // unknown is what remains after taking out the unparsed: ten sentences without a type, three
    // of them with a known address, print as unknown 7 and unparsed 3.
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
    // Before the command, --verbose holds for it as well.
    int first = 1;
    bool verbose = false;
    if (argc > first && std::strcmp(argv[first], "--verbose") == 0) {
        verbose = true;
        ++first;
    }
    if (argc <= first) {
        return usage_error("no command given");
    }
    const std::string command = argv[first];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(k_usage, stdout);
        return k_exit_ok;
    }
    // One row a command; a new command needs only its row, help text and function. The flag here
    // is the one split accepts, and its meaning (JSON or XML) is up to the function.
    struct {
        const char* name;
        const char* flag;
        const char* help;
        int (*run)(const arguments&);
    } const commands[] = {
        {"summary", "--json", k_summary_help, run_summary},
        {"clip", "--xml", k_clip_help, run_clip},
        {"check", "--json", k_check_help, run_check},
        {"export", nullptr, k_export_help, run_export},
    };
    for (const auto& c : commands) {
        if (command != c.name) {
            continue;
        }
        arguments a = split(argc, argv, first + 1, c.flag);
        a.verbose = a.verbose || verbose;
        // Help wins over a bad option and over missing arguments, so "clip --bogus --help" still
        // prints the help and ends with 0.
        if (a.help) {
            std::fputs(c.help, stdout);
            return k_exit_ok;
        }
        if (!a.error.empty()) {
            return usage_error(a.error);
        }
        const int status = c.run(a);
        // Printed lines may still sit in the buffer, so a full disk or closed output can show up
        // only here. Success then turns into a file error, while a command that had already failed
        // keeps its own status.
        if (std::fflush(stdout) != 0 && status == k_exit_ok) {
            return k_exit_file;
        }
        return status;
    }
    // Options other than --verbose and help land here too when given before the command, as the
    // first word is taken for its name.
    return usage_error("unknown command '" + command + "'");
}
