// raw_writer: writes the sentences of a clip back as a plain NMEA track
// file, "$", body, CR LF each, every sentence keeping its checksum.
//
// Threading and ownership as nmea_writer.
#pragma once

#include "nmea_writer.h"

#include <cstdio>
#include <string>

class raw_writer : public nmea_writer {
public:
    // Creates (or replaces) the output file; without it is_open is false and
    // the operations do nothing.
    explicit raw_writer(const std::string& path);
    // Writes into an open file, which it takes over (null: not open).
    explicit raw_writer(std::FILE* file) : file_(file) {}
    ~raw_writer() override;
    raw_writer(const raw_writer&) = delete;
    raw_writer& operator=(const raw_writer&) = delete;

    void begin() override {}
    void metadata(const track_stats*) override {}
    void sentence(const zgps_parser* parser, int32_t timestamp) override;
    void end() override;
    bool is_open() const override { return file_ != nullptr; }
    bool failed() const override { return failed_; }
    int error_number() const override { return error_; }

private:
    void fail();

    FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
};
