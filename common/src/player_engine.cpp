#include "player_engine.h"

#include "ffmpeg_movie_provider.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// Priority of the display thread (OS layer scale).
constexpr int32_t k_sync_priority = 1;
// Longest single sleep while a picture waits for its time, so pause, seek and
// shutdown are noticed quickly.
constexpr double k_wait_slice_ms = 10;
// A picture this close to its time is shown at once.
constexpr double k_on_time_ms = 2;
// The display thread looks for a new picture at least this often (it is
// woken when one is queued).
constexpr int32_t k_poll_ms = 5;
// A paused seek's picture is asked for again after this long.
constexpr double k_step_retry_ms = 150;
// How far before a seek's target a picture may lie and still be the one the
// decoder found there (timestamps in the stream's units rarely give whole
// milliseconds).
constexpr double k_seek_slack_ms = 1;
// A seek past the movie's last picture is answered with that picture, which
// lies before the target: pictures this close to the movie's end are taken
// for any target beyond them (a movie's pictures are at most this far apart).
constexpr double k_last_picture_ms = 200;
double wall_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// What the video queue holds: the decoded picture (null for the end of the
// movie) and the flush generation it was queued in. A picture that a flush
// overtook (the display thread had already taken it out of the queue, or the
// decoder was handing it over) carries an old generation and is dropped.
class queued_picture : public av_frame {
public:
    queued_picture(video_frame* frame, uint64_t generation)
        : frame_(frame), generation_(generation) {}
    ~queued_picture() override { delete frame_; }
    queued_picture(const queued_picture&) = delete;
    queued_picture& operator=(const queued_picture&) = delete;

    // The end of the movie lies after every picture.
    double timestamp() const override {
        return frame_ ? frame_->timestamp() : std::numeric_limits<double>::infinity();
    }
    uint64_t generation() const { return generation_; }
    video_frame* release() {
        video_frame* f = frame_;
        frame_ = nullptr;
        return f;
    }
    bool is_end() const { return frame_ == nullptr; }

private:
    video_frame* frame_;
    uint64_t generation_;
};

} // namespace

namespace {

std::unique_ptr<movie_provider> preview_provider() {
    auto provider = std::make_unique<ffmpeg_movie_provider>();
    // A paused seek decodes from the key frame before the target up to it,
    // and a picture comes out of FFmpeg's frame threads only once as many
    // packets as threads have gone in after it: a thread a core, on a
    // machine of many cores, adds as many pictures decoded past the target
    // and their threads' waking. A few threads decode the way to the target
    // in a third of the time one takes, and a 720p movie plays on them at
    // the CPU of one (player_bench, BM_EditPageSeek and BM_EditPagePlaying:
    // with 4 threads against one a core on 15 cores, half the CPU a seek).
    const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    provider->set_decoder_threads(std::clamp(cores, 1, player_engine::PREVIEW_DECODER_THREADS));
    return provider;
}

} // namespace

player_engine::player_engine(std::unique_ptr<movie_provider> provider)
    : provider_(provider ? std::move(provider) : preview_provider()),
      video_queue_(std::make_unique<frame_queue>(VIDEO_QUEUE_FRAMES)),
      audio_queue_(std::make_unique<frame_queue>(FIRST_AUDIO_QUEUE_FRAMES)) {
    zos_lock_init(&seek_lock_);
    zos_lock_init(&picture_lock_);
    // The program decides what SIGINT and SIGTERM do: SDL's own handlers
    // would only queue a quit event that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a sound system the player still shows pictures, silently.
    sound_system_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    provider_->video_events().add_handler(this);
    provider_->audio_events().add_handler(this);
    zos_thread_init(&sync_thread_);
}

