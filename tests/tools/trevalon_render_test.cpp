// trevalon-render: renders with each default skin, the progress line, and
// one clear line and a non-zero status for every kind of failure; outputs
// that exist, that two movies of a batch would make, a read error half-way
// and an interrupt, none of which may cost a good file; only the tool's own
// lines without --verbose; FIFOs, devices and folders refused, not waited on;
// the units, clock and offset options, good and bad.
#include "file_size_limit.h"
#include "movie_probe.h"
#include "run_program.h"
#include "scoped_env.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Long enough for a render of a second under the sanitizers; a tool that
// waits on a FIFO is killed after it.
constexpr int k_render_timeout_ms = 30000;

} // namespace

TEST(TrevalonRender, RendersWithEachDefaultSkin) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    for (const char* skin : {"ITA", "Speedo", "Minimal", "Tour"}) {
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
        // Within the last picture's time (30 a second): no picture begins there.
        {{movie, "--out", dir.path(), "--name", "tail", "--start", "990"},
         1,
         movie + " has no picture from 990 ms on; " + dir.file("tail.mov") + " not written"},
        {{movie, "--out", dir.path(), "--name", "tail", "--start", "980", "--end", "990"},
         1,
         movie + " has no picture from 980 ms to 990 ms"},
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

TEST(TrevalonRender, MoviesThatCannotBeOpenedSayWhy) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    const auto size = std::filesystem::file_size(movie);
    // The camera writes the header last: a recording cut short has none.
    const std::string cut = dir.file("cut.trm");
    std::filesystem::copy_file(movie, cut);
    std::filesystem::resize_file(cut, size / 2);
    const std::string empty = dir.write("empty.trm", "");
    const std::string text = dir.write("notes.trm", "not a movie\n");
    const std::string sound = dir.file("sound.m4a");
    ASSERT_EQ(
        run_program("/usr/bin/env", {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=1", "-c:a", "aac", sound})
            .status,
        0);
    const struct {
        std::string movie;
        std::string why;
    } cases[] = {
        {empty, "the file is empty"},
        {cut, "not a movie that can be read (damaged, cut short"},
        {text, "not a movie that can be read"},
        {sound, "it holds sound only, no pictures"},
    };
    for (const auto& c : cases) {
        const program_result r = render({c.movie, "--out", dir.path()});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot open movie " + c.movie + ": " + c.why), std::string::npos)
            << r.err;
    }
    // A read error in the header (at the end of the file) is one.
    const std::string fault = std::to_string(size - 200) + ":0:" + movie;
    setenv("TREVALON_TEST_READ_FAULT", fault.c_str(), 1);
    const program_result r = render({movie, "--out", dir.path(), "--name", "faulty"});
    unsetenv("TREVALON_TEST_READ_FAULT");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open movie " + movie + ": read error"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("faulty.mov")));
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
    EXPECT_NE(r.err.find("cannot write " + out + "/ride.mov: Is a directory"), std::string::npos)
        << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(out + "/ride.mov"));
}

TEST(TrevalonRender, AWriteThatFailsSaysWhy) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 2);
    // Files of the render may grow to 16 KiB only (limits and an ignored
    // SIGXFSZ pass to the child), so its writes fail part-way as on a full
    // disk.
    program_result full;
    {
        scoped_file_size_limit limit(16 * 1024);
        ASSERT_TRUE(limit.ok());
        full = render({movie, "--out", dir.path(), "--name", "full"});
    }
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("writing " + dir.file("full.mov") +
                            " failed: File too large; the partial file was removed"),
              std::string::npos)
        << full.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("full.mov")));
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

// A title longer than a file name may be: the movie is named after its
// first 200 bytes rather than failing to be written.
TEST(TrevalonRender, ALongTitleNamesTheMovieByItsBeginning) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    std::string title;
    while (title.size() < 250)
        title += "Long ride ";
    const program_result r = render({movie, "--out", out, "--name", title});
    EXPECT_EQ(r.status, 0) << r.err;
    // "Long ride " twenty times: the space the cut leaves at the end goes.
    EXPECT_EQ(files_in(out), (std::vector<std::string>{title.substr(0, 199) + ".mov"}));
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

