// video_upload: the exchange that puts one video on the community service.
// Ask for an upload key (record identifier, movie and track upload
// addresses), cut the track and the movie to the trim range, create the video
// record with its properties and a screenshot, send the track, send the
// movie and confirm with the sharing choices:
//
//   step 1 key -> 5 clipping -> 2 record -> 4 track -> 6 movie -> 7 confirm
//
// The track sent covers exactly the pictures of the movie sent, first and
// last included, on the clock the overlay draws them with (track_time.h):
// the movie is cut first, and the track is cut to the seconds its first and
// last picture show (a QuickTime movie's clipper writes that track itself).
//
// Every request goes through an upload_transport (the session), which adds
// the authenticity token to the forms. Replies come back through on_reply,
// clip progress through on_clip_status; each failing step ends the upload
// with one message for the user (listener's upload_ended). The save-and-share
// page drives one video_upload for a whole run, one video at a time, and uses
// the same step counter for its own render step (8).
//
// Threading and ownership:
// - Everything but the clipper relay runs on the owner's thread (the GUI
//   thread): start, on_reply, on_clip_status, cancel.
// - Clipper status events arrive on the clipper's threads. The upload's
//   relay copies each, tags it with the serial of the clipper that sent it
//   and hands the copy to listener->post_clip_status, which must only post it
//   to the owner's thread. A copy whose serial is not that of the current
//   movie clip (a late event of an earlier clipper) is ignored there.
// - The upload owns the clipper of the moment and the temporary clip and
//   screenshot files, which it removes when the video's upload ends, whether
//   it succeeded or not. The transport, tools, listener and entry are not
//   owned; the entry must stay alive while its upload runs.
#pragma once

#include "clipper.h"
#include "curl_engine.h"
#include "video_entry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : int32_t {
    UPLOAD_STEP_IDLE = 0,
    UPLOAD_STEP_KEY = 1,     // upload key requested: 200 and a key document
    UPLOAD_STEP_RECORD = 2,  // record creation sent: 201 and "Location: "
    UPLOAD_STEP_TRACK = 4,   // track file being sent: 200
    UPLOAD_STEP_CLIP = 5,    // clipping the movie (and track): clipper status
    UPLOAD_STEP_MOVIE = 6,   // movie file being sent: 200
    UPLOAD_STEP_CONFIRM = 7, // confirmation sent: 200
    UPLOAD_STEP_RENDER = 8,  // the page's render to disk: movie status
};

namespace upload_texts {
inline constexpr const char* adding_video = "Adding video to trevalon community ...";
inline constexpr const char* rendering_video = "Rendering video ...";
inline constexpr const char* invalid_key =
    "Invalid key exchange with community, please try your upload again";
inline constexpr const char* no_connection = "Failed to communicate with Community website.  "
                                             "Please check your internet connection and try again";
inline constexpr const char* record_not_started = "Failed to confirm upload with Community";
inline constexpr const char* record_failed = "Failed to create video record";
inline constexpr const char* no_record_headers = "Failed to get video record headers";
inline constexpr const char* track_not_started = "Failed to start gps data upload";
// Followed by the support contact address and ".".
inline constexpr const char* track_failed =
    "Error communicating with the trevalon community.  Please restart your upload, and if the "
    "problem persists, contact ";
inline constexpr const char* movie_not_started = "Failed to start video data upload";
inline constexpr const char* movie_failed = "Failed to upload video";
inline constexpr const char* confirm_not_started = "Failed to confirm upload";
inline constexpr const char* confirm_failed = "Failed to confirm video upload";
inline constexpr const char* gps_file_corrupt = "GPS data file corrupt";
inline constexpr const char* gps_data_corrupt = "GPS data corrupt";
inline constexpr const char* gps_summary_failed = "GPS file corrupt";
inline constexpr const char* video_file_corrupt = "Video data file corrupt";
inline constexpr const char* clip_failed = "Failed to clip video";
// The recording could not be read to the end of the range (a bad sector, a
// card pulled out).
inline constexpr const char* read_failed = "Failed to read video";

inline constexpr const char* log_creating = "Creating video\n";
inline constexpr const char* log_uploaded = "Uploaded video\n";
inline constexpr const char* log_confirming = "Confirm video upload\n";
inline constexpr const char* log_confirmed = "confirmed video upload\n";
} // namespace upload_texts

// The requests the upload needs of the session. Each returns whether the
// request was started; its reply comes back as a finished session event.
class upload_transport {
public:
    virtual ~upload_transport() = default;
    virtual bool get(const std::string& address) = 0;
    // The forms get "authenticity_token" appended by the session.
    virtual bool post_form(const std::string& address, const http_form& form) = 0;
    virtual bool put_form(const std::string& address, const http_form& form) = 0;
    virtual bool put_file(const std::string& address, const std::string& path) = 0;
    virtual void cancel() = 0;
    // The service's base address followed by path.
    virtual std::string address(const std::string& path) const = 0;
    // A number that changes with every request started (and with a cancel),
    // as the replies are stamped with it; 0 when the transport keeps none.
    virtual uint64_t request_serial() const { return 0; }
};

