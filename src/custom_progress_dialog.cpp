#include "custom_progress_dialog.h"

#include "dialog_placement.h"
#include "house_style.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace {

// The box is drawn at most this often while the work runs: often enough to
// look alive, seldom enough not to slow the work down.
constexpr long k_redraw_interval_ms = 40;
// How long the toolkit is given to put the box on the screen: the first time
// (the window manager maps it first) and afterwards.
constexpr long k_first_draw_limit_ms = 1000;
constexpr long k_draw_limit_ms = 100;

// Lets the toolkit handle its drawing and window events only: input,
// timers and posted commands wait. Before the main loop runs (the first
// page is built at start-up) a loop of its own does it.
void yield_for_drawing() {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        loop->YieldFor(wxEVT_CATEGORY_UI);
        return;
    }
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    loop.YieldFor(wxEVT_CATEGORY_UI);
}

} // namespace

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
    } else {
        // No way out but the end of the work: Escape does not hide the box.
        Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
            if (event.GetKeyCode() != WXK_ESCAPE)
                event.Skip();
        });
    }
    // Counts the box's drawing, so an operation knows when it is on the
    // screen; the children draw themselves.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        ++paints_;
    });
    SetSizer(column);
    SetClientSize(400, 150);
    Layout();
    centre_on_studio_window(this);
}

wxCustomProgressDialog::~wxCustomProgressDialog() = default;

bool wxCustomProgressDialog::Show(bool show) {
    if (!show) {
        others_disabled_.reset();
        drawn_once_ = false;
    }
    return wxDialog::Show(show);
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
    if (IsModal() || !IsShown())
        return; // a modal box is drawn by its own loop
    if (!others_disabled_) {
        // The work owns the program until the box goes: no click or key may
        // start something else meanwhile, nor close the window under it.
        others_disabled_ = std::make_unique<wxWindowDisabler>(this);
    }
    if (drawn_once_ && since_drawn_.Time() < k_redraw_interval_ms)
        return;
    draw_until(paints_ + 1, drawn_once_ ? k_draw_limit_ms : k_first_draw_limit_ms);
    drawn_once_ = true;
    since_drawn_.Start();
}

void wxCustomProgressDialog::draw_until(int paints, long limit_ms) {
    wxStopWatch waited;
    for (;;) {
        yield_for_drawing();
        if (paints_ >= paints || waited.Time() >= limit_ms)
            break;
        wxMilliSleep(2);
    }
    // Sends the drawing to the X server and waits until it is there, so the
    // screen shows it before the work goes on.
    Update();
}
