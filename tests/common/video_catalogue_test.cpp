/*
 * Exercises the catalogue of recordings on movies and files made afresh in a temporary folder for
 * each test that needs them. The checks follow the path a recording takes: its folder and file
 * names are judged, its folder is scanned in name order, each candidate is probed for length,
 * pictures and time, and an entry is built from the result. Entries are then labelled, cut, marked
 * and deleted along with their track files. Most tests compare against values worked out by hand;
 * the pictures are compared with a frame obtained through ffmpeg.
 */
#include "video_catalogue.h"
#include "video_probe.h"

#include "temp_dir.h"
#include "test_movies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, since a stream does not create them and would silently write
// nothing. With the default bytes the result is an empty file, which is enough for tests that look
// at names alone.
void touch(const std::string& path, const std::string& bytes = "") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Strips the root and the slash after it, so expectations can be written as short paths. The root
// must come without a trailing slash, and each path must be longer than it, or substr throws. The
// set drops the order and any duplicates, so tests that care about those look at the vector
// itself.
std::set<std::string> relative(const std::vector<std::string>& paths, const std::string& root) {
    std::set<std::string> out;
    for (const std::string& p : paths)
        out.insert(p.substr(root.size() + 1));
    return out;
}

// Writes down what a progress box is told. Its destruction is logged as -1, a value no count of
// files can take, so one vector shows both the updates and when the box was closed relative to
// them.
class recording_progress : public catalogue_progress {
public:
    explicit recording_progress(std::vector<int>* log) : log_(log) {}
    ~recording_progress() override { log_->push_back(-1); }
    void update(int value) override { log_->push_back(value); }

private:
    // Borrowed, not owned: the log must outlive the box, because the destructor still writes to
    // it.
    std::vector<int>* log_;
};

} // namespace

