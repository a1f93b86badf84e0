#pragma once
// Modal message boxes behind one scriptable function. The desktop program installs a
// handler that shows a real box; tests install one that answers from a script and records
// what was asked. Without a handler no box can be shown and every box answers as if it
// had been cancelled (or with its only button).

#include <functional>
#include <string>

#include "platform/window.h"

// Buttons, icons and the default button, numbered as the Windows message box numbers them.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;  // the second button is the default, not the first

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
    WindowHandle owner = NO_WINDOW;
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    unsigned flags = 0;   // one MB_ button set | one MB_ICON | MB_DEFBUTTON2 or not
    std::string details;  // UTF-8; when not empty, shown on request below the box's text
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows a box and returns the button pressed (IDOK, IDYES, IDNO, IDCANCEL).
int message_box(WindowHandle owner, const std::string& text, unsigned flags, const std::string& caption,
                const std::string& details = {});
// Installs the handler and returns the previous one.
MessageBoxHandler install_message_box_handler(MessageBoxHandler handler);

// Once the program is ending (a termination signal), no modal interaction opens any more:
// every box answers at once as if it had been cancelled (or with its only button), and
// every modal dialog and choice as if cancelled. `open` again starts a new run (tests).
void set_modal_interactions_closed(bool closed);
bool modal_interactions_closed();
