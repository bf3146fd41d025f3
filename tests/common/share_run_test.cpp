/*
 * Drives a share_run through whole runs and checks what the page is told, what lands in the save
 * folder and what the local server has stored. The fixture joins the parts: the run sends requests
 * through transport_ and movies to renderer_, and their results come back as calls to
 * on_session_reply, on_session_progress, on_clip_status and on_movie_status. A test adds entries,
 * sets faults or answers, calls count_tasks and then start_pressed, which also cancels while a run
 * is going. Work posted to mailbox_ moves on only while a test pumps it, so state can be checked
 * between steps.
 */
#include "share_run.h"

#include "local_community_server.h"
#include "nmea_track.h"
#include "temp_dir.h"
#include "upload_test_parts.h"
#include "zuro.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// What the page's windows were told, in order.
class recording_view : public share_view {
public:
    void show_message(const std::string& text) override { messages.push_back(text); }
    // With no scripted answer left the reply is yes, so a test that expects a refusal must fill
    // answers first, and one that leaves it empty lets a deletion go ahead. The question is
    // recorded in either case.
    bool ask_yes_no(const std::string& text) override {
        questions.push_back(text);
        return answers.empty() ? true : pop_answer();
    }
    void set_start_label(const std::string& l) override { label = l; }
    void set_status_text(const std::string& t) override {
        status = t;
        statuses.push_back(t);
    }
    void append_log(const std::string& line) override { log += line; }
    void set_gauge_range(int r) override { range = r; }
    void set_gauge_value(int v) override { gauge.push_back(v); }
    void set_busy(bool b) override { busy = b; }
    void show_completed(const std::string& text) override { completed = text; }
    void set_progress_text(const std::string& video, const std::string& progress) override {
        progress_texts.emplace_back(video, progress);
    }

    // Takes answers from the front, so they are used in the order the test lists them. The list
    // must not be empty; ask_yes_no checks that before it calls.
    bool pop_answer() {
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }

    std::vector<std::string> messages, questions, statuses;
    std::vector<bool> answers;
    // Starts with a text that differs from the "Start" and "Cancel" the run sets, so a check for
    // either one proves that the run has set the label.
    std::string label = "Save/Share!", status, log, completed;
    int range = 0;
    // Keeps the whole sequence rather than the last value, so a test can tell a gauge that was
    // left alone (no new element) from one set again to the same value.
    std::vector<int> gauge;
    std::vector<std::pair<std::string, std::string>> progress_texts;
    bool busy = false;
};

class ShareRun : public testing::Test {
protected:
    // The engine is process-wide, so it is started only if its gate is not open yet; otherwise a
    // second suite in the same process would start it again. curl's global setup comes before the
    // engine that runs beside it.
    static void SetUpTestSuite() {
        if (!zuro_gate_open()) {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            zuro_init();
            zuro_run();
        }
    }

