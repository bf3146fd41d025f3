// wizard_page: the base of the wizard's pages. A page fills the wizard's page
// area (0, 70, 900 x 350), draws the page background with a black line along
// its top and bottom rows, and tells the wizard whether it may be entered or
// left.
//
// A page derives from it, passes its title (and flag_composited for pages
// with many children) to the constructor, which adds the page to the wizard,
// and implements on_enter/on_leave; on_enter calls set_step. Validation goes
// into can_go_forward/can_go_back, which show their own message
// (wxCustomMessageDialog) when they refuse. Children are placed in page
// coordinates (the page is 900 x 350 at (0, 70) of the wizard); the
// transparent controls (transparent_controls.h) let the page's background
// picture show through.
//
// Threading: GUI thread only. Ownership: a child window of the wizard; the
// page owns its background picture.
#pragma once

#include <wx/bitmap.h>
#include <wx/panel.h>

class studio_session;
class wizard;

class wizard_page : public wxPanel {
public:
    // Page flag asking for composited (double-buffered) drawing.
    static constexpr int flag_composited = 2;

    // Creates the page and adds it to `owner` (after the pages added before).
    wizard_page(wizard* owner, const wxString& title, int flags = 0);
    ~wizard_page() override;

    // Called after the page became current; `forward` is false when the user
    // moved back.
    virtual void on_enter(bool forward) = 0;
    // Called on the page that stops being current, before the next is
    // entered.
    virtual void on_leave(bool forward) = 0;
    // May the page become current now? When not, *skip (preset false) asks
    // the wizard to look at the page beyond it.
    virtual bool can_enter(bool* skip);
    // The page's checks before Next and Previous move on; a page that refuses
    // shows its own message.
    virtual bool can_go_forward();
    virtual bool can_go_back();

    wizard* get_wizard() const { return wizard_; }
    // The wizard's session (the community service).
    studio_session* get_session() const;
    // The wizard's title and "Step N/M" for this page, with its own title;
    // pages call it from on_enter (index 0 first page, 2 last page).
    void set_step(int index);
    // The wizard's busy state (hourglass everywhere, Previous and Next off).
    void set_busy(bool busy);
    const wxString& title() const { return title_; }
    int flags() const { return flags_; }

    wizard_page* next() const { return next_; }
    wizard_page* previous() const { return previous_; }
    void set_next(wizard_page* page) { next_ = page; }
    void set_previous(wizard_page* page) { previous_ = page; }

    // The nearest page forward (or back) that may be entered, passing over
    // pages that ask to be skipped; null when there is none. *skipped counts
    // the pages passed over.
    wizard_page* find_next(int* skipped = nullptr) const;
    wizard_page* find_prev(int* skipped = nullptr) const;

private:
    void on_erase_background(wxEraseEvent& event);

    wizard* wizard_;
    wizard_page* next_ = nullptr;
    wizard_page* previous_ = nullptr;
    wxString title_;
    int flags_;
    wxBitmap background_;
};
