// "ufile:" paths: every movie the program reads or writes is named to FFmpeg
// as "ufile:" followed by the path in UTF-8 and reached through a custom
// AVIOContext over a POSIX file descriptor (64-bit offsets). File names on
// Linux are bytes, so the path after the prefix is used as it is.
//
// Threading: an AVIOContext from ufile_open, and a demuxer from
// ufile_open_input, belong to one thread at a time. The only shared state is
// the read fault below, kept under a lock of its own.
//
// Ownership: the caller closes what it opened with ufile_close or
// ufile_close_input.
#pragma once

#include <cstdint>
#include <string>

struct AVIOContext;
struct AVFormatContext;

constexpr const char* UFILE_PREFIX = "ufile:";

// "ufile:" + path.
std::string ufile_url(const std::string& path);

// The file path of a "ufile:" name; a name without the prefix is taken as a
// plain path.
const char* ufile_path(const char* url);

enum ufile_mode : int32_t {
    UFILE_READ = 0,       // read-only
    UFILE_WRITE = 1,      // create, truncate, write-only
    UFILE_READ_WRITE = 2, // create, truncate, read-write
};

// Opens the file (created with permission bits 0666 before the umask) and
// wraps it in an AVIOContext that reads, writes and seeks on the descriptor
// and answers avio_size. Null when the file cannot be opened; for reading,
// anything but a regular file (a FIFO, a device, a folder) is refused at once
// rather than waited on.
AVIOContext* ufile_open(const char* url, ufile_mode mode);

// Flushes pending writes, closes the descriptor and frees the context.
// Returns 0, or a negative AVERROR code when a write or the close failed, so
// a full disk is not taken for a complete file.
int ufile_close(AVIOContext** io);

// Opens a demuxer on the file and reads nothing else: the caller reads the
// stream information. Returns 0, AVERROR(ENOENT) when the file cannot be
// opened ("file not found"), the error of a read that failed (a bad sector
// in the movie's header: AVERROR(EIO)), or the demuxer's error; on failure
// *ctx is null.
// The demuxer may not open further files or addresses named inside the
// movie (a recording is always one file).
int ufile_open_input(AVFormatContext** ctx, const char* url);

// Lets a muxer writing to a "ufile:" output (its url) open that same file
// again for reading, as mp4's faststart does at the end; anything else it
// would open is refused.
void ufile_allow_reading_back(AVFormatContext* output);

// The first read of a file opened for reading that failed other than at its
// end (a negative AVERROR code), or 0: what made a demuxer give up may have
// been the disk rather than the movie.
int ufile_read_error(const AVIOContext* io);
// Closes a demuxer opened by ufile_open_input, and its file.
void ufile_close_input(AVFormatContext** ctx);

// A read fault for tests: reads of one file fail with EIO from byte offset
// from on, for length bytes (0: to the end of the file), the way a bad sector
// or a card pulled out half-way fails them. The file is the one at path when
// the fault is set (recognised by device and inode when it is opened), and
// only openings after that see the fault. One fault at a time; a path that
// does not exist clears it.
//
// The environment variable TREVALON_TEST_READ_FAULT, "FROM:LENGTH:PATH",
// sets the same fault for a whole process (the tests of the command-line
// tools run them with it); it is read at the first opening.
void ufile_set_read_fault(const std::string& path, int64_t from, int64_t length);
void ufile_clear_read_fault();