    // The order matters: the server must be running before the transport logs in to it, and run_
    // is built from *transport_, so the transport has to exist first. The callbacks that use run_
    // are attached after it is built, which keeps the login made here from reaching a null run_.
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        transport_ = std::make_unique<engine_transport>(mailbox_, server_.base());
        ASSERT_TRUE(transport_->login("rider@example.org", "s3cret"));
        std::filesystem::create_directories(save_);
        share_settings settings{"http://community.test", "", "support@trevalon.example"};
        // As in the studio: the camera is asked for when the run ends.
        settings.camera_root_source = [this] { return camera_now_; };
        run_ = std::make_unique<share_run>(
            view_, renderer_, login_, *transport_, tools_,
            [this] {
                // The list is built afresh on each call, so recordings added after SetUp are seen
                // too. Unmarked entries are handed over as well; leaving them out is the run's
                // job. entries_ keeps the ownership and the pointers stay valid when the vector
                // grows, because it holds unique_ptrs.
                std::vector<video_entry*> out;
                for (auto& e : entries_)
                    out.push_back(e.get());
                return out;
            },
            [this](const clip_status_copy& c) {
                // The status is copied into the posted lambda and handled when the mailbox is
                // pumped, not inside the call that reports it. This keeps the run from being
                // entered again in the middle of its own work.
                mailbox_.post([this, c] { run_->on_clip_status(c); });
            },
            settings);
        run_->set_save_folder(save_);
        transport_->on_reply = [this](const finished_reply& r) {
            run_->on_session_reply(r.reply_path, r.response_code, r.header_lines);
        };
        transport_->on_progress = [this](double sent, double total) {
            run_->on_session_progress(sent, total);
        };
        // Status 0 ends a render. "rendered" is noted before the run hears of it, since the run
        // may start the next render from within that call, and the list would then show the next
        // "render" line ahead of the end of this one.
        renderer_.deliver = [this](double p, double t, uint8_t s) {
            if (s == 0)
                renderer_.order.push_back("rendered");
            run_->on_movie_status(p, t, s);
        };
    }
    void TearDown() override {
        // The run was built on the transport, so it goes first; the other way round it would hold
        // a reference to a destroyed object.
        run_.reset();
        transport_.reset();
    }

    // A 30-second recording in folder (its track beside it for "trm").
    video_entry& add(const std::string& folder, const std::string& name, bool save, bool share) {
        // The skin is set to something other than the "ITA" that an entry has after its reset, so
        // a test can see that the reset took place. The returned reference stays valid after later
        // calls, because the entry itself is on the heap.
        entries_.push_back(make_marked_ride(folder, name, save, share));
        entries_.back()->set_skin("Speedo", 0);
        return *entries_.back();
    }

    // Waits for busy() to turn false, which happens after a success, a failure and a skipped task
    // alike. A true result therefore says only that the run ended; callers check messages and
    // remaining tasks for how it went.
    bool run_to_end() {
        return mailbox_.run_until([this] { return !run_->busy(); });
    }

    // Members are initialised in the order of declaration: dir_ has to precede the paths made from
    // it, camera_root_ has to precede camera_now_, and mailbox_ has to precede renderer_, which is
    // built with it.
    temp_dir dir_;
    std::string save_ = dir_.file("saved");
    std::string camera_root_ = dir_.file("card");
    // Kept apart from camera_root_ so that a test can make the camera vanish for the run while the
    // recordings stay on disk under the old path.
    std::string camera_now_ = camera_root_; // where the camera is mounted now
    local_community_server server_;
    upload_mailbox mailbox_;
    std::unique_ptr<engine_transport> transport_;
    test_upload_tools tools_;
    recording_view view_;
    copying_renderer renderer_{mailbox_};
    scripted_login login_;
    std::vector<std::unique_ptr<video_entry>> entries_;
    std::unique_ptr<share_run> run_;
};

