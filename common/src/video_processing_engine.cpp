#include "video_processing_engine.h"

#include "movie_track.h"

#include "ffmpeg_movie_provider.h"
#include "ffmpeg_streamer.h"
#include "gop_decoder.h"
#include "gps_overlay_provider.h"
#include "movie_track.h"
#include "overlay_streamer.h"
#include "overlay_track.h"
#include "ride_track.h"
#include "skin_folders.h"
#include "track_seconds.h"
#include "ufile.h"
#include "video_combiner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <unistd.h>

namespace {

// The characters a file name cannot hold on the file systems a rendered movie
// goes to (the memory card, a USB stick, a Windows share), besides "/".
constexpr const char* k_unsafe_name_characters = "\\:*?\"<>|";

// The most bytes of a title that name a movie. A file name holds 255 bytes;
// the hidden file a render writes first adds 16 to the movie's name
// (".NAME.partXXXXXX.mov"), and a second movie of the same name in a run
// adds " (N)".
constexpr size_t k_name_stem_bytes = 200;

// A temporary name is tried this many times before the render gives up.
constexpr int k_partial_name_tries = 100;

// The overlay of a render: a QuickTime recording's telemetry comes from its
// data track, which with an offset the overlay reads whole and serves by
// the pictures' ticks (which the movie provider then sends).
gps_overlay_provider* make_overlay(ffmpeg_movie_provider& movie, const std::string& track,
                                   const render_request& request) {
    if (!request.imported_overlay_track.empty()) {
        // A track from elsewhere is read like a track file, also for a
        // QuickTime movie, whose pictures then need the ticks.
        movie.set_quicktime_ticks(true);
        return new gps_overlay_provider(request.imported_overlay_track.c_str(), request.overlay,
                                        std::string(), request.imported_overlay_lead);
    }
    if (!movie.is_quicktime())
        return new gps_overlay_provider(track.c_str(), request.overlay);
    auto* overlay = new gps_overlay_provider(track.c_str(), request.overlay, request.movie_path);
    movie.set_quicktime_ticks(overlay->serves_by_time());
    return overlay;
}

// The file name part of a path (after its last "/").
std::string last_component(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every character a file name cannot hold becomes "-", and so does a
// leading dot: a title does not name a hidden file.
std::string safe_file_name(std::string name) {
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7f || std::strchr(k_unsafe_name_characters, c))
            c = '-';
    }
    if (!name.empty() && name[0] == '.')
        name[0] = '-';
    return name;
}

// The name ("stem.ext") with its stem cut to k_name_stem_bytes, never inside
// a character of several bytes.
std::string fitting_name(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.size() <= k_name_stem_bytes)
        return name;
    size_t cut = k_name_stem_bytes;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80)
        --cut;
    // Nor does the cut leave a space or dot at the end (a Windows share
    // drops them and then finds no such file).
    while (cut > 0 && (stem[cut - 1] == ' ' || stem[cut - 1] == '.'))
        --cut;
    return stem.substr(0, cut) + (dot == std::string::npos ? "" : name.substr(dot));
}

// Whether the text after a name's last dot is a file extension (up to four
// letters and digits, a letter among them: "trm", "mov", "mp4") rather than
// part of a title ("Ride 2.5 km", "v1.2").
bool is_extension(const std::string& text) {
    if (text.empty() || text.size() > 4)
        return false;
    bool letter = false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 0x7f)
            return false;
        letter = letter || std::isalpha(static_cast<unsigned char>(c));
    }
    return letter;
}

// Replaces the name's extension, or appends one when it has none.
std::string with_extension(const std::string& name, const char* extension) {
    const size_t dot = name.find_last_of('.');
    const bool has = dot != std::string::npos && dot > 0 && is_extension(name.substr(dot + 1));
    return (has ? name.substr(0, dot) : name) + "." + extension;
}

// Removes a file; true when it is gone afterwards (also when it never was).
bool remove_file(const std::string& path) {
    if (path.empty())
        return true;
    if (std::remove(path.c_str()) == 0)
        return true;
    return errno == ENOENT;
}

