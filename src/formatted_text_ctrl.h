// wxFormattedTextCtrl: a one-line field for digit text with fixed separators
// (a time such as 01:23:45). Digits can only be overtyped; the text keeps its
// length and its separators.
//
// Threading: GUI thread only. Ownership: a toolkit window, owned by its parent.
#pragma once

#include <wx/textctrl.h>

// What one key does to the text: the logic of the field, without a window.
struct formatted_key_result {
    bool handled = false; // the key was consumed (typed or discarded)
    wxString text;        // the text afterwards
    long insertion = 0;   // the insertion point afterwards
};

// `key` is a wx key code (WXK_LEFT, WXK_RIGHT or a character). A digit
// replaces the digit at the insertion point and moves past it; a digit where a
// separator or the end of the text is changes nothing; the left and right
// arrows move the insertion point; every other key is discarded.
formatted_key_result formatted_text_key(const wxString& text, long insertion, int key);

class wxFormattedTextCtrl : public wxTextCtrl {
public:
    wxFormattedTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = 0, const wxString& name = wxASCII_STR(wxTextCtrlNameStr));

private:
    void on_key_down(wxKeyEvent& event);
    void on_char(wxKeyEvent& event);
};
