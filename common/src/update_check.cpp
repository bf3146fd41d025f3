/*
 * Decides whether a newer program or camera firmware is on offer, asks the user, and runs the
 * download behind a progress box. A parsed reply document, or the camera's own version, leads to
 * an offer; an accepted offer goes through one shared box routine. While that routine waits in the
 * box, download events come in and end it or leave it up, so the two sides work together through
 * the members for the running download, the visible box and the leftover file. Throughout, a
 * result of true means carry on, and false means an update was completed.
 */
#include "update_check.h"

#include "ascii_text.h"
#include "firmware_copy.h"
#include "reply_document.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Parts bigger than this compare as equal to it; no version comes near.
constexpr uint64_t k_part_limit = UINT64_C(1) << 60;

// Reads digits up to the first other character, so "12b3" gives 12 and an empty text gives 0. The
// limit is tested after each digit: a value below 2^60 times ten plus nine still fits in 64 bits,
// so the sum cannot wrap however long the text is.
uint64_t leading_number(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value >= k_part_limit)
            return k_part_limit;
    }
    return value;
}

struct version_parts {
    uint64_t major, middle, last;
};

version_parts split_version(const std::string& text) {
    size_t first = text.find('.');
    size_t last = text.rfind('.');
    std::string major = text.substr(0, first);
    std::string middle;
    std::string final_part = text;
    if (first != std::string::npos) {
        if (last > first)
            middle = text.substr(first + 1, last - first - 1);
        final_part = text.substr(last + 1);
    }
    return {leading_number(major), leading_number(middle), leading_number(final_part)};
}

// Scheme and host of a URL, lower case; false when libcurl cannot parse it.
bool url_scheme_and_host(const std::string& address, std::string* scheme, std::string* host) {
    CURLU* url = curl_url();
    if (url == nullptr)
        return false;
    // Without flags libcurl refuses an address that has no scheme rather than guessing one, so
    // such a text fails here.
    bool ok = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    char* part = nullptr;
    if (ok && curl_url_get(url, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        *scheme = ascii_lowercase(part);
        curl_free(part);
    } else {
        ok = false;
    }
    // Each part is a string allocated by libcurl and has to go back through curl_free; the pointer
    // is cleared so that the freed scheme is not left in it.
    part = nullptr;
    if (ok && curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        *host = ascii_lowercase(part);
        curl_free(part);
    } else {
        ok = false;
    }
    curl_url_cleanup(url);
    return ok && !host->empty();
}

// Expects the lower-case host from url_scheme_and_host, where an IPv6 address keeps its brackets.
bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]" || host == "::1")
        return true;
    const std::string suffix = ".localhost";
    // The suffix starts with a dot and the host must be longer than it, so "a.localhost" matches
    // but "notlocalhost" and a bare ".localhost" do not.
    if (host.size() > suffix.size() &&
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    // 127.0.0.0/8, written as four decimal numbers.
    if (host.rfind("127.", 0) != 0)
        return false;
    // The prefix alone is not enough, since a host name may also begin with "127."; a letter
    // anywhere refuses it, and so does a short form such as "127.1" with its single dot.
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void remove_file(const std::string& path) {
    if (!path.empty())
        ::unlink(path.c_str());
}

// Whether the download is whole: as long as the server announced, and not
// empty. An empty reply ("200 OK", no bytes) is no package and no firmware,
// and neither is a file whose close failed (written -1) where no size was
// announced (total -1).
bool download_complete(const download_event& event) {
    return event.total > 0 && event.written == event.total;
}

} // namespace

// Compares part by part as numbers, so 1.10.0 is above 1.9.0. Equal versions count as at least,
// which keeps the offers from proposing what is already there.
bool version_at_least(const std::string& a, const std::string& b) {
    version_parts x = split_version(a);
    version_parts y = split_version(b);
    if (x.major != y.major)
        return x.major > y.major;
    if (x.middle != y.middle)
        return x.middle > y.middle;
    return x.last >= y.last;
}

bool is_loopback_address(const std::string& address) {
    std::string scheme, host;
    return url_scheme_and_host(address, &scheme, &host) && is_loopback_host(host);
}

bool download_address_allowed(const std::string& address, const std::string& service_base,
                              bool* plain_http) {
    // Cleared before any check, so a refused address and an https one both leave it false; callers
    // that do not need the answer may pass null.
    if (plain_http)
        *plain_http = false;
    std::string scheme, host;
    if (!url_scheme_and_host(address, &scheme, &host))
        return false;
    if (scheme == "https")
        return true;
    // The local community server speaks plain HTTP on this machine; nothing
    // else may hand out a package or a firmware without TLS.
    if (scheme == "http" && is_loopback_host(host) && is_loopback_address(service_base)) {
        if (plain_http)
            *plain_http = true;
        return true;
    }
    return false;
}

