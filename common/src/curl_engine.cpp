#include "curl_engine.h"

#include "ascii_text.h"
#include "temporary_folder.h"

#include "zuro.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Error identifiers users quote in reports: handle creation and the
// temporary folder.
constexpr const char* k_module = "curl_engine";
constexpr int32_t k_line_handles = 38;
constexpr int32_t k_line_temp_folder = 700;

// The worker polls the multi handle at this period; while a transfer runs
// each poll also reports progress.
constexpr int32_t k_poll_ms = 50;

// libcurl sends at most one upload buffer per perform call, and the worker
// performs every 50 ms: with libcurl's default of 64 KiB a file upload would
// be held to about 1.3 MB/s. Its maximum keeps the socket the limit instead.
constexpr long k_upload_buffer_bytes = 2L * 1024 * 1024;

// Replies name the upload addresses: whatever they say, the engine speaks
// HTTP and HTTPS only (a "file://" address must never reach the disk).
constexpr const char* k_protocols = "http,https";

// A stalled transfer is one that moves less than this many bytes a second
// for the whole time limit.
constexpr long k_low_speed_bytes = 1;

// Scheme, host (lower case) and port of an address; false when libcurl
// cannot parse it. The port is the scheme's default when none is given.
bool address_origin(const std::string& address, std::string* scheme, std::string* host,
                    std::string* port) {
    CURLU* url = curl_url();
    if (!url)
        return false;
    bool ok = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    auto take = [&](CURLUPart part, unsigned flags, std::string* out) {
        char* text = nullptr;
        if (ok && curl_url_get(url, part, &text, flags) == CURLUE_OK && text)
            *out = text;
        else
            ok = false;
        curl_free(text);
    };
    take(CURLUPART_SCHEME, 0, scheme);
    take(CURLUPART_HOST, 0, host);
    take(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
    curl_url_cleanup(url);
    if (ok) {
        *scheme = ascii_lowercase(*scheme);
        *host = ascii_lowercase(*host);
    }
    return ok;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* status = static_cast<transfer_status*>(user);
    const size_t bytes = size * count;
    if (!status->reply_file || status->reply_bytes + int64_t(bytes) > curl_engine::reply_max_bytes)
        return 0; // makes libcurl abort the transfer
    const size_t written = std::fwrite(data, 1, bytes, status->reply_file);
    status->reply_bytes += int64_t(written);
    return written;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* status = static_cast<transfer_status*>(user);
    curl_upload_file* source = status->upload_source;
    if (!source || !source->handle)
        return 0;
    size_t got = std::fread(buffer, 1, size * count, source->handle);
    if (got > 0)
        return got;
    // A read error must not pass for the end of the body: the request would
    // go out short of its announced length.
    bool failed = std::ferror(source->handle) != 0;
    std::fclose(source->handle);
    source->handle = nullptr;
    return failed ? CURL_READFUNC_ABORT : 0;
}

int on_progress(void* user, curl_off_t download_total, curl_off_t download_done,
                curl_off_t upload_total, curl_off_t upload_done) {
    auto* status = static_cast<transfer_status*>(user);
    status->download_total = static_cast<double>(download_total);
    status->download_done = static_cast<double>(download_done);
    // A file upload's total is preset to the file's length; libcurl reports
    // it as 0 until the request is under way.
    if (upload_total > 0 || status->upload_total == 0)
        status->upload_total = static_cast<double>(upload_total);
    status->upload_done = static_cast<double>(upload_done);
    return 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* status = static_cast<transfer_status*>(user);
    std::string line(data, size * count);
    // An interim reply ("100 Continue" before an upload's body) is complete
    // once its empty line has come; the final reply's lines replace it, so
    // the list always opens with the final status line.
    std::vector<std::string>& lines = status->header_lines;
    if (line.rfind("HTTP/", 0) == 0 && !lines.empty() &&
        (lines.back() == "\r\n" || lines.back() == "\n"))
        lines.clear();
    lines.push_back(std::move(line));
    return size * count;
}

} // namespace

curl_engine::curl_engine() {
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_)
        zuro_raise(k_module, k_line_handles, ZURO_E_RESOURCE);
    status_.state = CURL_ENGINE_IDLE;
    zos_lock_init(&transfer_lock_);
    zos_thread_init(&worker_);
    zos_thread_start(&worker_, worker_entry, this, 0, "curl");
}

curl_engine::~curl_engine() {
    {
        zos_lock_guard guard(&transfer_lock_);
        curl_multi_remove_handle(multi_, easy_);
        if (easy_)
            curl_easy_cleanup(easy_);
        easy_ = nullptr;
        status_.state = CURL_ENGINE_IDLE;
    }
    zos_thread_stop(&worker_);
    zos_thread_join(&worker_);
    if (multi_) // the worker never ran its loop
        curl_multi_cleanup(multi_);
    multi_ = nullptr;
    zos_lock_destroy(&transfer_lock_);
    close_upload_file();
    release_request_resources();
}

