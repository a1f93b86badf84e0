#pragma once
// The program from start to end: settings, command line, the main window, and the orderly
// shutdown. Returns the exit code: 0 after a normal close, 1 in every other case.

#include <string>

class CommunicationThread;
class QTranslator;
class QtWindowSystem;

// Qt's own dialogs (file and colour pickers, standard buttons) speak the program's Polish,
// whatever the locale; the locale still shapes numbers, dates and times. Returns the installed
// translator, owned by the application, or nullptr when Qt's Polish file is missing.
QTranslator* load_polish_translation();

// Whether Qt has a display to start on: a platform named in QT_QPA_PLATFORM, or an X or
// Wayland display.
bool has_display();
// Tells on standard error that `program` found no display and how to give it one.
void say_no_display(const char* program);
// From here until end_qt_start(), a start Qt cannot make (a display that does not answer, an
// unknown platform) ends `program` with exit code 1 and a line saying why, where Qt itself
// would abort and dump core. Around the QApplication's construction.
void begin_qt_start(const char* program);
void end_qt_start();

int run_program(const std::string& command_line, QtWindowSystem& windows);

// Closes the program as its close box does, from any thread (a signal handler's helper or
// a test): every open modal dialog ends as cancelled, no further one opens, then the main
// window closes. During the start the program ends there.
void request_program_close();

// Stops the worker threads while serving the events their window calls wait on; from then
// on their window calls return at once.
void stop_workers(QtWindowSystem& windows, CommunicationThread& communication);
