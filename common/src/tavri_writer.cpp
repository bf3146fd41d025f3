/*
 * Streams the track out as text, holding back one second's event at a time. Calls are expected in
 * the order begin, metadata, sentence for each reading, then end, which closes the file. sentence
 * gathers readings with the same timestamp in group_ and writes them when the timestamp changes;
 * end writes the last group. Write errors do not stop the output but are remembered for failed and
 * error_number.
 */
#include "tavri_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// printf's "%.<precision>f" in the C locale.
void append_fixed(std::string* out, double value, int precision) {
    // The largest double has 309 digits before the point, so 400 characters leave room for a sign
    // and the six decimals used here.
    char s[400];
    const auto r = std::to_chars(s, s + sizeof s, value, std::chars_format::fixed, precision);
    out->append(s, r.ptr);
}

// Pads with zeros to width, the sign included: 5 at width 4 gives "0005", and -5 at width 3 gives
// "-05".
void append_int(std::string* out, int64_t value, int width) {
    char s[32];
    const auto r = std::to_chars(s, s + sizeof s, value < 0 ? -value : value);
    if (value < 0) {
        out->push_back('-');
        --width;
    }
    for (int pad = width - static_cast<int>(r.ptr - s); pad > 0; --pad) {
        out->push_back('0');
    }
    out->append(s, r.ptr);
}

// <tag>%f</tag> on one line after the given indent.
void append_element(std::string* out, const char* indent, const char* tag, double value) {
    *out += indent;
    *out += '<';
    *out += tag;
    *out += '>';
    append_fixed(out, value, 6);
    *out += "</";
    *out += tag;
    *out += ">\n";
}

// "%02d:%02d:%02d.%02d %02d/%02d/%04d", the year as 2000 + two digits.
void append_time(std::string* out, const char* tag, const zgps_time& t) {
    *out += "\t\t<";
    *out += tag;
    *out += '>';
    append_int(out, t.hour, 2);
    *out += ':';
    append_int(out, t.minute, 2);
    *out += ':';
    append_int(out, t.second, 2);
    *out += '.';
    append_int(out, t.fraction, 2);
    *out += ' ';
    append_int(out, t.day, 2);
    *out += '/';
    append_int(out, t.month, 2);
    *out += '/';
    // Widened to 64 bits before the addition, so no year value can overflow it; 24 gives 2024.
    append_int(out, int64_t{2000} + t.year, 4);
    *out += "</";
    *out += tag;
    *out += ">\n";
}

} // namespace

tavri_writer::tavri_writer(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
}

tavri_writer::~tavri_writer() {
    // Still open only when end has not run, since end clears file_.
    if (file_) {
        std::fclose(file_);
    }
}

void tavri_writer::write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        fail();
    }
}

void tavri_writer::fail() {
    // Only the first failure's errno is kept, as later ones may be mere consequences of it.
    if (!failed_) {
        error_ = errno;
    }
    failed_ = true;
}

void tavri_writer::begin() {
    if (!file_) {
        return;
    }
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<track>\n");
}

void tavri_writer::metadata(const track_stats* stats) {
    if (!file_) {
        return;
    }
    std::string s = "\t<metadata>\n";
    append_element(&s, "\t\t", "min_speed", stats->min_speed);
    append_element(&s, "\t\t", "max_speed", stats->max_speed);
    append_element(&s, "\t\t", "min_altitude", stats->min_altitude);
    append_element(&s, "\t\t", "max_altitude", stats->max_altitude);
    append_time(&s, "min_time", stats->first_time);
    append_time(&s, "max_time", stats->last_time);
    s += "\t</metadata>\n";
    write(s);
}

void tavri_writer::sentence(const zgps_parser* parser, int32_t timestamp) {
    if (!file_) {
        return;
    }
    std::string s;
    // The timeline tag waits for the first sentence, which leaves room for the metadata block
    // after begin.
    if (timeline_pending_) {
        s += "\t<timeline>\n";
        timeline_pending_ = 0;
    }
    // For timestamps 5, 5, 6 the first call starts a group, the second adds its GGA, and the third
    // writes event 5 and starts group 6. append_event must come first, because it reads
    // last_timestamp_ and group_, which the next lines replace.
    if (timestamp != last_timestamp_) {
        // A new second: the one before is complete now.
        append_event(&s);
        last_timestamp_ = timestamp;
        group_.start(parser->rmc, parser->gga);
        event_pending_ = true;
    } else {
        group_.add_gga(parser->gga);
    }
    if (!s.empty()) {
        write(s);
    }
}

void tavri_writer::append_event(std::string* s) {
    // Nothing is pending at the very first sentence, or at end when no sentence came.
    if (!event_pending_) {
        return;
    }
    event_pending_ = false;
    const zgps_rmc& rmc = group_.rmc();
    *s += "\t\t<event timestamp=\"";
    append_fixed(s, static_cast<double>(last_timestamp_), 2);
    *s += "\">\n\t\t\t<fix>";
    *s += rmc.status == 'A' ? '1' : '0';
    *s += "</fix>\n";
    append_element(s, "\t\t\t", "altitude", group_.gga().altitude);
    append_element(s, "\t\t\t", "speed", rmc.speed);
    append_element(s, "\t\t\t", "latitude", rmc.latitude);
    append_element(s, "\t\t\t", "longitude", rmc.longitude);
    append_element(s, "\t\t\t", "heading", rmc.course);
    *s += "\t\t</event>\n";
}

void tavri_writer::end() {
    if (!file_) {
        return;
    }
    std::string s;
    // Without any sentence the tag is opened here, so that the closing one has its match.
    if (timeline_pending_) {
        s += "\t<timeline>\n";
    }
    append_event(&s);
    s += "\t</timeline>\n</track>\n";
    write(s);
    if (std::ferror(file_)) {
        fail();
    }
    // fclose flushes what stdio still buffers, so a full disk may show up only now.
    if (std::fclose(file_) != 0) {
        fail();
    }
    // Keeps the destructor from closing the file twice and turns later calls into no-ops.
    file_ = nullptr;
}
