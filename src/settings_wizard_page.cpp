#include "settings_wizard_page.h"

#include "wizard.h"

settings_wizard_page::settings_wizard_page(wizard* owner) : wizard_page(owner, page_title) {}

// The step index is the number of the video being edited; the first video
// until the page walks through the marked ones.
void settings_wizard_page::on_enter(bool) {
    get_wizard()->set_step(page_title, 1);
}

void settings_wizard_page::on_leave(bool) {}
