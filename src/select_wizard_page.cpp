#include "select_wizard_page.h"

#include "builtin_images.h"
#include "camera_card.h"
#include "camera_settings_file.h"
#include "camera_volume.h"
#include "camera_watch.h"
#include "config_store.h"
#include "custom_message_dialog.h"
#include "custom_progress_dialog.h"
#include "file_operation_dialogs.h"
#include "house_style.h"
#include "installation_settings.h"
#include "overlay_choices.h"
#include "settings_dialog.h"
#include "standard_folders.h"
#include "studio_package.h"
#include "studio_session.h"
#include "thumbnail.h"
#include "thumbnail_panel.h"
#include "video_catalogue.h"
#include "wizard.h"

#include <cstdio>
#include <cstdlib>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/textctrl.h>

namespace {

const wxPoint k_panel_position(-5, 82);
const wxSize k_panel_size(865, 230);
constexpr int k_columns = 4;
// A rebuilt catalogue this long gets a fresh tile panel.
constexpr int k_tiles_before_new_panel = 8;

// The system's mount table, or the one TREVALON_MOUNT_TABLE names: tests
// (and anyone trying the studio on a folder) decide which cards are there,
// whatever is plugged into the machine.
std::string camera_mount_table() {
    const char* table = std::getenv("TREVALON_MOUNT_TABLE");
    return table && *table ? table : default_mount_table;
}

// The mount table's camera; its volume labels are read again only when the
// table changed, as the page looks once a second.
std::string search_mount_table() {
    static mount_table_search search;
    return search.camera_root(camera_mount_table());
}

std::function<std::string()>& camera_search() {
    static std::function<std::string()> search = search_mount_table;
    return search;
}

// The process's watch over the camera: the search above and, unless tests
// gave their own, the desktop's volume monitor, opened at the first use (on
// the GUI thread, whose main loop delivers the monitor's reports).
bool g_monitor_given = false;

camera_watch& watch() {
    static camera_watch w([] { return camera_search()(); },
                          g_monitor_given ? nullptr : open_desktop_volume_monitor());
    return w;
}

std::function<void(const std::string&)>& firmware_handover() {
    static std::function<void(const std::string&)> handover;
    return handover;
}

int tell(wxWindow* parent, const wxString& message, long style = wxOK) {
    wxCustomMessageDialog box(parent, message, trevalon_app_name, style);
    return box.ShowModal();
}

// The catalogue's progress box, on the screen from the start: the first
// movie's still takes a while too.
class building_progress : public catalogue_progress {
public:
    explicit building_progress(int maximum)
        : box_(new wxCustomProgressDialog(trevalon_app_name, video_catalogue::progress_message,
                                          maximum)) {
        box_->Show();
        box_->update(0);
    }
    ~building_progress() override {
        box_->Hide();
        box_->Destroy();
    }
    void update(int value) override { box_->update(value); }

private:
    wxCustomProgressDialog* box_;
};

} // namespace

void select_wizard_page::set_camera_search(std::function<std::string()> search) {
    camera_search() = search ? std::move(search) : search_mount_table;
}

void select_wizard_page::set_volume_monitor(std::unique_ptr<volume_monitor> monitor) {
    g_monitor_given = true;
    watch().set_monitor(std::move(monitor));
}

std::unique_ptr<catalogue_progress> select_wizard_page::open_catalogue_progress(int maximum) {
    return std::make_unique<building_progress>(maximum);
}

std::string select_wizard_page::find_camera() {
    return watch().find();
}

void select_wizard_page::set_firmware_handover(std::function<void(const std::string&)> handover) {
    firmware_handover() = std::move(handover);
}

