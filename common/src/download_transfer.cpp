#include "download_transfer.h"

#include "ascii_text.h"
#include "temporary_folder.h"
#include "update_check.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A stalled server is given up after this long without a byte (the user can
// cancel sooner); there are no retries.
constexpr long k_connect_timeout_s = 30;
constexpr long k_stall_timeout_s = 60;
constexpr long k_max_redirections = 5;

struct transfer_state {
    const download_request* request = nullptr;
    download_listener* listener = nullptr;
    CURL* easy = nullptr;
    int fd = -1;
    std::string path;
    bool opened = false;    // a 2xx reply's body has begun
    bool cancelled = false; // the listener asked to stop
    bool write_failed = false;
    int64_t written = 0;
    int64_t total = -1;
    int64_t last_percent = 0;
};

std::string temp_folder(const download_request& request) {
    if (!request.temp_dir.empty())
        return request.temp_dir;
    return temporary_folder();
}

bool reply_is_usable(CURL* easy) {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code >= 200 && code < 300;
}

// The size is read once the reply's header has ended and before any byte of
// the body is written, so every progress event has its total.
void open_reply(transfer_state* s) {
    s->opened = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
    s->total = length >= 0 ? static_cast<int64_t>(length) : -1;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<transfer_state*>(user);
    const size_t bytes = size * count;
    if (!s->opened) {
        if (!reply_is_usable(s->easy))
            return CURL_WRITEFUNC_ERROR;
        open_reply(s);
    }
    size_t put = 0;
    while (put < bytes) {
        ssize_t n = ::write(s->fd, data + put, bytes - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        put += static_cast<size_t>(n);
    }
    s->written += static_cast<int64_t>(put);
    if (put < bytes) {
        s->write_failed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (s->total > 0) {
        int64_t percent = s->written * 100 / s->total;
        if (percent >= s->last_percent + 5) {
            s->last_percent = percent;
            s->listener->on_download_event({DOWNLOAD_PROGRESS, s->path, s->written, s->total});
        }
    }
    if (s->listener->stop_requested()) {
        s->cancelled = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// Called before each request goes out, the first and every redirection's:
// plain HTTP is allowed only to this machine, so a local service cannot hand
// the download on to another host without TLS.
int on_request(void* user, char*, char*, int, int) {
    auto* s = static_cast<transfer_state*>(user);
    char* address = nullptr;
    if (curl_easy_getinfo(s->easy, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || !address)
        return CURL_PREREQFUNC_ABORT;
    const bool https =
        ascii_lowercase(std::string(address, std::min<size_t>(std::strlen(address), 8))) ==
        "https://";
    if (https || is_loopback_address(address))
        return CURL_PREREQFUNC_OK;
    return CURL_PREREQFUNC_ABORT;
}

void configure(CURL* easy, const download_request& request, transfer_state* state) {
    const char* protocols = request.allow_plain_http ? "http,https" : "https";
    curl_easy_setopt(easy, CURLOPT_URL, request.address.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, k_max_redirections);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, k_connect_timeout_s);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, k_stall_timeout_s);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, download_block_bytes);
    // The announced size is the one that counts: no transparent decoding.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, state);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_request);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, state);
}

// Drives the transfer; returns libcurl's result for it.
CURLcode drive(CURL* easy, transfer_state* s) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
        return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            if (s->cancelled)
                break;
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                        result = msg->data.result;
                }
                break;
            }
            if (s->listener->stop_requested()) {
                s->cancelled = true;
                break;
            }
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(download_stop_poll_ms), nullptr);
        }
        curl_multi_remove_handle(multi, easy);
    }
    curl_multi_cleanup(multi);
    return result;
}

} // namespace

void run_download(const download_request& request, download_listener& listener) {
    transfer_state s;
    s.request = &request;
    s.listener = &listener;

    std::string name = temp_folder(request) + "/trdownXXXXXX" + request.name_suffix;
    s.fd = ::mkostemps(name.data(), static_cast<int>(request.name_suffix.size()), O_CLOEXEC);
    if (s.fd < 0) {
        if (!listener.stop_requested())
            listener.on_download_event({DOWNLOAD_UNOPENED, std::string(), 0, -1});
        return;
    }
    s.path = name;

    CURLcode result = CURLE_FAILED_INIT;
    s.easy = curl_easy_init();
    if (s.easy != nullptr) {
        configure(s.easy, request, &s);
        result = drive(s.easy, &s);
        // A reply with an empty body never reached the body callback.
        if (!s.opened && !s.cancelled && result == CURLE_OK && reply_is_usable(s.easy))
            open_reply(&s);
        curl_easy_cleanup(s.easy);
        s.easy = nullptr;
    }

    bool closed = ::close(s.fd) == 0;
    s.fd = -1;
    if (s.cancelled || listener.stop_requested()) {
        ::unlink(s.path.c_str());
        return;
    }
    if (!s.opened) {
        ::unlink(s.path.c_str());
        listener.on_download_event({DOWNLOAD_UNOPENED, std::string(), 0, -1});
        return;
    }
    // A file that could not be completed on disk does not count as the
    // announced size, whatever was handed to it.
    int64_t written = closed ? s.written : -1;
    listener.on_download_event({DOWNLOAD_FINISHED, s.path, written, s.total});
}

std::string download_name_suffix(const std::string& address) {
    std::string path = address.substr(0, address.find_first_of("?#"));
    size_t scheme = path.find("://");
    size_t first_slash = path.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (first_slash == std::string::npos)
        return std::string(); // no path, only a host
    std::string last = path.substr(path.rfind('/') + 1);
    size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::string();
    std::string ext = last.substr(dot);
    if (ext.size() < 2 || ext.size() > 9)
        return std::string();
    for (size_t i = 1; i < ext.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(ext[i])))
            return std::string();
    }
    return ext;
}
