// The house message box and progress box: what they return, what the
// "Don't show this message again" box writes, and the progress operations.
#include "config_store.h"
#include "custom_message_dialog.h"
#include "custom_progress_dialog.h"
#include "gui_test.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

namespace {

// Gives null both when no child has the id and when the child is not a button, so the tests also
// use it to show that a button is absent.
wxButton* button_of(wxDialog* d, int id) {
    return wxDynamicCast(d->FindWindow(id), wxButton);
}

// Closes the dialog the way the window manager's close box does.
void close_box(wxDialog* d) {
    wxCloseEvent event(wxEVT_CLOSE_WINDOW, d->GetId());
    event.SetEventObject(d);
    // The event is marked as one that may be vetoed, as when a user closes the window; a forced
    // close would leave the dialog no choice. HandleWindowEvent runs the handler at once, so the
    // dialog has reacted when this returns.
    event.SetCanVeto(true);
    d->HandleWindowEvent(event);
}

} // namespace

TEST(MessageBox, ShowModalReturnsTheButtonPressed) {
    gui_test::temp_config config;
    struct answer_case {
        long style;
        int press; // a button id, or 0 for the close box
        // Written as numbers, not as wxID names, so the test fixes the very values callers
        // receive: 5100 is OK, 5101 cancel, 5103 yes and 5104 no. The close box gives 5101 even on
        // a yes/no question, so callers can tell it from a plain no.
        int expected;
    };
    const answer_case cases[] = {
        {wxYES_NO, wxID_YES, 5103},
        {wxYES_NO, wxID_NO, 5104},
        {wxYES_NO, 0, 5101},
        {wxYES, wxID_YES, 5103},
        {wxDEFAULT_DIALOG_STYLE, wxID_OK, 5100},
        {wxDEFAULT_DIALOG_STYLE, 0, 5101},
        {wxOK, wxID_OK, 5100},
    };
    for (const answer_case& c : cases) {
        // Has to exist before ShowModal, which does not return until the box is ended. The lambda
        // receives the open dialog and ends it from inside that call.
        gui_test::modal_answer answer([&](wxDialog* d) {
            if (c.press == 0) {
                close_box(d);
            } else {
                wxButton* b = button_of(d, c.press);
                ASSERT_NE(b, nullptr) << c.press;
                gui_test::click(b);
            }
        });
        wxCustomMessageDialog box(nullptr, "Question?", "Trevalon Studio", c.style);
        EXPECT_EQ(box.ShowModal(), c.expected) << "style " << c.style << " press " << c.press;
        // Exactly one dialog was answered, so the result really belongs to this box and no second
        // one was opened on the way.
        EXPECT_EQ(answer.shown(), 1);
    }
}

TEST(MessageBox, ButtonsAndLayoutFollowTheStyle) {
    gui_test::temp_config config;
    wxCustomMessageDialog yes_no(nullptr, "Copy?", "Trevalon Studio", wxYES_NO);
    EXPECT_EQ(yes_no.GetName(), "dialog");
    EXPECT_EQ(yes_no.GetTitle(), "Trevalon Studio");
    // The size for a short message. The test of long messages below starts from these numbers: the
    // width must stay at 400 and the height must exceed 150.
    EXPECT_EQ(yes_no.GetClientSize(), wxSize(400, 150));
    ASSERT_NE(button_of(&yes_no, wxID_YES), nullptr);
    ASSERT_NE(button_of(&yes_no, wxID_NO), nullptr);
    EXPECT_EQ(button_of(&yes_no, wxID_OK), nullptr);
    EXPECT_EQ(button_of(&yes_no, wxID_YES)->GetPosition(), wxPoint(10, 85));
    EXPECT_EQ(button_of(&yes_no, wxID_NO)->GetPosition(), wxPoint(310, 85));
    // The Escape key stands for No here, while the close box returns cancel, as the test before
    // this one shows.
    EXPECT_EQ(yes_no.GetEscapeId(), wxID_NO);
    EXPECT_EQ(yes_no.GetAffirmativeId(), wxID_YES);

    // Without a title, style or key the box falls back on a single OK button, in the place where
    // the other box has its No button.
    wxCustomMessageDialog ok(nullptr, "Done.");
    ASSERT_NE(button_of(&ok, wxID_OK), nullptr);
    EXPECT_EQ(button_of(&ok, wxID_YES), nullptr);
    EXPECT_EQ(button_of(&ok, wxID_OK)->GetPosition(), wxPoint(310, 85));
    // No key: no check box and no check box text.
    EXPECT_EQ(ok.FindWindow(wxCustomMessageDialog::check_box_id), nullptr);
    EXPECT_EQ(ok.check_box(), nullptr);
    // Counting the children would also reveal a leftover label, which has no id to search for.
    EXPECT_EQ(ok.GetChildren().GetCount(), 2u); // the message and the button
}

