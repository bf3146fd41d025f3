/*
 * Checks the firmware checksum against a fixed table, known values and a second implementation in
 * wide arithmetic, then the copying of a download onto a card and the verification that two files
 * hold the same bytes. The file tests work on real files in a temp_dir. Their larger contents come
 * from seeded random bytes, so a failure can be repeated. Block edges at 1024 bytes get special
 * attention, as do the failures, which must return false and leave the card empty.
 */
#include "firmware_copy.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The checksum written out again from its description with 64-bit numbers:
// an arithmetic shift right by k is a division rounding towards minus
// infinity, and a 32-bit result is the 64-bit one brought into range.
int64_t wrap32(int64_t v) {
    // Keeps the low 32 bits and maps the upper half to negative numbers: 0xEDB88320 is 3988292384
    // and becomes -306674912.
    v &= 0xFFFFFFFFLL;
    return v >= 0x80000000LL ? v - 0x100000000LL : v;
}

int64_t floor_shift(int64_t v, int k) {
    const int64_t d = int64_t{1} << k;
    // Plain division rounds towards zero, so negative values are rounded up in size first. For -5
    // and k = 1 this gives -((5 + 1) / 2) = -3, as the shift does, where -5 / 2 would give -2.
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// Works through four bits at a time, low half of each byte first, starting at -1 and with no final
// XOR. It shares no code with the tested function, so the same slip is unlikely in both.
int64_t independent_checksum(const std::string& bytes) {
    const int64_t poly = wrap32(0xEDB88320LL);
    int64_t table[16];
    for (int64_t n = 0; n < 16; ++n) {
        // For n = 1 the first step gives the polynomial, which is negative; three shifts that keep
        // the sign then give 0xF6DC4190, 0xFB6E20C8 and 0xFDB71064, the expected entry 1. A
        // negative odd c has remainder -1, hence the comparison with 0 and not with 1.
        int64_t c = n;
        for (int k = 0; k < 4; ++k)
            c = wrap32(c % 2 != 0 ? (floor_shift(c, 1) ^ poly) : floor_shift(c, 1));
        table[n] = c;
    }
    int64_t value = -1;
    for (unsigned char u : bytes) {
        // Reads the byte as signed: 0xFF becomes -1, so the XOR flips all 32 bits and not just the
        // low eight.
        int64_t b = u > 127 ? int64_t{u} - 256 : int64_t{u};
        value = wrap32(value ^ b);
        for (int twice = 0; twice < 2; ++twice) {
            // The remainder of a negative number is negative; adding 16 turns -1 into index 15.
            int64_t low = ((value % 16) + 16) % 16;
            value = wrap32(floor_shift(value, 4) ^ table[low]);
        }
    }
    return value;
}

int32_t checksum_of(const std::string& bytes) {
    return firmware_checksum_update(firmware_checksum_start, bytes.data(), bytes.size());
}

// The generator's sequence is fixed by the standard, so a seed names the same bytes on every
// platform.
std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(gen() & 0xFF);
    return out;
}

TEST(firmware_checksum, table_keeps_the_sign_bit_in_its_shifts) {
    const int32_t* table = firmware_checksum_table();
    // Entries of odd n pass through the polynomial early and stay negative,
    // unlike the logical-shift table of CRC-32 (0x1DB71064 for n = 1).
    const uint32_t expected[16] = {0x00000000, 0xFDB71064, 0xFB6E20C8, 0x06D930AC,
                                   0xF6DC4190, 0x0B6B51F4, 0x0DB26158, 0xF005713C,
                                   0xEDB88320, 0x100F9344, 0x16D6A3E8, 0xEB61B38C,
                                   0x1B64C2B0, 0xE6D3D2D4, 0xE00AE278, 0x1DBDF21C};
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(static_cast<uint32_t>(table[n]), expected[n]) << "entry " << n;
}

TEST(firmware_checksum, fixed_strings_match_values_worked_out_elsewhere) {
    struct case_t {
        std::string bytes;
        int32_t value;
    };
    // The empty string returns the start value. The last case states its length because it ends in
    // a zero byte, which would otherwise be taken for the terminator.
    const std::vector<case_t> cases = {
        {"", -1},
        {"A", 119955828},
        {"123456789", 227313380},
        // Bytes above 127 are sign-extended before the XOR.
        {std::string("\x80\xff\x7f\x00", 4), -459444428},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(checksum_of(c.bytes), c.value) << "bytes of length " << c.bytes.size();
        EXPECT_EQ(independent_checksum(c.bytes), c.value);
    }
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<char>(i);
    EXPECT_EQ(checksum_of(all), 315435598);
}

