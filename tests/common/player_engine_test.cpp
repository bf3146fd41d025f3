// The preview player's engine against real recordings from make-recording,
// with the sound going to SDL's dummy driver (which takes sound at the real
// rate, so playback is paced as on a sound card).
#include "media_fixtures.h"
#include "player_engine.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace {

using media_test::wait_until;

// Records what the engine tells its window.
class recording_view : public player_view {
public:
    void picture_changed(double shown_ms) override {
        std::lock_guard<std::mutex> g(mutex_);
        times_.push_back(shown_ms);
        if (engine_)
            widths_.push_back(engine_->shown_source_width());
    }
    void playing_changed() override {
        std::lock_guard<std::mutex> g(mutex_);
        ++playing_changes_;
    }
    void watch(player_engine* engine) {
        std::lock_guard<std::mutex> g(mutex_);
        engine_ = engine;
    }
    std::vector<double> times() {
        std::lock_guard<std::mutex> g(mutex_);
        return times_;
    }
    std::vector<int32_t> widths() {
        std::lock_guard<std::mutex> g(mutex_);
        return widths_;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex_);
        times_.clear();
        widths_.clear();
        playing_changes_ = 0;
    }
    int playing_changes() {
        std::lock_guard<std::mutex> g(mutex_);
        return playing_changes_;
    }

private:
    std::mutex mutex_;
    player_engine* engine_ = nullptr;
    std::vector<double> times_;
    std::vector<int32_t> widths_;
    int playing_changes_ = 0;
};

