/*
 * Passes posts and text sets on the program's one handle to its callbacks, keeping texts under a
 * lock so get_item_text returns the last one. Any other handle behaves as a window that is gone.
 */
#include "platform/windowless.h"

bool WindowlessSystem::post_message(WindowHandle window, const WindowMessage& message) {
    if (window != PROGRAM_WINDOW || !posted_) return false;
    posted_(message);
    return true;
}

void WindowlessSystem::set_item_text(WindowHandle window, int item, const std::string& text) {
    if (window != PROGRAM_WINDOW) return;
    {
        std::lock_guard lock(texts_lock_);
        texts_[item] = text;
    }
    // The callback runs after the lock is released, so it may read texts back without deadlock.
    if (text_set_) text_set_(item, text);
}

std::string WindowlessSystem::get_item_text(WindowHandle window, int item) {
    if (window != PROGRAM_WINDOW) return {};
    std::lock_guard lock(texts_lock_);
    const auto found = texts_.find(item);
    return found == texts_.end() ? std::string() : found->second;
}
