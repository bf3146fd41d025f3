// login_replies: reading the community service's replies to the login
// exchange: the authenticity token at the start of "/session/new.txt" and the
// account document of a successful "/session.xml".
//
// Threading: pure functions over their arguments; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The token reply is read no further than this many bytes.
inline constexpr size_t login_token_max_bytes = 63;

// "%" and two hexadecimal digits (either case) become the byte of that value;
// every other byte, a "%" without two digits after it included, is kept.
std::string decode_token(const char* bytes, size_t length);

// The token from the first 63 bytes of the reply file. False when the file
// cannot be opened or read (an empty file gives an empty token).
bool read_token_reply(const std::string& path, std::string* token);

// The account document: whether it is XML at all, whether its root is
// "hash", and the root's children in document order as (name, text) pairs.
// The text is the element's own character data, entities decoded.
struct account_reply {
    bool is_xml = false;
    bool is_hash = false;
    std::vector<std::pair<std::string, std::string>> children;
};

// Parses UTF-8 XML text. Anything that is not one well-formed document with
// a root element gives is_xml false.
account_reply parse_account_reply(const char* text, size_t length);

// The same for the reply file; an unreadable file is not XML.
account_reply read_account_reply(const std::string& path);
