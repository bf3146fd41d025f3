// The application object and the one main frame.
//
// Threading: GUI thread only.
#pragma once

#include <wx/wx.h>

class trwiz_app : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
};

class trwiz_frame : public wxFrame {
public:
    trwiz_frame(int argc, wxChar** argv, const wxString& title, const wxPoint& pos,
                const wxSize& client_size);
};
