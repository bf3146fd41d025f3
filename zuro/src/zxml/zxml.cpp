#include "zxml/zxml.h"

#include "zuro.h"

#include <cstddef>
#include <cstring>

// Layouts come from users, so every scan below stops at the terminating NUL
// on its own, whatever an earlier step found: no loop relies on a ">" or a
// quote being there.

namespace {

// The error identifier users quote for an unsupported number base.
constexpr const char* k_module = "zuro/src/zxml/zxml";
constexpr int32_t k_line_atoi_base = 692;

enum class tag_kind { malformed, start, end, empty };

struct tag_info {
    tag_kind kind;
    const char* close; // the tag's ">", null when malformed
};

// A tag runs from its "<" to the first ">". A "<" or the end of the text
// before that ">" makes it malformed; so does being both an end tag ("</")
// and an empty-element tag ("/>"). A "/" anywhere else does not count.
tag_info scan_tag(const char* open) {
    const char* p = open + 1;
    for (; *p != '>'; ++p) {
        if (*p == '\0' || *p == '<')
            return {tag_kind::malformed, nullptr};
    }
    bool end = open[1] == '/';
    bool empty = p[-1] == '/';
    if (end && empty)
        return {tag_kind::malformed, nullptr};
    if (end)
        return {tag_kind::end, p};
    return {empty ? tag_kind::empty : tag_kind::start, p};
}

// The next "<" at or after p, or null when the text ends first.
const char* next_open(const char* p) {
    while (*p != '<') {
        if (*p == '\0')
            return nullptr;
        ++p;
    }
    return p;
}

// Whether the end tag at `end` closes the start tag at `start`: the start
// tag's name (up to a space or ">") must be a prefix of the end tag's name,
// so "</skins>" closes "<skin>". An end tag with an empty name closes nothing.
bool end_matches(const char* start, const char* end) {
    const char* s = start + 1;
    const char* e = end + 2;
    if (*e == '>' || *e == ' ')
        return false;
    for (;; ++s, ++e) {
        if (*s == ' ' || *s == '>')
            return true;
        if (*s == '\0' || *s != *e)
            return false;
    }
}

// The current element's "<", or null for a doc that holds none (never
// opened, or its open failed).
const char* current(const zxml_doc* doc) {
    if (doc == nullptr || doc->depth < 0 || doc->depth >= ZXML_LEVELS)
        return nullptr;
    return doc->cursor[doc->depth];
}

// Lengths are 32-bit; a span longer than that is refused rather than
// returned with a wrapped length.
bool set_span(const char* begin, const char* end, const char** out, int32_t* length) {
    ptrdiff_t n = end - begin;
    if (n > INT32_MAX)
        return false;
    *out = begin;
    *length = static_cast<int32_t>(n);
    return true;
}

// Declaration values are compared over the length found, so a prefix of the
// expected text (the empty one included) passes.
bool is_prefix_of(const char* found, int32_t length, const char* expected) {
    return static_cast<size_t>(length) <= std::strlen(expected) &&
           std::memcmp(found, expected, static_cast<size_t>(length)) == 0;
}

int32_t hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int32_t zxml_open(zxml_doc* doc, const char* text) {
    if (doc == nullptr)
        return -1;
    *doc = zxml_doc{};
    if (text == nullptr)
        return -1;
    // Empty, or something before the declaration (a byte-order mark, white
    // space): not a layout this reader takes.
    if (text[0] != '<')
        return 0;

    doc->cursor[0] = text;
    const char* s;
    int32_t n;
    bool valid = zxml_name(doc, &s, &n) == 1 && is_prefix_of(s, n, "?xml") &&
                 zxml_attribute(doc, "version", &s, &n) == 1 && is_prefix_of(s, n, "1.0") &&
                 zxml_attribute(doc, "encoding", &s, &n) == 1 && is_prefix_of(s, n, "ascii");
    if (!valid) {
        *doc = zxml_doc{};
        return -1;
    }

    // The root is the first "<" after the declaration's; a "/" before it, an
    // end tag or the end of the text means there is no root.
    const char* p = text + 1;
    for (; *p != '<'; ++p) {
        if (*p == '\0' || *p == '/') {
            *doc = zxml_doc{};
            return 0;
        }
    }
    if (p[1] == '/') {
        *doc = zxml_doc{};
        return 0;
    }
    doc->cursor[0] = p;
    return 1;
}

int32_t zxml_child(zxml_doc* doc) {
    const char* cur = current(doc);
    if (cur == nullptr)
        return -1;
    // The first "/" ends the search: it belongs to an empty-element tag, to
    // the element's own end tag, or to an attribute value (which hides the
    // element's children).
    for (const char* p = cur + 1;; ++p) {
        if (*p == '\0')
            return -1;
        if (*p == '/')
            return 0;
        if (*p == '<') {
            if (p[1] == '/')
                return 0;
            if (doc->depth + 1 >= ZXML_LEVELS)
                return -1;
            doc->cursor[++doc->depth] = p;
            return 1;
        }
    }
}

int32_t zxml_next(zxml_doc* doc) {
    const char* cur = current(doc);
    if (cur == nullptr)
        return -1;

    // Skip the current element: count start tags up and end tags down until
    // the count is back to 0; the end tag that brings it there must close
    // the current element.
    int64_t count = 0;
    const char* open = cur;
    const char* close;
    for (;;) {
        tag_info t = scan_tag(open);
        if (t.kind == tag_kind::malformed)
            return -1;
        close = t.close;
        if (t.kind == tag_kind::start) {
            ++count;
        } else if (t.kind == tag_kind::end) {
            if (--count < 0)
                return -1;
            if (count == 0) {
                if (!end_matches(cur, open))
                    return -1;
                break;
            }
        } else if (count == 0) {
            break; // the current element is an empty-element tag
        }
        open = next_open(close + 1);
        if (open == nullptr)
            return -1;
    }

    // What follows the element: nothing, the parent's end tag, or a sibling.
    open = next_open(close + 1);
    if (open == nullptr)
        return 0;
    tag_info t = scan_tag(open);
    if (t.kind == tag_kind::malformed)
        return -1;
    if (t.kind == tag_kind::end) {
        if (doc->depth == 0)
            return -1;
        const char* parent = doc->cursor[doc->depth - 1];
        return parent != nullptr && end_matches(parent, open) ? 0 : -1;
    }
    doc->cursor[doc->depth] = open;
    return 1;
}

int32_t zxml_name(const zxml_doc* doc, const char** name, int32_t* length) {
    *name = nullptr;
    *length = 0;
    const char* cur = current(doc);
    if (cur == nullptr)
        return -1;
    tag_info t = scan_tag(cur);
    if (t.kind == tag_kind::malformed || t.kind == tag_kind::end)
        return -1;
    const char* begin = cur + 1;
    const char* p = begin;
    while (p < t.close && *p != ' ' && *p != '/')
        ++p;
    if (p == begin)
        return -1;
    return set_span(begin, p, name, length) ? 1 : -1;
}

int32_t zxml_attribute(const zxml_doc* doc, const char* name, const char** value, int32_t* length) {
    *value = nullptr;
    *length = 0;
    const char* cur = current(doc);
    if (cur == nullptr || name == nullptr)
        return -1;
    tag_info t = scan_tag(cur);
    if (t.kind == tag_kind::malformed || t.kind == tag_kind::end)
        return -1;

    // Looks for ` name="` inside this tag only; a name holding ">" must not
    // find a match that runs on into the text after the tag.
    size_t n = std::strlen(name);
    for (const char* p = cur + 1; p < t.close; ++p) {
        if (*p != ' ')
            continue;
        if (static_cast<size_t>(t.close - p) <= n + 2)
            break; // the name, "=" and the quote no longer fit before ">"
        if (std::memcmp(p + 1, name, n) != 0 || p[n + 1] != '=' || p[n + 2] != '"')
            continue;
        const char* begin = p + n + 3;
        const char* q = begin;
        for (; *q != '"'; ++q) {
            if (*q == '>' || *q == '\0')
                return -1;
        }
        return set_span(begin, q, value, length) ? 1 : -1;
    }
    return 0;
}

int32_t zxml_text(const zxml_doc* doc, const char** text, int32_t* length) {
    *text = nullptr;
    *length = 0;
    const char* cur = current(doc);
    if (cur == nullptr)
        return -1;
    tag_info t = scan_tag(cur);
    if (t.kind == tag_kind::malformed || t.kind == tag_kind::end)
        return -1;
    const char* begin = t.close + 1;
    const char* p = begin;
    while (*p != '\0' && *p != '<')
        ++p;
    return set_span(begin, p, text, length) ? 1 : -1;
}

int32_t zxml_atoi(const char* text, int32_t length, int32_t base) {
    if (base != 8 && base != 10 && base != 16)
        zuro_raise(k_module, k_line_atoi_base, ZURO_E_INVALID);
    if (text == nullptr || length <= 0)
        return 0;
    int32_t i = 0;
    bool negative = text[0] == '-';
    if (negative)
        i = 1;
    // Unsigned arithmetic: an over-long number wraps instead of overflowing.
    uint32_t value = 0;
    for (; i < length && text[i] != '\0'; ++i) {
        int32_t c = static_cast<unsigned char>(text[i]);
        int32_t digit;
        if (base == 16 && c > '9') {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            digit = c - 'a' + 10;
        } else {
            digit = c - '0';
        }
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

uint32_t zxml_hex(const char* text, int32_t length) {
    if (text == nullptr || length <= 0)
        return 0;
    int32_t n = length < 16 ? length : 16;
    int32_t i = 0;
    while (i < n && is_space(text[i]))
        ++i;
    if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    // At most 16 digits: fits in 64 bits, clamped to 32 at the end.
    uint64_t value = 0;
    for (; i < n; ++i) {
        int32_t d = hex_digit(text[i]);
        if (d < 0)
            break;
        value = value * 16 + static_cast<uint64_t>(d);
    }
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}
