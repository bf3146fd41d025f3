#include "wizard.h"

#include "builtin_images.h"
#include "finish_wizard_page.h"
#include "house_fonts.h"
#include "house_style.h"
#include "installation_settings.h"
#include "select_wizard_page.h"
#include "settings_wizard_page.h"
#include "standard_folders.h"
#include "studio_session.h"
#include "transparent_controls.h"
#include "update_manager.h"
#include "wizard_page.h"
#include "zuro.h"

#include <wx/button.h>
#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

std::function<int()>& marked_counter() {
    static std::function<int()> counter;
    return counter;
}

void make_three_pages(wizard* w) {
    new select_wizard_page(w);
    auto* edit = new settings_wizard_page(w);
    auto* finish = new finish_wizard_page(w);
    // The save-and-share page works through the videos the edit page walked,
    // with the wizard's session; the camera is asked for when a run ends, as
    // it may have been plugged in or pulled out meanwhile.
    finish->attach_session(
        *w->get_session(), [] { return settings_wizard_page::videos(); },
        [](video_entry& entry) { return entry.screenshot(); },
        [] { return select_wizard_page::find_camera(); }, save_folder());
    // The edit page's Login button and Help links reach the community
    // through the session; the session keeps the page's login controls up
    // to date by their identifiers.
    studio_session* s = w->get_session();
    edit->set_login_handler([s, edit] {
        if (s->login_button_pressed())
            edit->login_accepted();
    });
    edit->set_help_handler([s] { return s->change_social_networks(); });
}

std::function<void(wizard*)> pages_for_kind(int kind) {
    if (kind != wizard::kind_three_pages) {
        zuro_raise("src/wizard", __LINE__, 6);
    }
    return make_three_pages;
}

} // namespace

wizard::wizard(wxWindow* parent, const wxPoint& pos, const wxSize& size, int kind)
    : wizard(parent, pos, size, pages_for_kind(kind)) {}

wizard::wizard(wxWindow* parent, const wxPoint& pos, const wxSize& size,
               const std::function<void(wizard*)>& make_pages) {
    SetBackgroundStyle(wxBG_STYLE_ERASE); // the erase handler draws the logo
    Create(parent, wxID_ANY, pos, size, wxTAB_TRAVERSAL, "panel");
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetFaceName(house_face("Helvetica"));
    SetFont(font);

    create_frame_controls();
    logo_ = builtin_bitmap(10065);
    // After the texts, before the pages: the pages reach the service through
    // it from their constructors on.
    session_ = new studio_session(studio_session::settings_of(installation_settings::load()));
    // A firmware download goes to the camera as the select page finds it.
    session_->updates()->set_camera_root_source([] { return select_wizard_page::find_camera(); });
    start_task_ = [this] { session_->start(); };
    Bind(wxEVT_ERASE_BACKGROUND, &wizard::on_erase_background, this);
    Bind(wxEVT_BUTTON, &wizard::on_previous, this, previous_id);
    Bind(wxEVT_BUTTON, &wizard::on_next, this, next_id);
    Bind(wxEVT_MENU, &wizard::on_started, this, started_event_id);

    make_pages(this);
    create_version_text();
    Hide();
}

wizard::~wizard() {
    if (busy_) {
        wxEndBusyCursor();
    }
    // The pages first: a page that listens to the session stops listening
    // while the session still exists.
    DestroyChildren();
    delete session_;
}

void wizard::create_frame_controls() {
    const wxSize size = GetSize();
    const int w = size.x;
    const int h = size.y;

    const wxString rockwell = house_face("Rockwell");
    step_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(760, 20), wxSize(100, 25),
                             wxALIGN_RIGHT | wxST_NO_AUTORESIZE | wxBORDER_NONE);
    wxFont step_font = GetFont();
    step_font.SetFaceName(rockwell);
    step_font.SetWeight(wxFONTWEIGHT_BOLD);
    step_font.SetPointSize(16);
    step_->SetFont(step_font);
    step_->SetForegroundColour(house_text_colour());

    title_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxPoint(30, 20), wxSize(100, 25),
                              wxBORDER_NONE);
    title_->SetFont(wxFont(wxFontInfo(16).FaceName(rockwell)));
    title_->SetForegroundColour(house_text_colour());

    previous_ =
        new wxButton(this, previous_id, "&Previous", wxPoint(w - 220, h - 55), wxSize(80, 30));
    previous_->Hide();
    next_ = new wxButton(this, next_id, "&Next", wxPoint(w - 110, h - 55), wxSize(80, 30));
}