player_engine::~player_engine() {
    pause();
    discard_frames_.store(1);
    stopping_.store(true);
    if (sync_started_) {
        zos_thread_stop(&sync_thread_);
        zos_thread_join(&sync_thread_);
    }
    if (audio_device_) {
        SDL_PauseAudioDevice(audio_device_, 1);
        SDL_CloseAudioDevice(audio_device_);
        audio_device_ = 0;
    }
    delete current_audio_;
    current_audio_ = nullptr;
    // Closing the queues lets a decoder blocked on a full one go; then its
    // thread can be stopped.
    video_queue_->close();
    audio_queue_->close();
    provider_->open(nullptr);
    if (overlay_) {
        provider_->video_events().remove_handler(overlay_entry_.get());
        overlay_->combiner().video_events().remove_handler(this);
        provider_->sync_events().remove_handler(overlay_.get());
        provider_->gps_events().remove_handler(overlay_.get());
    }
    provider_->video_events().remove_handler(this);
    provider_->audio_events().remove_handler(this);
    provider_.reset();
    overlay_.reset();
    overlay_entry_.reset();
    video_queue_.reset();
    audio_queue_.reset();
    zos_lock_destroy(&picture_lock_);
    zos_lock_destroy(&seek_lock_);
    if (sound_system_)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool player_engine::open(const std::string& path) {
    // Waits for a picture being shown to finish; the display thread then
    // finds the new flush generation and drops what it holds.
    zos_lock_guard guard(&seek_lock_);
    provider_->pause();
    // The old movie's frames are deleted from here on; the flush frees a
    // decoder blocked on a full queue so that its thread can be stopped.
    discard_frames_.store(1);
    flush_queues();
    provider_->open(nullptr);
    flush_queues();
    movie_open_.store(false);
    if (overlay_)
        overlay_->set_recording(std::string(), nullptr);

    range_start_.store(0);
    range_end_.store(0);
    paused_.store(1);
    shown_ms_.store(-1);
    duration_ms_.store(0);
    movie_width_.store(0);
    movie_height_.store(0);
    returned_on_end_ = false;
    fresh_picture_ = false;
    step_answered_ = true;
    if (audio_open_.load())
        close_sound();
    tell_playing_changed();

    discard_frames_.store(0);
    if (path.empty())
        return true;
    if (!provider_->open(("ufile:" + path).c_str())) {
        provider_->open(nullptr);
        return false;
    }
    // The display thread starts with the first movie that opens: a player
    // that never shows one (a page nobody enters, a missing file) needs no
    // thread. Like every worker it runs once the program's run gate is open.
    if (!sync_started_) {
        sync_started_ = true;
        zos_thread_start(&sync_thread_, sync_thread_entry, this, k_sync_priority, "sync");
    }
    movie_open_.store(true);
    if (overlay_)
        overlay_->set_recording(path, provider_.get());
    duration_ms_.store(std::max(0.0, provider_->duration_ms()));
    movie_width_.store(provider_->video_width());
    movie_height_.store(provider_->video_height());

    const int32_t rate = provider_->audio_sample_rate();
    const int32_t channels = provider_->audio_channels();
    if (sound_system_ && rate > 0 && channels > 0) {
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(std::min(channels, 255));
        want.samples = AUDIO_BUFFER_SAMPLES;
        want.callback = audio_callback_entry;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device plays.
        audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audio_device_) {
            bytes_per_ms_.store(double(rate) * channels * 2 / 1000);
            buffer_ms_.store(double(AUDIO_BUFFER_SAMPLES) * 1000 / rate);
            audio_open_.store(1);
        }
    }

    range_start_.store(0);
    range_end_.store(duration_ms_.load());
    tell_playing_changed();
    flush_queues();
    request_picture();
    return true;
}

void player_engine::play() {
    zos_lock_guard guard(&seek_lock_);
    if (!paused() || !movie_open_.load())
        return;
    if (shown_ms_.load() >= range_end_.load() - RANGE_END_MARGIN_MS)
        seek(range_start_.load());
    paused_.store(0);
    invalidate_clock();
    reanchor_.store(true);
    provider_->play();
    if (audio_device_)
        SDL_PauseAudioDevice(audio_device_, 0);
    tell_playing_changed();
}

void player_engine::pause() {
    zos_lock_guard guard(&seek_lock_);
    if (paused())
        return;
    paused_.store(1);
    provider_->pause();
    if (audio_device_)
        SDL_PauseAudioDevice(audio_device_, 1);
    invalidate_clock();
    tell_playing_changed();
}

void player_engine::seek(double ms) {
    zos_lock_guard guard(&seek_lock_);
    if (!movie_open_.load())
        return;
    const double start = range_start_.load();
    const double end = range_end_.load();
    if (end > start)
        ms = std::clamp(ms, start, end);
    else
        ms = std::max(ms, 0.0);
    if (!provider_->seek(ms))
        return;
    flush_queues();
    invalidate_clock();
    reanchor_.store(true);
    fresh_picture_ = false;
    if (paused()) {
        request_picture();
        step_target_ms_ = ms;
    } else {
        provider_->play();
    }
}

