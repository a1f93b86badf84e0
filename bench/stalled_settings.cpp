// A settings save on a disk whose sync does not return: how many polls the communication
// thread makes in 10 s while the save is stuck in the store's sync, against 10 s without a
// save. The simulator is paced at 9600 baud. A stall cannot be made of a real mount on every
// machine, so the sync is held by the file-sync seam that the tests use.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "link/communication_thread.h"
#include "logging/log_writer.h"
#include "platform/event.h"
#include "platform/file_write.h"
#include "settings/registry_settings.h"
#include "state/app_state.h"
#include "bench/poll_cycles.h"
#include "state/program_start.h"
#include "tools/vt310-sim/simulator.h"

namespace {
ManualResetEvent& stuck = *new ManualResetEvent;
ManualResetEvent& released = *new ManualResetEvent;

int stalled_sync(int fd, bool data_only) {
    stuck.set();
    released.wait_for(std::chrono::minutes(10));
    return data_only ? ::fdatasync(fd) : ::fsync(fd);
}

// Polls made in `seconds`; with `stall`, counted once a save of every setting is stuck.
std::size_t measure(const std::string& folder, bool stall, int seconds) {
    sim::Simulator instrument(sim::Options{.baud = 9600});
    if (!instrument.start(folder + "/COM1")) std::exit(1);
    AppState state;
    set_defaults(state);
    state.port_number = 1;
    state.log_event = std::make_unique<ManualResetEvent>(false);
    CommunicationThread communication;
    communication.start(state, start_log_writer);
    if (!instrument.wait_for_commands([](const auto& r) { return std::count(r.begin(), r.end(), "tim") >= 1; }))
        std::exit(1);
    std::thread save;
    if (stall) {
        install_file_sync(&stalled_sync);
        save = std::thread([&state] { save_settings(state, SETTINGS_ALL); });
        if (!stuck.wait_for(std::chrono::seconds(30))) std::exit(1);
    }
    const std::size_t before = polls(instrument);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::size_t made = polls(instrument) - before;
    if (stall) {
        released.set();
        save.join();
        install_file_sync(nullptr);
    }
    communication.stop_and_join();
    return made;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-stalled-settings");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    char folder[] = "/tmp/vt310-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("VT310_PORTS", folder, 1);
    setenv("VT310_REGISTRY", (std::string(folder) + "/registry").c_str(), 1);

    const std::size_t without = measure(folder, false, seconds);
    const std::size_t stalled = measure(folder, true, seconds);
    std::filesystem::remove_all(folder);

    const double change = 100.0 * (static_cast<double>(stalled) - static_cast<double>(without)) /
                          static_cast<double>(std::max<std::size_t>(without, 1));
    std::printf("settings save stuck in the store's sync, %d s at 9600 baud\n", seconds);
    std::printf("polls without a save: %zu\n", without);
    std::printf("polls with a save stuck: %zu (%+.1f %%; goal within 5 %%)\n", stalled, change);
    return 0;
}
