// The desktop program started while vt310d, as its own process, polls the simulator: it stays,
// shows the logger's readings from its publishing service with the instrument's commands gray,
// and offers the port once the logger has ended. And a port dialog cancelled at a busy port
// leaves the program running.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/program.h"
#include "platform/program_path.h"
#include "platform/qt/qt_window_system.h"
#include "settings/registry_settings.h"
#include "state/menus.h"
#include "tests/daemon/daemon_process.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/modal_script.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;

// The program's and the logger's places, the test's own: settings, ports, the marker, the
// archive and the publishing service's sockets; no service manager.
class BesideTheLogger : public ::testing::Test {
protected:
    BesideTheLogger() { set_program_path_for_tests(files.file("vt310")); }
    ~BesideTheLogger() override {
        set_program_path_for_tests({});
        set_modal_interactions_closed(false);
    }

    void store_port(std::int32_t port) {
        AppState settings;
        set_defaults(settings);
        settings.port_number = port;
        ASSERT_TRUE(save_settings(settings, SETTINGS_ALL));
    }
    static MainWindow* main_window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) return m;
        return nullptr;
    }
    static std::string label(int id) {
        MainWindow* m = main_window();
        return m ? m->item_as<QLabel>(id)->text().toStdString() : "(no main window)";
    }
    static std::string display() {
        MainWindow* m = main_window();
        return m ? m->display()->state().text : "(no main window)";
    }
    static bool enabled(int command) { return main_window()->menu_action(command)->isEnabled(); }
    static bool memory_enabled() { return main_window()->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled(); }

    // Runs the program; `script` acts once its main window is up, from its event loop, and the
    // program is closed after it. The program's exit code.
    int run_with(const std::function<void()>& script) {
        // A timer's event, not a posted one: the program's own posted messages must reach it
        // while the script waits.
        QTimer::singleShot(1, [&] {
            struct Close {
                ~Close() { request_program_close(); }
            } close;
            if (serve_until([] { return main_window() != nullptr; })) script();
        });
        return run_program("", qt_windows);
    }

    TempFolder ports, store, runtime, data, services, files;
    ScopedVariable ports_variable{"VT310_PORTS", ports.path().c_str()};
    ScopedVariable store_variable{"VT310_REGISTRY", store.path().c_str()};
    ScopedVariable runtime_variable{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ScopedVariable data_variable{"XDG_DATA_HOME", data.path().c_str()};
    ScopedVariable services_variable{"VT310_DDE_DIR", services.path().c_str()};
    ScopedVariable no_manager{"NOTIFY_SOCKET", nullptr};
    ScopedLocale locale{"pl_PL.UTF-8"};
    QtWindowSystem qt_windows;
    ScriptedMessageBoxes boxes;
    RecordedHelp help;
    sim::Simulator sim;
};

