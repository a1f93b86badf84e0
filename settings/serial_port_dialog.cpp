/*
 * Reads the port in use under the state lock, fills the list from list_ports, and on OK or the
 * defaults button passes the selected entry to apply_port_choice, closing with 1 only when that
 * accepts it.
 */
#include "settings/serial_port_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <mutex>

#include "link/ports.h"
#include "settings/port_choice.h"

SerialPortDialog::SerialPortDialog(AppState& state, QWidget* owner)
    : TemplateDialog(serial_port_template(), owner), state_(state) {
    // Enabled only when first_instance is set, which run_registration clears while its dialogs
    // run.
    item(ITEM_DEFAULTS_BUTTON)->setEnabled(state_.first_instance);
    {
        std::lock_guard lock(state_.lock);
        current_ = state_.port_number;
    }
    // The scan opens up to a thousand devices: it runs without the lock, so the
    // communication thread never waits on it.
    auto* list = item_as<QComboBox>(ITEM_PORT_LIST);
    for (const PortChoice& choice : port_choices(list_ports(current_)))
        list->addItem(QString::fromStdString(choice.text), choice.number);
    // No entry is selected at first, so confirming before a choice passes none and the dialog
    // stays open.
    list->setCurrentIndex(-1);
    item_as<QLabel>(ITEM_CURRENT_PORT)->setText(QString::fromStdString(current_port_text(current_)));
}

void SerialPortDialog::confirm(bool defaults) {
    auto* list = item_as<QComboBox>(ITEM_PORT_LIST);
    std::optional<std::int32_t> chosen;
    if (list->currentIndex() >= 0) chosen = parse_port_name(list->currentText().toStdString());
    if (apply_port_choice(state_, handle(), current_, chosen, defaults)) done(1);
}

void SerialPortDialog::command(int id) {
    switch (id) {
    case ITEM_OK_BUTTON: confirm(false); break;
    case ITEM_DEFAULTS_BUTTON: confirm(true); break;
    case ITEM_CANCEL_BUTTON: done(0); break;
    default: break;
    }
}

int run_serial_port_dialog(AppState& state, QWidget* owner) {
    SerialPortDialog dialog(state, owner);
    return dialog.exec();
}
