// libFuzzer target for the readers of whole track files: the overlay
// provider reading a track second by second (forward, back and past its
// end), the GPS clipper with both writers, and the upload summary. Besides
// not crashing, the overlay must show the same fix for a second whether it
// got there by reading on or by going back, every altitude it sends must be
// a multiple of 5, and a whole-file clip of a clip must give the clip again.
#include "gps_clipper.h"
#include "gps_overlay_provider.h"
#include "gps_summary.h"
#include "video_entry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The fuzzer's scratch folder, made once.
const std::string& scratch() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/gps-track-fuzz-XXXXXX";
        if (!mkdtemp(t.data()))
            std::abort();
        return t;
    }();
    return dir;
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct times : metadata_event_handler {
    void on_metadata(const metadata_event* e) override {
        if (e->slot == OVERLAY_DATETIME)
            last_time = e->value.seconds;
        if (e->slot == OVERLAY_ALTITUDE) {
            const double a = e->value.number;
            if (a != static_cast<double>(static_cast<int64_t>(a) / 5 * 5))
                std::abort();
        }
        ++events;
    }
    int64_t last_time = -1;
    int events = 0;
};

// The fix time the overlay shows at the tick after ticking through path.
int64_t shown_at(const std::string& track, const std::vector<double>& path) {
    gps_overlay_provider p(track.c_str());
    times t;
    p.metadata_events().add_handler(&t);
    for (double tick : path) {
        sync_event e;
        e.time = tick;
        p.on_sync(&e);
    }
    p.metadata_events().remove_handler(&t);
    return t.last_time;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string track = scratch() + "/track.gps";
    {
        std::ofstream out(track, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Forward, back, past the end and back into the track again.
    const int64_t forward = shown_at(track, {0.0, 1.2, 3.5});
    const int64_t back = shown_at(track, {0.0, 1.2, 6.0, 40.0, -2.0, 3.5});
    const int64_t direct = shown_at(track, {3.5});
    if (forward != back || forward != direct)
        std::abort();

    const std::string once = scratch() + "/once.gps";
    const std::string twice = scratch() + "/twice.gps";
    {
        gps_clipper whole(track, once, true);
        if (whole.clip(-1, -1, true) != 0)
            std::abort();
    }
    {
        gps_clipper again(once, twice, true);
        if (again.clip(-1, -1, true) != 0)
            std::abort();
    }
    if (read(once) != read(twice))
        std::abort();
    {
        gps_clipper range(track, scratch() + "/range.xml", false);
        if (range.clip(2, 4, true) != 0)
            std::abort();
        const std::string xml = read(scratch() + "/range.xml");
        const std::string tail = "\t</timeline>\n</track>\n";
        if (xml.size() < tail.size() || xml.compare(xml.size() - tail.size(), tail.size(), tail))
            std::abort();
    }
    video_entry entry;
    if (!summarise_track(entry, track))
        std::abort();
    return 0;
}
