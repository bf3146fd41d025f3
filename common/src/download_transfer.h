// download_transfer: fetching an application package or a camera firmware
// into a temporary file, with progress, on the calling thread (the download
// worker's). It uses a libcurl handle of its own, never the session's engine,
// so a download and the service's exchanges do not share cookies or state.
//
// Threading: run_download blocks its thread until the download ends or the
// listener asks it to stop; the listener's operations are called on that
// thread. stop_requested() is polled at least every 10 ms while waiting for
// data and after every block written, so it must be cheap (an atomic).
// libcurl must have been initialised for the process.
// Ownership: the temporary file is left for the caller once a finished event
// names it; a cancelled or unopened download removes its file itself.
#pragma once

#include <cstdint>
#include <string>

enum : int32_t {
    DOWNLOAD_PROGRESS = 0, // another 5 percent (or more) written
    DOWNLOAD_FINISHED = 1, // the body ended, complete or not: compare written with total
    DOWNLOAD_UNOPENED = 2, // no usable reply: no connection, refused certificate, not 2xx
};

struct download_event {
    int32_t phase = DOWNLOAD_PROGRESS;
    std::string path; // the file being written
    int64_t written = 0;
    int64_t total = -1; // the size the server announced; -1 when it announced none
};

class download_listener {
public:
    virtual void on_download_event(const download_event& event) = 0;
    virtual bool stop_requested() = 0;
    virtual ~download_listener() = default;
};

struct download_request {
    std::string address;
    // Plain "http" is accepted only where the caller allows it (a service on
    // this machine), and then only to addresses on this machine, also for
    // every redirection; otherwise only HTTPS with a verified certificate.
    bool allow_plain_http = false;
    std::string temp_dir; // empty: temporary_folder()
    // Appended to the temporary file's name ("trdown" and six random
    // characters), so the desktop can tell a package's type by its name.
    std::string name_suffix;
};

// Bytes asked for per read of the reply body.
inline constexpr long download_block_bytes = 5120;
// Milliseconds between two looks at stop_requested() while no data comes.
inline constexpr long download_stop_poll_ms = 10;

// Runs the download to its end. Events: DOWNLOAD_PROGRESS whenever the
// percentage of the announced size has grown by 5 since the last report, then
// exactly one DOWNLOAD_FINISHED or DOWNLOAD_UNOPENED, unless the listener
// asked to stop (then nothing more, and the partial file is removed).
void run_download(const download_request& request, download_listener& listener);

// A name suffix taken from the address's last path segment (".deb" for
// ".../studio_3.23.0_amd64.deb"): a dot and 1 to 8 letters or digits, else
// empty.
std::string download_name_suffix(const std::string& address);
