/*
 * Finds the package by the exact file name built from the compile-time version and architecture,
 * then copies it with a README. The lookup tries the configured folder before the one derived from
 * the program folder, and yields a path that the caller hands to the copy. The copy fills a
 * temporary staging folder, passes it to the general folder copy as its source and removes it
 * afterwards.
 */
#include "studio_package.h"

#include "skin_folders.h"
#include "temporary_folder.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TREVALON_VERSION
#define TREVALON_VERSION ""
#endif
#ifndef TREVALON_DEB_ARCH
#define TREVALON_DEB_ARCH ""
#endif
#ifndef TREVALON_INSTALL_PROGRAM_DIR
#define TREVALON_INSTALL_PROGRAM_DIR "lib/trevalon"
#endif

namespace {

constexpr const char* readme_name = "README.txt";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder holding the installed tree `program_folder` belongs to:
// PREFIX is the program folder without its place under the prefix
// ("lib/trevalon"), and a packaged tree's prefix is ROOT/usr. Empty when
// the program does not run from such a tree (a build folder).
std::string installation_root(const std::string& program_folder) {
    // With the default place, "/opt/x/usr/lib/trevalon" becomes "/opt/x/usr" and then "/opt/x",
    // while "/usr/local/lib/trevalon" stops at "/usr/local". An empty macro leaves just "/", which
    // the size test rejects.
    const std::string place = std::string("/") + TREVALON_INSTALL_PROGRAM_DIR;
    if (place.size() < 2 || !ends_with(program_folder, place))
        return std::string();
    std::string prefix = program_folder.substr(0, program_folder.size() - place.size());
    if (ends_with(prefix, "/usr"))
        prefix.resize(prefix.size() - 4);
    // "/usr/lib/trevalon" is trimmed to nothing, which means the file system's root; an empty
    // answer would say there is no installed tree.
    return prefix.empty() ? "/" : prefix;
}

// A folder in the temporary folder, removed with the object.
class staging_folder {
public:
    staging_folder() {
        std::string pattern = path_join(temporary_folder(), "trcopyXXXXXX");
        // mkdtemp writes the final name over the X's in the string's own buffer. On failure path_
        // stays empty, which is how the caller notices.
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    // rmdir removes only an empty folder, so the files go first. Unlinking the package's entry
    // removes the link and leaves the package itself alone.
    ~staging_folder() {
        for (const std::string& file : files_)
            ::unlink(file.c_str());
        if (!path_.empty())
            ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    bool link(const std::string& target, const std::string& name) {
        const std::string at = path_join(path_, name);
        // Noted before the file is made, so that a half-written one is removed too; unlinking a
        // name that was never created does no harm.
        files_.push_back(at);
        return ::symlink(target.c_str(), at.c_str()) == 0;
    }
    bool write(const std::string& name, const std::string& text) {
        const std::string at = path_join(path_, name);
        files_.push_back(at);
        std::ofstream out(at, std::ios::binary);
        out << text;
        // Closing flushes the buffer, so a full disk shows in the stream's state before it is
        // tested.
        out.close();
        return bool(out);
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

} // namespace

std::string studio_package_name() {
    return std::string("trevalon-studio_") + TREVALON_VERSION + "_" + TREVALON_DEB_ARCH + ".deb";
}

std::vector<std::string> studio_package_folders(const std::string& package_folder,
                                                const std::string& program_folder) {
    std::vector<std::string> folders;
    if (!package_folder.empty())
        folders.push_back(package_folder);
    if (std::string root = installation_root(program_folder); !root.empty())
        folders.push_back(root);
    return folders;
}

std::string find_studio_package(const std::string& package_folder,
                                const std::string& program_folder) {
    // A folder or a missing file of that name is passed over, but a link to a regular file counts,
    // as stat follows links.
    for (const std::string& folder : studio_package_folders(package_folder, program_folder))
        if (const std::string path = path_join(folder, studio_package_name());
            is_regular_file(path))
            return path;
    return std::string();
}

std::string studio_package_readme() {
    const std::string name = studio_package_name();
    std::string text = "Trevalon Studio for Linux\n\n";
    text += name + " installs Trevalon Studio " + TREVALON_VERSION + ", the VX-CAM's\n";
    text += "desktop companion, on Debian 12 and the systems built on it (" +
            std::string(TREVALON_DEB_ARCH) + ").\n\n";
    text += "To install it, open the package with your desktop's software installer,\n"
            "or type in a terminal, in this folder:\n\n";
    text += "    sudo apt install ./" + name + "\n\n";
    text += "Then start Trevalon Studio from the applications menu, or type\n"
            "trevalon-studio. With the camera plugged in, the studio finds its card\n"
            "by itself, and opens it when the desktop has not.\n";
    return text;
}

bool copy_studio_package(const std::string& package, const std::string& destination,
                         const std::string& volume, file_operation_ui& ui) {
    // The folder copy measures, asks and copies one folder: it gets one that
    // holds the package (as a link, so nothing is copied twice) and the
    // README.
    staging_folder staging;
    // The link stores `package` as given, so a relative path would be resolved from the staging
    // folder, not from the working folder.
    if (staging.path().empty() || !staging.link(package, studio_package_name()) ||
        !staging.write(readme_name, studio_package_readme()))
        return false;
    return copy_folder(staging.path(), destination, volume, ui);
}
