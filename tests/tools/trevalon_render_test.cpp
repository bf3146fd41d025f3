// trevalon-render: renders with each default skin, the progress line, and
// one clear line and a non-zero status for every kind of failure.
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

program_result render(const std::vector<std::string>& args) {
    return run_program(TREVALON_RENDER_TOOL, args);
}

std::string recording(const temp_dir& dir, const std::string& name, int seconds) {
    const std::string path = dir.file(name);
    const program_result r = run_program(
        TREVALON_MAKE_RECORDING, {path, "--seconds", std::to_string(seconds), "--size", "848x480"});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

} // namespace

TEST(TrevalonRender, RendersWithEachDefaultSkin) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    for (const char* skin : {"ITA", "Speedo", "Minimal"}) {
        SCOPED_TRACE(skin);
        const std::string out = dir.file(skin);
        std::filesystem::create_directory(out);
        const program_result r = render({movie, "--skin", skin, "--out", out, "--name", "My ride"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::file_size(out + "/My ride.mov") > 0);
        // The progress line: percent, frames a second and time left.
        EXPECT_NE(r.err.find("100.0%"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("fps"), std::string::npos);
        EXPECT_NE(r.err.find("left"), std::string::npos);
        EXPECT_EQ(r.err.find("no layout"), std::string::npos) << r.err;
    }
}

TEST(TrevalonRender, FailuresNameTheFileAndExitNonZero) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{movie, "--skin", "NoSuchSkin", "--out", dir.path()}, 2, "unknown skin NoSuchSkin"},
        {{dir.file("missing.trm"), "--out", dir.path()},
         1,
         "cannot open movie " + dir.file("missing.trm")},
        {{movie, "--out", dir.file("nowhere")}, 1, dir.file("nowhere")},
        {{movie, "--out", dir.path(), "--name", "ride.trm"}, 0, ""},
        {{movie, "--out", dir.path(), "--name", "../ride.mov"}, 0, ""},
        {{movie, movie, "--name", "x"}, 2, "--name"},
        {{movie, "--start", "-5"}, 2, "--start"},
        {{movie, "--start", "2000", "--end", "1000"}, 2, "--end"},
        {{movie, "--bogus"}, 2, "unknown option --bogus"},
        {{}, 2, "usage"},
    };
    for (const auto& c : cases) {
        const program_result r = render(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(TrevalonRender, RefusesToOverwriteTheRecording) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.mov", 1);
    const auto size = std::filesystem::file_size(movie);
    const program_result r = render({movie, "--out", dir.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("would overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::file_size(movie), size);
}

TEST(TrevalonRender, UnwritableOutputIsReported) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    // A folder where the output file should go: it cannot be opened for
    // writing, whoever runs the test.
    const std::string out = dir.file("out");
    std::filesystem::create_directories(out + "/ride.mov");
    const program_result r = render({movie, "--out", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + out + "/ride.mov"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(out + "/ride.mov"));
}