void wizard::create_version_text() {
    // In the strip between the page area and the Next button, right-aligned
    // with the button: inside the page area it would cover the edit page's
    // Login button. Made after the pages, so it is drawn above them anyway.
    const wxSize size = GetSize();
    version_ = new wxTransparentStaticText(this, wxID_ANY, trevalon_build_version,
                                           wxPoint(size.x - 110, size.y - 78), wxSize(80, 20),
                                           wxALIGN_RIGHT | wxBORDER_NONE);
    version_->SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_DEFAULT).Light()));
    version_->SetForegroundColour(house_text_colour());
}

wxWindow* wizard::version_text() const {
    return version_;
}

void wizard::add_page(wizard_page* page) {
    page->Hide();
    if (!current_) {
        current_ = page;
    } else {
        last_->set_next(page);
        page->set_previous(last_);
    }
    last_ = page;
}

void wizard::show_first_page() {
    if (!current_) {
        return;
    }
    bool skip = false;
    if (!current_->can_enter(&skip)) {
        return;
    }
    Show();
    current_->Show();
    current_->on_enter(true);
    wxCommandEvent started(wxEVT_MENU, started_event_id);
    started.SetEventObject(this);
    wxPostEvent(this, started);
}

void wizard::go_forward() {
    if (!current_ || !current_->can_go_forward()) {
        return;
    }
    int skipped = 0;
    wizard_page* next = current_->find_next(&skipped);
    if (!next) {
        return;
    }
    current_->Hide();
    current_->on_leave(true);
    current_ = next;
    current_->Show();
    step_counter_ += skipped + 1;
    current_->on_enter(true);
    if (!current_->next()) {
        next_->SetLabel("&Quit");
    }
    previous_->Show();
}

void wizard::go_back() {
    if (!current_ || !current_->can_go_back()) {
        return;
    }
    int skipped = 0;
    wizard_page* previous = current_->find_prev(&skipped);
    if (!previous) {
        return;
    }
    current_->Hide();
    current_->on_leave(false);
    current_ = previous;
    current_->Show();
    step_counter_ -= skipped + 1;
    current_->on_enter(false);
    next_->SetLabel("&Next");
    previous_->Show(current_->previous() != nullptr);
}

void wizard::set_busy(bool busy) {
    // The busy cursor nests; only a change of state may begin or end one.
    if (busy != busy_) {
        if (busy) {
            wxBeginBusyCursor();
        } else {
            wxEndBusyCursor();
        }
    }
    busy_ = busy;
    next_->Enable(!busy);
    previous_->Enable(!busy);
}

void wizard::set_step(const wxString& title, int index) {
    title_->SetLabel(title);
    // The title grows with its text, never below its 100 x 25 box.
    const wxSize text = title_->GetTextExtent(title);
    title_->SetSize(std::max(text.x + 4, 100), std::max(text.y, 25));
    const int marked = marked_count();
    const int total = marked + 2;
    const int number = (index == 2 && step_counter_ == 2) ? total : index + 1;
    step_->SetLabel(wxString::Format("Step %d/%d", number, total));
}

wxString wizard::step_text() const {
    return step_->GetLabel();
}

wxString wizard::title_text() const {
    return title_->GetLabel();
}

void wizard::set_marked_counter(std::function<int()> counter) {
    marked_counter() = std::move(counter);
}

int wizard::marked_count() {
    return marked_counter() ? marked_counter()() : 0;
}

void wizard::set_start_task(std::function<void()> task) {
    start_task_ = std::move(task);
}

void wizard::on_erase_background(wxEraseEvent& event) {
    wxDC* dc = event.GetDC();
    if (!dc) {
        return;
    }
    dc->SetBackground(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc->Clear();
    if (logo_.IsOk()) {
        dc->DrawBitmap(logo_, 20, GetSize().y - 70, true);
    }
}

void wizard::on_next(wxCommandEvent&) {
    if (current_ && current_->find_next()) {
        go_forward();
        return;
    }
    // The last page's Next reads "&Quit": a normal close of the main frame,
    // which ends the program.
    if (wxWindow* top = wxGetTopLevelParent(this)) {
        top->Close(false);
    }
}

void wizard::on_previous(wxCommandEvent&) {
    go_back();
}

void wizard::on_started(wxCommandEvent&) {
    if (start_task_) {
        start_task_();
    }
}
