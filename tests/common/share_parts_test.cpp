// The run with the studio's own parts: recordings from make-recording, the
// real GPS and video clippers, the processing engine and the local community
// server.
#include "share_parts.h"

#include "gps_summary.h"
#include "local_community_server.h"
#include "media_fixtures.h"
#include "movie_probe.h"
#include "render_fixtures.h"
#include "render_media.h"
#include "upload_test_parts.h"
#include "zgps/zgps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// The skin layout in SetUp, its text box at 80,60 of 72 by 44, and the pixel loops of the full run
// all rest on this size, so a change here has to be carried into each of them. The recordings have
// to match it too: picture_at must return W * H bytes for the checks to index rows by W.
constexpr int W = 160, H = 120;

// Looks a form field of the first video up by name among the numbers 0 to 19; a form with more
// fields needs a higher bound. The map is taken by plain reference because reading a missing key
// with [] inserts an empty entry. "<absent>" keeps a field that was not sent apart from one sent
// empty.
std::string field(std::map<std::string, std::string>& state, const std::string& name) {
    for (int i = 0; i < 20; ++i)
        if (state["videos.0.fields." + std::to_string(i) + ".0"] == name)
            return state["videos.0.fields." + std::to_string(i) + ".1"];
    return "<absent>";
}

// Feeds the text one character at a time and parses only when zgps_feed returns 1, so a sentence
// broken off at the end of the text is not counted.
int rmc_count(const std::string& text) {
    zgps_parser p;
    zgps_init(&p);
    int n = 0;
    for (char c : text)
        if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC)
            ++n;
    return n;
}

