#pragma once
// The communication thread against the simulator on a real pseudo-terminal, with the
// recording fake as the windows and the desktop's views of what the jobs read.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "app/desktop_views.h"
#include "link/communication_thread.h"
#include "logging/log_writer.h"
#include "state/app_state.h"
#include "state/messages.h"
#include "tests/support/recording_windows.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

constexpr WindowHandle MAIN_WINDOW = 7;

// The communication thread as the program starts it: with the log writer beside the link.
class ProgramCommunicationThread : public CommunicationThread {
public:
    void start(AppState& state) { CommunicationThread::start(state, start_log_writer); }
};
constexpr WindowHandle DISPLAY_WINDOW = 8;

class LinkTest : public ::testing::Test {
protected:
    LinkTest() {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        set_defaults(state);
        state.port_number = 1;
        state.main_window = MAIN_WINDOW;
        state.display_window = DISPLAY_WINDOW;
        state.log_event = std::make_unique<ManualResetEvent>(false);
        install_job_views(&views);
    }
    ~LinkTest() override {
        comm.stop_and_join();
        install_job_views(nullptr);
    }

    std::string com_link(int n) const { return ports.file("COM" + std::to_string(n)); }

    std::size_t losses() const { return identifications(static_cast<std::uint32_t>(NO_VALUE)); }
    std::size_t identifications(std::uint32_t serial) const {
        const auto posted = ui.posted(MSG_INSTRUMENT_IDENTIFIED);
        return static_cast<std::size_t>(std::count_if(posted.begin(), posted.end(),
                                                      [&](const WindowMessage& m) { return m.wparam == serial; }));
    }
    bool wait_identifications(std::uint32_t serial, std::size_t count) {
        return ui.wait_for_count(
            [serial](const WindowCall& c) {
                return c.kind == WindowCall::POST && c.message.id == MSG_INSTRUMENT_IDENTIFIED && c.message.wparam == serial;
            },
            count);
    }
    // Waits for `count` reports of a lost link made after `mark` (see RecordingWindows::mark).
    bool wait_no_link_reports(std::size_t mark, std::size_t count) {
        return ui.wait_until([mark, count](const std::vector<WindowCall>& calls) {
            return static_cast<std::size_t>(std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end(),
                                                          text_set(ITEM_STATUS, "Brak łączności z przyrządem"))) >= count;
        });
    }
    bool wait_cycles(std::size_t count) { return ui.wait_for_count(posted_message(MSG_CYCLE_DONE), count); }
    std::size_t cycles() const { return ui.posted(MSG_CYCLE_DONE).size(); }

    TempFolder ports;
    RecordingWindows ui;
    DesktopViews views;
    AppState state;
    sim::Simulator sim;
    ProgramCommunicationThread comm;  // last: stopped before anything it uses goes
};
