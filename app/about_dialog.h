#pragma once
// "O programie": the program's picture, the maker's logo, name and version.

#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class AboutDialog final : public TemplateDialog {
    Q_OBJECT
public:
    AboutDialog(AppState& state, QWidget* owner);

protected:
    void command(int id) override;
};

// 1 after O&K, 0 after the close box.
int run_about_dialog(AppState& state, QWidget* owner);
