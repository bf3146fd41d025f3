// reply_document: the community service's small XML replies ("info" with the
// current versions, "hash" with the account) read into their root element's
// name and the name and text of each child element, in document order.
//
// The replies are UTF-8 (or whatever their declaration names) with entities
// and character references, which the skin layout reader (zxml) does not
// take; these go through expat, which also refuses the entity-expansion
// tricks a hostile reply could play.
//
// Threading: plain functions over values, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct reply_element {
    std::string name;
    // The element's own character data (entities decoded, the text of any
    // nested element left out).
    std::string text;
};

struct reply_document {
    std::string root; // the root element's name
    std::vector<reply_element> children;
};

// Replies bigger than this are not the service's: refused unread.
inline constexpr size_t reply_document_max_bytes = 4 * 1024 * 1024;

// False when the text is not a well-formed XML document with a root element.
bool read_reply_document(const char* data, size_t size, reply_document* out);

// The same for a file; false also when it cannot be read or is too big.
bool read_reply_document_file(const std::string& path, reply_document* out);
