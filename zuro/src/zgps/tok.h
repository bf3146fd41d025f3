// tok: the template scanner behind the NMEA parser. A scanf-like matcher for
// bounded texts whose fields are delimited by the template's next literal
// and may be empty.
//
// Threading: no state of its own; safe from any thread on distinct data.
// Ownership: the scanner only writes through the destinations its caller
// passes; it never allocates and never reads past the given length.
#pragma once

#include <cstddef>
#include <cstdint>

// What a destination of tok_scan accepts.
enum tok_kind : int32_t {
    TOK_CHAR = 0,    // %c %C: char*
    TOK_DECIMAL = 1, // %e %f %g %E %G: double*
    TOK_STRING = 2,  // %s %S: a char array of known size (NUL-terminated copy)
    TOK_INTEGER = 3, // %d %i %u %x %X %o: int32_t*
};

// One typed destination. Built by tok_scan from the caller's pointers, so a
// conversion can never write through a pointer of the wrong type or past a
// string buffer.
struct tok_destination {
    tok_kind kind;
    void* target;
    int32_t capacity; // bytes of a TOK_STRING target, NUL included
};

inline tok_destination tok_dest(char* c) {
    return {TOK_CHAR, c, 1};
}
inline tok_destination tok_dest(double* d) {
    return {TOK_DECIMAL, d, 0};
}
inline tok_destination tok_dest(int32_t* i) {
    return {TOK_INTEGER, i, 0};
}
template <size_t N> tok_destination tok_dest(char (*s)[N]) {
    static_assert(N > 0 && N <= INT32_MAX, "a string destination needs room for its NUL");
    return {TOK_STRING, *s, static_cast<int32_t>(N)};
}
inline tok_destination tok_dest(tok_destination d) {
    return d;
}

// A string destination given as pointer and size, for buffers that are not
// arrays in the caller's scope. capacity counts the terminating NUL.
inline tok_destination tok_chars(char* s, int32_t capacity) {
    return {TOK_STRING, s, capacity};
}

// Scans text[0..length) against the template; destinations[i] receives the
// i-th conversion. Returns the number of conversions reached (empty fields
// included). A conversion whose destination is missing or of another kind
// ends the scan like an unknown conversion letter. A string field longer
// than its destination is cut to fit (always NUL-terminated).
int32_t tok_scan_list(const char* text, int32_t length, const char* format,
                      const tok_destination* destinations, int32_t count);

// The scanner with its destinations as arguments, in the order of the
// template's conversions: char* for %c, double* for %f, int32_t* for %d and
// %x, &array (char (*)[N]) or tok_chars() for %s.
template <class... Destinations>
int32_t tok_scan(const char* text, int32_t length, const char* format, Destinations... d) {
    if constexpr (sizeof...(Destinations) == 0) {
        return tok_scan_list(text, length, format, nullptr, 0);
    } else {
        const tok_destination list[] = {tok_dest(d)...};
        return tok_scan_list(text, length, format, list,
                             static_cast<int32_t>(sizeof...(Destinations)));
    }
}

// Positional value of text[0..length) in base 8, 10 or 16 (first character
// most significant, a leading '-' negates, empty text gives 0). Characters
// that are not digits of the base give an unspecified but defined value.
// Any other base is a programming fault: fatal report zuro/src/zgps/tok:197,
// code 6.
int32_t tok_number(int32_t base, const char* text, int32_t length);

// Decimal number "[-]whole[.fraction]": whole + fraction / 10^digits; a
// leading '-' negates the whole value, so "-0.5" reads as -0.5.
double tok_decimal(const char* text, int32_t length);
