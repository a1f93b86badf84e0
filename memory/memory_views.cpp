/*
 * Fills the recording parameters window from what its job read, or writes the clock warning on its
 * status line. The controls are enabled only here, once the read parameters have arrived.
 */
#include "memory/memory_views.h"

#include <string>

#include "link/command_protocol.h"
#include "state/messages.h"

void show_recording_parameters(WindowHandle window, const RecordingParametersRead& p) {
    WindowSystem& ui = windows();
    ui.set_item_number(window, ITEM_RECORDING_INTERVAL, p.interval);
    // Recording off wins over the continuous bit. Recording on without the continuous bit means
    // blocking.
    const int mode_button = !(p.state & RECORDING_ON)         ? ITEM_MODE_OFF
                            : (p.state & RECORDING_CONTINUOUS) ? ITEM_MODE_CONTINUOUS
                                                               : ITEM_MODE_BLOCKING;
    ui.check_button(window, mode_button, true);
    for (int item : {ITEM_RECORDING_INTERVAL, ITEM_RECORDING_INTERVAL_SPIN, ITEM_MODE_OFF, ITEM_MODE_BLOCKING,
                     ITEM_MODE_CONTINUOUS, ITEM_OK})
        ui.enable_item(window, item, true);
    std::string status;
    if (p.state & MEMORY_DATA_ERROR) {
        status = "Wystąpił nieusuwalny błąd danych - skasuj pamięć";
    } else {
        // A wrapped memory counts as full whatever its write position. Integer division rounds
        // down, so a half-full memory reads 50%.
        const long filled = (p.state & MEMORY_WRAPPED) ? MEMORY_RECORDS : p.write_position;
        status = "Pamięć rejestrująca wypełniona w " + std::to_string(filled * 100 / MEMORY_RECORDS) + "%";
    }
    ui.set_item_text(window, ITEM_DIALOG_STATUS, status);
}

void show_clocks_apart(WindowHandle window) { windows().set_item_text(window, ITEM_DIALOG_STATUS, SYNC_CLOCKS_FIRST_TEXT); }