// Creates an empty hidden file beside output, ".NAME.partXXXXXX.EXT" (the
// output's own extension last, so that its container is chosen the same),
// and returns its path; empty when none can be created (the folder is
// missing or not writable), with errno saying why.
std::string reserve_partial(const std::string& output) {
    const size_t slash = output.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string file = output.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = file.find_last_of('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    static const char k_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(0, int(sizeof k_letters) - 2);
    for (int attempt = 0; attempt < k_partial_name_tries; ++attempt) {
        std::string suffix(6, 'x');
        for (char& c : suffix)
            c = k_letters[pick(random)];
        const std::string path = folder + "." + stem + ".part" + suffix + extension;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return "";
    }
    return ""; // errno: EEXIST
}

} // namespace

std::string render_track_path(const std::string& movie_path) {
    const size_t slash = movie_path.find_last_of('/');
    const size_t dot = movie_path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return movie_path + ".gps";
    return movie_path.substr(0, dot) + ".gps";
}

std::string render_output_path(const std::string& folder, const std::string& name,
                               const std::string& movie_path, const char* extension) {
    // The whole title names the file: "/" is no path separator in a title,
    // and a dot in it ends no extension unless one follows.
    const std::string file =
        name.empty() || name == "." || name == ".." ? last_component(movie_path) : name;
    return path_join(folder, fitting_name(safe_file_name(with_extension(file, extension))));
}

video_processing_engine::video_processing_engine() : streamer_(new ffmpeg_streamer()) {
    streamer_->status_events().add_handler(this);
}

video_processing_engine::~video_processing_engine() {
    streamer_->cancel();
    if (overlay_writer_)
        overlay_writer_->cancel();
    streamer_->status_events().remove_handler(this);
    release();
    remove_partial();
    delete streamer_;
    if (overlay_writer_) {
        overlay_writer_->status_events().remove_handler(this);
        delete overlay_writer_;
    }
}