TEST_F(ShareRun, UploadThenRenderThenTheNextRecording) {
    video_entry& a = add(dir_.file("rides"), "ALPS.TRM", true, true);
    a.set_share_to_facebook(true);
    video_entry& b = add(dir_.file("rides"), "COAST.TRM", true, false);
    add(dir_.file("rides"), "UNMARKED.TRM", true, true).set_marked(false);
    // Saving and sharing count as separate tasks: ALPS gives two, COAST one and the unmarked entry
    // none, although both of its flags are set.
    ASSERT_EQ(run_->count_tasks(), 3);
    EXPECT_TRUE(run_->upload_wanted());
    EXPECT_FALSE(run_->can_go_forward());
    EXPECT_EQ(view_.messages.back(), share_texts::tasks_remain);
    // Asking can_go_forward with tasks left has put a message on the page. It is cleared so that
    // the check after the run sees only messages of the run itself.
    view_.messages.clear();

    run_->start_pressed();
    EXPECT_EQ(view_.label, "Cancel");
    EXPECT_TRUE(view_.busy);
    // One hundred gauge units per task, so three tasks make 300.
    EXPECT_EQ(view_.range, 300);
    // The recording's upload goes before its render: right after the start the run is at the key
    // step and nothing has been rendered.
    EXPECT_EQ(run_->step(), UPLOAD_STEP_KEY);
    ASSERT_TRUE(run_to_end());

    EXPECT_TRUE(view_.messages.empty()) << view_.messages.front();
    EXPECT_EQ(renderer_.order, (std::vector<std::string>{"render ALPS.TRM", "rendered",
                                                         "render COAST.TRM", "rendered"}));
    // The four upload lines belong to ALPS, the only recording shared, and each of the two renders
    // adds one "Saving to disk". Comparing the whole log also fixes the order.
    EXPECT_EQ(view_.log, "Starting uploads and conversions ...\n"
                         "Creating video\nUploaded video\nConfirm video upload\n"
                         "confirmed video upload\nSaving to disk\nSaving to disk\n");
    EXPECT_TRUE(std::filesystem::exists(save_ + "/ALPS.mov"));
    EXPECT_TRUE(std::filesystem::exists(save_ + "/COAST.mov"));
    EXPECT_EQ(view_.label, "Start");
    EXPECT_FALSE(view_.busy);
    EXPECT_EQ(view_.status, "");
    EXPECT_EQ(view_.completed, run_->completed_text());
    EXPECT_NE(view_.completed.find("\n" + save_ + "\n"), std::string::npos);
    EXPECT_EQ(run_->tasks_remaining(), 0);
    EXPECT_TRUE(run_->can_go_forward());
    // The gauge ends on the last task's whole hundred.
    EXPECT_EQ(view_.gauge.back(), 300);
    // Movie upload progress in kilobytes on the status line.
    bool kb = false;
    for (const std::string& s : view_.statuses)
        kb = kb || s.rfind("Uploading video (", 0) == 0;
    EXPECT_TRUE(kb);

    // Both processed entries reset; the unmarked one untouched.
    for (video_entry* e : {&a, &b}) {
        EXPECT_FALSE(e->marked());
        EXPECT_TRUE(e->title().empty());
        EXPECT_EQ(e->skin_name(), "ITA");
        EXPECT_FALSE(e->save_to_disk());
        EXPECT_EQ(e->share_to_community(), 0);
    }
    EXPECT_EQ(entries_[2]->share_to_community(), 1);
    EXPECT_EQ(run_->processed().size(), 2u);
    EXPECT_TRUE(view_.questions.empty()); // not from the camera

    std::map<std::string, std::string> state = inspect(server_);
    EXPECT_EQ(state["videos.0.stored"], "true");
    EXPECT_EQ(state["videos.0.fields.1.1"], "ALPS");
    EXPECT_EQ(state["videos.0.confirmation.2.0"], "share_to_fb");
    // Only one video may have reached the server: COAST is to be saved but not shared, and
    // UNMARKED is to be shared but not marked.
    EXPECT_EQ(state.count("videos.1.id"), 0u);
}

TEST_F(ShareRun, FailedStepLeavesEveryTaskForTheNextStart) {
    add(dir_.file("rides"), "ALPS.TRM", true, true);
    add(dir_.file("rides"), "COAST.TRM", true, false);
    ASSERT_EQ(run_->count_tasks(), 3);
    // The server answers the movie step with a 500. The fault is not taken back before the second
    // start below, which then succeeds, so it holds for one request only.
    ASSERT_TRUE(server_.control(R"({"faults":["step=video,status=500"]})"));
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(view_.messages, std::vector<std::string>{upload_texts::movie_failed});
    // Even the renders that had nothing to do with the upload stay undone: a failed step stops the
    // run instead of moving on to the next task.
    EXPECT_EQ(run_->tasks_remaining(), 3);
    EXPECT_EQ(run_->tasks_done(), 0);
    EXPECT_EQ(view_.label, "Start");
    EXPECT_TRUE(view_.completed.empty());
    for (auto& e : entries_) {
        EXPECT_TRUE(e->marked());
        EXPECT_FALSE(e->done());
    }
    EXPECT_TRUE(renderer_.order.empty());

    // The next Start does the whole work.
    view_.messages.clear();
    // Tasks are not counted again before this start; the failed run left its three tasks and the
    // marks of the entries as they were.
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(run_->tasks_remaining(), 0);
    // ALPS is the only shared recording, so a stored movie at index 1 is that of its second
    // attempt, beside the record left by the first.
    EXPECT_EQ(inspect(server_)["videos.1.stored"], "true");
}

