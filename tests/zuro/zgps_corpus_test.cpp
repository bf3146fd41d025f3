// Replays every track of the NMEA regression corpus and compares with its
// expected file. A new damaged track is a new file pair in tests/data/nmea;
// TREVALON_REGEN_EXPECTED=1 rewrites the expected files.
#include "nmea_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

// The parameter is a track's name without folder or extension; the tests add ".gps" and
// ".expected".
class ZgpsCorpus : public testing::TestWithParam<std::string> {};

TEST_P(ZgpsCorpus, ReplayMatchesExpected) {
    const std::string base = nmea_corpus::dir() + "/" + GetParam();
    std::string track;
    ASSERT_TRUE(nmea_corpus::read_file(base + ".gps", &track)) << base << ".gps";
    const std::string actual = nmea_corpus::replay(track);
    if (nmea_corpus::regenerate()) {
        // Binary mode keeps line ends as they are, so the byte comparison of a later run holds.
        // The skip that follows keeps a rewriting run from counting as a comparison.
        std::ofstream(base + ".expected", std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << base << ".expected";
    }
    std::string expected;
    ASSERT_TRUE(nmea_corpus::read_file(base + ".expected", &expected))
        << "no " << base << ".expected; run with TREVALON_REGEN_EXPECTED=1 to create it";
    EXPECT_EQ(actual, expected) << "replay of " << base << ".gps differs";
}

// With an empty track list the parameterised tests would have nothing to run, so a lost or
// misplaced folder must fail here.
TEST(ZgpsCorpusFolder, HoldsTracks) {
    EXPECT_GE(nmea_corpus::tracks().size(), 8u);
}

// Track names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tracks, ZgpsCorpus, testing::ValuesIn(nmea_corpus::tracks()),
                         [](const auto& info) { return info.param; });

// zgps_feed_block must see exactly what zgps_feed sees, however the bytes
// are cut into blocks.
TEST_P(ZgpsCorpus, BlockFeedEqualsCharacterFeed) {
    std::string track;
    ASSERT_TRUE(nmea_corpus::read_file(nmea_corpus::dir() + "/" + GetParam() + ".gps", &track));
    const std::string expected = nmea_corpus::replay(track);
    for (size_t block : {size_t{1}, size_t{3}, size_t{64}, size_t{1} << 20}) {
        zgps_parser p;
        zgps_init(&p);
        std::string actual;
        for (size_t at = 0; at < track.size(); at += block) {
            const char* data = track.data() + at;
            size_t left = std::min(block, track.size() - at);
            // A block can hold several sentences. The feed returns after each completed one, which
            // is parsed before the rest of the block is offered.
            while (left > 0) {
                int32_t completed = 0;
                const size_t used = zgps_feed_block(&p, data, left, &completed);
                // Taking nothing would repeat this loop forever.
                ASSERT_GT(used, 0u);
                ASSERT_LE(used, left);
                if (completed) {
                    actual += nmea_corpus::line(p, zgps_parse(&p)) + "\n";
                } else {
                    // A return without a completed sentence means the whole rest was taken.
                    ASSERT_EQ(used, left);
                }
                data += used;
                left -= used;
            }
        }
        EXPECT_EQ(actual, expected) << "block size " << block;
    }
}
