// ascii_text: the small text rules of protocol words, host names, file
// extensions and values read from the service's documents. They follow
// ASCII whatever the process locale is, so "TRM" and "trm" (or a host name in
// capitals) compare the same on every machine.
//
// Threading: pure functions, callable from any thread.
#pragma once

#include <string>

// The text with A to Z in lower case; every other byte (UTF-8 too) kept.
inline std::string ascii_lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The text with a to z in upper case; every other byte kept.
inline std::string ascii_uppercase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Whether path ends in ext (".mov"), in any case: "RIDE.MOV" and
// "ride.Mov" do; a folder's name ("Alps.movies/RIDE0001.TRM") plays no part,
// nor does a bare ".mov".
inline bool has_extension(const std::string& path, const char* ext) {
    const std::string e(ext);
    const size_t slash = path.find_last_of('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    return path.size() - name > e.size() &&
           ascii_lowercase(path.substr(path.size() - e.size())) == ascii_lowercase(e);
}

// The text without the spaces, tabs and line ends around it.
inline std::string trimmed(const std::string& text) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
