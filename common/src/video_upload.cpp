/*
 * Uploads a cut of a recording to a web service as a chain of exchanges in which each answer
 * starts the next piece of work. A key request brings the upload addresses, the movie is cut, a
 * record of the video is created, the track and then the movie are sent, and the record is
 * confirmed. step_ holds what is being waited for, and on_reply and on_clip_status act on it, so
 * an answer that fits no current step has no effect. Serial numbers of requests and clippers keep
 * late answers of earlier work out. A failure after the key request has gone out passes through
 * end(), which stops the clippers, deletes the temporary files and tells the listener.
 */
#include "video_upload.h"

#include "ascii_text.h"
#include "temporary_folder.h"

#include "gps_summary.h"
#include "movie_track.h"
#include "track_time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <curl/curl.h>
#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

// A key document is a handful of short elements; anything this large is not
// one, and is not read into memory.
constexpr long k_key_document_max_bytes = 1 << 20;

// "%f" writes six decimals, so 47.5 becomes "47.500000". The largest double takes 309 digits
// before the point, which the buffer holds without cutting.
std::string printf_double(double value) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// "%d" of the value truncated toward zero; values beyond 32 bits (a damaged
// track) are held at the limits instead of overflowing.
std::string printf_truncated(double value) {
    // NaN compares false with both limits, so clamp would hand it on, and converting it to an
    // integer is undefined.
    if (std::isnan(value))
        value = 0;
    // 1234.9 gives "1234", -3.7 gives "-3" and 1e12 gives "2147483647". Both 32-bit limits are
    // exact as doubles, so the cast after the clamp is in range.
    const double t = std::trunc(value);
    const double lo = std::numeric_limits<int32_t>::min();
    const double hi = std::numeric_limits<int32_t>::max();
    const int32_t whole = static_cast<int32_t>(std::clamp(t, lo, hi));
    char text[32];
    std::snprintf(text, sizeof text, "%d", whole);
    return text;
}

std::string printf_int64(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

// Deletes the file a path member names and empties the member, so a second call does nothing. The
// error_code form keeps a file that is already gone from throwing, and the path is forgotten even
// when the removal fails.
void remove_file(std::string* path) {
    if (!path->empty()) {
        std::error_code error;
        std::filesystem::remove(*path, error);
        path->clear();
    }
}

// Filled by split_url, which lowercases scheme and host so that two addresses can be compared with
// plain ==.
struct url_parts {
    std::string scheme, host, port, url;
    bool has_user = false; // user name or password written in the address
};

// Copies one part of a parsed address. False when the address lacks the part, and out then keeps
// its value.
bool url_part(CURLU* u, CURLUPart part, unsigned flags, std::string* out) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value)
        return false;
    *out = value;
    // libcurl allocates the string for the caller, who has to return it with curl_free.
    curl_free(value);
    return true;
}

// Scheme, host and port (the scheme's default when none is written) of the
// address, and the whole address; with base, a relative address is resolved
// against it first.
bool split_url(const std::string& base, const std::string& address, url_parts* parts) {
    CURLU* u = curl_url();
    if (!u)
        return false;
    bool ok = true;
    // Setting a whole URL on a handle that already holds one makes libcurl resolve the new one
    // against it, so "/videos/7" takes scheme, host and port from the base.
    if (!base.empty())
        ok = curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK;
    ok = ok && curl_url_set(u, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    // With CURLU_DEFAULT_PORT an https address without a port reports "443", so it compares equal
    // to one that spells the port out.
    ok = ok && url_part(u, CURLUPART_SCHEME, 0, &parts->scheme) &&
         url_part(u, CURLUPART_HOST, 0, &parts->host) &&
         url_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT, &parts->port) &&
         url_part(u, CURLUPART_URL, 0, &parts->url);
    // The values themselves are dropped; what counts is whether either part is present.
    std::string user;
    parts->has_user =
        url_part(u, CURLUPART_USER, 0, &user) || url_part(u, CURLUPART_PASSWORD, 0, &user);
    curl_url_cleanup(u);
    parts->scheme = ascii_lowercase(parts->scheme);
    parts->host = ascii_lowercase(parts->host);
    return ok;
}

// The key document's reader: the text of each child of the root.
struct key_reader {
    // 1 inside the root element, 2 inside one of its children. Text nested deeper is not
    // collected.
    int depth = 0;
    std::string name;
    std::string text;
    upload_key key;
    bool has_identifier = false, has_movie = false, has_track = false;

