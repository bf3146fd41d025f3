#include "custom_progress_dialog.h"

#include "house_style.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxCustomProgressDialog::wxCustomProgressDialog(const wxString& caption, const wxString& message,
                                               int maximum, long style)
    : wxDialog(nullptr, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION, "dialog") {
    SetBackgroundColour(house_background_colour());
    SetForegroundColour(house_text_colour());
    const bool with_cancel = (style & wxCANCEL) != 0;

    auto* column = new wxBoxSizer(wxVERTICAL);
    message_ = new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxSize(380, 70),
                                wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    message_->SetForegroundColour(house_accent_colour());
    // The box keeps its 400 x 150 also with the Cancel row: the message then
    // gives up height (two lines stay visible), never the gauge or the button.
    message_->SetMinSize(wxSize(380, with_cancel ? 30 : 70));
    column->Add(message_, with_cancel ? 1 : 2, wxALL | wxALIGN_CENTRE_HORIZONTAL, 10);

    gauge_ = new wxGauge(this, wxID_ANY, std::max(maximum, 0), wxDefaultPosition, wxSize(380, 20),
                         wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    column->Add(gauge_, 1, wxALL | wxALIGN_CENTRE_HORIZONTAL, 10);

    if (with_cancel) {
        if (wxSizer* buttons = CreateStdDialogButtonSizer(wxCANCEL)) {
            column->Add(buttons, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 10);
        }
        Bind(
            wxEVT_BUTTON,
            [this](wxCommandEvent& event) {
                cancelled_ = true;
                event.Skip(); // the dialog's own handling ends or hides it
            },
            wxID_CANCEL);
    }
    SetSizer(column);
    SetClientSize(400, 150);
    Layout();
    Centre(wxBOTH);
}

void wxCustomProgressDialog::update(int value) {
    gauge_->SetValue(std::clamp(value, 0, gauge_->GetRange()));
    repaint_now();
}

void wxCustomProgressDialog::pulse() {
    gauge_->Pulse();
    repaint_now();
}

void wxCustomProgressDialog::set_message(const wxString& text) {
    message_->SetLabel(text);
    repaint_now();
}

wxString wxCustomProgressDialog::message() const {
    return message_->GetLabel();
}

void wxCustomProgressDialog::repaint_now() {
    Refresh();
    Update();
}
