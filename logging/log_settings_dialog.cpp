/*
 * Loads the log settings from the shared state under its lock and shows them in the template's
 * items. Clicks go through command: the switch enables or disables the dependent items, the file
 * button offers a save dialog, and OK or Defaults read the items back. The values then go to
 * apply_log_settings, and the dialog closes with 1 only if that call accepts them. has_owner_
 * decides whether the main window's status line is updated, and it is also passed to
 * apply_log_settings.
 */
#include "logging/log_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <mutex>

#include "logging/log_file.h"
#include "logging/log_settings.h"
#include "state/message_boxes.h"
#include "platform/modal_choices.h"

namespace {
QString qt_text(const std::string& text) { return QString::fromStdString(text); }
// Both directions use UTF-8, so Polish letters typed into the fields survive the round trip to
// std::string.
std::string std_text(const QString& text) { return text.toUtf8().toStdString(); }

// Items whose use depends on the switch; the static texts stay as they are.
constexpr int SWITCHED_ITEMS[] = {ITEM_LOG_FILE_NAME, ITEM_LOG_FILE_CHOICE, ITEM_LOG_HOURS,
                                  ITEM_LOG_MINUTES,   ITEM_LOG_SECONDS,     ITEM_LOG_FORMAT};
// The format list holds "Tekst", then "Lista rozdzielana".
LogFormat chosen_format(const QComboBox* formats) {
    // With no selection currentIndex is -1, which is not above 0, so an empty list reads as TEXT.
    return formats->currentIndex() > 0 ? LogFormat::LIST : LogFormat::TEXT;
}
}  // namespace

LogSettingsDialog::LogSettingsDialog(AppState& state, QWidget* owner)
    : TemplateDialog(log_settings_template(), owner), state_(state), has_owner_(owner != nullptr) {
    // Defaults belong to the first copy of the program: a second one must not overwrite them.
    item(ITEM_DEFAULTS_BUTTON)->setEnabled(state_.first_instance);

    std::string file_name;
    std::uint32_t interval_s;
    LogFormat format;
    bool enabled;
    {
        // The values are copied under the lock and used after it is released, so no widget call
        // below runs while the state is locked.
        std::lock_guard lock(state_.lock);
        file_name = log_file_name(state_);
        interval_s = state_.log_interval_s;
        format = state_.log_format;
        enabled = state_.log_enabled;
    }
    auto* name_field = item_as<QLineEdit>(ITEM_LOG_FILE_NAME);
    name_field->setMaxLength(static_cast<int>(LOG_FILE_NAME_SIZE - 1));
    name_field->setText(qt_text(file_name));
    show_log_interval(interval_s);
    auto* formats = item_as<QComboBox>(ITEM_LOG_FORMAT);
    formats->addItem("Tekst");
    formats->addItem("Lista rozdzielana");
    // Index 1 is LIST, the same reading chosen_format uses, so opening and confirming unchanged
    // keeps the stored format.
    formats->setCurrentIndex(format == LogFormat::LIST ? 1 : 0);
    item_as<QCheckBox>(ITEM_LOG_SWITCH)->setChecked(enabled);
    // Runs after setChecked so that the switched items start enabled or disabled to match the
    // stored switch.
    apply_switch();
}

void LogSettingsDialog::show_log_interval(std::uint32_t interval_s) {
    const LogIntervalTexts texts = log_interval_texts(interval_s);
    item_as<QLineEdit>(ITEM_LOG_HOURS)->setText(qt_text(texts.hours));
    item_as<QLineEdit>(ITEM_LOG_MINUTES)->setText(qt_text(texts.minutes));
    item_as<QLineEdit>(ITEM_LOG_SECONDS)->setText(qt_text(texts.seconds));
}

std::int64_t LogSettingsDialog::read_log_interval() const {
    const auto interval = parse_log_interval(std_text(item_as<QLineEdit>(ITEM_LOG_HOURS)->text()),
                                             std_text(item_as<QLineEdit>(ITEM_LOG_MINUTES)->text()),
                                             std_text(item_as<QLineEdit>(ITEM_LOG_SECONDS)->text()));
    // A refused parse becomes -1. Accepted intervals are unsigned 32-bit, so they fit in int64
    // without ever reaching -1.
    return interval ? static_cast<std::int64_t>(*interval) : -1;
}

void LogSettingsDialog::apply_switch() {
    const bool on = item_as<QCheckBox>(ITEM_LOG_SWITCH)->isChecked();
    for (int id : SWITCHED_ITEMS) item(id)->setEnabled(on);
}

void LogSettingsDialog::choose_log_file() {
    // The search starts from the file in force, not from what was typed since.
    std::string stored;
    {
        std::lock_guard lock(state_.lock);
        stored = log_file_name(state_);
    }
    // The filter offered first is that of the format chosen in the dialog at this moment.
    const SaveFileRequest request = log_file_save_request(handle(), stored, chosen_format(item_as<QComboBox>(ITEM_LOG_FORMAT)));
    const std::optional<SaveFileChoice> choice = choose_save_file(request);
    if (!choice) return;
    // The filter chosen in the save dialog decides the extension log_file_with_extension gives the
    // path.
    item_as<QLineEdit>(ITEM_LOG_FILE_NAME)->setText(qt_text(log_file_with_extension(choice->path, choice->filter_index)));
}

void LogSettingsDialog::confirm(bool defaults) {
    LogSettingsValues values;
    values.enabled = item_as<QCheckBox>(ITEM_LOG_SWITCH)->isChecked();
    const std::int64_t interval = read_log_interval();
    // A refused interval shows an error and returns with the dialog open; nothing in the state is
    // changed.
    if (interval < 0) {
        program_message_box(handle(), "Niepoprawna wartość interwału!", MB_OK | MB_ICONERROR);
        return;
    }
    values.interval_s = static_cast<std::uint32_t>(interval);
    // The main window's status line shows the new interval at once, before any file opens.
    if (has_owner_) show_log_status(state_, values.enabled, values.interval_s, LOG_OK);
    values.format = chosen_format(item_as<QComboBox>(ITEM_LOG_FORMAT));
    values.file_name = std_text(item_as<QLineEdit>(ITEM_LOG_FILE_NAME)->text());
    // Closes with 1 only when apply_log_settings accepts the values; otherwise the dialog stays
    // open for correction.
    if (apply_log_settings(state_, values, has_owner_, defaults)) done(1);
}

void LogSettingsDialog::command(int id) {
    switch (id) {
    case ITEM_LOG_SWITCH: apply_switch(); break;
    case ITEM_LOG_FILE_CHOICE: choose_log_file(); break;
    case ITEM_OK_BUTTON: confirm(false); break;
    case ITEM_DEFAULTS_BUTTON: confirm(true); break;
    // Cancel closes with 0 and leaves the state as loaded; only confirm writes settings.
    case ITEM_CANCEL_BUTTON: done(0); break;
    default: break;
    }
}

int run_log_settings_dialog(AppState& state, QWidget* owner) {
    LogSettingsDialog dialog(state, owner);
    // exec returns the code given to done: 1 from confirm, 0 from Cancel.
    return dialog.exec();
}