void curl_engine::set_service_address(const std::string& base_address) {
    service_scheme_.clear();
    service_host_.clear();
    service_port_.clear();
    if (!address_origin(base_address, &service_scheme_, &service_host_, &service_port_)) {
        service_scheme_.clear();
        service_host_.clear();
        service_port_.clear();
    }
}

void curl_engine::set_dev_server_credentials(const std::string& user_colon_password) {
    dev_credentials_ = user_colon_password;
}

void curl_engine::set_time_limit(long seconds) {
    time_limit_s_ = seconds > 0 ? seconds : default_time_limit_s;
}

bool curl_engine::busy() const {
    zos_lock_guard guard(&transfer_lock_);
    return status_.state == CURL_ENGINE_BUSY;
}

bool curl_engine::credentials_apply_to(const std::string& address) const {
    if (dev_credentials_.empty() || service_host_.empty())
        return false;
    if (service_host_.find("dev.") == std::string::npos)
        return false;
    std::string scheme, host, port;
    if (!address_origin(address, &scheme, &host, &port))
        return false;
    return scheme == service_scheme_ && host == service_host_ && port == service_port_;
}

void curl_engine::close_upload_file() {
    if (upload_file_.handle)
        std::fclose(upload_file_.handle);
    upload_file_.handle = nullptr;
}

// The reply file, its path and the form of the previous transfer. The easy
// handle must no longer be attached to the multi handle.
void curl_engine::release_request_resources() {
    if (status_.reply_file)
        std::fclose(status_.reply_file);
    status_.reply_file = nullptr;
    // Reply bodies may hold account data: each lives only until the next
    // transfer is prepared (its reader has finished with it by then), and the
    // last one goes with the engine.
    if (!status_.reply_path.empty())
        ::unlink(status_.reply_path.c_str());
    status_.reply_path.clear();
    if (mime_)
        curl_mime_free(mime_);
    mime_ = nullptr;
}

bool curl_engine::prepare_transfer(const std::string& address) {
    if (!easy_)
        return false;       // a renewal failed to create the handle
    curl_easy_reset(easy_); // drops the previous transfer's pointers into our data
    release_request_resources();
    close_upload_file();
    status_ = ::transfer_status();

    std::string folder = temporary_folder();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // Missing parents are created too; the process umask applies.
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder, error))
            zuro_raise(k_module, k_line_temp_folder, ZURO_E_RESOURCE);
    }
    std::string name = folder;
    if (name.empty() || name.back() != '/')
        name += '/';
    name += "wizXXXXXX";
    // mkstemp creates the file exclusively, readable by its owner only.
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    status_.reply_path = name;
    status_.reply_file = ::fdopen(fd, "wb");
    if (!status_.reply_file) {
        ::close(fd);
        return false;
    }

    if (curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L) != CURLE_OK ||
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, on_progress) != CURLE_OK ||
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &status_) != CURLE_OK ||
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_write) != CURLE_OK ||
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &status_) != CURLE_OK)
        return false;
    // The cookie engine (in memory, no cookie file) is switched on once per
    // handle: it survives the reset. It is switched on through the cookie
    // list (a comment line, which adds no cookie) rather than an empty cookie
    // file name, because libcurl 7.88 loses the file-name list at each reset
    // without freeing it.
    if (!cookie_engine_on_) {
        if (curl_easy_setopt(easy_, CURLOPT_COOKIELIST, "# in-memory cookie store") != CURLE_OK)
            return false;
        cookie_engine_on_ = true;
    }
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &status_);
    if (curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, k_protocols) != CURLE_OK ||
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, k_protocols) != CURLE_OK)
        return false;
    // A service that takes the connection and never answers must not hold
    // the login or an upload for ever. No signals: the worker is one thread
    // of many, and libcurl would otherwise time name lookups with SIGALRM.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, time_limit_s_);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, k_low_speed_bytes);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, time_limit_s_);
    // Certificates and host names are always verified (libcurl's defaults,
    // never turned off).
    if (credentials_apply_to(address))
        curl_easy_setopt(easy_, CURLOPT_USERPWD, dev_credentials_.c_str());
    return true;
}

bool curl_engine::build_form(const http_form& form) {
    mime_ = curl_mime_init(easy_);
    if (!mime_)
        return false;
    for (const http_form::part& p : form.parts()) {
        curl_mimepart* part = curl_mime_addpart(mime_);
        if (!part || curl_mime_name(part, p.name.c_str()) != CURLE_OK)
            return false;
        CURLcode result = p.is_file ? curl_mime_filedata(part, p.value.c_str())
                                    : curl_mime_data(part, p.value.data(), p.value.size());
        if (result != CURLE_OK)
            return false; // for a file part: missing or unreadable
    }
    return true;
}