// The media work the upload needs: the two clippers and the screenshot.
class upload_tools {
public:
    virtual ~upload_tools() = default;
    // A clipper of the GPS track file into a plain NMEA track at output_path.
    virtual std::unique_ptr<clipper> make_track_clipper(const std::string& track_path,
                                                        const std::string& output_path) = 0;
    // A clipper of the movie; for QuickTime movies track_output_path names
    // the track file to write from the movie's data track (else empty).
    virtual std::unique_ptr<clipper> make_movie_clipper(const std::string& movie_path,
                                                        const std::string& output_path,
                                                        const std::string& track_output_path) = 0;
    // The entry's screenshot from the middle of its cut range, or null when
    // none can be made.
    virtual const rgb_image* screenshot(video_entry& entry) = 0;
};

// A clipper status event copied off the clipper's thread.
struct clip_status_copy {
    uint64_t clipper_serial = 0; // which clipper sent it
    double position = 0;         // milliseconds written
    double total = 0;            // milliseconds in the range
    clip_summary summary;
    uint8_t result = CLIP_COMPLETE; // how the clip ended (position = total)
};

class upload_listener {
public:
    virtual ~upload_listener() = default;
    // Clipper thread: post the copy to the owner's thread, which hands it to
    // on_clip_status. Must not block or call into the upload.
    virtual void post_clip_status(const clip_status_copy& status) = 0;
    // Owner's thread.
    virtual void upload_status_text(const std::string& text) = 0;
    virtual void upload_log(const std::string& line) = 0;
    // Progress of the clip in the current step (position, total).
    virtual void upload_progress(double position, double total) = 0;
    // The upload failed with this message; the run ends.
    virtual void upload_ended(const std::string& message) = 0;
    // Step 7 answered: the video is on the service.
    virtual void upload_confirmed() = 0;
};

// Addresses named by the service: the record address of a "Location: " line
// is taken only when it lies on the service's own scheme, host and port (a
// relative one is resolved against the base address); the token-carrying
// confirmation never goes anywhere else. Empty when rejected or unreadable.
std::string resolve_record_address(const std::string& base_address, const std::string& location);

// The upload key document: the root's "vidurl", "gpsurl" and "identifier"
// children. False unless the file is XML and all three are present.
struct upload_key {
    std::string identifier;
    std::string movie_address; // "vidurl"
    std::string track_address; // "gpsurl"
};
bool read_upload_key(const std::string& path, upload_key* key);
bool parse_upload_key(const char* text, size_t length, upload_key* key);

// Whether the movie is QuickTime: its extension, lower-cased, is "mov".
bool is_quicktime_movie(const std::string& movie_path);

// The trim range in whole seconds as the clippers take it: milliseconds / 1000
// truncated, a range shorter than a second made one second long.
void clip_seconds(int64_t cut_start_ms, int64_t cut_end_ms, int32_t* start_s, int32_t* end_s);

// The RMC numbers (1-based, inclusive: the GPS clipper's range) of the
// track seconds shown from first_ms to last_ms of the recording
// (milliseconds since the movie's start).
void track_clip_range(double first_ms, double last_ms, int32_t* first_rmc, int32_t* last_rmc);

// The same for a track that runs offset_ms later than the video (the
// overlay's offset): the seconds shown over those pictures are those of the
// range moved back by the offset, held within the track's rmc_count
// seconds (before its start its first second is shown, past its end its
// last).
void shifted_track_clip_range(double first_ms, double last_ms, double offset_ms, int32_t rmc_count,
                              int32_t* first_rmc, int32_t* last_rmc);

// A QuickTime recording's data-track samples shown over the pictures from
// first_ms to last_ms with the track offset_ms later than the video (the
// sample in effect at the first picture's track time and those up to the
// last's), written to out_path one after the other as the camera writes
// them, and summarised into *summary. False when the movie's track cannot
// be read or the file written (nothing is left at out_path then).
bool write_shifted_movie_track(const std::string& movie_path, double first_ms, double last_ms,
                               double offset_ms, const std::string& out_path,
                               clip_summary* summary);

// The record creation form for the entry, in the service's field order.
// quicktime adds "video[uploaded_from]"; figures are start latitude, end
// latitude, start longitude, end longitude, fastest, highest.
http_form video_record_form(const video_entry& entry, const std::string& identifier,
                            const double figures[6], bool quicktime,
                            const std::string& screenshot_path);
