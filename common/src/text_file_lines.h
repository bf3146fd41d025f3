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

#include <string>
#include <vector>

struct text_line {
    std::string text; // without its line end
    std::string end;
};

struct text_file_lines {
    bool byte_order_mark = false;
    std::vector<text_line> lines;

    // Reads the whole file; false when it cannot be opened or read.
    bool read(const std::string& path);

    // The file's bytes.
    std::string join() const;

    // Replaces the existing file at `path` with join(); false when the file
    // cannot be written or replaced.
    bool replace(const std::string& path) const;
};

// Splits `bytes` into lines as text_file_lines::read does.
text_file_lines split_text_lines(const std::string& bytes);
