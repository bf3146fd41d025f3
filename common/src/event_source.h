// event_source: the listener machinery shared by every producer of events
// (the transfer engine, the session, the media components).
//
// Threading and ownership:
// - A listener interface derives from event_handler_base (the link of an
//   intrusive list) and adds its handler operation and a virtual destructor.
//   The source never owns its listeners; a listener removes itself before it
//   is destroyed.
// - add_handler, remove_handler and fire each take the source's re-entrant
//   lock, so listeners may come and go on one thread while another fires.
//   fire calls the listeners synchronously, on the firing thread, with the
//   lock held: a listener must not block and must not wait for a thread that
//   is adding or removing listeners of the same source.
#pragma once

#include "zos/zos.h"

struct event_handler_base {
    event_handler_base* next_handler = nullptr;
};

template <class Handler, class Record, void (Handler::*Op)(const Record*)> class event_source {
public:
    event_source() { zos_lock_init(&lock_); }
    ~event_source() { zos_lock_destroy(&lock_); }
    event_source(const event_source&) = delete;
    event_source& operator=(const event_source&) = delete;

    // Appends the listener; null does nothing. A listener already registered
    // is not added twice (a second entry would cut the list into a loop).
    void add_handler(Handler* h) {
        if (!h)
            return;
        event_handler_base* link = static_cast<event_handler_base*>(h);
        zos_lock_guard guard(&lock_);
        event_handler_base** tail = &head_;
        while (*tail) {
            if (*tail == link)
                return;
            tail = &(*tail)->next_handler;
        }
        link->next_handler = nullptr;
        *tail = link;
    }

    // Unlinks the listener; null or an unknown listener does nothing.
    void remove_handler(Handler* h) {
        if (!h)
            return;
        event_handler_base* link = static_cast<event_handler_base*>(h);
        zos_lock_guard guard(&lock_);
        for (event_handler_base** p = &head_; *p; p = &(*p)->next_handler) {
            if (*p == link) {
                *p = link->next_handler;
                link->next_handler = nullptr;
                return;
            }
        }
    }

    // Calls every listener in registration order.
    void fire(const Record* r) {
        zos_lock_guard guard(&lock_);
        for (event_handler_base* link = head_; link;) {
            // Read the successor first so that a listener removing itself
            // from inside its handler does not end the walk early.
            event_handler_base* next = link->next_handler;
            (static_cast<Handler*>(link)->*Op)(r);
            link = next;
        }
    }

private:
    event_handler_base* head_ = nullptr;
    zos_lock lock_;
};
