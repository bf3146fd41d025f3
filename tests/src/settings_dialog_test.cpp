// The camera settings dialog on a camera card in a temporary folder: the
// controls after reading, presets greying the value controls, sliders and
// number fields following each other, Save, Cancel and an unplugged camera.
#include "camera_gui.h"
#include "settings_dialog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

namespace fs = std::filesystem;

namespace {

// A missing window and a window of another class both come back null here, and the failure is
// recorded with the id. The null is still returned, so the id in the message tells which lookup
// went wrong before a caller uses the pointer.
template <class T> T* control(wxWindow* d, int id) {
    T* c = wxDynamicCast(d->FindWindow(id), T);
    EXPECT_NE(c, nullptr) << id;
    return c;
}

// SetSelection sends no event in wxWidgets, so the choice event is built by hand.
// HandleWindowEvent runs the handlers before it returns, so a test can read the other controls on
// the next line.
void choose(wxWindow* d, int id, int index) {
    wxChoice* c = control<wxChoice>(d, id);
    c->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, id);
    e.SetInt(index);
    e.SetEventObject(c);
    c->HandleWindowEvent(e);
}

// The control gets the value before the event goes out, so a handler sees the same number whether
// it reads the slider or the event.
void move_slider(wxWindow* d, int id, int value) {
    wxSlider* s = control<wxSlider>(d, id);
    s->SetValue(value);
    wxCommandEvent e(wxEVT_SLIDER, id);
    e.SetInt(value);
    e.SetEventObject(s);
    s->HandleWindowEvent(e);
}

// SetValue on a wxSpinCtrl sends no wxEVT_SPINCTRL, hence the event by hand. The number goes in
// through SetInt because that is the field wxSpinEvent's GetPosition reads.
void type_number(wxWindow* d, int id, int value) {
    wxSpinCtrl* f = control<wxSpinCtrl>(d, id);
    f->SetValue(value);
    wxSpinEvent e(wxEVT_SPINCTRL, id);
    e.SetInt(value);
    e.SetEventObject(f);
    f->HandleWindowEvent(e);
}

void press(wxWindow* d, int id) {
    gui_test::click(control<wxButton>(d, id));
}

// The controls that are enabled or greyed together with the preset. The microphone pair and the
// track logging box are not among them. values_enabled compares with a literal 9, so another id
// here needs that number changed too.
const int value_controls[] = {
    settings_dialog::id_metering,          settings_dialog::id_saturation,
    settings_dialog::id_sharpness,         settings_dialog::id_brightness_field,
    settings_dialog::id_brightness_slider, settings_dialog::id_contrast_field,
    settings_dialog::id_contrast_slider,   settings_dialog::id_exposure_field,
    settings_dialog::id_exposure_slider,
};

// Counts instead of looking at one control, so that a half-greyed dialog is caught: with 4 of 9
// enabled the expectation fails with the count and the result is false.
bool values_enabled(wxWindow* d) {
    int enabled = 0;
    for (int id : value_controls)
        enabled += d->FindWindow(id)->IsEnabled() ? 1 : 0;
    EXPECT_TRUE(enabled == 0 || enabled == 9) << enabled << " of the nine enabled";
    return enabled == 9;
}

class SettingsDialogTest : public testing::Test {
protected:
    // No settings file is written here. Each test that needs one writes it before calling show,
    // and ShowResults counts on the folder starting without it.
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "settings", wxDefaultPosition, wxSize(900, 500));
        frame_->Show();
        dialog_ = new settings_dialog(frame_);
        settings_ = card_.file("settings.txt");
    }
    // Destroy on a frame only queues the deletion, and the pump lets it happen. The dialog is a
    // child of the frame and goes with it, while the temporary folder, a member of the fixture,
    // still exists.
    void TearDown() override {
        frame_->Destroy();
        gui_test::pump();
    }

    gui_test::temp_config config_;
    gui_test::temp_folder card_;
    std::string settings_;
    // Both windows belong to wxWidgets once created, so these pointers are never deleted by the
    // fixture.
    wxFrame* frame_ = nullptr;
    settings_dialog* dialog_ = nullptr;
};

} // namespace

