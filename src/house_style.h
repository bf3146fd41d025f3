// The program's identity and house style: names, build version and the
// colours every window of the program uses.
//
// Threading: constants; any thread.
#pragma once

#include <wx/colour.h>
#include <wx/string.h>

// "3.22.1383": shown on the wizard, stored under "/wizard/version" and
// compared with the community service's latest version.
inline constexpr const char* trevalon_build_version = TREVALON_VERSION;

// Application name, main frame title and caption of the program's messages.
inline constexpr const char* trevalon_app_name = "Trevalon Studio";

inline wxColour house_background_colour() {
    return wxColour(29, 29, 29);
}
inline wxColour house_text_colour() {
    return wxColour(151, 151, 151);
}
inline wxColour house_accent_colour() {
    return wxColour(231, 107, 7);
}