void player_engine::set_range(double start_ms, double end_ms) {
    zos_lock_guard guard(&seek_lock_);
    range_start_.store(start_ms);
    range_end_.store(end_ms);
    const double shown = shown_ms_.load();
    if (movie_open_.load() && (shown < start_ms || shown > end_ms))
        seek(start_ms);
}

void player_engine::set_picture_size(int32_t width, int32_t height) {
    area_width_.store(std::max(0, width));
    area_height_.store(std::max(0, height));
}

bool player_engine::with_picture(const std::function<void(const uint8_t*, int32_t, int32_t)>& use) {
    zos_lock_guard guard(&picture_lock_);
    if (shown_rgb_.empty() || shown_width_ <= 0 || shown_height_ <= 0)
        return false;
    use(shown_rgb_.data(), shown_width_, shown_height_);
    return true;
}

void player_engine::on_video_frame(const video_frame_event* e) {
    if (discard_frames_.load()) {
        delete e->frame;
        return;
    }
    const uint64_t generation = overlay_entry_ ? entry_generation_ : flush_generation_.load();
    // Blocks while the queue is full; a closing queue deletes the item.
    video_queue_->push(new queued_picture(e->frame, generation));
    picture_queued_.notify();
}

void player_engine::overlay_entry::on_video_frame(const video_frame_event* e) {
    if (engine_->discard_frames_.load()) {
        delete e->frame;
        return;
    }
    engine_->entry_generation_ = engine_->flush_generation_.load();
    // The combiner draws, then hands the picture on to the engine.
    engine_->overlay_->combiner().on_video_frame(e);
}

void player_engine::set_view(player_view* view) {
    // The display thread calls the view under the seek lock.
    zos_lock_guard guard(&seek_lock_);
    view_.store(view);
}

preview_overlay& player_engine::enable_overlay() {
    if (overlay_)
        return *overlay_;
    // With no movie open the decoder fires nothing, so the pictures can be
    // routed anew: provider -> combiner -> engine, and the ticks and GPS
    // text to the overlay's track reader.
    open(std::string());
    zos_lock_guard guard(&seek_lock_);
    overlay_ = std::make_unique<preview_overlay>();
    overlay_entry_ = std::make_unique<overlay_entry>(this);
    provider_->video_events().remove_handler(this);
    overlay_->combiner().video_events().add_handler(this);
    provider_->video_events().add_handler(overlay_entry_.get());
    provider_->sync_events().add_handler(overlay_.get());
    provider_->gps_events().add_handler(overlay_.get());
    return *overlay_;
}

void player_engine::reshow() {
    zos_lock_guard guard(&seek_lock_);
    const double shown = shown_ms_.load();
    if (paused() && movie_open_.load() && shown >= 0)
        seek(shown);
}

void player_engine::on_audio_frame(const audio_frame_event* e) {
    // Without a sound device the sound is not kept: it would only fill the
    // queue and stop the decoder.
    if (discard_frames_.load() || !audio_open_.load()) {
        delete e->frame;
        return;
    }
    audio_queue_->push(e->frame);
}

void player_engine::sync_thread_entry(void* self) {
    static_cast<player_engine*>(self)->sync_loop();
}