TEST_F(SettingsDialogTest, ControlsAndTheirLook) {
    EXPECT_EQ(dialog_->GetTitle(), "Trevalon Studio");
    EXPECT_EQ(dialog_->GetName(), "dialog");
    EXPECT_FALSE(dialog_->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(dialog_->HasFlag(wxSYSTEM_MENU));
    // The same grey, 29 in each channel, is what unlike_background measures against, so a new
    // background colour has to be changed in both places.
    EXPECT_EQ(dialog_->GetBackgroundColour(), wxColour(29, 29, 29));
    EXPECT_EQ(control<wxSpinCtrl>(dialog_, settings_dialog::id_mic_field)->GetName(), "wxSpinCtrl");
    EXPECT_EQ(control<wxCheckBox>(dialog_, settings_dialog::id_track_logging)->GetName(), "check");
    struct range {
        int field, slider, min, max, initial;
    };
    // Each row gives a field, its slider and the one range both must have, so the two cannot drift
    // apart. The last row, for example, wants -4 to 4 starting at 0 from 10056 and from 10057. The
    // dialog has not been shown yet, so these are the values it is built with.
    for (const range& r : {range{10038, 10039, 0, 100, 0}, range{10050, 10051, 1, 64, 16},
                           range{10053, 10054, 1, 64, 16}, range{10056, 10057, -4, 4, 0}}) {
        wxSpinCtrl* f = control<wxSpinCtrl>(dialog_, r.field);
        wxSlider* s = control<wxSlider>(dialog_, r.slider);
        EXPECT_EQ(f->GetMin(), r.min);
        EXPECT_EQ(f->GetMax(), r.max);
        EXPECT_EQ(f->GetValue(), r.initial);
        EXPECT_EQ(s->GetMin(), r.min);
        EXPECT_EQ(s->GetMax(), r.max);
        EXPECT_EQ(s->GetValue(), r.initial);
        EXPECT_EQ(s->GetSize().x, 250);
    }
    EXPECT_EQ(control<wxChoice>(dialog_, settings_dialog::id_presets)->GetString(0),
              "Everyday outdoor");
    EXPECT_EQ(control<wxChoice>(dialog_, settings_dialog::id_metering)->GetString(1), "Center");
    wxWindow* title = dialog_->FindWindow(settings_dialog::id_title);
    // An assertion rather than an expectation, because the next lines use the pointer.
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetForegroundColour(), wxColour(231, 107, 7));
    EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(dialog_->FindWindow(settings_dialog::id_mic_label)->GetForegroundColour(),
              wxColour(151, 151, 151));
}

// The readings are collected in order and compared once show has returned: 13, 22, 1, 40 come from
// the file, 12 and 24 after choosing Snow, 20 and -1 after choosing the first user preset.
TEST_F(SettingsDialogTest, FixedPresetGreysTheControlsAndShowsTheFilesValues) {
    camera_gui::write_file(settings_, camera_gui::settings_text("1"));
    std::vector<int> seen;
    camera_gui::box_script boxes;
    // The script is filled before show is called, because show returns only after the dialog has
    // closed. The function runs in between, with the dialog open.
    boxes.add("", [&](wxDialog* d) {
        wxChoice* presets = control<wxChoice>(d, settings_dialog::id_presets);
        // Three fixed presets take the indices 0 to 2 and the two user presets follow at 3 and 4,
        // so choosing 3 further down is what unlocks the value controls.
        EXPECT_EQ(presets->GetCount(), 5u);
        EXPECT_EQ(presets->GetString(3), "User Settings 1");
        EXPECT_EQ(presets->GetString(4), "User Settings 2");
        EXPECT_EQ(presets->GetSelection(), 1); // Cloudy
        EXPECT_FALSE(values_enabled(d));
        // The file's own lines, not the preset's values.
        seen.push_back(control<wxSlider>(d, settings_dialog::id_contrast_slider)->GetValue());
        seen.push_back(control<wxSpinCtrl>(d, settings_dialog::id_brightness_field)->GetValue());
        seen.push_back(control<wxChoice>(d, settings_dialog::id_metering)->GetSelection());
        seen.push_back(control<wxSpinCtrl>(d, settings_dialog::id_mic_field)->GetValue());

        choose(d, settings_dialog::id_presets, 2); // Snow: its values, still greyed
        EXPECT_FALSE(values_enabled(d));
        seen.push_back(control<wxSlider>(d, settings_dialog::id_contrast_slider)->GetValue());
        seen.push_back(control<wxSpinCtrl>(d, settings_dialog::id_brightness_field)->GetValue());
        choose(d, settings_dialog::id_presets, 3); // a user preset: editable
        EXPECT_TRUE(values_enabled(d));
        seen.push_back(control<wxSlider>(d, settings_dialog::id_contrast_slider)->GetValue());
        seen.push_back(control<wxSpinCtrl>(d, settings_dialog::id_exposure_field)->GetValue());
        press(d, settings_dialog::id_cancel);
    });
    const std::string before = camera_gui::read_file(settings_);
    // The result is true after Cancel as well, so it does not tell whether anything was saved.
    EXPECT_TRUE(dialog_->show(card_.path()));
    EXPECT_TRUE(boxes.finished());
    EXPECT_EQ(seen, (std::vector<int>{13, 22, 1, 40, 12, 24, 20, -1}));
    EXPECT_EQ(camera_gui::read_file(settings_), before); // Cancel writes nothing
}

