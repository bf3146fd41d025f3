// tok: the template scanner behind the NMEA parser. A scanf-like matcher for
// bounded texts whose fields are delimited by the template's next literal
// and may be empty.
//
// Threading: no state of its own; safe from any thread on distinct data.
// Ownership: the scanner only writes through the destinations its caller
// passes; it never allocates and never reads past the given length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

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

// The field readers shared by tok_scan_list and tok_scan_fixed, so both
// read every field exactly alike.
namespace tok_detail {

// Exact powers of ten as doubles (all exactly representable up to 1e22).
inline constexpr double k_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// Fraction digits beyond this many cannot change a double's value by more
// than 1e-18 and would overflow the 64-bit accumulator, so they are dropped.
constexpr int32_t k_max_fraction_digits = 18;

// A character's positional value: its code minus that of '0'; in base 16 a
// character above '9' is a letter, lower-cased, counted from 'a' as 10.
// Unsigned, so characters that are no digits give a defined (if useless)
// value.
inline uint32_t digit_value(uint32_t base, unsigned char c) {
    if (base == 16 && c > '9') {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + ('a' - 'A'));
        }
        return static_cast<uint32_t>(c) - 'a' + 10u;
    }
    return static_cast<uint32_t>(c) - '0';
}

// The field readers: one pass that finds the end of the field and converts
// it at once. A field ends at `remaining` characters or, when Delimited, at
// the first delimiter. They return the field's length (0: empty, nothing
// stored).
template <bool Delimited>
[[gnu::always_inline]] inline int32_t read_integer(const char* f, int32_t remaining, char delimiter,
                                                   uint32_t base, int32_t* value) {
    auto at_end = [&](int32_t i) { return i >= remaining || (Delimited && f[i] == delimiter); };
    if (at_end(0)) {
        return 0;
    }
    int32_t i = 0;
    const bool negative = f[0] == '-';
    if (negative) {
        i = 1;
    }
    // Unsigned arithmetic: a long or malformed field wraps instead of
    // overflowing a signed integer.
    uint32_t v = 0;
    for (; !at_end(i); ++i) {
        v = v * base + digit_value(base, static_cast<unsigned char>(f[i]));
    }
    *value = static_cast<int32_t>(negative ? 0u - v : v);
    return i;
}

// "[-]whole[.fraction]" = whole + fraction / 10^digits; the leading '-'
// negates the whole value (the whole part alone could not carry it for
// values between -1 and 0). The whole part is read as tok_number reads it.
template <bool Delimited>
[[gnu::always_inline]] inline int32_t read_decimal(const char* f, int32_t remaining, char delimiter,
                                                   double* value) {
    auto at_end = [&](int32_t i) { return i >= remaining || (Delimited && f[i] == delimiter); };
    if (at_end(0)) {
        return 0;
    }
    int32_t i = 0;
    const bool negative = f[0] == '-';
    if (negative) {
        i = 1;
    }
    bool whole_negative = false;
    if (!at_end(i) && f[i] == '-') {
        whole_negative = true;
        ++i;
    }
    uint32_t whole = 0;
    for (; !at_end(i) && f[i] != '.'; ++i) {
        whole = whole * 10u + digit_value(10, static_cast<unsigned char>(f[i]));
    }
    double v = static_cast<double>(static_cast<int32_t>(whole_negative ? 0u - whole : whole));
    if (!at_end(i)) {
        ++i; // the point
        uint64_t fraction = 0;
        int32_t digits = 0;
        for (; !at_end(i); ++i) {
            if (digits < k_max_fraction_digits) {
                fraction =
                    fraction * 10u + static_cast<uint64_t>(static_cast<unsigned char>(f[i])) - '0';
                ++digits;
            }
        }
        v += static_cast<double>(fraction) / k_pow10[digits];
    }
    *value = negative ? -v : v;
    return i;
}

// One step of a template read at compile time: a literal character or a
// conversion with its width and the literal that follows it.
struct fixed_op {
    bool literal = false;
    char ch = 0; // the literal
    bool has_width = false;
    int32_t width = 0;
    int32_t kind = -1;
    uint32_t base = 10;
    char delimiter = 0; // the template's next character, NUL at its end
};

constexpr size_t fixed_length(const char* f) {
    size_t n = 0;
    while (f[n] != '\0') {
        ++n;
    }
    return n;
}

constexpr int32_t fixed_kind(char letter) {
    switch (letter) {
    case 'c':
    case 'C':
        return TOK_CHAR;
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
        return TOK_DECIMAL;
    case 's':
    case 'S':
        return TOK_STRING;
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return TOK_INTEGER;
    default:
        return -1;
    }
}

