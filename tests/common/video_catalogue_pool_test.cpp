// The catalogue built on a pool of workers against the one-by-one build it
// replaced: a card of real recordings from tools/make-recording of several
// sizes and kinds, with a damaged, a cut-off and an unreadable movie among
// them, must give the same list (order, every field, the stills' pixels)
// whatever the number of workers and whatever order the probes finish in,
// with the progress box advancing once per movie on the calling thread.
#include "media_fixtures.h"
#include "ufile.h"
#include "video_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A camera card: two DCF folders, names that only sort right naturally and
// without case, .trm with tracks beside them and .mov with theirs inside.
class pool_card : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new media_test::temp_dir;
        const std::string a = dir_->file("DCIM/100VXCAM");
        const std::string b = dir_->file("DCIM/101VXCAM");
        fs::create_directories(a);
        fs::create_directories(b);
        struct recording {
            std::string path;
            int seconds;
            std::vector<std::string> more;
        };
        const std::vector<recording> recordings = {
            {a + "/RIDE0002.TRM", 6, {}},
            {a + "/ride0010.trm", 2, {"--size", "320x240"}},
            {a + "/RIDE0003.MOV", 3, {"--size", "640x360"}}, // shrunk to the kept still size
            {a + "/Ride0001.mov", 1, {"--no-audio"}},
            {a + "/RIDE0004.TRM", 7, {"--size", "200x300", "--no-track"}},
            {b + "/RIDE0100.TRM", 4, {"--video-timescale", "600", "--gop", "45"}},
            {b + "/ride0020.MOV", 5, {"--size", "400x226"}},
        };
        for (const recording& r : recordings)
            ASSERT_TRUE(media_test::make_recording(r.path, r.seconds, r.more)) << r.path;
        // Damaged: a movie's header with its middle overwritten, and one cut
        // off half-way as a card pulled out while copying leaves it.
        fs::copy_file(a + "/RIDE0002.TRM", b + "/RIDE0050.TRM");
        {
            std::fstream f(b + "/RIDE0050.TRM", std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(2000);
            const std::string noise(20000, '\x5a');
            f.write(noise.data(), std::streamsize(noise.size()));
        }
        fs::copy_file(b + "/ride0020.MOV", b + "/RIDE0051.MOV");
        fs::resize_file(b + "/RIDE0051.MOV", fs::file_size(b + "/RIDE0051.MOV") / 2);
        // No movie at all, though named like one.
        std::ofstream(a + "/RIDE0005.trm") << "this is no movie";
        // Unreadable: every read of it fails, as a bad card's would.
        fs::copy_file(a + "/RIDE0003.MOV", a + "/RIDE0006.MOV");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ufile_set_read_fault(unreadable(), 0, 0); }
    void TearDown() override { ufile_clear_read_fault(); }

    static std::string dcim() { return dir_->file("DCIM"); }
    static std::string unreadable() { return dir_->file("DCIM/100VXCAM/RIDE0006.MOV"); }

    // What the catalogue was before it had workers: every movie of the scan
    // probed one after the other, the failures left out.
    static std::vector<std::unique_ptr<video_entry>> one_by_one() {
        std::vector<std::unique_ptr<video_entry>> out;
        for (const std::string& path : collect_movie_files(dcim()))
            if (std::unique_ptr<video_entry> e = video_entry::create(path))
                out.push_back(std::move(e));
        return out;
    }

    static media_test::temp_dir* dir_;
};

media_test::temp_dir* pool_card::dir_ = nullptr;

void expect_same_entry(const video_entry& a, const video_entry& b) {
    SCOPED_TRACE(a.movie_path());
    EXPECT_EQ(a.movie_path(), b.movie_path());
    EXPECT_EQ(a.duration_ms(), b.duration_ms());
    EXPECT_EQ(a.picture_width(), b.picture_width());
    EXPECT_EQ(a.picture_height(), b.picture_height());
    EXPECT_EQ(a.recorded_time(), b.recorded_time());
    EXPECT_EQ(a.cut_start(), b.cut_start());
    EXPECT_EQ(a.cut_end(), b.cut_end());
    EXPECT_EQ(a.skin_name(), b.skin_name());
    EXPECT_EQ(a.skin_flag(), b.skin_flag());
    EXPECT_EQ(a.title(), b.title());
    EXPECT_EQ(a.marked(), b.marked());
    EXPECT_EQ(a.control_id(), b.control_id());
    EXPECT_EQ(a.screenshot_picture(), nullptr);
    EXPECT_EQ(b.screenshot_picture(), nullptr);
    ASSERT_NE(a.thumbnail(), nullptr);
    ASSERT_NE(b.thumbnail(), nullptr);
    EXPECT_EQ(a.thumbnail()->width, b.thumbnail()->width);
    EXPECT_EQ(a.thumbnail()->height, b.thumbnail()->height);
    EXPECT_TRUE(a.thumbnail()->pixels == b.thumbnail()->pixels);
}