// Gives a figure six decimals, so 1.5 becomes "1.500000". The sent fields are compared as text,
// which means a difference in the last printed digit already fails a test.
std::string printed(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// A test drives either a single upload_, through upload(), or a whole run_ that it builds itself.
// Both share the transport, the tools and the mailbox, and the work that has to happen on the
// test's thread is posted to the mailbox and done while run_until waits.
class StudioParts : public testing::Test {
protected:
    // A failed assertion here keeps googletest from running the test body, so the tests can rely
    // on a running server and a login that worked.
    void SetUp() override {
        media_test::open_run_gate();
        ASSERT_TRUE(server_.running());
        transport_ = std::make_unique<engine_transport>(mailbox_, server_.base());
        ASSERT_TRUE(transport_->login("rider@example.org", "s3cret"));
        // Installed after the login, when neither object exists yet. The choice is made anew for
        // each reply, and upload_ is used without a check, so one of the two has to exist before
        // any request is sent.
        transport_->on_reply = [this](const finished_reply& r) {
            if (run_)
                run_->on_session_reply(r.reply_path, r.response_code, r.header_lines);
            else
                upload_->on_reply(r.reply_path, r.response_code, r.header_lines);
        };
        // A skin with the speed in a text box over the right half.
        skins_.add("speed", {{"layout.xml", render_test::layout(
                                                "<trskin><skin width=\"160\" height=\"120\">"
                                                "<text_widget x=\"80\" y=\"60\" width=\"72\" "
                                                "height=\"44\" halign=\"center\" valign=\"center\" "
                                                "size=\"30\" font=\"sans.ttf\">{VELOCITY:.0}"
                                                "</text_widget></skin></trskin>")},
                             {"sans.ttf", render_test::read_file(render_test::k_sans_bold)}});
    }
    // The run and the upload were built on *transport_, so they go before it. Resetting them here
    // also ends them before entries_, which is declared last and would otherwise be destroyed
    // first, while they could still hold pointers to its entries.
    void TearDown() override {
        run_.reset();
        upload_.reset();
        transport_.reset();
    }

    // The returned reference stays good when more recordings are made, as the vector holds
    // pointers and only those move when it grows. The recording is checked with EXPECT because
    // googletest's ASSERT macros cannot be used in a function that returns a value.
    video_entry& recording(const std::string& name, int seconds,
                           const std::vector<std::string>& more = {}) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(media_test::make_recording(path, seconds, more));
        auto e = std::make_unique<video_entry>();
        e->set_movie_path(path);
        // The title is the file name without its extension, "alps" for "alps.trm"; the full run
        // looks for it in the form that was sent.
        e->set_title(std::filesystem::path(name).stem().string());
        // The cut is in milliseconds and spans the whole recording, 0 to 10000 for 10 s, until a
        // test narrows it.
        e->set_cut(0, seconds * 1000);
        e->set_skin("speed", 1);
        e->set_marked(true);
        entries_.push_back(std::move(e));
        return *entries_.back();
    }

    // Uploads the entry through the studio's parts and waits for the
    // confirmation.
    void upload(video_entry& entry) {
        // The assertions below only leave this function, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on to inspect an
        // upload that never finished.
        entry.set_share_to_community(1);
        upload_ = std::make_unique<video_upload>(*transport_, tools_, listener_);
        // Has to be in place before start(), since this is how a clip status reaches the upload.
        listener_.deliver = [this](const clip_status_copy& c) { upload_->on_clip_status(c); };
        ASSERT_TRUE(upload_->start(entry));
        ASSERT_TRUE(mailbox_.run_until([&] { return listener_.ended; }, std::chrono::seconds(30)));
        ASSERT_TRUE(listener_.confirmed) << listener_.messages.front();
    }

    media_test::temp_dir dir_;
    media_test::temp_dir save_;
    render_media_test::user_skins skins_;
    local_community_server server_;
    // Declared before transport_ and listener_, which are both built on it; members are
    // constructed in this order and destroyed in the reverse one.
    upload_mailbox mailbox_;
    std::unique_ptr<engine_transport> transport_;
    // An even grey picture of 160 * 120 * 3 = 57600 bytes. tools_ hands out its address for
    // whichever entry asks, so it has to outlive the tools.
    rgb_image picture_{W, H, std::vector<uint8_t>(size_t(W) * H * 3, 90)};
    studio_upload_tools tools_{[this](video_entry&) { return &picture_; }};
    test_upload_listener listener_{mailbox_};
    std::unique_ptr<video_upload> upload_;
    std::unique_ptr<share_run> run_;
    std::vector<std::unique_ptr<video_entry>> entries_;
};

TEST_F(StudioParts, TrackRecordingCutAndUploaded) {
    video_entry& entry = recording("ride.trm", 10);
    entry.set_cut(2'000, 8'000);
    ASSERT_NO_FATAL_FAILURE(upload(entry));
    EXPECT_FALSE(listener_.progress.empty());

    std::map<std::string, std::string> state = inspect(server_);
    // The movie: seconds 2 to 8 copied, from the key frame at 2 s on.
    const media_test::probed_movie m = media_test::probe(state["videos.0.uploads.video.path"]);
    ASSERT_TRUE(m.ok);
    const media_test::probed_stream* video = m.of_type(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, AV_CODEC_ID_MPEG4);
    // The half second of tolerance leaves room for the length of a picture and for where the copy
    // begins and ends.
    EXPECT_NEAR(video->span_s(), 6.0, 0.5);
    // The track: the seconds shown from 2 s to 8 s, RMC numbers 3 to 9.
    const std::string track = media_test::read_text(state["videos.0.uploads.gps.path"]);
    // Seven and not six, because a .trm track runs faster than its pictures. By the rule in
    // UploadedTrack, 2000 ms falls in track second 2 (2.04), and a last picture at 7900 ms falls
    // already in second 8 (8.06), so seconds 2 to 8 are all shown.
    EXPECT_EQ(rmc_count(track), 7);
    video_entry check;
    ASSERT_TRUE(summarise_track(check, state["videos.0.uploads.gps.path"]));
    EXPECT_EQ(field(state, "video[start_lat]"), printed(check.start_latitude()));
    EXPECT_EQ(field(state, "video[end_lon]"), printed(check.end_longitude()));
    EXPECT_EQ(field(state, "video[fastest]"), printed(check.fastest()));
    // Without this, a track that gave no position could pass, with zero on both sides of the
    // comparisons above.
    EXPECT_NE(check.start_latitude(), 0);
    EXPECT_EQ(field(state, "video[uploaded_from]"), "<absent>");
}