TEST(video_catalogue_names, dcf_folder_names) {
    struct row {
        const char* name;
        bool dcf;
    };
    // A valid name has eight characters: a number from 100 to 999, then five more characters in
    // either case or underscores. The false rows each break one part: 99ABCDE and 100ABCD are one
    // character short, 100ABCDEF is one too long, 099ABCDE starts with a zero and 1A0ABCDE has a
    // letter among the digits.
    const row rows[] = {
        {"100VXCAM", true},  {"999ABCDE", true},  {"101vxcam", true}, {"100_____", true},
        {"MISC", false},     {"99ABCDE", false},  {"100ABCD", false}, {"100ABCDEF", false},
        {"099ABCDE", false}, {"1A0ABCDE", false}, {"", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(is_dcf_folder_name(r.name), r.dcf) << r.name;
}

TEST(video_catalogue_names, movie_file_names) {
    struct row {
        const char* name;
        bool movie;
    };
    // What counts is the text after the last dot, in any case: a.b.trm passes, while clip.trm.bak
    // ends in bak and fails. A bare trm has no dot and so no extension.
    const row rows[] = {
        {"CLIP.TRM", true},    {"clip.Mov", true},      {"a.b.trm", true},
        {".hidden.trm", true}, {"clip.trm.bak", false}, {"clip.gps", false},
        {"trm", false},        {"clip.", false},        {"clip.mp4", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(is_movie_file_name(r.name), r.movie) << r.name;
}

TEST(video_catalogue_scan, dcim_mode_enters_only_dcf_folders) {
    temp_dir dir;
    const std::string dcim = dir.file("DCIM");
    touch(dcim + "/100VXCAM/CLIP.TRM");
    touch(dcim + "/100VXCAM/clip.Mov");
    touch(dcim + "/100VXCAM/clip.trm.bak");
    touch(dcim + "/100VXCAM/CLIP.GPS");
    touch(dcim + "/101VXCAM/b.trm");
    touch(dcim + "/MISC/c.trm");
    touch(dcim + "/99ABCDE/d.trm");
    touch(dcim + "/100ABCD/e.trm");
    touch(dcim + "/top.mov");
    // A folder named like a movie must be neither listed as a file nor entered, as its name is no
    // DCF name either.
    fs::create_directories(dcim + "/folder.trm");
    // A link to a DCF folder elsewhere is not followed.
    touch(dir.file("elsewhere/x.trm"));
    // 102LINKS is a valid DCF name, so being a link is the one thing that keeps x.trm out of the
    // list.
    fs::create_directory_symlink(dir.file("elsewhere"), dcim + "/102LINKS");

    // The trailing slash must neither hide that the folder is DCIM nor be doubled in the results.
    // A path with two slashes would keep one after relative() and match no expected name.
    const std::vector<std::string> found = collect_movie_files(dcim + "/");
    EXPECT_EQ(relative(found, dcim),
              (std::set<std::string>{"100VXCAM/CLIP.TRM", "100VXCAM/clip.Mov", "101VXCAM/b.trm",
                                     "top.mov"}));
    // Sub-folders come before the folder's own files.
    ASSERT_EQ(found.size(), 4u);
    // By name alone 100VXCAM and top.mov would fall in this order too; the position is checked
    // separately because the set above has lost it.
    EXPECT_EQ(found.back(), dcim + "/top.mov");
}

TEST(video_catalogue_scan, other_folders_list_only_their_own_files) {
    temp_dir dir;
    // The special treatment hangs on the name DCIM in capitals. Under dcim the DCF folder 100VXCAM
    // is not entered, and just the file directly inside is found.
    const std::string lower = dir.file("dcim");
    touch(lower + "/100VXCAM/a.trm");
    touch(lower + "/own.trm");
    EXPECT_EQ(relative(collect_movie_files(lower), lower), (std::set<std::string>{"own.trm"}));

    touch(dir.file("Videos/100VXCAM/a.trm"));
    touch(dir.file("Videos/b.MOV"));
    EXPECT_EQ(relative(collect_movie_files(dir.file("Videos")), dir.file("Videos")),
              (std::set<std::string>{"b.MOV"}));
    // A folder that does not exist and an empty path both give an empty list rather than an
    // exception.
    EXPECT_TRUE(collect_movie_files(dir.file("missing")).empty());
    EXPECT_TRUE(collect_movie_files("").empty());
}

TEST(video_catalogue_names, name_order_is_natural_and_ignores_case) {
    struct row {
        const char* first;
        const char* second;
    };
    // Each row: `first` comes before `second`.
    const row rows[] = {
        {"RIDE0002.TRM", "RIDE0010.TRM"}, // the camera's numbering
        {"ride2.mov", "RIDE10.mov"},      // by value, not digit by digit
        {"ride9.trm", "ride10.trm"},
        {"Alps.mov", "beach.mov"}, // letters whatever their case
        {"alps.mov", "Beach.mov"},
        {"ride.trm", "ride1.trm"}, // a shorter name first
        {"RIDE0001.TRM", "RIDE0001A.TRM"},
        {"100VXCAM", "101VXCAM"},
        {"101VXCAM", "1000ABCD"},
        {"a1b2.mov", "a1b10.mov"}, // every run of digits counts
        {"2 ride.mov", "ride.mov"},
        // Equal but for case or leading zeros: by bytes, so the order is
        // total and the same on every machine.
        {"RIDE.TRM", "ride.trm"},
        {"ride02.trm", "ride2.trm"},
        {"99999999999999999999999.mov", "100000000000000000000000.mov"}, // beyond 64 bits
        {"zebra.mov", "\xc3\xa9t\xc3\xa9.mov"}, // bytes beyond ASCII after ASCII letters
    };
    // Each pair is tried both ways round. A comparison that called both names less than each other
    // would break the strict ordering that sorting relies on, and testing one direction would not
    // show it.
    for (const row& r : rows) {
        EXPECT_TRUE(name_order_less(r.first, r.second)) << r.first << " < " << r.second;
        EXPECT_FALSE(name_order_less(r.second, r.first)) << r.second << " > " << r.first;
    }
    // A name is never less than itself, the other half of a strict ordering.
    EXPECT_FALSE(name_order_less("ride.trm", "ride.trm"));
}

TEST(video_catalogue_scan, recordings_come_in_name_order_on_any_file_system) {
    temp_dir dir;
    const std::string dcim = dir.file("DCIM");
    // Made in an order unlike the names' (ext4 and tmpfs list by their own
    // rules, not by name).
    for (const char* path :
         {"101VXCAM/RIDE0003.TRM", "100VXCAM/ride0010.mov", "100VXCAM/RIDE0002.TRM",
          "100VXCAM/RIDE0001.TRM", "top.MOV", "100VXCAM/Ride0009.trm", "Top.mov", "102VXCAM/a.trm"})
        touch(dcim + "/" + path);
    // Compared as a vector, so the order counts. Top.mov precedes top.MOV because the two are
    // equal but for case and the bytes decide: T is 0x54, t is 0x74. Files directly in DCIM follow
    // those of all its sub-folders.
    std::vector<std::string> expected;
    for (const char* path :
         {"100VXCAM/RIDE0001.TRM", "100VXCAM/RIDE0002.TRM", "100VXCAM/Ride0009.trm",
          "100VXCAM/ride0010.mov", "101VXCAM/RIDE0003.TRM", "102VXCAM/a.trm", "Top.mov", "top.MOV"})
        expected.push_back(dcim + "/" + path);
    EXPECT_EQ(collect_movie_files(dcim), expected);
}

TEST(video_catalogue_build, entries_know_when_they_were_recorded) {
    temp_dir dir;
    const std::string tagged = dir.file("tagged.mov");
    const std::string plain = dir.file("plain.trm");
    test_movie_options o;
    o.creation_time = "2024-03-12T10:15:30Z";
    ASSERT_TRUE(make_test_movie(tagged, o));
    ASSERT_TRUE(make_test_movie(plain, 1));
    // The file times say otherwise: the movie's own tag wins; without one the
    // file's modification time is taken.
    const auto file_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    // Set after the movies are written, as writing would renew the times. At 400 days back the
    // time differs from both the moment of creation and the tag, so a result taken from the wrong
    // source cannot match by chance.
    fs::last_write_time(tagged, file_time);
    fs::last_write_time(plain, file_time);
    struct stat st {};
    // Reads the time back as whole Unix seconds, which avoids converting from the file clock,
    // whose epoch need not be that of Unix.
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);

    std::unique_ptr<video_entry> t = video_entry::create(tagged);
    std::unique_ptr<video_entry> p = video_entry::create(plain);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(t->recorded_time(), 1710238530); // 2024-03-12 10:15:30 UTC
    EXPECT_EQ(p->recorded_time(), int64_t(st.st_mtime));
    // An entry without a movie has the time 0.
    EXPECT_EQ(video_entry().recorded_time(), 0);
}

TEST(video_catalogue_build, lists_movies_with_their_stills) {
    temp_dir dir;
    const std::string dcim = dir.file("DCIM");
    fs::create_directories(dcim + "/100VXCAM");
    fs::create_directories(dcim + "/101VXCAM");
    ASSERT_TRUE(make_test_movie(dcim + "/100VXCAM/RIDE.TRM", 3));
    test_movie_options silent;
    silent.seconds = 0.5;
    silent.audio = false;
    ASSERT_TRUE(make_test_movie(dcim + "/101VXCAM/short.mov", silent));
    // Not movies, though named like them: left out without a word.
    touch(dcim + "/100VXCAM/broken.trm", "this is no movie");
    touch(dcim + "/100VXCAM/empty.mov");

    video_catalogue catalogue;
    std::vector<int> progress;
    int maximum = 0;
    // The factory is handed the number of steps before any probing is reported. The box it returns
    // belongs to build(), which must have destroyed it by the time it returns for the -1 to be in
    // the log.
    const int n = catalogue.build(dcim, [&](int max) {
        maximum = max;
        return std::make_unique<recording_progress>(&progress);
    });
    ASSERT_EQ(n, 2);
    EXPECT_EQ(catalogue.count(), 2);
    // Four files have movie names, two of which fail to open. The maximum counts the candidates,
    // the return value the entries: 4 against 2.
    EXPECT_EQ(maximum, 4);
    // One update per movie file with the number probed so far (those left
    // out too, so the bar reaches its end), then the box closes.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, -1}));

    for (int i = 0; i < catalogue.count(); ++i) {
        const video_entry* e = catalogue.at(i);
        // Tells the two movies apart by path, so the checks below do not depend on their order.
        const bool ride = e->movie_path() == dcim + "/100VXCAM/RIDE.TRM";
        EXPECT_TRUE(ride || e->movie_path() == dcim + "/101VXCAM/short.mov") << e->movie_path();
        EXPECT_NEAR(e->duration_ms(), ride ? 3000 : 500, 1);
        EXPECT_EQ(e->picture_width(), 160);
        EXPECT_EQ(e->picture_height(), 120);
        ASSERT_NE(e->thumbnail(), nullptr);
        // Shrunk to the size the tile draws it at on a screen of normal
        // density (134 x 79); on one of double density a movie this small
        // keeps its size (odd_picture_sizes_test.cpp).
        EXPECT_EQ(e->thumbnail()->width, THUMBNAIL_DRAWN_WIDTH);
        EXPECT_EQ(e->thumbnail()->height, THUMBNAIL_DRAWN_HEIGHT);
        // Three bytes per pixel with no padding at the end of a row.
        EXPECT_EQ(e->thumbnail()->pixels.size(),
                  size_t(THUMBNAIL_DRAWN_WIDTH) * THUMBNAIL_DRAWN_HEIGHT * 3u);
        // A new entry is uncut: its cut runs from 0 to the full length, with the fraction of a
        // millisecond dropped.
        EXPECT_EQ(e->cut_start(), 0);
        EXPECT_EQ(e->cut_end(), int64_t(e->duration_ms()));
        EXPECT_EQ(e->skin_name(), "ITA");
        EXPECT_FALSE(e->marked());
    }

    // Building again replaces the entries; an empty folder shows no box.
    progress.clear();
    fs::create_directories(dir.file("none"));
    // Had the factory been called at all, the destructor of the box would have left at least a -1
    // in the cleared log.
    EXPECT_EQ(catalogue.build(dir.file("none"),
                              [&](int) { return std::make_unique<recording_progress>(&progress); }),
              0);
    EXPECT_EQ(catalogue.count(), 0);
    EXPECT_TRUE(progress.empty());
}

// Below 5000 ms the time is the length less one second, so 4999 gives 3999; from 5000 ms on it
// stays at 5000. A movie under one second gives a negative time, 500 - 1000 = -500, which is
// passed on as it is and left to still() to bring up to the start.
TEST(video_probe, thumbnail_times) {
    EXPECT_EQ(video_probe::thumbnail_time_ms(3000), 2000);
    EXPECT_EQ(video_probe::thumbnail_time_ms(500), -500);
    EXPECT_EQ(video_probe::thumbnail_time_ms(4999), 3999);
    EXPECT_EQ(video_probe::thumbnail_time_ms(5000), 5000);
    EXPECT_EQ(video_probe::thumbnail_time_ms(60000), 5000);
}

TEST(video_probe, stills_land_on_the_key_frame_at_or_before_the_time) {
    temp_dir dir;
    const std::string three = dir.file("three.trm");
    const std::string half = dir.file("half.trm");
    ASSERT_TRUE(make_test_movie(three, 3));
    ASSERT_TRUE(make_test_movie(half, 0.5));
    struct row {
        std::string path;
        double aim;
        double expected;
    };
    // The expected times are those of key frames, which lie a second apart here. Aiming at 1500
    // therefore lands on 1000, not on the nearer side of the time, and 99999 lands on 2000, the
    // last key frame of a three-second movie.
    const row rows[] = {
        {three, video_probe::thumbnail_time_ms(3000), 2000}, // 3 s movie: aimed at 2 s
        {three, 1500, 1000},
        {three, 99999, 2000},                           // clamped to the end
        {half, video_probe::thumbnail_time_ms(500), 0}, // 0.5 s movie: aimed at 0 s
    };
    for (const row& r : rows) {
        video_probe probe;
        ASSERT_TRUE(probe.open(r.path));
        double at = -1;
        // The second argument receives the time of the picture actually found, which may be
        // earlier than the time asked for.
        std::unique_ptr<rgb_image> still = probe.still(r.aim, &at);
        ASSERT_NE(still, nullptr) << r.path << " at " << r.aim;
        EXPECT_NEAR(at, r.expected, 1) << r.path << " at " << r.aim;
    }

    // The picture is the decoder's, converted as ffmpeg converts it.
    video_probe probe;
    ASSERT_TRUE(probe.open(three));
    // This time is in milliseconds, while the reference below is asked for in seconds: 2000 and
    // 2.0 are the same key frame.
    std::unique_ptr<rgb_image> still = probe.still(2000);
    ASSERT_NE(still, nullptr);
    const std::string reference = ffmpeg_rgb_frame(three, 2.0);
    // Must stop the test on a mismatch, since the loop indexes both buffers by the size of one.
    ASSERT_EQ(reference.size(), still->pixels.size());
    // Sums the differences byte by byte and then takes the mean. The cast to uint8_t matters where
    // char is signed: a byte of 255 would otherwise count as -1. A mean below 1 allows for
    // rounding: a 160 x 120 picture has 57600 bytes, so the sum must stay under 57600.
    double difference = 0;
    for (size_t i = 0; i < reference.size(); ++i)
        difference += std::abs(int(uint8_t(reference[i])) - int(still->pixels[i]));
    EXPECT_LT(difference / double(reference.size()), 1.0);
}

TEST(video_probe, refuses_what_is_no_movie) {
    temp_dir dir;
    const std::string text = dir.write("notes.trm", "Firmware = 7.20\r\n");
    fs::create_directories(dir.file("folder.mov"));
    // Three ways to fail: a file with the right name but the wrong content, a folder, and a path
    // that does not exist.
    for (const std::string& path : {text, dir.file("folder.mov"), dir.file("missing.trm")}) {
        video_probe probe;
        EXPECT_FALSE(probe.open(path)) << path;
        // Asking for a still after a failed open is allowed and gives null.
        EXPECT_EQ(probe.still(0), nullptr);
        EXPECT_EQ(video_entry::create(path), nullptr) << path;
    }
}

TEST(video_entry_screenshot, taken_from_the_middle_of_the_cut) {
    temp_dir dir;
    const std::string path = dir.file("ride.trm");
    ASSERT_TRUE(make_test_movie(path, 3));
    std::unique_ptr<video_entry> e = video_entry::create(path);
    ASSERT_NE(e, nullptr);
    // No screenshot exists until one is taken; creating the entry makes the thumbnail alone.
    EXPECT_EQ(e->screenshot_picture(), nullptr);
    // The end is chosen to sit just below a boundary: 3000 would put the middle at 2000, on the
    // next key frame, and the picture could not be told from the thumbnail.
    e->set_cut(1000, 2999); // middle 1999: the key frame at 1 s
    const rgb_image* shot = e->screenshot();
    ASSERT_NE(shot, nullptr);
    // The pointer returned is to the picture the entry holds, so the caller must not delete it.
    EXPECT_EQ(shot, e->screenshot_picture());
    video_probe probe;
    ASSERT_TRUE(probe.open(path));
    std::unique_ptr<rgb_image> at_one = probe.still(1000);
    ASSERT_NE(at_one, nullptr);
    EXPECT_EQ(shot->pixels, at_one->pixels);
    EXPECT_NE(shot->pixels, e->thumbnail()->pixels); // the thumbnail is at 2 s

    // Once the movie is gone the old screenshot stays.
    fs::remove(path);
    // Compares addresses: a failed attempt must leave the old picture in place, not replace it
    // with a copy or null.
    EXPECT_EQ(e->screenshot(), shot);
}

TEST(video_catalogue_labels, length_and_size) {
    temp_dir dir;
    const std::string kb = dir.file("kb.trm");
    const std::string mb = dir.file("mb.trm");
    const std::string big = dir.file("big.trm");
    touch(kb);
    touch(mb);
    touch(big);
    // Changes the size without writing the megabytes out; resize_file needs an existing file,
    // hence the calls to touch above.
    fs::resize_file(kb, 4194304);
    fs::resize_file(mb, 5242880);
    fs::resize_file(big, 5242879);
    struct row {
        double ms;
        std::string path;
        const char* label;
    };
    // Sizes and times are cut off, not rounded. 4194304 bytes are 4096 KB and still shown so,
    // 5242879 / 1024 gives 5119, and one byte more switches to 5 MB. 3723900 ms is 3723 s, or 1 h
    // 2 min 3 s with the 900 ms dropped. Hours do not wrap at a day: 360000 s is 100 hours.
    const row rows[] = {
        {0, kb, "00:00:00 - 4096 KB"},
        {3723900, mb, "01:02:03 - 5 MB"},
        {59999, big, "00:00:59 - 5119 KB"},
        {3000, dir.file("missing.trm"), "00:00:03 - Unknown size"},
        {360000000, kb, "100:00:00 - 4096 KB"},
    };
    for (const row& r : rows)
        EXPECT_EQ(length_and_size_label(r.ms, r.path), r.label);

    video_entry e;
    e.set_movie_path(mb);
    e.set_duration_ms(61000);
    // The overload for entries takes length and path from the entry: 61000 ms is one minute and
    // one second.
    EXPECT_EQ(length_and_size_label(e), "00:01:01 - 5 MB");
}

TEST(video_catalogue_delete, removes_the_movie_and_then_its_track) {
    temp_dir dir;
    struct row {
        const char* movie;
        bool with_track;
    };
    // The last row has no track at all, and deleting must still succeed. The first two share the
    // name clip.gps, so the second pass relies on the first having removed both its files.
    for (const row& r : {row{"clip.mov", true}, row{"clip.trm", true}, row{"CLIP.TRM", false}}) {
        const std::string movie = dir.write(r.movie, "movie");
        video_entry e;
        e.set_movie_path(movie);
        if (r.with_track)
            dir.write(fs::path(r.movie).stem().string() + ".gps", "$GPRMC");
        EXPECT_TRUE(delete_video(e)) << r.movie;
        EXPECT_FALSE(fs::exists(movie));
        EXPECT_FALSE(fs::exists(e.track_path()));
    }

    // A movie that cannot be deleted keeps its track.
    fs::create_directories(dir.file("stuck.trm"));
    const std::string track = dir.write("stuck.gps", "$GPRMC");
    video_entry e;
    e.set_movie_path(dir.file("stuck.trm"));
    EXPECT_FALSE(delete_video(e));
    EXPECT_TRUE(fs::exists(track));
    // A movie that is already gone counts as a failure too.
    e.set_movie_path(dir.file("gone.trm"));
    EXPECT_FALSE(delete_video(e));
}

TEST(video_catalogue_delete, deletes_nothing_but_the_recording_and_its_own_track) {
    temp_dir dir;
    fs::create_directories(dir.file("card"));
    fs::create_directories(dir.file("home"));
    auto delete_movie = [](const std::string& movie) {
        video_entry e;
        e.set_movie_path(movie);
        return delete_video(e);
    };

    // Links named like a recording and its track go; what they point to
    // outside the card stays.
    const std::string movie = dir.write("home/Ride to the Col d'Izoard ä.trm", "movie");
    const std::string track = dir.write("home/Ride to the Col d'Izoard ä.gps", "$GPRMC");
    fs::create_symlink(movie, dir.file("card/RIDE 0001 é.TRM"));
    fs::create_symlink(track, dir.file("card/RIDE 0001 é.gps"));
    EXPECT_TRUE(delete_movie(dir.file("card/RIDE 0001 é.TRM")));
    // symlink_status looks at the link itself. A plain exists() follows it, and would report a
    // leftover link as gone if its target had been deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("card/RIDE 0001 é.TRM"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("card/RIDE 0001 é.gps"))));
    // The sizes are those of the texts written, 5 bytes for movie and 6 for $GPRMC, so the targets
    // are neither deleted nor emptied.
    EXPECT_EQ(fs::file_size(movie), 5u);
    EXPECT_EQ(fs::file_size(track), 6u);

    // A track that differs in case is another file, not this one's track.
    dir.write("card/RIDE.TRM", "movie");
    // Needs a file system that tells case apart, as the card's RIDE.gps and ride.gps must be two
    // names.
    const std::string other_case = dir.write("card/ride.gps", "$GPRMC");
    EXPECT_TRUE(delete_movie(dir.file("card/RIDE.TRM")));
    EXPECT_TRUE(fs::exists(other_case));

    // A track that another recording of the same name still has stays with
    // it (a movie made from the ride, saved beside it).
    dir.write("card/RIDE0002.TRM", "movie");
    dir.write("card/RIDE0002.mov", "made from it");
    const std::string shared = dir.write("card/RIDE0002.gps", "$GPRMC");
    // The order matters: while RIDE0002.TRM exists the track is still in use, and it goes with the
    // second deletion.
    EXPECT_TRUE(delete_movie(dir.file("card/RIDE0002.mov")));
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_TRUE(delete_movie(dir.file("card/RIDE0002.TRM")));
    EXPECT_FALSE(fs::exists(shared)) << "the last one takes the track along";
}

TEST(video_catalogue_entries, remove_marked_and_missing) {
    temp_dir dir;
    video_catalogue catalogue;
    std::vector<video_entry*> entries;
    for (int i = 0; i < 4; ++i) {
        auto e = std::make_unique<video_entry>();
        e->set_movie_path(dir.write("m" + std::to_string(i) + ".trm", "x"));
        e->set_control_id(6999 + i);
        // The plain pointer is taken before ownership moves to the catalogue; it stays usable as
        // long as the entry is in there.
        entries.push_back(e.get());
        catalogue.append(std::move(e));
    }
    entries[1]->set_marked(true);
    entries[3]->set_marked(true);
    EXPECT_EQ(catalogue.marked_count(), 2);

    fs::remove(entries[1]->movie_path());
    fs::remove(entries[2]->movie_path());
    fs::create_directories(entries[2]->movie_path()); // a folder is no movie file
    // The result holds the control ids of the entries removed, in list order: entries 1 and 2 have
    // 6999 + 1 and 6999 + 2. Being marked neither protects an entry nor condemns it.
    EXPECT_EQ(catalogue.remove_missing(), (std::vector<int32_t>{7000, 7001}));
    ASSERT_EQ(catalogue.count(), 2);
    EXPECT_EQ(catalogue.at(0), entries[0]);
    // The remaining entries close up but keep their addresses, so entry 3 is now at index 1, and
    // its mark is the one still counted.
    EXPECT_EQ(catalogue.at(1), entries[3]);
    EXPECT_EQ(catalogue.marked_count(), 1);

    video_entry stranger;
    // An entry the catalogue does not hold is refused, and the list is left alone.
    EXPECT_FALSE(catalogue.remove(&stranger));
    EXPECT_TRUE(catalogue.remove(entries[0]));
    EXPECT_EQ(catalogue.count(), 1);
    catalogue.clear();
    EXPECT_EQ(catalogue.count(), 0);
    EXPECT_EQ(&video_catalogue::instance(), &video_catalogue::instance());
}
