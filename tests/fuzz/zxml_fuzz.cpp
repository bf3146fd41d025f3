// Walks a whole layout the way the skin loader does: open, then depth first
// over child/next, reading the name, the attributes and the text of every
// element and the numbers in every attribute value. The input is copied into
// a heap block of exactly its size plus the NUL, so AddressSanitizer catches
// any read past the terminator; every span returned must lie inside it.
#include "zxml/zxml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct text_bounds {
    const char* begin;
    const char* end; // the NUL
};

void check_span(const text_bounds& t, const char* p, int32_t n) {
    if (p < t.begin || n < 0 || p + n > t.end)
        std::abort();
}

// Attribute names the skins use, plus a few that probe the search itself:
// an empty name, one holding ">" and one holding a quote.
const char* const k_attributes[] = {"version", "encoding", "width", "height", "x",   "y",
                                    "color",   "file",     "",      "a>b",    "a\"", "font"};

void read_numbers(const char* s, int32_t n) {
    // Unsigned: the sum of arbitrary numbers must not overflow here.
    volatile uint32_t sink = 0;
    sink = sink + static_cast<uint32_t>(zxml_atoi(s, n, 8));
    sink = sink + static_cast<uint32_t>(zxml_atoi(s, n, 10));
    sink = sink + static_cast<uint32_t>(zxml_atoi(s, n, 16));
    sink = sink + zxml_hex(s, n);
    if (n > 0 && s[0] == '#')
        sink = sink + zxml_hex(s + 1, n - 1);
}

void walk(zxml_doc doc, const text_bounds& t) {
    for (;;) {
        if (doc.depth < 0 || doc.depth >= ZXML_LEVELS)
            std::abort();
        const char* s;
        int32_t n;
        if (zxml_name(&doc, &s, &n) == 1) {
            check_span(t, s, n);
            // The element's own name as an attribute name too: any text the
            // input chooses.
            char own[64];
            size_t len =
                static_cast<size_t>(n) < sizeof own - 1 ? static_cast<size_t>(n) : sizeof own - 1;
            std::memcpy(own, s, len);
            own[len] = '\0';
            if (zxml_attribute(&doc, own, &s, &n) == 1)
                check_span(t, s, n);
        }
        for (const char* a : k_attributes) {
            if (zxml_attribute(&doc, a, &s, &n) == 1) {
                check_span(t, s, n);
                read_numbers(s, n);
            }
        }
        if (zxml_text(&doc, &s, &n) == 1) {
            check_span(t, s, n);
            read_numbers(s, n);
        }
        zxml_doc below = doc;
        if (zxml_child(&below) == 1) {
            if (below.depth != doc.depth + 1 || below.cursor[below.depth] <= doc.cursor[doc.depth])
                std::abort();
            walk(below, t);
        }
        const char* before = doc.cursor[doc.depth];
        int32_t r = zxml_next(&doc);
        if (r != 1) {
            if (doc.cursor[doc.depth] != before)
                std::abort();
            return;
        }
        // The cursor only moves forward, so the walk always ends.
        if (doc.cursor[doc.depth] <= before || doc.cursor[doc.depth] >= t.end)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (text == nullptr)
        return 0;
    std::memcpy(text, data, size);
    text[size] = '\0';
    text_bounds t{text, text + std::strlen(text)};

    zxml_doc doc;
    if (zxml_open(&doc, text) == 1) {
        if (doc.depth != 0 || doc.cursor[0] < t.begin || doc.cursor[0] >= t.end)
            std::abort();
        walk(doc, t);
    }
    std::free(text);
    return 0;
}
