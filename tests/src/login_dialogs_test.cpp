// The login dialogs and the edit page's login controls, as real windows, and
// the studio's session driving them against the local community server.
#include "../common/support/local_community_server.h"
#include "../common/support/login_test_view.h"
#include "config_store.h"
#include "custom_login_dialog.h"
#include "custom_message_dialog.h"
#include "edit_page_login_controls.h"
#include "edit_page_stand_in.h"
#include "gui_test.h"
#include "login_dialog.h"
#include "studio_session.h"
#include "wizard.h"
#include "wizard_page.h"
#include "zuro.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
// After the portable header, which the generic one builds on.
#include <wx/generic/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <sstream>

namespace {

using gui_test::edit_page_stand_in;

const wxColour k_white(255, 255, 255);
const wxColour k_grey(198, 196, 194);

// Hands the event straight to the link's handlers, with no mouse involved. They have run by the
// time this returns, so callers can check the result on the next line.
void click_link(wxGenericHyperlinkCtrl* link) {
    wxHyperlinkEvent event(link, link->GetId(), link->GetURL());
    link->HandleWindowEvent(event);
}

// A fresh server and key store for each test, since gtest builds a new fixture object every time.
// Sessions are locals of the test bodies, so they are gone before the server and the keys they
// refer to are destroyed.
class LoginDialogs : public testing::Test {
protected:
    // Runs once, before the suite's first test. It is static and cannot touch server or keys,
    // which do not exist yet.
    static void SetUpTestSuite() {
        // Worker threads (the engine's) may begin.
        zuro_set_main(nullptr);
        zuro_run();
    }
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test goes on to talk to a server
        // that did not start.
        ASSERT_TRUE(server.running());
        // The flag is static and would otherwise carry over from an earlier test.
        // ASecondRefusalShowsTheMessageBox needs it true at the start, so that its first refusal
        // shows no box.
        login_machine::set_quiet_failure(true);
    }

    local_community_server server;
    // The key holds characters that mean something in a query string. In the address they must
    // appear escaped: "+" as %2B, "/" as %2F and "=" as %3D.
    memory_key_store keys{"key+with/escapes="};
};

TEST_F(LoginDialogs, LoginDialogWindow) {
    studio_session s({server.base(), ""}, keys);
    login_dialog* d = s.dialog();
    ASSERT_NE(d, nullptr);
    // The session builds its dialog up front but leaves it hidden until a login or a confirmation
    // needs it.
    EXPECT_FALSE(d->IsShown());
    EXPECT_EQ(d->GetId(), 12000);
    EXPECT_EQ(d->GetTitle(), "Trevalon Studio");
    EXPECT_EQ(d->GetName(), "dialog");
    EXPECT_EQ(d->GetParent(), nullptr);
    EXPECT_TRUE(d->HasFlag(wxSTAY_ON_TOP));
    EXPECT_EQ(d->GetBackgroundColour(), wxColour(29, 29, 29));
    EXPECT_EQ(d->message_text()->GetForegroundColour(), wxColour(231, 107, 7));
    EXPECT_EQ(d->message_text()->GetLabel(), "");
    EXPECT_EQ(d->login_link()->GetId(), 12117);
    EXPECT_EQ(d->login_link()->GetLabel(), "Login to the Trevalon Community (opens a web browser)");
    // No loginkey in the link yet: it appears in the address passed to the browser opener, as
    // OkWaitsForTheLink checks.
    EXPECT_EQ(d->login_link()->GetURL(), server.base() + "/users/0/edit?from_wizard=true");
    EXPECT_EQ(d->login_link()->GetNormalColour(), k_white);
    EXPECT_EQ(d->ok_button()->GetId(), 5100);
    EXPECT_EQ(d->ok_button()->GetLabel(), "&OK");
    EXPECT_FALSE(d->ok_button()->IsEnabled());
    EXPECT_EQ(d->cancel_button()->GetId(), 5101);
    EXPECT_EQ(d->cancel_button()->GetLabel(), "&Cancel");
    const wxSize client = d->GetClientSize();
    // Measured from the bottom right corner of the client area. OK is 80 by 30, so 105 and 55
    // leave a margin of 25 on both sides (105 - 80, 55 - 30); Cancel starts another 105 to the
    // left.
    EXPECT_EQ(d->ok_button()->GetPosition(),
              wxPoint(client.GetWidth() - 105, client.GetHeight() - 55));
    EXPECT_EQ(d->cancel_button()->GetPosition(),
              wxPoint(client.GetWidth() - 210, client.GetHeight() - 55));
    EXPECT_EQ(d->ok_button()->GetSize(), wxSize(80, 30));
}

