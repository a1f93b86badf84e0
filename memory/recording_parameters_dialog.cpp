/*
 * The constructor disables the editable controls and asks the communication thread to read the
 * parameters, which fills and re-enables them. OK checks the interval, disables the controls, sets
 * writing_ and places the write request. Only a MSG_RECORDING_WRITTEN arriving while writing_ is
 * set counts: a nonzero wparam ends the dialog with 1, zero leaves it open. Cancel, Escape or the
 * close box cancels the pending request and ends the dialog with 0.
 */
#include "memory/recording_parameters_dialog.h"

#include <QLineEdit>
#include <QRadioButton>

#include "memory/recording_parameters.h"
#include "platform/qt/up_down_control.h"
#include "state/message_boxes.h"
#include "state/messages.h"
#include "state/requests.h"

namespace {
// What the communication thread enables once it has read the parameters.
constexpr int EDITABLE_ITEMS[] = {ITEM_RECORDING_INTERVAL, ITEM_RECORDING_INTERVAL_SPIN, ITEM_MODE_OFF,
                                  ITEM_MODE_BLOCKING,      ITEM_MODE_CONTINUOUS,         ITEM_OK};
}  // namespace

RecordingParametersDialog::RecordingParametersDialog(AppState& state, QWidget* owner)
    : TemplateDialog(recording_parameters_template(), owner), state_(state) {
    item_as<QLineEdit>(ITEM_RECORDING_INTERVAL)->setAlignment(Qt::AlignRight);
    // Held longer, the arrows move by 10 after two seconds and by 100 after three.
    arrows()->set_acceleration({{1, 1}, {2, 10}, {3, 100}});
    arrows()->set_range(RECORDING_INTERVAL_MIN, RECORDING_INTERVAL_MAX);
    // The controls stay disabled until the read parameters arrive. The answer is addressed to this
    // window's handle.
    set_editable(false);
    place_request(state_, request_code_for(JOB_SHOW_RECORDING_PARAMETERS), handle());
}

UpDownControl* RecordingParametersDialog::arrows() const { return item_as<UpDownControl>(ITEM_RECORDING_INTERVAL_SPIN); }

void RecordingParametersDialog::set_editable(bool editable) {
    for (int id : EDITABLE_ITEMS) item(id)->setEnabled(editable);
}

void RecordingParametersDialog::write_parameters() {
    const auto interval = parse_recording_interval(item_as<QLineEdit>(ITEM_RECORDING_INTERVAL)->text().toStdString());
    // A rejected interval returns before disabling anything, so the user can correct the field and
    // press OK again.
    if (!interval) {
        program_message_box(handle(), "Interwał rejestracji musi zawierać się w przedziale od 1 do 1440 minut!",
                            MB_OK | MB_ICONERROR);
        return;
    }
    // Disabling before the request goes out stops a second write from being placed while one is
    // pending.
    set_editable(false);
    // Blocking is the fallback when neither the off nor the continuous button is checked.
    RecordingMode mode = RecordingMode::BLOCKING;
    if (item_as<QRadioButton>(ITEM_MODE_OFF)->isChecked()) mode = RecordingMode::OFF;
    else if (item_as<QRadioButton>(ITEM_MODE_CONTINUOUS)->isChecked()) mode = RecordingMode::CONTINUOUS;
    writing_ = true;
    place_request(state_, recording_request_code(*interval, mode), handle());
}

std::int64_t RecordingParametersDialog::message(const WindowMessage& m) {
    // Answers that arrive when no write is pending are ignored, so the read request's results
    // never end the dialog.
    if (m.id != MSG_RECORDING_WRITTEN || !writing_) return 0;
    writing_ = false;
    if (m.wparam != 0) {
        program_message_box(handle(), "Nowe parametry rejestracji zostały poprawnie zapamiętane.",
                            MB_OK | MB_ICONINFORMATION);
        done(1);
    } else {
        // The controls stay disabled: what the instrument now holds is not known.
        program_message_box(handle(), "Wystąpił błąd komunikacyjny podczas zapisywania parametrów rejestracji!",
                            MB_OK | MB_ICONERROR);
    }
    return 0;
}

void RecordingParametersDialog::command(int id) {
    if (id == ITEM_OK_BUTTON) write_parameters();
    else if (id == ITEM_CANCEL_BUTTON) close_requested();
}

void RecordingParametersDialog::close_requested() {
    // Clearing writing_ first means an answer that still arrives for the cancelled write is
    // ignored.
    writing_ = false;
    cancel_request(state_);
    done(0);
}

int run_recording_parameters_dialog(AppState& state, QWidget* owner) {
    RecordingParametersDialog dialog(state, owner);
    return dialog.exec();
}
