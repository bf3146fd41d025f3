#include "video_upload.h"

#include "gps_clipper.h"
#include "gps_overlay_provider.h"
#include "gps_summary.h"
#include "imported_track.h"
#include "local_community_server.h"
#include "media_fixtures.h"
#include "nmea_track.h"
#include "temp_dir.h"
#include "track_seconds.h"
#include "upload_test_parts.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// ---------------------------------------------------------------------------
// Pieces without a server

TEST(UploadPieces, RecordAddressOnlyOnTheServiceHost) {
    const std::string base = "http://community.example:8080";
    struct row {
        const char* location;
        const char* expected;
    };
    const row rows[] = {
        {"http://community.example:8080/videos/7", "http://community.example:8080/videos/7"},
        {" http://COMMUNITY.example:8080/videos/7\r\n", "http://COMMUNITY.example:8080/videos/7"},
        {"/videos/8", "http://community.example:8080/videos/8"},
        {"videos/9", "http://community.example:8080/videos/9"},
        {"http://elsewhere.example:8080/videos/7", ""},
        {"http://community.example/videos/7", ""},       // another port
        {"https://community.example:8080/videos/7", ""}, // another scheme
        {"//elsewhere.example/videos/7", ""},
        {"http://community.example:8080@elsewhere.example/videos/7", ""},
        {"http://someone@community.example:8080/videos/7", ""},
        {"", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(resolve_record_address(base, r.location), r.expected) << r.location;
}

TEST(UploadPieces, KeyDocumentNeedsAllThreeChildren) {
    struct row {
        const char* text;
        bool reads;
    };
    const row rows[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><any><identifier>ab</identifier>"
         "<vidurl>http://u/v</vidurl><other>x</other><gpsurl>http://u/g</gpsurl></any>",
         true},
        {"<upload><identifier>ab</identifier><vidurl>http://u/v</vidurl></upload>", false},
        {"<upload><identifier>ab</identifier><gpsurl>g</gpsurl></upload>", false},
        {"<upload><vidurl>v</vidurl><gpsurl>g</gpsurl></upload>", false},
        // Only children of the root count.
        {"<upload><x><identifier>ab</identifier></x><vidurl>v</vidurl><gpsurl>g</gpsurl></upload>",
         false},
        {"<html><body>not xml", false},
        {"", false},
    };
    for (const row& r : rows) {
        upload_key key;
        EXPECT_EQ(parse_upload_key(r.text, std::strlen(r.text), &key), r.reads) << r.text;
    }
    upload_key key;
    const char* text = "<u><identifier>id&amp;1</identifier><vidurl>V</vidurl>"
                       "<gpsurl>G</gpsurl></u>";
    ASSERT_TRUE(parse_upload_key(text, std::strlen(text), &key));
    EXPECT_EQ(key.identifier, "id&1");
    EXPECT_EQ(key.movie_address, "V");
    EXPECT_EQ(key.track_address, "G");

    // Laid out with its addresses on lines of their own: the addresses are
    // those inside the white space.
    const char* indented = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<upload>\n"
                           "  <identifier>ab12</identifier>\n"
                           "  <vidurl>\n    http://u/uploads/ab12/s/movie.trm\n  </vidurl>\n"
                           "  <gpsurl>\r\n\thttp://u/uploads/ab12/s/track.gps \r\n</gpsurl>\n"
                           "</upload>\n";
    ASSERT_TRUE(parse_upload_key(indented, std::strlen(indented), &key));
    EXPECT_EQ(key.identifier, "ab12");
    EXPECT_EQ(key.movie_address, "http://u/uploads/ab12/s/movie.trm");
    EXPECT_EQ(key.track_address, "http://u/uploads/ab12/s/track.gps");
}

TEST(UploadPieces, QuickTimeByLowerCasedExtension) {
    EXPECT_TRUE(is_quicktime_movie("/media/card/DCIM/100VXCAM/RIDE.MOV"));
    EXPECT_TRUE(is_quicktime_movie("ride.Mov"));
    EXPECT_FALSE(is_quicktime_movie("/media/card/DCIM/100VXCAM/RIDE.TRM"));
    EXPECT_FALSE(is_quicktime_movie("/media/x.mov/ride"));
    EXPECT_FALSE(is_quicktime_movie("ride.mov.bak"));
}

TEST(UploadPieces, ClipSecondsAtLeastOneSecond) {
    struct row {
        int64_t start_ms, end_ms;
        int32_t start_s, end_s;
    };
    const row rows[] = {
        {10'500, 20'999, 10, 20},
        {10'100, 10'900, 10, 11}, // shorter than a second
        {0, 0, 0, 1},
        {1'999, 2'000, 1, 2},
    };
    for (const row& r : rows) {
        int32_t s = -1, e = -1;
        clip_seconds(r.start_ms, r.end_ms, &s, &e);
        EXPECT_EQ(s, r.start_s);
        EXPECT_EQ(e, r.end_s);
    }
}

TEST(UploadPieces, TrackRangeCoversTheClipsFirstAndLastPicture) {
    struct row {
        double first_ms, last_ms;
        int32_t first_rmc, last_rmc;
    };
    const row rows[] = {
        {10'000, 20'000, 11, 21}, // a 10-20 s trim: track seconds 10 to 20
        {0, 29'967, 1, 31},       // a whole 30 s movie: its last second too
        {15'000, 20'000, 16, 21}, // key frame at 15 s for a cut from 11 s
        {4'899, 4'900, 5, 6},     // 4.9 s starts track second 5
        {2'000, 2'000, 3, 3},
        {5'000, 1'000, 6, 6}, // an empty span still names its first second
        {-50, 10, 1, 1},
        {1e15, 1e15, 2147483647, 2147483647},
    };
    for (const row& r : rows) {
        int32_t a = -1, b = -1;
        track_clip_range(r.first_ms, r.last_ms, &a, &b);
        EXPECT_EQ(a, r.first_rmc) << r.first_ms;
        EXPECT_EQ(b, r.last_rmc) << r.last_ms;
    }
}

std::vector<std::string> names(const http_form& form) {
    std::vector<std::string> out;
    for (const http_form::part& p : form.parts())
        out.push_back(p.name);
    return out;
}

std::string value(const http_form& form, const std::string& name) {
    for (const http_form::part& p : form.parts())
        if (p.name == name)
            return p.value;
    return "<absent>";
}

TEST(UploadPieces, RecordFormFieldsInOrder) {
    video_entry entry;
    entry.set_title("Alpine ride");
    entry.set_description("Pass road");
    entry.set_category_id("4");
    entry.set_cut(5'000'000'000LL, 5'000'010'000LL); // beyond 32 bits
    entry.set_skin("Speedo", 1);
    const double figures[6] = {48.5, 48.25, 11.5, -11.75, 13.1234567, 2105.99};
    const http_form plain = video_record_form(entry, "abc", figures, false, "/tmp/trwiz1.png");
    const std::vector<std::string> expected = {
        "video[identifier]", "video[title]",     "video[description]",
        "video[fastest]",    "video[highest]",   "video[category_id]",
        "video[cut_start]",  "video[cut_end]",   "video[start_lat]",
        "video[start_lon]",  "video[end_lat]",   "video[end_lon]",
        "video[screenshot]", "video[skin_name]", "portal"};
    EXPECT_EQ(names(plain), expected);
    EXPECT_EQ(value(plain, "video[identifier]"), "abc");
    EXPECT_EQ(value(plain, "video[fastest]"), "13.123457");
    EXPECT_EQ(value(plain, "video[highest]"), "2105");
    EXPECT_EQ(value(plain, "video[cut_start]"), "5000000000");
    EXPECT_EQ(value(plain, "video[cut_end]"), "5000010000");
    EXPECT_EQ(value(plain, "video[start_lat]"), "48.500000");
    EXPECT_EQ(value(plain, "video[start_lon]"), "11.500000");
    EXPECT_EQ(value(plain, "video[end_lat]"), "48.250000");
    EXPECT_EQ(value(plain, "video[end_lon]"), "-11.750000");
    EXPECT_EQ(value(plain, "video[skin_name]"), "Speedo");
    EXPECT_EQ(value(plain, "portal"), "trevalon");
    EXPECT_TRUE(plain.parts()[12].is_file);
    EXPECT_EQ(plain.parts()[12].value, "/tmp/trwiz1.png");

    const http_form qt = video_record_form(entry, "abc", figures, true, "/tmp/trwiz1.png");
    ASSERT_EQ(qt.parts().size(), 16u);
    EXPECT_EQ(qt.parts()[14].name, "video[uploaded_from]");
    EXPECT_EQ(qt.parts()[14].value, "2");
    EXPECT_EQ(qt.parts()[15].name, "portal");

    // Altitudes out of 32-bit range are held at its limits.
    const double wild[6] = {0, 0, 0, 0, 0, -1e300};
    EXPECT_EQ(value(video_record_form(entry, "", wild, false, ""), "video[highest]"),
              "-2147483648");
}

TEST(UploadPieces, ConfirmationCarriesOnlyTheChosenNetworks) {
    struct row {
        bool facebook, youtube;
        std::vector<std::string> fields;
    };
    const row rows[] = {
        {false, false, {"video[stored]", "trwiz"}},
        {true, false, {"video[stored]", "trwiz", "share_to_fb"}},
        {false, true, {"video[stored]", "trwiz", "share_to_yt"}},
        {true, true, {"video[stored]", "trwiz", "share_to_fb", "share_to_yt"}},
    };
    for (const row& r : rows) {
        video_entry entry;
        entry.set_share_to_facebook(r.facebook);
        entry.set_share_to_youtube(r.youtube);
        const http_form form = confirmation_form(entry);
        EXPECT_EQ(names(form), r.fields);
        for (const http_form::part& p : form.parts())
            EXPECT_EQ(p.value, "true");
    }
}

TEST(UploadPieces, ScreenshotWrittenAsPng) {
    temp_dir dir;
    rgb_image picture{3, 2, {}};
    for (int i = 0; i < 3 * 2 * 3; ++i)
        picture.pixels.push_back(static_cast<uint8_t>(i * 13));
    const std::string path = dir.file("shot.png");
    ASSERT_TRUE(write_png_file(picture, path));
    const std::string bytes = temp_dir::read(path);
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\0\x03\0\0\0\x02", 8));

    rgb_image short_pixels{3, 2, std::vector<uint8_t>(5)};
    EXPECT_FALSE(write_png_file(short_pixels, dir.file("bad.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.png")));
    EXPECT_FALSE(write_png_file(picture, dir.file("no/such/folder/x.png")));
}

TEST(UploadPieces, TemporaryFilesNamedByPrefixAndExtension) {
    const std::string a = make_temporary_file("clip", "gps");
    const std::string b = make_temporary_file("clip", "gps");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    const std::string name = std::filesystem::path(a).filename();
    EXPECT_EQ(name.rfind("clip", 0), 0u);
    EXPECT_EQ(std::filesystem::path(a).extension(), ".gps");
    EXPECT_TRUE(std::filesystem::exists(a));
    std::filesystem::remove(a);
    std::filesystem::remove(b);
}

// ---------------------------------------------------------------------------
// The exchange with the local community server

class UploadExchange : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Once per process, whichever suite of the binary comes first.
        if (!zuro_gate_open()) {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            zuro_init();
            zuro_run();
        }
    }

    void SetUp() override {
        ASSERT_TRUE(server_.running());
        transport_ = std::make_unique<engine_transport>(mailbox_, server_.base());
        ASSERT_TRUE(transport_->login("rider@example.org", "s3cret"));
        upload_ = std::make_unique<video_upload>(*transport_, tools_, listener_);
        upload_->set_support_contact("support@trevalon.example");
        transport_->on_reply = [this](const finished_reply& r) {
            upload_->on_reply(r.reply_path, r.response_code, r.header_lines);
        };
        listener_.deliver = [this](const clip_status_copy& c) { upload_->on_clip_status(c); };
    }
    void TearDown() override {
        upload_.reset();
        transport_.reset();
    }

    // A 30-second recording: the movie's bytes and its track beside it.
    video_entry& recording(const std::string& name) {
        nmea_track::options o;
        o.seconds = 30;
        const std::string movie = dir_.write(name, "movie bytes of " + name);
        dir_.write(std::filesystem::path(name).replace_extension(".gps").string(),
                   nmea_track::generate(o));
        entry_.set_movie_path(movie);
        entry_.set_title("Alpine ride");
        entry_.set_description("Pass road");
        entry_.set_category_id("3");
        entry_.set_skin("Speedo", 0);
        entry_.set_cut(10'500, 20'200);
        entry_.set_share_to_community(1);
        entry_.set_share_to_youtube(true);
        // A summary of the whole recording that the clip must not keep.
        entry_.set_start_position(1, 1);
        entry_.set_fastest(99);
        return entry_;
    }

    bool run() {
        return mailbox_.run_until([this] { return listener_.ended; });
    }

    std::string failure() const {
        return listener_.messages.empty() ? std::string("<none>") : listener_.messages.back();
    }

    // Every temporary file the upload sent or made is gone.
    void expect_files_removed() {
        for (const std::string& r : transport_->requests) {
            const size_t space = r.rfind(' ');
            const std::string path = r.substr(space + 1);
            if (path.rfind("http", 0) != 0) {
                EXPECT_FALSE(std::filesystem::exists(path)) << path;
            }
        }
        for (const http_form& form : transport_->forms)
            for (const http_form::part& p : form.parts())
                if (p.is_file) {
                    EXPECT_FALSE(std::filesystem::exists(p.value)) << p.value;
                }
        EXPECT_TRUE(upload_->movie_file().empty());
        EXPECT_TRUE(upload_->track_file().empty());
        EXPECT_TRUE(upload_->screenshot_file().empty());
    }

    temp_dir dir_;
    local_community_server server_;
    upload_mailbox mailbox_;
    std::unique_ptr<engine_transport> transport_;
    test_upload_tools tools_;
    test_upload_listener listener_{mailbox_};
    std::unique_ptr<video_upload> upload_;
    video_entry entry_;
};

