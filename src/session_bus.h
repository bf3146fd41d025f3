// session_bus: whether the desktop's session bus is known to be there. The
// desktop services (the secret store, the volume monitor) are reached over
// it; asked without one, GLib would start a bus of its own on the X display
// and leave it running, so the program looks first.
//
// Threading: any thread (reads the environment and the file system).
#pragma once

// True when DBUS_SESSION_BUS_ADDRESS names a bus or the user's runtime
// folder ($XDG_RUNTIME_DIR/bus) holds the bus's socket.
bool session_bus_known();
