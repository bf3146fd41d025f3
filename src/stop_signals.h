// stop_signals: a desktop program ends on SIGTERM (the session logging out,
// `kill`), SIGINT (Ctrl-C in the terminal it was started from) and SIGHUP
// (that terminal closed) the way it ends when its window's close box is
// pressed, so its windows clean up as they do then.
//
// The signal handler only writes the signal's number into a pipe; the GUI
// thread reads it from its event loop and then, once no work is running on
// it: answers every open and further modal dialog with Cancel (which every
// caller takes as No or Cancel), waits for their loops to end and closes the
// main window with a normal close. A second signal while that is under way
// ends the process at once, as the signal would by default.
//
// SDL's own SIGINT and SIGTERM handlers (installed when sound starts, they
// only queue a quit event) are turned off.
//
// Typical use, in OnInit before the first window:
//
//   stop_signals::install([] { return wxTheApp->GetTopWindow(); });
//
// Threading: install and the closing on the GUI thread; the handler is
// async-signal-safe. Ownership: process-wide, for the life of the program.
#pragma once

#include <functional>

class wxWindow;

namespace stop_signals {

// The window whose close ends the program, asked for when a signal came.
using main_window_finder = std::function<wxWindow*()>;

// Installs the handlers of SIGTERM, SIGINT and SIGHUP; false when they
// could not be (the signals then keep their default action).
bool install(main_window_finder main_window);

// The signal that asked the program to stop (0: none yet).
int received();

} // namespace stop_signals
