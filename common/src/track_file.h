// track_file: reads a GPS track file in large blocks and feeds it through
// the NMEA parser. A file saved with a byte-order mark (UTF-8 or UTF-16) is
// read as the ASCII text it holds (track_text.h); the camera's plain files
// pass through as they are.
//
// Threading: one object per reader thread. Ownership: the object owns its
// file descriptor and block buffer and closes the file when destroyed.
#pragma once

#include "track_text.h"
#include "zgps/zgps.h"

#include <cstddef>
#include <memory>
#include <string>

class track_file {
public:
    // Bytes per read: large enough that reading costs little next to
    // parsing, small enough to stay in cache.
    static constexpr size_t block_size = 256 * 1024;

    track_file() = default;
    ~track_file();
    track_file(const track_file&) = delete;
    track_file& operator=(const track_file&) = delete;

    // false when nothing exists at the path, it is no regular file (a
    // folder, a FIFO, a device), or it cannot be opened for reading.
    bool open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    void close();

    // Back to the first byte; false for a file that cannot be repositioned
    // (a pipe).
    bool rewind();

    // Calls on_block(data, size) for every block of text to the end of the
    // file (converted when the file has a byte-order mark); false on a read
    // error.
    template <class OnBlock> bool read_blocks(OnBlock&& on_block);

    // Feeds every byte through the parser (from its current state) and
    // calls on_sentence(type) with zgps_parse's code for each sentence that
    // completes with a correct checksum; the parser's buffer and records are
    // those of that sentence during the call. false on a read error. Parse
    // decodes each: zgps_parse, or zgps_parse_fix for a reader of fixes.
    template <int32_t (*Parse)(zgps_parser*) = zgps_parse, class OnSentence>
    bool feed(zgps_parser* parser, OnSentence&& on_sentence);

private:
    // One read of up to block_size bytes: the count, 0 at the end, -1 on
    // an error.
    long read_block();

    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    // The text's encoding, found again from the first byte after open and
    // rewind.
    track_text text_;
};

template <class OnBlock> bool track_file::read_blocks(OnBlock&& on_block) {
    for (;;) {
        const long n = read_block();
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            const std::string_view rest = text_.finish();
            if (!rest.empty()) {
                on_block(rest.data(), rest.size());
            }
            return true;
        }
        const std::string_view text = text_.take(buffer_.get(), static_cast<size_t>(n));
        if (!text.empty()) {
            on_block(text.data(), text.size());
        }
    }
}

template <int32_t (*Parse)(zgps_parser*), class OnSentence>
bool track_file::feed(zgps_parser* parser, OnSentence&& on_sentence) {
    return read_blocks([&](const char* data, size_t size) {
        while (size > 0) {
            int32_t completed = 0;
            const size_t used = zgps_feed_block(parser, data, size, &completed);
            data += used;
            size -= used;
            if (completed) {
                on_sentence(Parse(parser));
            }
        }
    });
}