bool video_processing_engine::start(const render_request& request) {
    release();
    remove_partial(); // a render given up before its end
    result_.store(OUTPUT_NONE, std::memory_order_release);
    covered_ms_.store(0, std::memory_order_release);
    output_errno_.store(0, std::memory_order_release);
    overlay_loaded_ = false;
    overlay_active_ = false;
    refused_.clear();

    provider_ = new ffmpeg_movie_provider(ufile_url(request.movie_path).c_str());
    auto refuse = [&](render_start_result why) {
        release();
        start_result_ = why;
        return false;
    };
    if (!provider_->is_open())
        return refuse(RENDER_MOVIE_UNREADABLE);

    const output_format format = request.encoding.format;
    const std::string output =
        render_output_path(request.output_folder, request.output_name, request.movie_path,
                           output_format_extension(format));
    // Writing would replace the recording while it is being read.
    if (same_file(output, request.movie_path))
        return refuse(RENDER_OUTPUT_IS_INPUT);
    const double duration = provider_->duration_ms();
    if (duration > 0 && double(request.start_ms) >= duration)
        return refuse(RENDER_RANGE_EMPTY);
    // Something that is no file (a folder) cannot be replaced by the movie.
    std::error_code ec;
    if (std::filesystem::exists(output, ec) && !std::filesystem::is_regular_file(output, ec)) {
        output_errno_.store(EISDIR, std::memory_order_release);
        return refuse(RENDER_OUTPUT_FAILED);
    }

    // (A QuickTime recording's telemetry comes from its data track; a track
    // file beside it is not read.)
    // A track from elsewhere stands for the recording's own everywhere.
    const bool imported = !request.imported_track.empty();
    const bool own_data_track = provider_->is_quicktime() && !imported;
    const std::string track =
        imported ? request.imported_track : render_track_path(request.movie_path);
    if (!own_data_track)
        if (std::string why = special_file_problem(track); !why.empty())
            refused_.push_back({track, std::move(why)});
    overlay_ = make_overlay(*provider_, track, request);
    provider_->sync_events().add_handler(overlay_);
    if (!imported)
        provider_->gps_events().add_handler(overlay_);

    combiner_ = new video_combiner();
    // The widgets that draw the whole ride (route, profile) take the whole
    // track, from where the overlay takes its fixes, in the overlay's form.
    auto whole_track = std::make_shared<const ride_track>(
        load_overlay_ride_track(imported         ? request.imported_overlay_track
                                : own_data_track ? request.movie_path
                                                 : track));
    combiner_->set_context({request.overlay, std::move(whole_track)});
    overlay_loaded_ =
        combiner_->load_skin_fitted(skin_folder(request.user_skin != 0, request.skin_name),
                                    provider_->video_width(), provider_->video_height());
    for (refused_file& r : combiner_->refused_files())
        refused_.push_back(std::move(r));
    if (request.refuse_special_inputs && !refused_.empty())
        return refuse(RENDER_INPUT_REFUSED);

    const std::string partial = reserve_partial(output);
    if (partial.empty()) {
        output_errno_.store(errno, std::memory_order_release);
        return refuse(RENDER_OUTPUT_FAILED);
    }

    overlay_->metadata_events().add_handler(combiner_);
    if (output_format_is_overlay(format))
        return start_overlay(request, partial, output);
    // A render reads straight through: its groups of pictures are decoded
    // side by side, which keeps up with the encoders where one decoder's
    // threads do not.
    provider_->set_group_decoders(gop_decoder::default_workers());
    provider_->video_events().add_handler(combiner_);
    combiner_->video_events().add_handler(streamer_);
    provider_->audio_events().add_handler(streamer_);
    streamer_->set_output_encoding(request.encoding);

    // The GPS text of the range for the output's text track, where the
    // overlay takes it from: a QuickTime recording's data track (the
    // streamer reads its packets), else the track file's seconds.
    // With an offset the output carries the fixes its pictures show: the
    // track's text moved by it.
    const double offset_ms = request.overlay.offset_tenths * 100.0;
    if (own_data_track) {
        output_track_text text;
        text.offset_ms = offset_ms;
        if (offset_ms == 0 || !provider_->stream(MEDIA_STREAM_DATA)) {
            if (provider_->stream(MEDIA_STREAM_DATA))
                provider_->packet_events().add_handler(streamer_);
        } else if (read_movie_samples(request.movie_path, &text.samples) ==
                   movie_track_result::read) {
            streamer_->set_track_text(std::move(text));
        }
    } else {
        const double end =
            request.end_ms > 0 && (duration <= 0 || double(request.end_ms) < duration)
                ? double(request.end_ms)
                : duration;
        const double first = std::max(0.0, double(request.start_ms) - offset_ms);
        const double last = std::max(first, std::max(end, double(request.start_ms)) - offset_ms);
        output_track_text text;
        text.offset_ms = offset_ms;
        if (read_track_seconds(track, track_second_at(first), track_second_at(last), &text.seconds))
            streamer_->set_track_text(std::move(text));
    }

    {
        // The progress thread may report the end before start returns.
        std::lock_guard<std::mutex> guard(writing_lock_);
        writing_ = partial;
        writing_output_ = output;
    }
    streamer_->set_encode_workers(request.encode_workers);
    if (!streamer_->start(provider_, ufile_url(partial).c_str(), double(request.start_ms),
                          double(request.end_ms), false)) {
        output_errno_.store(streamer_->last_write_errno(), std::memory_order_release);
        remove_partial();
        start_result_ = RENDER_OUTPUT_FAILED;
        return false;
    }
    output_path_ = output;
    start_result_ = RENDER_STARTED;
    return true;
}