class PlayerEngine : public testing::Test {
protected:
    static void SetUpTestSuite() {
        media_test::open_run_gate();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // A small recording, made once per test.
    std::string recording(const std::string& name, int seconds,
                          const std::vector<std::string>& more = {}) {
        const std::string path = dir_.file(name);
        std::vector<std::string> args = {"--size", "small"};
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_TRUE(media_test::make_recording(path, seconds, args)) << path;
        return path;
    }

    // Waits until a picture near `target` is shown (a slow machine may take
    // a while to decode to it), then until no new picture comes for a
    // while, and returns the time shown then.
    static double settled_at(player_engine& engine, double target) {
        wait_until(
            [&] { return engine.shown_ms() >= 0 && std::fabs(engine.shown_ms() - target) < 40; });
        return settled_time(engine);
    }

    // Waits until the shown picture's time has settled (no new picture for
    // a while) and returns it.
    static double settled_time(player_engine& engine) {
        int64_t shown = -1;
        wait_until([&] {
            const int64_t now = engine.pictures_shown();
            const bool same = now == shown && now > 0;
            shown = now;
            if (!same)
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return same;
        });
        return engine.shown_ms();
    }

    media_test::temp_dir dir_;
};

TEST_F(PlayerEngine, OpeningShowsTheFirstPicturePaused) {
    const std::string movie = recording("first.mov", 2);
    recording_view view; // outlives the engine
    player_engine engine;
    engine.set_view(&view);
    ASSERT_TRUE(engine.open(movie));
    EXPECT_TRUE(engine.paused());
    EXPECT_TRUE(engine.sound_open());
    EXPECT_NEAR(engine.duration_ms(), 2000, 100);
    EXPECT_EQ(engine.range_start(), 0);
    EXPECT_EQ(engine.range_end(), engine.duration_ms());
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    EXPECT_NEAR(settled_at(engine, 0), 0, 40);
    EXPECT_EQ(engine.pictures_shown(), 1) << "a paused player shows one picture";
    EXPECT_EQ(engine.sound_bytes_played(), 0);

    int32_t width = 0, height = 0;
    EXPECT_TRUE(engine.with_picture([&](const uint8_t*, int32_t w, int32_t h) {
        width = w;
        height = h;
    }));
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    engine.set_view(nullptr);
}

TEST_F(PlayerEngine, PicturesAreScaledToThePictureArea) {
    const std::string movie = recording("scaled.trm", 1);
    player_engine engine;
    engine.set_picture_size(436, 251);
    ASSERT_TRUE(engine.open(movie));
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    int32_t width = 0, height = 0;
    std::vector<uint8_t> copy;
    engine.with_picture([&](const uint8_t* rgb, int32_t w, int32_t h) {
        width = w;
        height = h;
        copy.assign(rgb, rgb + size_t(w) * h * 3);
    });
    EXPECT_EQ(width, 436);
    EXPECT_EQ(height, 251);
    // make-recording draws a moving picture, not a flat colour.
    uint8_t lo = 255, hi = 0;
    for (uint8_t v : copy) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GT(hi - lo, 50);
}

// The preview scales with a cheaper filter than the stills; its picture
// must still be the movie's first picture at the area's size: compared with
// the ffmpeg program's bicubic scaling of the same picture, the mean
// difference stays within a couple of levels and hardly a pixel is far off
// (a picture shifted by a pixel, another picture or swapped colours are
// ten times that).
TEST_F(PlayerEngine, TheScaledPictureMatchesAReferenceScalingOfTheSameFrame) {
    const std::string movie = dir_.file("reference.mov");
    ASSERT_TRUE(media_test::make_recording(movie, 1, {"--size", "848x480", "--no-audio"}));
    constexpr int32_t w = 436, h = 251;
    const std::string reference = dir_.file("reference.rgb");
    ASSERT_TRUE(
        media_test::ffmpeg({"-i", movie, "-frames:v", "1", "-vf", "scale=436:251:flags=bicubic",
                            "-pix_fmt", "rgb24", "-f", "rawvideo", reference}));
    const std::string want = media_test::read_text(reference);
    ASSERT_EQ(want.size(), size_t(w) * h * 3);

    player_engine engine;
    engine.set_picture_size(w, h);
    ASSERT_TRUE(engine.open(movie));
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    ASSERT_NEAR(settled_at(engine, 0), 0, 1) << "the first picture";
    std::vector<uint8_t> got;
    engine.with_picture([&](const uint8_t* rgb, int32_t pw, int32_t ph) {
        ASSERT_EQ(pw, w);
        ASSERT_EQ(ph, h);
        got.assign(rgb, rgb + size_t(w) * h * 3);
    });
    ASSERT_EQ(got.size(), want.size());
    double sum = 0;
    size_t far_off = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = std::abs(int(got[i]) - int(uint8_t(want[i])));
        sum += d;
        far_off += d > 48;
    }
    const double mean = sum / double(got.size());
    EXPECT_LT(mean, 2.5);
    EXPECT_LT(double(far_off) / double(got.size()), 0.005);
}

TEST_F(PlayerEngine, NothingIsShownBeforeAMovieIsOpen) {
    player_engine engine;
    EXPECT_FALSE(engine.with_picture([](const uint8_t*, int32_t, int32_t) {}));
    EXPECT_EQ(engine.shown_ms(), -1);
    engine.play(); // without a movie: nothing happens
    EXPECT_TRUE(engine.paused());
    engine.seek(500);
    EXPECT_FALSE(engine.open(dir_.file("missing.mov")));
    EXPECT_FALSE(engine.is_open());
    EXPECT_TRUE(engine.open("")) << "an empty path closes";
}

TEST_F(PlayerEngine, SeekingWhilePausedShowsThePictureThereWithoutPlaying) {
    const std::string movie = recording("seek.mov", 3);
    player_engine engine;
    ASSERT_TRUE(engine.open(movie));
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    for (double target : {1500.0, 500.0, 2500.0}) {
        engine.seek(target);
        ASSERT_TRUE(wait_until([&] { return std::fabs(engine.shown_ms() - target) < 40; }))
            << "target " << target << " shown " << engine.shown_ms();
        EXPECT_NEAR(settled_time(engine), target, 40);
        EXPECT_TRUE(engine.paused());
    }
    // At the very end (the trim bar's end marker dragged all the way),
    // past the last picture's time: the last picture, not the first.
    const double end = engine.duration_ms();
    engine.seek(end);
    ASSERT_TRUE(wait_until([&] { return std::fabs(engine.shown_ms() - end) < 40; }))
        << "end " << end << " shown " << engine.shown_ms();
    EXPECT_NEAR(settled_time(engine), end, 40);
    EXPECT_TRUE(engine.paused());
    // Outside the range the seek stops at its edges.
    engine.set_range(1000, 2000);
    engine.seek(2900);
    ASSERT_TRUE(wait_until([&] { return std::fabs(engine.shown_ms() - 2000) < 40; }));
    engine.seek(0);
    ASSERT_TRUE(wait_until([&] { return std::fabs(engine.shown_ms() - 1000) < 40; }));
    EXPECT_EQ(engine.sound_bytes_played(), 0) << "a paused seek plays no sound";
}

