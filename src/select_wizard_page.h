// select_wizard_page: the first page, where the user picks the videos to
// process. For now it carries the start-up duties that belong to it (the
// once-per-build configuration wipe) and its title; the camera, the folder
// and the tiles join it with the video catalogue.
//
// Threading: GUI thread only. Ownership: a child window of the wizard.
#pragma once

#include "wizard_page.h"

class select_wizard_page : public wizard_page {
public:
    static constexpr const char* page_title = "Select videos to process..";

    explicit select_wizard_page(wizard* owner);

    void on_enter(bool forward) override;
    void on_leave(bool forward) override;
};
