#pragma once
// The program's pictures: the maker's logo of the main window and About box, and the About
// picture. They are drawn rather than shipped as image files.

// Makes the dialogs' picture controls show them; call before the first dialog is built.
void install_pictures();
