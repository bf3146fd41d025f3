// The update check with real windows: the house message and progress boxes,
// the download thread and its events, the package handed to an installer
// stand-in, the firmware placed on a demo card, all against the local
// community server.
#include "config_store.h"
#include "custom_message_dialog.h"
#include "custom_progress_dialog.h"
#include "download_thread.h"
#include "gui_test.h"
#include "local_community_server.h"
#include "update_manager.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>

namespace {

// Binary mode keeps every byte, as the results are compared with downloads from the server.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message a house message box shows: its one child that is not a button.
std::string message_of(wxDialog* box) {
    // A house box tells its message itself. Another dialog is searched for its first labelled
    // child that is no button, and gives an empty string if there is none.
    if (auto* message_box = dynamic_cast<wxCustomMessageDialog*>(box))
        return message_box->message().utf8_string();
    for (wxWindow* child : box->GetChildren()) {
        if (!dynamic_cast<wxButton*>(child) && !child->GetLabel().empty())
            return child->GetLabel().utf8_string();
    }
    return std::string();
}

// Does nothing when the dialog has no button with this identifier, so the box then stays open.
void press(wxDialog* box, int id) {
    if (auto* button = dynamic_cast<wxButton*>(box->FindWindow(id)))
        gui_test::click(button);
}

// Answers every box the way a user who wants the update does, and notes
// what each said. The progress box is left to run, or cancelled once its
// gauge has moved.
class update_user {
public:
    // The hook calls back into this object through a captured pointer, so the object must stay
    // where it was built. It has to live across the whole check.
    explicit update_user(bool cancel_download = false)
        : cancel_(cancel_download), hook_([this](wxDialog* d) { answer(d); }) {}

    std::vector<std::string> messages;
    std::vector<std::string> progress_texts;
    std::vector<std::string> progress_captions;
    // This and the flag below describe the last progress box seen; the lists above keep one item
    // per box.
    int gauge_range = 0;
    bool progress_has_cancel = false;
    bool cancelled = false;

private:
    // Called once the dialog's modal loop runs. Message boxes are ended here at once; a progress
    // box is only inspected and stays open unless the user is to cancel it.
    void answer(wxDialog* dialog) {
        if (auto* box = dynamic_cast<wxCustomMessageDialog*>(dialog)) {
            messages.push_back(message_of(box));
            // A question is accepted with Yes; a plain notice has only OK to press.
            press(box, box->has_yes_no() ? wxID_YES : wxID_OK);
        } else if (auto* progress = dynamic_cast<wxCustomProgressDialog*>(dialog)) {
            progress_texts.push_back(progress->message().utf8_string());
            progress_captions.push_back(progress->GetTitle().utf8_string());
            gauge_range = progress->gauge()->GetRange();
            progress_has_cancel = progress->FindWindow(wxID_CANCEL) != nullptr;
            if (cancel_)
                cancel_when_moving(progress);
        }
    }

    // Waits for the gauge to leave 0, so that the cancel falls into a running download and not
    // before its start.
    void cancel_when_moving(wxCustomProgressDialog* progress) {
        if (progress->gauge()->GetValue() > 0) {
            cancelled = true;
            press(progress, wxID_CANCEL);
            return;
        }
        // Looks again through the event loop. A plain loop here would block the GUI thread, and
        // the events that move the gauge would never be handled. Calls still pending when the box
        // is destroyed are dropped with it.
        progress->CallAfter([this, progress] {
            // A short rest, so that the repeated looks do not keep the processor busy.
            wxMilliSleep(2);
            cancel_when_moving(progress);
        });
    }