TEST(MessageBox, TheCheckBoxWritesItsKeyAtOnceOnEveryClick) {
    gui_test::temp_config config;
    const char* key = config_keys::copy_to_camera;
    std::vector<wxString> seen;
    gui_test::modal_answer answer([&](wxDialog* d) {
        auto* check = wxDynamicCast(d->FindWindow(wxCustomMessageDialog::check_box_id), wxCheckBox);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->GetName(), "check");
        EXPECT_FALSE(check->GetValue());
        // The box starts unticked, so the first click has to tick it. The alternating values show
        // that unticking writes "false" rather than leaving the key alone, and the run ends on
        // true so that the check after closing has a definite value to find.
        for (bool ticked : {true, false, true, false, true}) {
            gui_test::toggle(check, ticked);
            // A new config_store is made for each read, so the value comes from what was stored
            // and not from an object kept since an earlier click.
            seen.push_back(config_store().read(key)); // on disk before the box closes
        }
        close_box(d);
    });
    wxCustomMessageDialog box(nullptr, "Would you like to copy the trevalon wizard to your camera?",
                              "Trevalon Studio", wxYES_NO, wxDefaultPosition, key);
    EXPECT_EQ(box.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(seen, (std::vector<wxString>{"true", "false", "true", "false", "true"}));
    // Closing with the close box keeps the last value written.
    EXPECT_EQ(config_store().read(key), "true");
}

TEST(MessageBox, CallersCanAnswerItThroughTheToolkitsTestHook) {
    gui_test::temp_config config;
    int result = 0;
    // The hook answers in place of a user for this one statement. It works only as long as
    // ShowModal offers the dialog to the toolkit's modal hook before it starts a loop of its own.
    wxTEST_DIALOG(
        result = wxCustomMessageDialog(nullptr, "Delete?", "Trevalon Studio", wxYES_NO).ShowModal(),
        gui_test::expect_modal<wxCustomMessageDialog>(wxID_NO));
    EXPECT_EQ(result, wxID_NO);
}

