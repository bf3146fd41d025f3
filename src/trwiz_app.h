// The application object and the one main frame.
//
// trwiz_app starts the libraries every part of the program relies on (HTTP
// transfers, the foundation library, the font renderer, image decoding),
// creates the main frame and runs the main loop behind the foundation
// library's run gate. trwiz_frame is the fixed 900 x 500 window that holds
// the wizard.
//
// Threading: GUI thread only. Ownership: the toolkit owns the application
// object and the frame (a top-level window); the frame owns the wizard.
#pragma once

#include <wx/app.h>
#include <wx/frame.h>

class wizard;

class trwiz_app : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    using font_renderer_init = int (*)();

    // Start-up steps 2 to 5: HTTP library, foundation library, font
    // renderer, image decoders. A font renderer that does not start ends the
    // process (code 3 from src/trwiz_app).
    static void start_libraries(font_renderer_init init_fonts);

    // The exit step's own part: joins every worker thread still registered
    // with the foundation library, then closes the font renderer.
    static void stop_libraries();

    // The toolkit's dark variant, so the standard controls (buttons, fields,
    // check boxes) sit in the house style.
    static void apply_house_theme();
    // GTK 3 opens OpenGL (Mesa, with LLVM for its software renderer) while
    // it opens the display, only to know which visuals suit GL; the studio
    // draws nothing with GL, and loading those libraries was a sixth of its
    // start. Called before the toolkit starts: turns that off through GDK_GL
    // unless the user's environment sets GDK_GL itself. OnInit takes the
    // variable out again, so the programs the studio starts (the player, the
    // browser, the package installer) do not inherit it.
    static void skip_toolkit_gl();

private:
    wxFrame* frame_ = nullptr; // not owned: the toolkit destroys top-level windows
};

class trwiz_frame : public wxFrame {
public:
    // Frame styles: caption, system menu, minimise and close box, clip
    // children; no resize border, no maximise box.
    static constexpr long frame_style =
        wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN;

    // The argument count and vector are accepted and ignored: the program has
    // no command-line options.
    trwiz_frame(int argc, wxChar** argv, const wxString& title, const wxPoint& pos,
                const wxSize& client_size);

    wizard* get_wizard() const { return wizard_; }

private:
    wizard* wizard_ = nullptr;
};