    bool cancel_;
    gui_test::modal_answer hook_;
};

// The tests share one path: run_check() gives the local server its update information, fetches the
// reply into a file and hands that to the manager, while an update_user in the test answers the
// boxes. Results are read from the user's notes, the number of close events on the main window and
// the files left in the temporary folders.
class update_windows : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running()) << server_.log();
        // The two files every test can download, with their lengths; a test may call control()
        // again to change how they are served.
        ASSERT_TRUE(server_.control(R"({"files": {
            "studio.deb": {"seed": "package", "length": 200000},
            "fw.bin": {"seed": "firmware", "length": 100000}}})"));
        frame_ = new wxFrame(nullptr, wxID_ANY, "Trevalon Studio");
        // Counts the close and lets it go on: the default handler then destroys the frame.
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            ++closes_;
            e.Skip();
        });
        manager_.set_main_window(frame_);
        opened_ = downloads_.file("opened.txt");
        const std::string opener = downloads_.file("opener.sh");
        std::ofstream(opener) << "#!/bin/sh\ncp \"$1\" '" << opened_ << ".tmp' && mv '" << opened_
                              << ".tmp' '" << opened_ << "'\n";
        ::chmod(opener.c_str(), 0700);
        manager_.set_package_opener(opener);
        std::filesystem::create_directory(card_.file("card"));
        // The card is a plain folder, passed as a callback that the manager asks for the path.
        manager_.set_camera_root_source([this] { return card_.file("card"); });
    }
    void TearDown() override {
        // After a close the frame has already destroyed itself and the pointer must not be used
        // again.
        if (closes_ == 0)
            frame_->Destroy();
        gui_test::pump();
    }

    // Returns the manager's answer: in these tests true when the studio goes on, false when the
    // update went through to the point where the main window is closed.
    bool run_check(const std::string& info_json) {
        // An EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(server_.control(R"({"info": )" + info_json + "}"));
        const std::string reply = downloads_.file("info.xml");
        // The stream is a temporary, closed at the end of this statement, so the reply is fully
        // written before the manager reads it.
        std::ofstream(reply, std::ios::binary) << server_.request("GET", "/info");
        return manager_.process_update_information(reply);
    }

    // Name and value pairs as JSON. run_check() pastes the text unquoted after "info", so it has
    // to be valid JSON by itself.
    static constexpr const char* k_newer_app =
        R"([["trstudio-linux", "3.23.0"], ["trstudio-linux-url", "{base}/files/studio.deb"]])";
    static constexpr const char* k_newer_firmware =
        R"([["trfirmware-version", "7.20"], ["trfirmware-url", "{base}/files/fw.bin"]])";

    // The order of the members matters: the configuration is redirected before the manager is
    // built, and the manager, made from the server's address and the download folder, is destroyed
    // before both.
    gui_test::temp_config config_;
    gui_test::temp_folder downloads_;
    gui_test::temp_folder card_;
    local_community_server server_;
    update_manager manager_{server_.base(), downloads_.path()};
    wxFrame* frame_ = nullptr;
    int closes_ = 0;
    std::string opened_;
};

TEST_F(update_windows, a_newer_application_is_downloaded_and_handed_to_the_installer) {
    // Starts as true, so that the "false" read at the end proves that the update has changed it.
    config_store().write(config_keys::copy_to_camera, "true");
    update_user user;
    EXPECT_FALSE(run_check(k_newer_app));
    EXPECT_EQ(user.messages, (std::vector<std::string>{update_texts::application_question,
                                                       update_texts::application_downloaded}));
    EXPECT_EQ(user.progress_texts, std::vector<std::string>{update_texts::application_progress});
    EXPECT_EQ(user.progress_captions, std::vector<std::string>{"Trevalon Studio"});
    EXPECT_EQ(user.gauge_range, 100);
    EXPECT_TRUE(user.progress_has_cancel);
    // The installer stand-in was started with the package.
    ASSERT_TRUE(gui_test::pump_until([&] { return std::filesystem::exists(opened_); }));
    EXPECT_EQ(read_all(opened_), server_.request("GET", "/files/studio.deb"));
    // rfind() with position 0 looks only at the start, so a result of 0 means that the name begins
    // with "trdown".
    EXPECT_EQ(std::filesystem::path(manager_.processor().downloaded_application())
                  .filename()
                  .string()
                  .rfind("trdown", 0),
              0u);
    EXPECT_EQ(config_store().read(config_keys::copy_to_camera), "false");
    EXPECT_EQ(closes_, 1);
    EXPECT_EQ(manager_.progress_box(), nullptr);
}

