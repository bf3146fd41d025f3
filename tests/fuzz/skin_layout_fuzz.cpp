// Fuzzes the skin layout loader: any text either loads or is refused, and
// whatever loads draws onto a frame without reading or writing outside it.
#include "video_combiner.h"
#include "video_frame.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static video_combiner combiner;
    static video_frame frame(160, 120, 0, 0);
    struct keeper : video_frame_event_handler {
        void on_video_frame(const video_frame_event*) override {}
    };
    static keeper k;
    static bool wired = [] {
        combiner.video_events().add_handler(&k);
        return true;
    }();
    (void)wired;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The widgets' files are looked for in a folder that does not exist.
    if (combiner.load_layout(text, "/nonexistent-skin", 160, 120)) {
        video_frame_event e;
        e.frame = &frame;
        combiner.on_video_frame(&e);
    }
    return 0;
}
