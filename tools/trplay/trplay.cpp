// trplay: the Trevalon Video Player, started by a double click on a
// thumbnail with the movie's path as its one argument. A window around the
// preview player: it plays the movie with sound, pauses (the buttons, or the
// space bar), seeks with the trim bar's position marker, and closes with the
// window (or Escape). A missing or unplayable movie gives a message saying
// so, on the screen and on standard error, and a non-zero exit status.
#include "custom_message_dialog.h"
#include "help_request.h"
#include "stop_signals.h"
#include "video_player.h"
#include "zuro.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr const char* k_title = "Trevalon Video Player";
// The window's picture width; the height follows the movie's shape.
constexpr int k_picture_width = 640;

class player_frame : public wxFrame {
public:
    explicit player_frame(const wxString& title)
        : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) {
        SetBackgroundColour(wxColour(29, 29, 29));
        // The player's size is set once the movie's shape is known.
        holder_ = new wxPanel(this);
        holder_->SetBackgroundColour(wxColour(29, 29, 29));
        player_ = new video_player(holder_, wxID_ANY, wxPoint(0, 0), wxSize(k_picture_width, 400));
        Bind(wxEVT_CHAR_HOOK, &player_frame::on_key, this);
    }

    bool open(const std::string& path) {
        if (!player_->open(path))
            return false;
        const player_engine& engine = player_->engine();
        const int w = std::max(1, engine.movie_width());
        const int h = std::max(1, engine.movie_height());
        const int picture_height = std::max(120, k_picture_width * h / w);
        // H - 3 - trunc(0.14 H) = picture height.
        int height = static_cast<int>((picture_height + 3) / 0.86);
        while (height - 3 - video_player::bar_height(height) < picture_height)
            ++height;
        player_->SetSize(0, 0, k_picture_width, height);
        SetClientSize(k_picture_width, height);
        holder_->SetSize(GetClientSize());
        player_->play();
        return true;
    }

    // Space and Escape reach the window only through a control in it with
    // the keyboard focus, and none has it by itself. The play and pause
    // buttons would not keep it: they take each other's place when pressed,
    // and a hidden button takes the focus away with it. The panel around the
    // player keeps it instead.
    void take_keys() {
        for (wxWindow* child : player_->GetChildren())
            if (dynamic_cast<wxButton*>(child))
                child->SetCanFocus(false);
        holder_->SetCanFocus(true);
        holder_->SetFocusIgnoringChildren();
    }

private:
    void on_key(wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_SPACE) {
            if (player_->paused())
                player_->play();
            else
                player_->pause();
        } else if (event.GetKeyCode() == WXK_ESCAPE) {
            Close();
        } else {
            event.Skip();
        }
    }

    wxPanel* holder_;
    video_player* player_;
};

} // namespace

class trplay_app : public wxApp {
public:
    bool OnInit() override {
        // Logging out, `kill` and Ctrl-C close the player as its close box
        // does.
        stop_signals::install([] { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; });
        zuro_init();
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        if (argc < 2 || wxString(argv[1]).empty())
            return fail("No movie was given to play.\nUsage: trplay MOVIE");
        const std::string path = wxString(argv[1]).utf8_string();
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return fail("The movie \"" + path + "\" does not exist.");
        auto* frame =
            new player_frame(wxFileName(wxString::FromUTF8(path)).GetFullName() + " - " + k_title);
        // The decode and display threads begin only once the run gate is
        // open, and the movie's first picture needs them.
        zuro_run();
        if (!frame->open(path)) {
            frame->Destroy();
            return fail("The movie \"" + path + "\" cannot be played.");
        }
        frame->Centre();
        frame->Show();
        frame->take_keys();
        SetTopWindow(frame);
        return true;
    }

    int OnExit() override {
        zuro_shutdown();
        return wxApp::OnExit();
    }

private:
    bool fail(const std::string& message) {
        std::fprintf(stderr, "trplay: %s\n", message.c_str());
        wxCustomMessageDialog box(nullptr, wxString::FromUTF8(message), k_title);
        box.ShowModal();
        zuro_shutdown();
        return false;
    }
};

wxIMPLEMENT_APP_NO_MAIN(trplay_app);

// A request for help is answered on the terminal, without a display: taken
// for a movie's name it gave a message box that "--help" does not exist.
int main(int argc, char** argv) {
    return run_unless_help(argc, argv,
                           "usage: trplay MOVIE\n"
                           "       trplay --help\n"
                           "\n"
                           "Plays MOVIE (a .trm or .mov recording) with sound in a window of its\n"
                           "own. Space pauses and resumes, the trim bar's marker seeks, Escape\n"
                           "closes. Exit status: 0 played, non-zero when the movie is missing or\n"
                           "cannot be played.\n");
}
