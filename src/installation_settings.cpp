/*
 * Fills a record of six strings in layers, each later layer overwriting the one before: macros
 * compiled in, a machine-wide file, then the environment. One table ties each string to its file
 * key and variable name, and both override loops in load() walk it. current() runs load() once and
 * hands out that same record from then on.
 */
#include "installation_settings.h"

#include "config_store.h"

#include <cstdlib>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#ifndef TREVALON_DEFAULT_SERVICE_URL
// The empty fallbacks let the program compile when the build defines no value; the string then
// stays empty unless the file or the environment supplies it.
#define TREVALON_DEFAULT_SERVICE_URL ""
#endif
#ifndef TREVALON_DEFAULT_DEV_USER
#define TREVALON_DEFAULT_DEV_USER ""
#endif
#ifndef TREVALON_DEFAULT_DEV_PASSWORD
#define TREVALON_DEFAULT_DEV_PASSWORD ""
#endif
#ifndef TREVALON_DEFAULT_SUPPORT_ADDRESS
#define TREVALON_DEFAULT_SUPPORT_ADDRESS ""
#endif
#ifndef TREVALON_DEFAULT_FIRMWARE_URL
#define TREVALON_DEFAULT_FIRMWARE_URL ""
#endif
#ifndef TREVALON_DEFAULT_PACKAGE_FOLDER
#define TREVALON_DEFAULT_PACKAGE_FOLDER ""
#endif

namespace {

// The pointer to member lets one loop assign to whichever string a row names.
struct field {
    const char* file_key; // in the [installation] group
    const char* env;
    std::string installation_settings::*member;
    bool may_be_empty; // an empty value is a value (no credentials), not a gap
};

// A string without a row here keeps its built-in value, since neither override loop would reach
// it.
const field fields[] = {
    {"service_url", "TREVALON_SERVICE_URL", &installation_settings::service_url, false},
    {"dev_user", "TREVALON_DEV_USER", &installation_settings::dev_user, true},
    {"dev_password", "TREVALON_DEV_PASSWORD", &installation_settings::dev_password, true},
    {"support_address", "TREVALON_SUPPORT_ADDRESS", &installation_settings::support_address, false},
    {"firmware_url", "TREVALON_FIRMWARE_URL", &installation_settings::firmware_url, false},
    {"package_folder", "TREVALON_PACKAGE_FOLDER", &installation_settings::package_folder, false},
};

} // namespace

installation_settings installation_settings::built_in() {
    installation_settings s;
    s.service_url = TREVALON_DEFAULT_SERVICE_URL;
    s.dev_user = TREVALON_DEFAULT_DEV_USER;
    s.dev_password = TREVALON_DEFAULT_DEV_PASSWORD;
    s.support_address = TREVALON_DEFAULT_SUPPORT_ADDRESS;
    s.firmware_url = TREVALON_DEFAULT_FIRMWARE_URL;
    s.package_folder = TREVALON_DEFAULT_PACKAGE_FOLDER;
    return s;
}

installation_settings installation_settings::load(const std::string& machine_file) {
    installation_settings s = built_in();
    const std::string path =
        machine_file.empty() ? config_store::locations().machine_file : machine_file;

    // This check comes before wxFileConfig parses anything; a file with a nameless entry is
    // skipped as a whole, not just that entry.
    if (!path.empty() && wxFileExists(wxString::FromUTF8(path)) &&
        !config_file_has_nameless_entry(path)) {
        wxLogNull quiet; // an unreadable file leaves the build's values
        wxFileInputStream in(wxString::FromUTF8(path));
        if (in.IsOk()) {
            wxFileConfig file(in);
            // wxFileConfig expands variables on reading by default. With that off, a password such
            // as "a$HOME" arrives as written.
            file.SetExpandEnvVars(false);
            for (const field& f : fields) {
                wxString value;
                // An empty "dev_user=" clears the build's user, while an empty "service_url="
                // leaves the earlier address in place.
                if (file.Read(wxString("/installation/") + f.file_key, &value) &&
                    (f.may_be_empty || !value.empty())) {
                    s.*f.member = value.ToStdString(wxConvUTF8);
                }
            }
        }
    }
    for (const field& f : fields) {
        // An unset variable gives null and changes nothing; one set to "" counts only for the two
        // credentials.
        if (const char* value = std::getenv(f.env); value && (f.may_be_empty || *value)) {
            s.*f.member = value;
        }
    }
    return s;
}

const installation_settings& installation_settings::current() {
    // Later changes to the file or the environment have no effect on this record.
    static const installation_settings settings = load();
    return settings;
}
