#pragma once
// The program's pictures: its icon, built into it, and the maker's logo of the main window
// and About box and the About picture, drawn rather than shipped as image files.

#include <QIcon>

// The icon at every size it was rendered in.
QIcon program_icon();

// Gives every window the icon and the dialogs' picture controls their pictures; call before the
// first window is built.
void install_pictures();
