/*
 * Runs a curl_engine against a local HTTP server and checks what its transfers report: events,
 * status fields, reply files, cookies, credentials, forms and limits. A start returns before the
 * transfer is over, so a test polls the atomic counters that event_counter fills from the engine's
 * events, and reads transfer_status() once the finished count has risen. The fixture's run_get
 * does this start, wait and read for a plain GET; tests with another kind of start use
 * wait_finished or wait_until themselves. The counts run on through a test, so a later wait has to
 * compare with the count taken before its own start.
 */
#include "curl_engine.h"
#include "local_community_server.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// Counts the engine's events; read by the test thread.
class event_counter : public curl_transfer_event_handler {
public:
    // Without an engine the handler only counts, and first_upload_total keeps its -1.
    explicit event_counter(const curl_engine* engine = nullptr) : engine_(engine) {}

    // Phase 1 counts as progress, phase 0 as finished and the rest as other. The upload total is
    // stored before a counter rises, so a test that has seen the count move can also rely on the
    // total taken at the first event.
    void on_transfer_event(const curl_transfer_event* event) override {
        EXPECT_EQ(event->kind, 0);
        // Handlers may read the status (they run on the worker thread).
        if (engine_ && first_upload_total.load() < 0)
            first_upload_total.store(engine_->transfer_status().upload_total);
        if (event->phase == 1)
            progress.fetch_add(1);
        else if (event->phase == 0)
            finished.fetch_add(1);
        else
            other.fetch_add(1);
    }
    std::atomic<int> progress{0};
    std::atomic<int> finished{0};
    std::atomic<int> other{0};
    // -1 means not taken yet. Zero could not serve for that, as the upload of an empty file has a
    // total of 0.
    std::atomic<double> first_upload_total{-1};

private:
    // Borrowed, not owned, and null when the test does not ask for the upload total.
    const curl_engine* engine_;
};

// Polls the condition every 5 ms and gives false once the time is up. The condition is tested
// before the clock, so one that already holds succeeds whatever the timeout. The steady clock
// keeps a change of the system time from shortening or stretching the wait.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Lines of an /_echo reply that start with the prefix.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // rfind with position 0 can match only at the start of the line. getline drops the newline,
    // and the matching lines keep the order they have in the reply.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// Gives the rest of the first line that starts with the key and a space; the space keeps a key
// from matching a longer one. For "method" and the line "method PUT", substr(7) leaves "PUT". A
// key that is not there gives "<missing>", which differs from the "-" that the tests expect for a
// header that was not sent.
std::string echo_value(const std::string& text, const std::string& key) {
    std::vector<std::string> found = lines_with(text, key + " ");
    return found.empty() ? "<missing>" : found.front().substr(key.size() + 1);
}

