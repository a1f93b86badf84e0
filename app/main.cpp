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
#include <string_view>

#include "app/program.h"
#include "ipc/qt/qt_descriptor_watch.h"
#include "platform/qt/qt_modal_choices.h"
#include "platform/qt/qt_window_system.h"
#include "state/program_start.h"

namespace {
// Printed on standard output for --help.
constexpr const char* USAGE =
    "usage: vt310 [FILE] [-hNN] [-mNN] [-sNN] [-f0|-f1] [-pN] [-d]\n"
    "       vt310 --help | --version\n"
    "\n"
    "Shows, logs and publishes the pressure of a VT-310 barometer in a window (Polish).\n"
    "The options set the log for this run; nothing is stored without -d.\n"
    "  FILE      log to this file (the last one given wins)\n"
    "  -hNN      add NN hours (00 to 99) to the log interval\n"
    "  -mNN      add NN minutes (00 to 59) to the log interval\n"
    "  -sNN      add NN seconds (00 to 59) to the log interval\n"
    "  -f0, -f1  log as text, or as a delimited list\n"
    "  -pN       use the serial port COMN (1 to 9); -p0 leaves the port as it was\n"
    "  -d        store these settings after applying the line\n"
    "Option letters may be upper case; the interval options add up.\n"
    "\n"
    "exit codes: 0 closed, 1 the start failed (no display, a bad command line, the\n"
    "            registration declined or not completed)\n";

// Asked from a terminal, these are answered there, without a display or a box.
bool answered_in_terminal(int argc, char** argv) {
    // The first --help or --version anywhere on the line is answered, even after other options,
    // and nothing else runs.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(USAGE, stdout);
            return true;
        }
        if (arg == "--version") {
            std::printf("vt310 %s\n", VT310_VERSION);
            return true;
        }
    }
    return false;
}

int signal_pipe[2] = {-1, -1};

// A signal handler may do only async-signal-safe work, so it just writes one byte into the socket
// pair; the Qt notifier reads it on the main thread and asks for the close there.
void on_closing_signal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(signal_pipe[1], &byte, 1);
}
}  // namespace

int main(int argc, char** argv) {
    start_program("vt310");
    // The exit code tells whether the text reached standard output: 1 when flushing it failed.
    if (answered_in_terminal(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
    // Checked before QApplication is built, so a missing display is reported by the program itself
    // and ends with 1.
    if (!has_display()) {
        say_no_display("vt310");
        return 1;
    }
    begin_qt_start("vt310");
    QApplication application(argc, argv);
    end_qt_start();
    if (!load_polish_translation())
        std::fprintf(stderr, "vt310: Qt's Polish translation (qtbase_pl.qm) is missing; Qt's dialogs speak English.\n");
    // Created after QApplication and alive for the whole run, since run_program takes it by
    // reference.
    QtWindowSystem windows;
    QtDescriptorWatcher descriptors;  // the publishing service's sockets on this thread
    install_qt_modal_handlers();

    // SIGTERM, SIGINT and SIGHUP close the program as its close box does.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) == 0) {
        struct sigaction action {};
        action.sa_handler = on_closing_signal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
        // Parented to the application, so it is deleted with it.
        auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char byte;
            [[maybe_unused]] ssize_t ignored = read(signal_pipe[0], &byte, 1);
            // Runs on the main thread, after the handler's byte is consumed so that byte does not
            // wake the notifier again.
            request_program_close();
        });
    }

    std::string command_line;
    // The arguments are rejoined with single spaces, e.g. vt310 log.txt -m05 gives "log.txt -m05".
    for (int i = 1; i < argc; ++i) command_line += (i > 1 ? " " : "") + std::string(argv[i]);
    return run_program(command_line, windows);
}