    static void on_start(void* user, const XML_Char* name, const XML_Char**) {
        auto* r = static_cast<key_reader*>(user);
        ++r->depth;
        // Name and text start afresh with each child, so the text of one element never runs into
        // the next.
        if (r->depth == 2) {
            r->name = name;
            r->text.clear();
        }
    }
    // The depth still counts the closing element here, which is why it is lowered last. When an
    // element is repeated, the later one replaces the earlier. The identifier is kept with any
    // white space it has.
    static void on_end(void* user, const XML_Char*) {
        auto* r = static_cast<key_reader*>(user);
        if (r->depth == 2) {
            // An address holds no white space: what surrounds it is the
            // document's layout (an indented element), and libcurl refuses
            // an address that begins or ends with it.
            if (r->name == "vidurl") {
                r->key.movie_address = trimmed(r->text);
                r->has_movie = true;
            } else if (r->name == "gpsurl") {
                r->key.track_address = trimmed(r->text);
                r->has_track = true;
            } else if (r->name == "identifier") {
                r->key.identifier = r->text;
                r->has_identifier = true;
            }
        }
        --r->depth;
    }
    // Expat may hand over the text of one element in several pieces, for instance around an entity
    // such as "&amp;", and s has no terminating zero. Hence the append with an explicit length.
    static void on_text(void* user, const XML_Char* s, int length) {
        auto* r = static_cast<key_reader*>(user);
        if (r->depth == 2)
            r->text.append(s, static_cast<size_t>(length));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Helpers

std::string resolve_record_address(const std::string& base_address, const std::string& location) {
    // Turns the Location value of the record reply into a full address, or an empty string when it
    // cannot be used. White space at both ends goes first, since the value still has the blank
    // that follows the header's colon.
    std::string text = location;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    text.erase(0, first);
    if (text.empty())
        return {};
    // The service's own address is split as well, to have something to compare with. If either
    // does not parse, there is no record address.
    url_parts service, record;
    if (!split_url("", base_address, &service) || !split_url(base_address, text, &record))
        return {};
    // The confirmation is later sent to this address, so it has to lie on the service's own
    // scheme, host and port and carry no user name or password. A record on port 8443 of a service
    // at 443 is refused.
    if (record.scheme != service.scheme || record.host != service.host ||
        record.port != service.port || record.has_user)
        return {};
    return record.url;
}

// Reads a key document held in memory. The key is written only when the document is well formed
// and has all three elements, so a false return leaves the caller's key as it was.
bool parse_upload_key(const char* text, size_t length, upload_key* key) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return false;
    key_reader reader;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, key_reader::on_start, key_reader::on_end);
    XML_SetCharacterDataHandler(parser, key_reader::on_text);
    // Expat takes the length as an int, so a larger one is turned down before the cast. XML_TRUE
    // marks this as the last piece, which makes a document that breaks off early an error.
    const bool parsed =
        length <= static_cast<size_t>(std::numeric_limits<int>::max()) &&
        XML_Parse(parser, text, static_cast<int>(length), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!parsed || !reader.has_identifier || !reader.has_movie || !reader.has_track)
        return false;
    *key = reader.key;
    return true;
}

// Reads the file in pieces and parses it at the end. The size is checked after each append, so
// memory holds at most the limit plus one buffer.
bool read_upload_key(const std::string& path, upload_key* key) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    bool too_large = false;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        if (text.size() > static_cast<size_t>(k_key_document_max_bytes)) {
            too_large = true;
            break;
        }
    }
    // fread returns 0 at the end of the file and on an error alike. ferror tells them apart and
    // has to be asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || too_large)
        return false;
    return parse_upload_key(text.data(), text.size(), key);
}

// The last dot counts only after the last slash: "/rides.mov/clip" has no extension and is no
// QuickTime movie, while "/rides/RIDE.MOV" is one.
bool is_quicktime_movie(const std::string& movie_path) {
    const size_t slash = movie_path.find_last_of('/');
    const size_t dot = movie_path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return ascii_lowercase(movie_path.substr(dot + 1)) == "mov";
}

// Turns the cut from milliseconds into whole seconds, dropping the fraction. A cut from 12300 to
// 12900 gives 12 and 12, and the end is then moved to 13 so that the range is not empty.
void clip_seconds(int64_t cut_start_ms, int64_t cut_end_ms, int32_t* start_s, int32_t* end_s) {
    const int64_t lo = std::numeric_limits<int32_t>::min();
    // One below the largest value, which leaves room for the end to grow by one second without
    // overflowing.
    const int64_t hi = std::numeric_limits<int32_t>::max() - 1;
    *start_s = static_cast<int32_t>(std::clamp<int64_t>(cut_start_ms / 1000, lo, hi));
    *end_s = static_cast<int32_t>(std::clamp<int64_t>(cut_end_ms / 1000, lo, hi));
    if (*start_s == *end_s)
        *end_s += 1;
}

