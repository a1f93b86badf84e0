#pragma once
// The real modal boxes behind the seams of platform/message_box.h and
// platform/modal_choices.h: a message box, the save-file dialog, the colour picker and the
// help viewer over the program's help file. All of them run on the user-interface thread.

// Installs all four handlers; call once the QApplication and the QtWindowSystem exist.
void install_qt_modal_handlers();

// Object names of the help viewer's windows, for finding them among the top-level widgets.
inline constexpr const char* HELP_WINDOW_NAME = "help_window";
inline constexpr const char* HELP_POPUP_NAME = "help_popup";
