#include "custom_message_dialog.h"

#include "config_store.h"
#include "dialog_placement.h"
#include "house_style.h"
#include "transparent_controls.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

namespace {

constexpr int k_width = 400;
constexpr int k_height = 150;
constexpr int k_text_width = 380;
// The message's own room: above the check box when there is one, else above
// the buttons. A longer message pushes both down and the box grows.
constexpr int k_text_room = 70;
constexpr int k_text_room_with_check = 55;
constexpr int k_check_y = 65;
constexpr int k_buttons_y = 85;
// The text field keeps a little of its width to itself; lines are counted a
// little narrower than it, so the field never breaks more often than counted.
constexpr int k_measure_slack = 10;

} // namespace

int wxCustomMessageDialog::count_lines(const wxString& text, int width,
                                       const std::function<int(const wxString&)>& measure) {
    int lines = 0;
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        wxString line;
        for (wxString word : wxSplit(paragraph, ' ', '\0')) {
            const wxString longer = line.empty() ? word : line + " " + word;
            if (measure(longer) <= width) {
                line = longer;
                continue;
            }
            if (!line.empty())
                ++lines;
            // A word wider than a line (an address) is broken inside.
            while (word.length() > 1 && measure(word) > width) {
                size_t fits = 1;
                while (fits + 1 < word.length() && measure(word.Left(fits + 1)) <= width)
                    ++fits;
                ++lines;
                word = word.Mid(fits);
            }
            line = word;
        }
        ++lines;
    }
    return std::max(lines, 1);
}

wxCustomMessageDialog::wxCustomMessageDialog(wxWindow* parent, const wxString& message,
                                             const wxString& caption, long style,
                                             const wxPoint& pos, const wxString& config_key)
    : wxDialog(parent, wxID_ANY, caption, pos, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "dialog"),
      yes_no_((style & (wxYES | wxNO)) != 0), config_key_(config_key) {
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());

    // A text field rather than a label, so the message (a firmware page's
    // address, say) can be selected and copied.
    message_ =
        new wxTextCtrl(this, wxID_ANY, message, wxPoint(10, 10), wxSize(k_text_width, k_text_room),
                       wxTE_MULTILINE | wxTE_READONLY | wxTE_CENTRE | wxTE_BESTWRAP |
                           wxTE_NO_VSCROLL | wxBORDER_NONE);
    message_->SetBackgroundColour(house_background_colour());
    message_->SetForegroundColour(house_accent_colour());

    const int room = config_key_.empty() ? k_text_room : k_text_room_with_check;
    int needed = 0;
    {
        wxClientDC dc(message_);
        dc.SetFont(message_->GetFont());
        const int line_height = dc.GetTextExtent("Ag").y;
        const int lines = count_lines(message, k_text_width - k_measure_slack,
                                      [&dc](const wxString& s) { return dc.GetTextExtent(s).x; });
        needed = lines * line_height + line_height / 2;
    }
    const int grown = std::max(0, needed - room);
    message_->SetSize(k_text_width, room + grown);

    if (!config_key_.empty()) {
        check_ = new wxCheckBox(this, check_box_id, wxEmptyString, wxPoint(10, k_check_y + grown),
                                wxSize(20, 15), 0, wxDefaultValidator, "check");
        check_->SetValue(false);
        auto* text = new wxTransparentStaticText(this, wxID_ANY, "Don't show this message again",
                                                 wxPoint(35, k_check_y + grown), wxSize(330, 20));
        text->SetForegroundColour(house_accent_colour());
        check_->Bind(wxEVT_CHECKBOX, &wxCustomMessageDialog::on_check, this);
    }

    wxButton* focus = nullptr;
    if (yes_no_) {
        new wxButton(this, wxID_YES, "Yes", wxPoint(10, k_buttons_y + grown));
        focus = new wxButton(this, wxID_NO, "No", wxPoint(310, k_buttons_y + grown));
        SetAffirmativeId(wxID_YES);
        SetEscapeId(wxID_NO);
    } else {
        focus = new wxButton(this, wxID_OK, "OK", wxPoint(310, k_buttons_y + grown));
        SetAffirmativeId(wxID_OK);
    }
    focus->SetFocus();
    focus->SetDefault();
    // The client area is the box's size, so the buttons at the bottom stay
    // inside it whatever the window manager's decorations take.
    SetClientSize(k_width, k_height + grown);

    Bind(wxEVT_BUTTON, &wxCustomMessageDialog::on_button, this);
    Bind(wxEVT_CLOSE_WINDOW, &wxCustomMessageDialog::on_close, this);
    // The children draw themselves; the box only validates the area it is
    // asked to paint.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
    centre_on_studio_window(this);
}

wxString wxCustomMessageDialog::message() const {
    return message_->GetValue();
}

void wxCustomMessageDialog::finish(int code) {
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

void wxCustomMessageDialog::on_button(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == wxID_YES || id == wxID_NO || id == wxID_OK) {
        finish(id);
        return;
    }
    event.Skip();
}

void wxCustomMessageDialog::on_check(wxCommandEvent& event) {
    // A fresh store object: the choice is on disk before the box closes.
    config_store store;
    store.write(config_key_, event.IsChecked() ? "true" : "false");
}

void wxCustomMessageDialog::on_close(wxCloseEvent&) {
    finish(wxID_CANCEL);
}