TEST(firmware_checksum, agrees_with_the_independent_form_on_random_data) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // Lengths run from 38 to 741 bytes, odd and even.
        const std::string bytes = random_bytes(1 + seed * 37, seed);
        EXPECT_EQ(checksum_of(bytes), independent_checksum(bytes)) << "seed " << seed;
    }
}

TEST(firmware_checksum, a_file_is_read_in_1024_byte_blocks) {
    temp_dir dir;
    const std::string bytes = random_bytes(2500, 7);
    const std::string path = dir.write("fw.bin", bytes);
    int32_t value = 0;
    std::vector<int64_t> seen;
    ASSERT_TRUE(firmware_file_checksum(path, &value, [&](int64_t done) { seen.push_back(done); }));
    EXPECT_EQ(value, checksum_of(bytes));
    // The callback gets the running total, not the block size; the last block holds only 452
    // bytes.
    EXPECT_EQ(seen, (std::vector<int64_t>{1024, 2048, 2500}));
    EXPECT_FALSE(firmware_file_checksum(dir.file("missing.bin"), &value));
}

TEST(firmware_copy, lands_as_trevalon_bin_on_the_root_and_replaces_an_older_one) {
    temp_dir dir;
    const std::string card = dir.file("card");
    std::filesystem::create_directory(card);
    dir.write("card/trevalon.bin", "old firmware");
    // Five bytes over a multiple of 1024, so the copy must also handle a short last block.
    const std::string bytes = random_bytes(300 * 1024 + 5, 3);
    const std::string download = dir.write("trdownABCDEF", bytes);

    std::string placed;
    ASSERT_TRUE(copy_firmware_to_camera(download, card, &placed));
    EXPECT_EQ(placed, card + "/trevalon.bin");
    EXPECT_EQ(temp_dir::read(placed), bytes);
    // Nothing else is left on the card.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(card)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    // The download is copied, not moved.
    EXPECT_EQ(temp_dir::read(download), bytes);
}

TEST(firmware_copy, failures_leave_nothing_behind) {
    temp_dir dir;
    const std::string card = dir.file("card");
    std::filesystem::create_directory(card);
    const std::string download = dir.write("dl", "firmware");
    // In turn: no source file, no card directory, an empty card path.
    EXPECT_FALSE(copy_firmware_to_camera(dir.file("nothing-downloaded"), card));
    EXPECT_FALSE(copy_firmware_to_camera(download, dir.file("no-card")));
    EXPECT_FALSE(copy_firmware_to_camera(download, ""));
    EXPECT_TRUE(std::filesystem::is_empty(card));
    // Root may write despite the permission bits, so the refusal can be provoked only as another
    // user.
    if (::geteuid() != 0) {
        // A card that refuses writes.
        ::chmod(card.c_str(), 0500);
        // EXPECT rather than ASSERT, so that a failure still reaches the line restoring the mode.
        EXPECT_FALSE(copy_firmware_to_camera(download, card));
        ::chmod(card.c_str(), 0700);
        EXPECT_TRUE(std::filesystem::is_empty(card));
    }
}

TEST(firmware_verify, progress_climbs_from_0_to_100_in_steps_of_at_least_5) {
    temp_dir dir;
    const std::string bytes = random_bytes(100 * 1024, 11);
    const std::string a = dir.write("a", bytes);
    const std::string b = dir.write("b", bytes);
    std::vector<int> values;
    EXPECT_TRUE(verify_firmware_copy(a, b, static_cast<int64_t>(bytes.size()),
                                     [&](int v) { values.push_back(v); }));
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 100);
    // Starting from 0 makes the first reported value at least 5, and allows at most 20 reports in
    // all.
    int last = 0;
    bool saw_50 = false;
    for (int v : values) {
        EXPECT_GE(v, last + 5);
        EXPECT_LE(v, 100);
        saw_50 = saw_50 || v == 50;
        last = v;
    }
    EXPECT_TRUE(saw_50);
}

TEST(firmware_verify, one_changed_byte_or_a_missing_file_fails) {
    temp_dir dir;
    std::string bytes = random_bytes(5000, 5);
    const std::string good = dir.write("good", bytes);
    // The first and last byte of the file, and the two bytes on either side of the first block
    // edge.
    for (size_t at : {size_t{0}, size_t{1023}, size_t{1024}, size_t{4999}}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        const std::string bad = dir.write("bad", changed);
        EXPECT_FALSE(verify_firmware_copy(bad, good, 5000, {})) << "byte " << at;
    }
    EXPECT_FALSE(verify_firmware_copy(dir.file("gone"), good, 5000, {}));
    // An intact file passes with the same empty callback, so the failures above come from the
    // changed byte or the missing file.
    EXPECT_TRUE(verify_firmware_copy(good, good, 5000, {}));
}

} // namespace