TEST_F(UploadExchange, TrackRecordingStoredAndConfirmed) {
    video_entry& entry = recording("RIDE.TRM");
    ASSERT_TRUE(upload_->start(entry));
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_KEY);
    ASSERT_TRUE(run());
    ASSERT_TRUE(listener_.confirmed) << failure();

    EXPECT_EQ(transport_->requests.front(), "GET " + server_.base() + "/videos/new.xml");
    EXPECT_EQ(listener_.status_texts,
              (std::vector<std::string>{"Adding video to trevalon community ...",
                                        "Rendering video ..."}));
    EXPECT_EQ(listener_.log,
              "Creating video\nUploaded video\nConfirm video upload\nconfirmed video upload\n");
    EXPECT_EQ(entry.share_to_community(), 0);
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_IDLE);
    ASSERT_EQ(tools_.movie_clippers, 1);
    ASSERT_EQ(tools_.movie_requests.size(), 1u);
    EXPECT_EQ(tools_.movie_requests[0].substr(tools_.movie_requests[0].size() - 3), " + ");

    // The stand-in clipper cannot tell which pictures it copied: the clip is
    // taken to run from 10 s to 20 s, which show track seconds 10 to 20
    // (RMC numbers 11 to 21), and the figures are those of that cut alone.
    nmea_track::options o;
    o.seconds = 30;
    const std::string expected_track = dir_.file("expected.gps");
    {
        gps_clipper reference(dir_.file("RIDE.gps"), expected_track, true);
        ASSERT_EQ(reference.clip(11, 21, true), 0);
    }
    video_entry reference_summary;
    ASSERT_TRUE(summarise_track(reference_summary, expected_track));
    const nmea_track::fix first = nmea_track::fix_at(o, 10);
    EXPECT_NEAR(entry.start_latitude(), first.latitude, 1e-4);
    EXPECT_EQ(entry.fastest(), reference_summary.fastest());
    EXPECT_LT(entry.fastest(), 99);

    std::map<std::string, std::string> state = inspect(server_);
    ASSERT_EQ(state["videos.0.identifier"], upload_->identifier());
    const char* fields[] = {"video[identifier]", "video[title]",   "video[description]",
                            "video[fastest]",    "video[highest]", "video[category_id]",
                            "video[cut_start]",  "video[cut_end]", "video[start_lat]",
                            "video[start_lon]",  "video[end_lat]", "video[end_lon]",
                            "video[skin_name]",  "portal",         "authenticity_token"};
    for (size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(state["videos.0.fields." + std::to_string(i) + ".0"], fields[i]) << i;
    auto field = [&](int i) { return state["videos.0.fields." + std::to_string(i) + ".1"]; };
    EXPECT_EQ(field(0), upload_->identifier());
    EXPECT_EQ(field(1), "Alpine ride");
    EXPECT_EQ(field(2), "Pass road");
    char text[64];
    std::snprintf(text, sizeof text, "%f", reference_summary.fastest());
    EXPECT_EQ(field(3), text);
    std::snprintf(text, sizeof text, "%d", static_cast<int>(reference_summary.highest()));
    EXPECT_EQ(field(4), text);
    EXPECT_EQ(field(5), "3");
    EXPECT_EQ(field(6), "10500");
    EXPECT_EQ(field(7), "20200");
    std::snprintf(text, sizeof text, "%f", reference_summary.start_latitude());
    EXPECT_EQ(field(8), text);
    std::snprintf(text, sizeof text, "%f", reference_summary.end_longitude());
    EXPECT_EQ(field(11), text);
    EXPECT_EQ(field(12), "Speedo");
    EXPECT_EQ(field(13), "trevalon");
    EXPECT_EQ(state["videos.0.files.0.name"], "video[screenshot]");
    EXPECT_EQ(state["videos.0.files.0.content_type"], "image/png");

    // Track and movie stored byte for byte, confirmed with YouTube only.
    EXPECT_EQ(state["videos.0.uploads.gps.size"],
              std::to_string(temp_dir::read(expected_track).size()));
    EXPECT_EQ(state["videos.0.uploads.video.size"],
              std::to_string(std::string("movie bytes of RIDE.TRM").size()));
    EXPECT_EQ(state["videos.0.stored"], "true");
    EXPECT_EQ(state["videos.0.confirmation.0.0"], "video[stored]");
    EXPECT_EQ(state["videos.0.confirmation.1.0"], "trwiz");
    EXPECT_EQ(state["videos.0.confirmation.2.0"], "share_to_yt");
    EXPECT_EQ(state["videos.0.confirmation.3.0"], "authenticity_token");
    EXPECT_EQ(state.count("videos.0.confirmation.4.0"), 0u);
    EXPECT_EQ(upload_->record_address(), state["videos.0.location"] + ".xml");
    expect_files_removed();
}

