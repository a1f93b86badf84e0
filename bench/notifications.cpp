// The desktop program's memory with desktop notifications on against off: the real main window
// and station, in-process against the simulator, told the same alarms, once with a notifier on
// a private session bus (its service here records the calls) and once without one. The two run
// as processes side by side, so they share the libraries alike and each one's private memory is
// what it holds alone; both are read once every notification has been answered.
//   bench_notifications [alarms, default 20]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_views.h"
#include "app/main_window.h"
#include "app/program.h"
#include "bench/process_figures.h"
#include "bench/program_folder.h"
#include "ipc/qt/qt_descriptor_watch.h"
#include "platform/message_box.h"
#include "platform/qt/dbus_notifier.h"
#include "platform/qt/qt_window_system.h"
#include "state/messages.h"
#include "state/program_start.h"
#include "station/station.h"
#include "tests/support/notification_server.h"
#include "tools/vt310-sim/simulator.h"

// Passed to posix_spawn so both sides inherit VT310_BENCH_BUS and QT_QPA_PLATFORM, which main sets
// before spawning them.
extern char** environ;

namespace {
// Runs the Qt event loop until done() holds, and returns false once the limit passes first. The 10
// ms timer wakes WaitForMoreEvents at least that often, so done() and the limit are checked again
// even when nothing else happens.
bool serve_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > std::chrono::milliseconds(limit).count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One side: the main window polling the simulator, told `alarms` alarms; says "ready" on its
// output once they are all told (and, with notifications, answered), then runs until killed.
int run_side(int argc, char** argv, bool notifications, int alarms, const std::string& bus) {
    const std::string folder = prepare_program_folder(std::string("vt310-bench-notify-") + (notifications ? "on" : "off"));
    // A full QApplication, not the parent's QCoreApplication, because this side shows the real
    // main window.
    QApplication application(argc, argv);
    QtDescriptorWatcher descriptors;  // the publishing service's sockets, as the program serves them
    setenv("XDG_DATA_HOME", folder.c_str(), 1);  // its archive too
    sim::Simulator instrument;
    // Each side starts its own simulator on a port link inside its own folder, so the two sides
    // never share an instrument.
    if (!instrument.start(folder + "/ports/COM1")) return 1;
    install_desktop_views();
    QtWindowSystem windows;
    // Any message box is answered at once with IDOK, so no dialog can stop the loop.
    install_message_box_handler([](const MessageBoxRequest&) { return IDOK; });
    AppState state;
    set_defaults(state);
    state.port_number = 1;
    state.first_instance = true;
    Station station(state);
    auto window = std::make_unique<MainWindow>(state, station);
    window->show();
    // The raw pointer stays usable after ownership moves to the window, for the in-flight check in
    // the alarm loop.
    DbusNotifier* notifier = nullptr;
    if (notifications) {
        auto made = std::make_unique<DbusNotifier>(nullptr, bus);
        notifier = made.get();
        window->set_notifier(std::move(made));
    } else {
        window->set_notifier(nullptr);
    }
    std::optional<std::uint32_t> serial;
    // The serial is read under state.lock because the polling side writes it; alarms are told only
    // for an instrument that has been identified.
    const auto identified = [&] {
        std::lock_guard lock(state.lock);
        serial = state.reading.serial;
        return serial.has_value();
    };
    if (!serve_until(identified, std::chrono::seconds(30))) return 1;
    for (int i = 0; i < alarms; ++i) {
        AlarmEpisode episode{*serial, AlarmKind::STORM, AlarmLevel::WARNING, 29000000 + i, std::nullopt, -31};
        station.tell_alarm({AlarmEvent::Change::ONSET, episode});
        // The same episode is raised again to CRITICAL, so each alarm is told as onset, raise and
        // end.
        episode.level = AlarmLevel::CRITICAL;
        station.tell_alarm({AlarmEvent::Change::RAISED, episode});
        // Waits up to 10 s until the notifier has no D-Bus calls outstanding; with no notifier it
        // returns at once. A timeout here is ignored.
        serve_until([&] { return !notifier || notifier->calls_in_flight() == 0; }, std::chrono::seconds(10));
        episode.end = episode.onset + 30;
        station.tell_alarm({AlarmEvent::Change::ENDED, episode});
    }
    // The flush matters: stdout is the pipe to the parent, where output would otherwise stay
    // buffered.
    std::printf("ready\n");
    std::fflush(stdout);
    // Keeps serving until the parent kills it; only if 120 s pass first does it go on to the
    // orderly shutdown below.
    serve_until([] { return false; }, std::chrono::seconds(120));
    stop_workers(windows, station.communication());
    window.reset();
    station.end();
    return 0;
}

// Runs this same executable as one side, with its stdout on a pipe. Returns the child's pid or -1,
// and hands back the pipe's read end in ready_fd.
pid_t spawn_side(const char* self, const char* mode, const std::string& alarms, int& ready_fd) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addclose(&files, out[0]);
    std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>(mode), const_cast<char*>(alarms.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self, &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    // The parent closes its copy of the write end so that only the child holds it.
    close(out[1]);
    // Non-blocking, so said_ready can drain the pipe from inside the event loop without stalling
    // it.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    ready_fd = out[0];
    return pid;
}

// Appends whatever is readable now and searches all the text heard so far, so a "ready" split
// across two reads still matches. The loop ends when read returns -1 on an empty pipe or 0 at end
// of file.
bool said_ready(int fd, std::string& heard) {
    char buffer[64];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) heard.append(buffer, static_cast<std::size_t>(got));
    return heard.find("ready") != std::string::npos;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-notifications");
    // With "on" or "off" and a count, this process is a side; otherwise it is the parent that runs
    // both sides and compares them.
    if (argc > 2 && (std::strcmp(argv[1], "on") == 0 || std::strcmp(argv[1], "off") == 0))
        return run_side(argc, argv, std::strcmp(argv[1], "on") == 0, std::atoi(argv[2]),
                        getenv("VT310_BENCH_BUS") ? getenv("VT310_BENCH_BUS") : "");

