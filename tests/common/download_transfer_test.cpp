/*
 * Runs run_download against a local HTTP server and checks which events it sends and what it
 * leaves in the temporary folder. The call returns only when the transfer is over, so a test makes
 * it directly, or from a thread if it has to act meanwhile, and then looks at the events a
 * recording_listener has stored. The listener's stop flag is the way to end a transfer early. One
 * server serves the whole suite, so SetUp clears the faults left by the test before, and a test
 * then describes its files and faults through control(). The suffix test at the end needs no
 * server.
 */
#include "download_transfer.h"

#include "local_community_server.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The mutex guards the list of events, and the stop flag is atomic, because a download may run on
// another thread than the test that reads the one and sets the other.
class recording_listener : public download_listener {
public:
    void on_download_event(const download_event& event) override {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(event);
        // The stop is set from inside the event, so the download finds it the next time it asks.
        if (event.phase == DOWNLOAD_PROGRESS && stop_at_first_progress_)
            stop_ = true;
    }
    bool stop_requested() override { return stop_.load(); }

    // Returns a copy made under the lock. A test that wants a single event has to copy it out of
    // the result, as a reference into that temporary would not last beyond the statement.
    std::vector<download_event> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    std::atomic<bool> stop_{false};
    // Not atomic, so it has to be set before the download starts.
    bool stop_at_first_progress_ = false;

private:
    std::mutex mutex_;
    std::vector<download_event> events_;
};

class download_transfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        server_ = new local_community_server();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->running()) << server_->log();
        ASSERT_TRUE(server_->control(R"({"clear_faults": true})"));
    }

    // The server's address is plain HTTP, which a request has to allow explicitly. The folder is
    // the test's own, so temp_files sees just what its downloads leave.
    download_request request_for(const std::string& file) const {
        download_request r;
        r.address = server_->base() + "/files/" + file;
        r.allow_plain_http = true;
        r.temp_dir = dir_.path();
        return r;
    }

    // The files of the temporary folder.
    std::vector<std::string> temp_files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    static local_community_server* server_;
    temp_dir dir_;
};

local_community_server* download_transfer::server_ = nullptr;

TEST_F(download_transfer, writes_the_body_to_a_private_trdown_file_with_progress_every_5_percent) {
    ASSERT_TRUE(server_->control(R"({"files": {"fw.bin": {"seed": "fw", "length": 300000}}})"));
    // The body is fetched once without run_download, so there is an independent copy to compare
    // the file with.
    const std::string served = server_->request("GET", "/files/fw.bin");
    ASSERT_EQ(served.size(), 300000u);

    recording_listener listener;
    run_download(request_for("fw.bin"), listener);
    std::vector<download_event> events = listener.events();
    ASSERT_GE(events.size(), 2u);

    const download_event& done = events.back();
    EXPECT_EQ(done.phase, DOWNLOAD_FINISHED);
    EXPECT_EQ(done.written, 300000);
    EXPECT_EQ(done.total, 300000);
    const std::string name = std::filesystem::path(done.path).filename().string();
    EXPECT_EQ(name.rfind("trdown", 0), 0u) << name;
    EXPECT_EQ(std::filesystem::path(done.path).parent_path().string(), dir_.path());
    EXPECT_EQ(temp_dir::read(done.path), served);
    struct stat info {};
    ASSERT_EQ(::stat(done.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Every progress event knows the total; the percentage climbs by 5 or
    // more between two of them (the last steps may be too small to report).
    int64_t last_percent = 0;
    size_t progress_events = 0;
    // The last event is the finished one and is left out; the others must be progress.
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        const download_event& e = events[i];
        EXPECT_EQ(e.phase, DOWNLOAD_PROGRESS);
        EXPECT_EQ(e.total, 300000);
        EXPECT_EQ(e.path, done.path);
        // The division rounds down: 15000 of 300000 bytes give 5, but 14999 give 4. Multiplying
        // first keeps the fraction from being lost.
        int64_t percent = e.written * 100 / e.total;
        EXPECT_GE(percent, last_percent + 5);
        last_percent = percent;
        ++progress_events;
    }
    EXPECT_GE(last_percent, 95);
    EXPECT_GE(progress_events, 10u);
    // Steps of at least 5 between 0 and 100 allow 20 events at the most. There may be fewer, since
    // a large block can move the figure by more than 5 at once.
    EXPECT_LE(progress_events, 20u);
}

// Without an announced size the total is -1; with a wrong one it is the announced 64, though 16
// bytes came. Both end as finished, so a listener has to compare written with total itself to
// notice a short body.
TEST_F(download_transfer, a_missing_or_wrong_size_shows_in_the_finished_event) {
    ASSERT_TRUE(server_->control(R"({"files": {
        "nosize.bin": {"text": "0123456789abcdef", "size": "none"},
        "big.bin": {"text": "0123456789abcdef", "size": 64}}})"));
    {
        recording_listener listener;
        run_download(request_for("nosize.bin"), listener);
        ASSERT_FALSE(listener.events().empty());
        const download_event done = listener.events().back();
        EXPECT_EQ(done.phase, DOWNLOAD_FINISHED);
        EXPECT_EQ(done.total, -1);
        EXPECT_EQ(done.written, 16);
        EXPECT_EQ(listener.events().size(), 1u); // no total, no percentages
    }
    {
        recording_listener listener;
        run_download(request_for("big.bin"), listener);
        ASSERT_FALSE(listener.events().empty());
        const download_event done = listener.events().back();
        EXPECT_EQ(done.phase, DOWNLOAD_FINISHED);
        EXPECT_EQ(done.total, 64);
        EXPECT_EQ(done.written, 16);
    }
}

