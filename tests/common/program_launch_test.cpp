/*
 * Starts real programs through launch_program, checking that an awkward argument arrives unchanged
 * and that a failed start returns false.
 */
#include "program_launch.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

// Polls for about five seconds, 500 tries 10 ms apart; an empty file counts as not ready.
bool wait_for_file(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(launch_program, passes_each_argument_unchanged_without_a_shell) {
    temp_dir dir;
    const std::string out = dir.file("args.txt");
    const std::string tricky = dir.file("my package; rm -rf $HOME 'x'.deb");
    // After the script, sh takes out as $0 and tricky as the only "$@"; the rename keeps the poll
    // from seeing half-written text.
    ASSERT_TRUE(launch_program(
        {"sh", "-c", "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", out, tricky}));
    ASSERT_TRUE(wait_for_file(out));
    EXPECT_EQ(temp_dir::read(out), tricky + "|");
}

TEST(launch_program, a_program_that_cannot_start_is_reported) {
    temp_dir dir;
    EXPECT_FALSE(launch_program({}));
    EXPECT_FALSE(launch_program({""}));
    EXPECT_FALSE(launch_program({"trevalon-no-such-program-here", "x"}));
    EXPECT_FALSE(launch_program({dir.file("missing"), "x"}));
    // This path exists, unlike the one above.
    const std::string not_executable = dir.write("plain.txt", "#!/bin/sh\n");
    EXPECT_FALSE(launch_program({not_executable}));
}

} // namespace