TEST_F(UploadExchange, QuickTimeInCapitalsUsesTheClipSummary) {
    video_entry& entry = recording("RIDE.MOV");
    tools_.summary = {47.5, 8.25, 47.75, 8.5, 12.5, 800.9};
    tools_.quicktime_track = nmea_track::generate({});
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(run());
    ASSERT_TRUE(listener_.confirmed) << failure();

    EXPECT_EQ(transport_->requests.front(),
              "GET " + server_.base() + "/videos/new.xml?ext_mov=true");
    EXPECT_TRUE(tools_.track_requests.empty()); // the movie clipper wrote the track
    ASSERT_EQ(tools_.movie_requests.size(), 1u);
    EXPECT_NE(tools_.movie_requests[0].find(".gps"), std::string::npos);
    EXPECT_EQ(tools_.movie_range, std::make_pair(10, 20));

    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["upload_keys.0.quicktime"], "true");
    auto field = [&](const std::string& name) {
        for (int i = 0; i < 20; ++i)
            if (state["videos.0.fields." + std::to_string(i) + ".0"] == name)
                return state["videos.0.fields." + std::to_string(i) + ".1"];
        return std::string("<absent>");
    };
    EXPECT_EQ(field("video[start_lat]"), "47.500000");
    EXPECT_EQ(field("video[start_lon]"), "8.250000");
    EXPECT_EQ(field("video[end_lat]"), "47.750000");
    EXPECT_EQ(field("video[end_lon]"), "8.500000");
    EXPECT_EQ(field("video[fastest]"), "12.500000");
    EXPECT_EQ(field("video[highest]"), "800");
    EXPECT_EQ(field("video[uploaded_from]"), "2");
    EXPECT_EQ(state["videos.0.uploads.gps.size"], std::to_string(nmea_track::generate({}).size()));
    EXPECT_NE(state["videos.0.uploads.video.path"].find("movie.mov"), std::string::npos);
    expect_files_removed();
}

