// The wizard's page protocol: buttons, chain, skipping, refusals, the step
// text, busy state and the started event.
#include "custom_message_dialog.h"
#include "finish_wizard_page.h"
#include "gui_test.h"
#include "select_wizard_page.h"
#include "settings_wizard_page.h"
#include "video_entry.h"
#include "wizard.h"
#include "wizard_page.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/testing.h>
#include <wx/weakref.h>

namespace {

// The answers a test_page gives to the wizard. The order of the fields matters, since tests fill
// them by position: {false, true} refuses entry and asks to be skipped, while the last two keep
// their true.
struct page_script {
    bool enter = true;   // can_enter's answer
    bool skip = false;   // its *skip when it refuses
    bool forward = true; // can_go_forward's answer
    bool back = true;    // can_go_back's answer
};

// Records what the wizard asks and tells it, in one log for all pages.
class test_page : public wizard_page {
public:
    test_page(wizard* w, const std::string& name, std::vector<std::string>* log)
        : wizard_page(w, name), name_(name), log_(log) {}

    void on_enter(bool forward) override {
        // The arrow is the direction of travel: "B>enter" came from the page before, "B<enter"
        // from the page after.
        log_->push_back(name_ + (forward ? ">enter" : "<enter"));
    }
    void on_leave(bool forward) override {
        log_->push_back(name_ + (forward ? ">leave" : "<leave"));
    }
    bool can_enter(bool* skip) override {
        *skip = script.skip;
        // Being asked is not logged, so the log holds only pages really entered or left.
        return script.enter;
    }
    bool can_go_forward() override {
        if (!script.forward) {
            // This blocks until the box is answered, so a test that makes a page refuse must have
            // an answer ready.
            wxCustomMessageDialog(this, "Not yet").ShowModal();
        }
        return script.forward;
    }
    bool can_go_back() override { return script.back; }

    page_script script;

private:
    std::string name_;
    std::vector<std::string>* log_;
};

// Fixture for a wizard in a frame of fixed size. make builds the pages, next and previous click
// the real buttons, and the tests compare the current page, the counter and the shared log.
class WizardTest : public testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "wizard test", wxDefaultPosition, wxSize(900, 500));
        frame_->SetClientSize(900, 500);
    }
    void TearDown() override {
        // A test may have closed the frame already; the weak reference is then null.
        if (frame_) {
            frame_->Destroy();
        }
        gui_test::pump();
        // The counter belongs to the class, not to one wizard, and may refer to a test's local
        // variables, so it must not outlive the test.
        wizard::set_marked_counter(nullptr);
    }

    // A wizard with `count` test pages named A, B, C, ...
    wizard* make(int count) {
        // The wizard calls back for its pages while it is being constructed, when w_ is not yet
        // set, so the pages use the pointer handed in. New pages are appended to pages_, which is
        // why a test calling make repeatedly clears it first.
        w_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500), [&](wizard* w) {
            for (int i = 0; i < count; ++i) {
                pages_.push_back(new test_page(w, std::string(1, char('A' + i)), &log_));
            }
        });
        return w_;
    }

    void next() { gui_test::click(w_->next_button()); }
    void previous() { gui_test::click(w_->previous_button()); }

    // Becomes null by itself when the frame is deleted, which is how a test sees that the frame is
    // gone.
    wxWeakRef<wxFrame> frame_;
    wizard* w_ = nullptr;
    std::vector<test_page*> pages_;
    std::vector<std::string> log_;
};

} // namespace

TEST_F(WizardTest, StartsHiddenThenShowsTheFirstPageWithPreviousHidden) {
    make(3);
    EXPECT_FALSE(w_->IsShown());
    for (test_page* p : pages_) {
        EXPECT_FALSE(p->IsShown());
    }
    w_->show_first_page();
    EXPECT_TRUE(w_->IsShown());
    EXPECT_EQ(w_->current_page(), pages_[0]);
    EXPECT_TRUE(pages_[0]->IsShown());
    EXPECT_FALSE(w_->previous_button()->IsShown());
    EXPECT_EQ(w_->next_button()->GetLabel(), "&Next");
    EXPECT_EQ(w_->step_counter(), 0);
    EXPECT_EQ(log_, (std::vector<std::string>{"A>enter"}));
}

TEST_F(WizardTest, AFirstPageThatMayNotBeEnteredLeavesTheWizardHidden) {
    make(2);
    pages_[0]->script.enter = false;
    w_->show_first_page();
    EXPECT_FALSE(w_->IsShown());
    // Entry is asked for before on_enter is called, so a refused page hears nothing.
    EXPECT_TRUE(log_.empty());
}

