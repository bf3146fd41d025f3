// gps_clipper: cuts a GPS track file to a range of RMC sentences (the
// camera writes one per second, so RMC numbers are seconds of recording)
// and writes the range through a track writer.
//
// The clip is written into a temporary file beside the output and renamed
// over it only once it is complete: a failed clip (a full disk, a source
// that cannot be read) leaves an existing output as it was and no partial
// file. An output that exists and is no regular file (a device such as
// /dev/stdout, a FIFO) is written directly. A clip whose output is its own
// source is refused.
//
// Threading: every operation runs on the calling thread; the object is not
// shared. No status events are fired. Ownership: the clipper owns its copies
// of both paths and its writer.
#pragma once

#include "clipper.h"
#include "nmea_writer.h"

#include <cstdint>
#include <memory>
#include <string>

// RMC sentences (any status) in the track file at path; -1 when it cannot
// be opened or read.
int32_t count_rmc_sentences(const std::string& path);

// Why a clip failed.
enum class gps_clip_failure {
    none,
    output_not_created, // the (temporary) output file cannot be created
    output_is_source,   // the output is the source itself
    source_unreadable,  // the source cannot be opened or read
    write_failed,       // writing or closing the output failed
};

class gps_clipper : public clipper {
public:
    // Creates the writer, and with it the temporary output file: a
    // raw_writer (plain NMEA track) when raw is set, otherwise a
    // tavri_writer (XML track).
    gps_clipper(const std::string& source_path, const std::string& output_path, bool raw);
    // Removes the temporary file of a clip that was not completed.
    ~gps_clipper() override;
    gps_clipper(const gps_clipper&) = delete;
    gps_clipper& operator=(const gps_clipper&) = delete;

    // Writes every sentence with a correct checksum whose RMC number n (the
    // count of RMC sentences so far, the current one included) lies in
    // start <= n <= end; start = end = -1 is the whole file. 0 when the
    // clipped file was written; -1 when the output file could not be
    // created, is the source, the source cannot be opened, read or read
    // twice, or writing failed (failure() says which). The work is done
    // before clip returns; wait has no effect.
    int32_t clip(int32_t start, int32_t end, bool wait) override;

    // RMC sentences in the source (any status); 0 if it cannot be read.
    int32_t duration_s() override;

    // Nothing to cancel: clip does all its work before it returns.
    void cancel() override {}

    // Whether the writer could create the output file.
    bool output_open() const { return writer_->is_open(); }

    // The statistics of the last clip (for callers that report them).
    const track_stats& stats() const { return stats_; }

    // Why the last clip (or the creation of the output) failed, and the
    // system's error number for it (0 when there is none).
    gps_clip_failure failure() const { return failure_; }
    int failure_errno() const { return failure_errno_; }

private:
    void fail(gps_clip_failure why, int error);
    void remove_temporary();

    std::string source_path_;
    std::string output_path_;
    std::string target_path_;    // the file the clip replaces (links followed)
    std::string temporary_path_; // empty when written directly
    std::unique_ptr<nmea_writer> writer_;
    track_stats stats_;
    gps_clip_failure failure_ = gps_clip_failure::none;
    int failure_errno_ = 0;
};