update_processor::update_processor(update_ui& ui, std::string program_version,
                                   std::string service_base, std::string temp_dir)
    : ui_(ui), program_version_(std::move(program_version)), service_base_(std::move(service_base)),
      temp_dir_(std::move(temp_dir)) {}

bool update_processor::process_update_information(const std::string& reply_path) {
    reply_document doc;
    if (!read_reply_document_file(reply_path, &doc))
        return true;
    return process_update_document(doc);
}

// Works in document order and makes an offer as soon as both halves of a pair, version and
// address, have been seen, whichever comes first. With firmware version, application version,
// application address, firmware address, the application is offered first. A document with another
// root is ignored.
bool update_processor::process_update_document(const reply_document& doc) {
    if (doc.root != update_elements::root)
        return true;
    std::string offered_version;
    bool application_version_seen = false;
    bool application_address_seen = false;
    bool firmware_version_seen = false;
    bool firmware_address_seen = false;

    for (const reply_element& child : doc.children) {
        if (child.name == update_elements::application_version) {
            offered_version = child.text;
            application_version_seen = true;
        } else if (child.name == update_elements::application_address) {
            application_address_ = child.text;
            application_address_seen = true;
        } else if (child.name == update_elements::firmware_version) {
            available_firmware_ = child.text;
            firmware_version_seen = true;
        } else if (child.name == update_elements::firmware_address) {
            firmware_address_ = child.text;
            firmware_address_seen = true;
        }

        if (firmware_version_seen && firmware_address_seen) {
            // Starting the pair afresh keeps the following elements from repeating the question;
            // another offer needs both a version and an address again.
            firmware_version_seen = firmware_address_seen = false;
            if (!offer_firmware_update()) {
                ui_.tell(update_texts::firmware_installed);
                ui_.close_main_window();
                return false;
            }
        }
        if (application_version_seen && application_address_seen) {
            application_version_seen = application_address_seen = false;
            if (!offer_application_update(offered_version, application_address_)) {
                ui_.tell(update_texts::application_downloaded);
                // The window closes even when the installer fails to start, and the rest of the
                // document is left unread.
                if (!ui_.start_installer(downloaded_application_))
                    ui_.tell(update_texts::installer_failed);
                ui_.close_main_window();
                return false;
            }
        }
    }
    return true;
}

// The camera's version and the update document may arrive in either order: the versions are kept
// in members, and whichever comes second makes the offer possible. On false, the closing message
// and the closing of the window are not done here, unlike in process_update_document.
bool update_processor::set_camera_firmware_version(const std::string& version) {
    camera_firmware_ = version;
    return offer_firmware_update();
}

bool update_processor::offer_application_update(const std::string& version,
                                                const std::string& address) {
    if (version_at_least(program_version_, version))
        return true;
    // Compared as text, not by parts: only the identical spelling suppresses the offer.
    if (version == ui_.installed_version())
        return true;
    // The running download is tested first, so no question appears while one is under way.
    if (downloading_ || !ui_.ask(update_texts::application_question))
        return true;
    ui_.allow_copy_to_camera_question();
    const download_texts texts{update_texts::application_server_error,
                               update_texts::application_connection_error,
                               update_texts::application_progress};
    return run_download_box(download_kind::application, address, texts,
                            download_name_suffix(trimmed(address)));
}

bool update_processor::offer_firmware_update() {
    // An unknown version must be caught before comparing: an empty text would count as 0.0.0, and
    // any higher firmware would look like an update.
    if (camera_firmware_.empty() || available_firmware_.empty() ||
        version_at_least(camera_firmware_, available_firmware_))
        return true;
    if (downloading_ || !ui_.ask(update_texts::firmware_question))
        return true;
    const download_texts texts{update_texts::firmware_server_error,
                               update_texts::firmware_connection_error,
                               update_texts::firmware_progress};
    return run_download_box(download_kind::firmware, firmware_address_, texts, std::string());
}