TEST_F(LoginDialogs, OkWaitsForTheLink) {
    studio_session s({server.base(), ""}, keys);
    login_dialog* d = s.dialog();
    std::vector<std::string> opened;
    // Collects the addresses in place of a browser, so the test can count them and compare their
    // text.
    d->set_browser_opener([&](const std::string& a) { opened.push_back(a); });
    // Both flags start at the opposite of what is expected, so the checks fail if the callback
    // never runs.
    bool ok_before = true;
    bool ok_after = false;
    // Must be set up before run_login_dialog, which does not return until the dialog is closed;
    // the callback acts while the dialog is showing.
    gui_test::modal_answer answer([&](wxDialog* shown) {
        ASSERT_EQ(shown, d);
        ok_before = d->ok_button()->IsEnabled();
        click_link(d->login_link());
        ok_after = d->ok_button()->IsEnabled();
        gui_test::click(d->ok_button());
    });
    EXPECT_TRUE(d->run_login_dialog());
    EXPECT_FALSE(ok_before);
    EXPECT_TRUE(ok_after);
    EXPECT_FALSE(d->ok_button()->IsEnabled()) << "OK disables itself";
    EXPECT_FALSE(d->message_text()->GetLabel().empty()) << "an instruction";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0],
              server.base() + "/users/0/edit?from_wizard=true&loginkey=key%2Bwith%2Fescapes%3D");
}

TEST_F(LoginDialogs, DuringTheUpdateCheckTheLinkIsInertAndCancelKeepsTheState) {
    edit_page_stand_in page;
    studio_session s({server.base(), ""}, keys);
    login_dialog* d = s.dialog();
    std::vector<std::string> opened;
    d->set_browser_opener([&](const std::string& a) { opened.push_back(a); });
    // The same dialog is cancelled in two states. During the update check neither the state nor
    // the page's text may change; from the form state, Cancel goes back to LOGIN_STATE_NONE and
    // the page offers Login again.
    for (int32_t state : {LOGIN_STATE_UPDATES, LOGIN_STATE_FORM}) {
        s.login().set_login_state(state);
        // Starts true, so the update pass fails unless the click was really tried and OK was seen
        // disabled.
        bool ok_after_link = true;
        gui_test::modal_answer answer([&](wxDialog*) {
            if (state == LOGIN_STATE_UPDATES) {
                click_link(d->login_link());
                ok_after_link = d->ok_button()->IsEnabled();
            }
            gui_test::click(d->cancel_button());
        });
        EXPECT_FALSE(d->run_login_dialog());
        if (state == LOGIN_STATE_UPDATES) {
            EXPECT_FALSE(ok_after_link);
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(s.login().login_state(), LOGIN_STATE_UPDATES);
            EXPECT_EQ(page.label(edit_page_ids::login_status), "Currently not logged in.");
        } else {
            EXPECT_EQ(s.login().login_state(), LOGIN_STATE_NONE);
            EXPECT_EQ(page.label(edit_page_ids::login_status), "Not logged in");
            EXPECT_EQ(page.label(edit_page_ids::login_button), "Login");
            EXPECT_TRUE(page.enabled(edit_page_ids::login_button));
        }
    }
}

