// edit_page_login_controls: the edit page's controls that show the community
// login, found by their window identifiers among all windows of the program
// (the edit page creates them; the login only drives them).
//
//   10031  login status text        "Logging in", "Logging out", "Not logged in", the user
//   10032  Login/Logout button      "...", "Login" or "Logout"; enabled or disabled
//   10029  community-share check box, 10030 its label
//   10023  Facebook share check box, 10024 its label, 10025 Facebook connect control
//   10026  YouTube share check box, 10027 its label, 10028 YouTube connect control
//
// A control that does not exist (no edit page yet) is passed over.
//
// Threading: GUI thread only. Ownership: holds no windows.
#pragma once

#include "login_machine.h"

#include <string>
#include <wx/colour.h>

class wxWindow;

namespace edit_page_ids {
inline constexpr int facebook_share = 10023;
inline constexpr int facebook_label = 10024;
inline constexpr int facebook_connect = 10025;
inline constexpr int youtube_share = 10026;
inline constexpr int youtube_label = 10027;
inline constexpr int youtube_connect = 10028;
inline constexpr int community_share = 10029;
inline constexpr int community_label = 10030;
inline constexpr int login_status = 10031;
inline constexpr int login_button = 10032;
} // namespace edit_page_ids

class edit_page_login_controls {
public:
    static wxColour active_colour() { return wxColour(255, 255, 255); }
    static wxColour inactive_colour() { return wxColour(198, 196, 194); }

    void set_status(const std::string& text, const std::string& label, bool enabled);
    void enable_community_share();
    void set_network_access(social_network network, bool access);
    void disable_sharing();

    // The window with the identifier, wherever it is; null when none.
    static wxWindow* find(int id);

private:
    static void enable(int id, bool enabled);
    static void colour(int id, const wxColour& colour);
};