class counting_progress : public catalogue_progress {
public:
    struct log {
        std::vector<int> values;
        std::vector<std::thread::id> threads;
        bool closed = false;
    };
    counting_progress(log* l, int throw_at = -1) : log_(l), throw_at_(throw_at) {}
    ~counting_progress() override { log_->closed = true; }
    void update(int value) override {
        log_->values.push_back(value);
        log_->threads.push_back(std::this_thread::get_id());
        if (value == throw_at_)
            throw std::runtime_error("closed");
    }

private:
    log* log_;
    int throw_at_;
};

} // namespace

TEST_F(pool_card, every_number_of_workers_gives_the_one_by_one_list) {
    const std::vector<std::unique_ptr<video_entry>> expected = one_by_one();
    // In natural name order, folder by folder. The movie with noise in its
    // pictures still opens and yields a (spoilt) still, so it is listed; the
    // cut-off one has lost its index, the fake and the unreadable one cannot
    // be opened: those are left out.
    std::vector<std::string> names;
    for (const auto& e : expected)
        names.push_back(fs::path(e->movie_path()).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"Ride0001.mov", "RIDE0002.TRM", "RIDE0003.MOV",
                                               "RIDE0004.TRM", "ride0010.trm", "ride0020.MOV",
                                               "RIDE0050.TRM", "RIDE0100.TRM"}));

    for (const int workers : {1, 2, 3, video_catalogue::max_workers, 0, 64}) {
        SCOPED_TRACE(workers);
        video_catalogue catalogue;
        ASSERT_EQ(catalogue.build(dcim(), {}, workers), int(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i)
            expect_same_entry(*catalogue.at(int(i)), *expected[i]);
    }
}

TEST_F(pool_card, one_worker_and_many_build_the_same_list_again_and_again) {
    video_catalogue one;
    const int n = one.build(dcim(), {}, 1);
    ASSERT_GT(n, 0);
    // Several rounds: the probes finish in another order each time.
    for (int round = 0; round < 3; ++round) {
        video_catalogue many;
        ASSERT_EQ(many.build(dcim(), {}, video_catalogue::max_workers), n);
        for (int i = 0; i < n; ++i)
            expect_same_entry(*many.at(i), *one.at(i));
    }
}

TEST_F(pool_card, progress_advances_once_per_movie_on_the_calling_thread) {
    const int movies = int(collect_movie_files(dcim()).size());
    ASSERT_EQ(movies, 11);
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        counting_progress::log log;
        int maximum = 0;
        std::thread::id opened_on;
        video_catalogue catalogue;
        catalogue.build(
            dcim(),
            [&](int max) {
                maximum = max;
                opened_on = std::this_thread::get_id();
                return std::make_unique<counting_progress>(&log);
            },
            workers);
        EXPECT_EQ(maximum, movies);
        EXPECT_EQ(opened_on, std::this_thread::get_id());
        // 1, 2, ... up to every movie, the failures counted too, then closed.
        std::vector<int> expected;
        for (int i = 1; i <= movies; ++i)
            expected.push_back(i);
        EXPECT_EQ(log.values, expected);
        EXPECT_TRUE(log.closed);
        for (const std::thread::id& id : log.threads)
            EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(pool_card, a_box_closed_half_way_stops_the_build_and_its_workers) {
    counting_progress::log log;
    video_catalogue catalogue;
    catalogue.build(dcim(), {}, 1);
    ASSERT_GT(catalogue.count(), 0);
    EXPECT_THROW(catalogue.build(
                     dcim(), [&](int) { return std::make_unique<counting_progress>(&log, 3); },
                     video_catalogue::max_workers),
                 std::runtime_error);
    EXPECT_TRUE(log.closed);
    EXPECT_EQ(log.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(catalogue.count(), 0);
    // And the catalogue builds again afterwards.
    EXPECT_EQ(catalogue.build(dcim(), {}, 2), int(one_by_one().size()));
}

TEST(video_catalogue_workers, default_is_within_the_cores_and_the_cap) {
    const int n = video_catalogue::default_workers();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, video_catalogue::max_workers);
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_LE(n, CPU_COUNT(&set));
    EXPECT_EQ(n, std::min(CPU_COUNT(&set), video_catalogue::max_workers));
}