TEST_F(LoginDialogs, SocialNetworkConfirmation) {
    studio_session s({server.base(), ""}, keys);
    login_dialog* d = s.dialog();
    std::vector<std::string> opened;
    d->set_browser_opener([&](const std::string& a) { opened.push_back(a); });
    // Declining comes first: it must open nothing and put the dialog back. Agreeing then adds the
    // one address that is counted after the loop.
    for (bool agree : {false, true}) {
        bool link_shown = true;
        wxString ok_label, cancel_label;
        bool ok_enabled = false;
        gui_test::modal_answer answer([&](wxDialog*) {
            link_shown = d->login_link()->IsShown();
            ok_label = d->ok_button()->GetLabel();
            cancel_label = d->cancel_button()->GetLabel();
            ok_enabled = d->ok_button()->IsEnabled();
            gui_test::click(agree ? d->ok_button() : d->cancel_button());
        });
        EXPECT_EQ(s.change_social_networks(), agree);
        EXPECT_FALSE(link_shown);
        EXPECT_EQ(ok_label, "Ok");
        EXPECT_EQ(cancel_label, "Cancel");
        EXPECT_TRUE(ok_enabled);
        EXPECT_EQ(d->message_text()->GetLabel(), login_dialog::social_networks_message);
        // The confirmation borrows the login dialog: it hides the link, renames the buttons and
        // enables OK. All of that has to be undone, or the next login would start without its link
        // and with OK already usable.
        if (!agree) {
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(d->login_link()->IsShown());
            EXPECT_EQ(d->ok_button()->GetLabel(), "&OK");
            EXPECT_EQ(d->cancel_button()->GetLabel(), "&Cancel");
            EXPECT_FALSE(d->ok_button()->IsEnabled());
        }
    }
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], server.base() + "/networks");

    // The login dialog shown next has its link and a waiting OK again.
    bool link_shown = false;
    bool ok_enabled = true;
    gui_test::modal_answer answer([&](wxDialog*) {
        link_shown = d->login_link()->IsShown();
        ok_enabled = d->ok_button()->IsEnabled();
        gui_test::click(d->cancel_button());
    });
    EXPECT_FALSE(d->run_login_dialog());
    EXPECT_TRUE(link_shown);
    EXPECT_FALSE(ok_enabled);
}

