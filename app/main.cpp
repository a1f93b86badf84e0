// The program's entry: a Qt application with the window system and the real modal boxes,
// closing signals turned into a close of the main window, and the run itself.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program.h"
#include "ipc/qt/qt_descriptor_watch.h"
#include "platform/qt/qt_modal_choices.h"
#include "platform/qt/qt_window_system.h"

namespace {
int signal_pipe[2] = {-1, -1};

void on_closing_signal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(signal_pipe[1], &byte, 1);
}

constexpr const char* DISPLAY_HINT =
    "Run it on a desktop, or without a screen under a virtual one:\n"
    "    xvfb-run -a vt310\n"
    "or headless with QT_QPA_PLATFORM=offscreen.\n";

bool has_display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

QtMessageHandler qt_default_handler = nullptr;

// Qt ends a start it cannot make (a display that does not answer, an unknown platform) with a
// fatal message and an abort; the program says why and exits with 1 instead of dumping core.
void on_qt_start_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (qt_default_handler) qt_default_handler(type, context, text);
        return;
    }
    (void)text;  // Qt's own warnings above it name the display or platform that failed
    std::fprintf(stderr, "vt310: Qt could not start on this display.\n%s", DISPLAY_HINT);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (!has_display()) {
        std::fprintf(stderr, "vt310: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n%s", DISPLAY_HINT);
        return 1;
    }
    qt_default_handler = qInstallMessageHandler(on_qt_start_message);
    QApplication application(argc, argv);
    qInstallMessageHandler(qt_default_handler);
    if (!load_polish_translation())
        std::fprintf(stderr, "vt310: Qt's Polish translation (qtbase_pl.qm) is missing; Qt's dialogs speak English.\n");
    QtWindowSystem windows;
    QtDescriptorWatcher descriptors;  // the publishing service's sockets on this thread
    install_qt_modal_handlers();

    // SIGTERM, SIGINT and SIGHUP close the program as its close box does.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) == 0) {
        struct sigaction action {};
        action.sa_handler = on_closing_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
        auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char byte;
            [[maybe_unused]] ssize_t ignored = read(signal_pipe[0], &byte, 1);
            request_program_close();
        });
    }

    std::string command_line;
    for (int i = 1; i < argc; ++i) command_line += (i > 1 ? " " : "") + std::string(argv[i]);
    return run_program(command_line, windows);
}
