#pragma once
// "Alarmy": which alarms are on and their figures. Opened from the main window's settings
// menu; the caller puts what it returns in force and saves it.

#include <optional>

#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "weather/alarm_settings.h"

class AlarmSettingsDialog final : public TemplateDialog {
    Q_OBJECT
public:
    AlarmSettingsDialog(const AlarmSettings& settings, QWidget* owner);
    // What was confirmed; none until "O&K" took the fields.
    const std::optional<AlarmSettings>& chosen() const { return chosen_; }

protected:
    void command(int id) override;

private:
    void apply_switches();
    void confirm();

    AlarmSettings before_;
    std::optional<AlarmSettings> chosen_;
};

// Runs the dialog modally: the settings confirmed, or none when cancelled.
std::optional<AlarmSettings> run_alarm_settings_dialog(const AlarmSettings& settings, QWidget* owner);
