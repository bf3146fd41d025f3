// The login's reply readers on arbitrary service replies: the token decoder
// on the reply's first bytes and the account document reader on the whole
// reply. Checks what must hold whatever arrives: a decoded token is never
// longer than its input, and a document that is not a "hash" yields no
// children.
#include "login_replies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const size_t head = size < login_token_max_bytes ? size : login_token_max_bytes;
    std::string token = decode_token(text, head);
    if (token.size() > head)
        std::abort();

    account_reply reply = parse_account_reply(text, size);
    if ((!reply.is_xml || !reply.is_hash) && !reply.children.empty())
        std::abort();
    if (reply.is_hash && !reply.is_xml)
        std::abort();
    return 0;
}
