/*
 * Lets the user pick the display's text and background colours on a preview display, then copies
 * them into the shared state and onto the main display. The preview's own colour state is the
 * working copy: choose reads and writes it with the DISPLAY_GET_COLOR and DISPLAY_SET_COLOR
 * messages, and apply reads both slots back from it. Cancel closes with 0 and leaves the state
 * untouched.
 */
#include "app/colors_dialog.h"

#include "app/display_control.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "state/messages.h"

namespace {
constexpr std::uint32_t WHITE = 0x00FFFFFF;

std::uint32_t color_of(WindowHandle display, std::uint64_t which) {
    // Slot 0 is the text colour and 1 the background; the message's result carries the 0x00BBGGRR
    // value in its low 32 bits.
    return static_cast<std::uint32_t>(windows().send_message(display, {DISPLAY_GET_COLOR, which, 0, {}}));
}

void set_color(WindowHandle display, std::uint64_t which, std::uint32_t color) {
    windows().send_message(display, {DISPLAY_SET_COLOR, which, static_cast<std::int64_t>(color), {}});
}
}  // namespace

ColorsDialog::ColorsDialog(AppState& state, QWidget* owner) : TemplateDialog(colors_template(), owner), state_(state) {
    // Every custom slot of the picker starts white for each opening of the dialog.
    custom_.fill(WHITE);
    // A second copy of the program may not make its colours the stored defaults.
    item(ITEM_DEFAULTS_BUTTON)->setEnabled(state_.first_instance);
    // The preview starts in the colours now in force, with sample text centred in it.
    preview_ = create_display(*this, {ITEM_PREVIEW, 15, 18, 67, 54, state_.colors[0], state_.colors[1], "Courier New",
                                      36, 1, DT_CENTER, 3});
    windows().send_message(preview_->handle(), {DISPLAY_SET_TEXT, DT_CENTER, 0, "PR"});
}

void ColorsDialog::command(int id) {
    switch (id) {
    case ITEM_TEXT_COLOR_BUTTON: choose(0); break;
    case ITEM_BACK_COLOR_BUTTON: choose(1); break;
    case ITEM_OK_BUTTON:
        apply();
        done(1);
        break;
    case ITEM_DEFAULTS_BUTTON:
        // The defaults button applies exactly as O&K does and also schedules the colours to be
        // stored.
        apply();
        save_settings_later(state_, SETTINGS_COLORS);
        done(1);
        break;
    case ITEM_CANCEL_BUTTON: done(0); break;
    }
}

void ColorsDialog::choose(std::uint64_t which) {
    // The picker starts from the preview's current colour; when it is cancelled the preview keeps
    // its colour.
    std::uint32_t working = color_of(preview_->handle(), which);
    if (choose_color(handle(), working, custom_)) set_color(preview_->handle(), which, working);
}

void ColorsDialog::apply() {
    for (std::uint64_t which = 0; which < 2; ++which) {
        state_.colors[which] = color_of(preview_->handle(), which);
        // During the first run's registration there is no main display yet.
        if (state_.display_window != NO_WINDOW) set_color(state_.display_window, which, state_.colors[which]);
    }
}

int run_colors_dialog(AppState& state, QWidget* owner) {
    ColorsDialog dialog(state, owner);
    return dialog.exec();
}