// The steps of template F as tok_scan_list walks it. Widths are small in
// every template given here, so no saturation is needed.
template <const char* F> constexpr auto fixed_ops() {
    constexpr size_t n = fixed_length(F);
    std::array<fixed_op, n> ops{};
    size_t count = 0;
    for (size_t t = 0; t < n;) {
        fixed_op o;
        if (F[t] != '%') {
            o.literal = true;
            o.ch = F[t++];
        } else {
            ++t;
            while (F[t] >= '0' && F[t] <= '9') {
                o.has_width = true;
                o.width = o.width * 10 + (F[t] - '0');
                ++t;
            }
            const char letter = F[t];
            if (letter == '\0') {
                throw "a template ends in the middle of a conversion";
            }
            ++t;
            o.kind = fixed_kind(letter);
            if (o.kind < 0) {
                throw "a template names a conversion the scanner does not know";
            }
            o.base = (letter == 'x' || letter == 'X') ? 16u : letter == 'o' ? 8u : 10u;
            o.delimiter = F[t];
        }
        ops[count++] = o;
    }
    return std::pair{ops, count};
}

template <const char* F> inline constexpr auto k_fixed = fixed_ops<F>();

template <class D> constexpr int32_t fixed_destination_kind() {
    if constexpr (std::is_same_v<D, char*>) {
        return TOK_CHAR;
    } else if constexpr (std::is_same_v<D, double*>) {
        return TOK_DECIMAL;
    } else if constexpr (std::is_same_v<D, int32_t*>) {
        return TOK_INTEGER;
    } else {
        return TOK_STRING; // char (*)[N]
    }
}

template <class D> struct string_capacity { static constexpr int32_t value = 0; };
template <size_t N> struct string_capacity<char (*)[N]> {
    static constexpr int32_t value = static_cast<int32_t>(N);
};

// Step I of template F with C conversions reached: the literal or the
// conversion, then the next step. Returns the conversions reached, as
// tok_scan_list does at the same place.
template <const char* F, size_t I, size_t C, class... D>
[[gnu::always_inline]] inline int32_t fixed_step(const char* text, int32_t length, int32_t pos,
                                                 D... d) {
    constexpr auto& ops = k_fixed<F>;
    if constexpr (I == ops.second) {
        return static_cast<int32_t>(C);
    } else {
        if (pos >= length) {
            return static_cast<int32_t>(C);
        }
        constexpr fixed_op o = ops.first[I];
        if constexpr (o.literal) {
            if (text[pos] != o.ch) {
                return static_cast<int32_t>(C);
            }
            return fixed_step<F, I + 1, C>(text, length, pos + 1, d...);
        } else {
            static_assert(C < sizeof...(D), "a template with more conversions than destinations");
            using dest = std::tuple_element_t<C, std::tuple<D...>>;
            static_assert(fixed_destination_kind<dest>() == o.kind,
                          "a destination of another kind than its conversion");
            dest target = std::get<C>(std::tuple<D...>(d...));
            const char* f = text + pos;
            int32_t remaining = length - pos;
            if constexpr (o.has_width) {
                if (remaining < o.width) {
                    return static_cast<int32_t>(C);
                }
                remaining = o.width;
            }
            constexpr bool delimited = !o.has_width && o.delimiter != '\0';
            int32_t field = 0;
            if constexpr (o.kind == TOK_CHAR) {
                if constexpr (o.has_width) {
                    field = o.width;
                } else {
                    field = (delimited && f[0] == o.delimiter) ? 0 : 1;
                }
                if (field > 0) {
                    *target = f[0];
                }
            } else if constexpr (o.kind == TOK_DECIMAL) {
                field = read_decimal<delimited>(f, remaining, o.delimiter, target);
            } else if constexpr (o.kind == TOK_INTEGER) {
                field = read_integer<delimited>(f, remaining, o.delimiter, o.base, target);
            } else {
                constexpr int32_t capacity = string_capacity<dest>::value;
                static_assert(capacity > 0, "a string destination needs room for its NUL");
                while (field < remaining && !(delimited && f[field] == o.delimiter)) {
                    ++field;
                }
                if (field > 0) {
                    const int32_t n = field < capacity - 1 ? field : capacity - 1;
                    char* s = *target;
                    std::memcpy(s, f, static_cast<size_t>(n));
                    s[n] = '\0';
                }
            }
            return fixed_step<F, I + 1, C + 1>(text, length, pos + field, d...);
        }
    }
}

} // namespace tok_detail

// tok_scan for a template known when compiling (an array of static storage,
// like the parser's own): the same result and the same stores as tok_scan
// with that template, but with the template walked by the compiler instead
// of at every call. Destinations must match the conversions in number and
// kind (checked when compiling); string destinations are char arrays.
template <const char* Format, class... Destinations>
inline int32_t tok_scan_fixed(const char* text, int32_t length, Destinations... d) {
    return tok_detail::fixed_step<Format, 0, 0>(text, length, 0, d...);
}
