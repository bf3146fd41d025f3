/*
 * Extracts the text samples of a movie's first data or subtitle stream through FFmpeg, and words
 * the reason why a movie cannot be used. read_samples does the demuxing for both track readers,
 * which differ in the callback they pass: one joins the texts, the other keeps each with its time.
 * movie_open_problem opens the file on its own and returns an empty string when it finds nothing
 * wrong. Both ways in keep a failed read apart from damaged content.
 */
#include "movie_track.h"

#include "file_checks.h"
#include "media_events.h"
#include "subtitle.h"
#include "ufile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The conversion to double comes first, so the product cannot overflow an integer: 180000 in a
// 1/90000 base gives 2000 ms.
double stream_ms(int64_t ts, AVRational base) {
    return static_cast<double>(ts) * 1000.0 * base.num / base.den;
}

// Reads every GPS sample of the movie, handing each to take with its time.
template <typename Take>
movie_track_result read_samples(const std::string& path, bool dump, Take take) {
    AVFormatContext* format = nullptr;
    const std::string url = ufile_url(path);
    // A read error while the header is read is no damaged movie: the disk
    // (or the card) failed.
    const int opened = ufile_open_input(&format, url.c_str());
    if (opened == AVERROR(EIO))
        return movie_track_result::read_failed;
    if (opened < 0)
        return movie_track_result::not_a_movie;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        // The read error has to be fetched before the close, since pb is reached through the
        // format context.
        const bool read_error = ufile_read_error(format->pb) != 0;
        ufile_close_input(&format);
        return read_error ? movie_track_result::read_failed : movie_track_result::not_a_movie;
    }
    if (dump)
        av_dump_format(format, 0, path.c_str(), 0);
    // Time 0 as the movie provider has it: the picture's start, else the
    // container's.
    double origin_ms = 0;
    // The first video stream settles the origin, even when it has no start time. The container's
    // start is in microseconds, so 500000 / 1000 gives 500 ms. With neither time known, or no
    // video, the origin stays 0.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (st->start_time != AV_NOPTS_VALUE)
                origin_ms = stream_ms(st->start_time, st->time_base);
            else if (format->start_time != AV_NOPTS_VALUE)
                origin_ms = static_cast<double>(format->start_time) / (AV_TIME_BASE / 1000);
            break;
        }
    }
    // The first data or subtitle stream wins. Streams before it are discarded in this loop and
    // those after it in the next: with video, audio, data, subtitle, data becomes 2 and stream 3
    // is dropped later.
    int data = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVMediaType type = format->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_DATA || type == AVMEDIA_TYPE_SUBTITLE) {
            data = static_cast<int>(i);
            break;
        }
        format->streams[i]->discard = AVDISCARD_ALL;
    }
    if (data < 0) {
        ufile_close_input(&format);
        return movie_track_result::no_track;
    }
    for (unsigned i = static_cast<unsigned>(data) + 1; i < format->nb_streams; ++i)
        format->streams[i]->discard = AVDISCARD_ALL;
    const AVRational base = format->streams[data]->time_base;

    AVPacket* packet = av_packet_alloc();
    // A failed packet allocation skips the loop and is reported as a read failure, not as a
    // missing track.
    movie_track_result result = packet ? movie_track_result::read : movie_track_result::read_failed;
    bool any_sample = false;
    while (packet) {
        const int r = av_read_frame(format, packet);
        if (r == AVERROR_EOF)
            break;
        if (r == AVERROR(EAGAIN))
            continue;
        if (r < 0) {
            // Samples handed to take before the error are not withdrawn, so the caller's output
            // may be partly filled alongside read_failed.
            result = movie_track_result::read_failed;
            break;
        }
        // The check is still needed because discard is a request that a demuxer may not honour.
        if (packet->stream_index == data) {
            char sample[GPS_EVENT_TEXT_MAX + 1];
            const int32_t n = subtitle_sample_text(packet->data, static_cast<size_t>(packet->size),
                                                   sample, sizeof sample);
            // An empty text (0) still counts as a sample; a negative result is skipped.
            if (n >= 0) {
                // dts stands in for a missing pts. With a 1/1000 base, ts 3000 and origin 500 give
                // 2500 ms; a sample ahead of the first picture gets a negative time. With neither
                // stamp the time is 0, without the origin shift.
                const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                const double ms = ts != AV_NOPTS_VALUE ? stream_ms(ts, base) - origin_ms : 0.0;
                take(ms, sample, static_cast<size_t>(n));
                any_sample = true;
            }
        }
        // Packets of other streams are released here too; without this their buffers would leak
        // when the packet is reused.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    ufile_close_input(&format);
    // A timed-text stream of subtitles, not of GPS samples, is no track.
    if (result == movie_track_result::read && !any_sample)
        return movie_track_result::no_track;
    return result;
}

} // namespace

// The samples are joined in file order with no separator added, so any line ends must come from
// the samples themselves.
movie_track_result read_movie_track(const std::string& path, std::string* text, bool dump) {
    text->clear();
    return read_samples(path, dump,
                        [&](double, const char* sample, size_t n) { text->append(sample, n); });
}

movie_track_result read_movie_samples(const std::string& path, std::vector<movie_sample>* out) {
    out->clear();
    return read_samples(path, false, [&](double ms, const char* sample, size_t n) {
        // The text is copied because the sample buffer lasts for one packet only.
        out->push_back({ms, std::string(sample, n)});
    });
}

// The cheap file checks run before FFmpeg is involved, so an empty file gets its own wording
// instead of the general one for unreadable movies.
std::string movie_open_problem(const std::string& path) {
    if (std::string why = regular_file_problem(path); !why.empty())
        return why;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size == 0)
        return "the file is empty";
    AVFormatContext* format = nullptr;
    const std::string url = ufile_url(path);
    const int opened = ufile_open_input(&format, url.c_str());
    if (opened == AVERROR(EIO))
        return "read error";
    if (opened < 0)
        return "not a movie that can be read (damaged, cut short or of an unknown kind)";
    std::string why;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        why = ufile_read_error(format->pb) ? "read error" : "a damaged movie";
    } else {
        // These calls return a negative value when there is no such stream. The audio result only
        // chooses the wording.
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // The order of the tests matters: video may index streams only after it is known not to be
        // negative.
        if (video < 0)
            why = audio >= 0 ? "it holds sound only, no pictures" : "it holds no pictures";
        else if (!avcodec_find_decoder(format->streams[video]->codecpar->codec_id))
            why = "its pictures are coded in a way this program cannot decode";
        else if (format->streams[video]->codecpar->width <= 0 ||
                 format->streams[video]->codecpar->height <= 0)
            why = "the size of its pictures cannot be read (a damaged movie)";
    }
    ufile_close_input(&format);
    return why;
}
