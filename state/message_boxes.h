#pragma once
// The program's message boxes: every one carries the program's name as its caption.

#include <string>

#include "platform/message_box.h"

inline constexpr const char* PROGRAM_CAPTION = "Vorazare VT-310";

// A box with the program's caption; returns the button pressed (IDOK, IDYES, IDNO, IDCANCEL).
inline int program_message_box(WindowHandle owner, const std::string& text, unsigned flags,
                               const std::string& details = {}) {
    return message_box(owner, text, flags, PROGRAM_CAPTION, details);
}