TEST(TrevalonRender, OwnLinesOnlyUnlessVerbose) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "quiet");
        std::vector<std::string> args = {movie, "--out", out, "--overwrite"};
        if (verbose)
            args.push_back("--verbose");
        const program_result r = render(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The foundation library's banner on standard output, FFmpeg's
        // description of the streams it writes on standard error.
        const bool banner = r.out.rfind("** ", 0) == 0;
        const bool dump = r.err.find("Output #0") != std::string::npos &&
                          r.err.find("Stream #0") != std::string::npos;
        EXPECT_EQ(banner, verbose) << r.out;
        EXPECT_EQ(dump, verbose) << r.err;
        if (verbose)
            continue;
        EXPECT_EQ(r.out, "");
        // The progress lines, each naming the movie, and nothing else.
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind(movie + "  ", 0), 0u) << r.err;
        EXPECT_NE(lines.back().find("100.0%"), std::string::npos) << r.err;
    }
    // Said in the usage.
    EXPECT_NE(render({"--help"}).out.find("--verbose"), std::string::npos);
}

namespace {

// Movies, tracks and user skins with FIFOs, a device and folders where the
// tool reads, beside good ones; the user's data folder points into it.
class TrevalonRenderFiles : public testing::Test {
protected:
    void SetUp() override {
        env_.set("XDG_DATA_HOME", dir_.file("data"));
        recording(dir_, "ride.trm", 1);
        ASSERT_EQ(::mkfifo(dir_.file("pipe.trm").c_str(), 0600), 0);
        std::filesystem::create_directory(dir_.file("folder.trm"));
        // Recordings whose tracks are a FIFO and a folder.
        for (const char* name : {"piped", "foldered"}) {
            recording(dir_, std::string(name) + ".trm", 1);
            std::filesystem::remove(dir_.file(std::string(name) + ".gps"));
        }
        ASSERT_EQ(::mkfifo(dir_.file("piped.gps").c_str(), 0600), 0);
        std::filesystem::create_directory(dir_.file("foldered.gps"));
        // A QuickTime recording keeps its track in its data track: a FIFO
        // beside it is not read, so not refused either.
        recording(dir_, "cam.mov", 1);
        ASSERT_EQ(::mkfifo(dir_.file("cam.gps").c_str(), 0600), 0);

        skin("PipeLayout", "");
        ASSERT_EQ(::mkfifo(skin_file("PipeLayout", "layout.xml").c_str(), 0600), 0);
        skin("PipePicture", "<image_widget x=\"8\" y=\"8\" bitmap=\"pipe.png\"/>");
        ASSERT_EQ(::mkfifo(skin_file("PipePicture", "pipe.png").c_str(), 0600), 0);
        skin("PipeFont", "<text_widget x=\"8\" y=\"40\" size=\"20\" font=\"pipe.ttf\">"
                         "{VELOCITY:.0} km/h</text_widget>");
        ASSERT_EQ(::mkfifo(skin_file("PipeFont", "pipe.ttf").c_str(), 0600), 0);
        skin("FolderPicture", "<image_widget x=\"8\" y=\"8\" bitmap=\"pictures\"/>");
        std::filesystem::create_directory(skin_file("FolderPicture", "pictures"));
        // Files that are not there at all: the widgets do without them.
        skin("MissingFiles", "<image_widget x=\"8\" y=\"8\" bitmap=\"gone.png\"/>"
                             "<text_widget x=\"8\" y=\"40\" size=\"20\" font=\"gone.ttf\">"
                             "{VELOCITY:.0} km/h</text_widget>");
        std::filesystem::create_directory(out());
    }

    // A user skin with one layout for the recordings' size holding the
    // widgets (no layout file at all for empty widgets).
    void skin(const std::string& name, const std::string& widgets) {
        std::filesystem::create_directories(skin_file(name, ""));
        if (!widgets.empty())
            dir_.write("data/trevalon/skins/" + name + "/layout.xml",
                       "<?xml version=\"1.0\" encoding=\"ascii\"?>\n<trskin>\n"
                       "<skin width=\"848\" height=\"480\">" +
                           widgets + "</skin>\n</trskin>\n");
    }
    std::string skin_file(const std::string& name, const std::string& file) const {
        return dir_.file("data/trevalon/skins/" + name + "/" + file);
    }
    std::string out() const { return dir_.file("out"); }
    // The arguments with {D} standing for the folder and {S} for the user
    // skins folder.
    std::vector<std::string> expand(std::vector<std::string> args) const {
        for (std::string& a : args) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"{D}", dir_.path()},
                  {"{S}", dir_.file("data/trevalon/skins")}}) {
                for (size_t at = a.find(mark); at != std::string::npos;
                     at = a.find(mark, at + value.size()))
                    a.replace(at, mark.size(), value);
            }
        }
        return args;
    }

    temp_dir dir_;
    scoped_env env_;
};

} // namespace

