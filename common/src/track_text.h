// track_text: the bytes of a track file as the NMEA parser reads them.
//
// The camera writes plain ASCII, which passes through untouched (no copy).
// Some loggers of other receivers save their tracks as text with a
// byte-order mark: UTF-8 (EF BB BF), whose mark is dropped, or UTF-16, little
// endian (FF FE) or big endian (FE FF), whose code units become one byte
// each. Only a mark at the very start of the file counts; a file without one
// is read as the bytes it holds (UTF-16 without a mark is not guessed: a
// damaged camera track full of zeros must stay what it is).
//
// Damaged UTF-16: a code unit outside ASCII (including a surrogate) becomes
// a NUL byte, which the parser never takes inside a sentence, so the
// sentence holding it is refused like one with a wrong checksum and the
// sentences around it read as they are. A byte lost in the middle shifts the
// code units by one: where a unit reads as ASCII with its bytes swapped
// (a NUL half first), the decoder takes it for that shift, writes a NUL and
// goes on one byte later, so only the sentence at the loss is refused. A
// last byte without its partner (an odd length) is dropped.
//
// Threading: one object per reader. Ownership: owns the buffer of the
// converted text, reused from block to block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class track_text {
public:
    enum class encoding : uint8_t {
        undecided, // no byte seen yet, or only the start of a mark
        plain,     // ASCII as written (the camera's), or after a UTF-8 mark
        utf16le,
        utf16be,
    };

    // The text of the next block of the file: data itself for plain text,
    // otherwise the converted bytes, valid until the next call. The first
    // bytes of a file that may begin a mark are held until the mark is
    // certain.
    std::string_view take(const char* data, size_t size);
    // At the end of the file: what was held back (a file of one or two bytes
    // that began like a mark), as plain text.
    std::string_view finish();

    // Back to the start of a file (the converted text's buffer kept).
    void restart();

    encoding found() const { return encoding_; }
    bool utf8_mark() const { return utf8_mark_; }
    // UTF-16 code units written as NUL (outside ASCII, or at a lost byte).
    int64_t replaced_units() const { return replaced_; }
    // Whether the file ended in the middle of a UTF-16 code unit.
    bool odd_length() const { return half_ && ended_; }

private:
    std::string_view convert(const char* data, size_t size);

    encoding encoding_ = encoding::undecided;
    bool utf8_mark_ = false;
    bool ended_ = false;
    // The first bytes while they may still be a mark.
    char start_[3] = {};
    size_t start_size_ = 0;
    // The first byte of a code unit split across blocks.
    bool half_ = false;
    unsigned char first_ = 0;
    int64_t replaced_ = 0;
    std::vector<char> out_;
};
