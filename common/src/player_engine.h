// player_engine: the playback logic behind the preview player (the window
// part is video_player in the studio). It owns a movie provider, takes its
// decoded frames into two bounded queues, shows the pictures on the display
// thread "sync" and plays the sound through an SDL audio device, whose
// callback drains the audio queue in real time and so paces the decoder.
// Pictures and sound both keep to one playback clock, started by the first
// picture after play or a seek, so they stay together even where the decoder
// delivers one ahead of the other.
//
// Threading:
// - open, play, pause, seek, set_range, set_picture_size and the queries are
//   called by the owner's thread (the GUI thread). pause, seek and the range
//   start return are also run by the display thread when playback reaches
//   the end of the range or of the movie.
// - on_video_frame / on_audio_frame run on the provider's decode thread.
// - The audio callback runs on SDL's audio thread.
// - The seek lock serialises open, seeking, flushing and the display of one
//   picture; the picture lock guards the shown RGB picture between the
//   display thread and the painter (with_picture). The display thread never
//   waits on the owner's thread: it reports through player_view, whose
//   operations must not block (a window posts them to its own thread).
//
// - With the overlay on (enable_overlay), pictures pass through its
//   combiner on the decode thread before they are queued; its skin and
//   options are set on the owner's thread, under the combiner's own lock.
//
// Ownership: the engine owns its provider, queues, thread and sound device,
// and the overlay once it is on.
// The view is not owned and must outlive the engine (or be reset to null
// first). Destruction stops the display thread, closes the sound device and
// the movie before anything they use is freed.
#pragma once

#include "frame_queue.h"
#include "media_events.h"
#include "movie_provider.h"
#include "preview_overlay.h"
#include "rgb_scaler.h"
#include "wake_signal.h"
#include "zos/zos.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What the engine tells its window. Called on the display thread (and on
// the owner's thread for changes it makes itself); must not block.
class player_view {
public:
    virtual ~player_view() = default;
    // A new picture replaced the shown one; shown_ms is its time.
    virtual void picture_changed(double shown_ms) = 0;
    // Playback started or paused: the window swaps its play and pause
    // buttons (reading paused() for the state that holds now).
    virtual void playing_changed() = 0;
};

class player_engine : public video_frame_event_handler, public audio_frame_event_handler {
public:
    // Queue depths. Pictures: a few frames, so the pictures stay close to the
    // sound and a seek has little to flush. Sound: 10 frames until the first
    // movie with sound is closed, then 5; an audio frame holds up to 288000
    // bytes, so the depth is the player's main memory cost.
    static constexpr int32_t VIDEO_QUEUE_FRAMES = 5;
    static constexpr int32_t FIRST_AUDIO_QUEUE_FRAMES = 10;
    static constexpr int32_t AUDIO_QUEUE_FRAMES = 5;
    // Samples per sound-device buffer.
    static constexpr int32_t AUDIO_BUFFER_SAMPLES = 1024;
    // Sound that ended this long before the clock is skipped, not played.
    static constexpr double LATE_SOUND_MS = 200;
    // Playback pauses once the shown time is this close to the range end.
    static constexpr double RANGE_END_MARGIN_MS = 100;
    // The most video decoding threads of the engine's own provider (fewer on
    // a machine with fewer cores).
    static constexpr int32_t PREVIEW_DECODER_THREADS = 4;

    // provider: the movie source the engine owns; null makes the program's
    // FFmpeg provider, decoding on PREVIEW_DECODER_THREADS. Starts the sound system (without it the
    // engine plays silent); the display thread starts with the first movie opened and, like every
    // worker, runs once the run gate is open.
    explicit player_engine(std::unique_ptr<movie_provider> provider = nullptr);
    ~player_engine() override;
    player_engine(const player_engine&) = delete;
    player_engine& operator=(const player_engine&) = delete;

    // Once this returns, the old view is called no more.
    void set_view(player_view* view);

