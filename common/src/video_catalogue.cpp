#include "video_catalogue.h"

#include "zos/zos.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string last_component(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// One folder's listing, split into sub-folders and files, each in name
// order. Links to files count as files; links to folders are neither, so a
// walk can never loop.
void list_folder(const std::string& folder, std::vector<std::string>* folders,
                 std::vector<std::string>* files) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = join(folder, name);
        struct stat own {};
        if (::lstat(path.c_str(), &own) != 0)
            continue;
        if (S_ISDIR(own.st_mode)) {
            folders->push_back(name);
            continue;
        }
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
            files->push_back(name);
    }
    ::closedir(dir);
    std::sort(folders->begin(), folders->end(), name_order_less);
    std::sort(files->begin(), files->end(), name_order_less);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// <0, 0 or >0 as a comes before, with or after b in name order, before the
// tie-break on bytes.
int compare_names(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            // A run of digits against a run of digits: by value, that is by
            // the number of significant digits first, then digit by digit.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            size_t end_a = i, end_b = j;
            while (end_a < a.size() && is_digit(a[end_a]))
                ++end_a;
            while (end_b < b.size() && is_digit(b[end_b]))
                ++end_b;
            if (end_a - i != end_b - j)
                return end_a - i < end_b - j ? -1 : 1;
            if (const int c = a.compare(i, end_a - i, b, j, end_b - j); c != 0)
                return c;
            i = end_a;
            j = end_b;
            continue;
        }
        // Bytes beyond ASCII (UTF-8) compare as they are.
        const unsigned char ca = static_cast<unsigned char>(ascii_lower(a[i]));
        const unsigned char cb = static_cast<unsigned char>(ascii_lower(b[j]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

void scan(const std::string& folder, bool dcim_mode, std::vector<std::string>* out) {
    std::vector<std::string> folders, files;
    list_folder(folder, &folders, &files);
    if (dcim_mode) {
        for (const std::string& name : folders)
            if (is_dcf_folder_name(name))
                scan(join(folder, name), dcim_mode, out);
    }
    for (const std::string& name : files)
        if (is_movie_file_name(name))
            out->push_back(join(folder, name));
}

} // namespace

video_catalogue& video_catalogue::instance() {
    static video_catalogue catalogue;
    return catalogue;
}

int video_catalogue::default_workers() {
    return std::clamp(static_cast<int>(zos_usable_cores()), 1, max_workers);
}

namespace {

// What the workers of one build share. Each slot of `entries` is written by
// the one worker that took its index and read by the calling thread only
// after joining the workers.
struct probe_work {
    const std::vector<std::string>& files;
    std::vector<std::unique_ptr<video_entry>> entries;
    std::atomic<size_t> next{0};
    // Set when the calling thread leaves build() early (its progress box
    // threw): the workers take no further movie.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished_changed;
    size_t finished = 0; // under lock

    explicit probe_work(const std::vector<std::string>& f) : files(f), entries(f.size()) {}

    void run() {
        while (!stop.load()) {
            const size_t i = next.fetch_add(1);
            if (i >= files.size())
                return;
            entries[i] = video_entry::create(files[i]);
            {
                std::lock_guard<std::mutex> guard(lock);
                ++finished;
            }
            finished_changed.notify_one();
        }
    }
};

} // namespace

int video_catalogue::build(const std::string& folder,
                           const catalogue_progress_opener& open_progress, int workers) {
    entries_.clear();
    const std::vector<std::string> files = collect_movie_files(folder);
    if (files.empty())
        return 0;
    std::unique_ptr<catalogue_progress> box;
    if (open_progress)
        box = open_progress(int(files.size()));

    probe_work work(files);
    const int threads =
        std::min({workers > 0 ? workers : default_workers(), max_workers, int(files.size())});
    {
        std::vector<std::jthread> pool;
        // Declared after the pool, so it runs first when the box throws: the
        // workers stop taking movies before they are joined.
        struct stopper {
            std::atomic<bool>& stop;
            ~stopper() { stop.store(true); }
        } stop_on_leave{work.stop};
        pool.reserve(size_t(threads));
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&work] { work.run(); });

        // The box advances once per movie as the probes finish, on this
        // thread; between updates it waits for the workers.
        size_t shown = 0;
        while (shown < files.size()) {
            size_t finished;
            {
                std::unique_lock<std::mutex> guard(work.lock);
                work.finished_changed.wait(guard, [&] { return work.finished > shown; });
                finished = work.finished;
            }
            while (shown < finished) {
                ++shown;
                if (box)
                    box->update(int(shown));
            }
        }
    }
    for (std::unique_ptr<video_entry>& entry : work.entries)
        if (entry)
            entries_.push_back(std::move(entry));
    return count();
}

