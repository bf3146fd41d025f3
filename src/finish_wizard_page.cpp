#include "finish_wizard_page.h"

#include "config_store.h"
#include "custom_message_dialog.h"
#include "gauge_look.h"
#include "house_style.h"
#include "installation_settings.h"
#include "transparent_controls.h"
#include "wizard.h"
#include "zuro.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// A session event as the page keeps it: progress, or the finished reply.
struct posted_session_event {
    int phase = 0;       // 1 progress, 2 finished
    uint64_t serial = 0; // the session's request serial when it was fired
    double sent = 0;
    double total = 0;
    std::string reply_path;
    int32_t response_code = 0;
    std::vector<std::string> header_lines;
};

struct posted_movie_status {
    double position = 0;
    double total = 0;
    uint8_t state = 0;
};

const wxColour k_white(255, 255, 255);

// The texts beside the gauge: as high as a line, centred on the gauge's
// height, in the page's margins left and right of it.
constexpr int k_gauge_x = 200;
constexpr int k_gauge_y = 190;
constexpr int k_gauge_width = 500;
constexpr int k_gauge_height = 30;
constexpr int k_beside_gap = 10;
constexpr int k_beside_width = 180;

} // namespace

share_settings standard_share_settings(const std::string& camera_root) {
    const installation_settings& installed = installation_settings::current();
    share_settings settings;
    settings.community_site = installed.service_url;
    settings.camera_root = camera_root;
    settings.support_contact = installed.support_address;
    return settings;
}

finish_wizard_page::finish_wizard_page(wizard* owner)
    : wizard_page(owner, page_title), login_timer_(this) {
    engine_ =
        std::make_unique<engine_renderer>([this](double position, double total, uint8_t state) {
            post_movie_status(position, total, state);
        });
    Bind(wxEVT_BUTTON, &finish_wizard_page::on_start, this, start_id);
    Bind(wxEVT_BUTTON, &finish_wizard_page::on_change_save, this, change_save_id);
    Bind(wxEVT_CHOICE, &finish_wizard_page::on_format_choice, this, format_choice_id);
    Bind(wxEVT_THREAD, &finish_wizard_page::on_session_event, this, session_event_id);
    Bind(wxEVT_THREAD, &finish_wizard_page::on_movie_status_event, this, movie_status_id);
    Bind(wxEVT_THREAD, &finish_wizard_page::on_clipper_status_event, this, clipper_status_id);
    Bind(wxEVT_TIMER, &finish_wizard_page::on_login_timer, this);
}

finish_wizard_page::~finish_wizard_page() {
    login_timer_.Stop();
    current_.store(false);
    session_relay_.reset(); // no more session events from here on
    // The run's upload goes first: it unregisters from its clipper; then the
    // engine, which stops posting before it goes.
    run_.reset();
    tools_.reset();
    engine_.reset();
}

void finish_wizard_page::attach(const finish_page_parts& parts) {
    if (run_ && run_->busy())
        return;
    parts_ = parts;
    run_.reset();
    if (!parts_.transport || !parts_.login || !parts_.entries)
        return;
    tools_ = std::make_unique<studio_upload_tools>(parts_.screenshot);
    upload_tools& tools = parts_.tools ? *parts_.tools : *tools_;
    share_renderer& renderer = parts_.renderer ? *parts_.renderer : *engine_;
    share_view& view = *this;
    run_ = std::make_unique<share_run>(
        view, renderer, *parts_.login, *parts_.transport, tools, parts_.entries,
        [this](const clip_status_copy& status) { post_clip_status(status); }, parts_.settings);
    run_->set_save_folder(save_folder_.empty() ? parts_.default_save_folder : save_folder_);
}

