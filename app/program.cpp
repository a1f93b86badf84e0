/*
 * Runs one session of the desktop program. run_program takes the instance marker, installs
 * dialogs, pictures and views, loads settings and the command line, then runs the main window
 * modally over a Station and stops the communication thread before ending the station.
 * request_program_close can come at any point of that start: it shuts further modal interaction
 * and queues the closing of open modal dialogs and the main window. begin_qt_start and
 * end_qt_start wrap Qt's start so that a fatal Qt message exits with a display hint.
 */
#include "app/program.h"

#include <QApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/colors_dialog.h"
#include "app/desktop_views.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "link/communication_thread.h"
#include "logging/log_file.h"
#include "logging/log_settings_dialog.h"
#include "platform/instance_marker.h"
#include "state/message_boxes.h"
#include "platform/qt/qt_window_system.h"
#include "settings/command_line.h"
#include "settings/registration.h"
#include "settings/registry_settings.h"
#include "settings/serial_port_dialog.h"
#include "state/app_state.h"
#include "state/messages.h"
#include "station/station.h"

namespace {
constexpr const char* CRITICAL_ERROR = "Bład krytyczny przy inicjalizacji programu!";
QPointer<MainWindow> running_main_window;
// Set by request_program_close and cleared at each run's start; fail reads it to end without a
// box.
std::atomic<bool> close_requested{false};

// A run ended from outside (a closing signal before the main window existed) ends quietly.
int fail(const char* text) {
    if (!close_requested.load()) program_message_box(NO_WINDOW, text, MB_OK | MB_ICONERROR);
    return 1;
}

// The dialogs that only the desktop program has, reached by the core through its seams.
void install_dialogs() {
    // Registration succeeds only if all three dialogs return nonzero; && stops at the first that
    // returns 0, so later dialogs are not shown.
    install_registration_dialogs([](AppState& state) {
        return run_serial_port_dialog(state, nullptr) != 0 && run_log_settings_dialog(state, nullptr) != 0 &&
               run_colors_dialog(state, nullptr) != 0;
    });
    install_log_settings_dialog([](AppState& state) { return run_log_settings_dialog(state, nullptr); });
}

void say_display_hint(const char* program) {
    std::fprintf(stderr,
                 "Run it on a desktop, or without a screen under a virtual one:\n"
                 "    xvfb-run -a %s\n"
                 "or headless with QT_QPA_PLATFORM=offscreen.\n",
                 program);
}

const char* starting_program = nullptr;
QtMessageHandler qt_default_handler = nullptr;

// Non-fatal messages go on to the handler that was installed before; a fatal one prints the hint
// and leaves at once through _Exit, running no destructors or atexit handlers.
void on_qt_start_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (qt_default_handler) qt_default_handler(type, context, text);
        return;
    }
    (void)text;  // Qt's own warnings above it name the display or platform that failed
    std::fprintf(stderr, "%s: Qt could not start on this display.\n", starting_program);
    say_display_hint(starting_program);
    std::fflush(stderr);
    std::_Exit(1);
}
}  // namespace

// A non-empty QT_QPA_PLATFORM counts on its own, as it can choose offscreen; otherwise DISPLAY or
// WAYLAND_DISPLAY must be non-empty.
bool has_display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

void say_no_display(const char* program) {
    std::fprintf(stderr, "%s: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n", program);
    say_display_hint(program);
}

void begin_qt_start(const char* program) {
    starting_program = program;
    qt_default_handler = qInstallMessageHandler(on_qt_start_message);
}

void end_qt_start() { qInstallMessageHandler(qt_default_handler); }

// qApp is the translator's parent; if loading or installing fails it is deleted and nullptr
// returned.
QTranslator* load_polish_translation() {
    auto* translator = new QTranslator(qApp);
    if (translator->load("qtbase_pl", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

// The window system enters shutdown before the thread is asked to stop; events keep being
// processed in 10 ms steps while waiting, so GUI work the thread may wait on still runs, and only
// then is it joined.
void stop_workers(QtWindowSystem& windows, CommunicationThread& communication) {
    windows.begin_shutdown();
    communication.request_stop();
    while (!communication.wait_ended(std::chrono::milliseconds(10))) QCoreApplication::processEvents();
    communication.stop_and_join();
    windows.end_shutdown();
}

void request_program_close() {
    close_requested.store(true);
    // Wherever the start is, no further box or dialog opens, so nothing the user did not
    // confirm is stored.
    set_modal_interactions_closed(true);
    // Queued to the application's thread, it runs from the event loop: each visible modal dialog
    // other than the main window ends with 0, then the main window, if running, is posted
    // MSG_CLOSE.
    QMetaObject::invokeMethod(
        qApp,
        [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (dialog && dialog != running_main_window && dialog->isVisible() && dialog->isModal()) dialog->done(0);
            }
            if (running_main_window) windows().post_message(running_main_window->handle(), {MSG_CLOSE, 0, 0, {}});
        },
        Qt::QueuedConnection);
}

// Returns 0 only when the main window's exec returned 1; every other end returns 1, with an error
// box unless a close was requested.
int run_program(const std::string& command_line, QtWindowSystem& windows) {
    close_requested.store(false);
    set_modal_interactions_closed(false);
    AppState state;  // outlives every thread of the run: they are joined below
    InstanceMarker marker;
    const InstanceMarker::Result instance = marker.create();
    if (instance == InstanceMarker::Result::FAILED) return fail(CRITICAL_ERROR);
    state.first_instance = instance == InstanceMarker::Result::FIRST_INSTANCE;
    set_defaults(state);
    install_dialogs();
    install_pictures();
    install_desktop_views();

    // A declined registration ends with 1 and no box; a failed one shows its box.
    switch (load_settings(state)) {
    case SettingsLoad::LOADED: break;
    case SettingsLoad::REGISTRATION_DECLINED: return 1;
    case SettingsLoad::FAILED: return fail("Rejestracja w systemie została przerwana!");
    }
    // A command line that is_dde_argument accepts is not parsed at all.
    if (!is_dde_argument(command_line) && !parse_command_line(state, command_line))
        return fail("Błędny parametr w linii wywołania!");

    Station station(state);
    int result;
    {
        MainWindow main_window(state, station);
        // Set only while exec runs, so request_program_close reaches a live window; the QPointer
        // also clears itself on destruction.
        running_main_window = &main_window;
        main_window.show();
        result = main_window.exec();
        running_main_window = nullptr;
        // Workers stop inside the block, before main_window is destroyed, and station.end follows
        // only after it.
        stop_workers(windows, station.communication());
    }
    station.end();
    marker.close();
    return result == 1 ? 0 : fail(CRITICAL_ERROR);
}