// Returns only once the box has ended, so on_download_event has to be called while show_progress
// is waiting. Refused addresses and failed starts return true like a cancelled box; only
// PROGRESS_COMPLETED gives false.
bool update_processor::run_download_box(download_kind kind, const std::string& address,
                                        const download_texts& texts,
                                        const std::string& name_suffix) {
    const std::string where = trimmed(address);
    bool plain_http = false;
    if (!download_address_allowed(where, service_base_, &plain_http)) {
        ui_.tell(texts.server_error);
        return true;
    }
    download_request request;
    request.address = where;
    request.allow_plain_http = plain_http;
    request.temp_dir = temp_dir_;
    request.name_suffix = name_suffix;

    // Set before the start, because on_download_event drops whatever arrives while no download is
    // marked as running or is of another kind.
    downloading_ = true;
    active_ = kind;
    partial_download_.clear();
    if (!ui_.start_download(kind, request)) {
        downloading_ = false;
        ui_.tell(texts.connection_error);
        return true;
    }
    progress_shown_ = true;
    const int32_t end = ui_.show_progress(texts.progress);
    progress_shown_ = false;
    // From here late events of this download are ignored, also when the user cancelled it
    // half-way.
    downloading_ = false;
    ui_.stop_download();
    // A download that was not put to use (cancelled after a failure, or with
    // no camera to copy it to) goes rather than piling up in the
    // temporary folder.
    remove_file(partial_download_);
    partial_download_.clear();
    return end != PROGRESS_COMPLETED;
}

void update_processor::take_down_progress() {
    // The flag goes down before the call, so the box is not taken down a second time by an event
    // arriving meanwhile.
    if (progress_shown_) {
        progress_shown_ = false;
        ui_.destroy_progress();
    }
}

void update_processor::on_download_event(download_kind kind, const download_event& event) {
    if (!downloading_ || kind != active_)
        return;
    if (event.phase == DOWNLOAD_UNOPENED) {
        downloading_ = false;
        take_down_progress();
        ui_.tell(kind == download_kind::application ? update_texts::application_connection_error
                                                    : update_texts::firmware_connection_error);
        return;
    }
    if (event.phase == DOWNLOAD_PROGRESS) {
        // An unknown or zero total moves nothing and is never divided by. The percentage is cut,
        // not rounded: 1999 of 2000 bytes shows 99.
        if (progress_shown_ && event.total > 0)
            ui_.update_progress(static_cast<int32_t>(event.written * 100 / event.total));
        return;
    }
    if (event.phase != DOWNLOAD_FINISHED)
        return;
    // One finished event per download: later ones would be a worker's fault.
    downloading_ = false;
    if (kind == download_kind::application)
        on_application_event(event);
    else
        on_firmware_event(event);
}

void update_processor::on_application_event(const download_event& event) {
    if (!download_complete(event)) {
        remove_file(event.path);
        take_down_progress();
        ui_.tell(update_texts::application_connection_error);
        return;
    }
    // Kept for start_installer and deliberately not entered in partial_download_, which
    // run_download_box deletes once the box has ended.
    downloaded_application_ = event.path;
    if (progress_shown_) {
        progress_shown_ = false;
        ui_.end_progress(PROGRESS_COMPLETED);
    }
}

// On a failed download the box stays up, unlike for the application; the file is noted in
// partial_download_ and deleted after the box ends.
void update_processor::on_firmware_event(const download_event& event) {
    if (!download_complete(event)) {
        partial_download_ = event.path;
        ui_.tell(update_texts::firmware_connection_error);
        return;
    }
    const std::string root = ui_.camera_root();
    if (!is_folder(root)) {
        // No camera any more: the box stays up until the user cancels it.
        partial_download_ = event.path;
        return;
    }
    // The download is the source of the copy and then the reference for verifying it, so it can be
    // removed only afterwards, whatever the outcome.
    firmware_downloaded(event, root);
    remove_file(event.path);
}

void update_processor::firmware_downloaded(const download_event& event,
                                           const std::string& camera_root) {
    std::string placed;
    // A failed copy leaves the box up, and without PROGRESS_COMPLETED the offer does not count as
    // installed.
    if (!copy_firmware_to_camera(event.path, camera_root, &placed)) {
        ui_.tell(update_texts::firmware_copy_failed);
        return;
    }
    ui_.set_progress_message(update_texts::verifying);
    const bool same = verify_firmware_copy(placed, event.path, event.total, [this](int value) {
        if (progress_shown_)
            ui_.update_progress(value);
    });
    if (!same) {
        // The camera installs whatever "trevalon.bin" holds at its next
        // start: a damaged copy must not stay there.
        remove_file(placed);
        take_down_progress();
        ui_.tell(update_texts::firmware_mismatch);
        return;
    }
    // Reached only when the copy on the camera matched the download; this ending is what makes
    // run_download_box return false.
    if (progress_shown_) {
        progress_shown_ = false;
        ui_.end_progress(PROGRESS_COMPLETED);
    }
}