TEST_F(update_windows, an_installer_that_cannot_start_is_reported) {
    manager_.set_package_opener(downloads_.file("no-such-installer"));
    update_user user;
    EXPECT_FALSE(run_check(k_newer_app));
    // The question and the download notice come first, then the failure; the size must be right
    // before the third is read.
    ASSERT_EQ(user.messages.size(), 3u);
    EXPECT_EQ(user.messages[2], update_texts::installer_failed);
    EXPECT_EQ(closes_, 1);
}

TEST_F(update_windows, cancelling_the_progress_box_stops_the_download_and_the_studio_goes_on) {
    // Slows the file down. At full speed the 200000 bytes could be complete before the gauge is
    // seen moving and Cancel is pressed.
    ASSERT_TRUE(server_.control(R"({"faults": ["step=file,rate=40000"]})"));
    update_user user(true);
    EXPECT_TRUE(run_check(k_newer_app));
    EXPECT_TRUE(user.cancelled);
    // Only the question was shown: a cancel by the user brings up no error box.
    EXPECT_EQ(user.messages, std::vector<std::string>{update_texts::application_question});
    EXPECT_EQ(closes_, 0);
    EXPECT_FALSE(std::filesystem::exists(opened_));
    // Nothing of the download is left behind.
    for (const auto& e : std::filesystem::directory_iterator(downloads_.path()))
        EXPECT_EQ(e.path().filename().string().rfind("trdown", 0), std::string::npos) << e.path();
}

TEST_F(update_windows, a_server_that_announces_no_size_ends_with_the_connection_message) {
    ASSERT_TRUE(server_.control(
        R"({"files": {"studio.deb": {"seed": "package", "length": 5000, "size": "none"}}})"));
    update_user user;
    // The check returns true, as the failed download leaves the studio running.
    EXPECT_TRUE(run_check(k_newer_app));
    EXPECT_EQ(user.messages,
              (std::vector<std::string>{update_texts::application_question,
                                        update_texts::application_connection_error}));
    EXPECT_EQ(closes_, 0);
    EXPECT_FALSE(std::filesystem::exists(opened_));
}

TEST_F(update_windows, newer_firmware_is_placed_on_the_card_verified_and_explained) {
    // The server offers 7.20, so a camera at 7.10 has an older version and the question is asked.
    manager_.set_camera_firmware_version("7.10");
    update_user user;
    EXPECT_FALSE(run_check(k_newer_firmware));
    EXPECT_EQ(user.messages, (std::vector<std::string>{update_texts::firmware_question,
                                                       update_texts::firmware_installed}));
    EXPECT_EQ(user.progress_texts.size(), 1u); // one progress box
    // The download ends up on the card as trevalon.bin, byte for byte what the server sends.
    EXPECT_EQ(read_all(card_.file("card/trevalon.bin")), server_.request("GET", "/files/fw.bin"));
    EXPECT_EQ(closes_, 1);
}

TEST(download_event, carries_phase_path_sizes_and_identifier_through_a_clone) {
    // Values that would show a loss: a path with a non-ASCII letter in UTF-8, and sizes above
    // 4294967295, which do not fit in 32 bits. The two sizes differ by one, so swapped fields
    // would be noticed too.
    download_event record{DOWNLOAD_FINISHED, "/tmp/trdown\xc3\xa9", 5000000000LL, 5000000001LL};
    wxDownloadEvent event(static_cast<int>(download_kind::application), record);
    // The toolkit clones an event to queue it for another thread, so whatever Clone() dropped
    // would never reach the window.
    std::unique_ptr<wxEvent> copy(event.Clone());
    // The cast gives null if the clone is only of a base class, which is why the next check must
    // stop the test.
    auto* clone = dynamic_cast<wxDownloadEvent*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetEventType(), wxEVT_DOWNLOAD);
    EXPECT_EQ(clone->GetId(), 12119);
    EXPECT_EQ(clone->GetInt(), DOWNLOAD_FINISHED);
    download_event back = clone->record();
    EXPECT_EQ(back.phase, record.phase);
    EXPECT_EQ(back.path, record.path);
    EXPECT_EQ(back.written, record.written);
    EXPECT_EQ(back.total, record.total);
}

} // namespace
