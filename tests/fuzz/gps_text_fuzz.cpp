// libFuzzer target for the GPS text samples of QuickTime data tracks: the
// recogniser the movie provider applies to every data packet, and the encoder
// the streamer writes samples with, in a round trip.
#include "media_events.h"
#include "subtitle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text buffer of a GPS event, and a few short ones.
    for (size_t capacity : {size_t{GPS_EVENT_TEXT_MAX + 1}, size_t{1}, size_t{2}, size_t{17}}) {
        std::vector<char> text(capacity + 8, '\x55');
        const int32_t n = subtitle_sample_text(data, size, text.data(), capacity);
        const bool sample = size > 2 && data[0] == 0 && data[1] == 0;
        if (!sample) {
            if (n != -1)
                std::abort();
            continue;
        }
        if (n < 0 || static_cast<size_t>(n) >= capacity || text[n] != 0)
            std::abort();
        // The text is the sample's bytes from offset 2 up to the first NUL.
        if (std::memcmp(text.data(), data + 2, static_cast<size_t>(n)) != 0 ||
            std::memchr(text.data(), 0, static_cast<size_t>(n)))
            std::abort();
        if (static_cast<size_t>(n) < capacity - 1 && 2 + static_cast<size_t>(n) < size &&
            data[2 + n] != 0)
            std::abort();
        // Nothing written past the capacity.
        for (size_t i = capacity; i < text.size(); ++i)
            if (text[i] != '\x55')
                std::abort();
        // Written back, it reads the same.
        std::vector<uint8_t> out(static_cast<size_t>(n) + 3);
        if (subtitle_encode(text.data(), static_cast<size_t>(n), out.data(), out.size()) != n + 3)
            std::abort();
        if (subtitle_encode(text.data(), static_cast<size_t>(n), out.data(), out.size() - 1) != -1)
            std::abort();
        std::vector<char> again(capacity);
        if (subtitle_sample_text(out.data(), out.size(), again.data(), capacity) != n ||
            std::memcmp(again.data(), text.data(), static_cast<size_t>(n) + 1) != 0)
            std::abort();
    }
    return 0;
}