// The same length and seed give the same bytes in each run, as the standard fixes the sequence of
// mt19937. Any of the 256 byte values can occur, so a body cut at a zero byte or changed at its
// line ends would not compare equal.
std::string random_bytes(size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

class CurlEngine : public testing::Test {
protected:
    // The once flag keeps the setup to a single run even if the suite is set up again, as under
    // --gtest_repeat. curl_global_init comes first, before an engine can use curl from another
    // thread.
    static void SetUpTestSuite() {
        static std::once_flag once;
        std::call_once(once, [] {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            zuro_init();
            zuro_run();
        });
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(server.running()) << server.log();
        engine.transfer_events().add_handler(&events);
        std::string folder = server.data_dir() + "/files";
        std::filesystem::create_directories(folder);
        files = folder;
    }
    // The counter is destroyed before the engine, so it has to be taken off the engine's list
    // while both still exist.
    void TearDown() override { engine.transfer_events().remove_handler(&events); }

    // Starts nothing itself: waits for the finished event of a transfer the
    // test started, then for the expected count.
    bool wait_finished(int count = 1) {
        // The count is the total since the fixture was built, not the number of new events. After
        // one finished transfer a wait for 1 returns at once; the next one needs 2.
        return wait_until([&] { return events.finished.load() >= count; });
    }

    // Does one GET from start to end and returns the body read from the reply file. The count is
    // taken before the start, so a finished event that comes very soon is not missed. The checks
    // are not fatal: after a start that was refused, the wait still runs its full 30 seconds
    // before the caller goes on.
    std::string run_get(const std::string& address) {
        int before = events.finished.load();
        EXPECT_TRUE(engine.http_get(address));
        EXPECT_TRUE(wait_finished(before + 1));
        return local_community_server::read_file(engine.transfer_status().reply_path);
    }

    // The stream is a temporary that ends with its statement, so the file is flushed and closed
    // before the path is returned. A file of the same name is replaced.
    std::string write_file(const std::string& name, const std::string& bytes) {
        std::string path = files + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The order matters: members are destroyed from the last to the first, so the server outlives
    // the engine that talks to it, and the counter can take the address of an engine that is
    // already built.
    local_community_server server;
    curl_engine engine;
    event_counter events{&engine};
    std::string files;
};

// Nothing listens on the port, so no HTTP reply can come. The start still returns true; the
// failure shows only after the finished event, as code 0, no header lines and a reply that reads
// as empty.
TEST_F(CurlEngine, UnreachableAddressFinishesWithPhaseZeroAndCodeZero) {
    int port = local_community_server::unused_port();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(engine.http_get("http://127.0.0.1:" + std::to_string(port) + "/info"));
    ASSERT_TRUE(wait_finished());
    const transfer_status& status = engine.transfer_status();
    EXPECT_EQ(status.state, CURL_ENGINE_IDLE);
    EXPECT_EQ(status.response_code, 0);
    EXPECT_TRUE(status.header_lines.empty());
    EXPECT_EQ(local_community_server::read_file(status.reply_path), "");
    EXPECT_EQ(events.other.load(), 0);
}

TEST_F(CurlEngine, FinishedTransferKeepsHeaderLinesWithTheirEndsAndTheBodyInAWizFile) {
    std::string body = run_get(server.base() + "/info");
    const transfer_status& status = engine.transfer_status();
    EXPECT_EQ(status.response_code, 200);
    EXPECT_EQ(status.state, CURL_ENGINE_IDLE);
    EXPECT_EQ(status.reply_file, nullptr);
    EXPECT_EQ(body.rfind("<?xml", 0), 0u) << body;
    // The count covers the body alone, without the header lines.
    EXPECT_EQ(status.download_done, static_cast<double>(body.size()));

    const std::vector<std::string>& lines = status.header_lines;
    // The least a reply can have here is the status line, one header and the blank line that ends
    // them. The check is fatal because front() and back() must not be called on an empty list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(lines.back(), "\r\n");
    bool has_length = false;
    for (const std::string& line : lines) {
        EXPECT_GE(line.size(), 2u);
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << line;
        has_length |= line == "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    EXPECT_TRUE(has_length);

    std::filesystem::path path(status.reply_path);
    EXPECT_EQ(path.filename().string().rfind("wiz", 0), 0u) << path;
    struct stat info;
    ASSERT_EQ(::stat(status.reply_path.c_str(), &info), 0);
    // The mask keeps the nine permission bits; 0600 is reading and writing for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "reply bodies are private to the user";
}

// The reply file belongs to the engine, which keeps it after the end of the transfer and removes
// it when the next one starts. A caller that needs the body for longer has to copy it before that.
TEST_F(CurlEngine, ReplyPathStaysReadableUntilTheNextStartReplacesIt) {
    run_get(server.base() + "/info");
    std::string first = engine.transfer_status().reply_path;
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a few idle polls
    EXPECT_EQ(local_community_server::read_file(first).rfind("<?xml", 0), 0u);

    std::string second_body = run_get(server.base() + "/session/new.txt");
    std::string second = engine.transfer_status().reply_path;
    EXPECT_NE(second, first);
    EXPECT_FALSE(std::filesystem::exists(first)) << "the previous reply is gone";
    EXPECT_FALSE(second_body.empty());
    EXPECT_EQ(local_community_server::read_file(second), second_body);
}

// The inner scope ends the engine's life while its path is still at hand. The counter is declared
// after the engine and dies before it, so its handler is removed as the last step of the scope.
TEST_F(CurlEngine, DestroyingTheEngineRemovesTheLastReplyFile) {
    std::string path;
    {
        curl_engine local;
        event_counter counter;
        local.transfer_events().add_handler(&counter);
        ASSERT_TRUE(local.http_get(server.base() + "/info"));
        ASSERT_TRUE(wait_until([&] { return counter.finished.load() == 1; }));
        path = local.transfer_status().reply_path;
        EXPECT_TRUE(std::filesystem::exists(path));
        local.transfer_events().remove_handler(&counter);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CurlEngine, CancelledTransferFiresNoPhaseZeroAndTheNextStartsZeroed) {
    // A download trickled at 2 kB/s stays in progress until it is cancelled.
    ASSERT_TRUE(server.control(R"({"faults": ["step=file,rate=2000"]})"));
    ASSERT_TRUE(engine.http_get(server.base() + "/files/trevalon.bin"));
    // The cancel waits for some progress, so that it meets a transfer that is under way and not
    // one that has hardly begun.
    ASSERT_TRUE(wait_until([&] { return events.progress.load() >= 3; }));
    EXPECT_EQ(engine.transfer_status().state, CURL_ENGINE_BUSY);
    // The cancel is complete when it returns: the state is idle at once, while the header lines
    // received so far stay readable.
    EXPECT_TRUE(engine.cancel_transfer(false));
    EXPECT_EQ(engine.transfer_status().state, CURL_ENGINE_IDLE);
    EXPECT_FALSE(engine.transfer_status().header_lines.empty()) << "the reply had begun";
    // The count is read after the cancel has returned, so an event that was already being
    // delivered during the call does not fail the comparison below.
    int progress_after_cancel = events.progress.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // eight polls
    EXPECT_EQ(events.finished.load(), 0);
    EXPECT_EQ(events.progress.load(), progress_after_cancel);

    // The next start goes to a port without a listener, so no reply can fill the fields. The empty
    // list and the zeros can then come only from the reset at the start, not from new data.
    int port = local_community_server::unused_port();
    ASSERT_TRUE(engine.http_get("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(wait_finished());
    const transfer_status& status = engine.transfer_status();
    EXPECT_TRUE(status.header_lines.empty());
    EXPECT_EQ(status.download_done, 0);
    EXPECT_EQ(status.download_total, 0);
    EXPECT_EQ(status.response_code, 0);

    // The engine goes on working after a cancel.
    run_get(server.base() + "/info");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
}

// A cancel on an idle engine is no error, with or without renewal, and must not disturb the next
// start. The pause gives a stray event time to arrive before the counts are read.
TEST_F(CurlEngine, CancelWithNothingRunningSucceedsAndFiresNothing) {
    EXPECT_TRUE(engine.cancel_transfer(false));
    EXPECT_TRUE(engine.cancel_transfer(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(events.finished.load() + events.progress.load(), 0);
    run_get(server.base() + "/info");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
}

TEST_F(CurlEngine, DevServerCredentialsGoToTheServiceHostOnly) {
    struct probe {
        std::string service;
        std::string address;
        bool carries;
    };
    // "dev.localhost" and "other-dev.localhost" reach the same local server.
    const std::string dev = server.base("dev.localhost");
    const std::string plain = server.base();
    // Each row gives the configured service address, the address asked, and whether the request
    // should carry the Authorization header. It goes out when the request is for the service's own
    // host and that host has the "dev." name. The last row repeats the first case after the
    // refusals, so a refusal must not stick.
    const probe probes[] = {
        {dev, dev + "/_echo", true},
        {dev, dev + "/_echo?again", true},
        {dev, server.base("other-dev.localhost") + "/_echo", false}, // a host a reply named
        {dev, plain + "/_echo?dev.example", false},                  // "dev." outside the host
        {dev,
         "http://dev.localhost:" + std::to_string(local_community_server::unused_port()) + "/_echo",
         false},                          // another port (and nothing listening)
        {plain, plain + "/_echo", false}, // a service host without "dev."
        {"", dev + "/_echo", false},      // no service address configured
        {dev, dev + "/_echo?last", true},
    };
    // The password part has a colon of its own; Basic authentication ends the user name at the
    // first one. The header expected below is the Base64 form of the whole string.
    engine.set_dev_server_credentials("tester:pa55:word");
    for (const probe& p : probes) {
        engine.set_service_address(p.service);
        std::string reply = run_get(p.address);
        // Where nothing listens there is no echo to read, so all that can be checked is that the
        // row was not one that should carry the header.
        if (engine.transfer_status().response_code == 0) {
            EXPECT_FALSE(p.carries) << p.address;
            continue;
        }
        EXPECT_EQ(echo_value(reply, "authorization"),
                  p.carries ? "Basic dGVzdGVyOnBhNTU6d29yZA==" : "-")
            << p.service << " -> " << p.address;
    }
    engine.set_dev_server_credentials("");
    engine.set_service_address(dev);
    EXPECT_EQ(echo_value(run_get(dev + "/_echo"), "authorization"), "-");
}

// An upload whose file cannot be read is refused at the start. The false is the whole report: no
// finished event follows, so a caller that waited for one would wait in vain. One missing file is
// enough to refuse a form whose other fields are fine.
TEST_F(CurlEngine, MissingUploadFileGivesFalseAndNoEvent) {
    EXPECT_FALSE(engine.http_put_file(server.base() + "/_echo", files + "/missing.trm"));
    EXPECT_FALSE(engine.http_put_file(server.base() + "/_echo", files)); // a folder
    http_form form;
    form.add_field("video[title]", "x");
    form.add_file("video[screenshot]", files + "/missing.png");
    EXPECT_FALSE(engine.http_post_form(server.base() + "/_echo", form));
    EXPECT_FALSE(engine.http_put_form(server.base() + "/_echo", form));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.finished.load() + events.progress.load(), 0);
    // Only busy is ruled out; the test does not fix which resting state an engine shows before its
    // first transfer.
    EXPECT_NE(engine.transfer_status().state, CURL_ENGINE_BUSY);
    // Nothing is left half-started.
    run_get(server.base() + "/info");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
}

// /_echo gives back the Cookie header of the request, so the checks read what the engine really
// sent. The cookie is taken, kept through cancel_transfer(false), lost through
// cancel_transfer(true) and then taken anew.
TEST_F(CurlEngine, CookiesPersistAcrossTransfersAndARenewalDropsThem) {
    // Cookies are taken from any transfer, not only the handle's first.
    run_get(server.base() + "/info");
    run_get(server.base() + "/session/new.txt");
    bool set_cookie = false;
    // The |= keeps a hit from an earlier line when the later lines do not match.
    for (const std::string& line : engine.transfer_status().header_lines)
        set_cookie |= line.rfind("Set-Cookie: _trevalon_session=", 0) == 0;
    ASSERT_TRUE(set_cookie);

    EXPECT_NE(echo_value(run_get(server.base() + "/_echo"), "cookie").find("_trevalon_session="),
              std::string::npos);
    EXPECT_TRUE(engine.cancel_transfer(false));
    EXPECT_NE(echo_value(run_get(server.base() + "/_echo"), "cookie").find("_trevalon_session="),
              std::string::npos)
        << "a cancel without renewal keeps the cookies";
    EXPECT_TRUE(engine.cancel_transfer(true));
    EXPECT_EQ(echo_value(run_get(server.base() + "/_echo"), "cookie"), "-");
    // The renewed handle keeps cookies again.
    run_get(server.base() + "/session/new.txt");
    EXPECT_NE(echo_value(run_get(server.base() + "/_echo"), "cookie").find("_trevalon_session="),
              std::string::npos);
}

// One form object serves both the POST and the PUT and has to arrive with the same parts each
// time, so a start must not use it up.
TEST_F(CurlEngine, FormsArriveWithTheirPartsInOrderAndExactNames) {
    std::string png = random_bytes(70000, 7);
    std::string png_path = write_file("trwiz1234.png", png);
    http_form form;
    form.add_field("video[identifier]", "42");
    form.add_field("video[title]", "Ridge run \xc3\xa5");
    form.add_field("video[description]", "");
    form.add_file("video[screenshot]", png_path);
    form.add_field("video[skin_name]", "Classic");
    form.add_field("portal", "trevalon");

    struct method_case {
        const char* method;
        bool (curl_engine::*start)(const std::string&, const http_form&);
    };
    for (method_case c : {method_case{"POST", &curl_engine::http_post_form},
                          method_case{"PUT", &curl_engine::http_put_form}}) {
        int before = events.finished.load();
        // The inner parentheses are needed because a call binds more tightly than the .* operator.
        ASSERT_TRUE((engine.*c.start)(server.base() + "/_echo?save=1", form));
        ASSERT_TRUE(wait_finished(before + 1));
        std::string reply = local_community_server::read_file(engine.transfer_status().reply_path);
        EXPECT_EQ(engine.transfer_status().response_code, 200);
        EXPECT_EQ(echo_value(reply, "method"), c.method);
        EXPECT_EQ(echo_value(reply, "content-type").rfind("multipart/form-data; boundary=", 0), 0u);
        // The prefix "f" catches both the "field" and the "file" lines, so the list holds the six
        // parts in the order in which the server saw them.
        std::vector<std::string> parts = lines_with(reply, "f");
        ASSERT_EQ(parts.size(), 6u) << reply;
        EXPECT_EQ(parts[0], "field video[identifier]=42");
        EXPECT_EQ(parts[1], "field video[title]=Ridge run \xc3\xa5");
        EXPECT_EQ(parts[2], "field video[description]=");
        // The part is sent under the last component of its path, not the full path. The comparison
        // stops after the size, and the place where the server saved the bytes is read from the
        // rest of the line below.
        EXPECT_EQ(parts[3].rfind("file video[screenshot] filename=trwiz1234.png "
                                 "content-type=image/png size=70000 ",
                                 0),
                  0u)
            << parts[3];
        EXPECT_EQ(parts[4], "field video[skin_name]=Classic");
        EXPECT_EQ(parts[5], "field portal=trevalon");
        // The 7 is the length of " saved=" with its leading space; what follows it is the path of
        // the server's copy.
        std::string saved = parts[3].substr(parts[3].find(" saved=") + 7);
        EXPECT_EQ(local_community_server::read_file(saved), png);
    }
}

TEST_F(CurlEngine, PutFileArrivesByteExactWithItsLengthAsUploadTotal) {
    // The lengths are an empty file, a single byte, and 3 MiB plus 17 bytes, which is 3145745 and
    // no round block size. The length is also the seed.
    for (size_t length : {size_t(0), size_t(1), size_t(3 * 1024 * 1024 + 17)}) {
        std::string bytes = random_bytes(length, static_cast<unsigned>(length));
        std::string path = write_file("clip.trm", bytes);
        int before = events.finished.load();
        // This has to come before the start: the counter takes a total only while the value is
        // negative, and would otherwise keep the one from the round before.
        events.first_upload_total.store(-1);
        ASSERT_TRUE(engine.http_put_file(server.base() + "/_echo?save=1", path));
        ASSERT_TRUE(wait_finished(before + 1));
        EXPECT_EQ(events.first_upload_total.load(), static_cast<double>(length))
            << "preset to the file's length from the first event on";
        const transfer_status& status = engine.transfer_status();
        EXPECT_EQ(status.response_code, 200);
        EXPECT_EQ(status.upload_total, static_cast<double>(length));
        EXPECT_EQ(status.upload_done, static_cast<double>(length));
        // Large bodies wait for the server's "100 Continue": the list still
        // opens with the final status line.
        ASSERT_FALSE(status.header_lines.empty());
        EXPECT_EQ(status.header_lines.front(), "HTTP/1.1 200 OK\r\n");
        EXPECT_EQ(status.header_lines.back(), "\r\n");
        std::string reply = local_community_server::read_file(status.reply_path);
        EXPECT_EQ(echo_value(reply, "method"), "PUT");
        EXPECT_EQ(echo_value(reply, "body-size"), std::to_string(length));
        EXPECT_EQ(local_community_server::read_file(echo_value(reply, "saved")), bytes);
    }
}

// The server holds its reply back for 0.4 s, so the progress events have to come while no data
// moves. About eight polls fit into that time; asking for two leaves room for a slow machine.
TEST_F(CurlEngine, ProgressEventsArriveWhileATransferRuns) {
    ASSERT_TRUE(server.control(R"({"faults": ["step=info,delay=0.4"]})"));
    run_get(server.base() + "/info");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
    EXPECT_GE(events.progress.load(), 2); // 400 ms at one poll per 50 ms
    EXPECT_EQ(events.finished.load(), 1);
}

// The delay of 0.6 s keeps the first transfer running while the other starts are tried.
TEST_F(CurlEngine, AStartWhileBusyIsRefusedAndLeavesTheRunningTransferAlone) {
    ASSERT_TRUE(server.control(R"({"faults": ["step=info,delay=0.6"]})"));
    EXPECT_FALSE(engine.busy());
    ASSERT_TRUE(engine.http_get(server.base() + "/info"));
    EXPECT_TRUE(engine.busy());
    // This is a copy, so it still holds the first path if a refused start should change the
    // status.
    const std::string running_reply = engine.transfer_status().reply_path;
    const std::string upload = write_file("clip.gps", "$GPRMC\r\n");
    http_form form;
    form.add_field("video[title]", "x");
    // Each of the four kinds of start has to refuse before it touches the status or the reply file
    // of the running transfer.
    EXPECT_FALSE(engine.http_get(server.base() + "/session/new.txt"));
    EXPECT_FALSE(engine.http_post_form(server.base() + "/_echo", form));
    EXPECT_FALSE(engine.http_put_form(server.base() + "/_echo", form));
    EXPECT_FALSE(engine.http_put_file(server.base() + "/_echo", upload));
    EXPECT_TRUE(engine.busy());
    EXPECT_EQ(engine.transfer_status().reply_path, running_reply);

    // The first transfer ends as if nothing had been asked meanwhile.
    ASSERT_TRUE(wait_finished());
    const transfer_status& status = engine.transfer_status();
    EXPECT_EQ(status.response_code, 200);
    EXPECT_EQ(status.reply_path, running_reply);
    EXPECT_EQ(local_community_server::read_file(running_reply).rfind("<?xml", 0), 0u);
    EXPECT_EQ(status.header_lines.front(), "HTTP/1.1 200 OK\r\n");
    EXPECT_FALSE(engine.busy());
    // A refused start that had been queued instead would run in this pause and show up as a second
    // finished event.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.finished.load(), 1) << "the refused starts fire nothing";

    // And the engine takes the next one.
    EXPECT_EQ(echo_value(run_get(server.base() + "/_echo"), "method"), "GET");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
}

TEST_F(CurlEngine, OnlyHttpAndHttpsAreSpoken) {
    // Files a reply could name instead of an upload or a page address.
    const std::string victim = write_file("settings.txt", "camera settings\n");
    const std::string secret = write_file("secret.txt", "not for the network\n");
    const std::string track = write_file("clip.gps", "$GPRMC,track\r\n");
    struct address_case {
        std::string address;
        bool put; // the track as the body of a PUT, else a GET
    };
    // A PUT to a file address would overwrite the victim, and a GET would copy the secret into the
    // reply. The upper-case row is there because schemes are matched without regard to case. The
    // ftp and dict rows name the server's own port, so an attempt would find a listener.
    const address_case cases[] = {
        {"file://" + victim, true},
        {"FILE://" + victim, true},
        {"file://" + secret, false},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/track.gps", true},
        {"dict://127.0.0.1:" + std::to_string(server.port()) + "/d:x", false},
    };
    for (const address_case& c : cases) {
        int before = events.finished.load();
        // The start accepts these addresses and returns true; the refusal comes with the finished
        // event, as curl's own result code.
        ASSERT_TRUE(c.put ? engine.http_put_file(c.address, track) : engine.http_get(c.address))
            << c.address;
        ASSERT_TRUE(wait_finished(before + 1)) << c.address;
        const transfer_status& status = engine.transfer_status();
        EXPECT_EQ(status.response_code, 0) << c.address;
        EXPECT_EQ(status.transfer_result, CURLE_UNSUPPORTED_PROTOCOL) << c.address;
        EXPECT_EQ(local_community_server::read_file(status.reply_path), "") << c.address;
    }
    EXPECT_EQ(local_community_server::read_file(victim), "camera settings\n");
    EXPECT_EQ(local_community_server::read_file(secret), "not for the network\n");
    EXPECT_EQ(server.log().find("track.gps"), std::string::npos) << "no request reached the server";
    // HTTP itself still is.
    run_get(server.base() + "/info");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
    EXPECT_EQ(engine.transfer_status().transfer_result, CURLE_OK);
}

TEST_F(CurlEngine, AServiceThatStopsAnsweringIsGivenUpAfterTheTimeLimit) {
    EXPECT_EQ(engine.time_limit(), curl_engine::default_time_limit_s);
    engine.set_time_limit(1);
    const std::string body = write_file("clip.trm", random_bytes(4096, 3));
    // The rows stall at three points: before any reply, after an upload has been sent, and in the
    // middle of a body.
    struct stall_case {
        const char* fault;
        std::string path;
        bool put;
    };
    // Each fault would hold the exchange for far longer than the wait below.
    const stall_case cases[] = {
        {"step=info,delay=60", "/info", false},                     // never answers
        {"path=/stalled-upload,delay=60", "/stalled-upload", true}, // the body sent, no answer
        {"step=file,rate=0.2", "/files/fw.bin", false}, // "200 OK", then a byte every 5 s
    };
    ASSERT_TRUE(server.control(R"({"files": {"fw.bin": {"length": 64}}})"));
    for (const stall_case& c : cases) {
        ASSERT_TRUE(server.control(std::string(R"({"faults": [")") + c.fault + "\"]}"));
        int before = events.finished.load();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.put ? engine.http_put_file(server.base() + c.path, body)
                          : engine.http_get(server.base() + c.path));
        // The 15 s are well below what the faults would take: 60 s for the delays, and 64 bytes at
        // 0.2 bytes a second make 320 s.
        ASSERT_TRUE(wait_until([&] { return events.finished.load() > before; }, 15000)) << c.fault;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The lower bound tells a transfer that ran into the limit of 1 s from one that failed at
        // once.
        EXPECT_GE(seconds, 0.9) << c.fault;
        const transfer_status& status = engine.transfer_status();
        // The last row had already received "200 OK", and still ends with code 0. A status code
        // alone is therefore not kept for a reply that did not arrive whole.
        EXPECT_EQ(status.response_code, 0) << c.fault << ": a reply cut short is no reply";
        EXPECT_EQ(status.transfer_result, CURLE_OPERATION_TIMEDOUT) << c.fault;
    }
    // The limit is for stalls, not for slow but moving transfers.
    ASSERT_TRUE(server.control(R"({"faults": ["step=file,rate=40"]})"));
    // 64 bytes at 40 a second take about 1.6 s, which is longer than the limit of 1 s, yet the
    // transfer has to succeed because bytes keep coming.
    run_get(server.base() + "/files/fw.bin");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
    EXPECT_EQ(engine.transfer_status().download_done, 64);
}

TEST_F(CurlEngine, AReplyLongerThanAnyOfTheServicesEndsWithCodeZeroAndLeavesTheEngineUsable) {
    // A server that sends without end (here: one byte more than allowed)
    // would otherwise hold the step and fill the temporary folder.
    const int64_t limit = curl_engine::reply_max_bytes;
    // One file is a byte over the limit and the other exactly on it, so the two fix the limit as
    // inclusive: that many bytes pass, one more fails.
    ASSERT_TRUE(server.control(R"({"files": {"endless.bin": {"length": )" +
                               std::to_string(limit + 1) + R"(}, "most.bin": {"length": )" +
                               std::to_string(limit) + "}}}"));
    run_get(server.base() + "/files/endless.bin");
    const transfer_status& status = engine.transfer_status();
    EXPECT_EQ(status.response_code, 0) << "a reply cut short is no reply";
    // curl gives this result when the receiver of the body does not accept the data handed to it.
    EXPECT_EQ(status.transfer_result, CURLE_WRITE_ERROR);
    EXPECT_LE(std::filesystem::file_size(status.reply_path), uint64_t(limit));
    EXPECT_FALSE(engine.busy());

    run_get(server.base() + "/files/most.bin");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
    EXPECT_EQ(std::filesystem::file_size(engine.transfer_status().reply_path), uint64_t(limit));
    run_get(server.base() + "/info");
    EXPECT_EQ(engine.transfer_status().response_code, 200);
}

} // namespace

namespace {

// The tests below do not use the CurlEngine fixture, so they have to call this themselves before
// their first engine.
void open_gate_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        zuro_init();
        zuro_run();
    });
}

// Sets an environment variable for one scope.
class scoped_env {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be good afterwards. had_ tells a variable that was not set from one that was
    // set to nothing.
    scoped_env(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~scoped_env() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// mkdtemp writes the final name over the six X's, which is why it gets the string's own buffer. A
// TMPDIR that is unset or empty gives /tmp, and a failure gives an empty string that the caller
// has to check.
std::string make_temp_dir() {
    const char* root = std::getenv("TMPDIR");
    std::string dir = std::string(root && *root ? root : "/tmp") + "/engine-XXXXXX";
    return ::mkdtemp(dir.data()) ? dir : std::string();
}

} // namespace

TEST(CurlEngineTemporaryFolder, MissingFolderIsCreatedWithItsParents) {
    open_gate_once();
    std::string root = make_temp_dir();
    ASSERT_FALSE(root.empty());
    std::string folder = root + "/a/b/c";
    {
        // Declared before the engine, so TMPDIR gets its old value back only after the engine is
        // gone.
        scoped_env tmpdir("TMPDIR", folder);
        curl_engine engine;
        event_counter events;
        engine.transfer_events().add_handler(&events);
        int port = local_community_server::unused_port();
        ASSERT_TRUE(engine.http_get("http://127.0.0.1:" + std::to_string(port) + "/"));
        // A transfer that gets no reply is enough here, because the reply path is set for it too.
        ASSERT_TRUE(wait_until([&] { return events.finished.load() == 1; }));
        EXPECT_EQ(std::filesystem::path(engine.transfer_status().reply_path).parent_path(),
                  std::filesystem::path(folder));
        engine.transfer_events().remove_handler(&events);
    }
    // The engine removes its reply file but leaves the folders it made, so the test clears them
    // away itself.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(root);
}

TEST(CurlEngineTemporaryFolderDeathTest, FolderThatCannotBeCreatedIsFatal) {
    // In this style the child starts the test program afresh instead of going on from a bare fork,
    // which matters in a process that may already have other threads. The setenv in the block runs
    // in the child alone, so TMPDIR stays as it was here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A folder below a device file can never be made. (The child process
    // re-runs this test and dies: it must leave nothing behind.)
    EXPECT_DEATH(
        {
            ::setenv("TMPDIR", "/dev/null/wiz-folder", 1);
            curl_engine engine;
            engine.http_get("http://127.0.0.1:1/");
        },
        "Exception 3 occurred at curl_engine:700");
}