void finish_wizard_page::attach_session(session& s, share_run::entry_list entries,
                                        studio_upload_tools::screenshot_maker screenshot,
                                        std::function<std::string()> camera_root,
                                        const std::string& default_save_folder) {
    if (run_ && run_->busy())
        return;
    session_relay_.reset();
    session_transport_ = std::make_unique<session_upload_transport>(s);
    session_login_ = std::make_unique<session_share_login>(s);
    finish_page_parts parts;
    parts.transport = session_transport_.get();
    parts.login = session_login_.get();
    parts.entries = std::move(entries);
    parts.screenshot = std::move(screenshot);
    parts.settings = standard_share_settings("");
    parts.settings.camera_root_source = std::move(camera_root);
    parts.default_save_folder = default_save_folder;
    attach(parts);
    session_relay_ =
        std::make_unique<session_event_relay>(s, [this](const session_event& e, uint64_t serial) {
            post_session_event(e.phase, e.sent, e.total, e.reply_path, e.response_code,
                               e.header_lines, serial);
        });
}

// ---------------------------------------------------------------------------
// Entering and leaving

template <class W> static void destroy_window(W*& window) {
    if (window) {
        window->Destroy();
        window = nullptr;
    }
}

void finish_wizard_page::destroy_controls() {
    destroy_window(finished_);
    destroy_window(log_);
    destroy_window(gauge_);
    destroy_window(start_);
    destroy_window(change_);
    destroy_window(format_choice_);
    destroy_window(format_text_);
    destroy_window(status_);
    destroy_window(info_);
    destroy_window(video_text_);
    destroy_window(progress_text_);
}