// Sentence numbers count from 1 while track seconds count from 0, hence the + 1: second 0 is
// sentence 1. Times before the track are held at sentence 1, and a last time before the first is
// raised to it, so the range never runs backwards.
void track_clip_range(double first_ms, double last_ms, int32_t* first_rmc, int32_t* last_rmc) {
    const int64_t lo = 1;
    const int64_t hi = std::numeric_limits<int32_t>::max();
    *first_rmc =
        static_cast<int32_t>(std::clamp<int64_t>(track_second_at_ms(first_ms) + 1, lo, hi));
    *last_rmc = static_cast<int32_t>(
        std::clamp<int64_t>(track_second_at_ms(std::max(first_ms, last_ms)) + 1, lo, hi));
}

// The offset is taken off the picture time: with 2000 ms, the picture at 10000 ms goes with the
// track at 8000 ms.
void shifted_track_clip_range(double first_ms, double last_ms, double offset_ms, int32_t rmc_count,
                              int32_t* first_rmc, int32_t* last_rmc) {
    track_clip_range(first_ms - offset_ms, last_ms - offset_ms, first_rmc, last_rmc);
    // A range shifted past the end of the track falls back to its last sentence. A count of zero
    // or less leaves the range uncapped.
    if (rmc_count > 0) {
        *first_rmc = std::min(*first_rmc, rmc_count);
        *last_rmc = std::min(*last_rmc, rmc_count);
    }
}

// Writes the text of the movie's GPS samples that are drawn over the pictures from first_ms to
// last_ms, and sums up the same text in one pass. On failure the output file is removed and false
// returned.
bool write_shifted_movie_track(const std::string& movie_path, double first_ms, double last_ms,
                               double offset_ms, const std::string& out_path,
                               clip_summary* summary) {
    std::vector<movie_sample> samples;
    if (read_movie_samples(movie_path, &samples) != movie_track_result::read || samples.empty())
        return false;
    // The binary search below needs the samples in time order. The stable sort keeps samples of
    // equal time in the order they were read.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const movie_sample& a, const movie_sample& b) { return a.ms < b.ms; });
    // As the overlay serves them: a sample is shown from half a millisecond
    // before its time on, the first one also before it.
    constexpr double slack_ms = 0.5;
    // With samples at 0, 1000 and 2000 ms, a first picture at 3000 ms and an offset of 2000 ms,
    // this is 1000.5. Two samples lie at or before it, so the clip starts with the second, the one
    // at 1000 ms.
    const double from = first_ms - offset_ms + slack_ms;
    const double to = std::max(first_ms, last_ms) - offset_ms + slack_ms;
    // Counts the samples whose time is at or before ms.
    const auto after = [&](double ms) {
        return size_t(std::upper_bound(samples.begin(), samples.end(), ms,
                                       [](double t, const movie_sample& m) { return t < m.ms; }) -
                      samples.begin());
    };
    // The index of the last sample at or before the time. Raising the count to 1 before
    // subtracting keeps the unsigned value from wrapping and picks the first sample for times
    // ahead of it. The count never exceeds the number of samples, so both indexes are valid.
    const size_t first = std::max<size_t>(after(from), 1) - 1;
    const size_t last = std::max(std::max<size_t>(after(to), 1) - 1, first);

    *summary = clip_summary{};
    // One parser runs through all the samples, so what it holds at the end of one carries over to
    // the next.
    zgps_parser parser;
    zgps_init(&parser);
    zgps_set_talkers(&parser, ZGPS_TALKERS_RECEIVERS);
    zgps_set_types(&parser, ZGPS_TYPES_RMC_GGA); // all the summary reads
    std::FILE* file = std::fopen(out_path.c_str(), "w");
    bool ok = file != nullptr;
    bool have_altitude = false;
    for (size_t i = first; i <= last; ++i) {
        const std::string& text = samples[i].text;
        // After a failed open or a short write, ok stops further writes, so a null file is never
        // written to.
        ok = ok && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        size_t pos = 0;
        // The parser reports how many bytes it took. Each completed sentence is added to the
        // summary before the rest of the sample is fed.
        while (pos < text.size()) {
            int32_t completed = 0;
            pos += zgps_feed_block(&parser, text.data() + pos, text.size() - pos, &completed);
            if (completed)
                gps_summary_add(summary, &parser, zgps_parse(&parser), &have_altitude);
        }
    }
    // stdio buffers its output, so a full disk may show only when the file is closed.
    if (file && std::fclose(file) != 0)
        ok = false;
    if (!ok)
        std::remove(out_path.c_str());
    return ok;
}

