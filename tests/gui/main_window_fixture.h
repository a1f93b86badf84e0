#pragma once
// The real main window on the offscreen platform, with the simulator to put on a port of a
// private ports folder, a private settings store, scripted message boxes and recorded help.
// Tests open the window once they have set the scene; it is closed as the program closes it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/program.h"
#include "station/station.h"
#include "platform/qt/qt_window_system.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

class MainWindowFixture : public ::testing::Test {
protected:
    MainWindowFixture() {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        setenv("VT310_REGISTRY", registry.path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        set_defaults(state);
        state.port_number = 1;
        state.first_instance = true;
    }
    ~MainWindowFixture() override { close(); }

    MainWindow& open() {
        window = std::make_unique<MainWindow>(state, station);
        window->show();
        return *window;
    }
    void close() {
        if (!window) return;
        stop_workers(qt_windows, station.communication());
        window.reset();
        station.end();
    }
    std::string display_text() const { return window->display()->state().text; }
    std::uint32_t display_format() const { return window->display()->state().format; }
    QString label(int id) const { return window->item_as<QLabel>(id)->text(); }
    std::string com_link(int n) const { return ports.file("COM" + std::to_string(n)); }

    TempFolder ports;
    TempFolder registry;
    QtWindowSystem qt_windows;
    ScriptedMessageBoxes boxes;
    RecordedHelp help;
    AppState state;
    sim::Simulator sim;
    Station station{state};
    std::unique_ptr<MainWindow> window;
};
