/*
 * Shows the about box from its template; only the O&K button closes it, with 1, and
 * run_about_dialog returns whatever exec gives.
 */
#include "app/about_dialog.h"

AboutDialog::AboutDialog(AppState& state, QWidget* owner) : TemplateDialog(about_template(), owner) { (void)state; }

void AboutDialog::command(int id) {
    if (id == ITEM_OK_BUTTON) done(1);
}

int run_about_dialog(AppState& state, QWidget* owner) {
    AboutDialog dialog(state, owner);
    return dialog.exec();
}