TEST_F(TrevalonRenderFiles, FifosDevicesAndFoldersAreRefusedNotWaitedOn) {
    struct row {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;                  // a part of standard error
        std::vector<std::string> outputs; // in the output folder afterwards
    };
    const row rows[] = {
        {"FIFO as movie",
         {"{D}/pipe.trm"},
         1,
         "cannot open movie {D}/pipe.trm: not a regular file",
         {}},
        {"device as movie",
         {"/dev/zero"},
         1,
         "cannot open movie /dev/zero: not a regular file",
         {}},
        {"folder as movie",
         {"{D}/folder.trm"},
         1,
         "cannot open movie {D}/folder.trm: Is a directory",
         {}},
        {"FIFO as track",
         {"{D}/piped.trm"},
         1,
         "cannot read {D}/piped.gps: not a regular file; {D}/out/piped.mov not written",
         {}},
        {"folder as track",
         {"{D}/foldered.trm"},
         1,
         "cannot read {D}/foldered.gps: Is a directory; {D}/out/foldered.mov not written",
         {}},
        {"FIFO beside a QuickTime movie", {"{D}/cam.mov"}, 0, "100.0%", {"cam.mov"}},
        {"FIFO as layout",
         {"{D}/ride.trm", "--user-skin", "--skin", "PipeLayout"},
         1,
         "cannot read {S}/PipeLayout/layout.xml: not a regular file",
         {}},
        {"FIFO as picture",
         {"{D}/ride.trm", "--user-skin", "--skin", "PipePicture"},
         1,
         "cannot read {S}/PipePicture/pipe.png: not a regular file; {D}/out/ride.mov not written",
         {}},
        {"FIFO as font",
         {"{D}/ride.trm", "--user-skin", "--skin", "PipeFont"},
         1,
         "cannot read {S}/PipeFont/pipe.ttf: not a regular file; {D}/out/ride.mov not written",
         {}},
        {"folder as picture",
         {"{D}/ride.trm", "--user-skin", "--skin", "FolderPicture"},
         1,
         "cannot read {S}/FolderPicture/pictures: Is a directory",
         {}},
        {"missing picture and font",
         {"{D}/ride.trm", "--user-skin", "--skin", "MissingFiles"},
         0,
         "100.0%",
         {"ride.mov"}},
        // The rest of a batch goes on after a refused movie.
        {"a batch", {"{D}/pipe.trm", "{D}/ride.trm"}, 1, "{D}/ride.trm  100.0%", {"ride.mov"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::string> args = expand(r.args);
        args.insert(args.end(), {"--out", out()});
        const program_result p =
            run_program_within(TREVALON_RENDER_TOOL, args, k_render_timeout_ms);
        EXPECT_FALSE(p.timed_out) << "still waiting after " << k_render_timeout_ms << " ms";
        EXPECT_EQ(p.status, r.status) << p.err;
        EXPECT_NE(p.err.find(expand({r.err})[0]), std::string::npos) << p.err;
        EXPECT_EQ(p.out, "");
        // The tool's lines only: its messages and progress (a line per
        // status event when standard error is no terminal, "0.0%" too).
        auto progress = [](const std::string& line) {
            const std::string end = " left";
            return line.size() > end.size() &&
                   line.compare(line.size() - end.size(), end.size(), end) == 0 &&
                   line.find("%  ") != std::string::npos &&
                   line.find(" fps  ") != std::string::npos;
        };
        for (const std::string& line : lines_of(p.err)) {
            const bool own = line.rfind("trevalon-render: ", 0) == 0 || progress(line);
            EXPECT_TRUE(own) << line;
        }
        // A refused movie leaves nothing, not even a partial file.
        EXPECT_EQ(files_in(out()), r.outputs);
        std::filesystem::remove_all(out());
        std::filesystem::create_directory(out());
    }
}

TEST(TrevalonRender, UnitsClockAndOffsetOptions) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    struct {
        std::vector<std::string> args;
        std::string message;
    } bad[] = {
        {{"--units", "si"}, "--units takes metric, imperial or nautical, not \"si\""},
        {{"--units", "Metric"}, "--units takes metric, imperial or nautical"},
        {{"--units", ""}, "--units takes"},
        {{"--units"}, "--units needs a value"},
        {{"--clock", "gmt"}, "--clock takes utc or local, not \"gmt\""},
        {{"--clock"}, "--clock needs a value"},
        {{"--offset", "600.1"}, "--offset takes seconds from -600 to 600"},
        {{"--offset", "-601"}, "not \"-601\""},
        {{"--offset", "1.25"}, "at most one decimal"},
        {{"--offset", "2,5"}, "--offset takes"},
        {{"--offset", "abc"}, "--offset takes"},
        {{"--offset", ""}, "--offset takes"},
        {{"--offset", "1e2"}, "--offset takes"},
        {{"--offset"}, "--offset needs a value"},
    };
    for (const auto& c : bad) {
        std::vector<std::string> args = {movie, "--out", dir.path(), "--name", "bad"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_result r = render(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mov")));
    }
    const std::vector<std::string> good[] = {
        {"--units", "metric"},   {"--units", "imperial"},
        {"--units", "nautical"}, {"--clock", "utc"},
        {"--clock", "local"},    {"--offset", "600"},
        {"--offset", "-600"},    {"--offset", "+1"},
        {"--offset", "-2.5"},    {"--offset", "0.1"},
        {"--offset", "3."},      {"--units", "imperial", "--clock", "local", "--offset", "-0.5"},
    };
    for (const auto& args : good) {
        std::vector<std::string> all = {movie,    "--out", dir.path(),
                                        "--name", "good",  "--overwrite"};
        all.insert(all.end(), args.begin(), args.end());
        const program_result r = render(all);
        EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
    }
    // Every option is in the usage.
    const program_result help = render({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--units metric|imperial|nautical", "--clock utc|local", "--offset SECONDS"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// --format names what is written and the output's extension; --quality the
// mp4's crf. Anything else is a usage error with a line saying what is
// wanted, and nothing is written.
TEST(TrevalonRender, FormatAndQualityOptions) {
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 1);
    struct {
        std::vector<std::string> args;
        std::string message;
    } bad[] = {
        {{"--format", "mkv"}, "--format takes camera, mp4, overlay or overlay-png, not \"mkv\""},
        {{"--format", "MP4"}, "not \"MP4\""},
        {{"--format", ""}, "--format takes"},
        {{"--format"}, "--format needs a value"},
        {{"--format", "mp4", "--quality", "52"}, "--quality takes a whole number from 0 to 51"},
        {{"--format", "mp4", "--quality", "-1"}, "not \"-1\""},
        {{"--format", "mp4", "--quality", "20.5"}, "--quality takes"},
        {{"--format", "mp4", "--quality", "high"}, "--quality takes"},
        {{"--format", "mp4", "--quality"}, "--quality needs a value"},
        {{"--quality", "20"}, "--quality is for --format mp4 only"},
        {{"--format", "overlay", "--quality", "20"}, "--quality is for --format mp4 only"},
    };
    for (const auto& c : bad) {
        std::vector<std::string> args = {movie, "--out", dir.path(), "--name", "bad"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_result r = render(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        for (const char* file : {"bad.mov", "bad.mp4"})
            EXPECT_FALSE(std::filesystem::exists(dir.file(file)));
    }
    struct {
        std::vector<std::string> args;
        const char* file;
        AVCodecID codec;
    } good[] = {
        {{"--format", "camera"}, "camera.mov", AV_CODEC_ID_MPEG4},
        {{"--format", "mp4"}, "mp4.mp4", AV_CODEC_ID_H264},
        {{"--format", "mp4", "--quality", "0"}, "best.mp4", AV_CODEC_ID_H264},
        {{"--format", "mp4", "--quality", "51"}, "worst.mp4", AV_CODEC_ID_H264},
        {{"--format", "overlay"}, "overlay.mov", AV_CODEC_ID_PRORES},
        {{"--format", "overlay-png"}, "png.mov", AV_CODEC_ID_PNG},
    };
    for (const auto& c : good) {
        const std::string name = std::filesystem::path(c.file).stem().string();
        std::vector<std::string> args = {movie, "--out", dir.path(), "--name", name + ".trm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const program_result r = render(args);
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
        const media_test::probed_movie m = media_test::probe(dir.file(c.file));
        ASSERT_TRUE(m.ok) << c.file;
        ASSERT_NE(m.of_type(AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_EQ(m.of_type(AVMEDIA_TYPE_VIDEO)->codec, c.codec) << c.file;
    }
    // The crf is the encoder's: the best quality takes far more room.
    EXPECT_GT(std::filesystem::file_size(dir.file("best.mp4")),
              2 * std::filesystem::file_size(dir.file("worst.mp4")));
    // An mp4 of that name exists: it is refused without --overwrite, as a
    // movie is.
    const program_result again =
        render({movie, "--out", dir.path(), "--name", "mp4", "--format", "mp4"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("mp4.mp4 exists"), std::string::npos) << again.err;
    const program_result help = render({"--help"});
    for (const char* option : {"--format FORMAT", "--quality CRF", "overlay-png"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(TrevalonRender, OffsetMovesTheTelemetryDrawn) {
    // The speed of the ride changes every second: with the track three
    // seconds early the pictures show other speeds than without, and an
    // offset of 0 is no offset.
    temp_dir dir;
    const std::string movie = recording(dir, "ride.trm", 6);
    auto rendered = [&](const std::string& name, const std::vector<std::string>& more) {
        std::vector<std::string> args = {movie,      "--skin", "Minimal", "--out",
                                         dir.path(), "--name", name};
        args.insert(args.end(), more.begin(), more.end());
        const program_result r = render(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return media_test::picture_at(dir.file(name + ".mov"), 1500);
    };
    const std::vector<uint8_t> plain = rendered("plain", {});
    const std::vector<uint8_t> zero = rendered("zero", {"--offset", "0.0"});
    const std::vector<uint8_t> early = rendered("early", {"--offset", "-3"});
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), zero.size());
    ASSERT_EQ(plain.size(), early.size());
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += std::abs(int(a[i]) - int(b[i])) > 40;
        return n;
    };
    EXPECT_EQ(differing(plain, zero), 0u);
    EXPECT_GT(differing(plain, early), 50u);
}

// -j 3 over three movies and one that cannot be read: each output is the
// same movie (packet for packet) as a render on its own, the bad one is
// reported by name, does not stop the others, and fails the run; every line
// is whole (one writer).
TEST(TrevalonRender, SeveralMoviesAtOnceAsEachOnItsOwn) {
    temp_dir dir;
    std::vector<std::string> movies;
    for (int i = 0; i < 3; ++i)
        movies.push_back(recording(dir, "ride" + std::to_string(i) + ".trm", 2 + i));
    const std::string bad = dir.file("broken.trm");
    { std::ofstream(bad) << "no movie at all"; }
    const std::string alone = dir.file("alone"), together = dir.file("together");
    std::filesystem::create_directory(alone);
    std::filesystem::create_directory(together);
    for (const std::string& m : movies) {
        const program_result r = render({m, "--out", alone});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const program_result r =
        render({movies[0], bad, movies[1], movies[2], "-j", "3", "--out", together});
    EXPECT_EQ(r.status, 1);
    int bad_lines = 0;
    for (const std::string& line : lines_of(r.err)) {
        if (line.find("broken.trm") != std::string::npos) {
            ++bad_lines;
            EXPECT_EQ(line.rfind("trevalon-render: cannot open movie ", 0), 0u) << line;
            continue;
        }
        // A progress line of one of the movies, whole.
        EXPECT_EQ(line.find(dir.file("ride")), 0u) << line;
        EXPECT_NE(line.find(" left"), std::string::npos) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '%'), 1) << line;
    }
    EXPECT_EQ(bad_lines, 1);
    EXPECT_FALSE(std::filesystem::exists(together + "/broken.mov"));
    for (int i = 0; i < 3; ++i) {
        const std::string name = "/ride" + std::to_string(i) + ".mov";
        const media_test::probed_movie a = media_test::probe(alone + name);
        const media_test::probed_movie b = media_test::probe(together + name);
        ASSERT_TRUE(a.ok && b.ok) << name;
        ASSERT_EQ(a.streams.size(), b.streams.size());
        for (size_t s = 0; s < a.streams.size(); ++s) {
            // Sound is compared by its samples: how they are cut into chunks
            // follows the order the file was written in.
            std::vector<uint8_t> da, db;
            for (const auto& p : a.streams[s].packets)
                da.insert(da.end(), p.data.begin(), p.data.end());
            for (const auto& p : b.streams[s].packets)
                db.insert(db.end(), p.data.begin(), p.data.end());
            EXPECT_EQ(da, db) << name << " stream " << s;
            if (a.streams[s].type != AVMEDIA_TYPE_VIDEO)
                continue;
            ASSERT_EQ(a.streams[s].packets.size(), b.streams[s].packets.size());
            for (size_t k = 0; k < a.streams[s].packets.size(); ++k) {
                EXPECT_EQ(a.streams[s].packets[k].pts, b.streams[s].packets[k].pts);
                EXPECT_EQ(a.streams[s].packets[k].data, b.streams[s].packets[k].data);
            }
        }
    }
}

TEST(TrevalonRender, JobCountsOutsideTheirRangeAreWrongUsage) {
    temp_dir dir;
    for (const char* n : {"0", "-2", "x", "65"}) {
        const program_result r = render({dir.file("a.trm"), "-j", n});
        EXPECT_EQ(r.status, 2) << n;
        EXPECT_NE(r.err.find("-j takes a number from 1 to 64"), std::string::npos) << r.err;
    }
}

namespace {

// 2024-05-18 09:30:00 UTC.
constexpr int64_t k_ride_start = 1716024600;

// A GPX of a phone from `first` on, n seconds, one point a second.
std::string phone_gpx(int64_t first, int n) {
    std::string out = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < n; ++i) {
        const std::time_t t = static_cast<std::time_t>(first + i);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char line[200];
        std::snprintf(line, sizeof line,
                      "<trkpt lat=\"%.6f\" lon=\"8.5\"><ele>400</ele>"
                      "<time>%04d-%02d-%02dT%02d:%02d:%02dZ</time></trkpt>\n",
                      47.0 + i * 0.0001, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, tm.tm_sec);
        out += line;
    }
    return out + "</trkseg></trk></gpx>\n";
}

} // namespace

TEST(TrevalonRender, TrackFromAFile) {
    temp_dir dir;
    temp_dir tmp;
    scoped_env env;
    env.set("TMPDIR", tmp.path().c_str());
    const std::string movie = recording(dir, "RIDE.trm", 2);
    // No creation time: the file's time less the movie's length (2 s of
    // movie, 2 s of track) is the start.
    const struct timespec times[2] = {{k_ride_start + 2, 0}, {k_ride_start + 2, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, movie.c_str(), times, 0), 0);
    const std::string good = dir.write("phone.gpx", phone_gpx(k_ride_start - 5, 30));
    const program_result r =
        render({movie, "--track", good, "--out", dir.path(), "--name", "with-phone"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("with-phone.mov")));
    // The track files it wrote for the render are gone.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

    struct {
        const char* what;
        std::string track;
        const char* says;
    } const bad[] = {
        {"missing", dir.file("none.gpx"), "cannot read"},
        {"cut off", dir.write("cut.gpx", phone_gpx(k_ride_start, 30).substr(0, 300)),
         "damaged GPX at line"},
        {"another day", dir.write("old.gpx", phone_gpx(k_ride_start - 86400, 30)),
         "do not overlap the recording"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        const program_result b =
            render({movie, "--track", c.track, "--out", dir.path(), "--name", "bad"});
        EXPECT_EQ(b.status, 1);
        EXPECT_NE(b.err.find("trevalon-render: "), std::string::npos) << b.err;
        EXPECT_NE(b.err.find(c.track), std::string::npos) << b.err;
        EXPECT_NE(b.err.find(c.says), std::string::npos) << b.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.mov")));
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    }
    // One track belongs to one recording.
    const program_result two = render({movie, movie, "--track", good, "--out", dir.path()});
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("--track belongs to one recording"), std::string::npos) << two.err;
}