TEST_F(ShareRun, CancelDuringUploadIsSilent) {
    add(dir_.file("rides"), "ALPS.TRM", false, true);
    ASSERT_EQ(run_->count_tasks(), 1);
    // The delay holds the track step open long enough for the cancel to land in the middle of a
    // request, rather than between two steps.
    ASSERT_TRUE(server_.control(R"({"faults":["step=gps,delay=3"]})"));
    run_->start_pressed();
    ASSERT_TRUE(mailbox_.run_until([&] { return run_->step() == UPLOAD_STEP_TRACK; }));
    run_->start_pressed(); // the button reads "Cancel"
    EXPECT_EQ(view_.label, "Start");
    EXPECT_FALSE(view_.busy);
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.gauge.back(), 0);
    EXPECT_EQ(run_->step(), UPLOAD_STEP_IDLE);
    EXPECT_EQ(run_->tasks_remaining(), 1);
    // Cancelling goes to the renderer and the transport alike, even though no render was under way
    // here.
    EXPECT_EQ(renderer_.cancels, 1);
    EXPECT_EQ(transport_->cancels, 1);
}

TEST_F(ShareRun, DecliningAnOverwriteSkipsThatTask) {
    add(dir_.file("rides"), "ALPS.TRM", true, false);
    video_entry& b = add(dir_.file("rides"), "COAST.TRM", true, false);
    // The title looks like a path: the file asked about is the one the
    // render writes, in the save folder.
    b.set_title("Coast/day 2");
    // The odd content is the proof: if the refused render wrote the file after all, "older" would
    // be gone.
    std::ofstream(save_ + "/Coast-day 2.mov") << "older";
    view_.answers = {false};
    ASSERT_EQ(run_->count_tasks(), 2);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(view_.questions,
              std::vector<std::string>{save_ + "/Coast-day 2.mov" +
                                       " already exists on disk, do you want to overwrite?"});
    // Refusing is not an error that stops the run. ALPS is still rendered, and the message comes
    // at the end because one of the two tasks was left out.
    EXPECT_EQ(view_.messages, std::vector<std::string>{"Failed to process all videos"});
    EXPECT_EQ(temp_dir::read(save_ + "/Coast-day 2.mov"), "older");
    EXPECT_TRUE(std::filesystem::exists(save_ + "/ALPS.mov"));
    EXPECT_EQ(run_->tasks_remaining(), 1); // the skipped task, counted back
    EXPECT_TRUE(b.marked());
    EXPECT_FALSE(b.done());
    EXPECT_TRUE(view_.completed.empty());
}

