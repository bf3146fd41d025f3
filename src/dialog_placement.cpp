#include "dialog_placement.h"

#include <algorithm>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/toplevel.h>

wxWindow* studio_window_for(const wxTopLevelWindow* dialog) {
    wxWindow* owner = dialog->GetParent() ? wxGetTopLevelParent(dialog->GetParent()) : nullptr;
    if (!owner && wxTheApp)
        owner = wxTheApp->GetTopWindow();
    if (!owner || owner == dialog || owner->IsBeingDeleted() || !owner->IsShown())
        return nullptr;
    return owner;
}

void centre_on_studio_window(wxTopLevelWindow* dialog) {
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