struct fault_case {
    const char* fault;
    const char* message;
};

class UploadFaults : public UploadExchange, public testing::WithParamInterface<fault_case> {};

TEST_P(UploadFaults, EndsWithItsMessage) {
    ASSERT_TRUE(server_.control(std::string(R"({"faults":[")") + GetParam().fault + "\"]}"));
    ASSERT_TRUE(upload_->start(recording("RIDE.TRM")));
    ASSERT_TRUE(run());
    EXPECT_FALSE(listener_.confirmed);
    ASSERT_EQ(listener_.messages.size(), 1u);
    EXPECT_EQ(listener_.messages[0], GetParam().message);
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_IDLE);
    EXPECT_EQ(entry_.share_to_community(), 1); // still to be uploaded next time
    expect_files_removed();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UploadFaults,
    testing::Values(fault_case{"step=key,status=500", upload_texts::no_connection},
                    // libcurl sends a request again once when a kept-alive connection
                    // closes before the reply, so the fault drops both.
                    fault_case{"step=key,drop,times=2", upload_texts::no_connection},
                    fault_case{"step=key,no-gpsurl", upload_texts::invalid_key},
                    fault_case{"step=key,not-xml", upload_texts::invalid_key},
                    fault_case{"step=record,status=200", upload_texts::record_failed},
                    fault_case{"step=record,status=422", upload_texts::record_failed},
                    fault_case{"step=record,no-location", upload_texts::no_record_headers},
                    fault_case{
                        "step=gps,status=500",
                        "Error communicating with the trevalon community.  Please restart your "
                        "upload, and if the problem persists, contact support@trevalon.example."},
                    fault_case{"step=video,status=500", upload_texts::movie_failed},
                    fault_case{"step=confirm,status=500", upload_texts::confirm_failed}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.fault; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

struct local_case {
    const char* name;
    std::function<void(test_upload_tools&, video_entry&, temp_dir&)> arrange;
    const char* message;
};

class UploadLocalFailures : public UploadExchange,
                            public testing::WithParamInterface<local_case> {};

TEST_P(UploadLocalFailures, EndsWithItsMessage) {
    video_entry& entry = recording("RIDE.TRM");
    GetParam().arrange(tools_, entry, dir_);
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(run());
    ASSERT_EQ(listener_.messages.size(), 1u);
    EXPECT_EQ(listener_.messages[0], GetParam().message);
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_IDLE);
    expect_files_removed();
    // Nothing of the failed video reached the service's records.
    EXPECT_EQ(inspect(server_).count("videos.0.id"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UploadLocalFailures,
    testing::Values(
        local_case{"TrackShorterThanCut",
                   [](test_upload_tools&, video_entry& e, temp_dir&) { e.set_cut(10'000, 31'000); },
                   upload_texts::gps_file_corrupt},
        local_case{"NoTrack",
                   [](test_upload_tools&, video_entry&, temp_dir& d) {
                       std::filesystem::remove(d.file("RIDE.gps"));
                   },
                   upload_texts::gps_file_corrupt},
        local_case{
            "TrackCannotBeWritten",
            [](test_upload_tools& t, video_entry&, temp_dir&) { t.track_output = "/dev/full"; },
            upload_texts::gps_data_corrupt},
        local_case{"MovieShorterThanCut",
                   [](test_upload_tools& t, video_entry&, temp_dir&) { t.movie_duration_s = 15; },
                   upload_texts::video_file_corrupt},
        local_case{"ClipDoesNotStart",
                   [](test_upload_tools& t, video_entry&, temp_dir&) { t.clip_result = -1; },
                   upload_texts::clip_failed},
        local_case{"NoScreenshot",
                   [](test_upload_tools& t, video_entry&, temp_dir&) { t.have_screenshot = false; },
                   upload_texts::record_not_started}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadExchange, StaleClipperEventIsNotTheMovieClipsEnd) {
    video_entry& entry = recording("RIDE.TRM");
    listener_.deliver = nullptr; // the test hands the events over itself
    std::vector<clip_status_copy> posted;
    listener_.deliver = [&](const clip_status_copy& c) { posted.push_back(c); };
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(mailbox_.run_until([&] { return posted.size() == 2; }));
    ASSERT_EQ(upload_->step(), UPLOAD_STEP_CLIP);
    const uint64_t current = upload_->current_clipper_serial();
    EXPECT_EQ(posted[1].clipper_serial, current);

    // An earlier clipper's last event (its track clip) and one with no
    // serial change nothing.
    clip_status_copy stale = posted[1];
    stale.clipper_serial = current - 1;
    EXPECT_FALSE(upload_->on_clip_status(stale));
    stale.clipper_serial = 0;
    EXPECT_FALSE(upload_->on_clip_status(stale));
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_CLIP);
    EXPECT_TRUE(listener_.progress.empty());

    EXPECT_TRUE(upload_->on_clip_status(posted[0]));
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_CLIP);
    EXPECT_TRUE(upload_->on_clip_status(posted[1]));
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_RECORD);
    EXPECT_EQ(listener_.progress.size(), 2u);
    // A repeat of the last event once the clip is over is not acted on.
    EXPECT_FALSE(upload_->on_clip_status(posted[1]));
    ASSERT_TRUE(run());
    EXPECT_TRUE(listener_.confirmed) << failure();
}

