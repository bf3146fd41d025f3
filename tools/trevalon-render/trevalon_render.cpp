// trevalon-render: renders recordings with a skin's GPS overlay from the
// command line, for batches and scripts; the studio's save step without the
// window. Skins come from the same folders the studio uses.
//
// Exit status: 0 every movie rendered, 1 a movie could not be rendered (or
// its output exists, or another movie of the run makes the same file),
// 2 wrong usage or unknown skin. A movie, its track or a file of the skin
// that is a FIFO, a device or a folder is refused (exit 1), never waited
// on. Standard output and error carry the tool's own lines; the foundation
// library's banner and FFmpeg's messages only with --verbose. Each render is written beside its
// output under a hidden temporary name and takes the output's name only when it is complete, so a
// failed or interrupted render leaves an earlier output as it was.
//
// Threading: the main thread hands the movies out, up to -j at once, each to
// a thread of its own that runs its engine and waits for it; the engines'
// status events arrive on their progress threads and only post lines and
// signal. Only the main thread writes to standard error while movies render
// (progress_board).
#include "file_checks.h"
#include "font_renderer.h"
#include "imported_track.h"
#include "movie_track.h"
#include "output_format.h"
#include "progress_board.h"
#include "render_progress.h"
#include "skin_folders.h"
#include "temporary_folder.h"
#include "tool_logging.h"
#include "video_combiner.h"
#include "video_processing_engine.h"
#include "zos/zos.h"
#include "zuro.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int k_exit_ok = 0;
constexpr int k_exit_failed = 1;
constexpr int k_exit_usage = 2;
constexpr const char* k_default_skin = "ITA";
// How often the waiting main thread looks for an interrupt.
constexpr int32_t k_wait_poll_ms = 100;
// The most movies at once (-j) and coding workers a movie (--encode-workers)
// a user may ask for.
constexpr int k_max_count = 64;
// -j's default: a movie for every this many cores (each movie's coding
// takes several).
constexpr int k_cores_a_job = 4;
// How often the terminal's lines are written.
constexpr int32_t k_board_period_ms = 50;

// ": No space left on device" for a failed write's errno; nothing when the
// system gave no reason.
std::string system_reason(int error) {
    return error > 0 ? std::string(": ") + std::strerror(error) : std::string();
}

const char* const k_usage =
    "usage: trevalon-render MOVIE... [--skin NAME] [--user-skin] [--start MS]\n"
    "                       [--end MS] [--out FOLDER] [--name NAME] [--overwrite]\n"
    "                       [--units metric|imperial|nautical] [--clock utc|local]\n"
    "                       [--offset SECONDS] [--format FORMAT] [--quality CRF]\n"
    "                       [-j N] [--encode-workers N] [--track FILE]\n"
    "                       [--verbose]\n"
    "\n"
    "Renders each MOVIE with the GPS telemetry of its track (the .gps file beside\n"
    "it, or the data track of a .mov) drawn by a skin, into a new movie.\n"
    "  --skin NAME   the skin (default ITA), from the program's skins folder\n"
    "  --user-skin   take the skin from the user's skins folder instead\n"
    "  --start MS    begin at this millisecond of the movie (default 0)\n"
    "  --end MS      end at this millisecond (default: the end of the movie)\n"
    "  --out FOLDER  where the rendered movies go (default: the current folder)\n"
    "  --name NAME   the output's name (one MOVIE only); its extension becomes\n"
    "                the format's (default: the movie's own name); \"/\" and\n"
    "                characters a file name cannot hold become \"-\"\n"
    "  --overwrite   replace outputs that exist already (without it such a\n"
    "                movie is refused)\n"
    "  --units U     metric (km/h, metres; the default), imperial (mph, feet) or\n"
    "                nautical (knots, metres)\n"
    "  --clock Z     the time shown: utc (the default, as the camera records it)\n"
    "                or local (this computer's time zone, TZ)\n"
    "  --offset S    the track runs S seconds later than the video (-600 to 600,\n"
    "                in steps of 0.1, e.g. -2.5): the picture at t shows the fix\n"
    "                of t - S\n"
    "  --format F    camera (the default: MPEG-4 and mu-law sound in .mov, as the\n"
    "                camera records), mp4 (H.264 and AAC in .mp4, for the web),\n"
    "                overlay (the overlay alone over a transparent picture,\n"
    "                ProRes 4444 with alpha in .mov, for video editors) or\n"
    "                overlay-png (the same as PNG pictures in .mov)\n"
    "  --quality CRF the H.264 quality of --format mp4, 0 (best) to 51 (default 20)\n"
    "  -j N          render up to N movies at once (default: one for every four\n"
    "                cores, at least one), each with its own progress line\n"
    "  --encode-workers N\n"
    "                code up to N groups of pictures of a movie at once (default:\n"
    "                one a core, at most 8; 1: one picture after the other)\n"
    "  --track FILE  draw a track from a phone or bike computer (GPX or an NMEA\n"
    "                log) instead of the movie's own (one MOVIE only), lined up\n"
    "                by time with the movie's creation_time (or its file's\n"
    "                modification time less its length); fix losses of up to\n"
    "                10 s are bridged\n"
    "  --verbose     also show the start-up lines of the program's library and\n"
    "                FFmpeg's messages (the streams it reads and writes)\n"
    "Progress goes to standard error. A movie whose output another MOVIE of the\n"
    "same run makes is refused, and so is a MOVIE, its track or a file of the\n"
    "skin that is a FIFO, a device or a folder.\n"
    "Exit status: 0 all rendered, 1 a movie failed, 2 wrong usage or unknown skin.\n";