select_wizard_page::select_wizard_page(wizard* owner)
    : wizard_page(owner, page_title, flag_composited) {
    // 1. The tiles.
    create_panel();

    // 2. A new build starts with no saved login, no disabled questions and
    // the default save folder.
    bool copy_disabled = false;
    {
        config_store store;
        store.apply_version_wipe();
        copy_disabled = store.copy_to_camera_disabled();
        // The store is let go before any question below: the question's
        // "Don't show this message again" writes through a store of its own,
        // which this one would otherwise overwrite when it closes.
    }

    // 3. The documents folder, or the camera's DCIM folder. A card the
    // desktop is mounting now is followed once it is mounted, and is then
    // offered the copy as if it had been there at start.
    std::string folder = documents_folder();
    camera_root_ = find_camera();
    if (camera_card::is_connected(camera_root_)) {
        folder = camera_dcim_folder(camera_root_);
        connected_ = true;
        seen_root_ = camera_root_;
    } else {
        offer_when_found_ = watch().mounting() && !copy_disabled;
    }

    // 4. The folder field.
    folder_field_ =
        new wxTextCtrl(this, folder_field_id, wxString::FromUTF8(folder), wxPoint(30, 30),
                       wxSize(620, -1), wxTE_READONLY, wxDefaultValidator, "text");
    current_folder_ = folder_field_->GetValue().utf8_string();

    // 5. Rendered videos go to the documents folder unless the user picks
    // another.
    set_save_folder(documents_folder());

    // 6. The catalogue and its tiles, its stills kept at the size the tiles
    // draw them on this screen.
    set_thumbnail_density(GetContentScaleFactor() >= 2 ? 2 : 1);
    video_catalogue::instance().build(current_folder_, open_catalogue_progress);
    start_overlays();
    add_tiles();
    Bind(EVT_THUMB_SEL, &select_wizard_page::on_thumb, this, first_tile_id, last_tile_id);

    browse_ = new wxButton(this, browse_id, "Browse..", wxPoint(670, 30), wxSize(95, 22), 0,
                           wxDefaultValidator, "button");
    Bind(wxEVT_BUTTON, &select_wizard_page::on_browse, this, browse_id);

    // 7. The camera settings dialog and the camera button.
    settings_ = new settings_dialog(this);
    camera_button_ = new wxButton(this, camera_button_id, "Settings", wxPoint(775, 30),
                                  wxSize(95, 22), 0, wxDefaultValidator, "button");
    Bind(wxEVT_BUTTON, &select_wizard_page::on_camera_button, this, camera_button_id);

    // 8. The firmware check learns the camera's firmware.
    if (connected_)
        read_and_hand_over_firmware();
    else
        camera_button_->SetLabel("Detect");

    // 9. The caption pictures.
    for (int i = 0; i < 3; ++i)
        captions_[i] = builtin_bitmap(10071 + i);
    Bind(wxEVT_PAINT, &select_wizard_page::on_paint, this);

    // 10. The studio offers to put its package on the camera's card.
    if (connected_)
        offer_copy_to_camera(copy_disabled);

    // The camera is followed while the page is open.
    watch().add_listener(this, [this] { CallAfter(&select_wizard_page::check_camera); });
    camera_timer_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { check_camera(); });
    camera_timer_.Start(camera_check_ms);
}

select_wizard_page::~select_wizard_page() {
    camera_timer_.Stop();
    watch().remove_listener(this);
}

void select_wizard_page::create_panel() {
    panel_ = new thumbnail_panel(this, wxID_ANY, k_panel_position, k_panel_size, k_columns);
}

void select_wizard_page::add_tiles() {
    video_catalogue& catalogue = video_catalogue::instance();
    for (int i = 0; i < catalogue.count(); ++i) {
        video_entry* entry = catalogue.at(i);
        entry->set_control_id(first_tile_id + i);
        panel_->add_tile(entry, first_tile_id + i);
    }
    panel_->relayout();
}

void select_wizard_page::start_overlays() {
    // Every entry is new after a build: it starts from the units and clock
    // the user chose last.
    video_catalogue& catalogue = video_catalogue::instance();
    for (int i = 0; i < catalogue.count(); ++i)
        overlay_choices::apply_remembered(catalogue.at(i));
}