TEST_F(BesideTheLogger, ShowsTheLoggersReadingWithTheInstrumentsCommandsGrayAndOffersThePortWhenItEnds) {
    store_port(1);
    sim.set_serial_number(4242);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    auto logger = std::make_unique<DaemonProcess>();
    ASSERT_TRUE(logger->start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(logger->wait_for_line("VT-310 4242 identified on COM1")) << logger->all_lines();
    boxes.answer_next(IDNO);
    boxes.answer_next(IDYES);
    const auto held_by = [&] { return "vt310d (pid " + std::to_string(logger->pid()) + ")"; };

    const int code = run_with([&] {
        EXPECT_TRUE(serve_until([] { return display() == "1013,2 hPa"; })) << display();
        EXPECT_EQ(label(ITEM_STATUS), "Przyrząd obsługuje " + held_by());
        EXPECT_EQ(label(ITEM_IDENTIFICATION), held_by() + ", nr 4242");
        EXPECT_TRUE(boxes.shown().empty()) << boxes.shown().front().text;
        for (int command : {MENU_INITIALISE, MENU_SYNC_CLOCKS, MENU_ADD_HISTORY_POINT, MENU_DELETE_HISTORY_POINT})
            EXPECT_FALSE(enabled(command)) << command;
        EXPECT_FALSE(memory_enabled());
        for (int command : {MENU_COLORS, MENU_LOG_SETTINGS, MENU_SERIAL_PORT, MENU_HELP_CONTENTS, MENU_BAROGRAPH})
            EXPECT_TRUE(enabled(command)) << command;
        // The barograph draws the logger's live minute.
        main_window()->menu_action(MENU_BAROGRAPH)->trigger();
        EXPECT_TRUE(serve_until([] {
            BarographWindow* barograph = main_window()->barograph();
            return barograph && barograph->instrument() == 4242u && barograph->picture().live_minute;
        }));

        // The logger ends: the port is offered, and "Nie" keeps the window watching.
        logger->signal(SIGTERM);
        ASSERT_EQ(logger->exit_code(5s), 0) << logger->all_lines();
        ASSERT_TRUE(serve_until([&] { return boxes.shown().size() == 1u; }));
        EXPECT_EQ(boxes.shown()[0].text, "Przejąć port?");
        EXPECT_EQ(boxes.shown()[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        EXPECT_EQ(display(), "????? hPa");
        EXPECT_EQ(label(ITEM_STATUS), "Port COM1 jest wolny");
        EXPECT_FALSE(enabled(MENU_INITIALISE));

        // A logger started again is followed; when it ends, "Tak" takes the port.
        sim.set_pressure(10150);
        logger = std::make_unique<DaemonProcess>();
        ASSERT_TRUE(logger->start({"--port", "1", "--no-log"}));
        EXPECT_TRUE(serve_until([] { return display() == "1015,0 hPa"; })) << display() << logger->all_lines();
        EXPECT_EQ(label(ITEM_STATUS), "Przyrząd obsługuje " + held_by());
        logger->signal(SIGTERM);
        ASSERT_EQ(logger->exit_code(5s), 0) << logger->all_lines();
        EXPECT_TRUE(serve_until([] { return label(ITEM_STATUS) == "Pomiar --> OK"; })) << label(ITEM_STATUS);
        EXPECT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(label(ITEM_IDENTIFICATION), "VT-310A Barometr cyfrowy, nr 4242");
        EXPECT_TRUE(serve_until([] { return enabled(MENU_INITIALISE) && enabled(MENU_SYNC_CLOCKS) && memory_enabled(); }));
    });
    EXPECT_EQ(code, 0);
}

// The port dialog runs modal from the start: the steps are taken from a timer, which its loop
// serves, never from a wait inside it.
TEST_F(BesideTheLogger, AnulujAtABusyPortKeepsTheProgramAndAPortChosenLaterStartsTheLink) {
    store_port(1);
    std::ofstream(ports.file("COM1")) << "";  // a file, not a terminal: the port fails its test
    ASSERT_TRUE(sim.start(ports.file("COM2")));
    ModalScript script;
    script.then("Port szeregowy", [](QWidget* dialog) { ModalScript::press(dialog, "&Anuluj"); });
    script.then("Port szeregowy", [](QWidget* dialog) {
        auto* list = dialog->findChild<QComboBox*>();
        for (int i = 0; i < list->count(); ++i)
            if (list->itemText(i).startsWith("COM2")) list->setCurrentIndex(i);
        ModalScript::press(dialog, "O&K");
    });
    bool stayed = false, gray = false, linked = false, enabled_again = false;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!main_window() || (modal && modal != main_window())) return;
        if (!stayed && label(ITEM_STATUS) == "Brak łączności z przyrządem") {
            stayed = true;
            gray = !enabled(MENU_INITIALISE) && !memory_enabled();
            main_window()->menu_action(MENU_SERIAL_PORT)->trigger();
        } else if (stayed && label(ITEM_STATUS) == "Pomiar --> OK") {
            linked = true;
            enabled_again = enabled(MENU_INITIALISE);
            request_program_close();
        }
    });
    steps.start(20);
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, [] { request_program_close(); });
    give_up.start(20000);
    EXPECT_EQ(run_program("", qt_windows), 0);
    EXPECT_TRUE(stayed) << "the program ended at the port dialog's \"Anuluj\"";
    EXPECT_TRUE(gray);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(linked);
    EXPECT_TRUE(enabled_again);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Wybrany port szeregowy jest już zajęty.");
}
}  // namespace