struct options {
    std::vector<std::string> movies;
    std::string skin = k_default_skin;
    bool user_skin = false;
    int64_t start_ms = 0;
    int64_t end_ms = 0;
    std::string out = ".";
    std::string name;
    bool has_name = false;
    bool overwrite = false;
    bool verbose = false;
    overlay_options overlay;
    output_encoding encoding;
    bool has_quality = false;
    int jobs = 0;           // 0: the default, one a four cores
    int encode_workers = 0; // 0: one a core
    std::string track;
};

bool parse_ms(const char* text, int64_t* out) {
    const std::string_view s(text);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && *out >= 0;
}

// 0 fine, otherwise the exit status after a message.
int parse(int argc, char** argv, options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "trevalon-render: %s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(k_usage, stdout);
            return -1;
        } else if (a == "--skin") {
            const char* v = value("--skin");
            if (!v)
                return k_exit_usage;
            o->skin = v;
        } else if (a == "--user-skin") {
            o->user_skin = true;
        } else if (a == "--overwrite") {
            o->overwrite = true;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else if (a == "--start" || a == "--end") {
            const char* v = value(a.c_str());
            if (!v)
                return k_exit_usage;
            if (!parse_ms(v, a == "--start" ? &o->start_ms : &o->end_ms)) {
                std::fprintf(stderr, "trevalon-render: %s takes milliseconds, not \"%s\"\n",
                             a.c_str(), v);
                return k_exit_usage;
            }
        } else if (a == "--units") {
            const char* v = value("--units");
            if (!v)
                return k_exit_usage;
            if (!parse_unit_system(v, &o->overlay)) {
                std::fprintf(stderr,
                             "trevalon-render: --units takes metric, imperial or nautical, not "
                             "\"%s\"\n",
                             v);
                return k_exit_usage;
            }
        } else if (a == "--clock") {
            const char* v = value("--clock");
            if (!v)
                return k_exit_usage;
            if (!parse_clock_zone(v, &o->overlay.clock)) {
                std::fprintf(stderr, "trevalon-render: --clock takes utc or local, not \"%s\"\n",
                             v);
                return k_exit_usage;
            }
        } else if (a == "--offset") {
            const char* v = value("--offset");
            if (!v)
                return k_exit_usage;
            if (!parse_offset_seconds(v, &o->overlay.offset_tenths)) {
                std::fprintf(stderr,
                             "trevalon-render: --offset takes seconds from -600 to 600 with at "
                             "most one decimal (e.g. -2.5), not \"%s\"\n",
                             v);
                return k_exit_usage;
            }
        } else if (a == "--format") {
            const char* v = value("--format");
            if (!v)
                return k_exit_usage;
            if (!parse_output_format(v, &o->encoding.format)) {
                std::fprintf(stderr,
                             "trevalon-render: --format takes camera, mp4, overlay or "
                             "overlay-png, not \"%s\"\n",
                             v);
                return k_exit_usage;
            }
        } else if (a == "--quality") {
            const char* v = value("--quality");
            if (!v)
                return k_exit_usage;
            if (!parse_output_crf(v, &o->encoding.crf)) {
                std::fprintf(stderr,
                             "trevalon-render: --quality takes a whole number from %d to %d, "
                             "not \"%s\"\n",
                             OUTPUT_MP4_CRF_MIN, OUTPUT_MP4_CRF_MAX, v);
                return k_exit_usage;
            }
            o->has_quality = true;
        } else if (a == "-j" || a == "--jobs" || a == "--encode-workers") {
            const char* v = value(a.c_str());
            if (!v)
                return k_exit_usage;
            int64_t n = 0;
            if (!parse_ms(v, &n) || n < 1 || n > k_max_count) {
                std::fprintf(stderr,
                             "trevalon-render: %s takes a number from 1 to %d, not \"%s\"\n",
                             a.c_str(), k_max_count, v);
                return k_exit_usage;
            }
            (a == "--encode-workers" ? o->encode_workers : o->jobs) = static_cast<int>(n);
        } else if (a == "--track") {
            const char* v = value("--track");
            if (!v)
                return k_exit_usage;
            o->track = v;
        } else if (a == "--out") {
            const char* v = value("--out");
            if (!v)
                return k_exit_usage;
            o->out = v;
        } else if (a == "--name") {
            const char* v = value("--name");
            if (!v)
                return k_exit_usage;
            o->name = v;
            o->has_name = true;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "trevalon-render: unknown option %s\n%s", a.c_str(), k_usage);
            return k_exit_usage;
        } else {
            o->movies.push_back(a);
        }
    }
    if (o->movies.empty()) {
        std::fputs(k_usage, stderr);
        return k_exit_usage;
    }
    if (o->has_name && o->movies.size() > 1) {
        std::fprintf(stderr, "trevalon-render: --name names one output; give one MOVIE with it\n");
        return k_exit_usage;
    }
    if (o->has_quality && o->encoding.format != output_format::mp4) {
        std::fprintf(stderr, "trevalon-render: --quality is for --format mp4 only\n");
        return k_exit_usage;
    }
    if (!o->track.empty() && o->movies.size() > 1) {
        std::fprintf(stderr, "trevalon-render: --track belongs to one recording; give one MOVIE "
                             "with it\n");
        return k_exit_usage;
    }
    if (o->end_ms != 0 && o->end_ms <= o->start_ms) {
        std::fprintf(stderr, "trevalon-render: --end must come after --start\n");
        return k_exit_usage;
    }
    return 0;
}

