#include "trwiz_app.h"

#include "zuro.h"

#include <curl/curl.h>

bool trwiz_app::OnInit() {
    SetAppName("Trevalon Studio");
    curl_global_init(CURL_GLOBAL_ALL);
    zuro_init();
    auto* frame = new trwiz_frame(argc, argv, "Trevalon Studio", wxPoint(0, 0), wxSize(900, 500));
    SetTopWindow(frame);
    frame->Show();
    return true;
}

int trwiz_app::OnRun() {
    zuro_set_main(nullptr);
    zuro_run();
    return wxApp::OnRun();
}

int trwiz_app::OnExit() {
    zuro_shutdown();
    return wxApp::OnExit();
}

trwiz_frame::trwiz_frame(int, wxChar**, const wxString& title, const wxPoint& pos,
                         const wxSize& client_size)
    : wxFrame(nullptr, wxID_ANY, title, pos, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN, "frame") {
    SetClientSize(client_size);
    SetBackgroundStyle(wxBG_STYLE_COLOUR);
    SetBackgroundColour(wxColour(29, 29, 29));
    SetForegroundColour(wxColour(151, 151, 151));
    Centre(wxBOTH);
}
