// text_file_lines: a small text file as its lines, each with its own line end
// ("\r\n", "\n", "\r" or none on a last line without one), and a leading UTF-8
// byte-order mark kept aside. Writing back what was read reproduces the file
// byte for byte.
//
// replace() never leaves a half-written file: it writes a temporary file in
// the same folder, flushes it to the device and renames it over the
// original, which is left as it was when anything fails.
//
// Threading: none; one owner. Ownership: plain values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Far beyond any settings file a camera writes (a few hundred bytes): a
// longer file is damage, not read into memory.
inline constexpr size_t text_file_max_bytes = 1 << 20;

struct text_line {
    std::string text; // without its line end
    std::string end;
};

struct text_file_lines {
    bool byte_order_mark = false;
    std::vector<text_line> lines;

    // Reads the whole file; false when it cannot be opened or read, is no
    // regular file, or is longer than text_file_max_bytes.
    bool read(const std::string& path);

    // The file's bytes.
    std::string join() const;

    // Replaces the existing file at `path` with join(); false when the file
    // is read-only (no write permission for anyone), or cannot be written or
    // replaced.
    bool replace(const std::string& path) const;
};

// Splits `bytes` into lines as text_file_lines::read does.
text_file_lines split_text_lines(const std::string& bytes);