bool video_catalogue::remove(const video_entry* entry) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [entry](const auto& e) { return e.get() == entry; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

int video_catalogue::marked_count() const {
    return int(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->marked(); }));
}

std::vector<int32_t> video_catalogue::remove_missing() {
    std::vector<int32_t> removed;
    auto gone = [&removed](const std::unique_ptr<video_entry>& e) {
        struct stat st {};
        if (::stat(e->movie_path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return false;
        removed.push_back(e->control_id());
        return true;
    };
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), gone), entries_.end());
    return removed;
}

bool name_order_less(const std::string& a, const std::string& b) {
    const int c = compare_names(a, b);
    return c != 0 ? c < 0 : a < b;
}

bool is_dcf_folder_name(const std::string& name) {
    if (name.size() != 8)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[size_t(i)])))
            return false;
    const int number = (name[0] - '0') * 100 + (name[1] - '0') * 10 + (name[2] - '0');
    return number >= 100 && number <= 999;
}

bool is_movie_file_name(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "trm" || ext == "mov";
}

std::vector<std::string> collect_movie_files(const std::string& folder) {
    std::vector<std::string> out;
    const std::string root = without_trailing_slash(folder);
    if (root.empty())
        return out;
    scan(root, last_component(root) == "DCIM", &out);
    return out;
}

namespace {

// Whether a movie other than `movie` in its folder has `movie`'s track for
// its own: the same name with another extension ("RIDE0002.TRM" beside the
// "RIDE0002.mov" made from it).
bool track_shared(const std::string& movie) {
    const size_t slash = movie.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : movie.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? movie : movie.substr(slash + 1);
    const std::string stem = name.substr(0, name.find_last_of('.'));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool shared = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string other = e->d_name;
        if (other != name && is_movie_file_name(other) &&
            other.substr(0, other.find_last_of('.')) == stem) {
            shared = true;
            break;
        }
    }
    ::closedir(dir);
    return shared;
}

} // namespace

bool delete_video(const video_entry& entry) {
    // unlink, not remove(): a folder that happens to carry a movie's name is
    // never taken for the movie, and a link goes without what it points to.
    if (::unlink(entry.movie_path().c_str()) != 0)
        return false;
    if (!track_shared(entry.movie_path()))
        ::unlink(entry.track_path().c_str());
    return true;
}

std::string length_and_size_label(double duration_ms, const std::string& path) {
    const int64_t s = duration_ms > 0 ? int64_t(duration_ms / 1000) : 0;
    const int hours = int(s / 3600);
    const int minutes = int((s % 3600) / 60);
    const int seconds = int(s % 60);
    char text[96];
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d - Unknown size", hours, minutes, seconds);
    } else {
        const int64_t size = int64_t(st.st_size);
        if (size > 5242879)
            std::snprintf(text, sizeof text, "%02d:%02d:%02d - %lld MB", hours, minutes, seconds,
                          static_cast<long long>(size / 1048576));
        else
            std::snprintf(text, sizeof text, "%02d:%02d:%02d - %lld KB", hours, minutes, seconds,
                          static_cast<long long>(size / 1024));
    }
    return text;
}

std::string length_and_size_label(const video_entry& entry) {
    return length_and_size_label(entry.duration_ms(), entry.movie_path());
}
