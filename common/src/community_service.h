// community_service: the addresses of the community web service. Every
// request goes to the service's base address (scheme and host, no trailing
// slash) followed by one of the paths below.
//
// Threading: constants and pure functions; any thread.
#pragma once

#include <string>

namespace community_paths {
// Update information: XML root "info".
inline constexpr const char* info = "/info";
// The authenticity token, percent-encoded, at the start of the body.
inline constexpr const char* token = "/session/new.txt";
// The login form (credentials or login key); XML root "hash" on success.
inline constexpr const char* session = "/session.xml";
// Ties the login key to the logged-in account (followed by the key).
inline constexpr const char* tie_login_key = "/users/0/edit?from_wizard=true&loginkey=";
// The account page the login dialog opens in the browser ("&loginkey=" and
// the key follow).
inline constexpr const char* login_page = "/users/0/edit?from_wizard=true";
inline constexpr const char* login_key_parameter = "&loginkey=";
inline constexpr const char* logout = "/logout";
// The upload key document ("identifier", "vidurl", "gpsurl").
inline constexpr const char* upload_key = "/videos/new.xml";
inline constexpr const char* upload_key_quicktime = "/videos/new.xml?ext_mov=true";
// Creates a video record: 201 and "Location: ".
inline constexpr const char* videos = "/videos.xml";
// Pages for the browser only.
inline constexpr const char* networks = "/networks";
inline constexpr const char* join = "/join";
} // namespace community_paths

// The base address followed by the path. A slash the base ends with is
// dropped, so an installation setting written with one still gives one slash.
std::string community_address(const std::string& base_address, const std::string& path);

// The text percent-encoded for a query value: every byte but the unreserved
// characters (letters, digits, "-", ".", "_", "~") becomes "%XX". A login key
// is an authenticity token, which holds "+", "/" and "="; sent as they are, a
// "+" would reach the service as a space.
std::string query_value(const std::string& text);
