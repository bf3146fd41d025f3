// event_handler_base and event_source: the listener machinery between a
// producer and its consumers.
//
// Threading: add_handler, remove_handler and fire each take the source's
// re-entrant lock; fire holds it for the whole pass, so handlers run on the
// firing (producer) thread, one after the other in registration order, and
// remove_handler waits until a pass in progress has ended. A handler must not
// add or remove handlers of the same source from inside its operation.
// Ownership: the source does not own its handlers; a handler must be removed
// before it is destroyed. A source is a member of its producer.
#pragma once

#include "zos/zos.h"

// The link of the intrusive handler list. Every listener interface derives
// from it once and adds its handler operation and a virtual destructor.
struct event_handler_base {
    event_handler_base* next_handler = nullptr;
};

// Op is the interface's handler operation, e.g.
// event_source<clipper_status_event_handler, clipper_status_event,
//              &clipper_status_event_handler::on_clipper_status>.
template <class Handler, class Record, void (Handler::*Op)(const Record*)> class event_source {
public:
    event_source() { zos_lock_init(&lock_); }
    ~event_source() { zos_lock_destroy(&lock_); }
    event_source(const event_source&) = delete;
    event_source& operator=(const event_source&) = delete;

    // Appends the handler; one already registered stays where it is (its
    // single link cannot be in the list twice). Null does nothing.
    void add_handler(Handler* h) {
        if (!h) {
            return;
        }
        event_handler_base* link = h;
        zos_lock_guard guard(&lock_);
        event_handler_base** at = &first_;
        while (*at) {
            if (*at == link) {
                return;
            }
            at = &(*at)->next_handler;
        }
        link->next_handler = nullptr;
        *at = link;
    }

    // Unlinks the handler if it is registered; the others keep their order.
    // Null does nothing.
    void remove_handler(Handler* h) {
        if (!h) {
            return;
        }
        event_handler_base* link = h;
        zos_lock_guard guard(&lock_);
        for (event_handler_base** at = &first_; *at; at = &(*at)->next_handler) {
            if (*at == link) {
                *at = link->next_handler;
                link->next_handler = nullptr;
                return;
            }
        }
    }

    // Calls every registered handler with the record, in order, on the
    // calling thread; returns when all have returned.
    void fire(const Record* r) {
        zos_lock_guard guard(&lock_);
        for (event_handler_base* link = first_; link;) {
            event_handler_base* next = link->next_handler;
            (static_cast<Handler*>(link)->*Op)(r);
            link = next;
        }
    }

    bool empty() {
        zos_lock_guard guard(&lock_);
        return first_ == nullptr;
    }

private:
    event_handler_base* first_ = nullptr;
    zos_lock lock_;
};
