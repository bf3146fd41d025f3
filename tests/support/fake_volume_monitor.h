// A stand-in for the desktop's volume monitor (desktop_volumes.h): the test
// says which volumes are plugged in and mounted, sees the mounts asked for
// and ends them when it likes, as GIO would report them.
//
// Threading: the test's thread. Ownership: the monitor and the test share
// the desktop's state, so the test still reaches it once the monitor was
// handed over (and after it was deleted).
#pragma once

#include "desktop_volumes.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class fake_volume_monitor : public volume_monitor {
public:
    struct desktop {
        std::vector<desktop_volume> volumes;
        std::vector<std::string> mounts_asked;
        std::deque<std::pair<std::string, std::function<void(const std::string&)>>> pending;
        std::function<void()> changed;

        desktop_volume& plug(const std::string& id, const std::string& label,
                             const std::string& mount_point = {}, bool can_mount = true) {
            volumes.push_back({id, label, mount_point, can_mount});
            return volumes.back();
        }
        void pull(const std::string& id) {
            std::erase_if(volumes, [&](const desktop_volume& v) { return v.id == id; });
        }
        // Ends the oldest mount under way; on success the volume is mounted
        // at `mount_point` before the news arrives, as GIO reports it. False
        // when no mount was under way.
        bool finish_mount(const std::string& error, const std::string& mount_point = {}) {
            if (pending.empty())
                return false;
            auto [id, done] = std::move(pending.front());
            pending.pop_front();
            if (error.empty())
                for (desktop_volume& v : volumes)
                    if (v.id == id)
                        v.mount_point = mount_point;
            done(error);
            return true;
        }
    };

    explicit fake_volume_monitor(std::shared_ptr<desktop> state) : state_(std::move(state)) {}
    ~fake_volume_monitor() override { state_->pending.clear(); } // never called back

    std::vector<desktop_volume> volumes() override { return state_->volumes; }
    bool mount(const std::string& id, std::function<void(const std::string&)> done) override {
        state_->mounts_asked.push_back(id);
        const bool known = std::any_of(state_->volumes.begin(), state_->volumes.end(),
                                       [&](const desktop_volume& v) { return v.id == id; });
        if (known)
            state_->pending.emplace_back(id, std::move(done));
        return known;
    }
    void on_change(std::function<void()> changed) override { state_->changed = std::move(changed); }

private:
    std::shared_ptr<desktop> state_;
};