std::atomic<int> g_interrupted{0};

// A line of text as printf formats it.
[[gnu::format(printf, 1, 2)]] std::string text_of(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    return big;
}

void on_interrupt(int) {
    g_interrupted.store(1);
}

// Puts the engine's progress on the board and tells the waiting thread when
// a render ends.
class progress_printer : public movie_status_event_handler {
public:
    progress_printer(video_processing_engine* engine, const std::string& label,
                     progress_board* board, int slot)
        : engine_(engine), label_(label), board_(board), slot_(slot),
          began_(std::chrono::steady_clock::now()) {
        zos_semaphore_init(&ended_, 0);
    }
    ~progress_printer() override { zos_semaphore_destroy(&ended_); }

    void on_movie_status(const movie_status_event* e) override {
        total_ms_.store(e->total);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        const double percent = e->total > 0 ? 100.0 * e->position / e->total : 0;
        const double fps = elapsed > 0 ? double(engine_->frames_rendered()) / elapsed : 0;
        const double left = time_left_s(elapsed, e->position, e->total);
        // When the last event reports the range as done but the render
        // failed, the line that follows says why, not "100%".
        if (e->state != 0 || engine_->output_complete())
            board_->progress(slot_, text_of("%s  %5.1f%%  %6.1f fps  %s left", label_.c_str(),
                                            percent, fps, clock_text(e->state ? left : 0).c_str()));
        if (e->state == 0) {
            board_->finish(slot_);
            zos_semaphore_post(&ended_);
        }
    }