// Each row fails before a body can be taken, and the listener then gets one unopened event and
// nothing else. In the last row the client speaks TLS to a port that answers in plain HTTP.
TEST_F(download_transfer, no_usable_reply_is_reported_as_unopened_and_leaves_no_file) {
    struct case_t {
        std::string address;
        bool plain_http;
    };
    const std::vector<case_t> cases = {
        {server_->base() + "/files/not-there.bin", true}, // 404
        {server_->base() + "/files/trevalon.bin", false}, // plain HTTP refused
        {"http://127.0.0.1:" + std::to_string(local_community_server::unused_port()) + "/x", true},
        {"https://127.0.0.1:" + std::to_string(server_->port()) + "/files/trevalon.bin", false},
    };
    for (const case_t& c : cases) {
        download_request r = request_for("unused");
        r.address = c.address;
        r.allow_plain_http = c.plain_http;
        recording_listener listener;
        run_download(r, listener);
        std::vector<download_event> events = listener.events();
        ASSERT_EQ(events.size(), 1u) << c.address;
        EXPECT_EQ(events[0].phase, DOWNLOAD_UNOPENED) << c.address;
    }
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(download_transfer, redirections_keep_to_https_or_to_plain_http_on_this_machine) {
    ASSERT_TRUE(server_->control(R"({"files": {
        "moved.bin": {"text": "MOVED"}, "fw.bin": {"text": "FIRMWARE"}}})"));
    const std::string port = std::to_string(server_->port());
    struct case_t {
        std::string fault;
        bool reaches_target; // the plain-HTTP target is asked and its body taken
    };
    // The first two rows differ in form only, a full address and one relative to the server. The
    // last row leads back to the address that was asked, so the chain can end only through a limit
    // on the number of redirections.
    const case_t cases[] = {
        {"step=file,status=302,location=http://127.0.0.1:" + port + "/files/moved.bin", true},
        {"step=file,status=301,location=/files/moved.bin", true},
        // The same server, but under a name that is not this machine's: a
        // plain-HTTP package from another host could have been changed on
        // its way.
        {"step=file,status=302,location=http://[::ffff:127.0.0.1]:" + port + "/files/moved.bin",
         false},
        {"step=file,status=307,location=file:///etc/passwd", false},
        {"step=file,status=302,location=/files/fw.bin,times=0", false}, // a loop
    };
    for (const case_t& c : cases) {
        ASSERT_TRUE(server_->control(R"({"clear_faults": true, "faults": [")" + c.fault + "\"]}"));
        // Counts the requests for the target in the server's log. The log runs on from row to row,
        // so the figure means something only against the one taken before the download.
        const auto asked = [&] {
            const std::string log = server_->log();
            size_t count = 0;
            for (size_t at = log.find("GET /files/moved.bin"); at != std::string::npos;
                 at = log.find("GET /files/moved.bin", at + 1))
                ++count;
            return count;
        };
        const size_t before = asked();
        download_request r = request_for("fw.bin");
        recording_listener listener;
        run_download(r, listener);
        std::vector<download_event> events = listener.events();
        ASSERT_FALSE(events.empty()) << c.fault;
        if (c.reaches_target) {
            EXPECT_EQ(events.back().phase, DOWNLOAD_FINISHED) << c.fault;
            EXPECT_EQ(temp_dir::read(events.back().path), "MOVED") << c.fault;
            // A finished file is left to the caller. Without this removal the folder check below
            // would find it, in this row and in the later ones.
            std::filesystem::remove(events.back().path);
        } else {
            EXPECT_EQ(events.back().phase, DOWNLOAD_UNOPENED) << c.fault;
            EXPECT_EQ(asked(), before) << c.fault << ": no request went to the other host";
        }
        EXPECT_TRUE(temp_files().empty()) << c.fault;
    }
    // Where plain HTTP is not allowed at all, a redirection to it is not
    // followed either (to this machine or not).
    ASSERT_TRUE(server_->control(R"({"clear_faults": true})"));
    download_request r = request_for("fw.bin");
    r.allow_plain_http = false;
    recording_listener listener;
    run_download(r, listener);
    ASSERT_EQ(listener.events().size(), 1u);
    EXPECT_EQ(listener.events()[0].phase, DOWNLOAD_UNOPENED);
}

