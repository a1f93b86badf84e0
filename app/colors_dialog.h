#pragma once
// "Kolory": the display's text and background colours, chosen on a preview and applied to
// the main window's display on O&K.

#include "platform/modal_choices.h"
#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class DisplayControl;

class ColorsDialog final : public TemplateDialog {
    Q_OBJECT
public:
    ColorsDialog(AppState& state, QWidget* owner);
    DisplayControl* preview() const { return preview_; }

protected:
    void command(int id) override;

private:
    void choose(std::uint64_t which);
    void apply();

    AppState& state_;
    DisplayControl* preview_ = nullptr;
    // The picker's custom colours, forgotten when the dialog closes.
    CustomColors custom_;
};

// 1 when the colours were applied (O&K or "&Domyślnie..."), 0 when cancelled.
int run_colors_dialog(AppState& state, QWidget* owner);
