// trevalon-render: renders with each default skin, the progress line, and
// one clear line and a non-zero status for every kind of failure; outputs
// that exist, that two movies of a batch would make, a read error half-way
// and an interrupt, none of which may cost a good file.
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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
        // The output of the case before: refused, then replaced on request.
        {{movie, "--out", dir.path(), "--name", "ride"},
         1,
         dir.file("ride.mov") + " exists; give --overwrite"},
        {{movie, "--out", dir.path(), "--name", "ride", "--overwrite"}, 0, ""},
        {{movie, "--out", dir.path(), "--name", "../ride.mov"}, 0, ""},
        {{movie, "--out", dir.path(), "--name", "late", "--start", "5000"},
         1,
         "--start 5000 lies past the end of " + movie},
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

TEST(TrevalonRender, TitlesWithSlashesNameOneFileEach) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    for (const char* name : {"Alps day 1/3", "Alps day 2/3"}) {
        const program_result r = render({movie, "--out", out, "--name", name});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"Alps day 1-3.mov", "Alps day 2-3.mov"}));
}

TEST(TrevalonRender, TwoMoviesOfOneNameInABatch) {
    temp_dir dir;
    const std::string trm = recording(dir, "X.TRM", 1);
    const std::string mov = recording(dir, "X.MOV", 2);
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const program_result r = render({trm, mov, "--out", out, "--overwrite"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(mov + " would make " + out + "/X.mov, the output of " + trm),
              std::string::npos)
        << r.err;
    // The first one's movie, one second long, is the one kept.
    EXPECT_EQ(files_in(out), std::vector<std::string>{"X.mov"});
    const program_result probe =
        run_program("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                         "default=nw=1:nk=1", out + "/X.mov"});
    EXPECT_NEAR(std::atof(probe.out.c_str()), 1.0, 0.1) << probe.out;
}

TEST(TrevalonRender, AReadErrorFailsAndKeepsTheEarlierMovie) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 2);
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    ASSERT_EQ(render({movie, "--out", out}).status, 0);
    const std::string earlier = temp_dir::read(out + "/ride.mov");

    // The same render again over it, with a bad stretch half-way through
    // the recording.
    const auto size = std::filesystem::file_size(movie);
    const std::string fault = std::to_string(size / 2) + ":4096:" + movie;
    setenv("TREVALON_TEST_READ_FAULT", fault.c_str(), 1);
    const program_result r = render({movie, "--out", out, "--overwrite"});
    unsetenv("TREVALON_TEST_READ_FAULT");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("reading " + movie + " failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("100.0%"), std::string::npos) << r.err;
    EXPECT_EQ(temp_dir::read(out + "/ride.mov"), earlier);
    EXPECT_EQ(files_in(out), std::vector<std::string>{"ride.mov"});
}

TEST(TrevalonRender, AnInterruptLeavesNoPartialFile) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 20);
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        std::vector<std::string> args = {TREVALON_RENDER_TOOL, movie, "--out", out};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // Once the render is under way (its temporary file is there).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (files_in(out).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(files_in(out).size(), 1u);
        EXPECT_EQ(files_in(out)[0].rfind(".ride.part", 0), 0u);
        kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(files_in(out).empty());
    }
}