TEST_F(WizardTest, NextAndPreviousWalkTheChainAndRelabelNext) {
    make(3);
    w_->show_first_page();
    next();
    EXPECT_EQ(w_->current_page(), pages_[1]);
    EXPECT_TRUE(w_->previous_button()->IsShown());
    EXPECT_EQ(w_->next_button()->GetLabel(), "&Next");
    next();
    EXPECT_EQ(w_->current_page(), pages_[2]);
    EXPECT_EQ(w_->next_button()->GetLabel(), "&Quit");
    // Counted from zero, so the third page is 2.
    EXPECT_EQ(w_->step_counter(), 2);
    previous();
    EXPECT_EQ(w_->next_button()->GetLabel(), "&Next");
    EXPECT_TRUE(w_->previous_button()->IsShown());
    previous();
    EXPECT_EQ(w_->current_page(), pages_[0]);
    EXPECT_FALSE(w_->previous_button()->IsShown());
    EXPECT_EQ(w_->step_counter(), 0);
    // Exactly one page is shown at a time.
    EXPECT_TRUE(pages_[0]->IsShown());
    EXPECT_FALSE(pages_[1]->IsShown());
    EXPECT_FALSE(pages_[2]->IsShown());
    // The old page is left before the new one is entered, in both directions.
    EXPECT_EQ(log_, (std::vector<std::string>{"A>enter", "A>leave", "B>enter", "B>leave", "C>enter",
                                              "C<leave", "B<enter", "B<leave", "A<enter"}));
}

TEST_F(WizardTest, APageAskingToBeSkippedIsPassedOverAndCountedInTheSteps) {
    make(3);
    pages_[1]->script = {false, true};
    w_->show_first_page();
    next();
    EXPECT_EQ(w_->current_page(), pages_[2]);
    // The passed page still counts: going from A to C raises the counter by 2, and going back
    // lowers it by 2.
    EXPECT_EQ(w_->step_counter(), 2);
    EXPECT_EQ(w_->next_button()->GetLabel(), "&Quit");
    previous();
    EXPECT_EQ(w_->current_page(), pages_[0]);
    EXPECT_EQ(w_->step_counter(), 0);
    for (const std::string& entry : log_) {
        EXPECT_EQ(entry.find('B'), std::string::npos) << entry;
    }
}

TEST_F(WizardTest, FindNextAndFindPrevFollowTheSkipRule) {
    // A page that refuses and asks to be skipped is passed and counted; one that refuses without
    // asking ends the search. With B skipped and C refusing, nothing is found although D would be
    // free, and the count is 1.
    struct chain_case {
        std::vector<page_script> scripts; // pages B, C, D after A
        int expected_next;                // index found from A, -1 none
        int expected_skipped;
    };
    const chain_case cases[] = {
        {{{true}, {true}, {true}}, 1, 0},
        {{{false, true}, {true}, {true}}, 2, 1},
        {{{false, true}, {false, true}, {true}}, 3, 2},
        {{{false, false}, {true}, {true}}, -1, 0},
        {{{false, true}, {false, false}, {true}}, -1, 1},
        {{{false, true}, {false, true}, {false, true}}, -1, 3},
    };
    for (const chain_case& c : cases) {
        // Drops only the pointers; the windows go with the wizard destroyed below.
        pages_.clear();
        if (w_) {
            w_->Destroy();
        }
        make(4);
        for (size_t i = 0; i < c.scripts.size(); ++i) {
            pages_[i + 1]->script = c.scripts[i];
        }
        // Starts at -1, so an expected 0 also proves that the search wrote the count.
        int skipped = -1;
        wizard_page* found = pages_[0]->find_next(&skipped);
        EXPECT_EQ(found, c.expected_next < 0 ? nullptr : pages_[c.expected_next]);
        EXPECT_EQ(skipped, c.expected_skipped);
    }
    // Backwards mirrors it.
    pages_[2]->script = {false, true};
    pages_[1]->script = {true};
    int skipped = -1;
    EXPECT_EQ(pages_[3]->find_prev(&skipped), pages_[1]);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(pages_[0]->find_prev(), nullptr);
}

TEST_F(WizardTest, APageThatRefusesToBeLeftKeepsTheWizardWhereItIs) {
    make(3);
    w_->show_first_page();
    pages_[0]->script.forward = false;
    // The refusing page opens a message box; the expected OK closes it so that the click can
    // return.
    wxTEST_DIALOG(next(), gui_test::expect_modal<wxCustomMessageDialog>(wxID_OK));
    EXPECT_EQ(w_->current_page(), pages_[0]);
    EXPECT_EQ(w_->step_counter(), 0);

    pages_[0]->script.forward = true;
    next();
    // Refusing to go back opens no box in test_page, so a plain click will do.
    pages_[1]->script.back = false;
    previous();
    EXPECT_EQ(w_->current_page(), pages_[1]);
    EXPECT_EQ(w_->step_counter(), 1);
}

TEST_F(WizardTest, NextOnTheLastPageClosesTheFrame) {
    make(2);
    w_->show_first_page();
    next();
    ASSERT_EQ(w_->next_button()->GetLabel(), "&Quit");
    next();
    // The close completes only while events run, so the weak reference is polled until it is null.
    EXPECT_TRUE(gui_test::pump_until([&] { return !frame_; }));
}

