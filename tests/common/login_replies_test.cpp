/*
 * Checks the helpers that interpret login replies and build request addresses, comparing exact
 * outputs for fixed inputs. Token and account replies are tested both from memory and through
 * files, which the tests write to the temporary directory, read back and remove. Deleting such a
 * file also sets up the missing-file check that follows, so the order of those steps matters.
 * Address building and query escaping need no files and are compared as plain strings.
 */
#include "community_service.h"
#include "login_replies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

std::string write_temp(const std::string& name, const std::string& content) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    // Binary mode keeps "\n" as one byte on every platform, which the byte-limit test counts on.
    // The unnamed stream is destroyed at the end of this statement, so the data is flushed and
    // closed before the caller opens the path.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

} // namespace

TEST(TokenReply, DecodesPercentEscapesOfEitherCase) {
    struct decode_case {
        std::string encoded;
        std::string decoded;
    };
    // In "%%41" the first "%" is followed by "%4", which is no hexadecimal pair, so it stays and
    // scanning resumes at "%41", giving "%A". The "%00end" result needs its explicit length of 4,
    // since a plain literal would end at the zero byte.
    const decode_case cases[] = {
        {"ab%2Fcd", "ab/cd"},
        {"ab%2fcd", "ab/cd"},
        {"x%3dy%3D", "x=y="},
        {"%2B%2b", "++"},
        {"plain", "plain"},
        {"", ""},
        // A "%" without two hexadecimal digits stays as it is.
        {"50%", "50%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"%00end", std::string("\0end", 4)},
    };
    for (const decode_case& c : cases)
        EXPECT_EQ(decode_token(c.encoded.data(), c.encoded.size()), c.decoded) << c.encoded;
}

TEST(TokenReply, ReadsAtMostTheFirst63Bytes) {
    const std::string body = std::string(60, 'a') + "%2Fb" + "TRAILER\n";
    std::string path = write_temp("token_reply_test.txt", body);
    std::string token;
    ASSERT_TRUE(read_token_reply(path, &token));
    // Bytes 61-63 are "%2F": decoded. The "b" (byte 64) and the rest are not read.
    EXPECT_EQ(token, std::string(60, 'a') + "/");

    // An escape cut by the limit is kept as it stands.
    path = write_temp("token_reply_test.txt", std::string(61, 'a') + "%2F");
    // 61 letters plus "%2" fill the 63 bytes, so the "F" is out of reach.
    ASSERT_TRUE(read_token_reply(path, &token));
    EXPECT_EQ(token, std::string(61, 'a') + "%2");

    path = write_temp("token_reply_test.txt", "");
    // The old value proves that an empty file succeeds and clears the token, unlike a missing
    // file, which returns false.
    token = "old";
    ASSERT_TRUE(read_token_reply(path, &token));
    EXPECT_EQ(token, "");
    std::filesystem::remove(path);

    EXPECT_FALSE(read_token_reply(path, &token)) << "a missing reply file";
}

TEST(AccountReply, ReadsTheHashChildrenInOrder) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<hash><username>Ann &amp; B\xc3\xa9</username><facebook>ACCESS</facebook>"
        "<other><username>inner</username></other><youtube/></hash>\n";
    account_reply reply = parse_account_reply(text.data(), text.size());
    EXPECT_TRUE(reply.is_xml);
    EXPECT_TRUE(reply.is_hash);
    ASSERT_EQ(reply.children.size(), 4u);
    EXPECT_EQ(reply.children[0],
              (std::pair<std::string, std::string>("username", "Ann & B\xc3\xa9")));
    EXPECT_EQ(reply.children[1], (std::pair<std::string, std::string>("facebook", "ACCESS")));
    // A nested element's text is not its parent's.
    EXPECT_EQ(reply.children[2], (std::pair<std::string, std::string>("other", "")));
    EXPECT_EQ(reply.children[3], (std::pair<std::string, std::string>("youtube", "")));
}

TEST(AccountReply, TellsNonXmlAndOtherRootsApart) {
    struct reply_case {
        std::string text;
        bool is_xml;
        bool is_hash;
    };
    // A document cut short counts as no XML even though its username element was complete, so
    // children gathered before the error must not survive.
    const reply_case cases[] = {
        {"", false, false},
        {"not xml at all", false, false},
        {"<html><body>The community is having a moment", false, false},
        {"<hash><username>x</username>", false, false}, // cut short
        {"<hash/><hash/>", false, false},               // two roots
        {"<errors><error>invalid login</error></errors>", true, false},
        {"<hash/>", true, true},
        {"<?xml version=\"1.0\"?><hash><facebook>no</facebook></hash>", true, true},
    };
    for (const reply_case& c : cases) {
        account_reply reply = parse_account_reply(c.text.data(), c.text.size());
        EXPECT_EQ(reply.is_xml, c.is_xml) << c.text;
        EXPECT_EQ(reply.is_hash, c.is_hash) << c.text;
        if (!c.is_hash) {
            EXPECT_TRUE(reply.children.empty()) << c.text;
        }
    }
}

TEST(AccountReply, ReadsTheReplyFile) {
    // Larger than one read of the file reader, so the document is fed in pieces.
    std::string text = "<hash><username>rider</username><pad>" + std::string(40000, 'x') +
                       "</pad><youtube>ACCESS</youtube></hash>";
    std::string path = write_temp("account_reply_test.xml", text);
    account_reply reply = read_account_reply(path);
    // Removed before the assertions, so a failing one leaves no file behind, and the last check
    // finds the path missing.
    std::filesystem::remove(path);
    ASSERT_TRUE(reply.is_hash);
    ASSERT_EQ(reply.children.size(), 3u);
    EXPECT_EQ(reply.children[0].second, "rider");
    // The full length shows that text delivered in several pieces is joined into one value.
    EXPECT_EQ(reply.children[1].second.size(), 40000u);
    EXPECT_EQ(reply.children[2].second, "ACCESS");
    EXPECT_FALSE(read_account_reply(path).is_xml) << "a missing file";
}

TEST(CommunityAddress, IsTheBaseFollowedByThePath) {
    EXPECT_EQ(community_address("https://community.example", community_paths::info),
              "https://community.example/info");
    EXPECT_EQ(community_address("http://127.0.0.1:8080/", community_paths::token),
              "http://127.0.0.1:8080/session/new.txt");
    EXPECT_EQ(community_address("http://h//", "/logout"), "http://h/logout");
    EXPECT_EQ(query_value("aB9-._~"), "aB9-._~");
    // A space becomes "%20", not "+", and "%" itself is escaped.
    EXPECT_EQ(query_value("a+b/c=d e&f%"), "a%2Bb%2Fc%3Dd%20e%26f%25");
    EXPECT_EQ(query_value("\xc3\xa9"), "%C3%A9");
}
