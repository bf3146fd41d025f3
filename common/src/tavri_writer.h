// tavri_writer: writes a clip as the XML track: a metadata block with the
// range statistics and a timeline of one event per second.
//
// Numbers are written in the C locale's form whatever locale the program
// runs in, so the file reads the same everywhere.
// Threading and ownership as nmea_writer.
#pragma once

#include "gps_fix_group.h"
#include "nmea_writer.h"

#include <cstdio>
#include <string>

class tavri_writer : public nmea_writer {
public:
    // Creates (or replaces) the output file; without it is_open is false and
    // the operations do nothing.
    explicit tavri_writer(const std::string& path);
    // Writes into an open file, which it takes over (null: not open).
    explicit tavri_writer(std::FILE* file) : file_(file) {}
    ~tavri_writer() override;
    tavri_writer(const tavri_writer&) = delete;
    tavri_writer& operator=(const tavri_writer&) = delete;

    void begin() override;
    void metadata(const track_stats* stats) override;
    // One event per timestamp: the RMC that opens it and the GGA of that
    // fix (gps_fix_group.h). The event is written once the second is
    // complete, at the next timestamp or at end: the camera writes a
    // second's GGA after its RMC.
    void sentence(const zgps_parser* parser, int32_t timestamp) override;
    void end() override;
    bool is_open() const override { return file_ != nullptr; }
    bool failed() const override { return failed_; }
    int error_number() const override { return error_; }

private:
    void write(const std::string& text);
    void fail();
    // The event of the second read so far, if one is pending.
    void append_event(std::string* s);

    FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
    uint8_t timeline_pending_ = 1;
    int32_t last_timestamp_ = -1;
    gps_fix_group group_;
    bool event_pending_ = false;
};