TEST_F(StudioParts, QuickTimeRecordingCarriesItsTrack) {
    video_entry& entry = recording("ride.mov", 10);
    entry.set_cut(3'000, 6'000);
    ASSERT_NO_FATAL_FAILURE(upload(entry));

    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["upload_keys.0.quicktime"], "true");
    EXPECT_EQ(field(state, "video[uploaded_from]"), "2");
    // The track the clipper wrote from the data track went up, and the
    // figures are its summary's.
    const std::string gps = state["videos.0.uploads.gps.path"];
    const int rmcs = rmc_count(media_test::read_text(gps));
    // A loose range around the three seconds of the cut; the exact seconds are the business of
    // UploadedTrack.
    EXPECT_GE(rmcs, 3);
    EXPECT_LE(rmcs, 5);
    video_entry check;
    ASSERT_TRUE(summarise_track(check, gps));
    EXPECT_NE(check.start_latitude(), 0);
    EXPECT_EQ(field(state, "video[start_lat]"), printed(check.start_latitude()));
    EXPECT_EQ(field(state, "video[start_lon]"), printed(check.start_longitude()));
    EXPECT_EQ(field(state, "video[end_lat]"), printed(check.end_latitude()));
    EXPECT_EQ(field(state, "video[fastest]"), printed(check.fastest()));
    const media_test::probed_movie m = media_test::probe(state["videos.0.uploads.video.path"]);
    ASSERT_TRUE(m.ok);
    EXPECT_NEAR(m.of_type(AVMEDIA_TYPE_VIDEO)->span_s(), 3.0, 0.5);
}

// The second of the ride (make-recording starts it at 09:30:00) of a fix.
int ride_second(const zgps_time& t) {
    // 09:31:05 gives 65. A time before 09:30:00 would come out negative.
    return (t.hour - 9) * 3600 + (t.minute - 30) * 60 + t.second;
}

// The seconds of the ride whose RMC fixes an NMEA text holds, in order.
std::vector<int> ride_seconds(const std::string& text) {
    // The list is neither sorted nor rid of duplicates, so a repeated, missing or misplaced second
    // shows up when it is compared with the expected run.
    std::vector<int> out;
    zgps_parser p;
    zgps_init(&p);
    for (char c : text)
        if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC)
            out.push_back(ride_second(p.rmc.time));
    return out;
}

// The ride's own track: the .gps beside a .trm, the data track of a .mov.
std::string source_track(const std::string& movie) {
    // The length test keeps substr from starting before the name. "ride.trm" leads to "ride.gps";
    // other names are opened as a movie that carries its own track.
    if (movie.size() > 4 && movie.substr(movie.size() - 4) == ".trm")
        return media_test::read_text(movie.substr(0, movie.size() - 4) + ".gps");
    const media_test::probed_movie m = media_test::probe(movie);
    const media_test::probed_stream* t = m.of_type(AVMEDIA_TYPE_SUBTITLE);
    std::string text;
    // A QuickTime text sample starts with a two-byte length, which is skipped, and the last byte
    // is dropped as well. The size test leaves at least one character: a sample of 4 bytes gives
    // 1. A movie without such a stream gives an empty text.
    if (t)
        for (const media_test::probed_packet& p : t->packets)
            if (p.data.size() > 3)
                text.append(p.data.begin() + 2, p.data.end() - 1);
    return text;
}

