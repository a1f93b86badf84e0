/*
 * Shows the alarm settings in a template dialog and takes them back. The constructor turns the
 * settings into texts and switches through alarm_settings_fields, fills the items, and enables
 * each figure only while its switch is on. command routes the buttons and the switch clicks. On
 * "O&K", confirm gathers the items into fields and passes them, with the settings the dialog was
 * opened with, to read_alarm_settings_fields. A refusal keeps the dialog open; success stores the
 * settings and ends it with 1, which run_alarm_settings_dialog turns into its result.
 */
#include "weather/alarm_settings_dialog.h"

#include <QCheckBox>
#include <QLineEdit>

#include "platform/locale_format.h"
#include "state/message_boxes.h"
#include "weather/alarm_settings_form.h"

namespace {
// Qt takes and gives these std::strings as UTF-8, so the Polish texts pass between the form and
// the items unchanged.
QString qt_text(const std::string& text) { return QString::fromStdString(text); }
std::string std_text(const QString& text) { return text.toUtf8().toStdString(); }

// Each switch with the fields it enables.
struct SwitchedFields {
    int check;
    // A slot of 0 means the switch has no second field; every loop over SWITCHES skips it with its
    // if (id).
    int fields[2];
};
constexpr SwitchedFields SWITCHES[] = {
    {ITEM_ALARM_STORM, {ITEM_ALARM_STORM_WARNING, ITEM_ALARM_STORM_CRITICAL}},
    {ITEM_ALARM_RISE, {ITEM_ALARM_RISE_TENTHS, 0}},
    {ITEM_ALARM_STOPPED, {ITEM_ALARM_STOPPED_MINUTES, 0}},
    {ITEM_ALARM_HIGH, {ITEM_ALARM_HIGH_TENTHS, 0}},
    {ITEM_ALARM_LOW, {ITEM_ALARM_LOW_TENTHS, 0}},
};

// Maps a refused field to the line edit that takes the focus; a value outside the enumerators
// falls through to the storm warning field.
int field_item(AlarmField field) {
    switch (field) {
    case AlarmField::STORM_WARNING: return ITEM_ALARM_STORM_WARNING;
    case AlarmField::STORM_CRITICAL: return ITEM_ALARM_STORM_CRITICAL;
    case AlarmField::RISE: return ITEM_ALARM_RISE_TENTHS;
    case AlarmField::STOPPED_MINUTES: return ITEM_ALARM_STOPPED_MINUTES;
    case AlarmField::HIGH: return ITEM_ALARM_HIGH_TENTHS;
    case AlarmField::LOW: return ITEM_ALARM_LOW_TENTHS;
    }
    return ITEM_ALARM_STORM_WARNING;
}
}  // namespace

AlarmSettingsDialog::AlarmSettingsDialog(const AlarmSettings& settings, QWidget* owner)
    : TemplateDialog(alarm_settings_template(), owner), before_(settings) {
    // The figures are written with the locale's decimal separator, the same one the refusals later
    // use for their limits.
    const AlarmSettingsFields fields = alarm_settings_fields(settings, locale_decimal_separator());
    const auto fill = [this](int check, bool on, std::initializer_list<std::pair<int, const std::string*>> texts) {
        item_as<QCheckBox>(check)->setChecked(on);
        for (const auto& [id, text] : texts) item_as<QLineEdit>(id)->setText(qt_text(*text));
    };
    fill(ITEM_ALARM_STORM, fields.storm,
         {{ITEM_ALARM_STORM_WARNING, &fields.storm_warning}, {ITEM_ALARM_STORM_CRITICAL, &fields.storm_critical}});
    fill(ITEM_ALARM_RISE, fields.rapid_rise, {{ITEM_ALARM_RISE_TENTHS, &fields.rise}});
    fill(ITEM_ALARM_STOPPED, fields.data_stopped, {{ITEM_ALARM_STOPPED_MINUTES, &fields.stopped_minutes}});
    fill(ITEM_ALARM_HIGH, fields.high, {{ITEM_ALARM_HIGH_TENTHS, &fields.high_text}});
    fill(ITEM_ALARM_LOW, fields.low, {{ITEM_ALARM_LOW_TENTHS, &fields.low_text}});
    // Eight characters hold any figure the form accepts, such as "11000,0" or "1440".
    for (const SwitchedFields& s : SWITCHES)
        for (int id : s.fields)
            if (id) item_as<QLineEdit>(id)->setMaxLength(8);
    // Run after the fill so that each field's enabled state matches the switch just read from the
    // settings.
    apply_switches();
}

void AlarmSettingsDialog::apply_switches() {
    for (const SwitchedFields& s : SWITCHES) {
        const bool on = item_as<QCheckBox>(s.check)->isChecked();
        for (int id : s.fields)
            if (id) item(id)->setEnabled(on);
    }
}

void AlarmSettingsDialog::confirm() {
    const auto text = [this](int id) { return std_text(item_as<QLineEdit>(id)->text()); };
    const auto on = [this](int id) { return item_as<QCheckBox>(id)->isChecked(); };
    AlarmSettingsFields fields;
    fields.storm = on(ITEM_ALARM_STORM);
    fields.storm_warning = text(ITEM_ALARM_STORM_WARNING);
    fields.storm_critical = text(ITEM_ALARM_STORM_CRITICAL);
    fields.rapid_rise = on(ITEM_ALARM_RISE);
    fields.rise = text(ITEM_ALARM_RISE_TENTHS);
    fields.data_stopped = on(ITEM_ALARM_STOPPED);
    fields.stopped_minutes = text(ITEM_ALARM_STOPPED_MINUTES);
    fields.high = on(ITEM_ALARM_HIGH);
    fields.high_text = text(ITEM_ALARM_HIGH_TENTHS);
    fields.low = on(ITEM_ALARM_LOW);
    fields.low_text = text(ITEM_ALARM_LOW_TENTHS);
    // before_ supplies what the dialog does not show, such as the hold, and keeps the figures of
    // kinds switched off.
    const AlarmSettingsRead read = read_alarm_settings_fields(fields, before_, locale_decimal_separator());
    if (!read.settings) {
        program_message_box(handle(), read.refusal, MB_OK | MB_ICONERROR);
        // The field refused takes the keyboard, its text selected for typing over.
        auto* field = item_as<QLineEdit>(field_item(read.field));
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        return;
    }
    chosen_ = read.settings;
    done(1);
}

void AlarmSettingsDialog::command(int id) {
    switch (id) {
    case ITEM_OK_BUTTON: confirm(); break;
    case ITEM_CANCEL_BUTTON: done(0); break;
    default:
        // A click on any of the switches reruns apply_switches, which sets every figure's enabled
        // state anew from all the switches.
        for (const SwitchedFields& s : SWITCHES)
            if (s.check == id) apply_switches();
        break;
    }
}

std::optional<AlarmSettings> run_alarm_settings_dialog(const AlarmSettings& settings, QWidget* owner) {
    AlarmSettingsDialog dialog(settings, owner);
    // Only confirm ends the dialog with 1, and cancel ends it with 0, so anything but 1 gives
    // none.
    if (dialog.exec() != 1) return std::nullopt;
    return dialog.chosen();
}