TEST_F(ShareRun, DeletesOriginalsOnlyWhenAllCameFromTheCamera) {
    // Both recordings lie in the same folder of the camera, which is what makes the question come
    // up. No answer is scripted, so the view says yes and the originals are deleted.
    const std::string recordings = camera_root_ + "/DCIM/100VXCAM";
    add(recordings, "RIDE1.TRM", true, false);
    add(recordings, "RIDE2.MOV", true, false);
    ASSERT_EQ(run_->count_tasks(), 2);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(view_.questions, std::vector<std::string>{share_texts::delete_question});
    EXPECT_FALSE(std::filesystem::exists(recordings + "/RIDE1.TRM"));
    EXPECT_FALSE(std::filesystem::exists(recordings + "/RIDE1.gps"));
    EXPECT_FALSE(std::filesystem::exists(recordings + "/RIDE2.MOV"));
    // A QuickTime recording's neighbour is not its track: it stays.
    EXPECT_TRUE(std::filesystem::exists(recordings + "/RIDE2.gps"));
    // Deleting the originals also empties the list of processed entries, so it no longer refers to
    // recordings whose files are gone.
    EXPECT_TRUE(run_->processed().empty());
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(ShareRun, NoDeleteQuestionOnceTheCameraIsGone) {
    const std::string recordings = camera_root_ + "/DCIM/100VXCAM";
    add(recordings, "RIDE1.TRM", true, false);
    ASSERT_EQ(run_->count_tasks(), 1);
    // Changed after the recordings were added and counted but before the run ends, which is when
    // the run asks for the camera. An empty root means there is no camera, though the files are
    // still there.
    camera_now_.clear(); // pulled out while the page was open
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_FALSE(view_.completed.empty()); // the run did its work
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_TRUE(std::filesystem::exists(recordings + "/RIDE1.TRM"));
}

TEST_F(ShareRun, NoDeleteQuestionForRecordingsFromElsewhere) {
    // Both paths are below the camera root, but in two different DCIM folders. That is enough to
    // drop the question and keep the originals.
    add(camera_root_ + "/DCIM/100VXCAM", "RIDE1.TRM", true, false);
    add(camera_root_ + "/DCIM/101VXCAM", "RIDE2.TRM", true, false);
    ASSERT_EQ(run_->count_tasks(), 2);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_FALSE(view_.completed.empty());
    EXPECT_TRUE(std::filesystem::exists(camera_root_ + "/DCIM/100VXCAM/RIDE1.TRM"));
}

TEST_F(ShareRun, RenderThatFailsOrDoesNotStart) {
    add(dir_.file("rides"), "ALPS.TRM", true, false);
    ASSERT_EQ(run_->count_tasks(), 1);
    // The start is refused at once, so the run is over when start_pressed returns and there is
    // nothing to wait for.
    renderer_.start_result = false;
    run_->start_pressed();
    EXPECT_EQ(view_.messages, std::vector<std::string>{"Error starting video conversion"});
    EXPECT_FALSE(run_->busy());
    EXPECT_EQ(run_->tasks_remaining(), 1);

    // A render that ends but is not whole: its own message, the task stays.
    renderer_.start_result = true;
    const std::pair<render_outcome, const char*> endings[] = {
        {render_outcome::write_failed, "Failed to save video to disk"},
        {render_outcome::read_failed, "Failed to read video"},
        {render_outcome::short_output, "Video data file corrupt"},
    };
    // The same single task goes through all three endings, which works only because a failed
    // render leaves the entry's save flag and the task count alone.
    for (const auto& [outcome, message] : endings) {
        view_.messages.clear();
        renderer_.result = outcome;
        run_->start_pressed();
        ASSERT_TRUE(run_to_end());
        EXPECT_EQ(view_.messages, std::vector<std::string>{message});
        EXPECT_EQ(run_->tasks_remaining(), 1);
        EXPECT_TRUE(entries_[0]->save_to_disk());
        EXPECT_TRUE(view_.completed.empty());
    }
}

TEST_F(ShareRun, NoDeleteQuestionAfterAFailedRender) {
    const std::string recordings = camera_root_ + "/DCIM/100VXCAM";
    add(recordings, "RIDE1.TRM", true, false);
    // The recording is on the camera and would otherwise bring up the question; only the failed
    // render stands in the way, and the original must survive it.
    renderer_.result = render_outcome::read_failed;
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(view_.messages, std::vector<std::string>{"Failed to read video"});
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_TRUE(std::filesystem::exists(recordings + "/RIDE1.TRM"));
}

TEST_F(ShareRun, TwoVideosOfOneNameDoNotReplaceEachOther) {
    // Same title, and a .TRM and a .MOV of one name without a title: each
    // second one gets a name of its own, the earlier one's file stays.
    add(dir_.file("rides"), "ALPS.TRM", true, false).set_title("Alps");
    add(dir_.file("other"), "ALPS2.TRM", true, false).set_title("Alps");
    add(dir_.file("rides"), "X.TRM", true, false).set_title("");
    add(dir_.file("rides"), "X.MOV", true, false).set_title("");
    // With "Alps" used by the first recording and "Alps (2)" present on disk, the second recording
    // has to move on to "Alps (3)". The file in the way is neither replaced nor asked about.
    std::ofstream(save_ + "/Alps (2).mov") << "older"; // taken already
    ASSERT_EQ(run_->count_tasks(), 4);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_TRUE(view_.messages.empty());
    // The rendered copy is "rendered " followed by the source's content, so each comparison shows
    // which recording went into which file, not just that a file exists.
    EXPECT_EQ(temp_dir::read(save_ + "/Alps.mov"),
              "rendered " + temp_dir::read(dir_.file("rides/ALPS.TRM")));
    EXPECT_EQ(temp_dir::read(save_ + "/Alps (2).mov"), "older");
    EXPECT_EQ(temp_dir::read(save_ + "/Alps (3).mov"),
              "rendered " + temp_dir::read(dir_.file("other/ALPS2.TRM")));
    EXPECT_EQ(temp_dir::read(save_ + "/X.mov"),
              "rendered " + temp_dir::read(dir_.file("rides/X.TRM")));
    EXPECT_EQ(temp_dir::read(save_ + "/X (2).mov"),
              "rendered " + temp_dir::read(dir_.file("rides/X.MOV")));

    // The next run asks before it replaces what the last one saved.
    add(dir_.file("rides"), "LATER.TRM", true, false).set_title("Alps");
    view_.answers = {false};
    // Only LATER counts, as the four entries before it were reset when they were done. Its name
    // was used by an earlier run, not by this one, so the run asks instead of picking "Alps (4)".
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(view_.questions.size(), 1u);
}

// In another format the same rules hold for its own extension: a movie of
// the camera's format of that name is no reason to ask or to pick another.
TEST_F(ShareRun, NamesFollowTheFormatsExtension) {
    add(dir_.file("rides"), "ALPS.TRM", true, false).set_title("Alps");
    add(dir_.file("other"), "ALPS2.TRM", true, false).set_title("Alps");
    std::ofstream(save_ + "/Alps.mov") << "camera's";
    // The format is set on the run and handed on to the renderer, so the names that are checked
    // for and the files that are written have the same extension.
    run_->set_output_format(output_format::mp4);
    EXPECT_EQ(renderer_.format, output_format::mp4);
    EXPECT_EQ(run_->current_output_format(), output_format::mp4);
    ASSERT_EQ(run_->count_tasks(), 2);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(temp_dir::read(save_ + "/Alps.mp4"),
              "rendered " + temp_dir::read(dir_.file("rides/ALPS.TRM")));
    EXPECT_EQ(temp_dir::read(save_ + "/Alps (2).mp4"),
              "rendered " + temp_dir::read(dir_.file("other/ALPS2.TRM")));
    EXPECT_EQ(temp_dir::read(save_ + "/Alps.mov"), "camera's");

    // Back in the camera's format, that movie is the one to ask about.
    run_->set_output_format(output_format::camera);
    add(dir_.file("rides"), "LATER.TRM", true, false).set_title("Alps");
    view_.answers = {false};
    ASSERT_EQ(run_->count_tasks(), 1);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    ASSERT_EQ(view_.questions.size(), 1u);
    EXPECT_NE(view_.questions[0].find(save_ + "/Alps.mov"), std::string::npos);
}

TEST_F(ShareRun, FirstRequestWaitsForAStartedLogin) {
    add(dir_.file("rides"), "ALPS.TRM", false, true);
    ASSERT_EQ(run_->count_tasks(), 1);
    login_.logged_in = false;
    login_.in_progress = true;
    run_->start_pressed();
    EXPECT_TRUE(run_->waiting_for_login());
    EXPECT_EQ(view_.label, "Cancel");
    EXPECT_TRUE(transport_->requests.empty());
    // A reply arriving meanwhile is the login's, not the key's.
    run_->on_session_reply("/nonexistent", 500, {});
    run_->login_tick();
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_TRUE(transport_->requests.empty());
    login_.in_progress = false;
    login_.logged_in = true;
    // The tick is what notices that the login is done: it ends the wait and sends the first
    // request in the same call.
    run_->login_tick();
    EXPECT_FALSE(run_->waiting_for_login());
    ASSERT_EQ(transport_->requests.size(), 1u);
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(inspect(server_)["videos.0.stored"], "true");
}

TEST_F(ShareRun, ALoginWhoseLastRequestStillRunsIsWaitedFor) {
    // Logged in, but the request that ties the key to the account is still
    // on the engine.
    add(dir_.file("rides"), "ALPS.TRM", false, true);
    ASSERT_EQ(run_->count_tasks(), 1);
    login_.in_progress = true;
    run_->start_pressed();
    ASSERT_TRUE(run_->waiting_for_login());
    // Five ticks are more than the three quiet ones after which a login counts as refused in
    // RefusedLoginOnlyLogs. A login still in progress must not run into that limit.
    for (int i = 0; i < 5; ++i)
        run_->login_tick();
    EXPECT_TRUE(run_->waiting_for_login());
    EXPECT_TRUE(transport_->requests.empty());
    login_.in_progress = false;
    run_->login_tick();
    EXPECT_FALSE(run_->waiting_for_login());
    ASSERT_EQ(transport_->requests.size(), 1u);
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(ShareRun, CancelWhileWaitingForTheLoginAbandonsOnlyAnUnfinishedLogin) {
    add(dir_.file("rides"), "ALPS.TRM", false, true);
    struct wait_case {
        bool logged_in; // waiting for the key tie, else for the login itself
        int login_cancels;
    };
    for (wait_case c : {wait_case{false, 1}, wait_case{true, 0}}) {
        // Assigned in place, because the run works with this very object. It also sets the cancel
        // counter back to 0, so each round checks its own count.
        login_ = scripted_login();
        login_.logged_in = c.logged_in;
        login_.in_progress = true;
        ASSERT_EQ(run_->count_tasks(), 1);
        run_->start_pressed();
        ASSERT_TRUE(run_->waiting_for_login());
        run_->start_pressed(); // Cancel
        EXPECT_FALSE(run_->busy());
        EXPECT_FALSE(run_->waiting_for_login());
        EXPECT_EQ(view_.label, "Start");
        EXPECT_FALSE(view_.busy);
        EXPECT_EQ(login_.login_cancels, c.login_cancels) << c.logged_in;
        EXPECT_EQ(transport_->cancels, 0) << "the transfer on its way is the login's";
        EXPECT_TRUE(view_.messages.empty());
        EXPECT_EQ(run_->tasks_remaining(), 1);
    }
    EXPECT_TRUE(transport_->requests.empty());
}

TEST_F(ShareRun, RefusedLoginOnlyLogs) {
    add(dir_.file("rides"), "ALPS.TRM", false, true);
    ASSERT_EQ(run_->count_tasks(), 1);
    // Here the login cannot even be started: the run logs that and ends within start_pressed, with
    // no wait.
    login_.ensure_result = false;
    run_->start_pressed();
    EXPECT_EQ(view_.log, "Failed server login\n");
    EXPECT_FALSE(run_->busy());

    // A login that is started but then refused: logged once it has settled.
    view_.log.clear();
    login_.ensure_result = true;
    login_.logged_in = false;
    run_->start_pressed();
    ASSERT_TRUE(run_->waiting_for_login());
    // It takes three ticks in a row without an event to give the login up. Two ticks, a progress
    // event, two ticks, a reply and two more ticks still leave it pending, as each event starts
    // the count anew; the third quiet tick ends it. The 401 by itself does not.
    run_->login_tick();
    run_->login_tick();
    EXPECT_TRUE(run_->waiting_for_login());
    // Events of the login's requests keep it pending.
    run_->on_session_progress(10, 100);
    run_->login_tick();
    run_->login_tick();
    run_->on_session_reply("/nonexistent", 401, {});
    run_->login_tick();
    run_->login_tick();
    EXPECT_TRUE(run_->waiting_for_login());
    run_->login_tick();
    EXPECT_FALSE(run_->waiting_for_login());
    EXPECT_EQ(view_.log, "Failed server login\n");
    EXPECT_EQ(view_.label, "Start");
    EXPECT_FALSE(view_.busy);
    EXPECT_TRUE(transport_->requests.empty());
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(run_->tasks_remaining(), 1);
}

TEST_F(ShareRun, ProgressFormulasPerStep) {
    add(dir_.file("rides"), "ALPS.TRM", true, true);
    ASSERT_EQ(run_->count_tasks(), 2);
    // No run is started: the step is set by hand and no task is done yet, so the gauge shows the
    // share of the first task alone, from 0 to 100.
    video_upload& upload = run_->upload();
    struct row {
        int32_t step;
        double position, total;
        int gauge; // -1: left alone
    };
    // A render fills its task's hundred directly: 250 of 1000 gives 25. An upload is split over
    // three steps: half of the clip gives 16 (16.5 cut off), half of the record 33 + 16 = 49, half
    // of the movie 66 + 17 = 83. The track and key steps do not move the gauge.
    const row rows[] = {
        {UPLOAD_STEP_RENDER, 250, 1000, 25}, {UPLOAD_STEP_CLIP, 500, 1000, 16},
        {UPLOAD_STEP_RECORD, 500, 1000, 49}, {UPLOAD_STEP_MOVIE, 512 * 1024, 1024 * 1024, 83},
        {UPLOAD_STEP_TRACK, 10, 20, -1},     {UPLOAD_STEP_KEY, 10, 20, -1},
    };
    for (const row& r : rows) {
        view_.gauge.clear();
        upload.set_step(r.step);
        run_->show_progress(r.position, r.total);
        if (r.gauge < 0) {
            EXPECT_TRUE(view_.gauge.empty()) << r.step;
        } else {
            ASSERT_EQ(view_.gauge.size(), 1u) << r.step;
            EXPECT_EQ(view_.gauge[0], r.gauge) << r.step;
        }
    }
    // Bytes are shown divided by 1024. The text is still that of the movie row, as the track and
    // key rows after it have not replaced it.
    EXPECT_EQ(view_.status, "Uploading video (512 of 1024 kb)");

    // The same position, total and step again, or a total of 0: nothing.
    upload.set_step(UPLOAD_STEP_RENDER);
    view_.gauge.clear();
    run_->show_progress(300, 1000);
    run_->show_progress(300, 1000);
    run_->show_progress(400, 0);
    EXPECT_EQ(view_.gauge, std::vector<int>{30});
    // The same figures in another step count again.
    upload.set_step(UPLOAD_STEP_CLIP);
    run_->show_progress(300, 1000);
    EXPECT_EQ(view_.gauge.size(), 2u);
    upload.set_step(UPLOAD_STEP_IDLE);
}

TEST_F(ShareRun, BesideTheGaugeWhichVideoHowFarAndTheTimeLeft) {
    add(dir_.file("rides"), "ALPS.TRM", true, true);
    add(dir_.file("rides"), "COAST.TRM", true, false);
    add(dir_.file("rides"), "UNMARKED.TRM", true, true).set_marked(false);
    // Each status event of a render comes 6 s after the one before.
    double now = 1000;
    // A clock under the test's control makes the time left exact. At the first event 6 s have
    // passed for half of the work, so the other half is put at 6 s; at the second event nothing
    // remains.
    run_->set_clock([&now] { return now; });
    renderer_.deliver = [&](double p, double t, uint8_t s) {
        now += 6;
        run_->on_movie_status(p, t, s);
    };
    ASSERT_EQ(run_->count_tasks(), 3);
    run_->start_pressed();
    ASSERT_TRUE(run_to_end());
    ASSERT_TRUE(view_.messages.empty()) << view_.messages.front();

    using text = std::pair<std::string, std::string>;
    std::vector<text> renders;
    bool upload_seen = false;
    for (const text& t : view_.progress_texts) {
        // Only texts of a render carry a time, so " left" tells them from those of the upload.
        // Pairs without a video name are the cleared display and are passed over.
        if (t.second.find(" left") != std::string::npos) {
            renders.push_back(t);
            continue;
        }
        if (t.first.empty())
            continue;
        // The upload of the first video: its share of the task, no time.
        upload_seen = true;
        // Videos are counted here, not tasks: there are three tasks but two marked recordings, and
        // the unmarked one is left out.
        EXPECT_EQ(t.first, "Video 1 of 2");
        EXPECT_EQ(t.second.back(), '%') << t.second;
    }
    EXPECT_TRUE(upload_seen);
    // Half way after 6 s: 6 s to go; the last event: none.
    EXPECT_EQ(renders, (std::vector<text>{{"Video 1 of 2", "50.0%  0:06 left"},
                                          {"Video 1 of 2", "100.0%  0:00 left"},
                                          {"Video 2 of 2", "50.0%  0:06 left"},
                                          {"Video 2 of 2", "100.0%  0:00 left"}}));
    // Once the run is over nothing is shown.
    EXPECT_EQ(view_.progress_texts.back(), text("", ""));
}

TEST_F(ShareRun, NothingMarkedNothingToDo) {
    add(dir_.file("rides"), "ALPS.TRM", true, true).set_marked(false);
    EXPECT_EQ(run_->count_tasks(), 0);
    EXPECT_FALSE(run_->upload_wanted());
    // The opposite of a page with open tasks: with none, going forward is allowed and brings up no
    // message.
    EXPECT_TRUE(run_->can_go_forward());
    EXPECT_TRUE(view_.messages.empty());
}

} // namespace