struct track_cut {
    // Becomes part of the test's name, so it has to be unique in the list and made of letters and
    // digits.
    const char* name;
    const char* movie;
    std::vector<std::string> options; // for make-recording
    // In milliseconds, like set_cut.
    int64_t cut_start, cut_end;       // 0, 0: the whole recording
    int32_t offset_tenths = 0;        // the overlay's offset of the track
};

class UploadedTrack : public StudioParts, public testing::WithParamInterface<track_cut> {};

// Whatever the recording and the cut, the track sent holds exactly the
// seconds shown with the pictures of the movie sent (60 s of track for each
// 58.8 s of a camera movie; a QuickTime movie's own text samples), its
// first and last included, and the figures sent are those seconds'.
TEST_P(UploadedTrack, HoldsExactlyTheSecondsOfTheUploadedClip) {
    const track_cut& c = GetParam();
    // Longer than the latest cut end of 20 s, so there is ride left behind the clip. The last
    // second of the ride is 21, the upper limit of the clamps below.
    constexpr int seconds = 22;
    video_entry& entry = recording(c.movie, seconds, c.options);
    // A cut end of 0 leaves the cut that recording() has set, the whole 22 s.
    if (c.cut_end != 0)
        entry.set_cut(c.cut_start, c.cut_end);
    overlay_options options;
    options.offset_tenths = c.offset_tenths;
    entry.set_overlay(options);
    ASSERT_NO_FATAL_FAILURE(upload(entry));
    std::map<std::string, std::string> state = inspect(server_);

    // Which pictures went up: from the source's first key frame at or after
    // the cut's start, as long as the uploaded movie's pictures run.
    const media_test::probed_movie source = media_test::probe(entry.movie_path());
    const media_test::probed_movie clip = media_test::probe(state["videos.0.uploads.video.path"]);
    ASSERT_TRUE(source.ok && clip.ok);
    const media_test::probed_stream* sv = source.of_type(AVMEDIA_TYPE_VIDEO);
    const media_test::probed_stream* cv = clip.of_type(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(sv && cv && !cv->packets.empty());
    // Stays negative if no key frame is found, which the assertion after the loop catches.
    double first_ms = -1;
    for (const media_test::probed_packet& p : sv->packets)
        if (p.key && p.pts * av_q2d(sv->time_base) * 1000 >= double(c.cut_start)) {
            first_ms = p.pts * av_q2d(sv->time_base) * 1000;
            break;
        }
    ASSERT_GE(first_ms, 0);
    // The largest time is searched for instead of taking the last packet's, as packets may be
    // stored in another order than they are shown.
    int64_t last_pts = 0;
    for (const media_test::probed_packet& p : cv->packets)
        last_pts = std::max(last_pts, p.pts);
    // The clip's own times are taken to count from 0 at its first picture: one that starts at
    // 10000 ms in the source and runs to 9900 ms ends at 19900 ms of the source.
    const double last_ms = first_ms + last_pts * av_q2d(cv->time_base) * 1000;

    const bool quicktime = std::string(c.movie).find(".mov") != std::string::npos;
    // 10000 ms is second 10 of a .mov; in a .trm it is 10.2 and so second 10 too, but 19900 ms is
    // second 19 of the .mov and second 20 (20.3) of the .trm. The tiny addition keeps a time right
    // on a boundary, such as 4900 ms of a .trm, which is exactly 5, from being rounded down to the
    // second before.
    auto second_at = [&](double ms) {
        return static_cast<int>(quicktime ? std::floor(ms / 1000 + 1e-9)
                                          : std::floor(ms * 60 / 58800 + 1e-9));
    };
    // With an offset, the seconds drawn over those pictures: of the times
    // moved back by it, held within the ride.
    const double offset_ms = c.offset_tenths * 100.0;
    // With an offset of 150 a .mov clip from 10000 ms asks for second -5 and gets 0. With -150
    // both ends of the .trm clip lie beyond the ride and become 21, so a single second is
    // expected.
    const int from = std::clamp(second_at(first_ms - offset_ms), 0, seconds - 1);
    const int to = std::clamp(second_at(last_ms - offset_ms), 0, seconds - 1);
    std::vector<int> expected;
    for (int s = from; s <= to; ++s)
        expected.push_back(s);
    const std::string sent = media_test::read_text(state["videos.0.uploads.gps.path"]);
    EXPECT_EQ(ride_seconds(sent), expected)
        << "pictures from " << first_ms << " to " << last_ms << " ms";

    // The figures: fastest and highest of exactly those seconds of the
    // ride, first and last position of them.
    zgps_parser p;
    zgps_init(&p);
    double fastest = 0, highest = 0;
    bool in = false;
    // The figures are worked out from the ride's own track, not from the one sent, so that a
    // wrongly cut track cannot confirm itself.
    for (char ch : source_track(entry.movie_path())) {
        if (zgps_feed(&p, ch) != 1)
            continue;
        const int32_t type = zgps_parse(&p);
        if (type == ZGPS_RMC) {
            // Each RMC decides whether the sentences after it count, up to the next RMC. A GGA is
            // therefore judged by the RMC before it, and one ahead of the first RMC is left out.
            const int second = ride_second(p.rmc.time);
            in = second >= expected.front() && second <= expected.back();
            // The result is compared with the sent field to six decimals, so the factor has to
            // agree exactly with the one behind that field; a rounder or finer value would fail.
            if (in)
                fastest = std::max(fastest, p.rmc.speed * 0.5148);
        } else if (type == ZGPS_GGA && in) {
            highest = std::max(highest, p.gga.altitude);
        }
    }
    EXPECT_EQ(field(state, "video[fastest]"), printed(fastest));
    // The height is sent as a whole number with its decimals cut off, not rounded: 123.9 is
    // expected as "123".
    EXPECT_EQ(field(state, "video[highest]"), std::to_string(int(highest)));
    video_entry check;
    ASSERT_TRUE(summarise_track(check, state["videos.0.uploads.gps.path"]));
    EXPECT_EQ(field(state, "video[start_lat]"), printed(check.start_latitude()));
    EXPECT_EQ(field(state, "video[end_lon]"), printed(check.end_longitude()));
}

// The cuts from 10 to 20 s leave ride on both sides for an offset to move into. An offset of -25
// still runs over the end: a last picture at 19900 ms asks for 22400 ms, and the expected seconds
// stop at 21. Rows that leave out the last value have no offset.
INSTANTIATE_TEST_SUITE_P(
    Cuts, UploadedTrack,
    testing::Values(track_cut{"TrmTrimmed", "ride.trm", {}, 10'000, 20'000},
                    track_cut{"MovTrimmed", "ride.mov", {}, 10'000, 20'000},
                    track_cut{"TrmWhole", "ride.trm", {}, 0, 0},
                    track_cut{"MovWhole", "ride.mov", {}, 0, 0},
                    // Key frames 5 s apart: the clip starts at 15 s.
                    track_cut{"MovSparseKeyFrames", "ride.mov", {"--gop", "150"}, 11'000, 20'000},
                    track_cut{"TrmSparseKeyFrames", "ride.trm", {"--gop", "150"}, 11'000, 20'000},
                    // The track running later or earlier than the video: the
                    // fixes drawn over the clip go up, the movie as it is.
                    track_cut{"TrmOffsetLater", "ride.trm", {}, 10'000, 20'000, 30},
                    track_cut{"TrmOffsetEarlier", "ride.trm", {}, 10'000, 20'000, -25},
                    track_cut{"TrmOffsetPastTheEnd", "ride.trm", {}, 10'000, 20'000, -150},
                    track_cut{"MovOffsetLater", "ride.mov", {}, 10'000, 20'000, 30},
                    track_cut{"MovOffsetEarlier", "ride.mov", {}, 10'000, 20'000, -25},
                    track_cut{"MovOffsetBeforeTheStart", "ride.mov", {}, 10'000, 20'000, 150}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands in for the window: it keeps the messages, the log and the closing text for the test and
// ignores the rest.
class recording_view : public share_view {
public:
    void show_message(const std::string& text) override { messages.push_back(text); }
    // Answers yes to every question, so a run never stops to wait for a user.
    bool ask_yes_no(const std::string&) override { return true; }
    void set_start_label(const std::string&) override {}
    void set_status_text(const std::string&) override {}
    void append_log(const std::string& line) override { log += line; }
    void set_gauge_range(int) override {}
    void set_gauge_value(int) override {}
    void set_busy(bool) override {}
    void show_completed(const std::string& text) override { completed = text; }
    std::vector<std::string> messages;
    std::string log, completed;
};

// Always reports a finished login, which holds because SetUp has already logged the shared
// transport in.
class logged_in : public share_login {
public:
    bool ensure_logged_in() override { return true; }
    bool is_logged_in() override { return true; }
    bool login_in_progress() override { return false; }
    void cancel_login() override {}
};

TEST_F(StudioParts, FullRunRendersWithTheOverlayAndShares) {
    video_entry& a = recording("alps.trm", 3);
    a.set_save_to_disk(true);
    a.set_share_to_community(1);
    a.set_share_to_facebook(true);
    video_entry& b = recording("coast.mov", 3);
    b.set_save_to_disk(true);
    const std::string a_movie = a.movie_path(), b_movie = b.movie_path();

    recording_view view;
    logged_in login;
    // The values are captured by copy since the posted work runs after this callback has returned.
    // run_ is looked up only then, which is why the renderer can be made before the run it reports
    // to.
    engine_renderer renderer([this](double p, double t, uint8_t s) {
        mailbox_.post([this, p, t, s] { run_->on_movie_status(p, t, s); });
    });
    run_ = std::make_unique<share_run>(
        view, renderer, login, *transport_, tools_,
        [this] {
            // The list is built afresh at each call and holds plain pointers; the entries still
            // belong to entries_.
            std::vector<video_entry*> out;
            for (auto& e : entries_)
                out.push_back(e.get());
            return out;
        },
        [this](const clip_status_copy& c) {
            mailbox_.post([this, c] { run_->on_clip_status(c); });
        },
        share_settings{"http://community.test", "", "support@trevalon.example"});
    run_->set_save_folder(save_.path());
    // Two movies to save and one to upload. The Facebook flag adds no task of its own; it shows up
    // further down in the confirmation of the community upload.
    ASSERT_EQ(run_->count_tasks(), 3);
    run_->start_pressed();
    ASSERT_TRUE(mailbox_.run_until([&] { return !run_->busy(); }, std::chrono::seconds(60)));
    // The message is read only when the assertion fails, that is, when there is at least one.
    ASSERT_TRUE(view.messages.empty()) << view.messages.front();
    EXPECT_FALSE(view.completed.empty());

    // Both recordings are saved as .mov under their own stem, so "alps.trm" becomes "alps.mov".
    for (const auto& [movie, out] : {std::pair{a_movie, save_.file("alps.mov")},
                                     std::pair{b_movie, save_.file("coast.mov")}}) {
        const media_test::probed_movie m = media_test::probe(out);
        ASSERT_TRUE(m.ok) << out;
        EXPECT_NEAR(m.of_type(AVMEDIA_TYPE_VIDEO)->span_s(), 3.0, 0.5) << out;
        // The speed is drawn in its box; the left half is the recording's.
        const std::vector<uint8_t> source = media_test::picture_at(movie, 1500);
        const std::vector<uint8_t> rendered = media_test::picture_at(out, 1500);
        ASSERT_EQ(rendered.size(), size_t(W) * H) << out;
        // Sums the brightness differences over the skin's text box and over an equal area at the
        // left edge, which has no overlay. The left sum shows what encoding alone changes, so the
        // box has to differ by more than 4 levels a pixel beyond that.
        double box = 0, left = 0;
        for (int y = 60; y < 104; ++y)
            for (int x = 0; x < 72; ++x) {
                box += std::abs(int(source[y * W + 80 + x]) - int(rendered[y * W + 80 + x]));
                left += std::abs(int(source[y * W + x]) - int(rendered[y * W + x]));
            }
        EXPECT_GT(box / (72 * 44), left / (72 * 44) + 4) << out;
    }

    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["videos.0.stored"], "true");
    EXPECT_EQ(field(state, "video[title]"), "alps");
    EXPECT_EQ(state["videos.0.confirmation.2.0"], "share_to_fb");
    // Only the first entry was shared, so there must be no second video. count() is used because
    // reading with [] would create the key.
    EXPECT_EQ(state.count("videos.1.id"), 0u);
}

TEST_F(StudioParts, SavedMovieDrawsWithTheEntrysOffset) {
    // The entry's track runs 3 s early: the picture at 1.5 s shows the fix
    // of 4.5 s (track second 4), not that of its own second 1.
    video_entry& entry = recording("early.trm", 6);
    overlay_options options;
    // Minus 30 tenths moves the lookup 3000 ms on: 1500 becomes 4500 ms, which is 4.59 in track
    // seconds and so second 4, against 1.53 without the offset.
    options.offset_tenths = -30;
    entry.set_overlay(options);
    bool ended = false;
    // Progress thread: the end goes through the mailbox to this thread.
    engine_renderer renderer([&](double, double, uint8_t state) {
        // State 0 is taken as the end of the render; the other reports are ignored.
        if (state == 0)
            mailbox_.post([&] { ended = true; });
    });
    const std::string out = renderer.output_path(entry, save_.path());
    ASSERT_TRUE(renderer.start_render(entry, out));
    ASSERT_TRUE(mailbox_.run_until([&] { return ended; }, std::chrono::seconds(30)));
    renderer.release_render();

    // Used by index as speed per ride second, which needs one RMC for each second from the start
    // of the track.
    std::vector<double> kmh;
    zgps_parser p;
    zgps_init(&p);
    for (char c : media_test::read_text(dir_.file("early.gps")))
        if (zgps_feed(&p, c) == 1 && zgps_parse(&p) == ZGPS_RMC)
            kmh.push_back(p.rmc.speed * 1.852);
    ASSERT_GE(kmh.size(), 5u);
    // The skin prints the speed without decimals. If both speeds rounded to the same number, the
    // two drawings would look alike and the test could not tell the right fix from the wrong one.
    ASSERT_NE(std::lround(kmh[4]), std::lround(kmh[1]));
    const std::vector<uint8_t> source = media_test::picture_at(entry.movie_path(), 1500);
    const std::vector<uint8_t> rendered = media_test::picture_at(out, 1500);
    // Draws the given speed with the same skin over the source picture and measures how far the
    // text box is from the rendered one. A lower result means a better match.
    auto drawn = [&](double speed) {
        metadata_event m;
        m.slot = OVERLAY_VELOCITY;
        m.value.number = speed;
        return render_media_test::region_difference(
            render_media_test::drawn_luma(skins_.folder("speed"), W, H, source, {m}), rendered, W,
            80, 60, 72, 44);
    };
    const double right = drawn(kmh[4]);
    // The right speed cannot match perfectly, as the movie has been through an encoder, hence a
    // limit and not zero. The speed of second 1 has to be clearly worse, by more than 4, so that a
    // box drawn without the offset fails.
    EXPECT_LT(right, 8);
    EXPECT_GT(drawn(kmh[1]), right + 4);
}

} // namespace