TEST_F(PlayerEngine, PlayingToTheEndStopsAndReturnsToTheRangeStart) {
    const std::string movie = recording("end.mov", 1);
    recording_view view; // outlives the engine
    player_engine engine;
    view.watch(&engine);
    engine.set_view(&view);
    ASSERT_TRUE(engine.open(movie));
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    view.clear();
    engine.play();
    EXPECT_FALSE(engine.paused());
    ASSERT_TRUE(wait_until([&] { return engine.paused(); }, 20000));
    EXPECT_NEAR(settled_at(engine, 0), 0, 40) << "back at the range start";
    EXPECT_GE(view.playing_changes(), 2) << "started, then stopped";
    const std::vector<double> times = view.times();
    ASSERT_FALSE(times.empty());
    EXPECT_GT(*std::max_element(times.begin(), times.end()), engine.duration_ms() - 250);
    EXPECT_GT(engine.sound_bytes_played(), 4000) << "the tone went to the sound device";
    engine.set_view(nullptr);
}

TEST_F(PlayerEngine, PlayingARangeStopsAtItsEndAndPlaysAgainFromItsStart) {
    const std::string movie = recording("range.trm", 3);
    recording_view view; // outlives the engine
    player_engine engine;
    engine.set_view(&view);
    ASSERT_TRUE(engine.open(movie));
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    engine.set_range(1000, 1600);
    ASSERT_TRUE(wait_until([&] { return std::fabs(engine.shown_ms() - 1000) < 40; }))
        << "a shown time outside the new range moves to its start";
    view.clear();
    engine.play();
    ASSERT_TRUE(wait_until([&] { return engine.paused(); }, 20000));
    EXPECT_NEAR(settled_at(engine, 1000), 1000, 40);
    std::vector<double> times = view.times();
    ASSERT_FALSE(times.empty());
    EXPECT_GE(*std::min_element(times.begin(), times.end()), 1000 - 40);
    EXPECT_LE(*std::max_element(times.begin(), times.end()), 1600 + 40);
    EXPECT_GE(*std::max_element(times.begin(), times.end()), 1500 - 40);

    // Paused at the range end, play starts again from the range start.
    engine.seek(1600);
    ASSERT_TRUE(wait_until([&] { return std::fabs(engine.shown_ms() - 1600) < 40; }));
    view.clear();
    engine.play();
    ASSERT_TRUE(wait_until([&] { return engine.paused(); }, 20000));
    times = view.times();
    ASSERT_FALSE(times.empty());
    EXPECT_LT(*std::min_element(times.begin(), times.end()), 1100);
    engine.set_view(nullptr);
}

TEST_F(PlayerEngine, AMovieWithoutSoundPlaysAtItsOwnPace) {
    const std::string movie = recording("silent.trm", 2, {"--no-audio"});
    player_engine engine;
    ASSERT_TRUE(engine.open(movie));
    EXPECT_FALSE(engine.sound_open());
    ASSERT_TRUE(wait_until([&] { return engine.pictures_shown() >= 1; }));
    const auto started = std::chrono::steady_clock::now();
    engine.play();
    ASSERT_TRUE(wait_until([&] { return engine.shown_ms() > 1500; }, 20000));
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // Without a sound device to pace it, the pictures keep to their times
    // instead of racing through at decoding speed.
    EXPECT_GT(took, 1200);
    ASSERT_TRUE(wait_until([&] { return engine.paused(); }, 20000));
    EXPECT_GT(engine.pictures_shown(), 20);
}

