// curl_engine: every HTTP exchange of the studio with the community service,
// one transfer at a time, on libcurl's multi interface driven by a worker
// thread named "curl".
//
// Threading and ownership:
// - Exactly one engine exists; the session creates, owns and deletes it. The
//   engine owns its libcurl handles, its worker thread, the reply file of the
//   current or last transfer and the upload file.
// - Start and cancel operations and the settings belong to one controlling
//   thread (the GUI thread). They return at once; the outcome arrives as
//   transfer events fired on the worker thread: phase 1 every 50 ms while a
//   transfer runs, phase 0 once when it has finished. A cancelled transfer
//   fires nothing more. A start while a transfer is in progress is refused
//   (false, no event) and leaves that transfer alone; busy() may be asked
//   from any thread.
// - Events are fired with the engine's transfer lock and the event source's
//   lock held: listeners must not block, must not add or remove listeners of
//   this engine from inside the handler, and hand work to their own thread by
//   posting it. A listener may start the next transfer from inside its
//   handler (the locks are re-entrant).
// - transfer_status() is written by the worker; read it from a handler, or
//   from the controlling thread once the phase-0 event has been seen (and
//   before the next start).
// - libcurl must have been initialised for the process (curl_global_init)
//   before the engine is created, and the foundation library's run gate must
//   be open for the worker to begin.
#pragma once

#include "event_source.h"
#include "zos/zos.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A multipart form: text fields and file parts, sent in the order added with
// exactly the names given. The engine copies what it needs when a transfer
// starts, so the form may be changed or destroyed afterwards.
class http_form {
public:
    struct part {
        std::string name;
        std::string value; // the text of a field, or the path of a file part
        bool is_file = false;
    };

    void add_field(const std::string& name, const std::string& value) {
        parts_.push_back({name, value, false});
    }
    // A file part: the file's bytes with its base name as the part's file
    // name (the content type follows the extension).
    void add_file(const std::string& name, const std::string& path) {
        parts_.push_back({name, path, true});
    }
    const std::vector<part>& parts() const { return parts_; }

private:
    std::vector<part> parts_;
};

enum : int32_t {
    CURL_ENGINE_IDLE = 1,
    CURL_ENGINE_BUSY = 2,
};

// The engine's upload file: the file a file upload reads its body from.
// Closed between uploads.
struct curl_upload_file {
    FILE* handle = nullptr;
};

// Zeroed when a transfer is prepared; handed to every libcurl callback.
struct transfer_status {
    int32_t state = 0; // CURL_ENGINE_IDLE, CURL_ENGINE_BUSY (0 while a start is prepared)
    double upload_total = 0;
    double upload_done = 0;
    double download_total = 0;
    double download_done = 0;
    FILE* reply_file = nullptr; // receives the reply body; closed when the transfer ends
    int64_t reply_bytes = 0;    // of the body written to reply_file so far
    std::string reply_path;     // readable until the next transfer is prepared
    curl_upload_file* upload_source = nullptr;
    // HTTP status of the last finished transfer; 0 when no complete reply
    // arrived (refused, unreachable, timed out, cut short).
    int32_t response_code = 0;
    // One text per reply header line as received: the status line first,
    // each with its line end, the empty line that ends the header last. Only
    // the final reply's lines are kept (an interim "100 Continue" is not).
    std::vector<std::string> header_lines;
    // libcurl's result for the last finished transfer (CURLE_OK when it
    // ended with a whole reply).
    int32_t transfer_result = 0;
};

struct curl_transfer_event {
    uint8_t kind = 0;  // always 0
    int32_t phase = 0; // 1 = still running, 0 = finished
};

class curl_transfer_event_handler : public event_handler_base {
public:
    virtual void on_transfer_event(const curl_transfer_event* event) = 0;
    virtual ~curl_transfer_event_handler() = default;
};

class curl_engine {
public:
    using transfer_event_source = event_source<curl_transfer_event_handler, curl_transfer_event,
                                               &curl_transfer_event_handler::on_transfer_event>;

    // Creates the handles (fatal report curl_engine:38, code 3, if libcurl
    // refuses) and starts the worker.
    curl_engine();
    // Stops the worker, frees the handles and removes the last reply file.
    ~curl_engine();
    curl_engine(const curl_engine&) = delete;
    curl_engine& operator=(const curl_engine&) = delete;

    transfer_event_source& transfer_events() { return events_; }
    const ::transfer_status& transfer_status() const { return status_; }

    // The service base address (scheme, host, optional port) and the
    // development-server credentials ("user:password", empty for none). The
    // credentials go only to addresses on the service's own scheme, host and
    // port, and only when that host contains "dev.": never to an address a
    // reply named on another host. Set them before starting transfers.
    void set_service_address(const std::string& base_address);
    void set_dev_server_credentials(const std::string& user_colon_password);
    // Every transfer gives up when it cannot connect within this many
    // seconds, or when fewer than one byte a second moves for as long
    // (default_time_limit_s unless set); it then finishes with response code
    // 0. Applies to transfers started afterwards.
    static constexpr long default_time_limit_s = 30;
    // No reply of the service comes near this size; a longer body (a server
    // that does not stop sending) ends the transfer with response code 0
    // rather than filling the temporary folder for as long as it sends.
    static constexpr int64_t reply_max_bytes = int64_t(16) << 20;
    void set_time_limit(long seconds);
    long time_limit() const { return time_limit_s_; }

    // Each starts a transfer and returns true once it is handed to the
    // worker; false (and no event) when it could not be prepared or another
    // transfer is still in progress. Addresses are UTF-8; only HTTP and HTTPS
    // are spoken (an address of another scheme finishes with response code
    // 0, and nothing of it is read or written).
    bool http_get(const std::string& address);
    bool http_post_form(const std::string& address, const http_form& form);
    bool http_put_form(const std::string& address, const http_form& form);
    // The file's bytes as the body of a PUT; false for a missing or
    // unreadable file.
    bool http_put_file(const std::string& address, const std::string& path);

    // Stops the transfer in progress without any further event. With renew
    // the easy handle is replaced, which drops the service's cookies and open
    // connections. True when the transfer was removed (and, with renew, the
    // new handle exists).
    bool cancel_transfer(bool renew_handle);

    // Whether a transfer is in progress (started, and neither finished nor
    // cancelled yet). Any thread.
    bool busy() const;

private:
    enum class request_kind { get, post_form, put_form, put_file };

    bool prepare_transfer(const std::string& address);
    bool start(const std::string& address, request_kind kind, const http_form* form,
               const std::string* file_path);
    bool build_form(const http_form& form);
    bool credentials_apply_to(const std::string& address) const;
    void release_request_resources();
    void close_upload_file();
    void worker_loop();
    static void worker_entry(void* engine);

    transfer_event_source events_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    ::transfer_status status_;
    curl_upload_file upload_file_;
    mutable zos_lock transfer_lock_;
    zos_thread worker_;

    curl_mime* mime_ = nullptr;     // the form of the current transfer
    bool cookie_engine_on_ = false; // for the current easy handle
    std::string service_scheme_;
    std::string service_host_; // lower case
    std::string service_port_;
    std::string dev_credentials_;
    long time_limit_s_ = default_time_limit_s;
    int32_t finished_result_ = 0; // libcurl's result of the transfer that just ended
};
