/*
 * Joins service addresses and encodes the values appended to them, working on bytes with no locale
 * or shared state.
 */
#include "community_service.h"

std::string community_address(const std::string& base_address, const std::string& path) {
    std::string address = base_address;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    // No slash is added here, so the path must bring its own.
    return address + path;
}

std::string query_value(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, because a negative char from UTF-8 text would index outside hex below.
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: "+" is 0x2B, giving "%2B".
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}
