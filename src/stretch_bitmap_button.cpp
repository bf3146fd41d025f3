/*
 * Scales the picture once, before the base button is constructed, so resizing the button later
 * does not scale it again.
 */
#include "stretch_bitmap_button.h"

stretch_bitmap_button::stretch_bitmap_button(wxWindow* parent, wxWindowID id,
                                             const wxBitmap& bitmap, const wxPoint& pos,
                                             const wxSize& size)
    : wxBitmapButton(parent, id, scaled(bitmap, size), pos, size, wxBORDER_NONE, wxDefaultValidator,
                     "button") {
    SetBackgroundColour(parent->GetBackgroundColour());
    SetForegroundColour(parent->GetForegroundColour());
    SetBackgroundStyle(wxBG_STYLE_COLOUR);
}

wxBitmap stretch_bitmap_button::scaled(const wxBitmap& bitmap, const wxSize& size) {
    // A 60 by 40 button gets a 50 by 30 picture; wxDefaultSize (-1 by -1) gives -11 and so keeps
    // the picture unscaled.
    const int w = size.x - 10;
    const int h = size.y - 10;
    if (!bitmap.IsOk() || w <= 0 || h <= 0) {
        return bitmap; // a button too small to shrink into keeps the picture
    }
    return wxBitmap(bitmap.ConvertToImage().Scale(w, h, wxIMAGE_QUALITY_NORMAL));
}