TEST_F(WizardTest, BusyDisablesBothButtonsAndShowsTheHourglassEverywhere) {
    make(3);
    w_->show_first_page();
    next();
    w_->set_busy(true);
    w_->set_busy(true); // nested requests do not stack
    EXPECT_TRUE(w_->is_busy());
    EXPECT_TRUE(wxIsBusy());
    EXPECT_FALSE(w_->next_button()->IsEnabled());
    EXPECT_FALSE(w_->previous_button()->IsEnabled());
    // One call ends the busy state although it was requested twice.
    w_->set_busy(false);
    EXPECT_FALSE(w_->is_busy());
    EXPECT_FALSE(wxIsBusy());
    EXPECT_TRUE(w_->next_button()->IsEnabled());
    EXPECT_TRUE(w_->previous_button()->IsEnabled());
}

TEST_F(WizardTest, TheStartedEventRunsOnceTheLoopRuns) {
    make(1);
    int runs = 0;
    w_->set_start_task([&] { ++runs; });
    w_->show_first_page();
    EXPECT_EQ(runs, 0); // posted, not sent
    gui_test::pump();
    EXPECT_EQ(runs, 1);
    // A second round shows that the task does not run again.
    gui_test::pump();
    EXPECT_EQ(runs, 1);
}

TEST_F(WizardTest, StepTextCountsTheMarkedVideos) {
    struct step_case {
        // The total is the marked videos plus two: 3 give 5, none give 2. The page matters besides
        // the index: index 2 reads "Step 3/5" on the middle page but "Step 5/5" on the last, where
        // the step equals the total.
        int marked;
        int index;
        int pages_forward; // moves before set_step
        const char* expected;
    };
    const step_case cases[] = {
        {3, 0, 0, "Step 1/5"}, {3, 2, 2, "Step 5/5"}, {3, 1, 1, "Step 2/5"},
        {0, 0, 0, "Step 1/2"}, {0, 2, 2, "Step 2/2"}, {3, 2, 1, "Step 3/5"},
    };
    for (const step_case& c : cases) {
        pages_.clear();
        if (w_) {
            w_->Destroy();
        }
        make(3);
        w_->show_first_page();
        for (int i = 0; i < c.pages_forward; ++i) {
            next();
        }
        wizard::set_marked_counter([&] { return c.marked; });
        w_->set_step("Some title", c.index);
        EXPECT_EQ(w_->step_text(), c.expected);
        EXPECT_EQ(w_->title_text(), "Some title");
    }
}

TEST_F(WizardTest, TheThreePagesInOrderWithTheirTitlesAndSteps) {
    gui_test::temp_config config;
    // Three marked videos with their compulsory fields filled (the movies
    // need not exist: the edit page's preview stays empty).
    std::vector<std::unique_ptr<video_entry>> videos;
    for (int i = 0; i < 3; ++i) {
        videos.push_back(std::make_unique<video_entry>());
        videos.back()->set_movie_path("/nonexistent/movie" + std::to_string(i) + ".trm");
        videos.back()->set_marked(true);
        videos.back()->set_title("ride");
        videos.back()->set_category_id("2");
        videos.back()->set_save_to_disk(true);
    }
    // Hands out plain pointers to entries that videos keeps owning, in a fresh list for each call.
    settings_wizard_page::set_video_source([&] {
        std::vector<video_entry*> list;
        for (auto& v : videos)
            list.push_back(v.get());
        return list;
    });
    wizard::set_marked_counter([] { return 3; });
    w_ = new wizard(frame_, wxPoint(0, 0), wxSize(900, 500), wizard::kind_three_pages);
    w_->show_first_page();
    EXPECT_NE(dynamic_cast<select_wizard_page*>(w_->current_page()), nullptr);
    EXPECT_EQ(w_->title_text(), "Select videos to process..");
    EXPECT_EQ(w_->step_text(), "Step 1/5");
    next();
    EXPECT_NE(dynamic_cast<settings_wizard_page*>(w_->current_page()), nullptr);
    // The edit page walks through the three videos before the wizard moves on.
    next();
    // The click before showed the second video and this one shows the third, which is step 4. The
    // next click leaves the edit page.
    next();
    EXPECT_EQ(w_->step_text(), "Step 4/5");
    next();
    // The source refers to the local videos, so it is taken away before they go out of scope.
    settings_wizard_page::set_video_source(nullptr);
    EXPECT_NE(dynamic_cast<finish_wizard_page*>(w_->current_page()), nullptr);
    // A doubled ampersand stands for a plain one in a label; a single one would mark a shortcut
    // key.
    EXPECT_EQ(w_->title_text(), "Save && Share..");
    EXPECT_EQ(w_->step_text(), "Step 5/5");
    EXPECT_EQ(w_->next_button()->GetLabel(), "&Quit");
    // The pages fill the page area.
    EXPECT_EQ(w_->current_page()->GetRect(), wxRect(0, 70, 900, 350));
}

TEST(WizardDeathTest, KindsZeroAndOneAreFatal) {
    for (int kind : {0, 1}) {
        // The statement runs in a child process, so the test survives the first kind and goes on
        // to the second. The pattern leaves the number after the file name open, so edits to the
        // wizard do not break it.
        EXPECT_DEATH(wizard(nullptr, wxPoint(0, 0), wxSize(900, 500), kind),
                     "Exception 6 occurred at src/wizard:[0-9]+");
    }
}
