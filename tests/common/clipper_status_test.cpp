/*
 * Checks that a status source calls its handlers in the order they were added, and that a new
 * summary is all zero bytes. The recorders append their letters to one shared log, so its text
 * after a fire shows who was called and in what order.
 */
#include "clipper_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class recorder : public clipper_status_event_handler {
public:
    recorder(std::string* log, char name) : log_(log), name_(name) {}
    void on_clipper_status(const clipper_status_event* e) override {
        *log_ += name_;
        last = *e;
        // The event carries only a pointer, so the figures are copied here; without a summary the
        // earlier copy stays.
        if (e->summary) {
            std::memcpy(&summary, e->summary, sizeof summary);
        }
    }
    clipper_status_event last;
    clip_summary summary;

private:
    std::string* log_;
    char name_;
};

} // namespace

TEST(ClipperStatusEvents, FireCallsHandlersInRegistrationOrder) {
    clipper_status_source source;
    std::string log;
    recorder a(&log, 'a'), b(&log, 'b'), c(&log, 'c');
    source.add_handler(&a);
    source.add_handler(&b);
    source.add_handler(&c);
    source.add_handler(&b); // already registered: stays where it is
    source.add_handler(nullptr);
    clip_summary s;
    s.highest_speed = 12.5;
    clipper_status_event e;
    e.position = 1000;
    e.total = 5000;
    e.summary = &s;
    source.fire(&e);
    EXPECT_EQ(log, "abc");
    EXPECT_EQ(c.last.position, 1000);
    EXPECT_EQ(c.last.total, 5000);
    EXPECT_EQ(c.summary.highest_speed, 12.5);

    // Removing the first leaves the others registered and in order.
    source.remove_handler(&a);
    source.remove_handler(nullptr);
    log.clear();
    source.fire(&e);
    EXPECT_EQ(log, "bc");
    source.remove_handler(&c);
    source.remove_handler(&c); // not registered any more
    log.clear();
    source.fire(&e);
    EXPECT_EQ(log, "b");
    source.remove_handler(&b);
    EXPECT_FALSE(source.has_handlers());
    // The log is not cleared first: an unchanged "b" shows that this fire reached nobody.
    source.fire(&e);
    EXPECT_EQ(log, "b");
}

TEST(ClipperStatusEvents, SummaryStartsAtZero) {
    clip_summary s;
    const double zero[6] = {};
    // Compares raw bytes, so the summary must not be larger than these six doubles.
    EXPECT_EQ(std::memcmp(&s, zero, sizeof s), 0);
}
