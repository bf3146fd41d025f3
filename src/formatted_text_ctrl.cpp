#include "formatted_text_ctrl.h"

#include <algorithm>

formatted_key_result formatted_text_key(const wxString& text, long insertion, int key) {
    formatted_key_result r;
    r.text = text;
    r.insertion = std::clamp<long>(insertion, 0, static_cast<long>(text.length()));
    if (key == WXK_LEFT) {
        r.insertion = std::max(0L, r.insertion - 1);
        r.handled = true;
        return r;
    }
    if (key == WXK_RIGHT) {
        r.insertion = std::min(static_cast<long>(text.length()), r.insertion + 1);
        r.handled = true;
        return r;
    }
    r.handled = true;
    if (key >= '0' && key <= '9' && r.insertion < static_cast<long>(text.length()) &&
        wxIsdigit(text[r.insertion])) {
        r.text[r.insertion] = static_cast<wxChar>(key);
        ++r.insertion;
    }
    return r;
}

wxFormattedTextCtrl::wxFormattedTextCtrl(wxWindow* parent, wxWindowID id, const wxString& value,
                                         const wxPoint& pos, const wxSize& size, long style,
                                         const wxString& name)
    : wxTextCtrl(parent, id, value, pos, size, style & ~wxTE_MULTILINE, wxDefaultValidator, name) {
    Bind(wxEVT_KEY_DOWN, &wxFormattedTextCtrl::on_key_down, this);
    Bind(wxEVT_CHAR, &wxFormattedTextCtrl::on_char, this);
}

void wxFormattedTextCtrl::on_key_down(wxKeyEvent& event) {
    // Keys that do not produce a character event (delete, the clipboard
    // shortcuts) are stopped here; the arrows and characters go on to the
    // character handler.
    const int key = event.GetKeyCode();
    if (key == WXK_LEFT || key == WXK_RIGHT) {
        event.Skip();
        return;
    }
    if (event.HasAnyModifiers() && !event.ShiftDown()) {
        return;
    }
    if (key == WXK_DELETE || key == WXK_BACK || key == WXK_NUMPAD_DELETE) {
        return;
    }
    event.Skip();
}

void wxFormattedTextCtrl::on_char(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_LEFT || key == WXK_RIGHT) {
        event.Skip(); // the field moves its own caret
        return;
    }
    const int typed = event.GetUnicodeKey() != WXK_NONE ? int(event.GetUnicodeKey()) : key;
    const long at = GetInsertionPoint();
    const formatted_key_result r = formatted_text_key(GetValue(), at, typed);
    // Overtype in one step: the digit at the insertion point makes way for
    // the typed one and the caret goes after it.
    const bool changed = r.text != GetValue();
    if (changed) {
        ChangeValue(r.text);
    }
    if (changed || r.insertion != at) {
        SetInsertionPoint(r.insertion);
    }
    if (changed) {
        SendTextUpdatedEvent();
    }
}