    // Milliseconds in the range, from the last status event.
    double total_ms() const { return total_ms_.load(); }

    // Waits for the last status event; false when interrupted first.
    bool wait() {
        while (!zos_semaphore_wait(&ended_, k_wait_poll_ms)) {
            if (g_interrupted.load())
                return false;
        }
        return true;
    }

private:
    video_processing_engine* engine_;
    std::string label_;
    progress_board* board_;
    int slot_;
    std::atomic<double> total_ms_{0};
    std::chrono::steady_clock::time_point began_;
    zos_semaphore ended_;
};

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An output and the movie that made it in this run.
struct made_output {
    std::string output;
    std::string movie;
};

// The earlier movie of this run whose output is this one (by name, or the
// same file on a folder that ignores case), or null.
const made_output* made_earlier(const std::vector<made_output>& made, const std::string& output) {
    for (const made_output& m : made)
        if (m.output == output || same_file(m.output, output))
            return &m;
    return nullptr;
}

// The request of a movie, checked against the outputs made earlier in the
// run and an output already there (on the thread that hands out the
// movies, in their order); false after a message when it is not rendered.
bool prepare_render(const options& o, const std::string& movie, std::vector<made_output>* made,
                    progress_board& board, render_request* request, std::string* output_path) {
    render_request& r = *request;
    r.movie_path = movie;
    // The movie's own file name, or the name given (all of it: "/" in it
    // names no folder).
    r.output_name = o.has_name ? o.name : std::filesystem::path(movie).filename().string();
    r.skin_name = o.skin;
    r.user_skin = o.user_skin ? 1 : 0;
    r.start_ms = o.start_ms;
    r.end_ms = o.end_ms;
    r.output_folder = o.out;
    r.overlay = o.overlay;
    r.encoding = o.encoding;
    r.encode_workers = o.encode_workers;
    // A FIFO where the track or a picture is read is not taken for a
    // missing file: the user named it, and the movie would lack its overlay.
    r.refuse_special_inputs = true;

    const std::string output =
        render_output_path(o.out, r.output_name, movie, output_format_extension(o.encoding.format));
    if (const made_output* earlier = made_earlier(*made, output)) {
        board.message(text_of("trevalon-render: %s would make %s, the output of %s in this run; "
                              "skipped",
                              movie.c_str(), output.c_str(), earlier->movie.c_str()));
        return false;
    }
    // (Made for this movie either way: a later movie must not take its name.)
    made->push_back({output, movie});
    std::error_code ec;
    // (A folder of that name, or the movie itself, is refused by the engine
    // with or without --overwrite.)
    if (!o.overwrite && std::filesystem::is_regular_file(output, ec) && !same_file(output, movie)) {
        board.message(
            text_of("trevalon-render: %s exists; give --overwrite to replace it", output.c_str()));
        return false;
    }
    *output_path = output;
    return true;
}