void player_engine::sync_loop() {
    zos_thread_mark_running(&sync_thread_);
    while (!zos_thread_stop_requested(&sync_thread_)) {
        // Flushes run under the seek lock, so a picture seen here is taken
        // out at once; waiting for one happens outside it.
        av_frame* item = nullptr;
        {
            zos_lock_guard guard(&seek_lock_);
            if (video_queue_->size() > 0)
                item = video_queue_->pop();
            else
                check_picture_request();
        }
        if (!item) {
            picture_queued_.wait(k_poll_ms);
            continue;
        }
        auto* picture = static_cast<queued_picture*>(item);
        const uint64_t generation = picture->generation();
        // Playing: the picture waits for its time, outside the seek lock so
        // that the buttons and the trim bar stay responsive.
        if (!picture->is_end() && !paused())
            wait_for_time(picture->timestamp(), generation);

        zos_lock_guard guard(&seek_lock_);
        if (generation != flush_generation_.load() || stopping_.load()) {
            delete picture;
            continue;
        }
        if (paused() && generation == step_generation_ && !step_answered_ && !picture->is_end() &&
            step_target_ms_ >= 0 && picture->timestamp() + k_seek_slack_ms < step_target_ms_ &&
            picture->timestamp() < duration_ms_.load() - k_last_picture_ms) {
            delete picture; // check_picture_request asks again
            continue;
        }
        if (generation == step_generation_)
            step_answered_ = true;
        const bool end = picture->is_end();
        video_frame* frame = picture->release();
        delete picture;

        if (!paused() && fresh_picture_ &&
            shown_ms_.load() >= range_end_.load() - RANGE_END_MARGIN_MS) {
            // The end of the range: stop and go back to its start.
            delete frame;
            return_to_range_start();
            continue;
        }
        if (end) {
            return_to_range_start();
            continue;
        }
        show_picture(frame);
    }
    zos_thread_mark_stopped(&sync_thread_);
}

void player_engine::request_picture() {
    step_target_ms_ = -1;
    step_generation_ = flush_generation_.load();
    step_answered_ = false;
    step_asked_at_ms_ = wall_ms();
    provider_->step();
}

void player_engine::check_picture_request() {
    if (step_answered_ || !paused() || !movie_open_.load() ||
        step_generation_ != flush_generation_.load())
        return;
    if (wall_ms() - step_asked_at_ms_ > k_step_retry_ms) {
        step_asked_at_ms_ = wall_ms();
        provider_->step();
    }
}

void player_engine::return_to_range_start() {
    pause();
    // A movie that yields no picture at the range start would answer the
    // seek with another end: that one is not chased again.
    if (!returned_on_end_) {
        returned_on_end_ = true;
        seek(range_start_.load());
    }
    player_view* view = view_.load();
    if (view)
        view->picture_changed(shown_ms_.load());
}

void player_engine::show_picture(video_frame* frame) {
    const double started = wall_ms();
    const double timestamp = frame->timestamp();
    returned_on_end_ = false;
    fresh_picture_ = true;

    int32_t width = area_width_.load();
    int32_t height = area_height_.load();
    if (width <= 0 || height <= 0) {
        width = frame->width();
        height = frame->height();
    }
    // The picture fills the area; the movie's aspect ratio is not kept.
    if (scaler_.scale(frame->planes(), frame->linesizes(), frame->width(), frame->height(),
                      VIDEO_FRAME_PIXEL_FORMAT, width, height, &next_rgb_)) {
        {
            zos_lock_guard guard(&picture_lock_);
            shown_rgb_.swap(next_rgb_);
            shown_width_ = width;
            shown_height_ = height;
        }
        shown_source_width_.store(frame->width());
        pictures_shown_.fetch_add(1);
    }
    // After the swap: whoever sees the new time finds its picture.
    shown_ms_.store(timestamp);
    delete frame;
    player_view* view = view_.load();
    if (view)
        view->picture_changed(timestamp);
    if (!paused())
        drop_late_pictures(wall_ms() - started);
}

// Pictures whose time has passed by the time the next one could be shown are
// taken out unseen: with c the cost of showing one picture, a front picture
// due less than c after now would be late as well.
void player_engine::drop_late_pictures(double cost_ms) {
    double clock = -1;
    if (reanchor_.load() || !playback_clock(wall_ms(), &clock))
        clock = -1;
    const double now = std::max(shown_ms_.load() + cost_ms, clock);
    while (video_queue_->size() > 0) {
        const double front = video_queue_->peek_timestamp();
        if (std::isinf(front))
            break; // the end of the movie is never dropped
        const double d = front - now;
        if (d < cost_ms) {
            delete video_queue_->pop();
            pictures_dropped_.fetch_add(1);
        }
        if (!(d < 0))
            break;
    }
}

