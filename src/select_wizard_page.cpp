#include "select_wizard_page.h"

#include "config_store.h"
#include "wizard.h"

select_wizard_page::select_wizard_page(wizard* owner)
    : wizard_page(owner, page_title, flag_composited) {
    // A new build starts with no saved login, no disabled questions and the
    // default save folder. The store stays open for the rest of the page's
    // construction, which reads the camera questions' keys.
    config_store store;
    store.apply_version_wipe();
}

void select_wizard_page::on_enter(bool) {
    set_step(0);
}

void select_wizard_page::on_leave(bool) {}