TEST_F(LoginDialogs, CredentialsDialogOkFollowsBothFields) {
    wxCustomLoginDialog d(server.base());
    EXPECT_EQ(d.GetTitle(), "Login to Trevalon Live");
    EXPECT_EQ(d.GetName(), "dialog");
    EXPECT_EQ(d.login_field()->GetId(), 8000);
    EXPECT_EQ(d.password_field()->GetId(), 8001);
    EXPECT_TRUE(d.password_field()->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(d.signup_link()->GetLabel(), "Signup to Trevalon Live!");
    EXPECT_EQ(d.signup_link()->GetURL(), server.base() + "/join");
    ASSERT_NE(d.ok_button(), nullptr);
    EXPECT_FALSE(d.ok_button()->IsEnabled());
    struct typing {
        const char* login;
        const char* password;
        bool ok;
    };
    // OK needs text in both fields and nothing more: "r" is enough for a login, so the form of the
    // address is not checked. The rows build on each other, so OK is seen going off again when
    // either field is emptied.
    const typing steps[] = {
        {"rider@example.org", "", false},
        {"rider@example.org", "x", true},
        {"", "x", false},
        {"r", "x", true},
        {"r", "", false},
        {"", "", false},
    };
    for (const typing& t : steps) {
        d.login_field()->SetValue(t.login); // SetValue reports the change as typing does
        d.password_field()->SetValue(t.password);
        EXPECT_EQ(d.ok_button()->IsEnabled(), t.ok) << t.login << " / " << t.password;
    }
    // The last row left both fields empty, so they are filled again before the getters are read.
    d.login_field()->SetValue("rider@example.org");
    d.password_field()->SetValue("s3cret");
    EXPECT_EQ(d.login(), "rider@example.org");
    EXPECT_EQ(d.password(), "s3cret");
}

TEST_F(LoginDialogs, EditPageControlsFollowTheTable) {
    edit_page_stand_in page;
    // The controls are given no reference to the page, so they have to find its windows
    // themselves. The page must therefore exist before they are used.
    edit_page_login_controls controls;
    controls.set_status("Logging in", "...", false);
    EXPECT_EQ(page.label(edit_page_ids::login_status), "Logging in");
    EXPECT_EQ(page.label(edit_page_ids::login_button), "...");
    EXPECT_FALSE(page.enabled(edit_page_ids::login_button));
    // Empty texts keep what is shown.
    controls.set_status("", "", true);
    EXPECT_EQ(page.label(edit_page_ids::login_status), "Logging in");
    EXPECT_EQ(page.label(edit_page_ids::login_button), "...");
    EXPECT_TRUE(page.enabled(edit_page_ids::login_button));

    controls.enable_community_share();
    EXPECT_TRUE(page.enabled(edit_page_ids::community_share));
    EXPECT_EQ(page.colour(edit_page_ids::community_label), k_white);

    // Sharing and connecting exclude each other: with access the share box is on and the connect
    // link off, without access the other way round.
    controls.set_network_access(social_network::facebook, true);
    EXPECT_TRUE(page.enabled(edit_page_ids::facebook_share));
    EXPECT_EQ(page.colour(edit_page_ids::facebook_label), k_white);
    EXPECT_FALSE(page.enabled(edit_page_ids::facebook_connect));
    controls.set_network_access(social_network::youtube, false);
    EXPECT_FALSE(page.enabled(edit_page_ids::youtube_share));
    EXPECT_TRUE(page.enabled(edit_page_ids::youtube_connect));
    EXPECT_EQ(page.colour(edit_page_ids::youtube_connect), k_white);

    // Turns off the connect links too, not just the share boxes. Before this call youtube_connect
    // was enabled and two labels were white, so the loops below see real changes.
    controls.disable_sharing();
    for (int id : {edit_page_ids::community_share, edit_page_ids::facebook_share,
                   edit_page_ids::youtube_share, edit_page_ids::facebook_connect,
                   edit_page_ids::youtube_connect})
        EXPECT_FALSE(page.enabled(id)) << id;
    for (int id : {edit_page_ids::community_label, edit_page_ids::facebook_label,
                   edit_page_ids::youtube_label})
        EXPECT_EQ(page.colour(id), k_grey) << id;
}

TEST_F(LoginDialogs, LoginFromTheEditPageAndLogout) {
    // The account is given facebook access and nothing for youtube. That is why, after the login,
    // facebook can be shared to while youtube offers its connect link.
    ASSERT_TRUE(server.control(R"({"accounts": {"rider@example.org": {"facebook": "ACCESS"}}})"));
    edit_page_stand_in page;
    // Used in place of the fixture's store, which already holds a key: this session must begin
    // with none and get its login from the credentials dialog.
    memory_key_store empty;
    studio_session s({server.base(), ""}, empty);
    ASSERT_TRUE(s.check_for_updates());
    // Texts that depend on the server's reply are waited for by pumping events. Those that a press
    // sets itself, such as "Logging in" below, are checked at once.
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return page.label(edit_page_ids::login_status) == "Not logged in"; }, 20000));

    {
        // The inner block limits this answerer to the one press. An ASSERT in the callback leaves
        // only the callback, not the test.
        gui_test::modal_answer answer([&](wxDialog* shown) {
            auto* ask = dynamic_cast<wxCustomLoginDialog*>(shown);
            ASSERT_NE(ask, nullptr);
            ask->login_field()->SetValue("rider@example.org");
            ask->password_field()->SetValue("s3cret");
            gui_test::click(ask->ok_button());
        });
        // The return value tells what the press did: true when a login was begun, false further
        // down, where the same button logs out.
        EXPECT_TRUE(s.login_button_pressed());
    }
    EXPECT_EQ(page.label(edit_page_ids::login_status), "Logging in");
    EXPECT_FALSE(page.enabled(edit_page_ids::login_button));
    ASSERT_TRUE(gui_test::pump_until([&] { return s.is_logged_in(); }, 20000)) << server.log();
    EXPECT_EQ(page.label(edit_page_ids::login_status), "rider");
    EXPECT_EQ(page.label(edit_page_ids::login_button), "Logout");
    EXPECT_TRUE(page.enabled(edit_page_ids::login_button));
    EXPECT_TRUE(page.enabled(edit_page_ids::community_share));
    EXPECT_TRUE(page.enabled(edit_page_ids::facebook_share));
    EXPECT_TRUE(page.enabled(edit_page_ids::youtube_connect));

    EXPECT_FALSE(s.login_button_pressed());
    EXPECT_EQ(page.label(edit_page_ids::login_status), "Logging out");
    // The stored key must be gone as soon as the call returns, before the wait for "Not logged
    // in", so that a later start cannot log in with it.
    EXPECT_EQ(empty.key(), "");
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return page.label(edit_page_ids::login_status) == "Not logged in"; }, 20000));
    EXPECT_TRUE(page.enabled(edit_page_ids::login_button));
    EXPECT_FALSE(page.enabled(edit_page_ids::community_share));
    EXPECT_EQ(page.colour(edit_page_ids::community_label), k_grey);
}

