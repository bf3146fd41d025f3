#include "dialog_placement.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

wxWindow* studio_window_for(const wxTopLevelWindow* dialog) {
    wxWindow* owner = dialog->GetParent() ? wxGetTopLevelParent(dialog->GetParent()) : nullptr;
    if (!owner && wxTheApp)
        owner = wxTheApp->GetTopWindow();
    if (!owner || owner == dialog || owner->IsBeingDeleted() || !owner->IsShown())
        return nullptr;
    return owner;
}

namespace {

void place_again_once_active(wxActivateEvent& event);

} // namespace

void centre_on_studio_window(wxTopLevelWindow* dialog) {
    if (!dialog->IsShown()) {
        // Placed again once it is on the screen and active: when the toolkit
        // knows no frame size for such a window (as after a progress box has
        // come and gone), it asks the window manager for one and shows the
        // window only then, and the place given now is lost (the manager
        // puts it in a corner of the screen).
        dialog->Unbind(wxEVT_ACTIVATE, &place_again_once_active);
        dialog->Bind(wxEVT_ACTIVATE, &place_again_once_active);
    }
    wxWindow* owner = studio_window_for(dialog);
    if (!owner) {
        dialog->CentreOnScreen(wxBOTH);
        return;
    }
    const wxRect over = owner->GetScreenRect();
    wxSize size = dialog->GetSize();
    if (size == dialog->GetClientSize()) {
        // Not yet on the screen, so without the window manager's frame: it
        // will get one like the window's.
        size += over.GetSize() - owner->GetClientSize();
    }
    wxPoint at(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
    // A window half off the screen still gets its dialogs whole on it.
    const int display = wxDisplay::GetFromWindow(owner);
    const wxRect screen =
        wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    at.x = std::max(screen.x, std::min(at.x, screen.GetRight() + 1 - size.x));
    at.y = std::max(screen.y, std::min(at.y, screen.GetBottom() + 1 - size.y));
    dialog->Move(at);
}

namespace {

void place_again_once_active(wxActivateEvent& event) {
    event.Skip();
    auto* dialog = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    if (!dialog || !event.GetActive())
        return;
    dialog->Unbind(wxEVT_ACTIVATE, &place_again_once_active);
    wxWeakRef<wxTopLevelWindow> shown(dialog);
    dialog->CallAfter([shown] {
        if (shown && shown->IsShown())
            centre_on_studio_window(shown.get());
    });
}

} // namespace
