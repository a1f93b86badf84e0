/*
 * Runs the dialog that adds one history point. O&K reads the minutes typed, adds them through
 * add_history_point and schedules the history to be stored; a value outside 1 to 180 shows a
 * warning and keeps the dialog open.
 */
#include "app/history_point_dialog.h"

#include <QLineEdit>

#include "app/history_points.h"
#include "state/message_boxes.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "state/requests.h"

HistoryPointDialog::HistoryPointDialog(AppState& state, QWidget* owner)
    : TemplateDialog(history_point_template(), owner), state_(state) {
    item(ITEM_HISTORY_MINUTES)->setFocus();
}

void HistoryPointDialog::command(int id) {
    // Cancel and the close box both withdraw any pending request before closing with 0.
    if (id == ITEM_CANCEL_BUTTON) {
        close_requested();
        return;
    }
    if (id != ITEM_OK_BUTTON) return;
    const std::uint32_t minutes = read_history_minutes(item_as<QLineEdit>(ITEM_HISTORY_MINUTES)->text().toStdString());
    if (!add_history_point(state_, minutes)) {
        program_message_box(handle(), "Podaj punkt pomiarowy z przedziału 1-180 minut.", MB_OK | MB_ICONWARNING);
        return;
    }
    // The store is scheduled only once a point has been accepted.
    done(1);
    save_settings_later(state_, SETTINGS_HISTORY);
}

void HistoryPointDialog::close_requested() {
    cancel_request(state_);
    done(0);
}

int run_history_point_dialog(AppState& state, QWidget* owner) {
    HistoryPointDialog dialog(state, owner);
    return dialog.exec();
}
