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
