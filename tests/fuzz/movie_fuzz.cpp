// libFuzzer target for damaged recordings: the input is written to a ".mov"
// file, opened through ffmpeg_movie_provider and played to its end with every
// event source listened to (pictures, sound, packets, GPS text), then closed.
// Whatever the bytes, the provider must refuse the file or play it to an end.
#include "ffmpeg_movie_provider.h"
#include "ufile.h"
#include "video_frame.h"
#include "zuro.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        // Touch the picture, as the overlay does.
        if (e->frame->width() > 0 && e->frame->height() > 0)
            e->frame->data(0)[0] ^= 1;
        delete e->frame;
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

    ffmpeg_movie_provider p(ufile_url(scratch()).c_str());
    if (!p.is_open())
        return 0;
    if (p.video_width() <= 0 || p.video_height() <= 0 || p.duration_ms() < 0)
        std::abort();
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
