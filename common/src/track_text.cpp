#include "track_text.h"

#include <cstring>

namespace {

constexpr unsigned char k_utf8_mark[] = {0xef, 0xbb, 0xbf};
constexpr unsigned char k_le_mark[] = {0xff, 0xfe};
constexpr unsigned char k_be_mark[] = {0xfe, 0xff};

// Whether held[0..n) is mark or its start (n > 0).
bool begins(const char* held, size_t n, const unsigned char* mark, size_t mark_size) {
    if (n > mark_size) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(held[i]) != mark[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view track_text::take(const char* data, size_t size) {
    if (encoding_ == encoding::plain) {
        return {data, size};
    }
    if (encoding_ != encoding::undecided) {
        return convert(data, size);
    }
    // The start of the file: a byte at a time until it is, or is not, a mark.
    const size_t held_before = start_size_;
    size_t used = 0;
    while (encoding_ == encoding::undecided && used < size) {
        start_[start_size_++] = data[used++];
        const size_t n = start_size_;
        if (begins(start_, n, k_utf8_mark, 3)) {
            if (n == 3) {
                encoding_ = encoding::plain;
                utf8_mark_ = true;
                start_size_ = 0;
            }
        } else if (begins(start_, n, k_le_mark, 2) || begins(start_, n, k_be_mark, 2)) {
            if (n == 2) {
                encoding_ = static_cast<unsigned char>(start_[0]) == 0xff ? encoding::utf16le
                                                                          : encoding::utf16be;
                start_size_ = 0;
            }
        } else {
            encoding_ = encoding::plain; // the held bytes are text
        }
    }
    if (encoding_ == encoding::undecided) {
        return {}; // all of it held
    }
    if (encoding_ != encoding::plain) {
        return convert(data + used, size - used);
    }
    if (start_size_ == 0) {
        return {data + used, size - used}; // after a UTF-8 mark
    }
    if (held_before == 0) {
        // Every held byte is this block's own: the block as it is (the
        // camera's tracks, which begin with '$').
        start_size_ = 0;
        return {data, size};
    }
    // Bytes held from an earlier block go first.
    out_.assign(start_, start_ + start_size_);
    out_.insert(out_.end(), data + used, data + size);
    start_size_ = 0;
    return {out_.data(), out_.size()};
}

void track_text::restart() {
    encoding_ = encoding::undecided;
    utf8_mark_ = false;
    ended_ = false;
    start_size_ = 0;
    half_ = false;
    first_ = 0;
    replaced_ = 0;
}

std::string_view track_text::finish() {
    ended_ = true;
    if (encoding_ == encoding::undecided) {
        encoding_ = encoding::plain;
        out_.assign(start_, start_ + start_size_);
        start_size_ = 0;
        return {out_.data(), out_.size()};
    }
    return {};
}

std::string_view track_text::convert(const char* data, size_t size) {
    // At most one byte out for each byte in (a lost byte's shift reuses one).
    out_.resize(size + 1);
    char* out = out_.data();
    size_t written = 0;
    const bool little = encoding_ == encoding::utf16le;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (!half_) {
            half_ = true;
            first_ = c;
            continue;
        }
        const unsigned char low = little ? first_ : c;
        const unsigned char high = little ? c : first_;
        if (high == 0 && low < 0x80) {
            out[written++] = static_cast<char>(low);
            half_ = false;
            continue;
        }
        ++replaced_;
        out[written++] = '\0';
        // An ASCII unit read one byte late (its NUL half first): a byte was
        // lost; the second byte of this pair begins the next unit.
        if (low == 0 && high != 0 && high < 0x80) {
            first_ = c;
        } else {
            half_ = false;
        }
    }
    return {out, written};
}
