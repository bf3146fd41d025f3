// Helpers of the camera browsing tests: a camera card in a temporary folder,
// the message of one of the program's boxes, and a script of answers for the
// boxes a test expects, in order.
//
// Threading: GUI thread only.
#pragma once

#include "custom_message_dialog.h"
#include "gui_test.h"
#include "scoped_env.h"
#include "transparent_controls.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/msgdlg.h>
// After the message box it builds on:
#include <wx/generic/msgdlgg.h>

#include "test_movies.h"

namespace camera_gui {

inline void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text a box shows: the house message box's message, or the toolkit
// message box's.
inline std::string message_of(wxDialog* d) {
    if (auto* m = dynamic_cast<wxGenericMessageDialog*>(d))
        return m->GetMessage().utf8_string();
    for (wxWindow* child : d->GetChildren())
        if (auto* t = dynamic_cast<wxTransparentStaticText*>(child))
            return t->GetLabel().utf8_string();
    return std::string();
}

// Answers the boxes shown while it lives, in order: each step names a part
// of the message it expects and what to do (a button to press, or any
// action). Every box shown is logged; a box beyond the script, or one
// whose message does not match, fails the test and is closed.
class box_script {
public:
    struct step {
        std::string expect;
        int button = 0;                        // pressed when set
        std::function<void(wxDialog*)> action; // otherwise called
    };

    explicit box_script(std::vector<step> steps = {})
        : steps_(steps.begin(), steps.end()), hook_([this](wxDialog* d) { answer(d); }) {}

    void add(const std::string& expect, int button) { steps_.push_back({expect, button, {}}); }
    void add(const std::string& expect, std::function<void(wxDialog*)> action) {
        steps_.push_back({expect, 0, std::move(action)});
    }

    const std::vector<std::string>& shown() const { return shown_; }
    bool finished() const { return steps_.empty(); }

private:
    void answer(wxDialog* d) {
        // The toolkit's generic message box reports itself twice per show
        // (its own ShowModal and the dialog's); it is answered once.
        if (dynamic_cast<wxGenericMessageDialog*>(d)) {
            if (d == generic_answered_) {
                generic_answered_ = nullptr;
                return;
            }
            generic_answered_ = d;
        }
        const std::string message = message_of(d);
        shown_.push_back(message);
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected box: " << message;
            d->EndModal(wxID_CANCEL);
            return;
        }
        step s = steps_.front();
        steps_.pop_front();
        EXPECT_NE(message.find(s.expect), std::string::npos)
            << "expected \"" << s.expect << "\", shown \"" << message << "\"";
        if (s.action) {
            s.action(d);
        } else if (auto* b = dynamic_cast<wxButton*>(d->FindWindow(s.button))) {
            gui_test::click(b);
        } else {
            d->EndModal(s.button);
        }
    }

    std::deque<step> steps_;
    std::vector<std::string> shown_;
    wxDialog* generic_answered_ = nullptr;
    gui_test::modal_answer hook_;
};

using ::scoped_env;

// A settings file as firmware 7.20 writes it.
inline std::string settings_text(const std::string& cur_config = "0",
                                 const std::string& firmware = "7.20") {
    return "Firmware = " + firmware +
           "\r\n"
           "Track_Logging = 0\r\n"
           "Num_Configs = 5\r\n"
           "Cur_Config = " +
           cur_config +
           "\r\n"
           "Config0 = .daY,13,22,1,1,2,0\r\n"
           "Config1 = .CLd,16,8,0,1,1,0\r\n"
           "Config2 = .Sno,12,24,2,1,3,0\r\n"
           "Config3 = .USr,20,30,0,2,-1,1\r\n"
           "Config4 = .USr,10,10,2,0,4,2\r\n"
           "Backlight = 1\r\n"
           "Input_Level = 40\r\n"
           "Sharpness = 1\r\n"
           "Brightness = 22\r\n"
           "Exposure = 2\r\n"
           "Contrast = 13\r\n"
           "Saturation = 0\r\n";
}

} // namespace camera_gui
