#pragma once
// "Port szeregowy": the serial port the instrument hangs on. Lists the ports that can be
// opened now besides the one in use, and probes a newly chosen one before taking it.

#include <cstdint>

#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class SerialPortDialog final : public TemplateDialog {
    Q_OBJECT
public:
    // `owner` nullptr: no owner window. Ends with 1 when confirmed, 0 when cancelled.
    SerialPortDialog(AppState& state, QWidget* owner);

protected:
    void command(int id) override;

private:
    void confirm(bool defaults);

    AppState& state_;
    std::int32_t current_ = NO_VALUE;  // port_number when the dialog opened
};

// Runs the dialog modally; 1 when confirmed, 0 when cancelled.
int run_serial_port_dialog(AppState& state, QWidget* owner);
