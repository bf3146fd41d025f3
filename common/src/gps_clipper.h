// gps_clipper: cuts a GPS track file to a range of RMC sentences (the
// camera writes one per second, so RMC numbers are seconds of recording)
// and writes the range through a track writer.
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

class gps_clipper : public clipper {
public:
    // Creates the writer, and with it the output file: a raw_writer (plain
    // NMEA track) when raw is set, otherwise a tavri_writer (XML track).
    gps_clipper(const std::string& source_path, const std::string& output_path, bool raw);
    ~gps_clipper() override;

    // Writes every sentence with a correct checksum whose RMC number n (the
    // count of RMC sentences so far, the current one included) lies in
    // start <= n <= end; start = end = -1 is the whole file. 0 when the
    // clipped file was written; -1 when the output file could not be
    // created, the source cannot be opened, read or read twice, or writing
    // failed. The work is done before clip returns; wait has no effect.
    int32_t clip(int32_t start, int32_t end, bool wait) override;

    // RMC sentences in the source (any status); 0 if it cannot be read.
    int32_t duration_s() override;

    // Nothing to cancel: clip does all its work before it returns.
    void cancel() override {}

    // Whether the writer could create the output file.
    bool output_open() const { return writer_->is_open(); }

    // The statistics of the last clip (for callers that report them).
    const track_stats& stats() const { return stats_; }

private:
    std::string source_path_;
    std::string output_path_;
    std::unique_ptr<nmea_writer> writer_;
    track_stats stats_;
};