// The file starts on preset 3, the first user preset, because the value controls can be changed
// only there. One control of each pair is moved and the other one is read.
TEST_F(SettingsDialogTest, SliderAndFieldFollowEachOtherAndSaveWritesThem) {
    camera_gui::write_file(settings_, camera_gui::settings_text("3"));
    camera_gui::box_script boxes;
    boxes.add("", [&](wxDialog* d) {
        EXPECT_TRUE(values_enabled(d));
        move_slider(d, settings_dialog::id_brightness_slider, 30);
        EXPECT_EQ(control<wxSpinCtrl>(d, settings_dialog::id_brightness_field)->GetValue(), 30);
        type_number(d, settings_dialog::id_mic_field, 50);
        EXPECT_EQ(control<wxSlider>(d, settings_dialog::id_mic_slider)->GetValue(), 50);
        type_number(d, settings_dialog::id_exposure_field, -3);
        EXPECT_EQ(control<wxSlider>(d, settings_dialog::id_exposure_slider)->GetValue(), -3);
        choose(d, settings_dialog::id_saturation, 2);
        gui_test::toggle(control<wxCheckBox>(d, settings_dialog::id_track_logging), true);
        // The message for the ticked box comes, then Save.
        d->CallAfter([d] { press(d, settings_dialog::id_save); });
    });
    // Ticking track logging raises this message while the settings dialog is still open. The
    // finished check below proves that it really came.
    boxes.add("You have now enabled real time, per second GPS and KML track logging", wxID_OK);
    EXPECT_TRUE(dialog_->show(card_.path()));
    EXPECT_TRUE(boxes.finished());
    // The line ends are part of the search, so "Exposure = -3" cannot match a longer number.
    // Config3 repeats the contrast 20, the new brightness 30 and the new exposure -3, so a save
    // updates the user preset's own line besides the current values. Config4 must keep its own
    // numbers.
    const std::string saved = camera_gui::read_file(settings_);
    for (const char* line :
         {"Brightness = 30\r\n", "Input_Level = 50\r\n", "Exposure = -3\r\n", "Saturation = 2\r\n",
          "Track_Logging = 1\r\n", "Cur_Config = 3\r\n", "Contrast = 20\r\n",
          "Config3 = .USr,20,30,0,2,-3,2\r\n", "Config4 = .USr,10,10,2,0,4,2\r\n",
          "Firmware = 7.20\r\n", "Num_Configs = 5\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
}

// Unplugging is played by renaming the settings file inside the folder. The first half brings it
// back before the second attempt, the second half leaves it away.
TEST_F(SettingsDialogTest, UnpluggedCameraAsksBeforeGivingUp) {
    camera_gui::write_file(settings_, camera_gui::settings_text("3"));
    const std::string before = camera_gui::read_file(settings_);
    {
        // The inner block ends this script before the one for the second half is made.
        camera_gui::box_script boxes;
        boxes.add("", [&](wxDialog* d) {
            // The file has to vanish after the dialog has read it and before Save. Earlier, show
            // would report a communication error and open no dialog.
            fs::rename(settings_, card_.file("away.txt")); // the card is gone
            move_slider(d, settings_dialog::id_contrast_slider, 40);
            press(d, settings_dialog::id_save);
        });
        // This Yes is given while the file is still away, so the save fails again and the question
        // has to come a second time.
        boxes.add("Problem saving settings, make sure camera is connected and try again?",
                  wxID_YES);
        // A function instead of a plain wxID_YES, because the file must be back before the button
        // is pressed.
        boxes.add("Problem saving settings", [&](wxDialog* d) {
            // Plugged in again: Yes saves.
            fs::rename(card_.file("away.txt"), settings_);
            gui_test::click(wxDynamicCast(d->FindWindow(wxID_YES), wxButton));
        });
        EXPECT_TRUE(dialog_->show(card_.path()));
        EXPECT_TRUE(boxes.finished());
        // The 40 was set before the first failure, so finding it shows that the changed value
        // survives failed attempts.
        EXPECT_NE(camera_gui::read_file(settings_).find("Contrast = 40\r\n"), std::string::npos);
    }

    // Unplugged for good: No closes the dialog without writing.
    camera_gui::write_file(settings_, before);
    camera_gui::box_script again;
    again.add("", [&](wxDialog* d) {
        fs::rename(settings_, card_.file("away.txt"));
        // 41 differs from the 40 saved in the first half and from the contrast in the restored
        // text, so an unwanted write would show in the last comparison.
        move_slider(d, settings_dialog::id_contrast_slider, 41);
        press(d, settings_dialog::id_save);
    });
    again.add("Problem saving settings", wxID_NO);
    EXPECT_TRUE(dialog_->show(card_.path()));
    EXPECT_TRUE(again.finished());
    // Two things could go wrong after No: a new settings file at the old place, or a changed one
    // under the other name. Each has its own check.
    EXPECT_FALSE(fs::exists(settings_));
    EXPECT_EQ(camera_gui::read_file(card_.file("away.txt")), before);
}

// Each block expects exactly one message box and no dialog. A missing and an unreadable file give
// false, firmware that is too old gives true.
TEST_F(SettingsDialogTest, ShowResults) {
    // No settings file: the camera counts as gone.
    {
        camera_gui::box_script boxes;
        boxes.add("Error communicating with your trevalon VX-CAM.  Please ensure", wxID_OK);
        EXPECT_FALSE(dialog_->show(card_.path()));
        EXPECT_TRUE(boxes.finished());
    }
    // Firmware too old: the message and no dialog, the camera stays.
    camera_gui::write_file(settings_, camera_gui::settings_text("0", "7.10"));
    {
        camera_gui::box_script boxes;
        boxes.add("To adjust the video settings of your camera requires a newer version of "
                  "firmware on your trevalon VX-CAM.  Please visit ",
                  wxID_OK);
        EXPECT_TRUE(dialog_->show(card_.path()));
        EXPECT_TRUE(boxes.finished());
    }
    // A settings file that cannot be read.
    fs::remove(settings_);
    // A folder under the file's name exists but cannot be read as a file, which sets this case
    // apart from the missing file above. The file has to be removed first, since create_directory
    // does not replace it.
    fs::create_directory(settings_);
    {
        camera_gui::box_script boxes;
        boxes.add("Your camera has an invalid configuration file.", wxID_OK);
        EXPECT_FALSE(dialog_->show(card_.path()));
        EXPECT_TRUE(boxes.finished());
    }
    EXPECT_NE(settings_dialog::firmware_message("https://example.org/fw")
                  .find("Please visit https://example.org/fw and follow the instructions"),
              std::string::npos);
}

namespace {

// How many pixels of the area differ clearly from the dialog's background.
int unlike_background(const wxImage& shot, const wxRect& area) {
    int n = 0;
    // GetBottom and GetRight name the last pixel inside the area, hence the + 1, and the area is
    // clipped to the picture. The three channel differences are added up: grey 37 gives 3 x 8 = 24
    // and does not count, grey 38 gives 27 and does.
    for (int y = std::max(area.y, 0); y < std::min(area.GetBottom() + 1, shot.GetHeight()); ++y)
        for (int x = std::max(area.x, 0); x < std::min(area.GetRight() + 1, shot.GetWidth()); ++x)
            n += std::abs(shot.GetRed(x, y) - 29) + std::abs(shot.GetGreen(x, y) - 29) +
                             std::abs(shot.GetBlue(x, y) - 29) >
                         24
                     ? 1
                     : 0;
    return n;
}

} // namespace

// With a fixed preset the brightness, contrast and exposure sliders are
// disabled: still drawn (greyed) on the dark background, and all four
// sliders stand in one column of one grid.
TEST_F(SettingsDialogTest, DisabledSlidersStayVisibleAndTheFourShareAColumn) {
    camera_gui::write_file(settings_, camera_gui::settings_text("0")); // a fixed preset
    const int sliders[] = {settings_dialog::id_mic_slider, settings_dialog::id_brightness_slider,
                           settings_dialog::id_contrast_slider,
                           settings_dialog::id_exposure_slider};
    // Without this flag the test would pass if the dialog never opened, since the checks sit
    // inside the function.
    bool looked = false;
    gui_test::modal_answer answer([&](wxDialog* d) {
        looked = true;
        EXPECT_FALSE(values_enabled(d));
        const wxImage shot = gui_test::capture(d).ConvertToImage();
        gui_test::save_capture(wxBitmap(shot), "camera-settings-fixed-preset");
        const wxRect first = control<wxSlider>(d, sliders[0])->GetRect();
        for (int id : sliders) {
            wxSlider* s = control<wxSlider>(d, id);
            // GetRect is relative to the slider's parent, so it fits the picture of the dialog
            // only while the sliders are its direct children. A slider 250 wide needs more than
            // 125 differing pixels.
            const wxRect r = s->GetRect();
            EXPECT_EQ(r.x, first.x) << id;
            EXPECT_EQ(r.width, first.width) << id;
            // The trough and the knob are there to see, enabled or not.
            EXPECT_GT(unlike_background(shot, r), r.width / 2)
                << id << (s->IsEnabled() ? " enabled" : " disabled");
        }
        d->EndModal(wxID_CANCEL);
    });
    EXPECT_TRUE(dialog_->show(card_.path()));
    EXPECT_TRUE(looked);
}
