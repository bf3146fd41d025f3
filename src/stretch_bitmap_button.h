// stretch_bitmap_button: a borderless bitmap button whose picture is scaled
// to the button's size less 10 pixels each way; it takes its parent's
// colours. Used by the video player.
//
// Threading: GUI thread only. Ownership: a toolkit window, owned by its parent.
#pragma once

#include <wx/bmpbuttn.h>

class stretch_bitmap_button : public wxBitmapButton {
public:
    stretch_bitmap_button(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap,
                          const wxPoint& pos, const wxSize& size);

    // The picture scaled to (width - 10) x (height - 10) of `size`.
    static wxBitmap scaled(const wxBitmap& bitmap, const wxSize& size);
};