TEST_F(UploadExchange, RepliesOutsideTheExchangeAreIgnored) {
    video_entry& entry = recording("RIDE.TRM");
    // No upload running: a finished reply (a login's, say) is nobody's.
    upload_->on_reply("/nonexistent", 200, {"HTTP/1.1 200 OK\r\n"});
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_IDLE);
    EXPECT_TRUE(listener_.messages.empty());
    // Nor during the page's render step.
    upload_->set_step(UPLOAD_STEP_RENDER);
    upload_->on_reply("/nonexistent", 500, {});
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_RENDER);
    upload_->set_step(UPLOAD_STEP_IDLE);
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(run());
    EXPECT_TRUE(listener_.confirmed) << failure();
}

TEST_F(UploadExchange, ReplyOfAnEarlierRequestIsNotTaken) {
    video_entry& entry = recording("RIDE.TRM");
    ASSERT_TRUE(upload_->start(entry));
    const uint64_t key_request = transport_->request_serial();
    // A reply stamped with the request before the key's (a login's, still
    // on its way) changes nothing; the key's own reply goes on.
    upload_->on_reply("/nonexistent", 200, {"HTTP/1.1 200 OK\r\n"}, key_request - 1);
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_KEY);
    EXPECT_TRUE(listener_.messages.empty());
    ASSERT_TRUE(run());
    EXPECT_TRUE(listener_.confirmed) << failure();
}