void select_wizard_page::rebuild() {
    panel_->clear_tiles();
    video_catalogue& catalogue = video_catalogue::instance();
    set_thumbnail_density(GetContentScaleFactor() >= 2 ? 2 : 1);
    catalogue.build(current_folder_, open_catalogue_progress);
    start_overlays();
    if (catalogue.count() > k_tiles_before_new_panel) {
        // A panel that held a long list starts afresh, scroll bar and all.
        panel_->Destroy();
        create_panel();
    }
    add_tiles();
}

void select_wizard_page::read_and_hand_over_firmware() {
    firmware_version_ = read_firmware_version(camera_root_);
    // The session (made by the wizard before its pages) keeps it for the
    // firmware check of the update processing.
    if (studio_session* session = get_session())
        session->set_camera_firmware_version(firmware_version_);
    if (firmware_handover())
        firmware_handover()(firmware_version_);
}

void select_wizard_page::offer_copy_to_camera(bool asked_before) {
    if (asked_before)
        return;
    // What the card gets is the package the studio was installed from; a
    // studio that has none (built from source) has nothing to offer, and
    // the package found on the card itself is there already.
    const std::string players = camera_players_folder(camera_root_);
    const std::string package = find_studio_package(installation_settings::current().package_folder,
                                                    studio_program_folder());
    if (package.empty() || package.rfind(players + "/", 0) == 0)
        return;
    int answer;
    {
        wxCustomMessageDialog box(nullptr, copy_question, trevalon_app_name, wxYES_NO,
                                  wxDefaultPosition, config_keys::copy_to_camera);
        box.CentreOnScreen();
        answer = box.ShowModal();
    }
    if (answer != wxID_YES)
        return;
    file_operation_dialogs ui;
    copy_studio_package(package, players, camera_root_, ui);
}

void select_wizard_page::set_folder(const std::string& folder) {
    folder_field_->SetValue(wxString::FromUTF8(folder));
    current_folder_ = folder;
}

void select_wizard_page::on_enter(bool) {
    for (int32_t id : video_catalogue::instance().remove_missing())
        if (panel_->find_tile(id))
            panel_->remove_tile(id);
    panel_->relayout();
    panel_->sync_marks();
    set_step(0);
    // The camera may have come or gone while another page was shown.
    CallAfter(&select_wizard_page::check_camera);
}

void select_wizard_page::on_leave(bool) {}

bool select_wizard_page::can_go_forward() {
    // The wizard counts the marked videos for its step text; the catalogue
    // answers it (the program connects the two at start).
    if (wizard::marked_count() > 0)
        return true;
    tell(this, nothing_marked_message);
    return false;
}

std::string select_wizard_page::chooser_start_folder() const {
    const wxString last = config_store().read(config_keys::last_dir);
    if (!last.empty() && wxDirExists(last))
        return last.utf8_string();
    if (wxDirExists(wxString::FromUTF8(current_folder_)))
        return current_folder_;
    return documents_folder();
}

