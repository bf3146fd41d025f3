// update_check: the start-up check for a newer studio and a newer camera
// firmware, and what follows an answer: the question, the download, handing
// a package to the desktop's installer, placing and verifying a firmware on
// the camera's card.
//
// The decisions live here, without any window: everything the user sees or
// answers, and every action with an outside effect, goes through the
// update_ui interface, which the studio implements with its message and
// progress boxes and tests implement with scripted answers.
//
// Threading: GUI thread only. A download runs on the worker that
// update_ui::start_download starts; its events must be handed back to
// on_download_event on the GUI thread, while show_progress waits.
// Ownership: the processor keeps only texts; the UI is the caller's and must
// outlive it.
#pragma once

#include "download_transfer.h"

#include <cstdint>
#include <string>

struct reply_document;

// Which download an event belongs to (the identifiers of the two download
// events).
enum class download_kind : int32_t {
    firmware = 12118,
    application = 12119,
};

// How the modal progress box ended.
enum : int32_t {
    PROGRESS_CANCELLED = 5101, // its Cancel button
    PROGRESS_COMPLETED = 5006, // ended by a completed download
    PROGRESS_DESTROYED = 0,    // taken down by a failure
};

// The update information's elements. The application offered is the Linux
// package; the Windows elements beside it are left alone.
namespace update_elements {
inline constexpr const char* root = "info";
inline constexpr const char* application_version = "trstudio-linux";
inline constexpr const char* application_address = "trstudio-linux-url";
inline constexpr const char* firmware_version = "trfirmware-version";
inline constexpr const char* firmware_address = "trfirmware-url";
} // namespace update_elements

namespace update_texts {
inline constexpr const char* firmware_installed =
    "New firmware has been downloaded to your camera, please power the camera OFF, then ON, at "
    "which point the camera will display \"UPGRADE\" on the LCD screen. After the update is "
    "complete please restart the camera and Trevalon Studio";
inline constexpr const char* application_downloaded =
    "The latest version of Trevalon Studio has been downloaded, click ok continue installation "
    "process, Trevalon Studio will be shut down and reloaded after successfull installation.";
inline constexpr const char* installer_failed =
    "Problem running the Trevalon Studio installer, please restart the studio";
inline constexpr const char* application_question =
    "A new version of Trevalon Studio is available with new features and improvements, would "
    "you like to download and install now?";
inline constexpr const char* application_server_error =
    "We had an error downloading the new Trevalon Studio.  The error is at our server and we "
    "have been alerted to the problem, please check back soon!";
inline constexpr const char* application_connection_error =
    "We had an error downloading the new Trevalon Studio.  Please check your internet "
    "connection and restart studio to try again";
inline constexpr const char* application_progress = "Downloading Trevalon Studio";
inline constexpr const char* firmware_question =
    "An important update to the firmware on your trevalon VX-CAM is available with new "
    "features and improvements.  Would you like to download now";
inline constexpr const char* firmware_server_error =
    "We had an error downloading the new VX-CAM firmware.  The error is at our server and we "
    "have been alerted to the problem, please check back soon!";
inline constexpr const char* firmware_connection_error =
    "We had an error downloading the new VX-CAM firmware.  Please check your internet "
    "connection and restart studio to try again";
inline constexpr const char* firmware_progress = "Downloading new firmware";
inline constexpr const char* verifying = "Verifying...";
inline constexpr const char* firmware_mismatch = "Problem copying firmware to camera";
inline constexpr const char* firmware_copy_failed =
    "We failed upgrading your camera firmware.  Please format your SD card and try again";
} // namespace update_texts

// True when version a is not lower than version b. A version splits at its
// first and last "." into major, middle and last parts, each read as its
// leading decimal digits (none: 0); without a "." the whole text is both
// major and last, so "4" reads as 4, 0, 4.
bool version_at_least(const std::string& a, const std::string& b);

// Whether a package or firmware may be downloaded from `address`: HTTPS
// only, except that a service on this machine (a loopback base address) may
// name plain-HTTP addresses on this machine too. Sets *plain_http when the
// download may use plain HTTP.
bool download_address_allowed(const std::string& address, const std::string& service_base,
                              bool* plain_http);

