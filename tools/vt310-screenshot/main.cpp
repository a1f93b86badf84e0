// Renders the main window on the offscreen platform, showing a reading of the simulator,
// into a PNG for the README: vt310-screenshot OUTPUT.png
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <cstdio>
#include <filesystem>

#include "app/main_window.h"
#include "app/program.h"
#include "app/shutdown.h"
#include "link/communication_thread.h"
#include "platform/qt/qt_window_system.h"
#include "tools/vt310-sim/simulator.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vt310-screenshot OUTPUT.png\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char folder[] = "/tmp/vt310-screenshot-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("VT310_PORTS", folder, 1);
    QApplication application(argc, argv);
    QtWindowSystem windows;

    sim::Simulator instrument(sim::Options{.pressure = 10132});
    instrument.set_history_value(60, 10127);
    instrument.set_history_value(180, 10119);
    if (!instrument.start(std::string(folder) + "/COM1")) return 1;
    AppState state;
    set_defaults(state);
    state.port_number = 1;
    state.first_instance = 1;
    state.history = {60, 180};
    state.history_count = 2;
    CommunicationThread communication;
    int result = 1;
    {
        MainWindow window(state, communication);
        window.show();
        QElapsedTimer timer;
        timer.start();
        // The first reading and the history list, then one more cycle so that all is painted.
        while (timer.elapsed() < 10000 &&
               (window.display()->state().text.find("hPa") == std::string::npos ||
                window.display()->state().text[0] == '?' || window.history_list()->count() < 2))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (window.display()->state().hidden) QCoreApplication::processEvents();
        if (window.grab().save(argv[1])) result = 0;
        stop_workers(windows, communication);
    }
    end_run(state, communication);
    std::filesystem::remove_all(folder);
    if (result != 0) std::fprintf(stderr, "vt310-screenshot: no reading to show\n");
    return result;
}