// The overlay formats: the movie's picture times drive the overlay writer,
// which draws the combiner's widgets alone; nothing is decoded and there is
// no sound or text track.
bool video_processing_engine::start_overlay(const render_request& request,
                                            const std::string& partial, const std::string& output) {
    if (!overlay_writer_) {
        overlay_writer_ = new overlay_streamer();
        overlay_writer_->status_events().add_handler(this);
    }
    provider_->set_picture_times_only(true);
    provider_->picture_time_events().add_handler(overlay_writer_);
    overlay_writer_->set_output(request.encoding.format, combiner_);
    overlay_active_ = true;
    {
        std::lock_guard<std::mutex> guard(writing_lock_);
        writing_ = partial;
        writing_output_ = output;
    }
    if (!overlay_writer_->start(provider_, ufile_url(partial).c_str(), double(request.start_ms),
                                double(request.end_ms), false)) {
        output_errno_.store(overlay_writer_->last_write_errno(), std::memory_order_release);
        remove_partial();
        start_result_ = RENDER_OUTPUT_FAILED;
        return false;
    }
    output_path_ = output;
    start_result_ = RENDER_STARTED;
    return true;
}

output_result video_processing_engine::sink_result() {
    return overlay_active_ ? overlay_writer_->last_result() : streamer_->last_result();
}

int video_processing_engine::sink_write_errno() {
    return overlay_active_ ? overlay_writer_->last_write_errno() : streamer_->last_write_errno();
}

void video_processing_engine::on_movie_status(const movie_status_event* e) {
    if (e->state == 0) {
        // The last event of a render: the streamer has closed the output.
        // Only a complete movie replaces the output; anything else goes.
        output_result result = sink_result();
        {
            std::lock_guard<std::mutex> guard(writing_lock_);
            if (!writing_.empty()) {
                if (result == OUTPUT_COMPLETE &&
                    std::rename(writing_.c_str(), writing_output_.c_str()) != 0) {
                    result = OUTPUT_WRITE_FAILED;
                    output_errno_.store(errno, std::memory_order_release);
                } else if (result == OUTPUT_WRITE_FAILED) {
                    output_errno_.store(sink_write_errno(), std::memory_order_release);
                }
                if (result != OUTPUT_COMPLETE)
                    remove_file(writing_);
                writing_.clear();
            }
        }
        covered_ms_.store(overlay_active_ ? overlay_writer_->last_covered_ms()
                                          : streamer_->last_covered_ms(),
                          std::memory_order_release);
        result_.store(result, std::memory_order_release);
    }
    status_events_.fire(e);
}

void video_processing_engine::remove_partial() {
    std::lock_guard<std::mutex> guard(writing_lock_);
    if (!writing_.empty() && remove_file(writing_))
        writing_.clear();
}

bool video_processing_engine::cancel() {
    streamer_->cancel();
    if (overlay_writer_)
        overlay_writer_->cancel();
    release();
    std::lock_guard<std::mutex> guard(writing_lock_);
    if (writing_.empty())
        return true; // nothing running: a finished movie stays
    result_.store(OUTPUT_NONE, std::memory_order_release);
    if (!remove_file(writing_))
        return false;
    writing_.clear();
    return true;
}

void video_processing_engine::release() {
    if (!provider_)
        return;
    provider_->packet_events().remove_handler(streamer_);
    if (combiner_) {
        provider_->audio_events().remove_handler(streamer_);
        combiner_->video_events().remove_handler(streamer_);
        if (overlay_)
            overlay_->metadata_events().remove_handler(combiner_);
        provider_->video_events().remove_handler(combiner_);
    }
    if (overlay_) {
        provider_->sync_events().remove_handler(overlay_);
        provider_->gps_events().remove_handler(overlay_);
    }
    if (overlay_writer_)
        provider_->picture_time_events().remove_handler(overlay_writer_);
    // A render still in progress is closed before its provider goes, so that
    // the streamer never looks at a deleted provider.
    streamer_->finish();
    if (overlay_writer_)
        overlay_writer_->finish();
    delete provider_;
    delete overlay_;
    delete combiner_;
    provider_ = nullptr;
    overlay_ = nullptr;
    combiner_ = nullptr;
}

uint64_t video_processing_engine::frames_rendered() const {
    if (overlay_active_)
        return combiner_ ? overlay_writer_->pictures_written() : 0;
    return combiner_ ? combiner_->frames() : 0;
}
