// vt310d with the disk under its log and its archive stalled: how many poll cycles it makes
// in a stretch while a write of the log is stuck, against the same stretch with a disk that
// answers, and how long SIGTERM then takes to end it. The archive writes once a minute, as a
// minute ends: both stretches open a few seconds before a minute's turn, so that the stalled
// one holds the archive's write stuck as well (the bench says whether it did). The simulator
// is paced at 9600 baud; logging runs every second. The stall is made by the library the
// tests preload (tests/support/stalling_disk_preload.cpp), in both runs alike, so the only
// difference between them is the disk.
//   bench_daemon_stalled [seconds of each stretch, default 10]
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "archive/archive_database.h"
#include "bench/poll_cycles.h"
#include "bench/program_folder.h"
#include "state/program_start.h"
#include "tests/support/child_process.h"
#include "tests/support/stalling_disk.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Figures {
    std::size_t polls = 0;
    bool log_stuck = false;
    bool archive_stuck = false;
    double end_ms = 0;
    int exit_code = -1;
};

// Sleeps until `lead` before the next turn of a minute of the computer's clock that is at
// least `lead` and a second away.
void sleep_until_before_a_minute_turn(std::chrono::seconds lead) {
    const auto now = std::chrono::system_clock::now();
    auto turn = std::chrono::ceil<std::chrono::minutes>(now);
    if (turn - now < lead + 1s) turn += 1min;
    std::this_thread::sleep_until(turn - lead);
}

// One run of vt310d logging every second into `disk`; with `stall`, the stretch counted
// starts once its log's write is stuck.
Figures measure(const std::string& folder, const std::string& disk, StallingDisk& stalling, bool stall, int seconds) {
    Figures figures;
    sim::Simulator instrument(sim::Options{.baud = 9600});
    if (!instrument.start(folder + "/ports/COM1")) std::exit(1);
    // An archive of its own: a minute already there from the other run would be kept, and
    // nothing written for it.
    const std::string name = stall ? "stalled" : "answering";
    const std::string log = disk + "/" + name + ".csv", data = disk + "/" + name + "-data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    // Made beforehand, as a logger that has run for a while finds it: the write that the
    // minute's turn stalls is then a row added to the database, not its first making.
    fs::create_directories(data + "/vt310");
    std::string problem, moved_to;
    if (!ArchiveDatabase::open(data + "/vt310/archive.sqlite", problem, moved_to)) {
        std::fprintf(stderr, "bench_daemon_stalled: the archive cannot be made: %s\n", problem.c_str());
        std::exit(1);
    }
    const pid_t daemon = spawn_process({VT310D_PATH, "--log", log, "--interval", "1"}, folder + "/vt310d.err");
    if (!instrument.wait_for_commands(
            [](const auto& received) { return std::count(received.begin(), received.end(), "tim") >= 1; }, 30s)) {
        std::fprintf(stderr, "bench_daemon_stalled: no poll cycle; see %s/vt310d.err\n", folder.c_str());
        std::exit(1);
    }
    sleep_until_before_a_minute_turn(std::chrono::seconds(std::clamp(seconds / 2, 1, 5)));
    const std::string stuck_log = fs::weakly_canonical(log).string();
    const std::string stuck_archive = fs::weakly_canonical(data + "/vt310/archive.sqlite").string();
    const auto tell = [&](const std::string& file) {
        figures.log_stuck |= file == stuck_log;
        figures.archive_stuck |= file.rfind(stuck_archive, 0) == 0;  // the database or its journal
    };
    if (stall) {
        stalling.stall();
        for (auto file = stalling.wait_stuck(); file; file = figures.log_stuck ? std::nullopt : stalling.wait_stuck())
            tell(*file);
    }
    const std::size_t before = polls(instrument);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    figures.polls = polls(instrument) - before;
    if (stall)
        while (const auto file = stalling.wait_stuck(0ms)) tell(*file);

    const auto stopping = Clock::now();
    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    figures.end_ms = std::chrono::duration<double, std::milli>(Clock::now() - stopping).count();
    figures.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (stall) stalling.release();
    return figures;
}
}  // namespace

int main(int argc, char** argv) {
    start_program("bench-daemon-stalled");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string folder = prepare_program_folder("vt310-bench-daemon-stalled");
    setenv("VT310_DDE_DIR", (folder + "/dde").c_str(), 1);
    const std::string disk = folder + "/disk";
    fs::create_directories(disk);
    fs::create_directories(folder + "/control");
    int result = 0;
    {
        StallingDisk stalling(disk, folder + "/control");
        const Figures answering = measure(folder, disk, stalling, false, seconds);
        const Figures stalled = measure(folder, disk, stalling, true, seconds);
        const double change = 100.0 * (static_cast<double>(stalled.polls) - static_cast<double>(answering.polls)) /
                              static_cast<double>(std::max<std::size_t>(answering.polls, 1));
        std::printf("vt310d, log and archive on a stalled disk, %d s across a minute's turn at 9600 baud, a line every second\n",
                    seconds);
        std::printf("vt310d: poll cycles with the disk answering: %zu\n", answering.polls);
        std::printf("vt310d: poll cycles with the disk stalled: %zu (%+.1f %%; goal within 5 %%); stuck: the log %s, "
                    "the archive's minute %s\n",
                    stalled.polls, change, stalled.log_stuck ? "yes" : "no", stalled.archive_stuck ? "yes" : "no");
        std::printf("vt310d: SIGTERM to its end: %.0f ms answering, %.0f ms with the writers stuck, exit codes %d and %d "
                    "(goal < 2000 ms, 0)\n",
                    answering.end_ms, stalled.end_ms, answering.exit_code, stalled.exit_code);
        if (!stalled.log_stuck) result = 1;
    }
    fs::remove_all(folder);
    return result;
}
