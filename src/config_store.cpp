#include "config_store.h"

#include "house_style.h"
#include "text_file_lines.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/fileconf.h>
#include <wx/log.h>

#ifndef TREVALON_MACHINE_CONFIG
#define TREVALON_MACHINE_CONFIG "/etc/trevalon.conf"
#endif

namespace {

config_locations& current_locations() {
    static config_locations where = config_locations::standard();
    return where;
}

std::shared_ptr<secret_backend>& current_backend() {
    static std::shared_ptr<secret_backend> backend = config_store::default_secret_backend();
    return backend;
}

// Once a secret store has not answered, the rest of the run keeps the login
// key in the file instead of asking again at every access.
bool& backend_gave_up() {
    static bool gave_up = false;
    return gave_up;
}

bool is_login_key(const wxString& key) {
    wxString k = key;
    if (!k.StartsWith("/")) {
        k = "/" + k;
    }
    return k == config_keys::login_key;
}

// The store holds a credential, so neither the group nor the others may read
// it. wxFileConfig rewrites the file with the permissions of the old one;
// tightening it first keeps an older, looser file from staying loose.
void make_owner_only(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        ::chmod(path.c_str(), st.st_mode & 0700);
    }
}

// A line "=value" names no key; the toolkit's file reader stops on it with a
// programming-fault report instead of passing it over. Such lines are
// damage, never a setting.
bool is_nameless_entry(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] == '=';
}

} // namespace

bool config_file_has_nameless_entry(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (is_nameless_entry(line)) {
            return true;
        }
    }
    return false;
}

namespace {

bool has_nameless_entry(const std::string& path) {
    return config_file_has_nameless_entry(path);
}

// Text that is no UTF-8 makes the toolkit read the whole file as Latin-1,
// so every accented folder name in it would read as other letters.
bool is_utf8(const std::string& line) {
    return wxConvUTF8.ToWChar(nullptr, 0, line.data(), line.size()) != wxCONV_FAILED;
}

// Rewrites the user's file without its damaged lines (nameless ones, and
// ones that are no UTF-8); everything else in it stays as it was. The file
// is replaced through a new file beside it, so a full disk leaves the old
// file whole.
void drop_damaged_lines(const std::string& path) {
    text_file_lines file;
    if (!file.read(path)) {
        return;
    }
    const size_t before = file.lines.size();
    std::erase_if(file.lines, [](const text_line& line) {
        return is_nameless_entry(line.text) || !is_utf8(line.text);
    });
    if (file.lines.size() != before) {
        file.replace(path);
    }
}

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/tmp";
}

} // namespace

config_locations config_locations::standard() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg; // relative values are invalid and ignored, as XDG asks
    } else {
        base = home_folder() + "/.config";
    }
    return {base + "/trevalon/trevalon.conf", TREVALON_MACHINE_CONFIG};
}

config_store::config_store() : secrets_(current_backend()) {
    const config_locations& where = current_locations();
    wxLogNull quiet; // unreadable files read as empty, without a message
    make_owner_only(where.user_file);
    drop_damaged_lines(where.user_file);
    long style = wxCONFIG_USE_LOCAL_FILE;
    // A damaged machine file is not ours to repair: reads then go without it.
    // (A file name given to the toolkit is read whatever the style says.)
    wxString machine;
    if (!where.machine_file.empty() && !has_nameless_entry(where.machine_file)) {
        style |= wxCONFIG_USE_GLOBAL_FILE;
        machine = wxString::FromUTF8(where.machine_file);
    }
    file_ = std::make_unique<wxFileConfig>("trevalon", wxEmptyString,
                                           wxString::FromUTF8(where.user_file), machine, style);
    file_->SetUmask(077);
    // Values come back exactly as written: a login key or a folder holding
    // "$" must not be expanded.
    file_->SetExpandEnvVars(false);
}

config_store::~config_store() {
    save_file();
}

bool config_store::secret_answers() {
    if (!secrets_ || backend_gave_up()) {
        return false;
    }
    if (!secrets_->available()) {
        backend_gave_up() = true;
        return false;
    }
    return true;
}