void finish_wizard_page::create_controls(int tasks) {
    gauge_ = new wxGauge(this, wxID_ANY, tasks * 100, wxPoint(k_gauge_x, k_gauge_y),
                         wxSize(k_gauge_width, k_gauge_height), wxGA_HORIZONTAL);
    give_gauge_full_height(gauge_);
    const int line = GetCharHeight() + 4;
    const int beside_y = k_gauge_y + (k_gauge_height - line) / 2;
    video_text_ = new wxStaticText(
        this, wxID_ANY, "", wxPoint(k_gauge_x - k_beside_gap - k_beside_width, beside_y),
        wxSize(k_beside_width, line), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    progress_text_ = new wxStaticText(
        this, wxID_ANY, "", wxPoint(k_gauge_x + k_gauge_width + k_beside_gap, beside_y),
        wxSize(k_beside_width, line), wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    for (wxStaticText* text : {video_text_, progress_text_})
        text->SetForegroundColour(k_white);
    log_ = new wxTextCtrl(this, wxID_ANY, "", wxPoint(200, 60), wxSize(500, 60),
                          wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    log_->Hide();
    status_ = new wxTransparentStaticText(this, wxID_ANY, "", wxPoint(200, 70), wxSize(500, 20),
                                          wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    status_->SetForegroundColour(k_white);
    info_ = new wxTransparentStaticText(this, wxID_ANY, run_->info_text(), wxPoint(100, 100),
                                        wxSize(700, 60),
                                        wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    info_->SetForegroundColour(k_white);
    start_ =
        new wxButton(this, start_id, share_texts::start_label, wxPoint(465, 240), wxSize(160, 22));
    change_ =
        new wxButton(this, change_save_id, change_save_label, wxPoint(275, 240), wxSize(160, 22));
    change_->SetSize(wxSize(160, 22));
    change_->SetMinSize(wxSize(160, 22));
    // The format beside the save location, under the two buttons; its label
    // on the middle of the choice's height.
    format_text_ = new wxStaticText(this, wxID_ANY, format_label, wxPoint(275, 272), wxSize(60, -1),
                                    wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    format_text_->SetForegroundColour(k_white);
    wxArrayString labels;
    for (output_format f : OUTPUT_FORMATS)
        labels.Add(output_format_label(f));
    format_choice_ =
        new wxChoice(this, format_choice_id, wxPoint(340, 272), wxSize(285, -1), labels);
    format_text_->Move(275, 272 + (format_choice_->GetSize().y - format_text_->GetSize().y) / 2);
}

void finish_wizard_page::on_enter(bool) {
    current_.store(true);
    destroy_controls();
    const int tasks = run_ && !run_->busy() ? run_->count_tasks() : 0;
    if (tasks == 0) {
        finished_ = new wxStaticText(this, wxID_ANY, finished_label, wxPoint(320, 130),
                                     wxSize(300, 200), wxALIGN_CENTRE_HORIZONTAL);
    } else {
        create_controls(tasks);
        append_log(wxString::Format(share_texts::ready, tasks).ToStdString());
        append_log(share_texts::press_start);
        const std::string current =
            save_folder_.empty() ? parts_.default_save_folder : save_folder_;
        const wxString stored = config_store().last_save_dir(wxString::FromUTF8(current));
        if (!stored.empty())
            save_folder_ = stored.utf8_string();
        else
            save_folder_ = current;
        run_->set_save_folder(save_folder_);
        output_format stored_format = output_format::camera;
        parse_output_format(config_store().save_format().utf8_string(), &stored_format);
        save_format_ = stored_format;
        run_->set_output_format(save_format_);
        for (size_t i = 0; i < std::size(OUTPUT_FORMATS); ++i)
            if (OUTPUT_FORMATS[i] == save_format_)
                format_choice_->SetSelection(static_cast<int>(i));
    }
    set_step(2);
    Refresh();
}

void finish_wizard_page::on_leave(bool) {
    current_.store(false);
}

bool finish_wizard_page::can_go_forward() {
    return !run_ || run_->can_go_forward();
}

// ---------------------------------------------------------------------------
// Buttons

void finish_wizard_page::on_start(wxCommandEvent&) {
    if (!run_)
        return;
    run_->start_pressed();
    if (run_->waiting_for_login())
        login_timer_.Start(share_run::login_poll_ms);
}

void finish_wizard_page::on_login_timer(wxTimerEvent&) {
    if (!run_ || !run_->waiting_for_login()) {
        login_timer_.Stop();
        return;
    }
    run_->login_tick();
    if (!run_->waiting_for_login())
        login_timer_.Stop();
}

void finish_wizard_page::on_change_save(wxCommandEvent&) {
    wxDirDialog chooser(this, choose_folder_title, wxString::FromUTF8(save_folder_));
    if (chooser.ShowModal() == wxID_OK && !chooser.GetPath().empty())
        change_save_folder(chooser.GetPath().utf8_string());
}

void finish_wizard_page::on_format_choice(wxCommandEvent& event) {
    const int i = event.GetSelection();
    if (i >= 0 && static_cast<size_t>(i) < std::size(OUTPUT_FORMATS))
        change_save_format(OUTPUT_FORMATS[i]);
}

void finish_wizard_page::change_save_format(output_format format) {
    config_store().set_save_format(output_format_name(format));
    save_format_ = format;
    if (run_ && !run_->busy())
        run_->set_output_format(format);
}

void finish_wizard_page::change_save_folder(const std::string& folder) {
    config_store().set_last_save_dir(wxString::FromUTF8(folder));
    save_folder_ = folder;
    if (run_ && !run_->busy())
        run_->set_save_folder(folder);
}

// ---------------------------------------------------------------------------
// Events from the producers' threads

void finish_wizard_page::post_session_event(int32_t phase, double sent, double total,
                                            const std::string* reply_path, int32_t response_code,
                                            const std::vector<std::string>* header_lines,
                                            uint64_t request_serial) {
    // Session events matter only to the page on show: the login's own
    // exchanges on other pages are none of its business.
    if (!current_.load())
        return;
    posted_session_event copy;
    copy.phase = phase;
    copy.serial = request_serial;
    copy.sent = sent;
    copy.total = total;
    if (reply_path)
        copy.reply_path = *reply_path;
    copy.response_code = response_code;
    if (header_lines)
        copy.header_lines = *header_lines;
    auto* event = new wxThreadEvent(wxEVT_THREAD, session_event_id);
    event->SetPayload(copy);
    wxQueueEvent(this, event);
}

void finish_wizard_page::post_session_progress(double sent, double total) {
    post_session_event(1, sent, total, nullptr, 0, nullptr);
}

void finish_wizard_page::post_session_reply(const std::string& reply_path, int32_t response_code,
                                            const std::vector<std::string>& header_lines) {
    post_session_event(2, 0, 0, &reply_path, response_code, &header_lines);
}

void finish_wizard_page::post_movie_status(double position, double total, uint8_t state) {
    auto* event = new wxThreadEvent(wxEVT_THREAD, movie_status_id);
    event->SetPayload(posted_movie_status{position, total, state});
    wxQueueEvent(this, event);
}

void finish_wizard_page::post_clip_status(const clip_status_copy& status) {
    auto* event = new wxThreadEvent(wxEVT_THREAD, clipper_status_id);
    event->SetPayload(status);
    wxQueueEvent(this, event);
}

void finish_wizard_page::on_session_event(wxThreadEvent& event) {
    if (!run_)
        return;
    const auto copy = event.GetPayload<posted_session_event>();
    if (copy.phase == 1)
        run_->on_session_progress(copy.sent, copy.total);
    else if (copy.phase == 2)
        run_->on_session_reply(copy.reply_path, copy.response_code, copy.header_lines, copy.serial);
    else
        zuro_raise("src/finish_wizard_page", __LINE__, ZURO_E_RESOURCE); // no such phase
}

void finish_wizard_page::on_movie_status_event(wxThreadEvent& event) {
    if (!run_)
        return;
    const auto copy = event.GetPayload<posted_movie_status>();
    run_->on_movie_status(copy.position, copy.total, copy.state);
}

void finish_wizard_page::on_clipper_status_event(wxThreadEvent& event) {
    if (!run_)
        return;
    run_->on_clip_status(event.GetPayload<clip_status_copy>());
}

// ---------------------------------------------------------------------------
// The view of the run

void finish_wizard_page::show_message(const std::string& text) {
    wxCustomMessageDialog box(this, wxString::FromUTF8(text), trevalon_app_name, wxOK);
    box.ShowModal();
}

bool finish_wizard_page::ask_yes_no(const std::string& text) {
    wxCustomMessageDialog box(this, wxString::FromUTF8(text), trevalon_app_name, wxYES_NO);
    return box.ShowModal() == wxID_YES;
}

void finish_wizard_page::set_start_label(const std::string& label) {
    if (start_)
        start_->SetLabel(label);
}

void finish_wizard_page::set_status_text(const std::string& text) {
    if (status_)
        status_->SetLabel(wxString::FromUTF8(text));
}

void finish_wizard_page::append_log(const std::string& line) {
    if (log_)
        log_->AppendText(wxString::FromUTF8(line));
}

void finish_wizard_page::set_gauge_range(int range) {
    if (gauge_)
        gauge_->SetRange(std::max(range, 1));
}

void finish_wizard_page::set_gauge_value(int value) {
    if (gauge_)
        gauge_->SetValue(std::clamp(value, 0, gauge_->GetRange()));
}

void finish_wizard_page::set_busy(bool busy) {
    wizard_page::set_busy(busy);
    // A run writes the format it started with.
    if (format_choice_)
        format_choice_->Enable(!busy);
}

void finish_wizard_page::show_completed(const std::string& info_text) {
    if (start_)
        start_->Disable();
    if (gauge_)
        gauge_->Hide();
    if (info_) {
        // The closing text names the save folder on a line of its own and
        // takes four lines or more: it may use the gauge's room, down to the
        // buttons, rather than lose its end.
        const int bottom = start_ ? start_->GetPosition().y - 4 : k_gauge_y + k_gauge_height;
        info_->SetSize(wxSize(info_->GetSize().x,
                              std::max(bottom - info_->GetPosition().y, info_->GetSize().y)));
        info_->SetLabel(wxString::FromUTF8(info_text));
    }
}

void finish_wizard_page::set_progress_text(const std::string& video, const std::string& progress) {
    if (video_text_)
        video_text_->SetLabel(wxString::FromUTF8(video));
    if (progress_text_)
        progress_text_->SetLabel(wxString::FromUTF8(progress));
}

void finish_wizard_page::repaint() {
    Refresh();
    Update();
}