bool curl_engine::start(const std::string& address, request_kind kind, const http_form* form,
                        const std::string* file_path) {
    zos_lock_guard guard(&transfer_lock_);
    // One transfer at a time: preparing would reset the handle, the reply
    // file and the status under the transfer in progress, and the handle,
    // still attached, would refuse every later start.
    if (status_.state == CURL_ENGINE_BUSY)
        return false;
    if (!prepare_transfer(address))
        return false;

    curl_off_t file_length = 0;
    switch (kind) {
    case request_kind::get:
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        break;
    case request_kind::post_form:
    case request_kind::put_form:
        if (!build_form(*form) || curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_) != CURLE_OK)
            return false;
        if (kind == request_kind::put_form &&
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT") != CURLE_OK)
            return false;
        break;
    case request_kind::put_file: {
        struct stat info;
        if (::stat(file_path->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        upload_file_.handle = std::fopen(file_path->c_str(), "rb");
        if (!upload_file_.handle)
            return false;
        status_.upload_source = &upload_file_;
        file_length = static_cast<curl_off_t>(info.st_size);
        if (curl_easy_setopt(easy_, CURLOPT_READFUNCTION, on_read) != CURLE_OK ||
            curl_easy_setopt(easy_, CURLOPT_READDATA, &status_) != CURLE_OK ||
            curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L) != CURLE_OK ||
            curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, file_length) != CURLE_OK) {
            close_upload_file();
            return false;
        }
        curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, k_upload_buffer_bytes);
        break;
    }
    }

    if (curl_easy_setopt(easy_, CURLOPT_URL, address.c_str()) != CURLE_OK ||
        curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        close_upload_file();
        return false;
    }
    finished_result_ = CURLE_OK;
    status_.state = CURL_ENGINE_BUSY;
    if (kind == request_kind::put_file)
        status_.upload_total = static_cast<double>(file_length);
    return true;
}

bool curl_engine::http_get(const std::string& address) {
    return start(address, request_kind::get, nullptr, nullptr);
}

bool curl_engine::http_post_form(const std::string& address, const http_form& form) {
    return start(address, request_kind::post_form, &form, nullptr);
}

bool curl_engine::http_put_form(const std::string& address, const http_form& form) {
    return start(address, request_kind::put_form, &form, nullptr);
}

bool curl_engine::http_put_file(const std::string& address, const std::string& path) {
    return start(address, request_kind::put_file, nullptr, &path);
}

bool curl_engine::cancel_transfer(bool renew_handle) {
    zos_lock_guard guard(&transfer_lock_);
    bool ok = curl_multi_remove_handle(multi_, easy_) == CURLM_OK;
    close_upload_file();
    if (status_.reply_file) {
        // Keep what arrived readable, as for a finished transfer.
        std::fclose(status_.reply_file);
        status_.reply_file = nullptr;
    }
    if (renew_handle) {
        if (easy_)
            curl_easy_cleanup(easy_);
        easy_ = curl_easy_init();
        cookie_engine_on_ = false;
        if (!easy_)
            ok = false;
    }
    status_.state = CURL_ENGINE_IDLE;
    return ok;
}

void curl_engine::worker_entry(void* engine) {
    static_cast<curl_engine*>(engine)->worker_loop();
}

void curl_engine::worker_loop() {
    zos_thread_mark_running(&worker_);
    while (!zos_thread_stop_requested(&worker_)) {
        {
            // Events are fired under the transfer lock as well, so a listener
            // always sees the status of the transfer the event is about.
            zos_lock_guard guard(&transfer_lock_);
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                // Completion is judged by the running count below; the
                // message gives the result.
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
                    finished_result_ = static_cast<int32_t>(message->data.result);
            }
            if (running > 0) {
                curl_transfer_event event;
                event.phase = 1;
                events_.fire(&event);
            } else if (status_.state == CURL_ENGINE_BUSY) {
                if (status_.reply_file)
                    std::fclose(status_.reply_file);
                status_.reply_file = nullptr;
                curl_multi_remove_handle(multi_, easy_);
                long code = 0;
                curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
                // A reply that stalled or broke off after its status line is
                // not that status: what the body held is not all there.
                status_.transfer_result = finished_result_;
                status_.response_code =
                    finished_result_ == CURLE_OK ? static_cast<int32_t>(code) : 0;
                close_upload_file();
                status_.state = CURL_ENGINE_IDLE;
                curl_transfer_event event;
                event.phase = 0;
                events_.fire(&event);
            }
        }
        zos_sleep(k_poll_ms);
    }
    {
        zos_lock_guard guard(&transfer_lock_);
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    zos_thread_mark_stopped(&worker_);
}
