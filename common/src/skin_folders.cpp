/*
 * Builds the skin paths from two roots: the folder of the running executable, taken from
 * /proc/self/exe, and the user's data folder, worked out from the environment. A root that cannot
 * be found is an empty string, which skins_folder hands on rather than joining "skins" to nothing.
 * Joining goes through path_join, which decides where a separator is needed.
 */
#include "skin_folders.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_file(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string read_program_folder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating NUL, so the string takes its length from n.
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // The root folder stays "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::string program_folder() {
    static std::once_flag once;
    static std::string folder;
    // The first lookup's result is kept even when it is empty; later calls do not try again.
    std::call_once(once, [] { folder = read_program_folder(); });
    return folder;
}

std::string user_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are to be ignored, so a stray setting never makes the
    // program look for skins below the working folder.
    if (xdg && xdg[0] == '/')
        return xdg;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        struct passwd pw;
        struct passwd* found = nullptr;
        char buffer[4096];
        // A missing user entry also returns 0, with found left null. pw_dir points into buffer, so
        // it is copied before the block ends.
        if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        return {};
    return path_join(home, ".local/share");
}

std::string skins_folder(bool user) {
    if (user) {
        const std::string data = user_data_folder();
        return data.empty() ? std::string() : path_join(data, "trevalon/skins");
    }
    const std::string program = program_folder();
    return program.empty() ? std::string() : path_join(program, "skins");
}

std::string skin_folder(bool user, const std::string& name) {
    return path_join(skins_folder(user), name);
}

std::string path_join(const std::string& a, const std::string& b) {
    if (a.empty() || (!b.empty() && b[0] == '/'))
        return b;
    if (b.empty())
        return a;
    if (a.back() == '/')
        return a + b;
    return a + "/" + b;
}

std::string find_beside_program(const std::string& name) {
    if (name.empty())
        return {};
    if (is_file(name))
        return name;
    const std::string program = program_folder();
    // With an empty folder path_join would give back the bare name, which has just been tried.
    if (!program.empty()) {
        const std::string beside = path_join(program, name);
        if (is_file(beside))
            return beside;
    }
    return {};
}
