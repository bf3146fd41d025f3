/*
 * Reads a small XML reply into its root name and a flat list of the root's children. Expat calls
 * the three handlers while it parses, and they share a reader_state whose depth decides what is
 * kept. The file reader gathers the bytes under a size limit and hands them to the memory reader.
 */
#include "reply_document.h"

#include <expat.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

struct reader_state {
    reply_document* doc = nullptr;
    int depth = 0; // 1 inside the root, 2 inside one of its children
    bool has_root = false;
};

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char**) {
    auto* s = static_cast<reader_state*>(user);
    ++s->depth;
    if (s->depth == 1) {
        s->doc->root = name;
        s->has_root = true;
    } else if (s->depth == 2) {
        // Deeper elements only change the depth, so they add no entry of their own.
        s->doc->children.push_back({name, std::string()});
    }
}

void XMLCALL on_end(void* user, const XML_Char*) {
    --static_cast<reader_state*>(user)->depth;
}

void XMLCALL on_text(void* user, const XML_Char* text, int length) {
    auto* s = static_cast<reader_state*>(user);
    // Expat may deliver one text in several pieces, so they are appended. At depth 2 the last
    // child is the open one, pushed by on_start.
    if (s->depth == 2 && length > 0)
        s->doc->children.back().text.append(text, static_cast<size_t>(length));
}

struct parser_free {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

} // namespace

bool read_reply_document(const char* data, size_t size, reply_document* out) {
    if (out == nullptr)
        return false;
    *out = reply_document{};
    // XML_Parse takes the length as an int.
    if (data == nullptr || size > static_cast<size_t>(INT_MAX))
        return false;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, parser_free> parser(
        XML_ParserCreate(nullptr));
    if (!parser)
        return false;
    reader_state state;
    state.doc = out;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    // The final 1 marks the data as complete, so a document cut off before its closing tag fails.
    bool ok =
        XML_Parse(parser.get(), data, static_cast<int>(size), 1) == XML_STATUS_OK && state.has_root;
    // Drops whatever the handlers stored before the error.
    if (!ok)
        *out = reply_document{};
    return ok;
}

bool read_reply_document_file(const std::string& path, reply_document* out) {
    if (out == nullptr)
        return false;
    *out = reply_document{};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::string text;
    char block[16384];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(block, 1, sizeof block, file);
        text.append(block, got);
        if (text.size() > reply_document_max_bytes) {
            ok = false;
            break;
        }
        // A short read means the end or an error, and only ferror tells them apart.
        if (got < sizeof block) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    return ok && read_reply_document(text.data(), text.size(), out);
}
