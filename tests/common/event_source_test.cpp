/*
 * Registers recording handlers with event sources, fires events through them and checks who was
 * called, in what order and with what. Firing runs the handlers before it returns, so events can
 * live on the stack and results can be read straight afterwards. Sources keep plain pointers: a
 * handler must outlive its registration, and one test uses two threads to show that removal waits
 * for a running call. The last test pins the byte layout and the zero defaults of the event
 * records.
 */
#include "media_events.h"
#include "video_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records which handler saw which event, in order.
struct call_log {
    std::vector<std::string> calls;
};

// Handlers of one test share a log, which makes the order between them visible. The time is cut to
// an integer, so 7.9 would be logged as 7; the tests fire whole numbers.
class named_sync_handler : public sync_event_handler {
public:
    named_sync_handler(std::string name, call_log* log) : name_(std::move(name)), log_(log) {}
    void on_sync(const sync_event* e) override {
        log_->calls.push_back(name_ + ":" + std::to_string(static_cast<int>(e->time)));
    }

private:
    std::string name_;
    call_log* log_;
};

// A consumer of two kinds of event: one link per interface.
class av_consumer : public video_frame_event_handler, public audio_frame_event_handler {
public:
    void on_video_frame(const video_frame_event* e) override {
        ++video_calls;
        last_video = e->frame;
        // The consumer takes ownership, so a real frame may go to one such consumer only; two
        // would delete it twice. Deleting null does nothing, which lets the null test use two.
        // last_video is therefore good for comparing, not for reading through.
        delete e->frame;
    }
    void on_audio_frame(const audio_frame_event* e) override {
        ++audio_calls;
        delete e->frame;
    }
    int video_calls = 0;
    int audio_calls = 0;
    // Starts as an address no frame has, so that a received null differs from no call at all.
    const video_frame* last_video = reinterpret_cast<const video_frame*>(1);
};

void fire_sync(sync_event_source& source, double time) {
    sync_event e;
    e.time = time;
    source.fire(&e);
}

TEST(event_source, calls_handlers_in_registration_order) {
    call_log log;
    named_sync_handler a("a", &log), b("b", &log), c("c", &log);
    sync_event_source source;
    source.add_handler(&a);
    source.add_handler(&b);
    source.add_handler(&c);
    fire_sync(source, 1);
    fire_sync(source, 2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a:1", "b:1", "c:1", "a:2", "b:2", "c:2"}));
}

TEST(event_source, removal_keeps_the_others_in_order) {
    struct removal_case {
        const char* name;
        std::vector<int> remove; // indexes into {a, b, c}
        std::vector<std::string> expected;
    };
    // "all" takes the middle, then the head, then the last one left, ending with an empty list.
    // "twice" removes the same handler again, which must not cost a neighbour its place.
    const std::vector<removal_case> cases = {
        {"first", {0}, {"b:0", "c:0"}},    {"middle", {1}, {"a:0", "c:0"}},
        {"last", {2}, {"a:0", "b:0"}},     {"all", {1, 0, 2}, {}},
        {"twice", {0, 0}, {"b:0", "c:0"}},
    };
    for (const removal_case& rc : cases) {
        SCOPED_TRACE(rc.name);
        call_log log;
        // A plain array keeps the handlers at fixed addresses while the source points to them.
        named_sync_handler h[3] = {{"a", &log}, {"b", &log}, {"c", &log}};
        sync_event_source source;
        for (auto& handler : h)
            source.add_handler(&handler);
        for (int i : rc.remove)
            source.remove_handler(&h[i]);
        fire_sync(source, 0);
        EXPECT_EQ(log.calls, rc.expected);
    }
}

TEST(event_source, ignores_null_unknown_and_repeated_handlers) {
    call_log log;
    // stranger is never added; a wrong call to it would show up as "x:7".
    named_sync_handler a("a", &log), b("b", &log), stranger("x", &log);
    sync_event_source source;
    source.add_handler(&a);
    source.add_handler(&b);
    source.add_handler(&a); // already registered: stays first, called once
    source.add_handler(nullptr);
    source.remove_handler(nullptr);
    source.remove_handler(&stranger);
    fire_sync(source, 7);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a:7", "b:7"}));

    // A removed handler can be registered again, now at the end.
    source.remove_handler(&a);
    source.add_handler(&a);
    log.calls.clear();
    fire_sync(source, 8);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"b:8", "a:8"}));
}

