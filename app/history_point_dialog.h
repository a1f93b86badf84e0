#pragma once
// "Dodaj punkt do historii pomiarów": one more point, in minutes back, for the main window's
// history list.

#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class HistoryPointDialog final : public TemplateDialog {
    Q_OBJECT
public:
    HistoryPointDialog(AppState& state, QWidget* owner);

protected:
    void command(int id) override;
    void close_requested() override;

private:
    AppState& state_;
};

// 1 when a point was added (or was there already), 0 when cancelled.
int run_history_point_dialog(AppState& state, QWidget* owner);