// Builds the form that creates the video's record. The figures come in the order start latitude,
// end latitude, start longitude, end longitude, fastest, highest, the order in which clip_finished
// and create_video_record fill figures_.
http_form video_record_form(const video_entry& entry, const std::string& identifier,
                            const double figures[6], bool quicktime,
                            const std::string& screenshot_path) {
    http_form form;
    form.add_field("video[identifier]", identifier);
    form.add_field("video[title]", entry.title());
    form.add_field("video[description]", entry.description());
    form.add_field("video[fastest]", printf_double(figures[4]));
    form.add_field("video[highest]", printf_truncated(figures[5]));
    form.add_field("video[category_id]", entry.category_id());
    // The cut goes out in the entry's own milliseconds, not in the whole seconds the clippers are
    // given.
    form.add_field("video[cut_start]", printf_int64(entry.cut_start()));
    form.add_field("video[cut_end]", printf_int64(entry.cut_end()));
    // The indexes run 0, 2, 1, 3 because the form pairs latitude with longitude while the array
    // pairs start with end.
    form.add_field("video[start_lat]", printf_double(figures[0]));
    form.add_field("video[start_lon]", printf_double(figures[2]));
    form.add_field("video[end_lat]", printf_double(figures[1]));
    form.add_field("video[end_lon]", printf_double(figures[3]));
    form.add_file("video[screenshot]", screenshot_path);
    form.add_field("video[skin_name]", entry.skin_name());
    if (quicktime)
        form.add_field("video[uploaded_from]", "2");
    form.add_field("portal", "trevalon");
    return form;
}

// A sharing field is left out when the user did not choose it, rather than sent as "false".
http_form confirmation_form(const video_entry& entry) {
    http_form form;
    form.add_field("video[stored]", "true");
    form.add_field("trwiz", "true");
    if (entry.share_to_facebook())
        form.add_field("share_to_fb", "true");
    if (entry.share_to_youtube())
        form.add_field("share_to_yt", "true");
    return form;
}

// Creates an empty file with a unique name in the temporary folder and returns its path, or an
// empty string on failure. The caller has to delete it, which the upload does through remove_file.
std::string make_temporary_file(const std::string& prefix, const std::string& extension) {
    std::string folder = temporary_folder();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // The outcome is judged by asking again whether the folder is there, not by the error, so
        // it also counts when another process has just made it.
        std::filesystem::create_directories(folder, error);
        if (!std::filesystem::is_directory(folder, error))
            return {};
    }
    // The folder is not empty here: an empty path is no directory and has already returned above,
    // so back() has a character to look at.
    std::string name = folder;
    if (name.back() != '/')
        name += '/';
    const std::string suffix = "." + extension;
    name += prefix + "XXXXXX" + suffix;
    // mkstemps replaces the six X in place and creates the file in the same step, so two uploads
    // cannot pick the same name. It needs the length of what follows the X, dot included: 4 for
    // ".gps".
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return {};
    ::close(fd);
    return name;
}