void select_wizard_page::on_browse(wxCommandEvent&) {
    // Without a folder to start in, the desktop's chooser opens on its
    // "Recent" list; a rider going back to the last folder expects it there.
    wxDirDialog chooser(this, "Select a directory", wxString::FromUTF8(chooser_start_folder()),
                        wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    if (chooser.ShowModal() != wxID_OK || chooser.GetPath().empty())
        return;
    browse_to(chooser.GetPath().utf8_string());
}

void select_wizard_page::browse_to(const std::string& folder) {
    folder_field_->SetValue(wxString::FromUTF8(folder));
    {
        config_store store;
        store.write(config_keys::last_dir, wxString::FromUTF8(folder));
    }
    current_folder_ = folder;
    rebuild();
}

void select_wizard_page::on_camera_button(wxCommandEvent&) {
    press_camera_button();
}

void select_wizard_page::camera_lost() {
    connected_ = false;
    camera_button_->SetLabel("Detect");
    set_folder(documents_folder());
    rebuild();
}

void select_wizard_page::press_camera_button() {
    if (connected_) {
        if (!settings_->show(camera_root_))
            camera_lost();
        return;
    }
    // Detect also mounts again a card the user unmounted; when a mount is
    // under way, its end answers the press.
    watch().retry_mounts();
    const std::string root = find_camera();
    if (camera_card::is_connected(root)) {
        camera_found(root);
        return;
    }
    if (watch().mounting()) {
        detect_waiting_ = true;
        return;
    }
    tell(this, wxString::FromUTF8(detect_failure_message(root)));
}

std::string select_wizard_page::detect_failure_message(const std::string& camera_root) {
    if (camera_root.empty())
        return std::string(no_camera_message) +
               "\nThe studio looked for a mounted card labelled TR-VIDEOS and found none.";
    return std::string(no_camera_message) + "\nThe card labelled TR-VIDEOS at " + camera_root +
           " has no DCIM folder.";
}

void select_wizard_page::camera_found(const std::string& root) {
    acting_ = true;
    seen_root_ = root;
    camera_root_ = root;
    connected_ = true;
    detect_waiting_ = false;
    camera_button_->SetLabel("Settings");
    set_folder(camera_dcim_folder(root));
    rebuild();
    read_and_hand_over_firmware();
    acting_ = false;
}

void select_wizard_page::camera_pulled() {
    acting_ = true;
    connected_ = false;
    camera_button_->SetLabel("Detect");
    // Only a page that shows the card's videos loses them; a folder the
    // user browsed to elsewhere stays.
    if (current_folder_ == camera_root_ || current_folder_.rfind(camera_root_ + "/", 0) == 0) {
        set_folder(documents_folder());
        rebuild();
    }
    acting_ = false;
}

bool select_wizard_page::may_follow_camera() const {
    // Not behind another page's back (its videos are the catalogue's), not
    // under an open dialog, and not in the middle of the page's own change.
    return !acting_ && modals_.open() == 0 && get_wizard() &&
           get_wizard()->current_page() == this && !get_wizard()->is_busy();
}

void select_wizard_page::check_camera() {
    if (!may_follow_camera())
        return;
    std::string root = find_camera();
    if (!camera_card::is_connected(root))
        root.clear();
    if (const std::string failure = watch().take_mount_failure(); !failure.empty())
        std::fprintf(stderr, "trevalon-studio: the camera's card could not be mounted: %s\n",
                     failure.c_str());

    if (root != seen_root_) {
        const std::string before = seen_root_;
        seen_root_ = root;
        if (!before.empty() && connected_ && before == camera_root_)
            camera_pulled();
        if (!root.empty() && !connected_) {
            camera_found(root);
            if (offer_when_found_) {
                offer_when_found_ = false;
                offer_copy_to_camera(config_store().copy_to_camera_disabled());
            }
        }
    }
    if (!watch().mounting()) {
        offer_when_found_ = false;
        if (detect_waiting_) {
            detect_waiting_ = false;
            if (!connected_)
                tell(this, no_camera_message);
        }
    }
}

void select_wizard_page::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxPoint at[3] = {{30, 52}, {333, 52}, {601, 52}};
    for (int i = 0; i < 3; ++i)
        if (captions_[i].IsOk())
            dc.DrawBitmap(captions_[i], at[i], false);
}

void select_wizard_page::on_thumb(thumb_sel_event& event) {
    video_catalogue& catalogue = video_catalogue::instance();
    video_entry* entry = nullptr;
    for (int i = 0; i < catalogue.count() && !entry; ++i)
        if (catalogue.at(i)->control_id() == event.GetId())
            entry = catalogue.at(i);
    if (!entry)
        return;
    switch (event.kind()) {
    case thumb_sel_event::kind_toggled:
        entry->set_marked(!entry->marked());
        set_step(0);
        break;
    case thumb_sel_event::kind_delete:
        if (delete_video(*entry)) {
            panel_->remove_tile(event.GetId());
            panel_->relayout();
            catalogue.remove(entry);
        } else {
            tell(this, delete_failed_message);
        }
        break;
    default:
        break;
    }
}
