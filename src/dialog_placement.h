// Where the program's dialogs open: centred on the studio's window, the
// top-level window of the dialog's parent or, for a dialog without one, the
// application's main window. Before that window is shown (start-up), and in
// a program without one, the dialog is centred on the screen. The dialog is
// kept on the display the window is on.
//
// Threading: GUI thread only. Ownership: holds no windows.
#pragma once

class wxTopLevelWindow;
class wxWindow;

// The shown window a dialog opens over, or null for the screen.
wxWindow* studio_window_for(const wxTopLevelWindow* dialog);

// Moves the dialog (at its present size) to the middle of studio_window_for
// or of the screen.
void centre_on_studio_window(wxTopLevelWindow* dialog);