    const std::string alarms = argc > 1 ? argv[1] : "20";
    // Set before the sides are spawned, so both inherit it.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication application(argc, argv);
    NotificationServer server;
    if (!server.error().empty()) {
        std::fprintf(stderr, "bench_notifications: %s\n", server.error().c_str());
        return 1;
    }
    setenv("VT310_BENCH_BUS", server.address().c_str(), 1);
    int on_fd = -1, off_fd = -1;
    const pid_t on = spawn_side(argv[0], "on", alarms, on_fd);
    const pid_t off = spawn_side(argv[0], "off", alarms, off_fd);
    std::string on_heard, off_heard;
    const bool ready = on > 0 && off > 0 &&
                       serve_until([&] { return said_ready(on_fd, on_heard) & said_ready(off_fd, off_heard); },
                                   std::chrono::seconds(90));
    // Both in their steady state, read together.
    const ResidentAndPrivate on_memory = ready ? resident_and_private(on) : ResidentAndPrivate{};
    const ResidentAndPrivate off_memory = ready ? resident_and_private(off) : ResidentAndPrivate{};
    for (const auto& [pid, side] : {std::pair{on, "on"}, std::pair{off, "off"}})
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            // Its folder, which a side killed leaves behind (prepare_program_folder's name).
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                        ("vt310-bench-notify-" + std::string(side) + "-" + std::to_string(pid)));
        }
    if (!ready) {
        std::fprintf(stderr, "bench_notifications: a side did not get ready\n");
        return 1;
    }
    // Read after the loop above has served the bus, so every call the on side made has reached the
    // server.
    const std::size_t told = server.calls().size();
    std::printf("alarms told: %s raised and raised again each; notifications the service recorded: %zu\n", alarms.c_str(), told);
    print_resident_and_private("vt310 main window, notifications on", on_memory);
    print_resident_and_private("vt310 main window, notifications off", off_memory);
    // Each figure is on minus off, converted from kB to MB.
    std::printf("notifications on add: resident %+.2f MB, private (USS) %+.2f MB, of it written %+.2f MB (goal under +2 MB)\n",
                (on_memory.resident_kb - off_memory.resident_kb) / 1024.0,
                (on_memory.private_kb - off_memory.private_kb) / 1024.0,
                (on_memory.written_kb - off_memory.written_kb) / 1024.0);
    return 0;
}