TEST_F(UploadExchange, CancelDuringTheTrackUploadIsSilent) {
    ASSERT_TRUE(server_.control(R"({"faults":["step=gps,delay=3"]})"));
    video_entry& entry = recording("RIDE.TRM");
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(mailbox_.run_until([&] { return upload_->step() == UPLOAD_STEP_TRACK; }));
    upload_->cancel();
    EXPECT_EQ(upload_->step(), UPLOAD_STEP_IDLE);
    EXPECT_EQ(transport_->cancels, 1);
    expect_files_removed();
    // Nothing more arrives for the cancelled request.
    const int replies = transport_->replies();
    mailbox_.run_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(transport_->replies(), replies);
    EXPECT_TRUE(listener_.messages.empty());
    EXPECT_EQ(entry.share_to_community(), 1);
}

TEST_F(UploadExchange, SecondVideoGetsItsOwnRecord) {
    video_entry& entry = recording("RIDE.TRM");
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(run());
    ASSERT_TRUE(listener_.confirmed) << failure();
    const std::string first = upload_->record_address();

    listener_.ended = listener_.confirmed = false;
    entry.set_share_to_community(1);
    ASSERT_TRUE(server_.control(R"({"faults":["step=record,no-location"]})"));
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(run());
    // Without its own Location the second video fails instead of confirming
    // the first video's record again.
    EXPECT_EQ(failure(), upload_texts::no_record_headers);
    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["videos.1.stored"], "false");
    EXPECT_EQ(state["videos.0.confirmation.0.0"], "video[stored]");
    EXPECT_EQ(state.count("videos.0.confirmation.4.0"), 0u);
    EXPECT_EQ(first, state["videos.0.location"] + ".xml");
}

} // namespace

