// Helpers of the media tests: the run gate, temporary folders, test
// recordings made at test time and event collectors.
#pragma once

#include "media_events.h"
#include "spawn_program.h"
#include "video_frame.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Gives media tests their common groundwork: process start-up, throwaway folders, child programs
// that make or convert recordings, and handlers that store what a provider fires. Both handlers
// delete the video frames they get, so a frame's content has to be copied out inside the callback.
// Events may arrive on worker threads while the test polls with wait_until, so stored results are
// guarded by a mutex or are atomic. A test usually opens the run gate, makes a recording in a
// temp_dir, attaches a handler and waits on its counts.
extern char** environ;

namespace media_test {

// Worker threads wait for the run gate: open it once per process.
inline void open_run_gate() {
    // The static's initialiser runs on the first call only, and C++ makes concurrent first callers
    // wait for it, so each test can call this freely. zuro_init has to come before zuro_run.
    static const bool opened = [] {
        zuro_init();
        zuro_run();
        return true;
    }();
    (void)opened;
}

// A fresh folder removed with its contents at the end of the test.
class temp_dir {
public:
    // A failed mkdtemp records a test failure without ending the test; path_ then stays empty,
    // which the destructor checks before removing anything.
    temp_dir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/trevalon-media-XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated
        // copy of the template.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    ~temp_dir() {
        // With the error code overload, a file that can't be removed doesn't throw out of the
        // destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a program (no shell) and gives its exit status.
inline int run(const std::vector<std::string>& args) {
    return spawn_and_wait(args);
}

// tools/make-recording's program from this build. Recordings are 160x120
// (quick to make and decode, also under the sanitizers) unless more names a
// --size.
inline bool make_recording(const std::string& out, int seconds,
                           const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {std::string(TREVALON_PROGRAM_DIR) + "/make-recording", out,
                                     "--seconds", std::to_string(seconds)};
    // Only the exact argument "--size" counts as naming a size. For example, out "a.mp4" with 3
    // seconds and no extras runs with: a.mp4 --seconds 3 --size small.
    if (std::find(more.begin(), more.end(), "--size") == more.end())
        args.insert(args.end(), {"--size", "small"});
    args.insert(args.end(), more.begin(), more.end());
    return run(args) == 0;
}

// The ffmpeg program, quiet, overwriting.
inline bool ffmpeg(const std::vector<std::string>& more) {
    // With -nostdin and -y ffmpeg neither reads the test's input nor stops to ask before
    // overwriting. The caller's arguments follow these, so they supply inputs, options and output
    // in ffmpeg's usual order.
    std::vector<std::string> args = {"ffmpeg",    "-nostdin", "-hide_banner",
                                     "-loglevel", "error",    "-y"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args) == 0;
}

// Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty string, just
// as an empty file does.
inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls until the condition holds or the (generous) time-out passes.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000) {
    // The steady clock keeps the time-out unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // sleeping, and one that comes true during the last sleep still counts. It runs on the
    // caller's thread with no lock held, so it must do its own locking.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Every picture a provider gives: its time and its luma rows, with its
// stream position and luma stride beside; and the ends of the movie.
struct picture_keeper : video_frame_event_handler {
    void on_video_frame(const video_frame_event* e) override {
        if (e->frame) {
            std::vector<uint8_t> luma;
            // Rows are copied one at a time because linesize may exceed width; the padding is left
            // out. A 160x120 frame gives 160 * 120 = 19200 bytes.
            for (int32_t y = 0; y < e->frame->height(); ++y) {
                const uint8_t* row = e->frame->data(0) + y * e->frame->linesize(0);
                luma.insert(luma.end(), row, row + e->frame->width());
            }
            // The lock is taken only after the pixels are copied, which keeps it short. The three
            // vectors grow together under it, so one index describes the same picture in each.
            std::lock_guard<std::mutex> g(mutex);
            pictures.emplace_back(e->frame->timestamp(), std::move(luma));
            dts.push_back(e->frame->dts());
            strides.push_back(e->frame->linesize(0));
        } else {
            // An event without a frame marks the end of the movie. The counter is atomic, so a
            // test can poll it without taking the mutex.
            ends.fetch_add(1);
        }
        delete e->frame;
    }
    // The vectors are public, so a test must hold this mutex while reading them if events can
    // still arrive.
    std::mutex mutex;
    std::vector<std::pair<double, std::vector<uint8_t>>> pictures;
    std::vector<int64_t> dts;
    std::vector<int32_t> strides;
    std::atomic<int> ends{0};
};

// Collects what a provider fires. Frames are kept as their timestamps and
// deleted (the collector is their one consumer).
class collector : public video_frame_event_handler,
                  public audio_frame_event_handler,
                  public sync_event_handler,
                  public gps_event_handler,
                  public av_packet_event_handler {
public:
    void on_video_frame(const video_frame_event* e) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (!e->frame) {
            ++null_frames_;
            return;
        }
        pictures_.push_back(e->frame->timestamp());
        dts_.push_back(e->frame->dts());
        // A width of -1 means that no picture has come yet, so only the first picture sets the
        // size.
        if (first_picture_width_ < 0) {
            first_picture_width_ = e->frame->width();
            first_picture_height_ = e->frame->height();
        }
        delete e->frame;
    }
    void on_audio_frame(const audio_frame_event* e) override {
        std::lock_guard<std::mutex> g(mutex_);
        sound_times_.push_back(e->frame->timestamp());
        sound_pts_.push_back(e->frame->pts());
        const int16_t* s = reinterpret_cast<const int16_t*>(e->frame->samples());
        // size() counts bytes and a sample takes two, so a frame of 4096 bytes adds 2048 values.
        samples_.insert(samples_.end(), s, s + e->frame->size() / 2);
        sound_bytes_ += e->frame->size();
        delete e->frame;
    }
    void on_sync(const sync_event* e) override {
        std::lock_guard<std::mutex> g(mutex_);
        ticks_.push_back(e->time);
    }
    void on_gps(const gps_event* e) override {
        std::lock_guard<std::mutex> g(mutex_);
        // Builds a string of its own, so the text outlives the event.
        texts_.emplace_back(e->text);
    }
    void on_av_packet(const av_packet_event* e) override {
        std::lock_guard<std::mutex> g(mutex_);
        packet_types_.push_back(e->stream_type);
    }

    // These getters return copies taken under the lock. Two calls in a row may see different
    // moments, so vectors compared by index should be read once events have stopped.
    std::vector<double> pictures() const { return locked(pictures_); }
    std::vector<int64_t> dts() const { return locked(dts_); }
    std::vector<double> sound_times() const { return locked(sound_times_); }
    std::vector<int64_t> sound_pts() const { return locked(sound_pts_); }
    std::vector<int16_t> samples() const { return locked(samples_); }
    std::vector<double> ticks() const { return locked(ticks_); }
    std::vector<std::string> texts() const { return locked(texts_); }
    std::vector<int32_t> packet_types() const { return locked(packet_types_); }
    int null_frames() const {
        std::lock_guard<std::mutex> g(mutex_);
        return null_frames_;
    }
    int64_t sound_bytes() const {
        std::lock_guard<std::mutex> g(mutex_);
        return sound_bytes_;
    }
    int first_picture_width() const {
        std::lock_guard<std::mutex> g(mutex_);
        return first_picture_width_;
    }
    // The first picture's width and height aren't reset, so they go on describing the first
    // picture since construction.
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        pictures_.clear();
        dts_.clear();
        sound_times_.clear();
        sound_pts_.clear();
        samples_.clear();
        ticks_.clear();
        texts_.clear();
        packet_types_.clear();
        null_frames_ = 0;
        sound_bytes_ = 0;
    }

private:
    // The returned copy is made before the guard is destroyed, so the whole copy happens under the
    // lock.
    template <class T> T locked(const T& v) const {
        std::lock_guard<std::mutex> g(mutex_);
        return v;
    }
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<double> pictures_;
    std::vector<int64_t> dts_;
    std::vector<double> sound_times_;
    std::vector<int64_t> sound_pts_;
    std::vector<int16_t> samples_;
    std::vector<double> ticks_;
    std::vector<std::string> texts_;
    std::vector<int32_t> packet_types_;
    int null_frames_ = 0;
    int64_t sound_bytes_ = 0;
    int first_picture_width_ = -1;
    int first_picture_height_ = -1;
};

} // namespace media_test
