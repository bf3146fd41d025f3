// settings_wizard_page: the second page, where each marked video gets its
// title, category, description, skin, trim range and save and share choices.
// For now it is the page in the chain with its title; the preview and the
// fields join it with the media pipeline.
//
// Threading: GUI thread only. Ownership: a child window of the wizard.
#pragma once

#include "wizard_page.h"

class settings_wizard_page : public wizard_page {
public:
    static constexpr const char* page_title = "Edit video properties..";

    explicit settings_wizard_page(wizard* owner);

    void on_enter(bool forward) override;
    void on_leave(bool forward) override;
};
