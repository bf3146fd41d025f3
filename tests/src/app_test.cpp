// Start-up and the main frame, in the test process and as the real program.
#include "builtin_images.h"
#include "gui_test.h"
#include "marked_video.h"
#include "test_movies.h"
#include "trwiz_app.h"
#include "wizard.h"
#include "zos/zos.h"
#include "zuro.h"

#include <SDL2/SDL_ttf.h>
#include <atomic>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

extern char** environ;

TEST(MainFrame, FixedHouseStyledAndCentred) {
    gui_test::temp_config config;
    wxWeakRef<trwiz_frame> frame =
        new trwiz_frame(0, nullptr, "Trevalon Studio", wxPoint(0, 0), wxSize(900, 500));
    frame->Show();
    ASSERT_TRUE(gui_test::pump_until([&] { return frame->IsShownOnScreen(); }));
    EXPECT_EQ(frame->GetClientSize(), wxSize(900, 500));
    EXPECT_EQ(frame->GetTitle(), "Trevalon Studio");
    EXPECT_EQ(frame->GetName(), "frame");
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxMINIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(frame->GetBackgroundColour(), wxColour(29, 29, 29));
    EXPECT_EQ(frame->GetForegroundColour(), wxColour(151, 151, 151));

    const wxRect screen = wxDisplay(frame.get()).GetGeometry();
    const wxRect r = frame->GetScreenRect();
    EXPECT_NEAR(r.x + r.width / 2, screen.x + screen.width / 2, 2);
    EXPECT_NEAR(r.y + r.height / 2, screen.y + screen.height / 2, 2);

    // The wizard fills the client area and shows its first page.
    wizard* w = frame->get_wizard();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetRect(), wxRect(0, 0, 900, 500));
    EXPECT_TRUE(w->IsShown());
    EXPECT_EQ(w->next_button()->GetRect(), wxRect(790, 445, 80, 30));
    EXPECT_EQ(w->previous_button()->GetRect(), wxRect(680, 445, 80, 30));

    // Closing it on any page destroys it (Next needs a marked video).
    const gui_test::marked_video marked;
    gui_test::click(w->next_button());
    frame->Close();
    EXPECT_TRUE(gui_test::pump_until([&] { return !frame; }));
}

TEST(StartupDeathTest, AFontRendererThatDoesNotStartEndsTheProcessWithCode3) {
    EXPECT_DEATH(trwiz_app::start_libraries(+[] { return -1; }),
                 "Exception 3 occurred at src/trwiz_app:[0-9]+");
}

// The exit step leaves no worker thread behind: one that is still finishing
// its work when the main loop ends is waited for.
TEST(StudioExit, JoinsEveryWorkerThreadStillRegistered) {
    ASSERT_EQ(TTF_Init(), 0); // stop_libraries closes one use of the renderer
    zuro_set_main(nullptr);
    zuro_run(); // the run phase, as trwiz_app::OnRun enters it
    static std::atomic<bool> finished{false};
    finished = false;
    zos_thread worker;
    zos_thread_init(&worker);
    zos_thread_start(
        &worker,
        [](void*) {
            zos_sleep(100);
            finished = true;
        },
        nullptr, 0, "exit-test");
    ASSERT_EQ(zos_registry_count(), 1);
    trwiz_app::stop_libraries();
    EXPECT_TRUE(finished);
    EXPECT_EQ(zos_registry_count(), 0);
    EXPECT_NE(TTF_WasInit(), 0); // the test process's own use stays open
}

