/*
 * Holds the save-file, colour and help handlers behind one mutex and calls whichever is set. A
 * choice is cancelled when no handler is set or modal interaction is closed.
 */
#include "platform/modal_choices.h"

#include <mutex>
#include <utility>

#include "platform/message_box.h"

namespace {
std::mutex handlers_mutex;
SaveFileHandler save_file_handler;
ColorHandler color_handler;
HelpHandler help_handler;

template <typename Handler>
Handler installed(const Handler& handler) {
    std::lock_guard lock(handlers_mutex);
    return handler;
}

template <typename Handler>
Handler replace(Handler& slot, Handler handler) {
    std::lock_guard lock(handlers_mutex);
    return std::exchange(slot, std::move(handler));
}
}  // namespace

std::optional<SaveFileChoice> choose_save_file(const SaveFileRequest& request) {
    const SaveFileHandler handler = installed(save_file_handler);
    return handler && !modal_interactions_closed() ? handler(request) : std::nullopt;
}

SaveFileHandler install_save_file_handler(SaveFileHandler handler) { return replace(save_file_handler, std::move(handler)); }

bool choose_color(WindowHandle owner, std::uint32_t& color, CustomColors& custom) {
    const ColorHandler handler = installed(color_handler);
    // On cancel or with no handler, color keeps its value. custom is passed by pointer, so the
    // handler may edit it in place.
    if (!handler || modal_interactions_closed()) return false;
    const std::optional<std::uint32_t> chosen = handler({owner, color, &custom});
    if (!chosen) return false;
    color = *chosen;
    return true;
}

ColorHandler install_color_handler(ColorHandler handler) { return replace(color_handler, std::move(handler)); }

void show_help(const HelpRequest& request) {
    // Help is not refused once modal interaction is closed; only a missing handler skips it.
    const HelpHandler handler = installed(help_handler);
    if (handler) handler(request);
}

HelpHandler install_help_handler(HelpHandler handler) { return replace(help_handler, std::move(handler)); }
