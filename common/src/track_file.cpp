/*
 * Reads raw blocks through a POSIX descriptor, with fd_ at -1 while closed; open() and rewind()
 * also restart the text decoder.
 */
#include "track_file.h"

#include "file_checks.h"

#include <cerrno>
#include <unistd.h>

track_file::~track_file() {
    close();
}

bool track_file::open(const std::string& path) {
    close();
    // Only a regular file: a FIFO named like a track would block the reader.
    const int fd = open_regular_file(path);
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    text_.restart();
    // Kept across close(), so reopening allocates nothing.
    if (!buffer_) {
        buffer_.reset(new char[block_size]);
    }
    return true;
}

void track_file::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Without this, a second close() could hit a descriptor number since reused.
        fd_ = -1;
    }
}

bool track_file::rewind() {
    text_.restart();
    return fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0;
}

long track_file::read_block() {
    if (fd_ < 0) {
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.get(), block_size);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        // A signal interrupted the read before any data arrived: try again.
        if (errno != EINTR) {
            return -1;
        }
    }
}
