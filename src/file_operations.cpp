#include "file_operations.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* app_caption = "Trevalon Studio";

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The names in `folder` in the file system's order, without "." and "..";
// false when the folder cannot be listed.
bool list_folder(const std::string& folder, std::vector<std::string>* names) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
    }
    ::closedir(dir);
    return true;
}

bool is_hidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// A folder in its own right, not a link to one.
bool is_real_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file, or a link to one.
bool is_file(const std::string& path, struct stat* st) {
    return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void add_sizes(const std::string& folder, double* total) {
    std::vector<std::string> names;
    if (!list_folder(folder, &names))
        return;
    for (const std::string& name : names) {
        const std::string path = join(folder, name);
        struct stat st {};
        if (is_real_folder(path))
            add_sizes(path, total);
        else if (is_file(path, &st))
            *total += double(st.st_size);
    }
}

// Deletes what is inside `folder`, deepest first.
void delete_below(const std::string& folder, operation_progress* box, bool* ok) {
    std::vector<std::string> names;
    if (!list_folder(folder, &names)) {
        *ok = false;
        return;
    }
    for (const std::string& name : names) {
        const std::string path = join(folder, name);
        if (is_real_folder(path)) {
            delete_below(path, box, ok);
            if (::rmdir(path.c_str()) != 0)
                *ok = false;
        } else {
            // Files and links alike: a link goes, what it points to stays.
            if (::unlink(path.c_str()) != 0)
                *ok = false;
            if (box)
                box->pulse();
        }
    }
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies `from` over `to` through a temporary file beside `to`, so a copy
// that fails half-way leaves neither a partial file nor a damaged original.
bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const size_t slash = to.find_last_of('/');
    std::string temporary = to.substr(0, slash + 1) + ".copy-" + to.substr(slash + 1) + ".XXXXXX";
    const int out = ::mkstemp(temporary.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (!write_all(out, buffer.data(), size_t(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // The camera's FAT volume keeps no permissions; elsewhere the program
    // files stay executable.
    (void)::fchmod(out, mode & 0777);
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), to.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

bool make_folders(const std::string& path) {
    if (is_folder(path))
        return true;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && is_folder(path));
}

std::string kib(double bytes) {
    return std::to_string(uint64_t(bytes / 1024));
}

struct folder_identity {
    dev_t device = 0;
    ino_t inode = 0;
};

bool identity_of(const std::string& path, folder_identity* id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

bool copy_tree_into(const std::string& source, const std::string& destination,
                    operation_progress* box, file_operation_ui& ui,
                    const folder_identity* top_destination, std::string* failed) {
    if (!is_folder(source))
        return false;
    if (!make_folders(destination))
        return false;
    folder_identity top{};
    if (!top_destination && identity_of(destination, &top))
        top_destination = &top;
    std::vector<std::string> names;
    if (!list_folder(source, &names))
        return false;

    std::vector<std::string> folders;
    for (const std::string& name : names) {
        if (is_hidden(name))
            continue;
        const std::string from = join(source, name);
        struct stat st {};
        if (is_real_folder(from)) {
            folders.push_back(name);
            continue;
        }
        if (!is_file(from, &st))
            continue;
        const std::string target = join(destination, name);
        if (box)
            box->set_message("Copying file \"" + name);
        struct stat existing {};
        if (is_file(target, &existing)) {
            if (!ui.ask_yes_no("File " + target + " already exists, overwrite?", "File exists"))
                continue;
        }
        if (box)
            box->pulse();
        if (!copy_file(from, target, st.st_mode) && failed->empty())
            *failed = target;
    }
    for (const std::string& name : folders) {
        // A destination inside the source (the studio started from the
        // card's root) is not copied into itself over and over.
        folder_identity id{};
        const std::string from = join(source, name);
        if (top_destination && identity_of(from, &id) && id.device == top_destination->device &&
            id.inode == top_destination->inode)
            continue;
        const std::string into = join(destination, name);
        if (!copy_tree_into(from, into, box, ui, top_destination, failed) && failed->empty())
            *failed = into;
    }
    return true;
}

} // namespace

std::optional<uint64_t> volume_free_space(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
}

double folder_size(const std::string& folder) {
    double total = 0;
    add_sizes(folder, &total);
    return total;
}

bool empty_folder(const std::string& folder, file_operation_ui& ui) {
    // Through a link the emptying would reach the folder it points to,
    // which may lie anywhere outside the card.
    if (!is_real_folder(folder))
        return false;
    bool ok = true;
    std::unique_ptr<operation_progress> box = ui.open_progress("Deleting directory, please wait..");
    delete_below(folder, box.get(), &ok);
    return ok;
}

bool copy_tree(const std::string& source, const std::string& destination, operation_progress* box,
               file_operation_ui& ui) {
    std::string failed;
    return copy_tree_into(source, destination, box, ui, nullptr, &failed) && failed.empty();
}

bool copy_folder(const std::string& source, const std::string& destination,
                 const std::string& volume, file_operation_ui& ui) {
    const std::optional<uint64_t> free = ui.free_space(volume);
    if (!free)
        return false;
    const double total = folder_size(source);
    if (total == 0 || !(total < double(*free))) {
        ui.tell("Copy failed, " + std::to_string(*free / 1024) + " left, requires " + kib(total),
                app_caption);
        return false;
    }
    if (exists(destination)) {
        if (!ui.ask_yes_no("The directory \"" + destination +
                               "\" already exists, do you wish to delete it?",
                           "Delete directory"))
            return true;
        // A link in the destination's place is deleted itself, never what
        // it points to; the copy then makes a folder of its own there.
        struct stat st {};
        const bool link = ::lstat(destination.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (link ? ::unlink(destination.c_str()) != 0 : !empty_folder(destination, ui)) {
            ui.tell("Failed to delete directory", "Error");
            return false;
        }
    }
    std::string failed;
    {
        std::unique_ptr<operation_progress> box = ui.open_progress("Copying files ...");
        if (!copy_tree_into(source, destination, box.get(), ui, nullptr, &failed) && failed.empty())
            failed = destination;
    }
    // A card that filled up or was pulled during the copy: what could not
    // be written is named, and an older file in its place was kept.
    if (!failed.empty()) {
        ui.tell("Copy failed, could not write " + failed, "Error");
        return false;
    }
    return true;
}