    // Turns the skin overlay on for good: from now on every picture is drawn
    // on by the overlay's widgets, at the movie's size, before it is scaled
    // (see preview_overlay). Closes the movie open now, if any. Returns the
    // overlay; set its skin and options on the owner's thread.
    preview_overlay& enable_overlay();
    // Null until enable_overlay.
    preview_overlay* overlay() { return overlay_.get(); }
    // A paused engine decodes the picture it shows again (after the overlay
    // changed); a playing one shows the change with its next picture.
    void reshow();

    // Empties both queues of the movie before, then opens `path` (a plain
    // file path) paused on its first picture. An empty path only closes.
    // False when the movie cannot be opened (the player is then empty).
    bool open(const std::string& path);
    // Starts playback; at the range end it starts again from the range start.
    void play();
    void pause();
    // Moves to `ms`, kept within the range. A paused engine shows the picture
    // there without playing.
    void seek(double ms);
    // The part of the movie that plays, in milliseconds.
    void set_range(double start_ms, double end_ms);

    // The size pictures are scaled to (the window's picture area); 0 x 0
    // keeps the movie's own size.
    void set_picture_size(int32_t width, int32_t height);
    // Calls use(rgb, width, height) with the shown 24-bit picture (rows of
    // width * 3 bytes) under the picture lock; false, without calling, when
    // nothing has been shown yet.
    bool with_picture(const std::function<void(const uint8_t*, int32_t, int32_t)>& use);

    bool paused() const { return paused_.load() != 0; }
    bool is_open() const { return movie_open_.load(); }
    bool sound_open() const { return audio_open_.load() != 0; }
    double range_start() const { return range_start_.load(); }
    double range_end() const { return range_end_.load(); }
    // Time of the picture last shown; -1 when none.
    double shown_ms() const { return shown_ms_.load(); }
    double duration_ms() const { return duration_ms_.load(); }
    int32_t movie_width() const { return movie_width_.load(); }
    int32_t movie_height() const { return movie_height_.load(); }

    // For tests and diagnostics.
    int32_t audio_queue_capacity() const { return audio_queue_->capacity(); }
    int32_t video_queued() { return video_queue_->size(); }
    int32_t audio_queued() { return audio_queue_->size(); }
    int64_t pictures_shown() const { return pictures_shown_.load(); }
    int64_t pictures_dropped() const { return pictures_dropped_.load(); }
    // Width and height of the movie picture last shown (before scaling).
    int32_t shown_source_width() const { return shown_source_width_.load(); }
    int64_t sound_bytes_played() const { return sound_bytes_played_.load(); }

    // Decode thread.
    void on_video_frame(const video_frame_event* e) override;
    void on_audio_frame(const audio_frame_event* e) override;

private:
    static void sync_thread_entry(void* self);
    static void audio_callback_entry(void* self, uint8_t* stream, int len);
    void sync_loop();
    void audio_callback(uint8_t* stream, int len);

    // Steps of the display loop, under the seek lock.
    void show_picture(video_frame* frame);
    void drop_late_pictures(double cost_ms);
    void return_to_range_start();
    void request_picture();
    void check_picture_request();
    // Waits until the playback clock reaches the frame's time (or the wait
    // stops making sense: paused, flushed, stopping).
    void wait_for_time(double timestamp_ms, uint64_t flush_generation);
    // The movie time that is due now; false while the clock is not set.
    bool playback_clock(double now_ms, double* clock);
    void invalidate_clock();

    void flush_queues();
    void flush_audio();
    void close_sound();
    void tell_playing_changed();

    std::unique_ptr<movie_provider> provider_;
    std::unique_ptr<preview_overlay> overlay_;
    // With the overlay on, the provider's pictures come here first: the
    // flush generation is taken as the decoder hands a picture over, not
    // after the widgets have drawn on it (a seek meanwhile would otherwise
    // pass an old picture off as the new position's).
    class overlay_entry : public video_frame_event_handler {
    public:
        explicit overlay_entry(player_engine* engine) : engine_(engine) {}
        void on_video_frame(const video_frame_event* e) override;