// The server holds its reply back for 20 s, so a return within 5 s can come only from the stop.
// run_download blocks its caller, so it needs a thread of its own here.
TEST_F(download_transfer, a_stop_while_waiting_for_data_is_noticed_at_once) {
    ASSERT_TRUE(server_->control(R"({"faults": ["step=file,delay=20"]})"));
    recording_listener listener;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        run_download(request_for("trevalon.bin"), listener);
        returned = true;
    });
    // The pause lets the request get under way, and the check after it shows that the download is
    // still waiting when the stop is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned.load());
    const auto asked = std::chrono::steady_clock::now();
    listener.stop_ = true;
    // The thread uses the listener and the flag by reference, so it has to end before they do.
    worker.join();
    // Well before the server's reply would come.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    // A stop is not reported as a failure: there is no event at all, not even an unopened one.
    EXPECT_TRUE(listener.events().empty());
    EXPECT_TRUE(temp_files().empty());
}

// 200000 bytes at 100000 a second take about 2 s, so the first progress event comes long before
// the end. The stop set in that event has to take effect before a second one is sent, and the
// partial file is removed.
TEST_F(download_transfer, a_stop_during_the_body_ends_it_without_a_finished_event) {
    ASSERT_TRUE(server_->control(R"({"files": {"slow.bin": {"length": 200000}},
        "faults": ["step=file,rate=100000"]})"));
    recording_listener listener;
    listener.stop_at_first_progress_ = true;
    run_download(request_for("slow.bin"), listener);
    std::vector<download_event> events = listener.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, DOWNLOAD_PROGRESS);
    EXPECT_LT(events[0].written, 200000);
    EXPECT_TRUE(temp_files().empty());
}

TEST(download_name_suffix, keeps_a_short_extension_of_the_last_segment) {
    struct case_t {
        const char* address;
        const char* suffix;
    };
    // The query and the fragment are cut off first, and then the text after the last dot counts,
    // so "studio.tar.gz?sig=1" gives ".gz". The dot has to be in a path segment: a bare host does
    // not give ".org". A leading dot, a character such as '$' or a long ending gives no suffix.
    const case_t cases[] = {
        {"https://example.org/pkg/trevalon-studio_3.23.0_amd64.deb", ".deb"},
        {"https://example.org/pkg/studio.tar.gz?sig=1", ".gz"},
        {"https://example.org/trevalon.bin#x", ".bin"},
        {"https://example.org/download", ""},
        {"https://example.org", ""},
        {"https://example.org/.hidden", ""},
        {"https://example.org/a.b$c", ""},
        {"https://example.org/file.toolongext", ""},
        {"", ""},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(download_name_suffix(c.address), c.suffix) << c.address;
}

} // namespace
