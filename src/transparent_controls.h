// The program's transparent controls: they draw only their content, so the
// pictures the pages and dialogs paint stay visible behind them.
//
// Threading: GUI thread only. Ownership: toolkit windows, owned by their
// parents.
#pragma once

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/hyperlink.h>
#include <wx/statbmp.h>

// Static text that never paints a background. Lines split at line feeds (and
// at spaces where a line is wider than the control); with a centring style
// each line is centred in the control's width, otherwise drawn from the left
// edge (right alignment draws from the left edge too).
class wxTransparentStaticText : public wxControl {
public:
    wxTransparentStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                            const wxPoint& pos = wxDefaultPosition,
                            const wxSize& size = wxDefaultSize, long style = 0,
                            const wxString& name = "staticText");

    // Stores the label and has the parent repaint the control's area, so no
    // trace of a longer old label stays behind.
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return label_; }

    bool HasTransparentBackground() override { return true; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void on_paint(wxPaintEvent& event);
    // The label's lines as drawn at `width` (0: no wrapping).
    const wxArrayString& lines(const wxDC& dc, int width) const;

    wxString label_;
    long text_style_;
    mutable bool laid_out_ = false;
    mutable wxString layout_label_;
    mutable int layout_width_ = 0;
    mutable wxFont layout_font_;
    mutable wxArrayString layout_;
};

// A picture that is drawn with its mask or alpha over the parent.
class wxTransparentStaticBitmap : public wxStaticBitmap {
public:
    wxTransparentStaticBitmap(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                              const wxPoint& pos = wxDefaultPosition,
                              const wxSize& size = wxDefaultSize, long style = 0,
                              const wxString& name = "staticBitmap");

    bool HasTransparentBackground() override { return true; }

private:
    void on_paint(wxPaintEvent& event);
};

// A hyperlink that draws only its label: the visited colour once it has been
// followed, the normal colour otherwise; greyed and not underlined while it
// is disabled. Clicking opens the address as the toolkit's own link does.
class wxTransparentHyperlinkCtrl : public wxGenericHyperlinkCtrl {
public:
    static wxColour disabled_link_colour() { return wxColour(96, 96, 96); }

    wxTransparentHyperlinkCtrl(wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxString& url, const wxPoint& pos = wxDefaultPosition,
                               const wxSize& size = wxDefaultSize, long style = wxHL_DEFAULT_STYLE,
                               const wxString& name = wxASCII_STR(wxHyperlinkCtrlNameStr));

    bool HasTransparentBackground() override { return true; }

private:
    void on_paint(wxPaintEvent& event);
};