TEST(event_source, null_frame_reaches_every_consumer) {
    av_consumer first, second;
    video_frame_event_source video;
    video.add_handler(&first);
    video.add_handler(&second);
    // A default event already carries a null frame, the mark for the end of the movie.
    video_frame_event end_of_movie;
    ASSERT_EQ(end_of_movie.frame, nullptr);
    EXPECT_EQ(end_of_movie.kind, 0);
    video.fire(&end_of_movie);
    EXPECT_EQ(first.video_calls, 1);
    EXPECT_EQ(second.video_calls, 1);
    EXPECT_EQ(first.last_video, nullptr);
    EXPECT_EQ(second.last_video, nullptr);
}

// Each add_handler call converts the consumer to a different base class, so the two registrations
// are independent links.
TEST(event_source, one_handler_in_sources_of_two_kinds) {
    av_consumer consumer;
    video_frame_event_source video;
    audio_frame_event_source audio;
    video.add_handler(&consumer);
    audio.add_handler(&consumer);

    audio_frame_event ae;
    ae.frame = new audio_frame(40, 2);
    audio.fire(&ae);
    video_frame_event ve;
    ve.frame = new video_frame(16, 16, 40, 2);
    video.fire(&ve);
    EXPECT_EQ(consumer.audio_calls, 1);
    EXPECT_EQ(consumer.video_calls, 1);

    // Leaving one source does not touch the link of the other.
    video.remove_handler(&consumer);
    // The first audio frame was deleted by the consumer, so the event needs a new one before it is
    // fired again.
    ae.frame = new audio_frame(80, 4);
    audio.fire(&ae);
    // Nobody is registered for video any more and a real frame would leak, so a null one is fired.
    video_frame_event end;
    video.fire(&end);
    EXPECT_EQ(consumer.audio_calls, 2);
    EXPECT_EQ(consumer.video_calls, 1);
}

// A handler that blocks inside fire until released.
class blocking_handler : public gps_event_handler {
public:
    void on_gps(const gps_event*) override {
        // Tells the test that fire is now inside the handler; release later lets it return.
        entered.store(true);
        while (!release.load())
            std::this_thread::yield();
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
};

// This is what makes destroying a handler after remove_handler possible: once that call has
// returned, no pass is still using the handler.
TEST(event_source, remove_waits_for_a_pass_in_progress) {
    blocking_handler handler;
    gps_event_source source;
    source.add_handler(&handler);
    std::thread producer([&] {
        gps_event e;
        source.fire(&e);
    });
    // The remover may start only once the handler is running. Otherwise it could take the handler
    // out before fire reaches it, and nothing would be left to wait for.
    while (!handler.entered.load())
        std::this_thread::yield();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        source.remove_handler(&handler);
        removed.store(true);
    });
    // However long we wait, the remover cannot pass the lock that the firing
    // thread holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load());
    // Must come before the joins: both threads are stuck until the handler returns.
    handler.release.store(true);
    producer.join();
    remover.join();
    EXPECT_TRUE(removed.load());
    EXPECT_FALSE(source.has_handlers());
}

TEST(media_events, records_begin_with_a_zero_kind_byte) {
    EXPECT_EQ(offsetof(video_frame_event, kind), 0u);
    EXPECT_EQ(offsetof(av_packet_event, kind), 0u);
    EXPECT_EQ(offsetof(movie_status_event, kind), 0u);
    EXPECT_EQ(offsetof(movie_status_event, reserved), 1u);
    EXPECT_EQ(sizeof(gps_event::text), 512u);
    movie_status_event status;
    metadata_event meta;
    sync_event sync;
    EXPECT_EQ(status.kind, 0);
    EXPECT_EQ(status.reserved, 0);
    EXPECT_EQ(meta.kind, 0);
    EXPECT_EQ(sync.kind, 0);
}

} // namespace
