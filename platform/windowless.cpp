#include "platform/windowless.h"

bool WindowlessSystem::post_message(WindowHandle window, const WindowMessage& message) {
    if (window != PROGRAM_WINDOW || !posted_) return false;
    posted_(message);
    return true;
}

void WindowlessSystem::set_item_text(WindowHandle window, int item, const std::string& text) {
    if (window == PROGRAM_WINDOW && text_set_) text_set_(item, text);
}
