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

namespace {

wxButton* button_of(wxDialog* d, int id) {
    return wxDynamicCast(d->FindWindow(id), wxButton);
}

// Closes the dialog the way the window manager's close box does.
void close_box(wxDialog* d) {
    wxCloseEvent event(wxEVT_CLOSE_WINDOW, d->GetId());
    event.SetEventObject(d);
    event.SetCanVeto(true);
    d->HandleWindowEvent(event);
}

} // namespace

TEST(MessageBox, ShowModalReturnsTheButtonPressed) {
    gui_test::temp_config config;
    struct answer_case {
        long style;
        int press; // a button id, or 0 for the close box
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
        EXPECT_EQ(answer.shown(), 1);
    }
}

TEST(MessageBox, ButtonsAndLayoutFollowTheStyle) {
    gui_test::temp_config config;
    wxCustomMessageDialog yes_no(nullptr, "Copy?", "Trevalon Studio", wxYES_NO);
    EXPECT_EQ(yes_no.GetName(), "dialog");
    EXPECT_EQ(yes_no.GetTitle(), "Trevalon Studio");
    EXPECT_EQ(yes_no.GetClientSize(), wxSize(400, 150));
    ASSERT_NE(button_of(&yes_no, wxID_YES), nullptr);
    ASSERT_NE(button_of(&yes_no, wxID_NO), nullptr);
    EXPECT_EQ(button_of(&yes_no, wxID_OK), nullptr);
    EXPECT_EQ(button_of(&yes_no, wxID_YES)->GetPosition(), wxPoint(10, 85));
    EXPECT_EQ(button_of(&yes_no, wxID_NO)->GetPosition(), wxPoint(310, 85));
    EXPECT_EQ(yes_no.GetEscapeId(), wxID_NO);
    EXPECT_EQ(yes_no.GetAffirmativeId(), wxID_YES);

    wxCustomMessageDialog ok(nullptr, "Done.");
    ASSERT_NE(button_of(&ok, wxID_OK), nullptr);
    EXPECT_EQ(button_of(&ok, wxID_YES), nullptr);
    EXPECT_EQ(button_of(&ok, wxID_OK)->GetPosition(), wxPoint(310, 85));
    // No key: no check box and no check box text.
    EXPECT_EQ(ok.FindWindow(wxCustomMessageDialog::check_box_id), nullptr);
    EXPECT_EQ(ok.check_box(), nullptr);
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
        for (bool ticked : {true, false, true, false, true}) {
            gui_test::toggle(check, ticked);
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
    wxTEST_DIALOG(
        result = wxCustomMessageDialog(nullptr, "Delete?", "Trevalon Studio", wxYES_NO).ShowModal(),
        gui_test::expect_modal<wxCustomMessageDialog>(wxID_NO));
    EXPECT_EQ(result, wxID_NO);
}

TEST(ProgressBox, UpdatePulseAndMessage) {
    wxCustomProgressDialog box("Trevalon Studio", "Copying files ...", 10);
    EXPECT_EQ(box.GetName(), "dialog");
    EXPECT_EQ(box.GetParent(), nullptr);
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
    box.pulse();
    box.Hide();
}

TEST(ProgressBox, CancelEndsAModalBoxWith5101) {
    wxCustomProgressDialog box("Trevalon Studio", "Downloading new firmware", 100, wxCANCEL);
    ASSERT_NE(box.FindWindow(wxID_CANCEL), nullptr);
    gui_test::modal_answer answer([&](wxDialog* d) {
        wxDynamicCast(d, wxCustomProgressDialog)->update(30);
        gui_test::click(wxDynamicCast(d->FindWindow(wxID_CANCEL), wxButton));
    });
    EXPECT_EQ(box.ShowModal(), 5101);
    EXPECT_TRUE(box.was_cancelled());
    EXPECT_EQ(box.gauge()->GetValue(), 30);
}

TEST(ProgressBox, ACallerCanEndItWithItsOwnCode) {
    wxCustomProgressDialog box("Trevalon Studio", "Downloading Trevalon Studio", 100, wxCANCEL);
    gui_test::modal_answer answer([&](wxDialog* d) { d->EndModal(5006); });
    EXPECT_EQ(box.ShowModal(), 5006);
    EXPECT_FALSE(box.was_cancelled());
}
