/*
 * Carries out what an update processor needs from the program: questions and messages, stored
 * settings, a download thread, a progress box, the package installer and closing the main window.
 * The processor is built with a reference to this object, and each download event bound here is
 * passed on to it. show_progress blocks in a modal loop while those events keep arriving, and
 * progress_ is the shared link that lets other methods reach the open box.
 */
#include "update_manager.h"

#include "config_store.h"
#include "custom_message_dialog.h"
#include "custom_progress_dialog.h"
#include "program_launch.h"

#include <cstdlib>
#include <wx/app.h>
#include <wx/window.h>

namespace {

constexpr const char* k_caption = "Trevalon Studio";
constexpr int k_progress_maximum = 100;

// An unset and an empty variable both give xdg-open. The value is read once, at construction, and
// start_installer passes it whole as the program to launch.
std::string default_opener() {
    const char* chosen = std::getenv("TREVALON_PACKAGE_OPENER");
    return chosen && *chosen ? chosen : "xdg-open";
}

} // namespace

update_manager::update_manager(const std::string& service_base, const std::string& temp_dir)
    : processor_(*this, TREVALON_VERSION, service_base, temp_dir), opener_(default_opener()) {
    // The download kind doubles as the event identifier: start_download gives it to the thread,
    // these bindings filter on it, and on_download casts it back. A further kind would need its
    // own Bind.
    Bind(wxEVT_DOWNLOAD, &update_manager::on_download, this,
         static_cast<int>(download_kind::firmware));
    Bind(wxEVT_DOWNLOAD, &update_manager::on_download, this,
         static_cast<int>(download_kind::application));
}

update_manager::~update_manager() {
    stop_download();
    // Events the thread posted before it stopped must not reach a handler
    // that is gone.
    DeletePendingEvents();
}

// An open progress box is modal, so messages raised meanwhile must belong to it, not to the window
// it blocks.
wxWindow* update_manager::message_parent() const {
    if (progress_ != nullptr)
        return progress_;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

bool update_manager::ask(const std::string& question) {
    wxCustomMessageDialog box(message_parent(), wxString::FromUTF8(question), k_caption, wxYES_NO);
    return box.ShowModal() == wxID_YES;
}

void update_manager::tell(const std::string& message) {
    wxCustomMessageDialog box(message_parent(), wxString::FromUTF8(message), k_caption);
    box.ShowModal();
}

std::string update_manager::installed_version() {
    return config_store().read(config_keys::installed_version).utf8_string();
}

void update_manager::allow_copy_to_camera_question() {
    config_store().write(config_keys::copy_to_camera, "false");
}

bool update_manager::start_download(download_kind kind, const download_request& request) {
    stop_download();
    auto thread = std::make_unique<wxDownloadThread>(this, request, static_cast<int>(kind));
    if (!thread->start())
        return false;
    // Only a started thread is kept; after a failed start thread_ stays null, the earlier download
    // having already been stopped.
    thread_ = std::move(thread);
    return true;
}

void update_manager::stop_download() {
    if (thread_) {
        thread_->stop();
        thread_.reset();
    }
}

int32_t update_manager::show_progress(const std::string& message) {
    wxCustomProgressDialog box(k_caption, wxString::FromUTF8(message), k_progress_maximum,
                               wxCANCEL);
    // Borrowed pointer to a stack object: it must be null again before this method returns.
    progress_ = &box;
    const int end = box.ShowModal();
    progress_ = nullptr;
    if (end == wxID_CANCEL)
        return PROGRESS_CANCELLED;
    // Any other end code is reported as destroyed.
    return end == PROGRESS_COMPLETED ? PROGRESS_COMPLETED : PROGRESS_DESTROYED;
}

void update_manager::update_progress(int32_t value) {
    if (progress_)
        progress_->update(value);
}

void update_manager::set_progress_message(const std::string& text) {
    if (progress_)
        progress_->set_message(wxString::FromUTF8(text));
}

void update_manager::end_progress(int32_t code) {
    if (progress_)
        progress_->EndModal(code);
}

void update_manager::destroy_progress() {
    if (progress_) {
        // This only ends the modal loop; the box itself goes when show_progress returns.
        progress_->EndModal(PROGRESS_DESTROYED);
        progress_->Hide();
        progress_ = nullptr; // gone as far as anyone else is concerned
    }
}

std::string update_manager::camera_root() {
    return camera_root_source_ ? camera_root_source_() : std::string();
}

bool update_manager::start_installer(const std::string& package) {
    // The desktop's package installer shows the package to the user before
    // anything is installed; the studio never runs what it downloaded.
    return launch_program({opener_, package});
}

void update_manager::close_main_window() {
    // An explicitly set window wins over the application's top window.
    wxWindow* window =
        main_window_ ? main_window_ : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (window)
        window->Close();
}

void update_manager::on_download(wxDownloadEvent& event) {
    processor_.on_download_event(static_cast<download_kind>(event.GetId()), event.record());
}