// Encodes the picture completely in memory before opening the output, so a failed encode leaves
// the path untouched. The pixels are packed RGB, three bytes each: 640 by 480 needs 921600 bytes,
// and a shorter buffer is refused before the copy could read past it.
bool write_png_file(const rgb_image& picture, const std::string& path) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 3)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec)
        return false;
    // The three allocations are checked together. The free calls further down accept null, so one
    // clean-up serves both failure and success.
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::string encoded;
    bool ok = context && frame && packet;
    if (ok) {
        context->width = picture.width;
        context->height = picture.height;
        context->pix_fmt = AV_PIX_FMT_RGB24;
        // A video encoder does not open without a time base; for a single picture its value has no
        // effect on the image.
        context->time_base = AVRational{1, 1};
        ok = avcodec_open2(context, codec, nullptr) >= 0;
    }
    if (ok) {
        // av_frame_get_buffer works out the size of the buffer from these three fields, so they
        // have to be set before it.
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = picture.width;
        frame->height = picture.height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    if (ok) {
        // The encoder's rows may be padded for alignment, so linesize can exceed the 3 * width
        // bytes of a packed row. One copy of the whole picture would then shear it.
        const size_t row = size_t(picture.width) * 3;
        for (int32_t y = 0; y < picture.height; ++y)
            std::memcpy(frame->data[0] + size_t(y) * frame->linesize[0],
                        picture.pixels.data() + size_t(y) * row, row);
        // One picture in, then the flush: receive until the encoder says EOF.
        ok = avcodec_send_frame(context, frame) >= 0 && avcodec_send_frame(context, nullptr) >= 0;
        while (ok) {
            const int r = avcodec_receive_packet(context, packet);
            if (r == AVERROR_EOF)
                break;
            if (r == AVERROR(EAGAIN))
                continue; // nothing more to send: the flush above ends it
            if (r < 0) {
                ok = false;
                break;
            }
            // The data belongs to the packet and goes with the unref, so it is copied out first.
            encoded.append(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    if (!ok || encoded.empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // Both the write and the close have to succeed, since buffered bytes may reach the disk only
    // at the close. Otherwise the partial file is removed.
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The relay: one per clipper, so every copy says which clipper it came from.

class video_upload::relay : public clipper_status_event_handler {
public:
    relay(upload_listener& listener, uint64_t serial) : listener_(listener), serial_(serial) {}

    // Called by the clipper while it works. Event and summary are reached through pointers, so
    // their values are copied before being posted to the listener. The serial lets on_clip_status
    // recognise a copy whose clipper has since been replaced.
    void on_clipper_status(const clipper_status_event* status) override {
        clip_status_copy copy;
        copy.clipper_serial = serial_;
        copy.position = status->position;
        copy.total = status->total;
        copy.result = status->result;
        if (status->summary)
            copy.summary = *status->summary;
        listener_.post_clip_status(copy);
    }

private:
    upload_listener& listener_;
    const uint64_t serial_;
};

// ---------------------------------------------------------------------------
// The upload

video_upload::video_upload(upload_transport& transport, upload_tools& tools,
                           upload_listener& listener)
    : transport_(transport), tools_(tools), listener_(listener) {}

// The clippers go before the files they write are deleted. The listener is not told.
video_upload::~video_upload() {
    drop_clipper();
    track_clipper_.reset();
    remove_files();
}

// Clears whatever an earlier upload left and asks for a key. The entry is kept by pointer, so it
// has to outlive the upload. A false return leaves the upload idle, and upload_ended is not
// called.
bool video_upload::start(video_entry& entry) {
    drop_clipper();
    track_clipper_.reset();
    remove_files();
    entry_ = &entry;
    identifier_.clear();
    movie_address_.clear();
    track_address_.clear();
    record_address_.clear();
    std::fill(std::begin(figures_), std::end(figures_), 0.0);
    // Set before the request goes out, so that its reply finds the step that handles it.
    step_ = UPLOAD_STEP_KEY;
    if (!request_upload_key()) {
        step_ = UPLOAD_STEP_IDLE;
        return false;
    }
    return true;
}

// Settles quicktime_ and track_inside_ for the rest of the upload. They decide the file types,
// which clipper writes the track and where the figures come from.
bool video_upload::request_upload_key() {
    if (!entry_)
        return false;
    listener_.upload_status_text(upload_texts::adding_video);
    quicktime_ = is_quicktime_movie(entry_->movie_path());
    // A track from elsewhere replaces the movie's data track: it is cut as
    // a track file, like a "trm" recording's.
    track_inside_ = quicktime_ && !entry_->has_imported_track();
    return started(transport_.get(
        transport_.address(quicktime_ ? "/videos/new.xml?ext_mov=true" : "/videos/new.xml")));
}

// Takes ownership of the next clipper and gives it a serial and a relay of its own. With a null
// pointer the upload is left without a clipper and with serial 0.
void video_upload::replace_clipper(std::unique_ptr<clipper> next) {
    drop_clipper();
    clipper_ = std::move(next);
    if (!clipper_)
        return;
    clipper_serial_ = ++next_serial_;
    relay_ = std::make_unique<relay>(listener_, clipper_serial_);
    clipper_->status_events.add_handler(relay_.get());
}

// Takes the current clipper down. With stop_work false its work is not cancelled, which
// clip_finished needs in order to keep the finished clip.
void video_upload::drop_clipper(bool stop_work) {
    if (clipper_) {
        // Unregistered first: once remove_handler returns no event of this
        // clipper is being relayed any more.
        clipper_->status_events.remove_handler(relay_.get());
        if (stop_work)
            clipper_->cancel(); // which also removes a partial clip
        clipper_.reset();
    }
    // The relay is freed after the clipper, which was given a pointer to it. Serial 0 then makes
    // on_clip_status turn away copies that were posted but not yet handled.
    relay_.reset();
    clipper_serial_ = 0;
}

void video_upload::remove_files() {
    remove_file(&track_file_);
    remove_file(&movie_file_);
    remove_file(&screenshot_file_);
}

// Ends a failed upload. The clippers are dropped before the files they write, and the listener is
// called last, when the upload is already idle.
void video_upload::end(const std::string& message) {
    drop_clipper();
    track_clipper_.reset();
    remove_files();
    step_ = UPLOAD_STEP_IDLE;
    listener_.upload_ended(message);
}

// Takes down the same things as end() and the running transfer too, but does not tell the
// listener. The files go after the clippers and the transfer that use them.
void video_upload::cancel() {
    drop_clipper();
    track_clipper_.reset();
    transport_.cancel();
    remove_files();
    step_ = UPLOAD_STEP_IDLE;
}

// Creates the output file and the track clipper without cutting yet; clip_current_track cuts once
// the movie clip's span is known. On failure it has already called end(), so the caller just
// returns.
bool video_upload::prepare_current_track() {
    if (!entry_)
        return false;
    const std::string track_path = entry_->chosen_track_path();
    remove_file(&track_file_);
    track_file_ = make_temporary_file("clip", "gps");
    if (track_file_.empty()) {
        end(upload_texts::gps_data_corrupt);
        return false;
    }
    int32_t start_s = 0, end_s = 0;
    clip_seconds(entry_->cut_start(), entry_->cut_end(), &start_s, &end_s);
    track_clipper_ = tools_.make_track_clipper(track_path, track_file_);
    // A cut ending at 90500 ms has end_s 90: a track of 90 seconds passes, one of 89 is refused.
    if (!track_clipper_ || track_clipper_->duration_s() < end_s) {
        end(upload_texts::gps_file_corrupt);
        return false;
    }
    return true;
}

// Cuts the separate track to the clipped pictures and puts the clip's figures into the entry, from
// where create_video_record takes them. Needs the clipper made by prepare_current_track. On
// failure it has already called end().
bool video_upload::clip_current_track(double first_ms, double last_ms) {
    if (!entry_ || !track_clipper_)
        return false;
    // The seconds of track shown with the clipped movie's first and last
    // pictures, both included, on the overlay's clock.
    // With an offset, the seconds drawn over those pictures: the service
    // gets the fixes the viewer saw.
    int32_t from = 0, to = 0;
    // Tenths of a second times 100 are milliseconds: 15 tenths are 1500 ms.
    const int32_t offset_tenths = entry_->overlay().offset_tenths;
    if (offset_tenths != 0)
        shifted_track_clip_range(first_ms, last_ms, offset_tenths * 100.0,
                                 track_clipper_->duration_s(), &from, &to);
    else
        track_clip_range(first_ms, last_ms, &from, &to);
    const int32_t clipped = track_clipper_->clip(from, to, true);
    // The clipper is released before summarise_track reads the file it wrote.
    track_clipper_.reset();
    if (clipped != 0) {
        end(upload_texts::gps_data_corrupt);
        return false;
    }

    // The figures sent are those of the clip alone: the summary is computed
    // afresh from the clipped track, not added to one of the whole recording.
    const double saved[6] = {entry_->start_latitude(), entry_->start_longitude(),
                             entry_->end_latitude(),   entry_->end_longitude(),
                             entry_->fastest(),        entry_->highest()};
    entry_->set_start_position(0, 0);
    entry_->set_end_position(0, 0);
    entry_->set_fastest(0);
    entry_->set_highest(0);
    if (!summarise_track(*entry_, track_file_)) {
        // A failed summary gives the entry its former figures back, so it is not left with zeros.
        // The saved order is latitude, longitude for each end, unlike that of figures_.
        entry_->set_start_position(saved[0], saved[1]);
        entry_->set_end_position(saved[2], saved[3]);
        entry_->set_fastest(saved[4]);
        entry_->set_highest(saved[5]);
        end(upload_texts::gps_summary_failed);
        return false;
    }
    return true;
}

// Starts the cut of the movie; its end is reported through on_clip_status. Failures have already
// gone through end() when this returns false.
bool video_upload::clip_current_video() {
    if (!entry_)
        return false;
    remove_file(&movie_file_);
    movie_file_ = make_temporary_file("clip", quicktime_ ? "mov" : "trm");
    if (movie_file_.empty()) {
        end(upload_texts::clip_failed);
        return false;
    }
    int32_t start_s = 0, end_s = 0;
    clip_seconds(entry_->cut_start(), entry_->cut_end(), &start_s, &end_s);

    // The old clipper goes before the track file is replaced, since it may have been writing to
    // it.
    drop_clipper();
    // With the track inside the movie, one clipper writes both files and needs a path for the
    // second. Otherwise it is given an empty path.
    if (track_inside_) {
        remove_file(&track_file_);
        track_file_ = make_temporary_file("clip", "gps");
        if (track_file_.empty()) {
            end(upload_texts::clip_failed);
            return false;
        }
    }
    replace_clipper(tools_.make_movie_clipper(entry_->movie_path(), movie_file_,
                                              track_inside_ ? track_file_ : std::string()));
    if (!clipper_ || clipper_->duration_s() < end_s) {
        end(upload_texts::video_file_corrupt);
        return false;
    }
    if (clipper_->clip(start_s, end_s, false) != 0) {
        end(upload_texts::clip_failed);
        return false;
    }
    listener_.upload_status_text(upload_texts::rendering_video);
    step_ = UPLOAD_STEP_CLIP;
    return true;
}

// Returns false for a copy that is not from the clipper now at work, or that comes in another
// step; such a copy has no effect. Otherwise it passes the progress on and, once position reaches
// total, acts on the result.
bool video_upload::on_clip_status(const clip_status_copy& status) {
    if (step_ != UPLOAD_STEP_CLIP || status.clipper_serial == 0 ||
        status.clipper_serial != clipper_serial_)
        return false;
    listener_.upload_progress(status.position, status.total);
    if (status.position < status.total)
        return true;
    switch (status.result) {
    case CLIP_COMPLETE:
        clip_finished(status.summary);
        break;
    case CLIP_READ_FAILED:
        end(upload_texts::read_failed);
        break;
    case CLIP_SHORT:
        end(upload_texts::video_file_corrupt);
        break;
    default:
        end(upload_texts::clip_failed);
        break;
    }
    return true;
}

// Goes from the finished movie clip to the record request: the span of the pictures, then the
// track and figures that match it, then the record.
void video_upload::clip_finished(const clip_summary& summary) {
    // Which pictures the clip holds: it starts at the first key frame at or
    // after the cut's start, which may lie well after it.
    double first_ms = 0, last_ms = 0;
    // Asked before the clipper is dropped, as it alone knows the span. If it cannot tell, the
    // whole seconds of the cut are used: 12 and 20 become 12000 and 20000 ms.
    if (!clipper_ || !clipper_->clipped_span_ms(&first_ms, &last_ms)) {
        int32_t start_s = 0, end_s = 0;
        clip_seconds(entry_->cut_start(), entry_->cut_end(), &start_s, &end_s);
        first_ms = double(start_s) * 1000;
        last_ms = double(end_s) * 1000;
    }
    // The movie clipper goes now: deleting it finishes its output, so the
    // file is whole before it is sent, and nothing more of it is relayed.
    drop_clipper(false);
    clip_summary shifted;
    const int32_t offset_tenths = entry_->overlay().offset_tenths;
    if (track_inside_ && offset_tenths != 0) {
        // The movie's own samples of the clip are those of its pictures; with
        // an offset the uploaded track is what was drawn over them instead.
        if (!write_shifted_movie_track(entry_->movie_path(), first_ms, last_ms,
                                       offset_tenths * 100.0, track_file_, &shifted)) {
            end(upload_texts::gps_data_corrupt);
            return;
        }
    }
    // There are three sources of figures: the movie clipper's summary for a track inside the
    // movie, the summary of the rewritten track when there is also an offset, and the entry's own
    // for a separate track, filled in by clip_current_track.
    const clip_summary& figures = track_inside_ && offset_tenths != 0 ? shifted : summary;
    if (track_inside_) {
        figures_[0] = figures.first_latitude;
        figures_[1] = figures.last_latitude;
        figures_[2] = figures.first_longitude;
        figures_[3] = figures.last_longitude;
        figures_[4] = figures.highest_speed;
        figures_[5] = figures.highest_altitude;
    } else if (!clip_current_track(first_ms, last_ms)) {
        return; // ended with its message
    }
    if (!create_video_record()) {
        end(upload_texts::record_not_started);
        return;
    }
    step_ = UPLOAD_STEP_RECORD;
    listener_.upload_log(upload_texts::log_creating);
}

// Sends the record form with a screenshot. Unlike the clipping methods it does not call end() on
// failure; clip_finished does.
bool video_upload::create_video_record() {
    if (!entry_)
        return false;
    // For a separate track these are the figures of the clip, which clip_current_track has just
    // put into the entry.
    if (!track_inside_) {
        figures_[0] = entry_->start_latitude();
        figures_[1] = entry_->end_latitude();
        figures_[2] = entry_->start_longitude();
        figures_[3] = entry_->end_longitude();
        figures_[4] = entry_->fastest();
        figures_[5] = entry_->highest();
    }
    const rgb_image* picture = tools_.screenshot(*entry_);
    if (!picture)
        return false;
    remove_file(&screenshot_file_);
    screenshot_file_ = make_temporary_file("trwiz", "png");
    if (screenshot_file_.empty())
        return false;
    if (!write_png_file(*picture, screenshot_file_)) {
        remove_file(&screenshot_file_);
        return false;
    }
    const http_form form =
        video_record_form(*entry_, identifier_, figures_, quicktime_, screenshot_file_);
    return started(transport_.post_form(transport_.address("/videos.xml"), form));
}

// Tells the service that both files are stored. Refuses when no record address is known.
bool video_upload::confirm_upload() {
    if (!entry_ || record_address_.empty())
        return false;
    return started(transport_.put_form(record_address_, confirmation_form(*entry_)));
}

// Notes the serial of the request just made, so that on_reply can tell its reply from others. The
// transport call is the argument, so it has run before the serial is read. A request that did not
// start leaves 0.
bool video_upload::started(bool ok) {
    awaited_request_ = ok ? transport_.request_serial() : 0;
    return ok;
}

// Hands a reply to the handler of the current step. While request 8 is awaited, a reply with
// serial 7 is dropped; a serial of 0 on either side switches this test off.
void video_upload::on_reply(const std::string& reply_path, int32_t response_code,
                            const std::vector<std::string>& header_lines, uint64_t serial) {
    // A reply of an earlier exchange (the login's, say) that was still on
    // its way when this request started is not this request's reply.
    if (serial != 0 && awaited_request_ != 0 && serial != awaited_request_)
        return;
    switch (step_) {
    case UPLOAD_STEP_KEY:
        on_key_reply(reply_path, response_code);
        break;
    case UPLOAD_STEP_RECORD:
        on_record_reply(response_code, header_lines);
        break;
    case UPLOAD_STEP_TRACK:
        on_track_reply(response_code);
        break;
    case UPLOAD_STEP_MOVIE:
        on_movie_reply(response_code);
        break;
    case UPLOAD_STEP_CONFIRM:
        on_confirm_reply(response_code);
        break;
    default:
        break; // no request of the upload is waiting for a reply
    }
}

void video_upload::on_key_reply(const std::string& reply_path, int32_t code) {
    if (code != 200) {
        end(upload_texts::no_connection);
        return;
    }
    upload_key key;
    if (!read_upload_key(reply_path, &key)) {
        end(upload_texts::invalid_key);
        return;
    }
    identifier_ = key.identifier;
    movie_address_ = key.movie_address;
    track_address_ = key.track_address;
    // The movie is cut first, since the track must cover exactly the
    // pictures the cut holds; a track too short for the cut is found before
    // the movie is cut. A QuickTime movie clipper writes the track as well.
    if (track_inside_ || prepare_current_track())
        clip_current_video();
}

void video_upload::on_record_reply(int32_t code, const std::vector<std::string>& header_lines) {
    if (code != 201) {
        end(upload_texts::record_failed);
        return;
    }
    if (header_lines.empty()) {
        end(upload_texts::no_record_headers);
        return;
    }
    std::string address;
    const std::string base = transport_.address("");
    // The last Location line that resolves wins; one that does not resolve leaves an earlier
    // result in place.
    for (const std::string& line : header_lines) {
        // Header names are case-insensitive; the value follows the colon.
        if (line.size() < 9 || ascii_lowercase(line.substr(0, 9)) != "location:")
            continue;
        // "location:" is nine characters long. From "Location: /videos/42" this keeps "
        // /videos/42", which resolves against the service and ends as "/videos/42.xml".
        std::string value = line.substr(9);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        const std::string resolved = resolve_record_address(base, value);
        if (!resolved.empty())
            address = resolved + ".xml";
    }
    if (address.empty()) {
        // Without the record's address there is nothing to confirm; a
        // record address from an earlier video must not be used instead.
        end(upload_texts::no_record_headers);
        return;
    }
    record_address_ = address;
    // By now the track file holds the cut track, whether the movie clipper, the shifted rewrite or
    // the track clipper wrote it.
    if (!started(transport_.put_file(track_address_, track_file_))) {
        end(upload_texts::track_not_started);
        return;
    }
    step_ = UPLOAD_STEP_TRACK;
}

void video_upload::on_track_reply(int32_t code) {
    if (code != 200) {
        end(std::string(upload_texts::track_failed) + support_contact_ + ".");
        return;
    }
    // The movie file is complete at this point, since clip_finished deleted its clipper before the
    // record was requested.
    if (!started(transport_.put_file(movie_address_, movie_file_))) {
        end(upload_texts::movie_not_started);
        return;
    }
    step_ = UPLOAD_STEP_MOVIE;
}

void video_upload::on_movie_reply(int32_t code) {
    if (code != 200) {
        end(upload_texts::movie_failed);
        return;
    }
    listener_.upload_log(upload_texts::log_uploaded);
    if (!confirm_upload()) {
        end(upload_texts::confirm_not_started);
        return;
    }
    step_ = UPLOAD_STEP_CONFIRM;
    listener_.upload_log(upload_texts::log_confirming);
}

// The last step of a successful upload. It clears the files itself and reports upload_confirmed
// instead of going through end(), so upload_ended is not called.
void video_upload::on_confirm_reply(int32_t code) {
    if (code != 200) {
        end(upload_texts::confirm_failed);
        return;
    }
    // Changed only after the service has confirmed, so a failed upload leaves the entry's choice
    // as it was.
    entry_->set_share_to_community(0);
    listener_.upload_log(upload_texts::log_confirmed);
    remove_files();
    step_ = UPLOAD_STEP_IDLE;
    listener_.upload_confirmed();
}
