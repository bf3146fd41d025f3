#include "raw_writer.h"

#include <cerrno>

raw_writer::raw_writer(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
}

raw_writer::~raw_writer() {
    if (file_) {
        std::fclose(file_);
    }
}

void raw_writer::sentence(const zgps_parser* parser, int32_t) {
    if (!file_) {
        return;
    }
    // The body exactly as held, even a byte that is no text.
    const size_t n = static_cast<size_t>(parser->length);
    if (std::fputc('$', file_) == EOF || std::fwrite(parser->buffer, 1, n, file_) != n ||
        std::fwrite("\r\n", 1, 2, file_) != 2) {
        fail();
    }
}

void raw_writer::fail() {
    if (!failed_) {
        error_ = errno;
    }
    failed_ = true;
}

void raw_writer::end() {
    if (!file_) {
        return;
    }
    // A write error the stream kept to itself shows here too.
    if (std::ferror(file_)) {
        fail();
    }
    if (std::fclose(file_) != 0) {
        fail();
    }
    file_ = nullptr;
}
