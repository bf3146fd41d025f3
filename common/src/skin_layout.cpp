/*
 * Turns the raw text that the zxml parser finds at the current element into values and yes-or-no
 * answers. Names and values arrive as a pointer with a length, so the comparisons are bounded by
 * that length.
 */
#include "skin_layout.h"

#include <cstring>
#include <strings.h>

bool layout_attribute(const zxml_doc& doc, const char* name, std::string* value) {
    const char* v = nullptr;
    int32_t n = 0;
    if (zxml_attribute(&doc, name, &v, &n) != 1 || !v || n < 0)
        return false;
    value->assign(v, static_cast<size_t>(n));
    return true;
}

int32_t layout_number(const std::string& value) {
    return zxml_atoi(value.data(), static_cast<int32_t>(value.size()), 10);
}

uint32_t layout_colour(const std::string& value) {
    if (!value.empty() && value[0] == '#')
        return zxml_hex(value.data() + 1, static_cast<int32_t>(value.size() - 1));
    return static_cast<uint32_t>(layout_number(value));
}

bool layout_keyword(const std::string& value, const char* keyword) {
    // The length test stops "centered" from matching "center", since strncasecmp looks only at
    // value.size() characters. An empty value matches every keyword.
    return value.size() <= std::strlen(keyword) &&
           strncasecmp(value.c_str(), keyword, value.size()) == 0;
}

bool layout_element_is(const zxml_doc& doc, const char* name) {
    const char* found = nullptr;
    int32_t n = 0;
    // A name of length 0 would compare equal to anything, so it is refused here.
    if (zxml_name(&doc, &found, &n) != 1 || n <= 0)
        return false;
    return static_cast<size_t>(n) <= std::strlen(name) &&
           std::strncmp(found, name, static_cast<size_t>(n)) == 0;
}

bool layout_self_closing(const zxml_doc& doc) {
    const char* p = doc.cursor[doc.depth];
    if (!p)
        return false;
    // Attribute values are quoted and may hold ">" or "/".
    bool quoted = false;
    const char* last = nullptr;
    for (; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (!quoted && *p == '>')
            return last && *last == '/';
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            last = p;
    }
    return false;
}