// The real program on the display: its first page, Next through the pages,
// and "&Quit" ends it with exit code 0.
TEST(StudioProgram, StartsWalksThePagesAndQuitsCleanly) {
    gui_test::temp_folder folder;
    const std::string program = std::string(TREVALON_PROGRAM_DIR) + "/trevalon-studio";
    const std::string out = folder.file("stdout.txt");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("XDG_DOCUMENTS_DIR=", 0) != 0 &&
            entry.rfind("TREVALON_SECRET_STORE=", 0) != 0) {
            env_strings.push_back(entry);
        }
    }
    env_strings.push_back("XDG_CONFIG_HOME=" + folder.file("config"));
    // A documents folder with one recording, whose tile is marked below so
    // that Next may leave the first page.
    std::filesystem::create_directories(folder.file("Documents"));
    ASSERT_TRUE(make_test_movie(folder.file("Documents/ride.trm"), 1));
    env_strings.push_back("XDG_DOCUMENTS_DIR=" + folder.file("Documents"));
    env_strings.push_back("TREVALON_SECRET_STORE=file");
    std::vector<char*> env;
    for (std::string& s : env_strings) {
        env.push_back(s.data());
    }
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    wxPoint origin;
    wxStopWatch watch;
    bool found = false;
    while (!found && watch.Time() < 30000) {
        found = gui_test::find_top_window("Trevalon Studio", &origin);
        wxMilliSleep(50);
    }
    ASSERT_TRUE(found) << "the studio's window did not appear";

    // The page title, as the screen shows it. Each Next changes it; the
    // first page counts as drawn once its title shows.
    // The catalogue's progress box, also called "Trevalon Studio", may be
    // the window found first: the main window is the one left once it goes.
    wxMilliSleep(1000);
    ASSERT_TRUE(gui_test::find_top_window("Trevalon Studio", &origin));
    const wxRect title(origin.x + 30, origin.y + 20, 300, 25);
    auto drawn = [](const wxImage& img) {
        for (int i = 0; i < img.GetWidth() * img.GetHeight() * 3; ++i) {
            if (img.GetData()[i] > 100) {
                return true;
            }
        }
        return false;
    };
    auto wait_for_title = [&](const std::function<bool(const wxImage&)>& done) {
        wxStopWatch wait;
        wxImage now = gui_test::read_screen(title);
        while (!done(now) && wait.Time() < 15000) {
            wxMilliSleep(50);
            now = gui_test::read_screen(title);
        }
        return now;
    };
    wxImage shown = wait_for_title(drawn);
    ASSERT_TRUE(drawn(shown)) << "the first page did not draw its title";

    // Next twice moves to the last page; there Next reads "&Quit".
    wxUIActionSimulator sim;
    auto press_next = [&] {
        sim.MouseMove(origin.x + 830, origin.y + 460);
        wxMilliSleep(50);
        sim.MouseClick();
    };
    // The recording's tile, the first of the grid: marking it lets Next on.
    sim.MouseMove(origin.x + 100, origin.y + 70 + 82 + 40);
    wxMilliSleep(50);
    sim.MouseClick();
    wxMilliSleep(200);
    for (int press = 0; press < 2; ++press) {
        const wxImage before = shown;
        press_next();
        shown = wait_for_title([&](const wxImage& img) {
            return drawn(img) && memcmp(img.GetData(), before.GetData(),
                                        img.GetWidth() * img.GetHeight() * 3) != 0;
        });
        ASSERT_NE(
            memcmp(shown.GetData(), before.GetData(), shown.GetWidth() * shown.GetHeight() * 3), 0)
            << "Next did not move on from page " << press + 1;
    }
    press_next();
    int status = 0;
    bool ended = false;
    watch.Start();
    while (!ended && watch.Time() < 20000) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        wxMilliSleep(50);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the studio did not end after Next, Next, Quit";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream banner(out);
    std::stringstream text;
    text << banner.rdbuf();
    EXPECT_NE(text.str().find("zuro"), std::string::npos); // the foundation library started
    // The first start of this build wrote its version into the user's store.
    std::ifstream conf(folder.file("config/trevalon/trevalon.conf"));
    std::stringstream stored;
    stored << conf.rdbuf();
    EXPECT_NE(stored.str().find("version=3.22.1383"), std::string::npos);
}
