/*
 * Works out where the user's documents, the program and the saved files live, as cleaned-up path
 * strings. The documents folder is looked up in the environment, then in the XDG user-dirs file,
 * then assumed below the home folder; documents_folder() then tests that result on disk and falls
 * back step by step. normalise_path() expands variables and makes paths absolute for these
 * lookups. The program folder override and the save folder are process-wide state, set through
 * their own functions.
 */
#include "standard_folders.h"

#include "skin_folders.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string g_save_folder;
std::string g_program_folder_override;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to nothing both come back empty, so callers need only test for
    // empty.
    return value ? value : "";
}

std::string home_folder() {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir ? pw->pw_dir : "";
    }
    return home;
}

std::string without_trailing_slash(std::string path) {
    // Stops at one character, so the root "/" survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string xdg_folder(const char* variable, const char* below_home) {
    const std::string value = environment(variable);
    // A relative value is ignored and the default below the home folder is used, as the XDG base
    // directory rules ask.
    if (!value.empty() && value[0] == '/')
        return value;
    return home_folder() + "/" + below_home;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string documents_from_user_dirs() {
    std::ifstream in(xdg_folder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        // Comparing at the first non-blank character skips commented-out lines, since those start
        // with '#'.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The first match wins. The value may still hold "$HOME"; normalise_path() expands it
        // later.
        return value;
    }
    return std::string();
}

std::string reported_documents_folder() {
    std::string folder = environment("XDG_DOCUMENTS_DIR");
    if (folder.empty())
        folder = documents_from_user_dirs();
    if (folder.empty())
        folder = home_folder() + "/Documents";
    return normalise_path(folder);
}

std::string expand(const std::string& path) {
    std::string out;
    size_t i = 0;
    // Only a lone "~" or a leading "~/" means the home folder; "~name/x" is left as it stands.
    if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
        out = home_folder();
        i = 1;
    }
    while (i < path.size()) {
        if (path[i] == '$' && i + 1 < path.size()) {
            size_t start = i + 1;
            size_t stop = start;
            const bool braced = path[start] == '{';
            if (braced) {
                stop = path.find('}', start);
                if (stop != std::string::npos) {
                    // Substituted text is not scanned again, so a '$' inside a variable's value
                    // stays literal. An unset variable adds nothing.
                    out += environment(path.substr(start + 1, stop - start - 1).c_str());
                    i = stop + 1;
                    continue;
                }
            } else {
                while (stop < path.size() &&
                       (std::isalnum((unsigned char)path[stop]) || path[stop] == '_'))
                    ++stop;
                if (stop > start) {
                    out += environment(path.substr(start, stop - start).c_str());
                    i = stop;
                    continue;
                }
            }
        }
        // Also reached by a '$' that names no variable: a trailing one, one before a character
        // such as '-', or "${" without a closing brace. It is copied as is.
        out += path[i++];
    }
    return out;
}

} // namespace

std::string normalise_path(const std::string& path) {
    fs::path p = expand(path);
    std::error_code ec;
    if (p.is_relative()) {
        const fs::path cwd = fs::current_path(ec);
        if (!ec)
            p = cwd / p;
    }
    // The clean-up is purely textual, so symbolic links are not resolved and the path need not
    // exist. With /work as the current folder, "a/../b/" becomes "/work/b" and an empty path
    // becomes "/work".
    return without_trailing_slash(p.lexically_normal().string());
}

std::string documents_folder() {
    std::string folder = reported_documents_folder();
    if (!exists(folder)) {
        // If /home/u/Papers is missing, this tries /home/u/Documents, then /home/u/My Documents,
        // and settles for /home/u itself.
        const std::string parent = fs::path(folder).parent_path().string();
        if (exists(parent + "/Documents"))
            folder = parent + "/Documents";
        else if (exists(parent + "/My Documents"))
            folder = parent + "/My Documents";
        else
            folder = parent;
    }
    folder = normalise_path(folder);
    if (!exists(folder)) {
        std::error_code ec;
        // Reached only when the parent chosen above is missing too. Success is judged by testing
        // the folder again rather than by the error code.
        fs::create_directories(folder, ec);
        if (!exists(folder))
            return studio_program_folder();
    }
    return folder;
}

std::string studio_program_folder() {
    if (!g_program_folder_override.empty())
        return g_program_folder_override;
    const std::string folder = program_folder();
    return folder.empty() ? normalise_path(".") : folder;
}

void set_program_folder_override(const std::string& folder) {
    // An empty string removes the override, and studio_program_folder() goes back to the detected
    // folder.
    g_program_folder_override = folder.empty() ? folder : without_trailing_slash(folder);
}

const std::string& save_folder() {
    // Refers to the stored string itself, so a reference kept by a caller shows later
    // set_save_folder() changes.
    return g_save_folder;
}

void set_save_folder(const std::string& folder) {
    g_save_folder = folder;
}
