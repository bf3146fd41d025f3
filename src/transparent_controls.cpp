#include "transparent_controls.h"

#include <wx/dcclient.h>
#include <wx/tokenzr.h>

namespace {

// The control paints everything itself and the toolkit clears nothing
// first, so what the parent drew stays visible around the content. (The
// toolkit's own transparent style is about see-through top-level windows on
// a compositing desktop, which these are not.)
void make_transparent(wxWindow* w) {
    w->SetBackgroundStyle(wxBG_STYLE_PAINT);
}

wxArrayString split_lines(const wxString& text) {
    return wxSplit(text, '\n', '\0');
}

// Breaks a line that is wider than `width` at spaces, so a long message in a
// fixed-size box stays readable instead of being cut at the box's edges. A
// single word wider than the box stays whole.
void wrap_line(const wxDC& dc, const wxString& line, int width, wxArrayString* out) {
    if (width <= 0 || dc.GetTextExtent(line).x <= width) {
        out->Add(line);
        return;
    }
    size_t start = 0;
    const size_t length = line.length();
    while (start < length) {
        size_t end = wxString::npos;
        for (size_t i = start + 1; i <= length; ++i) {
            if (i == length || line[i] == ' ') {
                if (dc.GetTextExtent(line.Mid(start, i - start)).x > width) {
                    break;
                }
                end = i;
            }
        }
        if (end == wxString::npos) {
            end = line.find(' ', start);
            if (end == wxString::npos) {
                end = length;
            }
        }
        out->Add(line.Mid(start, end - start));
        start = end;
        while (start < length && line[start] == ' ') {
            ++start;
        }
    }
}

} // namespace

// ---- wxTransparentStaticText ----------------------------------------------

wxTransparentStaticText::wxTransparentStaticText(wxWindow* parent, wxWindowID id,
                                                 const wxString& label, const wxPoint& pos,
                                                 const wxSize& size, long style,
                                                 const wxString& name)
    : label_(label), text_style_(style) {
    // The transparent style has to be set before the window exists.
    make_transparent(this);
    Create(parent, id, pos, size, style | wxTRANSPARENT_WINDOW | wxBORDER_NONE, wxDefaultValidator,
           name);
    SetForegroundColour(parent->GetForegroundColour());
    SetBackgroundColour(parent->GetBackgroundColour());
    wxControl::SetLabel(label);
    if (size == wxDefaultSize) {
        SetInitialSize(size);
    }
    Bind(wxEVT_PAINT, &wxTransparentStaticText::on_paint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

void wxTransparentStaticText::SetLabel(const wxString& label) {
    label_ = label;
    wxControl::SetLabel(label);
    if (wxWindow* parent = GetParent()) {
        parent->RefreshRect(GetRect());
    }
    Refresh();
}

const wxArrayString& wxTransparentStaticText::lines(const wxDC& dc, int width) const {
    // Laying out the label measures text; it is redone only when the label,
    // the font or the width changed.
    if (laid_out_ && layout_label_ == label_ && layout_width_ == width &&
        layout_font_ == GetFont()) {
        return layout_;
    }
    layout_.clear();
    for (const wxString& line : split_lines(label_)) {
        wrap_line(dc, line, width, &layout_);
    }
    laid_out_ = true;
    layout_label_ = label_;
    layout_width_ = width;
    layout_font_ = GetFont();
    return layout_;
}

wxSize wxTransparentStaticText::DoGetBestSize() const {
    wxClientDC dc(const_cast<wxTransparentStaticText*>(this));
    dc.SetFont(GetFont());
    wxCoord width = 0;
    wxCoord height = 0;
    for (const wxString& line : lines(dc, 0)) {
        const wxSize extent = dc.GetTextExtent(line.empty() ? wxString(" ") : line);
        width = std::max(width, extent.x);
        height += extent.y;
    }
    return wxSize(width, height);
}

void wxTransparentStaticText::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const bool centred = (text_style_ & (wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL)) != 0;
    const int width = GetClientSize().x;
    int y = 0;
    for (const wxString& line : lines(dc, width)) {
        const wxSize extent = dc.GetTextExtent(line.empty() ? wxString(" ") : line);
        const int x = centred ? (width - dc.GetTextExtent(line).x) / 2 : 0;
        dc.DrawText(line, x, y);
        y += extent.y;
    }
}

// ---- wxTransparentStaticBitmap --------------------------------------------

wxTransparentStaticBitmap::wxTransparentStaticBitmap(wxWindow* parent, wxWindowID id,
                                                     const wxBitmap& bitmap, const wxPoint& pos,
                                                     const wxSize& size, long style,
                                                     const wxString& name)
    : wxStaticBitmap(parent, id, bitmap, pos, size, style | wxTRANSPARENT_WINDOW, name) {
    SetForegroundColour(parent->GetForegroundColour());
    SetBackgroundColour(parent->GetBackgroundColour());
    // Where the toolkit hands the control its own paint events, it draws the
    // picture itself with its mask or alpha; the native picture control of
    // other toolkits already draws that way over its parent.
    Bind(wxEVT_PAINT, &wxTransparentStaticBitmap::on_paint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

void wxTransparentStaticBitmap::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxBitmap bitmap = GetBitmap();
    if (bitmap.IsOk()) {
        dc.DrawBitmap(bitmap, 0, 0, true);
    }
}

// ---- wxTransparentHyperlinkCtrl -------------------------------------------

wxTransparentHyperlinkCtrl::wxTransparentHyperlinkCtrl(wxWindow* parent, wxWindowID id,
                                                       const wxString& label, const wxString& url,
                                                       const wxPoint& pos, const wxSize& size,
                                                       long style, const wxString& name) {
    make_transparent(this);
    Create(parent, id, label, url, pos, size, style | wxTRANSPARENT_WINDOW, name);
    Bind(wxEVT_PAINT, &wxTransparentHyperlinkCtrl::on_paint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
}

void wxTransparentHyperlinkCtrl::on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (IsEnabled()) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(GetVisited() ? GetVisitedColour() : GetNormalColour());
    } else {
        // A link that cannot be followed now: greyed, not underlined.
        wxFont plain = GetFont();
        plain.SetUnderlined(false);
        dc.SetFont(plain);
        dc.SetTextForeground(disabled_link_colour());
    }
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(GetLabel(), 0, 0);
}
