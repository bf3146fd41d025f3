#include "desktop_volumes.h"

#include "session_bus.h"

#include <cstdlib>
#include <cstring>
#include <gio/gio.h>

namespace {

std::string take_text(char* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// A name for the volume that stays the same while it is plugged in: its
// device, else its file system's UUID, else its name.
std::string volume_id(GVolume* volume) {
    for (const char* kind : {G_VOLUME_IDENTIFIER_KIND_UNIX_DEVICE, G_VOLUME_IDENTIFIER_KIND_UUID})
        if (std::string id = take_text(g_volume_get_identifier(volume, kind)); !id.empty())
            return id;
    return take_text(g_volume_get_name(volume));
}

std::string mount_point_of(GVolume* volume) {
    GMount* mount = g_volume_get_mount(volume);
    if (!mount)
        return std::string();
    GFile* root = g_mount_get_root(mount);
    std::string path = take_text(g_file_get_path(root));
    g_object_unref(root);
    g_object_unref(mount);
    return path;
}

// What a mount under way needs when GIO reports its end: whether the
// monitor that started it is still there, and whom to tell.
struct pending_mount {
    std::shared_ptr<bool> alive;
    std::function<void(const std::string&)> done;
};

class gio_volume_monitor final : public volume_monitor {
public:
    gio_volume_monitor() : monitor_(g_volume_monitor_get()) {
        for (const char* signal : {"volume-added", "volume-removed", "volume-changed",
                                   "mount-added", "mount-removed", "mount-changed"})
            g_signal_connect(monitor_, signal, G_CALLBACK(&gio_volume_monitor::on_signal), this);
    }

    ~gio_volume_monitor() override {
        *alive_ = false;
        g_signal_handlers_disconnect_by_data(monitor_, this);
        g_object_unref(monitor_);
    }

    std::vector<desktop_volume> volumes() override {
        std::vector<desktop_volume> out;
        GList* list = g_volume_monitor_get_volumes(monitor_);
        for (GList* at = list; at; at = at->next) {
            GVolume* volume = G_VOLUME(at->data);
            desktop_volume v;
            v.id = volume_id(volume);
            v.label = take_text(g_volume_get_identifier(volume, G_VOLUME_IDENTIFIER_KIND_LABEL));
            if (v.label.empty())
                v.label = take_text(g_volume_get_name(volume));
            v.mount_point = mount_point_of(volume);
            v.can_mount = g_volume_can_mount(volume);
            out.push_back(std::move(v));
        }
        g_list_free_full(list, g_object_unref);
        return out;
    }

    bool mount(const std::string& id, std::function<void(const std::string&)> done) override {
        GList* list = g_volume_monitor_get_volumes(monitor_);
        bool started = false;
        for (GList* at = list; at && !started; at = at->next) {
            GVolume* volume = G_VOLUME(at->data);
            if (volume_id(volume) != id)
                continue;
            // No mount operation: a camera card asks no password, and the
            // desktop's own agent asks for any permission the mount needs.
            g_volume_mount(volume, G_MOUNT_MOUNT_NONE, nullptr, nullptr,
                           &gio_volume_monitor::on_mounted,
                           new pending_mount{alive_, std::move(done)});
            started = true;
        }
        g_list_free_full(list, g_object_unref);
        return started;
    }

    void on_change(std::function<void()> changed) override { changed_ = std::move(changed); }

private:
    // Every signal of the monitor passes the volume or mount it is about;
    // the program only needs to know that something changed.
    static void on_signal(GVolumeMonitor*, gpointer, gpointer self) {
        auto* me = static_cast<gio_volume_monitor*>(self);
        if (me->changed_)
            me->changed_();
    }

    static void on_mounted(GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<pending_mount*>(data);
        GError* error = nullptr;
        const bool mounted = g_volume_mount_finish(G_VOLUME(source), result, &error);
        const std::string what = mounted ? std::string()
                                 : error ? error->message
                                         : "the volume could not be mounted";
        if (error)
            g_error_free(error);
        if (*pending->alive)
            pending->done(what);
        delete pending;
    }

    GVolumeMonitor* monitor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void()> changed_;
};

} // namespace

std::unique_ptr<volume_monitor> open_desktop_volume_monitor() {
    if (const char* setting = std::getenv("TREVALON_VOLUME_MONITOR");
        setting && std::strcmp(setting, "off") == 0)
        return nullptr;
    if (!session_bus_known())
        return nullptr;
    return std::make_unique<gio_volume_monitor>();
}