// Renders one prepared movie with its own engine, its progress in the
// board's slot; k_exit_ok or k_exit_failed.
int run_render(video_processing_engine& engine, const options& o, const render_request& r,
               const std::string& output, progress_board& board, int slot) {
    const std::string& movie = r.movie_path;
    // A track from elsewhere, lined up with this movie, in the camera's form;
    // its files are removed once the render is over.
    render_request request = r;
    imported_track_files imported;
    if (!o.track.empty()) {
        std::string message, note;
        if (!import_track_for_movie(o.track, movie, temporary_folder(), &imported, &message,
                                    &note)) {
            board.message(text_of("trevalon-render: %s", message.c_str()));
            return k_exit_failed;
        }
        if (!note.empty())
            board.message(text_of("trevalon-render: %s", note.c_str()));
        request.imported_track = imported.logged;
        request.imported_overlay_track = imported.overlay;
        request.imported_overlay_lead = imported.overlay_lead;
    }
    struct imported_cleanup {
        const imported_track_files& files;
        ~imported_cleanup() { remove_imported_track(files); }
    } cleanup{imported};
    progress_printer printer(&engine, movie, &board, slot);
    engine.status_events().add_handler(&printer);
    const bool started = engine.start(request);
    bool ok = false;
    if (!started) {
        switch (engine.last_start_result()) {
        case RENDER_MOVIE_UNREADABLE: {
            // Why: what the file system says (a missing file, a FIFO), a
            // read error, an empty file, no movie, no pictures.
            const std::string why = movie_open_problem(movie);
            board.message(text_of("trevalon-render: cannot open movie %s%s%s", movie.c_str(),
                                  why.empty() ? "" : ": ", why.c_str()));
            break;
        }
        case RENDER_INPUT_REFUSED:
            for (const refused_file& f : engine.refused_inputs())
                board.message(text_of("trevalon-render: cannot read %s: %s; %s not written",
                                      f.path.c_str(), f.why.c_str(), output.c_str()));
            break;
        case RENDER_OUTPUT_IS_INPUT:
            board.message(text_of("trevalon-render: %s would overwrite the movie being read",
                                  output.c_str()));
            break;
        case RENDER_RANGE_EMPTY:
            board.message(text_of("trevalon-render: --start %lld lies past the end of %s",
                                  static_cast<long long>(o.start_ms), movie.c_str()));
            break;
        default:
            board.message(text_of("trevalon-render: cannot write %s%s", output.c_str(),
                                  system_reason(engine.output_errno()).c_str()));
            break;
        }
    } else if (!printer.wait()) {
        // The printer reads the engine's frame count; it leaves (waiting for
        // a print in progress) before the pipeline is taken apart.
        engine.status_events().remove_handler(&printer);
        engine.cancel();
        board.message(text_of("trevalon-render: interrupted; %s not written", output.c_str()));
    } else if (!engine.output_complete()) {
        // What an earlier render left at the output stays as it was.
        switch (engine.last_result()) {
        case OUTPUT_READ_FAILED:
            board.message(
                text_of("trevalon-render: reading %s failed (a read error before the end of "
                        "the range); %s not written",
                        movie.c_str(), output.c_str()));
            break;
        case OUTPUT_SHORT:
            if (engine.covered_ms() <= 0) {
                // A range inside the last picture's time (--start a few
                // milliseconds before the end): no picture begins in it.
                const std::string to =
                    o.end_ms > 0 ? "to " + std::to_string(o.end_ms) + " ms" : "on";
                board.message(text_of("trevalon-render: %s has no picture from %lld ms %s; %s not "
                                      "written",
                                      movie.c_str(), static_cast<long long>(o.start_ms), to.c_str(),
                                      output.c_str()));
                break;
            }
            board.message(text_of("trevalon-render: %s has pictures for %.1f s of the %.1f s asked "
                                  "for; %s not written",
                                  movie.c_str(), engine.covered_ms() / 1000.0,
                                  printer.total_ms() / 1000.0, output.c_str()));
            break;
        default:
            board.message(
                text_of("trevalon-render: writing %s failed%s; the partial file was removed",
                        output.c_str(), system_reason(engine.output_errno()).c_str()));
            break;
        }
    } else {
        ok = true;
        if (!engine.overlay_loaded())
            board.message(
                text_of("trevalon-render: skin %s has no layout for this picture size; %s "
                        "has no overlay",
                        o.skin.c_str(), output.c_str()));
    }
    engine.release();
    engine.status_events().remove_handler(&printer);
    return ok ? k_exit_ok : k_exit_failed;
}

// A movie rendering on a thread of its own.
struct running_render {
    std::thread thread;
    std::atomic<bool> over{false};
    int status = k_exit_ok; // read once over
};

