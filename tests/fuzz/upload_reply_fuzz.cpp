// The upload's readers of what the service sends: the key document on the
// whole reply, and the record address on a "Location: " value taken from the
// first line. Checks what must hold whatever arrives: a key is read only
// with all three parts, and an accepted record address is always on the
// service's own host.
#include "video_upload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
const std::string k_base = "http://community.example:8080";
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
    if (!address.empty() && address.rfind(k_base + "/", 0) != 0)
        std::abort();
    return 0;
}
