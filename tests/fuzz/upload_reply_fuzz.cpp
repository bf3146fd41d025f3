// The upload's readers of what the service sends: the key document on the
// whole reply, and the record address on a "Location: " value taken from the
// first line. Checks what must hold whatever arrives: a key is read only
// with all three parts, and an accepted record address is always on the
// service's own host. Scheme and host name compare without case, as they do
// on the wire: "COMMUNITY.example" is the service's host.
#include "video_upload.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
const std::string k_base = "http://community.example:8080";

// Whether the address begins with the service's origin and a slash.
bool on_service_origin(const std::string& address) {
    const std::string origin = k_base + "/";
    if (address.size() < origin.size())
        return false;
    return std::equal(origin.begin(), origin.end(), address.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    upload_key key;
    key.identifier = "unchanged";
    if (!parse_upload_key(text, size, &key) && key.identifier != "unchanged")
        std::abort();

    const std::string input(text, size);
    const std::string location = input.substr(0, input.find('\n'));
    const std::string address = resolve_record_address(k_base, location);
    if (!address.empty() && !on_service_origin(address))
        std::abort();
    return 0;
}