void player_engine::wait_for_time(double timestamp_ms, uint64_t generation) {
    if (reanchor_.exchange(false)) {
        // The first picture after play or a seek sets the clock.
        std::lock_guard<std::mutex> guard(clock_mutex_);
        anchor_movie_ms_ = timestamp_ms;
        anchor_wall_ms_ = wall_ms();
        clock_valid_ = true;
        return;
    }
    for (;;) {
        if (zos_thread_stop_requested(&sync_thread_) || paused() ||
            generation != flush_generation_.load() || reanchor_.load())
            return;
        double clock = 0;
        if (!playback_clock(wall_ms(), &clock))
            return;
        const double ahead = timestamp_ms - clock;
        if (ahead <= k_on_time_ms)
            return;
        zos_sleep(static_cast<int32_t>(std::ceil(std::min(ahead, k_wait_slice_ms))));
    }
}

bool player_engine::playback_clock(double now_ms, double* clock) {
    std::lock_guard<std::mutex> guard(clock_mutex_);
    if (!clock_valid_)
        return false;
    *clock = anchor_movie_ms_ + (now_ms - anchor_wall_ms_);
    return true;
}

void player_engine::invalidate_clock() {
    std::lock_guard<std::mutex> guard(clock_mutex_);
    clock_valid_ = false;
}

void player_engine::audio_callback_entry(void* self, uint8_t* stream, int len) {
    static_cast<player_engine*>(self)->audio_callback(stream, len);
}

void player_engine::audio_callback(uint8_t* stream, int len) {
    const double bytes_per_ms = bytes_per_ms_.load();
    double clock = 0;
    // Until the first picture has set the clock the sound waits.
    const bool clocked = playback_clock(wall_ms(), &clock) && bytes_per_ms > 0;
    while (clocked && len > 0 && !stopping_.load()) {
        if (!current_audio_) {
            // Never wait here: an empty queue is silence.
            if (audio_queue_->size() == 0)
                break;
            current_audio_ = static_cast<audio_frame*>(audio_queue_->pop());
            if (!current_audio_)
                break;
        }
        const int32_t size = current_audio_->size();
        if (size < 0) {
            // Never decoded: silence.
            delete current_audio_;
            current_audio_ = nullptr;
            break;
        }
        const int32_t consumed = current_audio_->consumed();
        const double at = current_audio_->timestamp() + double(consumed) / bytes_per_ms;
        if (at > clock + buffer_ms_.load())
            break; // not due yet (the decoder gave the pictures first): silence
        if (current_audio_->timestamp() + double(size) / bytes_per_ms < clock - LATE_SOUND_MS) {
            // Its pictures are gone already: skip it to catch up.
            delete current_audio_;
            current_audio_ = nullptr;
            continue;
        }
        const int32_t n = std::min(len, size - consumed);
        if (n > 0) {
            std::memcpy(stream, current_audio_->samples() + consumed, size_t(n));
            current_audio_->set_consumed(consumed + n);
            stream += n;
            len -= n;
            clock += double(n) / bytes_per_ms;
            sound_bytes_played_.fetch_add(n);
        }
        if (current_audio_->consumed() >= size) {
            delete current_audio_;
            current_audio_ = nullptr;
        }
    }
    if (len > 0)
        std::memset(stream, 0, size_t(len));
}

void player_engine::flush_queues() {
    // The generation changes first, so that a picture handed over while the
    // flush runs is recognised as old.
    flush_generation_.fetch_add(1);
    video_queue_->flush();
    flush_audio();
}

void player_engine::flush_audio() {
    // The callback takes sound under the device lock: holding it here keeps
    // the callback from waiting on a queue the flush is emptying.
    if (audio_device_)
        SDL_LockAudioDevice(audio_device_);
    audio_queue_->flush();
    delete current_audio_;
    current_audio_ = nullptr;
    if (audio_device_)
        SDL_UnlockAudioDevice(audio_device_);
}

void player_engine::close_sound() {
    if (audio_device_) {
        SDL_PauseAudioDevice(audio_device_, 1);
        SDL_CloseAudioDevice(audio_device_);
        audio_device_ = 0;
    }
    delete current_audio_;
    current_audio_ = nullptr;
    // The first movie with sound had the deeper queue; from now on a smaller
    // one keeps memory low.
    audio_queue_ = std::make_unique<frame_queue>(AUDIO_QUEUE_FRAMES);
    audio_open_.store(0);
    bytes_per_ms_.store(0);
}

void player_engine::tell_playing_changed() {
    player_view* view = view_.load();
    if (view)
        view->playing_changed();
}
