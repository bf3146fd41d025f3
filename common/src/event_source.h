// Listener machinery of the media pipeline: an intrusive list of handlers per
// event source, fired synchronously on the producer's thread.
//
// Threading: add_handler, remove_handler and fire each take the source's lock,
// so handlers may be added or removed from any thread; remove_handler waits
// until a pass of fire that is in progress has ended. Handlers run on the
// thread that calls fire (the producer's) with the lock held, so a handler must
// not add or remove handlers of the same source from inside its operation.
//
// Ownership: the source does not own its handlers. A handler must be removed
// (or the source destroyed) before the handler is deleted. Each handler holds
// one link per listener interface, so it is registered with at most one source
// of each kind at a time.
#pragma once

#include "zos/zos.h"

// The link of the intrusive list. Every listener interface derives from it
// once, so a class implementing several interfaces holds one link for each.
struct event_handler_base {
    event_handler_base* next_handler = nullptr;
};

// Handler: the listener interface (derived from event_handler_base), Record:
// the event record, Op: the interface's handler operation.
template <class Handler, class Record, void (Handler::*Op)(const Record*)> class event_source {
public:
    event_source() { zos_lock_init(&lock_); }
    ~event_source() { zos_lock_destroy(&lock_); }
    event_source(const event_source&) = delete;
    event_source& operator=(const event_source&) = delete;

    // Appends the handler, so handlers are called in registration order. A
    // handler that is already registered stays where it is (linking it twice
    // would cut the list behind it).
    void add_handler(Handler* h) {
        if (!h)
            return;
        event_handler_base* link = link_of(h);
        zos_lock_guard guard(&lock_);
        event_handler_base** tail = &first_;
        for (; *tail; tail = &(*tail)->next_handler)
            if (*tail == link)
                return;
        link->next_handler = nullptr;
        *tail = link;
    }

    // Unlinks the handler if it is registered; null does nothing.
    void remove_handler(Handler* h) {
        if (!h)
            return;
        event_handler_base* link = link_of(h);
        zos_lock_guard guard(&lock_);
        for (event_handler_base** p = &first_; *p; p = &(*p)->next_handler) {
            if (*p == link) {
                *p = link->next_handler;
                link->next_handler = nullptr;
                return;
            }
        }
    }

    // Calls every registered handler in order on the calling thread and
    // returns how many were called (a producer handing over a frame deletes
    // it itself when nobody took it).
    int32_t fire(const Record* r) {
        zos_lock_guard guard(&lock_);
        int32_t called = 0;
        for (event_handler_base* link = first_; link; ++called) {
            // Read the successor first so that a handler that unlinks itself
            // (from another source's callback on this thread, the lock being
            // re-entrant) does not end the walk early.
            event_handler_base* next = link->next_handler;
            (static_cast<Handler*>(link)->*Op)(r);
            link = next;
        }
        return called;
    }

    // Whether any handler is registered (a producer may skip building a record
    // nobody receives).
    bool has_handlers() const {
        zos_lock_guard guard(&lock_);
        return first_ != nullptr;
    }

private:
    // The interface's own link, whatever else the concrete handler derives
    // from.
    static event_handler_base* link_of(Handler* h) { return static_cast<event_handler_base*>(h); }

    event_handler_base* first_ = nullptr;
    mutable zos_lock lock_;
};
