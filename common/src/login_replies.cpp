/*
 * Decodes the percent-escaped token and parses the account document with expat. Both account
 * readers feed text to a parser whose three callbacks fill one account_parse, using the element
 * depth to tell the root, its direct children and anything deeper apart. finish() then turns that
 * record into the reply the caller gets. The parser keeps a bare pointer to the record, so the
 * record must outlive every XML_Parse call.
 */
#include "login_replies.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Collects the root's name and its direct children with their own text.
struct account_parse {
    int depth = 0; // elements open
    account_reply reply;
    bool root_seen = false;
};

// depth counts the elements already open, so 0 means the root and 1 a direct child. In
// <hash><id>7</id></hash> the child is added at depth 1, and its text arrives once depth is 2.
void on_start(void* user, const XML_Char* name, const XML_Char**) {
    auto* parse = static_cast<account_parse*>(user);
    if (parse->depth == 0) {
        parse->root_seen = true;
        parse->reply.is_hash = std::string(name) == "hash";
    } else if (parse->depth == 1 && parse->reply.is_hash) {
        parse->reply.children.emplace_back(name, std::string());
    }
    ++parse->depth;
}

void on_end(void* user, const XML_Char*) {
    --static_cast<account_parse*>(user)->depth;
}

// Expat may deliver one run of text in several calls, so the text is appended rather than
// assigned.
void on_text(void* user, const XML_Char* text, int length) {
    auto* parse = static_cast<account_parse*>(user);
    // Only the child's own character data, not that of elements inside it.
    if (parse->depth == 2 && parse->reply.is_hash && !parse->reply.children.empty())
        parse->reply.children.back().second.append(text, static_cast<size_t>(length));
}

struct parser_deleter {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using parser_ptr = std::unique_ptr<std::remove_pointer_t<XML_Parser>, parser_deleter>;

parser_ptr new_parser(account_parse* parse) {
    // The replies are UTF-8 whatever their declaration says.
    parser_ptr parser(XML_ParserCreate("UTF-8"));
    if (!parser)
        return parser;
    XML_SetUserData(parser.get(), parse);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    return parser;
}

// After a parse error the caller gets a fresh reply, so children collected before the error do not
// leak out as a partial account.
account_reply finish(account_parse& parse, bool ok) {
    if (!ok || !parse.root_seen)
        return account_reply{};
    parse.reply.is_xml = true;
    if (!parse.reply.is_hash)
        parse.reply.children.clear();
    return parse.reply;
}

} // namespace

std::string decode_token(const char* bytes, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Both digits must lie inside the input: "%41" passes (0 + 2 < 3) and gives 4 * 16 + 1 =
        // 65, "A", while "%4" keeps its "%".
        if (c == '%' && i + 2 < length) {
            int high = hex_digit(static_cast<unsigned char>(bytes[i + 1]));
            int low = hex_digit(static_cast<unsigned char>(bytes[i + 2]));
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

bool read_token_reply(const std::string& path, std::string* token) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // The limit counts bytes before decoding, so 21 escapes fill it and yield a 21-byte token.
    char buffer[login_token_max_bytes];
    size_t got = std::fread(buffer, 1, sizeof buffer, file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return false;
    *token = decode_token(buffer, got);
    return true;
}

account_reply parse_account_reply(const char* text, size_t length) {
    account_parse parse;
    parser_ptr parser = new_parser(&parse);
    if (!parser)
        return account_reply{};
    // Fed in pieces that fit expat's int length.
    constexpr size_t piece = 1 << 20;
    bool ok = true;
    size_t done = 0;
    // The body runs even for length 0, because expat needs a final call to report an empty
    // document as an error.
    do {
        size_t n = std::min(piece, length - done);
        bool last = done + n == length;
        ok = XML_Parse(parser.get(), text + done, static_cast<int>(n), last) == XML_STATUS_OK;
        done += n;
    } while (ok && done < length);
    return finish(parse, ok);
}

account_reply read_account_reply(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return account_reply{};
    account_parse parse;
    parser_ptr parser = new_parser(&parse);
    bool ok = parser != nullptr;
    char buffer[16384];
    while (ok) {
        size_t got = std::fread(buffer, 1, sizeof buffer, file);
        if (std::ferror(file)) {
            ok = false;
            break;
        }
        // A short read marks the end: 20000 bytes arrive as 16384 and then 3616. A file of exactly
        // 16384 bytes takes a second, empty read that carries the final flag.
        bool last = got < sizeof buffer;
        ok = XML_Parse(parser.get(), buffer, static_cast<int>(got), last) == XML_STATUS_OK;
        if (last)
            break;
    }
    std::fclose(file);
    return finish(parse, ok);
}