// Movies at once by default: one a four cores, at least one.
int default_jobs() {
    return std::max(1, static_cast<int>(zos_usable_cores()) / k_cores_a_job);
}

// Renders the movies, up to o.jobs at once, each on its own thread with its
// own engine; this thread hands them out in order and alone writes to the
// terminal. The exit status of the whole run.
int render_all(const options& o) {
    progress_board board(stderr, isatty(STDERR_FILENO) != 0);
    const size_t jobs = static_cast<size_t>(o.jobs > 0 ? o.jobs : default_jobs());
    std::vector<made_output> made;
    std::vector<std::unique_ptr<running_render>> running;
    int status = k_exit_ok;
    int next_slot = 0;
    size_t next = 0;
    struct {
        std::mutex lock;
        std::condition_variable wake;
    } ended;
    for (;;) {
        while (running.size() < jobs && next < o.movies.size() && !g_interrupted.load()) {
            const std::string& movie = o.movies[next++];
            render_request request;
            std::string output;
            if (!prepare_render(o, movie, &made, board, &request, &output)) {
                status = k_exit_failed;
                continue;
            }
            auto r = std::make_unique<running_render>();
            running_render* job = r.get();
            const int slot = next_slot++;
            job->thread = std::thread([&o, &board, &ended, job, slot, request, output] {
                {
                    video_processing_engine engine;
                    job->status = run_render(engine, o, request, output, board, slot);
                }
                {
                    std::lock_guard<std::mutex> guard(ended.lock);
                    job->over.store(true, std::memory_order_release);
                }
                ended.wake.notify_one();
            });
            running.push_back(std::move(r));
        }
        board.flush();
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->over.load(std::memory_order_acquire)) {
                (*it)->thread.join();
                if ((*it)->status != k_exit_ok)
                    status = k_exit_failed;
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        if (running.empty() && (next >= o.movies.size() || g_interrupted.load()))
            break;
        // The board's next turn, or at once when a render ends (the last one
        // ends the run).
        std::unique_lock<std::mutex> lock(ended.lock);
        ended.wake.wait_for(lock, std::chrono::milliseconds(k_board_period_ms), [&] {
            for (const auto& r : running)
                if (r->over.load(std::memory_order_acquire))
                    return true;
            return false;
        });
    }
    board.flush();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    options o;
    const int usage = parse(argc, argv, &o);
    if (usage == -1)
        return k_exit_ok;
    if (usage != 0)
        return usage;

    // Only the tool's own lines, FFmpeg's with --verbose; before anything
    // opens a movie.
    tool_set_verbose(o.verbose);

    const std::string skin = skin_folder(o.user_skin, o.skin);
    const std::string layout = path_join(skin, SKIN_LAYOUT_FILE);
    struct stat st;
    if (o.skin.empty() || o.skin.find('/') != std::string::npos || stat(layout.c_str(), &st) != 0) {
        std::fprintf(stderr, "trevalon-render: unknown skin %s (no %s in %s)\n", o.skin.c_str(),
                     SKIN_LAYOUT_FILE, skin.c_str());
        return k_exit_usage;
    }
    // The skin is there, but its layout could not be read (every movie would
    // be refused for it).
    if (const std::string why = special_file_problem(layout); !why.empty()) {
        std::fprintf(stderr, "trevalon-render: cannot read %s: %s\n", layout.c_str(), why.c_str());
        return k_exit_failed;
    }
    if (!is_folder(o.out)) {
        std::fprintf(stderr, "trevalon-render: output folder %s does not exist\n", o.out.c_str());
        return k_exit_failed;
    }
    if (!font_renderer_start()) {
        std::fprintf(stderr, "trevalon-render: the font renderer cannot start\n");
        return k_exit_failed;
    }
    // Worker threads (decode, progress) wait for the foundation library's run
    // gate; open it with no main routine. The library's banner would mix
    // with what scripts read from the tool.
    if (o.verbose)
        zuro_init();
    else
        zuro_init_quiet();
    zuro_run();
    struct sigaction sa = {};
    sa.sa_handler = on_interrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    const int status = render_all(o);
    zuro_shutdown();
    return status;
}