// Whether a URL's host is this machine (localhost, *.localhost, 127.x.x.x,
// ::1).
bool is_loopback_address(const std::string& address);

class update_ui {
public:
    virtual ~update_ui() = default;

    // A Yes/No message box; true only for Yes.
    virtual bool ask(const std::string& question) = 0;
    // A message box with OK.
    virtual void tell(const std::string& message) = 0;

    // The configuration store: the installed version ("trstudio-version")
    // and the reset of the copy-to-camera question.
    virtual std::string installed_version() = 0;
    virtual void allow_copy_to_camera_question() = 0;

    // Starts the download worker; false when it could not be started. Its
    // events come back through update_processor::on_download_event.
    virtual bool start_download(download_kind kind, const download_request& request) = 0;
    // Stops the worker (if it still runs) and waits for it.
    virtual void stop_download() = 0;

    // Shows the progress box (caption "Trevalon Studio", maximum 100, a
    // Cancel button) modally and returns how it ended: PROGRESS_CANCELLED,
    // the code given to end_progress, or PROGRESS_DESTROYED.
    virtual int32_t show_progress(const std::string& message) = 0;
    virtual void update_progress(int32_t value) = 0;
    virtual void set_progress_message(const std::string& text) = 0;
    // Ends the modal progress box with `code` and destroys it.
    virtual void end_progress(int32_t code) = 0;
    // Destroys the progress box (its modal loop ends with PROGRESS_DESTROYED).
    virtual void destroy_progress() = 0;

    // The camera's root folder as found now, or empty.
    virtual std::string camera_root() = 0;

    // Hands the downloaded package to the desktop's installer; false when
    // that could not be started.
    virtual bool start_installer(const std::string& package) = 0;

    // Closes the main window, which ends the program.
    virtual void close_main_window() = 0;
};

class update_processor {
public:
    // program_version: this build's version; service_base: the community
    // service's base address; temp_dir: where downloads go (empty: $TMPDIR,
    // else /tmp).
    update_processor(update_ui& ui, std::string program_version, std::string service_base,
                     std::string temp_dir = std::string());

    // The reply of "/info" (a 200 reply). False when the program is closing.
    bool process_update_information(const std::string& reply_path);
    bool process_update_document(const reply_document& doc);

    // The version read from the connected camera's settings file; runs the
    // firmware check, whose result is not used further.
    bool set_camera_firmware_version(const std::string& version);

    // False when the download completed.
    bool offer_application_update(const std::string& version, const std::string& address);
    bool offer_firmware_update();

    // A download worker's event, on the GUI thread. Events of a download
    // that is no longer waited for are dropped.
    void on_download_event(download_kind kind, const download_event& event);

    const std::string& available_firmware_version() const { return available_firmware_; }
    const std::string& camera_firmware_version() const { return camera_firmware_; }
    const std::string& firmware_address() const { return firmware_address_; }
    const std::string& application_address() const { return application_address_; }
    const std::string& downloaded_application() const { return downloaded_application_; }

private:
    struct download_texts {
        const char* server_error;
        const char* connection_error;
        const char* progress;
    };

    // Steps shared by both downloads: the address, the worker, the box.
    bool run_download_box(download_kind kind, const std::string& address,
                          const download_texts& texts, const std::string& name_suffix);
    void on_application_event(const download_event& event);
    void on_firmware_event(const download_event& event);
    void firmware_downloaded(const download_event& event, const std::string& camera_root);
    void take_down_progress();

    update_ui& ui_;
    std::string program_version_;
    std::string service_base_;
    std::string temp_dir_;

    std::string available_firmware_;
    std::string camera_firmware_;
    std::string firmware_address_;
    std::string application_address_;
    std::string downloaded_application_;

    // The download being waited for, and whether its box is up.
    bool downloading_ = false;
    download_kind active_ = download_kind::firmware;
    bool progress_shown_ = false;
    std::string partial_download_; // the file of the download in progress
};
