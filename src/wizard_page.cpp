#include "wizard_page.h"

#include "builtin_images.h"
#include "house_style.h"
#include "wizard.h"

#include <wx/dc.h>

namespace {

// Walks the chain in one direction (the links `step` follows) as the wizard
// does: a page that refuses without asking to be skipped ends the search.
wizard_page* find_neighbour(wizard_page* candidate, wizard_page* (wizard_page::*step)() const,
                            int* skipped) {
    int passed = 0;
    while (candidate) {
        bool skip = false;
        if (candidate->can_enter(&skip)) {
            if (skipped) {
                *skipped = passed;
            }
            return candidate;
        }
        if (!skip) {
            break;
        }
        ++passed;
        candidate = (candidate->*step)();
    }
    if (skipped) {
        *skipped = passed;
    }
    return nullptr;
}

} // namespace

wizard_page::wizard_page(wizard* owner, const wxString& title, int flags)
    : wizard_(owner), title_(title), flags_(flags) {
    // The page paints its own background in the erase handler.
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    Create(owner, wxID_ANY, wxPoint(0, wizard::page_top),
           wxSize(wizard::page_width, wizard::page_height), wxTAB_TRAVERSAL | wxCLIP_CHILDREN,
           "panel");
    owner->add_page(this);
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());
    background_ = builtin_bitmap(10066);
    if (flags_ & flag_composited) {
        SetDoubleBuffered(true);
    }
    Bind(wxEVT_ERASE_BACKGROUND, &wizard_page::on_erase_background, this);
}

wizard_page::~wizard_page() = default;

void wizard_page::set_step(int index) {
    wizard_->set_step(title_, index);
}

void wizard_page::set_busy(bool busy) {
    wizard_->set_busy(busy);
}

bool wizard_page::can_enter(bool*) {
    return true;
}
bool wizard_page::can_go_forward() {
    return true;
}
bool wizard_page::can_go_back() {
    return true;
}

wizard_page* wizard_page::find_next(int* skipped) const {
    return find_neighbour(next_, &wizard_page::next, skipped);
}

wizard_page* wizard_page::find_prev(int* skipped) const {
    return find_neighbour(previous_, &wizard_page::previous, skipped);
}

void wizard_page::on_erase_background(wxEraseEvent& event) {
    wxDC* dc = event.GetDC();
    if (!dc) {
        return;
    }
    const wxSize size = GetClientSize();
    // The picture covers the whole page, so nothing is cleared under it.
    if (background_.IsOk()) {
        dc->DrawBitmap(background_, 0, 0, false);
    }
    // One-pixel black lines along the top and bottom rows, filled as
    // rectangles so that no renderer smooths them across two rows.
    dc->SetPen(*wxTRANSPARENT_PEN);
    dc->SetBrush(*wxBLACK_BRUSH);
    dc->DrawRectangle(0, 0, size.x, 1);
    dc->DrawRectangle(0, size.y - 1, size.x, 1);
}

studio_session* wizard_page::get_session() const {
    return wizard_ ? wizard_->get_session() : nullptr;
}
