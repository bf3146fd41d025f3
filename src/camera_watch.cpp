#include "camera_watch.h"

#include "camera_card.h"

#include <vector>

camera_watch::camera_watch(std::function<std::string()> mounted,
                           std::unique_ptr<volume_monitor> monitor)
    : mounted_(std::move(mounted)) {
    set_monitor(std::move(monitor));
}

camera_watch::~camera_watch() {
    if (monitor_)
        monitor_->on_change(nullptr);
}

void camera_watch::set_monitor(std::unique_ptr<volume_monitor> monitor) {
    if (monitor_)
        monitor_->on_change(nullptr);
    // Mounts the old monitor started never report back (it says so), so
    // they are not waited for.
    monitor_ = std::move(monitor);
    tried_.clear();
    mounting_.clear();
    settling_.clear();
    if (monitor_)
        monitor_->on_change([this] { notify(); });
}

std::string camera_watch::find() {
    std::string root = mounted_ ? mounted_() : std::string();
    if (!monitor_)
        return root;

    const std::vector<desktop_volume> volumes = monitor_->volumes();
    // A volume that was pulled out may be mounted again when it comes back.
    std::set<std::string> present;
    for (const desktop_volume& v : volumes)
        present.insert(v.id);
    std::erase_if(tried_, [&](const std::string& id) { return !present.count(id); });
    // A mounted volume settles once the monitor shows it mounted, when it is
    // gone, or when it took too long.
    const clock::time_point now = now_();
    std::erase_if(settling_, [&](const auto& entry) {
        if (!present.count(entry.first) || now >= entry.second)
            return true;
        for (const desktop_volume& v : volumes)
            if (v.id == entry.first && !v.mount_point.empty())
                return true;
        return false;
    });

    for (const desktop_volume& v : volumes) {
        if (!camera_card::is_camera_label(v.label))
            continue;
        if (!v.mount_point.empty()) {
            if (root.empty())
                root = v.mount_point;
            continue;
        }
        if (!root.empty() || !v.can_mount || tried_.count(v.id) || mounting_.count(v.id) ||
            settling_.count(v.id))
            continue;
        tried_.insert(v.id);
        const std::string id = v.id;
        // Marked before it starts: a monitor may finish at once.
        mounting_.insert(id);
        if (!monitor_->mount(id, [this, id](const std::string& error) {
                mounting_.erase(id);
                if (!error.empty())
                    failure_ = error;
                else if (!shown_mounted(id))
                    settling_[id] = now_() + settle_time;
                notify();
            }))
            mounting_.erase(id);
    }
    return root;
}

bool camera_watch::shown_mounted(const std::string& id) {
    if (!monitor_)
        return false;
    for (const desktop_volume& v : monitor_->volumes())
        if (v.id == id)
            return !v.mount_point.empty();
    return false;
}

std::string camera_watch::take_mount_failure() {
    std::string failure;
    failure.swap(failure_);
    return failure;
}

void camera_watch::add_listener(const void* owner, std::function<void()> changed) {
    listeners_[owner] = std::move(changed);
}

void camera_watch::remove_listener(const void* owner) {
    listeners_.erase(owner);
}

void camera_watch::notify() {
    // A listener may add or remove listeners while it is called.
    const std::map<const void*, std::function<void()>> listeners = listeners_;
    for (const auto& [owner, changed] : listeners)
        if (listeners_.count(owner))
            changed();
}
