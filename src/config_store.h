// config_store: the program's persistent settings, the "trevalon" store.
//
// Every key of the program is in config_keys below. The store is a file in
// the user's XDG configuration folder, readable by the user only; reads fall
// back to the machine-wide file (/etc/trevalon.conf), writes and the wipe touch
// only the user's file. The community login key is a credential: it goes to
// the desktop's secret store when one answers, otherwise it stays in the
// user's owner-only file.
//
// No store object is kept for long: each access, or short group of accesses,
// constructs a config_store, uses it and lets it go; the destructor writes the
// changes. Failures are not reported: a failed read yields the default, a
// failed write is dropped.
//
// Threading: GUI thread only (the process-wide settings below included).
#pragma once

#include "secret_backend.h"

#include <memory>
#include <string>
#include <wx/string.h>

class wxFileConfig;

namespace config_keys {
inline constexpr const char* version = "/wizard/version";
inline constexpr const char* last_dir = "/wizard/lastdir";
inline constexpr const char* last_save_dir = "/wizard/lastsavedir";
inline constexpr const char* login_key = "/accounts/live/loginkey";
inline constexpr const char* copy_to_camera = "/disabled_popups/copy-to-camera";
inline constexpr const char* overlay_units = "/wizard/overlayunits";
inline constexpr const char* overlay_clock = "/wizard/overlayclock";
inline constexpr const char* save_format = "/wizard/saveformat";
// At the root of the store, with no leading slash; written by the installer.
inline constexpr const char* installed_version = "trstudio-version";

// "/wizard/version" reads this when nothing is stored.
inline constexpr const char* version_default = "1.0";
} // namespace config_keys

// Where the store's files are.
struct config_locations {
    std::string user_file;    // the user's store, created owner-only
    std::string machine_file; // read fallback, never written

    // $XDG_CONFIG_HOME/trevalon/trevalon.conf (or ~/.config/...) and the
    // build's machine-wide file (normally /etc/trevalon.conf).
    static config_locations standard();
};

// Whether the file holds a line "=value" that names no key. Such a file is
// damaged: the toolkit's reader treats the line as a programming fault, so
// the program repairs its own file (dropping such lines, and lines that are
// no UTF-8) and passes over a machine's.
bool config_file_has_nameless_entry(const std::string& path);

class config_store {
public:
    config_store();
    ~config_store();
    config_store(const config_store&) = delete;
    config_store& operator=(const config_store&) = delete;

    // The value under `key`: the user's store first, then the machine's.
    wxString read(const wxString& key, const wxString& default_value = wxEmptyString);

    // Stores `value` under `key` in the user's store.
    void write(const wxString& key, const wxString& value);

    // Deletes the entire user store, the login key included; the machine's
    // file stays.
    void wipe();

    // One accessor pair per key of the program. Values are strings in the
    // store; the pairs only spell out each key's default and its meaning.
    //
    // "/wizard/version": the build that last ran ("1.0" when none did).
    wxString version();
    void set_version(const wxString& version);
    // "/wizard/lastdir": the last folder picked with "Browse.." (written
    // only; empty when none was picked).
    wxString last_dir();
    void set_last_dir(const wxString& folder);
    // "/wizard/lastsavedir": where rendered videos go; `current` (the
    // program's save folder of the moment) when none was chosen.
    wxString last_save_dir(const wxString& current);
    void set_last_save_dir(const wxString& folder);
    // "/accounts/live/loginkey": the community account's login key, empty
    // when there is none. Kept in the desktop's secret store when one
    // answers; clearing writes it empty, as a logout does.
    wxString login_key();
    void set_login_key(const wxString& key);
    void clear_login_key() { set_login_key(wxEmptyString); }
    // "/disabled_popups/copy-to-camera": true only for the stored "true".
    bool copy_to_camera_disabled();
    void set_copy_to_camera_disabled(bool disabled);
    // "/wizard/overlayunits": the units last chosen for a video's overlay,
    // a word parse_unit_system reads ("metric", "imperial", "nautical");
    // empty when none was chosen.
    wxString overlay_units();
    void set_overlay_units(const wxString& system);
    // "/wizard/overlayclock": the clock last chosen, "utc" or "local"; empty
    // when none was chosen.
    wxString overlay_clock();
    void set_overlay_clock(const wxString& zone);
    // "/wizard/saveformat": the format of saved movies, a word
    // parse_output_format reads ("camera", "mp4", "overlay", "overlay-png");
    // empty when none was chosen (the camera's).
    wxString save_format();
    void set_save_format(const wxString& format);
    // "trstudio-version", at the store's root: the installed application
    // version as the installation recorded it, empty when absent. The
    // program never writes it.
    wxString installed_version();

    // Once per run: when "/wizard/version" (default "1.0") is not exactly the
    // build version, wipes the user store and writes the build version.
    // Returns whether it wiped.
    bool apply_version_wipe();

    // Process-wide settings, for the program's start and for tests.
    static void set_locations(const config_locations& where);
    static const config_locations& locations();
    // The backend for credentials; null keeps them in the user's file.
    static void set_secret_backend(std::shared_ptr<secret_backend> backend);
    // The desktop's store unless TREVALON_SECRET_STORE=file asks for the file.
    static std::shared_ptr<secret_backend> default_secret_backend();

private:
    bool secret_answers();
    bool ensure_user_folder();
    void save_file();

    std::unique_ptr<wxFileConfig> file_;
    std::shared_ptr<secret_backend> secrets_;
    bool changed_ = false;
};