wxString config_store::read(const wxString& key, const wxString& default_value) {
    if (is_login_key(key) && secret_answers()) {
        std::string value;
        if (secrets_->load(config_keys::login_key, &value) == secret_backend::result::found) {
            return wxString::FromUTF8(value);
        }
        // Not there: a key kept in the file while no secret store answered
        // is still the user's key.
    }
    wxLogNull quiet;
    return file_->Read(key, default_value);
}

void config_store::write(const wxString& key, const wxString& value) {
    wxLogNull quiet;
    if (is_login_key(key) && secret_answers()) {
        const bool stored =
            value.empty() ? secrets_->erase(config_keys::login_key)
                          : secrets_->save(config_keys::login_key, value.ToStdString(wxConvUTF8));
        if (stored) {
            // The file keeps no copy once the secret store holds the key.
            if (file_->HasEntry(key)) {
                file_->DeleteEntry(key, false);
            }
            return;
        }
    }
    file_->Write(key, value);
    changed_ = true;
}

void config_store::wipe() {
    wxLogNull quiet;
    file_->DeleteAll();
    changed_ = true;
    if (secret_answers()) {
        secrets_->erase(config_keys::login_key);
    }
}

wxString config_store::version() {
    return read(config_keys::version, config_keys::version_default);
}

void config_store::set_version(const wxString& version) {
    write(config_keys::version, version);
}

wxString config_store::last_dir() {
    return read(config_keys::last_dir);
}

void config_store::set_last_dir(const wxString& folder) {
    write(config_keys::last_dir, folder);
}

wxString config_store::last_save_dir(const wxString& current) {
    return read(config_keys::last_save_dir, current);
}

void config_store::set_last_save_dir(const wxString& folder) {
    write(config_keys::last_save_dir, folder);
}

wxString config_store::save_format() {
    return read(config_keys::save_format);
}

void config_store::set_save_format(const wxString& format) {
    write(config_keys::save_format, format);
}

wxString config_store::login_key() {
    return read(config_keys::login_key);
}

void config_store::set_login_key(const wxString& key) {
    write(config_keys::login_key, key);
}

bool config_store::copy_to_camera_disabled() {
    return read(config_keys::copy_to_camera) == "true";
}

void config_store::set_copy_to_camera_disabled(bool disabled) {
    write(config_keys::copy_to_camera, disabled ? "true" : "false");
}

wxString config_store::overlay_units() {
    return read(config_keys::overlay_units);
}

void config_store::set_overlay_units(const wxString& system) {
    write(config_keys::overlay_units, system);
}

wxString config_store::overlay_clock() {
    return read(config_keys::overlay_clock);
}

void config_store::set_overlay_clock(const wxString& zone) {
    write(config_keys::overlay_clock, zone);
}

wxString config_store::installed_version() {
    return read(config_keys::installed_version);
}

bool config_store::apply_version_wipe() {
    if (version() == trevalon_build_version) {
        return false;
    }
    wipe();
    set_version(trevalon_build_version);
    return true;
}

bool config_store::ensure_user_folder() {
    const std::filesystem::path file(current_locations().user_file);
    std::error_code ec;
    const std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        return true;
    }
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return false;
    }
    // The program's own folder: owner only, like the file in it.
    if (folder.filename() == "trevalon") {
        ::chmod(folder.c_str(), 0700);
    }
    return true;
}

void config_store::save_file() {
    if (!file_) {
        return;
    }
    wxLogNull quiet;
    if (!changed_ || ensure_user_folder()) {
        file_->Flush();
        make_owner_only(current_locations().user_file);
    }
    file_.reset();
}

void config_store::set_locations(const config_locations& where) {
    current_locations() = where;
}

const config_locations& config_store::locations() {
    return current_locations();
}

void config_store::set_secret_backend(std::shared_ptr<secret_backend> backend) {
    current_backend() = std::move(backend);
    backend_gave_up() = false;
}

std::shared_ptr<secret_backend> config_store::default_secret_backend() {
    if (const char* choice = std::getenv("TREVALON_SECRET_STORE");
        choice && std::string(choice) == "file") {
        return nullptr;
    }
    return make_desktop_secret_backend();
}