    private:
        player_engine* engine_;
    };
    std::unique_ptr<overlay_entry> overlay_entry_;
    uint64_t entry_generation_ = 0; // decode thread only
    std::atomic<player_view*> view_{nullptr};

    std::unique_ptr<frame_queue> video_queue_;
    std::unique_ptr<frame_queue> audio_queue_;

    zos_thread sync_thread_;
    // Wakes the display thread when a picture is queued, so a paused seek's
    // picture is shown as soon as it comes rather than at the next poll.
    wake_signal picture_queued_;
    bool sync_started_ = false; // owner's thread only
    zos_lock seek_lock_;
    zos_lock picture_lock_;

    std::atomic<uint8_t> paused_{1};
    std::atomic<uint8_t> discard_frames_{0};
    std::atomic<uint8_t> audio_open_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> movie_open_{false};

    std::atomic<double> range_start_{0};
    std::atomic<double> range_end_{0};
    std::atomic<double> shown_ms_{-1};
    std::atomic<double> duration_ms_{0};
    std::atomic<int32_t> movie_width_{0};
    std::atomic<int32_t> movie_height_{0};
    std::atomic<int32_t> area_width_{0};
    std::atomic<int32_t> area_height_{0};
    // Counts flushes, so a wait for a picture's time ends when a seek or an
    // open has taken the queues' contents away.
    std::atomic<uint64_t> flush_generation_{0};
    // Set by play and seek: the display thread takes a new clock anchor from
    // the next picture.
    std::atomic<bool> reanchor_{true};
    // Seek-lock state of the display. A null frame made the display return
    // to the range start; a second one before any picture (a movie that
    // yields none there) is not chased.
    bool returned_on_end_ = false;
    // A picture has been shown since the last seek (the range end is judged
    // by pictures of the new position only).
    bool fresh_picture_ = false;
    // A paused seek asked the decoder for one picture of this flush
    // generation; if none comes (a picture already on its way used the
    // request up) it is asked again.
    uint64_t step_generation_ = 0;
    bool step_answered_ = true;
    // Where that seek went (-1: anywhere will do). The decoder skips the
    // pictures before a seek's target, so a picture of the step's
    // generation from before it was handed over while the seek was being
    // made (the widgets of the overlay draw for a while before a picture
    // reaches the queue): it is dropped and the picture asked for again.
    double step_target_ms_ = -1;
    double step_asked_at_ms_ = 0;

    // The shown picture (picture lock) and the display thread's next one.
    std::vector<uint8_t> shown_rgb_;
    int32_t shown_width_ = 0;
    int32_t shown_height_ = 0;
    std::vector<uint8_t> next_rgb_;
    rgb_scaler scaler_{rgb_scaler::quality::preview}; // display thread only

    // Sound device (SDL audio device id, 0 when none).
    bool sound_system_ = false;
    uint32_t audio_device_ = 0;
    // Bytes of sound per millisecond and the length of one device buffer.
    std::atomic<double> bytes_per_ms_{0};
    std::atomic<double> buffer_ms_{0};
    audio_frame* current_audio_ = nullptr; // audio callback only

    // The playback clock: the movie time of the first picture shown after
    // play or a seek and the wall time it was shown at. Pictures wait for it
    // and the sound callback keeps the sound to it.
    std::mutex clock_mutex_;
    bool clock_valid_ = false;
    double anchor_movie_ms_ = 0;
    double anchor_wall_ms_ = 0;

    std::atomic<int64_t> pictures_shown_{0};
    std::atomic<int64_t> pictures_dropped_{0};
    std::atomic<int32_t> shown_source_width_{0};
    std::atomic<int64_t> sound_bytes_played_{0};
};
