// Renders the main window on the offscreen platform, showing a reading of the simulator,
// into a PNG for the README: vt310-screenshot OUTPUT.png
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <cstdio>
#include <filesystem>

#include "app/desktop_views.h"
#include "app/main_window.h"
#include "app/program.h"
#include "station/station.h"
#include "platform/qt/qt_window_system.h"
#include "state/messages.h"
#include "state/program_start.h"
#include "tools/vt310-sim/simulator.h"

int main(int argc, char** argv) {
    start_program("vt310-screenshot");
    // Exactly one argument, the output path, is accepted; anything else exits 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vt310-screenshot OUTPUT.png\n");
        return 2;
    }
    // These are set before QApplication is constructed, which is when Qt picks its platform
    // plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", "pl_PL.UTF-8", 1);  // the program speaks Polish; so do its numbers and dates
    char folder[] = "/tmp/vt310-screenshot-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    // Ports are looked up in a fresh temporary folder, so the simulator's COM1 link there cannot
    // meet a real port; mkdtemp filled in the X's in place.
    setenv("VT310_PORTS", folder, 1);
    QApplication application(argc, argv);
    QtWindowSystem windows;
    install_desktop_views();

    // Sets the pressure to 10132 tenths (1013.2 hPa), with 1012.7 an hour ago and 1011.9 three
    // hours ago, the same minutes the state asks for below.
    sim::Simulator instrument(sim::Options{.pressure = 10132});
    instrument.set_history_value(60, 10127);
    instrument.set_history_value(180, 10119);
    if (!instrument.start(std::string(folder) + "/COM1")) return 1;
    AppState state;
    set_defaults(state);
    state.port_number = 1;
    state.first_instance = true;
    state.history = {60, 180};
    state.history_count = 2;
    Station station(state);
    int result = 1;
    {
        MainWindow window(state, station);
        window.show();
        QElapsedTimer timer;
        timer.start();
        // A reading with its status, time, log line and history list all shown.
        auto label = [&](int id) { return window.item_as<QLabel>(id)->text(); };
        // Pumps events for at most ten seconds, waiting up to 50 ms per pass, until the display
        // and labels show a finished reading. After the timeout the window is grabbed as it
        // stands.
        while (timer.elapsed() < 10000 &&
               (window.display()->state().text.find("hPa") == std::string::npos ||
                window.display()->state().text[0] == '?' || window.history_list()->count() < 2 ||
                label(ITEM_STATUS) != "Pomiar --> OK" || label(ITEM_LOG_STATUS).isEmpty() ||
                label(ITEM_READING_TIME).startsWith("?")))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // Runs one more pass of events when the display reports itself hidden.
        if (window.display()->state().hidden) QCoreApplication::processEvents();
        // The result becomes 0 only when the PNG was saved.
        if (window.grab().save(argv[1])) result = 0;
        // The workers stop while the window still exists. The station ends after the window is
        // destroyed, and then the temporary folder is removed.
        stop_workers(windows, station.communication());
    }
    station.end();
    std::filesystem::remove_all(folder);
    if (result != 0) std::fprintf(stderr, "vt310-screenshot: no reading to show\n");
    return result;
}
