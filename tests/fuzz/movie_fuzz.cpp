// libFuzzer target for damaged recordings: the input is written to a ".mov"
// file, opened through ffmpeg_movie_provider and played to its end with every
// event source listened to (pictures, sound, packets, GPS text), then closed.
// Whatever the bytes, the provider must refuse the file or play it to an end.
// The catalogue's entry is made from the same file (its kept still and the
// full-size screenshot), as the select page would on a card holding it. The
// seeds include pictures of widths and heights that are no multiple of 16
// (190 x 142, 191 x 143, 568 x 320, 854 x 480, 1080 x 1440).
#include "ffmpeg_movie_provider.h"
#include "ufile.h"
#include "video_entry.h"
#include "video_frame.h"
#include "zuro.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

class sink : public video_frame_event_handler,
             public audio_frame_event_handler,
             public av_packet_event_handler,
             public gps_event_handler,
             public sync_event_handler {
public:
    void on_video_frame(const video_frame_event* e) override {
        if (!e->frame) {
            ended.store(true);
            return;
        }
        // Touch the picture, as the overlay does, to the last sample of each
        // plane (the last chroma row and column of an odd size included).
        video_frame* f = e->frame;
        if (f->width() > 0 && f->height() > 0) {
            f->data(0)[0] ^= 1;
            f->data(0)[ptrdiff_t(f->height() - 1) * f->linesize(0) + f->width() - 1] ^= 1;
            for (int i = 1; i < 3; ++i)
                f->data(i)[ptrdiff_t((f->height() + 1) / 2 - 1) * f->linesize(i) +
                           (f->width() + 1) / 2 - 1] ^= 1;
        }
        delete f;
    }
    void on_audio_frame(const audio_frame_event* e) override {
        if (e->frame->size() < 0 || e->frame->size() > e->frame->capacity())
            std::abort();
        delete e->frame;
    }
    void on_av_packet(const av_packet_event*) override {}
    void on_gps(const gps_event* e) override {
        if (std::strlen(e->text) > GPS_EVENT_TEXT_MAX)
            std::abort();
    }
    void on_sync(const sync_event*) override {}
    std::atomic<bool> ended{false};
};

const std::string& scratch() {
    static const std::string path =
        "/tmp/trevalon-movie-fuzz-" + std::to_string(static_cast<long>(getpid())) + ".mov";
    return path;
}

constexpr int64_t k_entry_max_pixels = int64_t(4096) * 4096;

// The select page's entry for the movie and the upload's screenshot.
void make_entry() {
    if (std::unique_ptr<video_entry> entry = video_entry::create(scratch())) {
        const rgb_image* still = entry->thumbnail();
        if (!still || still->width > THUMBNAIL_STILL_WIDTH ||
            still->height > THUMBNAIL_STILL_HEIGHT ||
            still->pixels.size() != size_t(still->width) * size_t(still->height) * 3)
            std::abort();
        if (const rgb_image* shot = entry->screenshot())
            if (shot->pixels.size() != size_t(shot->width) * size_t(shot->height) * 3)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zuro_init();
    zuro_run();
    av_log_set_level(AV_LOG_QUIET);
    std::atexit([] { std::remove(scratch().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scratch().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // libFuzzer may end the process without running exit handlers (at its
    // time limit, say), so the scratch movie goes with each input.
    struct remove_scratch {
        ~remove_scratch() { std::remove(scratch().c_str()); }
    } scratch_guard;

    ffmpeg_movie_provider p(ufile_url(scratch()).c_str());
    if (!p.is_open())
        return 0;
    if (p.video_width() <= 0 || p.video_height() <= 0 || p.duration_ms() < 0)
        std::abort();
    // The catalogue's entry, for pictures of at most 4096 x 4096: a header
    // mutated to 8191 x 8191 is decoded by the provider below all the same,
    // but its full-size screenshot on top would take the fuzzer past its
    // memory limit, and finds nothing the smaller ones do not.
    if (int64_t(p.video_width()) * p.video_height() <= k_entry_max_pixels)
        make_entry();
    sink s;
    p.video_events().add_handler(&s);
    p.audio_events().add_handler(&s);
    p.packet_events().add_handler(&s);
    p.gps_events().add_handler(&s);
    p.sync_events().add_handler(&s);
    p.seek(0);
    p.play();
    // A damaged movie may hold very many tiny packets; a few seconds is
    // plenty for an input of fuzzer size.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!s.ended.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Closing while still playing is part of the exercise.
    p.open(nullptr);
    p.video_events().remove_handler(&s);
    p.audio_events().remove_handler(&s);
    p.packet_events().remove_handler(&s);
    p.gps_events().remove_handler(&s);
    p.sync_events().remove_handler(&s);
    return 0;
}
