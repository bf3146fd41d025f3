// The update check as the studio starts it: the session asks "/info", the
// reply goes to the update manager, and only when the studio is not closing
// does the login follow.
#include "custom_message_dialog.h"
#include "gui_test.h"
#include "local_community_server.h"
#include "login_test_view.h"
#include "studio_session.h"
#include "update_manager.h"
#include "zuro.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/frame.h>

namespace {

// Fixture around one local server that both tests talk to. A test builds a studio_session on the
// server's base address, starts the check and pumps events until the effect it waits for shows up:
// the login's token request on the server, or the close counted on the frame.
class update_session : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zuro_set_main(nullptr);
        zuro_run();
    }
    void SetUp() override {
        ASSERT_TRUE(server_.running()) << server_.log();
        frame_ = new wxFrame(nullptr, wxID_ANY, "Trevalon Studio");
        // The close is only counted; Skip lets the default handling go on and destroy the frame,
        // which TearDown relies on.
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            ++closes_;
            e.Skip();
        });
        std::filesystem::create_directory(card_.file("card"));
    }
    void TearDown() override {
        // A frame that was closed is already being destroyed, so only one that never closed may be
        // destroyed here.
        if (closes_ == 0)
            frame_->Destroy();
        gui_test::pump();
    }

    bool token_requested() const {
        return server_.request("GET", "/_inspect").find("/session/new.txt") != std::string::npos;
    }

    gui_test::temp_config config_;
    gui_test::temp_folder card_;
    local_community_server server_;
    memory_key_store keys_;
    wxFrame* frame_ = nullptr;
    int closes_ = 0;
};

// Answers Yes and OK, noting each message.
struct yes_user {
    std::vector<std::string> messages;
    // The hook captures this and appends to messages, so messages is declared first.
    gui_test::modal_answer hook{[this](wxDialog* d) {
        if (auto* box = dynamic_cast<wxCustomMessageDialog*>(d)) {
            messages.push_back(box->message().utf8_string());
            int id = box->has_yes_no() ? wxID_YES : wxID_OK;
            if (auto* button = dynamic_cast<wxButton*>(box->FindWindow(id)))
                gui_test::click(button);
        }
    }};
};

TEST_F(update_session, nothing_newer_asks_nothing_and_the_login_follows) {
    yes_user user;
    studio_session session({server_.base(), ""}, keys_);
    session.updates()->set_main_window(frame_);
    session.set_camera_firmware_version("7.20");
    ASSERT_TRUE(session.check_for_updates());
    // Waiting for the token request first gives the empty message list its meaning: the update
    // reply has been dealt with by then.
    EXPECT_TRUE(gui_test::pump_until([&] { return token_requested(); }));
    EXPECT_TRUE(user.messages.empty());
    EXPECT_EQ(closes_, 0);
}

TEST_F(update_session, newer_firmware_on_the_demo_card_closes_the_studio_before_any_login) {
    yes_user user;
    studio_session session({server_.base(), ""}, keys_);
    session.updates()->set_main_window(frame_);
    session.updates()->set_camera_root_source([this] { return card_.file("card"); });
    session.set_camera_firmware_version("7.10");
    ASSERT_TRUE(session.check_for_updates());
    ASSERT_TRUE(gui_test::pump_until([&] { return closes_ == 1; }, 15000));
    EXPECT_EQ(user.messages, (std::vector<std::string>{update_texts::firmware_question,
                                                       update_texts::firmware_installed}));
    std::ifstream copy(card_.file("card/trevalon.bin"), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(copy)),
                            std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, server_.request("GET", "/files/trevalon.bin"));
    // One more round of events gives a wrongly started login the chance to reach the server before
    // its absence is checked.
    gui_test::pump();
    EXPECT_FALSE(token_requested());
}

} // namespace
