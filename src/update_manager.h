// update_manager: the studio's side of the update check. It shows the house
// message and progress boxes, reads and writes the configuration store, runs
// the downloads on a wxDownloadThread, hands a downloaded package to the
// desktop's installer and closes the main window, while update_processor
// takes every decision.
//
// The studio's session owns one as the login machine's update handler: the
// state-6 reply (the update information) goes to process_update_information,
// and the select-videos page's firmware hand-over, through the session, to
// set_camera_firmware_version.
//
// Threading: GUI thread only; the download thread posts its wxDownloadEvents
// (identifiers 12118 firmware, 12119 application) to this handler.
// Ownership: owns the download thread and stops it before it goes; the
// progress box lives on the stack of show_progress.
#pragma once

#include "download_thread.h"
#include "login_machine.h"
#include "update_check.h"

#include <functional>
#include <memory>
#include <string>
#include <wx/event.h>

class wxCustomProgressDialog;
class wxWindow;

class update_manager : public wxEvtHandler, public update_ui, public update_information_handler {
public:
    // service_base: the community service's base address; temp_dir: where
    // downloads go (empty: the system's temporary folder).
    explicit update_manager(const std::string& service_base,
                            const std::string& temp_dir = std::string());
    ~update_manager() override;
    update_manager(const update_manager&) = delete;
    update_manager& operator=(const update_manager&) = delete;

    // The reply file of "/info" (a 200 reply). False when the program is
    // closing: the caller then starts nothing more (no login).
    bool process_update_information(const std::string& reply_path) override {
        return processor_.process_update_information(reply_path);
    }
    // The version read from the connected camera's settings file; runs the
    // firmware check, whose outcome goes no further.
    void set_camera_firmware_version(const std::string& version) override {
        processor_.set_camera_firmware_version(version);
    }

    update_processor& processor() { return processor_; }

    // Where the camera's root folder is found when a firmware is copied
    // (normally the camera search); without one there is no camera.
    void set_camera_root_source(std::function<std::string()> source) {
        camera_root_source_ = std::move(source);
    }
    // The program a downloaded package is handed to, with the package's
    // path as its one argument: $TREVALON_PACKAGE_OPENER, else "xdg-open".
    void set_package_opener(const std::string& program) { opener_ = program; }
    const std::string& package_opener() const { return opener_; }
    // The window whose close ends the program (default: the application's
    // top window).
    void set_main_window(wxWindow* window) { main_window_ = window; }

    // The progress box while a download runs, else null (for tests).
    wxCustomProgressDialog* progress_box() const { return progress_; }

    // update_ui
    bool ask(const std::string& question) override;
    void tell(const std::string& message) override;
    std::string installed_version() override;
    void allow_copy_to_camera_question() override;
    bool start_download(download_kind kind, const download_request& request) override;
    void stop_download() override;
    int32_t show_progress(const std::string& message) override;
    void update_progress(int32_t value) override;
    void set_progress_message(const std::string& text) override;
    void end_progress(int32_t code) override;
    void destroy_progress() override;
    std::string camera_root() override;
    bool start_installer(const std::string& package) override;
    void close_main_window() override;

private:
    void on_download(wxDownloadEvent& event);
    wxWindow* message_parent() const;

    update_processor processor_;
    std::unique_ptr<wxDownloadThread> thread_;
    wxCustomProgressDialog* progress_ = nullptr;
    std::function<std::string()> camera_root_source_;
    std::string opener_;
    wxWindow* main_window_ = nullptr;
};