TEST_F(LoginDialogs, ASecondRefusalShowsTheMessageBox) {
    edit_page_stand_in page;
    memory_key_store refused("never-tied");
    studio_session s({server.base(), ""}, refused);
    int boxes = 0;
    wxString text;
    // Serves both sessions, so boxes counts over the whole test: 0 after the first refusal and 1
    // after the second.
    gui_test::modal_answer answer([&](wxDialog* shown) {
        auto* box = dynamic_cast<wxCustomMessageDialog*>(shown);
        ASSERT_NE(box, nullptr);
        ++boxes;
        for (wxWindow* child : box->GetChildren()) {
            // The text is looked for among the box's child windows. The match is case-sensitive,
            // and "Failed to login, please try again" contains "login".
            if (child->GetLabel().Contains("login"))
                text = child->GetLabel();
        }
        gui_test::click(wxDynamicCast(box->FindWindow(wxID_OK), wxButton));
    });
    // The stored key at start: refused quietly.
    ASSERT_TRUE(s.login().start_login());
    // The emptied key is the sign that the refusal has been handled, since a quiet refusal shows
    // nothing to wait for.
    ASSERT_TRUE(gui_test::pump_until([&] { return refused.key().empty(); }, 20000));
    // One more round of events, so that a box queued behind the clearing of the key would be
    // counted before the check for zero.
    gui_test::pump();
    EXPECT_EQ(boxes, 0);
    // Then a refused key login again: said so.
    refused.save_login_key("still-never-tied");
    // A new session, yet its refusal is no longer quiet: the flag belongs to login_machine as a
    // whole, not to one session.
    studio_session again({server.base(), ""}, refused);
    ASSERT_TRUE(again.login().start_login());
    ASSERT_TRUE(gui_test::pump_until([&] { return boxes == 1; }, 20000)) << server.log();
    EXPECT_EQ(text, "Failed to login, please try again");
    EXPECT_EQ(page.label(edit_page_ids::login_status), "Not logged in");
}

// A page for a wizard of one page.
class plain_page : public wizard_page {
public:
    // The base constructor is where the page meets its wizard; the builder lambda drops the
    // pointer that new returns.
    explicit plain_page(wizard* owner) : wizard_page(owner, "plain") {}
    void on_enter(bool) override {}
    void on_leave(bool) override {}
};

TEST_F(LoginDialogs, TheWizardStartsTheUpdateCheckThenTheLoginAndKeepsTheKey) {
    // Set up before the wizard is built, because the session keeps its login key in the
    // configuration that config_store reads back below.
    gui_test::temp_config config;
    // Needed only while the wizard is constructed, which is when the session takes its service
    // address. It is unset straight afterwards so that later tests do not pick up this server.
    setenv("TREVALON_SERVICE_URL", server.base().c_str(), 1);
    edit_page_stand_in page;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "wizard");
    auto* w = new wizard(frame, wxPoint(0, 0), wxSize(900, 500),
                         [](wizard* owner) { new plain_page(owner); });
    unsetenv("TREVALON_SERVICE_URL");
    studio_session* s = w->get_session();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->login().service_address(), server.base());
    frame->Show();
    w->show_first_page();
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_NONE) << "posted, not sent";
    ASSERT_TRUE(gui_test::pump_until(
        [&] { return page.label(edit_page_ids::login_status) == "Not logged in"; }, 20000))
        << server.log();
    EXPECT_EQ(s->login().login_state(), LOGIN_STATE_TOKEN);
    const std::string token = s->login().authenticity_token();
    EXPECT_FALSE(token.empty());
    // The token fetched from the server is also what is stored as the login key, so the two must
    // be equal.
    EXPECT_EQ(config_store().login_key().ToStdString(wxConvUTF8), token);
    std::istringstream requests(server.request("GET", "/_inspect?format=text"));
    std::vector<std::string> paths;
    for (std::string line; std::getline(requests, line);) {
        // Keeps what follows the first "=": a line ending in ".path=/info" gives "/info". Other
        // lines of the listing are skipped.
        if (line.find(".path=") != std::string::npos)
            paths.push_back(line.substr(line.find('=') + 1));
    }
    // Compares order and number: first the update check, then the request for a token. A third
    // request, such as a login attempt, would fail here.
    EXPECT_EQ(paths, (std::vector<std::string>{"/info", "/session/new.txt"}));
    // Deleting the frame destroys its child windows, the wizard among them, so w and s must not be
    // used after this.
    delete frame;
}

} // namespace