TEST(ProgressBox, UpdatePulseAndMessage) {
    wxCustomProgressDialog box("Trevalon Studio", "Copying files ...", 10);
    EXPECT_EQ(box.GetName(), "dialog");
    EXPECT_EQ(box.GetParent(), nullptr);
    // With the default style there is neither a close box nor a Cancel button: the user has no
    // control to end it with, and the caller shows and hides it.
    EXPECT_FALSE(box.HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(box.GetClientSize(), wxSize(400, 150));
    EXPECT_EQ(box.gauge()->GetName(), "gauge");
    EXPECT_EQ(box.gauge()->GetRange(), 10);
    EXPECT_EQ(box.FindWindow(wxID_CANCEL), nullptr);
    box.Show();
    box.update(4);
    EXPECT_EQ(box.gauge()->GetValue(), 4);
    box.update(25); // beyond the range: held at the end
    EXPECT_EQ(box.gauge()->GetValue(), 10);
    box.set_message("Verifying...");
    EXPECT_EQ(box.message(), "Verifying...");
    // Nothing is compared after the pulse; the call only has to run through on a visible box.
    box.pulse();
    box.Hide();
}

TEST(ProgressBox, CancelEndsAModalBoxWith5101) {
    wxCustomProgressDialog box("Trevalon Studio", "Downloading new firmware", 100, wxCANCEL);
    ASSERT_NE(box.FindWindow(wxID_CANCEL), nullptr);
    gui_test::modal_answer answer([&](wxDialog* d) {
        // The value is set while the modal loop runs and read again after ShowModal has returned.
        // The box lives on the stack, so its gauge still exists then and must keep its 30.
        wxDynamicCast(d, wxCustomProgressDialog)->update(30);
        gui_test::click(wxDynamicCast(d->FindWindow(wxID_CANCEL), wxButton));
    });
    EXPECT_EQ(box.ShowModal(), 5101);
    EXPECT_TRUE(box.was_cancelled());
    EXPECT_EQ(box.gauge()->GetValue(), 30);
}

TEST(ProgressBox, ACallerCanEndItWithItsOwnCode) {
    wxCustomProgressDialog box("Trevalon Studio", "Downloading Trevalon Studio", 100, wxCANCEL);
    // Ending the box from code passes the caller's number through unchanged. It must not count as
    // a cancellation, even though this box has a Cancel button.
    gui_test::modal_answer answer([&](wxDialog* d) { d->EndModal(5006); });
    EXPECT_EQ(box.ShowModal(), 5006);
    EXPECT_FALSE(box.was_cancelled());
}

namespace {

// Every word of the message inside the text's client area, as the toolkit
// laid the text out on the screen.
void expect_every_word_visible(wxTextCtrl* text, const std::string& name) {
    const wxString value = text->GetValue();
    const wxSize room = text->GetClientSize();
    const int line_height = text->GetCharHeight();
    std::vector<long> positions;
    // Collects the position of each letter that starts the text or follows a space, then the last
    // letter. "ab cd" gives 0, 3 and 4. The text must not be empty, or the last position would be
    // -1.
    for (long i = 0; i < long(value.length()); ++i)
        if (i == 0 || value[size_t(i) - 1] == ' ')
            positions.push_back(i);                // each word's first letter
    positions.push_back(long(value.length()) - 1); // and the last letter
    for (long pos : positions) {
        const wxPoint at = text->PositionToCoords(pos);
        // The coordinates are relative to the text's client area, so a line scrolled out of view
        // lies above 0 or below the room. The full line height must fit, which also rejects a last
        // line cut off at the bottom.
        EXPECT_TRUE(at.x >= 0 && at.x < room.x && at.y >= 0 && at.y + line_height <= room.y)
            << name << ": letter " << pos << " at " << at.x << "," << at.y << " of " << room.x
            << "x" << room.y;
    }
}

} // namespace

// Long messages, as the studio shows them: the box keeps its width and grows
// in height until every word shows; an address longer than a line is broken;
// the text can be selected.
TEST(MessageBox, ALongMessageGrowsTheBoxUntilEveryWordShows) {
    gui_test::temp_config config;
    const std::string address =
        "https://www.trevalon.example/support/downloads/vx-cam/firmware-7.20-release/index.html";
    struct long_case {
        const char* name;
        std::string text;
        long style;
        const char* key;
        std::string wrapped; // a part that must be broken across lines
    } cases[] = {
        {"message-box-long-track-logging",
         "You have now enabled real time, per second GPS and KML track logging for your trevalon "
         "VX-CAM.  Please be careful to power off your camera BEFORE you remove the SD card or "
         "open the front cover, this will avoid SD card corruption.",
         wxOK, "", ""},
        {"message-box-long-firmware-installed",
         "New firmware has been downloaded to your camera, please power the camera OFF, then ON, "
         "at which point the camera will display \"UPGRADE\" on the LCD screen. After the update "
         "is complete please restart the camera and Trevalon Studio",
         wxOK, "", ""},
        {"message-box-long-firmware-too-old",
         "To adjust the video settings of your camera requires a newer version of firmware on "
         "your trevalon VX-CAM.  Please visit " +
             address + " and follow the instructions to update your camera.",
         wxOK, "", address},
        {"message-box-long-question-with-check",
         "You have now enabled real time, per second GPS and KML track logging for your trevalon "
         "VX-CAM.  Would you like to copy the trevalon wizard to your camera as well?",
         wxYES_NO, "/disabled_popups/copy-to-camera", ""},
    };
    for (const long_case& c : cases) {
        wxCustomMessageDialog box(nullptr, wxString::FromUTF8(c.text), "Trevalon Studio", c.style,
                                  wxDefaultPosition, c.key);
        const wxSize client = box.GetClientSize();
        EXPECT_EQ(client.x, 400) << c.name;
        EXPECT_GT(client.y, 150) << c.name << ": more than three lines";
        wxTextCtrl* text = box.message_text();
        ASSERT_NE(text, nullptr);
        // Top to bottom: the text, the check box, the buttons, all inside.
        const wxRect text_rect = text->GetRect();
        // Holds the lowest edge reached so far. With a check box it moves down to that box's
        // bottom, so the buttons are compared with whatever is directly above them.
        int below_text = text_rect.GetBottom();
        if (box.check_box()) {
            EXPECT_GT(box.check_box()->GetPosition().y, below_text) << c.name;
            below_text = box.check_box()->GetRect().GetBottom();
        }
        // Tries all three ids and skips those this box does not have. GetBottom is the last row
        // inside the rectangle, hence the comparison with client.y - 1: in a box 150 high the last
        // row is 149.
        for (int id : {wxID_OK, wxID_YES, wxID_NO}) {
            if (wxButton* b = button_of(&box, id)) {
                EXPECT_GT(b->GetPosition().y, below_text) << c.name;
                EXPECT_LE(b->GetRect().GetBottom(), client.y - 1) << c.name;
            }
        }
        // Shown without a modal loop, so the test can go on measuring while the box is open.
        box.Show();
        ASSERT_TRUE(gui_test::pump_until([&] { return box.IsShownOnScreen(); }));
        const wxImage shot = gui_test::capture(&box).ConvertToImage();
        gui_test::save_capture(wxBitmap(shot), c.name);
        expect_every_word_visible(text, c.name);
        if (!c.wrapped.empty()) {
            // Finds the address by its character position. Its length is counted in bytes, which
            // is the same number because the address is plain ASCII. If its last letter lies lower
            // than its first, it was broken across lines.
            const long first = long(wxString::FromUTF8(c.text).find(c.wrapped));
            const long last = first + long(c.wrapped.length()) - 1;
            EXPECT_GT(text->PositionToCoords(last).y, text->PositionToCoords(first).y)
                << c.name << ": the address is broken across lines";
        }
        // The last line is on the screen in the accent colour.
        const int last_y = text->PositionToCoords(text->GetLastPosition() - 1).y;
        bool accent = false;
        // The image shows the whole box, while last_y counts from the top of the text; the 10 is
        // the margin between them. Columns 10 to 389 leave the same margin on both sides of the
        // 400 pixels. One pixel close to the accent colour is enough, and both loops stop there.
        for (int y = 10 + last_y; y < 10 + last_y + text->GetCharHeight() && !accent; ++y)
            for (int x = 10; x < 390 && !accent; ++x)
                accent = std::abs(shot.GetRed(x, y) - 231) < 40 &&
                         std::abs(shot.GetGreen(x, y) - 107) < 40 &&
                         std::abs(shot.GetBlue(x, y) - 7) < 40;
        EXPECT_TRUE(accent) << c.name << ": the last line drawn";
        // Selectable, not editable: an address can be copied out.
        EXPECT_FALSE(text->IsEditable());
        if (!c.wrapped.empty()) {
            const long first = long(wxString::FromUTF8(c.text).find(c.wrapped));
            // The end of a selection is exclusive, so nothing is subtracted here, unlike for the
            // last letter above. The selected text must equal the address exactly: breaking it on
            // the screen may not put line feeds or spaces into what is copied.
            text->SetSelection(first, first + long(c.wrapped.length()));
            EXPECT_EQ(text->GetStringSelection().utf8_string(), c.wrapped);
        }
        box.Hide();
    }
}

TEST(MessageBox, LinesAreCountedAsTheBoxBreaksThem) {
    // Every letter 10 pixels wide: a 100-pixel line holds ten.
    auto measure = [](const wxString& s) { return int(s.length()) * 10; };
    struct lines_case {
        const char* text;
        int lines;
    } cases[] = {
        {"", 1},
        {"short", 1},
        {"0123456789", 1},
        {"0123456789 1", 2},
        {"one two three four", 2},             // "one two" / "three four"
        {"first\nsecond", 2},                  // line feeds are kept
        {"a\n\nb", 3},                         // so are empty lines
        {"0123456789abcdefghijklmnopqrst", 3}, // a long word is broken every ten letters
        {"see 0123456789abcdefghij now", 4},   // "see" / ten / ten / "now"
    };
    for (const lines_case& c : cases)
        EXPECT_EQ(wxCustomMessageDialog::count_lines(c.text, 100, measure), c.lines) << c.text;
}