TEST_F(PlayerEngine, OpeningAnotherMovieWhileOnePlaysEmptiesBothQueuesFirst) {
    const std::string first = recording("first.mov", 3);
    const std::string second = dir_.file("second.mov");
    ASSERT_TRUE(media_test::make_recording(second, 1, {"--size", "176x144"}));
    recording_view view; // outlives the engine
    player_engine engine;
    view.watch(&engine);
    engine.set_view(&view);
    EXPECT_EQ(engine.audio_queue_capacity(), player_engine::FIRST_AUDIO_QUEUE_FRAMES);
    ASSERT_TRUE(engine.open(first));
    engine.play();
    ASSERT_TRUE(wait_until([&] { return engine.shown_ms() > 300; }, 20000));
    ASSERT_TRUE(wait_until([&] { return engine.video_queued() > 0 && engine.audio_queued() > 0; }))
        << "queues fill while playing";

    ASSERT_TRUE(engine.open(second));
    view.clear();
    EXPECT_TRUE(engine.paused());
    EXPECT_EQ(engine.audio_queue_capacity(), player_engine::AUDIO_QUEUE_FRAMES)
        << "closing a movie with sound replaces the audio queue by a smaller one";
    ASSERT_TRUE(wait_until([&] { return engine.shown_source_width() == 176; }));
    EXPECT_NEAR(settled_at(engine, 0), 0, 40);
    for (int32_t width : view.widths())
        EXPECT_EQ(width, 176) << "a picture of the first movie was shown after the open";
    EXPECT_EQ(engine.audio_queued(), 0) << "paused: no sound is decoded";
    engine.set_view(nullptr);
}

TEST_F(PlayerEngine, PausingStopsThePictures) {
    const std::string movie = recording("pause.mov", 3);
    player_engine engine;
    ASSERT_TRUE(engine.open(movie));
    engine.play();
    ASSERT_TRUE(wait_until([&] { return engine.shown_ms() > 300; }, 20000));
    engine.pause();
    const double at = settled_time(engine);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(engine.shown_ms(), at);
    EXPECT_LT(at, 2000);
    // Playing on continues from there.
    engine.play();
    ASSERT_TRUE(wait_until([&] { return engine.shown_ms() > at + 200; }, 20000));
}

TEST_F(PlayerEngine, WithoutASoundSystemTheMoviePlaysSilent) {
    if (SDL_WasInit(SDL_INIT_AUDIO))
        GTEST_SKIP() << "the sound system was started by an earlier test of this process";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const std::string movie = recording("nosound.mov", 1);
    {
        player_engine engine;
        ASSERT_TRUE(engine.open(movie));
        EXPECT_FALSE(engine.sound_open());
        engine.play();
        ASSERT_TRUE(wait_until([&] { return engine.paused(); }, 20000));
        EXPECT_GT(engine.pictures_shown(), 10);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Open, seek, play and close from the owner's thread while the decode,
// display and sound threads run: the sanitizer build checks this for races.
TEST_F(PlayerEngine, OpenSeekAndCloseWhilePlaying) {
    const std::string a = recording("a.mov", 2);
    const std::string b = recording("b.trm", 2, {"--no-audio"});
    std::mt19937 random(7);
    std::uniform_real_distribution<double> where(0, 2000);
    for (int round = 0; round < 2; ++round) {
        recording_view view;
        player_engine engine;
        engine.set_view(&view);
        for (const std::string& movie : {a, b, a}) {
            ASSERT_TRUE(engine.open(movie));
            engine.play();
            for (int i = 0; i < 6; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                engine.seek(where(random));
                if (i == 3)
                    engine.pause();
                if (i == 4)
                    engine.play();
            }
            engine.with_picture([](const uint8_t*, int32_t, int32_t) {});
        }
        if (round == 0)
            engine.open("");
        engine.set_view(nullptr);
    }
}

} // namespace