// ---------------------------------------------------------------------------
// The uploaded track with the overlay's offset: the fixes drawn over the clip

TEST(UploadPieces, ShiftedTrackRangeHeldWithinTheTrack) {
    struct {
        double first_ms, last_ms, offset_ms;
        int32_t rmc_count, first, last;
    } cases[] = {
        {10'000, 20'000, 0, 30, 11, 21},
        {10'000, 20'000, 3'000, 30, 8, 18},    // 7 to 17 s: seconds 7 to 17
        {10'000, 20'000, -2'500, 30, 13, 23},  // 12.5 to 22.5 s: 12.76, 22.96
        {10'000, 20'000, 15'000, 30, 1, 6},    // before the start: from the first
        {10'000, 20'000, -15'000, 30, 26, 30}, // past the end: to the last
        {10'000, 20'000, -60'000, 30, 30, 30}, // wholly past: the last alone
        {10'000, 20'000, 100, 30, 11, 21},     // 9.9 s is still second 10
        {10'000, 20'000, 300, 30, 10, 21},     // 9.7 s: second 9 (19.7 s: 20)
    };
    for (const auto& c : cases) {
        int32_t from = 0, to = 0;
        shifted_track_clip_range(c.first_ms, c.last_ms, c.offset_ms, c.rmc_count, &from, &to);
        EXPECT_EQ(from, c.first) << c.offset_ms;
        EXPECT_EQ(to, c.last) << c.offset_ms;
    }
}

struct offset_case {
    int32_t offset_tenths;
    int32_t first_rmc, last_rmc; // of the track drawn over the clip
};

class UploadOffset : public UploadExchange, public testing::WithParamInterface<offset_case> {};

TEST_P(UploadOffset, TheUploadedTrackIsTheOneDrawn) {
    // The stand-in clipper's clip runs from 10 s to 20 s; with the track
    // running later or earlier the service gets the seconds drawn over it.
    const offset_case& c = GetParam();
    video_entry& entry = recording("RIDE.TRM");
    overlay_options options;
    options.offset_tenths = c.offset_tenths;
    entry.set_overlay(options);
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(run());
    ASSERT_TRUE(listener_.confirmed) << failure();

    const std::string expected = dir_.file("expected.gps");
    {
        gps_clipper reference(dir_.file("RIDE.gps"), expected, true);
        ASSERT_EQ(reference.clip(c.first_rmc, c.last_rmc, true), 0);
    }
    std::map<std::string, std::string> state = inspect(server_);
    const std::string stored = state["videos.0.uploads.gps.path"];
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(temp_dir::read(stored), temp_dir::read(expected));
    // The figures are those of the fixes drawn.
    nmea_track::options o;
    o.seconds = 30;
    EXPECT_NEAR(entry.start_latitude(), nmea_track::fix_at(o, c.first_rmc - 1).latitude, 1e-4);
    EXPECT_NEAR(entry.end_latitude(), nmea_track::fix_at(o, c.last_rmc - 1).latitude, 1e-4);
    // The movie itself is sent as it is.
    EXPECT_EQ(state["videos.0.uploads.video.size"],
              std::to_string(std::string("movie bytes of RIDE.TRM").size()));
    expect_files_removed();
}

INSTANTIATE_TEST_SUITE_P(Offsets, UploadOffset,
                         testing::Values(offset_case{0, 11, 21}, offset_case{30, 8, 18},
                                         offset_case{-25, 13, 23}, offset_case{-150, 26, 30},
                                         offset_case{150, 1, 6}));

class UploadQuickTimeOffset : public UploadExchange,
                              public testing::WithParamInterface<offset_case> {};

TEST_P(UploadQuickTimeOffset, TheUploadedTrackIsTheOneDrawn) {
    // A real QuickTime recording (its data track a sample a second) and the
    // same ride as a track file, whose seconds are the samples' texts.
    const offset_case& c = GetParam();
    video_entry& entry = recording("RIDE.MOV");
    ASSERT_TRUE(media_test::make_recording(entry.movie_path(), 30));
    ASSERT_TRUE(media_test::make_recording(dir_.file("same.trm"), 30));
    tools_.quicktime_track = "the movie clipper's own track\r\n";
    overlay_options options;
    options.offset_tenths = c.offset_tenths;
    entry.set_overlay(options);
    ASSERT_TRUE(upload_->start(entry));
    ASSERT_TRUE(run());
    ASSERT_TRUE(listener_.confirmed) << failure();

    // Samples first_rmc - 1 to last_rmc - 1, one after the other.
    track_second_texts seconds;
    ASSERT_TRUE(
        read_track_seconds(dir_.file("same.gps"), c.first_rmc - 1, c.last_rmc - 1, &seconds));
    std::string expected;
    for (const std::string& t : seconds.texts)
        expected += t;
    ASSERT_EQ(seconds.texts.size(), size_t(c.last_rmc - c.first_rmc + 1));
    std::map<std::string, std::string> state = inspect(server_);
    const std::string stored = state["videos.0.uploads.gps.path"];
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(temp_dir::read(stored), expected);
    // The figures are those of the samples drawn.
    zgps_parser p;
    zgps_init(&p);
    double first_latitude = 0;
    for (char ch : seconds.texts.front())
        if (zgps_feed(&p, ch) == 1 && zgps_parse(&p) == ZGPS_RMC && first_latitude == 0)
            first_latitude = p.rmc.latitude;
    char text[64];
    std::snprintf(text, sizeof text, "%f", first_latitude);
    for (int i = 0; i < 20; ++i)
        if (state["videos.0.fields." + std::to_string(i) + ".0"] == "video[start_lat]") {
            EXPECT_EQ(state["videos.0.fields." + std::to_string(i) + ".1"], text);
        }
    expect_files_removed();
}

INSTANTIATE_TEST_SUITE_P(Offsets, UploadQuickTimeOffset,
                         testing::Values(offset_case{30, 8, 18},    // 7 to 17 s
                                         offset_case{-25, 13, 23},  // 12.5 to 22.5 s
                                         offset_case{-200, 30, 30}, // past the end
                                         offset_case{150, 1, 6}));  // before the start

namespace {

// A phone's GPX of the ride, lined up and written as the studio does; the
// recording's own track (a "trm" has one beside it) is not what is sent,
// nor is a QuickTime movie's data track.
class ImportedTrackUpload : public UploadExchange,
                            public testing::WithParamInterface<const char*> {};

} // namespace

TEST_P(ImportedTrackUpload, SendsTheImportedTrackInTheCamerasForm) {
    constexpr int64_t t0 = 1716024600;
    std::string gpx = "<gpx version=\"1.1\"><trk><trkseg>";
    for (int i = 0; i < 30; ++i) {
        char point[200];
        const std::time_t t = static_cast<std::time_t>(t0 + i);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::snprintf(
            point, sizeof point,
            "<trkpt lat=\"%.6f\" lon=\"-3.2\"><ele>%d</ele><time>%04d-%02d-%02dT%02d:%02d:"
            "%02dZ</time></trkpt>",
            55.9 + i * 0.0001, 100 + i, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min, tm.tm_sec);
        gpx += point;
    }
    gpx += "</trkseg></trk></gpx>";
    const track_read read = parse_gpx(gpx.data(), gpx.size());
    aligned_track aligned;
    std::string problem;
    ASSERT_TRUE(align_track(read.fixes, t0, 30, &aligned, &problem)) << problem;
    {
        video_entry& entry = recording(GetParam());
        imported_track_files files;
        files.source = dir_.write("phone.gpx", gpx);
        files.logged = dir_.write("phone-track.gps", camera_nmea_text(aligned));
        files.overlay = dir_.write("phone-overlay.gps", camera_nmea_text(aligned));
        entry.set_imported_track(files);
        ASSERT_TRUE(upload_->start(entry));
        ASSERT_TRUE(run());
        ASSERT_TRUE(listener_.confirmed) << failure();
        std::map<std::string, std::string> state = inspect(server_);
        const std::string uploaded = temp_dir::read(state["videos.0.uploads.gps.path"]);
        // The cut's seconds 10 to 20 of the phone's track, each an RMC and a
        // GGA with right checksums, as the camera's parser reads them.
        zgps_parser p;
        zgps_init(&p);
        int rmc = 0, gga = 0;
        for (char c : uploaded) {
            if (zgps_feed(&p, c) != 1)
                continue;
            const int32_t type = zgps_parse(&p);
            if (type == ZGPS_RMC) {
                EXPECT_EQ(gps_fix_seconds(p.rmc.time), t0 + 10 + rmc);
                EXPECT_NEAR(p.rmc.latitude, 55.9 + (10 + rmc) * 0.0001, 1e-6);
                EXPECT_NEAR(p.rmc.longitude, -3.2, 1e-6);
                ++rmc;
            } else if (type == ZGPS_GGA) {
                EXPECT_NEAR(p.gga.altitude, 110 + gga, 1e-6);
                ++gga;
            }
        }
        EXPECT_EQ(rmc, 11);
        EXPECT_EQ(gga, 11);
        size_t dollars = 0;
        for (char c : uploaded)
            dollars += c == '$';
        EXPECT_EQ(dollars, 22u) << "every sentence completes: none has a wrong checksum";
        // The figures sent are the phone's.
        EXPECT_NEAR(entry.start_latitude(), 55.901, 1e-6);
        EXPECT_NEAR(entry.highest(), 120, 1e-6);
        expect_files_removed();
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, ImportedTrackUpload, testing::Values("RIDE.TRM", "RIDE.mov"));