// The confirmation form with the entry's sharing choices.
http_form confirmation_form(const video_entry& entry);

class video_upload {
public:
    video_upload(upload_transport& transport, upload_tools& tools, upload_listener& listener);
    ~video_upload();
    video_upload(const video_upload&) = delete;
    video_upload& operator=(const video_upload&) = delete;

    // The support contact address named in the track upload's failure.
    void set_support_contact(const std::string& contact) { support_contact_ = contact; }

    // Begins the upload of entry: step 1 and request_upload_key. False when
    // the request could not start (the step is then back at 0).
    bool start(video_entry& entry);

    // The step machine: a finished reply of the session in the current step.
    // serial: the transport's request serial when the reply was sent on (0
    // for none); a reply to an earlier request than the one awaited is
    // ignored.
    void on_reply(const std::string& reply_path, int32_t response_code,
                  const std::vector<std::string>& header_lines, uint64_t serial = 0);
    // A posted clip status. Acted on only in step 5 and only when it comes
    // from the current movie clipper; returns whether it was.
    bool on_clip_status(const clip_status_copy& status);

    // Stops the clip and the transfer in progress; the step goes to 0 and the
    // temporary files are removed. No message.
    void cancel();

    int32_t step() const { return step_; }
    // The page's own steps (render, idle).
    void set_step(int32_t step) { step_ = step; }

    // The state of the upload in progress or last ended.
    video_entry* entry() const { return entry_; }
    bool quicktime() const { return quicktime_; }
    const std::string& identifier() const { return identifier_; }
    const std::string& movie_address() const { return movie_address_; }
    const std::string& track_address() const { return track_address_; }
    const std::string& record_address() const { return record_address_; }
    const std::string& track_file() const { return track_file_; }
    const std::string& movie_file() const { return movie_file_; }
    const std::string& screenshot_file() const { return screenshot_file_; }
    // Start latitude, end latitude, start longitude, end longitude, fastest,
    // highest.
    const double* figures() const { return figures_; }
    // Serial of the clipper whose events count now (0 for none).
    uint64_t current_clipper_serial() const { return clipper_serial_; }

    // Operations of the step machine, public for the page and for tests;
    // each returns false when its request (or clip) could not be started.
    bool request_upload_key();
    // Not QuickTime: the track beside the movie, checked to be long enough
    // for the cut (else the upload ends with "GPS data file corrupt").
    bool prepare_current_track();
    bool clip_current_video();
    // Not QuickTime, once the movie is cut: the prepared track cut to the
    // seconds shown from first_ms to last_ms, and the entry's summary made
    // from it.
    bool clip_current_track(double first_ms, double last_ms);
    bool create_video_record();
    bool confirm_upload();

private:
    class relay;

    void end(const std::string& message);
    void replace_clipper(std::unique_ptr<clipper> next);
    // stop_work cancels a clip in progress first.
    void drop_clipper(bool stop_work = true);
    void remove_files();
    void clip_finished(const clip_summary& summary);
    void on_key_reply(const std::string& reply_path, int32_t code);
    void on_record_reply(int32_t code, const std::vector<std::string>& header_lines);
    void on_track_reply(int32_t code);
    void on_movie_reply(int32_t code);
    void on_confirm_reply(int32_t code);
    // Notes the request just started as the one whose reply counts.
    bool started(bool ok);

    upload_transport& transport_;
    upload_tools& tools_;
    upload_listener& listener_;
    std::string support_contact_;

    int32_t step_ = UPLOAD_STEP_IDLE;
    video_entry* entry_ = nullptr;
    std::string identifier_;
    std::string movie_address_;
    std::string track_address_;
    std::string record_address_;
    std::string track_file_;
    std::string movie_file_;
    std::string screenshot_file_;
    bool quicktime_ = false;
    // The movie's data track is the uploaded track (a QuickTime movie
    // without an imported track).
    bool track_inside_ = false;
    double figures_[6] = {};

    std::unique_ptr<clipper> clipper_;
    std::unique_ptr<relay> relay_;
    // The track's clipper, made before the movie is cut and used after.
    std::unique_ptr<clipper> track_clipper_;
    uint64_t clipper_serial_ = 0;
    uint64_t next_serial_ = 0;
    uint64_t awaited_request_ = 0; // the transport's serial of the request in flight
};

// A new empty file in the temporary folder whose name begins with prefix and
// ends with "." extension, created exclusively (owner only). Empty when it
// cannot be made.
std::string make_temporary_file(const std::string& prefix, const std::string& extension);

// Writes the picture as a PNG file. False when it cannot be encoded or
// written (nothing is left behind then).
bool write_png_file(const rgb_image& picture, const std::string& path);
