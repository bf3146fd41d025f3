#include "finish_wizard_page.h"

#include "wizard.h"

finish_wizard_page::finish_wizard_page(wizard* owner) : wizard_page(owner, page_title) {}

void finish_wizard_page::on_enter(bool) {
    set_step(2);
}

void finish_wizard_page::on_leave(bool) {}
