// zxml: the foundation library's XML reader for skin layouts ("layout.xml").
//
// Ownership: the caller owns the text and the zxml_doc. The text is the whole
// file followed by a terminating NUL and must stay alive and unchanged while
// the doc is used; every name, value and text returned is a pointer into it
// plus a length (never NUL-terminated). The reader never allocates, copies or
// decodes anything and never reads past the terminating NUL.
// Threading: a doc and its text belong to one thread at a time; the reader
// has no shared state.
//
// The dialect is small: a mandatory declaration (version "1.0", encoding
// "ascii"), elements with double-quoted attributes separated by single
// spaces, and text. No comments, entities or other encodings.
//
// The cursor only moves down (zxml_child) and forward (zxml_next). A doc is a
// plain record: to come back to an element after walking its children, walk
// them on a copy of the doc.
//
// Results: 1 success, 0 none, -1 error, unless said otherwise.
#pragma once

#include <cstdint>

// The root and 15 levels below it.
constexpr int32_t ZXML_LEVELS = 16;

struct zxml_doc {
    int32_t depth = 0;                    // 0 for the root element
    const char* cursor[ZXML_LEVELS] = {}; // the "<" of the current element, per depth
};

// Checks the declaration and puts the cursor on the root element (depth 0).
// 1: on the root; 0: the text is empty, does not begin with "<" or has no
// root element; -1: doc or text is null or the declaration is invalid.
int32_t zxml_open(zxml_doc* doc, const char* text);

// Moves to the first child of the current element (depth + 1).
// 1: moved; 0: no child; -1: the text ended, or the depth limit is reached.
int32_t zxml_child(zxml_doc* doc);

// Moves to the next sibling of the current element (same depth).
// 1: moved; 0: no further sibling (the cursor stays); -1: malformed markup.
int32_t zxml_next(zxml_doc* doc);

// The current element's name. -1 if its tag is malformed, an end tag, or the
// name is empty.
int32_t zxml_name(const zxml_doc* doc, const char** name, int32_t* length);

// The value of the current tag's attribute `name`, without the quotes.
// 0: no such attribute; -1: malformed or end tag, or the value runs into ">".
int32_t zxml_attribute(const zxml_doc* doc, const char* name, const char** value, int32_t* length);

// The text after the current tag up to the next "<" (for an element with
// content, its leading text). -1 if the tag is malformed or an end tag.
int32_t zxml_text(const zxml_doc* doc, const char** text, int32_t* length);

// Reads an optional "-" and digits in base 8, 10 or 16 (characters are not
// validated). Any other base is a programming fault and raises the fatal
// report zuro/src/zxml/zxml line 692 code 6.
int32_t zxml_atoi(const char* text, int32_t length, int32_t base);

// Reads at most the first 16 characters as an unsigned hexadecimal number:
// leading white space and a "0x" prefix are skipped, reading stops at the
// first character that is not a hexadecimal digit. A value above 32 bits
// gives 0xFFFFFFFF.
uint32_t zxml_hex(const char* text, int32_t length);
