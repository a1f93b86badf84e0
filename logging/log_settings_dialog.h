#pragma once
// "Rejestracja wyników": whether results are logged, to which file, how often and in which
// format. Opened from the main menu (owned by the main window), and without an owner by
// open_log_file after a failed open and by the first-run registration.

#include <cstdint>

#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class LogSettingsDialog final : public TemplateDialog {
    Q_OBJECT
public:
    // `owner` nullptr: no owner window. Ends with 1 when confirmed, 0 when cancelled.
    LogSettingsDialog(AppState& state, QWidget* owner);

protected:
    void command(int id) override;

private:
    void show_log_interval(std::uint32_t interval_s);
    // Seconds of the three fields, or -1 when refused.
    std::int64_t read_log_interval() const;
    void apply_switch();
    void choose_log_file();
    void confirm(bool defaults);

    AppState& state_;
    bool has_owner_;
};

// Runs the dialog modally; 1 when confirmed, 0 when cancelled.
int run_log_settings_dialog(AppState& state, QWidget* owner);
