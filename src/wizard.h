// wizard: the panel that fills the main frame and presents the program as a
// chain of pages (select videos, edit, save and share). It draws the frame
// around the pages (step counter, page title, logo, version, Previous and
// Next), moves between pages and asks each page whether it may be left or
// entered.
//
// Threading: GUI thread only. Ownership: a child of the main frame; the pages
// are its child windows; it owns the logo picture.
#pragma once

#include <functional>
#include <wx/bitmap.h>
#include <wx/panel.h>

class studio_session;
class wizard_page;
class wxButton;
class wxStaticText;
class wxTransparentStaticText;

class wizard : public wxPanel {
public:
    // The only wizard kind in use: select videos, edit, save and share.
    static constexpr int kind_three_pages = 2;

    static constexpr int previous_id = 100;
    static constexpr int next_id = 101;
    // Posted to the wizard by show_first_page(); handled once the main loop
    // runs.
    static constexpr int started_event_id = 19814;

    static constexpr int page_top = 70;
    static constexpr int page_width = 900;
    static constexpr int page_height = 350;

    // Kind 2 creates the three pages; kinds 0 and 1 (and any other) are a
    // programming fault and end the process (code 6).
    wizard(wxWindow* parent, const wxPoint& pos, const wxSize& size, int kind);
    // A wizard whose pages `make_pages` creates (each page adds itself).
    wizard(wxWindow* parent, const wxPoint& pos, const wxSize& size,
           const std::function<void(wizard*)>& make_pages);
    ~wizard() override;

    // Hides the page and links it after the last page; the first page added
    // becomes the current page.
    void add_page(wizard_page* page);

    // Shows the wizard and the first page (if it may be entered) and posts
    // the started event.
    void show_first_page();

    void go_forward();
    void go_back();

    // Busy: the hourglass over every window of the program, Previous and Next
    // disabled.
    void set_busy(bool busy);
    bool is_busy() const { return busy_; }

    // Title text and "Step N/M": M is the number of marked videos plus 2; N
    // is M on the last step (index 2 with the step counter at 2), else
    // index + 1.
    void set_step(const wxString& title, int index);

    wizard_page* current_page() const { return current_; }
    int step_counter() const { return step_counter_; }
    wxButton* next_button() const { return next_; }
    wxButton* previous_button() const { return previous_; }
    wxWindow* version_text() const;
    wxString step_text() const;
    wxString title_text() const;

    // The number of videos currently marked for processing, as the video
    // catalogue counts them; process-wide. Until the catalogue is connected
    // the count is 0.
    static void set_marked_counter(std::function<int()> counter);
    static int marked_count();

    // Work that starts once the main loop runs (the started event): by
    // default the session's update check, followed by the login with the
    // stored key. Replacing it (or setting it empty) keeps that from running.
    void set_start_task(std::function<void()> task);

    // The session through which the pages reach the community service;
    // created with the wizard, deleted with it.
    studio_session* get_session() const { return session_; }

private:
    void create_frame_controls();
    void create_version_text();
    void on_erase_background(wxEraseEvent& event);
    void on_next(wxCommandEvent& event);
    void on_previous(wxCommandEvent& event);
    void on_started(wxCommandEvent& event);

    wizard_page* current_ = nullptr;
    wizard_page* last_ = nullptr;
    int step_counter_ = 0;
    wxButton* next_ = nullptr;
    wxButton* previous_ = nullptr;
    bool busy_ = false;
    wxBitmap logo_;
    wxStaticText* step_ = nullptr;
    wxStaticText* title_ = nullptr;
    wxTransparentStaticText* version_ = nullptr;
    std::function<void()> start_task_;
    studio_session* session_ = nullptr;
};
