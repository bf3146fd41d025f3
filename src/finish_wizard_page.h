// finish_wizard_page: the last page, which saves the edited videos to disk
// and shares them with the community. For now it is the last page in the
// chain with its title; the render and upload work joins it later.
//
// Threading: GUI thread only. Ownership: a child window of the wizard.
#pragma once

#include "wizard_page.h"

class finish_wizard_page : public wizard_page {
public:
    // "&&" shows a single ampersand in a label.
    static constexpr const char* page_title = "Save && Share..";

    explicit finish_wizard_page(wizard* owner);

    void on_enter(bool forward) override;
    void on_leave(bool forward) override;
};
