#pragma once
// "Parametry rejestracji": shows how the instrument fills its logging memory (mode and interval)
// and how full it is, and writes a new mode and interval. The communication thread fills the
// fields when it has read them; until then they stay disabled. Opened from the main menu.

#include <cstdint>

#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"

class UpDownControl;

class RecordingParametersDialog final : public TemplateDialog {
    Q_OBJECT
public:
    RecordingParametersDialog(AppState& state, QWidget* owner);

    UpDownControl* arrows() const;

protected:
    void command(int id) override;
    void close_requested() override;
    std::int64_t message(const WindowMessage& message) override;

private:
    void set_editable(bool editable);
    void write_parameters();

    AppState& state_;
    bool writing_ = false;
};

// Runs the dialog modally: 1 after the parameters were written and confirmed, 0 when closed.
int run_recording_parameters_dialog(AppState& state, QWidget* owner);