namespace {

// The real wizard: the edit page's Login button and Help link reach the
// session, and its status text and button follow the login.
TEST(EditPageLogin, LoginButtonAndHelpLinkOfTheRealEditPage) {
    // A plain TEST without the fixture, so it starts a server of its own and checks that it runs.
    local_community_server server;
    ASSERT_TRUE(server.running());
    gui_test::temp_config config;
    setenv("TREVALON_SERVICE_URL", server.base().c_str(), 1);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "wizard");
    auto* w = new wizard(frame, wxPoint(0, 0), wxSize(900, 500), wizard::kind_three_pages);
    unsetenv("TREVALON_SERVICE_URL");
    studio_session* s = w->get_session();
    std::vector<std::string> opened;
    // Installed before anything is clicked, so that the address opened by the Help link ends up in
    // the list.
    s->dialog()->set_browser_opener([&](const std::string& a) { opened.push_back(a); });
    frame->Show();
    w->show_first_page();
    auto* status = w->FindWindow(edit_page_ids::login_status);
    auto* button = wxDynamicCast(w->FindWindow(edit_page_ids::login_button), wxButton);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(gui_test::pump_until([&] { return status->GetLabel() == "Not logged in"; }, 20000))
        << server.log();

    {
        gui_test::modal_answer answer([&](wxDialog* shown) {
            auto* ask = dynamic_cast<wxCustomLoginDialog*>(shown);
            ASSERT_NE(ask, nullptr);
            ask->login_field()->SetValue("rider@example.org");
            ask->password_field()->SetValue("s3cret");
            gui_test::click(ask->ok_button());
        });
        // Presses the real button, so the page's own wiring to the session is tested too;
        // LoginFromTheEditPageAndLogout calls the session directly.
        gui_test::click(button);
        // The checks inside the callback prove nothing if no dialog came up, so the number shown
        // is checked as well.
        EXPECT_EQ(answer.shown(), 1);
    }
    ASSERT_TRUE(gui_test::pump_until([&] { return s->is_logged_in(); }, 20000)) << server.log();
    EXPECT_EQ(status->GetLabel(), "rider");
    EXPECT_EQ(button->GetLabel(), "Logout");
    EXPECT_TRUE(w->FindWindow(edit_page_ids::community_share)->IsEnabled());

    // Help, agreed: logged out with the key kept, the browser at the settings.
    {
        gui_test::modal_answer answer([&](wxDialog* shown) {
            // 5100 is the login dialog's OK button, as LoginDialogWindow checks. The confirmation
            // uses that same dialog, so the button is found by this number and not by wxID_OK.
            gui_test::click(wxDynamicCast(shown->FindWindow(5100), wxButton));
        });
        auto* help = w->FindWindow(edit_page_ids::facebook_connect);
        ASSERT_NE(help, nullptr);
        // The event carries "help:social-media", which is not a web address: the handler has to
        // recognise it and ask for the confirmation. The browser gets the server's /networks page
        // instead.
        wxHyperlinkEvent event(help, help->GetId(), "help:social-media");
        help->HandleWindowEvent(event);
        EXPECT_EQ(answer.shown(), 1);
    }
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], server.base() + "/networks");
    ASSERT_TRUE(gui_test::pump_until([&] { return status->GetLabel() == "Not logged in"; }, 20000));
    // Unlike the Logout button, which clears the stored key, this way out leaves it in the
    // configuration.
    EXPECT_FALSE(config_store().login_key().empty());
    delete frame;
}

} // namespace
