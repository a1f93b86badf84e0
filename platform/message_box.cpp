/*
 * Routes every message box through one replaceable handler. It gives a fallback answer when no
 * handler is installed or modal interaction has been closed.
 */
#include "platform/message_box.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {
std::mutex handler_mutex;
MessageBoxHandler installed_handler;
std::atomic<bool> interactions_closed{false};

int answer_without_window(const MessageBoxRequest& request) {
    // The low four bits hold the button set. OK answers IDOK, Yes/No answers IDNO, and any other
    // set answers IDCANCEL.
    switch (request.flags & 0xF) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
    }
}
}  // namespace

int message_box(WindowHandle owner, const std::string& text, unsigned flags, const std::string& caption,
                const std::string& details) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(handler_mutex);
        // The handler is copied under the lock and called outside it, so it may itself show a box
        // or install another handler without deadlock.
        handler = installed_handler;
    }
    MessageBoxRequest request{owner, text, caption, flags, details};
    return handler && !modal_interactions_closed() ? handler(request) : answer_without_window(request);
}

void set_modal_interactions_closed(bool closed) { interactions_closed.store(closed); }

bool modal_interactions_closed() { return interactions_closed.load(); }

MessageBoxHandler install_message_box_handler(MessageBoxHandler handler) {
    std::lock_guard lock(handler_mutex);
    return std::exchange(installed_handler, std::move(handler));
}
