// Reading the attributes of a skin's "layout.xml" elements: numbers, colours,
// keywords and element names, with the rules every layout relies on.
//
// Threading: pure functions over a zxml_doc owned by the caller.
#pragma once

#include "zxml/zxml.h"

#include <cstdint>
#include <string>

// The value of an attribute of the current element, when it is present and
// readable (zxml_attribute gives 1).
bool layout_attribute(const zxml_doc& doc, const char* name, std::string* value);

// A decimal integer with an optional leading minus sign.
int32_t layout_number(const std::string& value);

// "#" followed by hexadecimal digits, or a decimal number.
uint32_t layout_colour(const std::string& value);

// Whether a keyword value matches: it equals the beginning of the keyword,
// ignoring case ("c" and "Center" both match "center").
bool layout_keyword(const std::string& value, const char* keyword);

// Whether the current element's name is `name` or a leading part of it (the
// name found is compared over its own length).
bool layout_element_is(const zxml_doc& doc, const char* name);

// Whether the current element's tag closes itself ("<image_widget ... />"),
// so that the text after it belongs to its parent.
bool layout_self_closing(const zxml_doc& doc);
