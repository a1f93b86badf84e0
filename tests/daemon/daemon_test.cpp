// vt310d as its own process against the simulator on a pseudo-terminal, with a private
// settings store and the service manager's notification socket held by the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "ipc/dde.h"
#include "ipc/dde_client.h"
#include "logging/log_file.h"
#include "memory/memory_table.h"
#include "platform/codepage.h"
#include "settings/registry_settings.h"
#include "state/app_state.h"
#include "tests/daemon/daemon_process.h"
#include "tests/daemon/falling_archive.h"
#include "tests/support/pty_peer.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/stalling_disk.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t SERIAL = 4242;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_lines(const std::string& path) {
    const std::string bytes = file_bytes(path);
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

class DaemonTest : public ::testing::Test {
protected:
    DaemonTest() : notify(runtime.file("notify")) {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        setenv("VT310_REGISTRY", store.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        setenv("XDG_DATA_HOME", files.file("data").c_str(), 1);
        setenv("VT310_DDE_DIR", dde.path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        setenv("NOTIFY_SOCKET", notify.path().c_str(), 1);
        setenv("WATCHDOG_USEC", "1000000", 1);
        // No journal takes entries unless a test gives it one: lines go to the journal's stream.
        setenv("VT310_JOURNAL_SOCKET", runtime.file("no journal").c_str(), 1);
    }
    ~DaemonTest() override {
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "XDG_DATA_HOME", "VT310_JOURNAL_SOCKET"})
            unsetenv(name);
    }

    bool settings_stored() const { return fs::exists(store.path() / "Software"); }

    TempFolder ports, store, runtime, files, dde;
    NotifySocket notify;
};

// One run from start to SIGTERM: ready, status, watchdog, the log, the publishing service,
// a pulled cable, the orderly end; nothing stored.
TEST_F(DaemonTest, LogsPublishesAndFollowsTheInstrumentUntilSigterm) {
    ASSERT_TRUE(notify.ok());
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    // An existing log is appended to: without windows no one is asked whether to erase it.
    const std::string log = files.file("pressure.csv");
    const std::string old_record = log_line(LogFormat::LIST, 10000, SystemTime{2026, 1, 4, 1, 0, 0, 0, 0}, false);
    std::ofstream(log, std::ios::binary) << old_record;
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--log", log, "--interval", "1", "--format", "list"}));

    const auto ready = notify.wait_for("READY=1");
    ASSERT_TRUE(ready) << daemon.all_lines();
    EXPECT_NE(ready->text.find("STATUS=waiting for the instrument on COM1"), std::string::npos) << ready->text;
    EXPECT_NE(ready->text.find("logging to " + log), std::string::npos) << ready->text;
    ASSERT_TRUE(notify.wait_for("STATUS=polling COM1")) << daemon.all_lines();
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM1"));
    EXPECT_EQ(daemon.lines_with("archiving to " + files.file("data/vt310/archive.sqlite")), 1u) << daemon.all_lines();
    for (int ping = 0; ping < 3; ++ping)
        ASSERT_TRUE(notify.wait_for("WATCHDOG=1", 3s)) << "ping " << ping;

    // The publishing service is up from the identification on.
    DdeClient client;
    ASSERT_EQ(client.connect(dde.path().string(), "VT310", "Ciśnienie#4242"), DdeClientResult::OK);
    std::string reading;
    ASSERT_EQ(client.request("Wynik", CF_TEXT, reading), DdeClientResult::OK);
    EXPECT_EQ(windows1250_to_utf8(reading).substr(0, 6), "1013.2");
    // The status line a window would show, which followers need to take a reading as good.
    std::string status;
    ASSERT_EQ(client.request("Status", CF_TEXT, status), DdeClientResult::OK);
    EXPECT_EQ(windows1250_to_utf8(status.c_str()), "Pomiar --> OK");
    client.disconnect();

    // A pulled cable: one line, the service gone, and back after the plug.
    sim.hang_up();
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 lost on COM1"));
    ASSERT_TRUE(sim.plug_in());
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM1"));
    ASSERT_TRUE(notify.wait_for("STATUS=polling COM1"));

    // A few records, then the end as the manager asks it.
    const auto records_due = TestClock::now() + 20s;
    while (count_lines(log) < 5 && TestClock::now() < records_due)
        notify.wait_for("WATCHDOG=1", 2s);
    daemon.signal(SIGTERM);
    const auto stopping = notify.wait_for("STOPPING=1", 5s);
    EXPECT_TRUE(stopping);
    EXPECT_EQ(daemon.exit_code(5s), 0) << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("stopped; the log file is closed"), 1u) << daemon.all_lines();

    // A line per change, never per reading: the log wrote several records and said so once.
    EXPECT_EQ(daemon.lines_with("log: Rejestracja do pliku co 00h 00m 01s --> OK"), 1u) << daemon.all_lines();

    // Every record is the desktop program's line for its time and pressure, byte for byte,
    // the column header heading the first; "?????" while the cable was out.
    std::string bytes = file_bytes(log);
    ASSERT_EQ(bytes.substr(0, old_record.size()), old_record);
    bytes.erase(0, old_record.size());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end + 2 - start));
    EXPECT_EQ(start, bytes.size()) << "a torn last line";
    ASSERT_GE(lines.size(), 4u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SystemTime time{};
        int characters = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%4hu.%2hu.%2hu %2hu:%2hu:%2hu,%n", &time.year, &time.month, &time.day,
                              &time.hour, &time.minute, &time.second, &characters),
                  6)
            << lines[i];
        const std::string value = lines[i].substr(static_cast<std::size_t>(characters));
        const std::int32_t pressure =
            value == "?????\r\n" ? NO_VALUE : static_cast<std::int32_t>(std::lround(std::stod(value) * 10));
        EXPECT_EQ(i == 1 ? lines[0] + lines[1] : lines[i], log_line(LogFormat::LIST, pressure, time, i == 1));
    }
    EXPECT_FALSE(settings_stored()) << "an option was stored";

    // The minute being gathered was written as the run ended.
    const auto archive = open_archive_reader(files.file("data/vt310/archive.sqlite"));
    EXPECT_EQ(archive->instruments(), std::vector<std::uint32_t>{SERIAL}) << archive->problem();
    const std::vector<MinuteRow> rows = archive->rows(SERIAL, 0, INT64_MAX);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().mean, 10132);
}

// The disk under the log and the archive stops answering mid-run: the link goes on polling,
// the service gives fresh readings and the watchdog is fed; released, the log goes on after
// what it held; stalled again, SIGTERM ends it at once all the same (the stuck writers are
// left behind as the desktop program's end leaves them, and it says so), and nothing written
// before is lost.
TEST_F(DaemonTest, AStalledDiskStopsNeitherPollingNorTheEnd) {
    ASSERT_TRUE(notify.ok());
    TempFolder control;
    StallingDisk disk(files.path(), control.path());
    ASSERT_TRUE(disk.ok());
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    const std::string log = files.file("pressure.csv");
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--log", log, "--interval", "1", "--format", "list"}));
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM1")) << daemon.all_lines();
    const auto lines_due = TestClock::now() + 20s;
    while (count_lines(log) < 3 && TestClock::now() < lines_due)
        notify.wait_for("WATCHDOG=1", 2s);
    ASSERT_GE(count_lines(log), 3u);

    ASSERT_TRUE(disk.stall());
    // The archive may be caught too, as a minute ends; the log's writer is the one looked for.
    const auto log_stuck = [&disk, stuck_log = fs::canonical(log).string()] {
        while (const auto file = disk.wait_stuck())
            if (*file == stuck_log) return true;
        return false;
    };
    ASSERT_TRUE(log_stuck()) << "the log did not stall";
    const std::string held = file_bytes(log);
    const auto polls = [&sim] {
        const auto received = sim.received();
        return std::count(received.begin(), received.end(), "tim");
    };
    const auto polls_at_stall = polls();
    sim.set_pressure(9876);
    std::size_t pings = 0;
    for (const auto stalled_until = TestClock::now() + 4s; auto datagram = notify.next(stalled_until);)
        pings += datagram->text == "WATCHDOG=1";
    EXPECT_GE(pings, 4u) << "the watchdog went hungry (a ping every 0.5 s is due)";
    EXPECT_GE(polls() - polls_at_stall, 3) << "polling stopped with the disk";
    DdeClient client;
    ASSERT_EQ(client.connect(dde.path().string(), "VT310", "Ciśnienie#4242"), DdeClientResult::OK);
    std::string reading;
    ASSERT_EQ(client.request("Wynik", CF_TEXT, reading), DdeClientResult::OK);
    EXPECT_EQ(windows1250_to_utf8(reading).substr(0, 5), "987.6");
    client.disconnect();
    EXPECT_EQ(file_bytes(log), held) << "the disk did not stall the log";

    // Released, the stuck record and the ones after it follow what the log held.
    disk.release();
    const auto more_due = TestClock::now() + 20s;
    const std::size_t lines_at_release = static_cast<std::size_t>(std::count(held.begin(), held.end(), '\n'));
    while (count_lines(log) < lines_at_release + 2 && TestClock::now() < more_due)
        notify.wait_for("WATCHDOG=1", 2s);
    const std::string resumed = file_bytes(log);
    ASSERT_GE(static_cast<std::size_t>(std::count(resumed.begin(), resumed.end(), '\n')), lines_at_release + 2);
    EXPECT_EQ(resumed.substr(0, held.size()), held);
    EXPECT_NE(resumed.find(",987.6\r\n", held.size()), std::string::npos) << resumed.substr(held.size());

    // Stalled again, the end as the manager asks it: within 2 s, with exit code 0.
    ASSERT_TRUE(disk.stall());
    ASSERT_TRUE(log_stuck());
    const std::string written = file_bytes(log);
    const auto signalled = TestClock::now();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(5s), 0) << daemon.all_lines();
    const auto ending = TestClock::now() - signalled;
#if defined(__SANITIZE_THREAD__)
    constexpr auto runtime_exit = 1s;  // ThreadSanitizer's runtime waits a second at every exit
#else
    constexpr auto runtime_exit = 0s;
#endif
    EXPECT_LT(ending, 2s + runtime_exit) << std::chrono::duration_cast<std::chrono::milliseconds>(ending).count() << " ms";
    // The end claims neither a closed log that its disk never flushed nor a written minute
    // (the one being measured goes to the stalled archive at the end), nor a process that
    // has ended while a writer may still hold it.
    EXPECT_EQ(daemon.lines_with("stopped polling; the log file's disk does not answer: its last records may be lost; "
                                "the archive's disk does not answer: its last minutes may be lost; the process may "
                                "last until that disk answers"),
              1u)
        << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("the log file is closed"), 0u) << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("stopped;"), 0u) << daemon.all_lines();
    disk.release();
    const std::string kept = file_bytes(log);
    EXPECT_EQ(kept.substr(0, written.size()), written);
    EXPECT_EQ(kept.size() - kept.rfind("\r\n"), 2u) << "a torn last line";
    const auto archive = open_archive_reader(files.file("data/vt310/archive.sqlite"));
    EXPECT_TRUE(archive->problem().empty()) << archive->problem();
}

// A manager that stopped reading its socket (its queue full) loses notifications, never the
// service: the logger identifies, publishes fresh readings and ends at once on SIGTERM.
TEST_F(DaemonTest, AManagerThatDoesNotReadItsSocketStopsNothing) {
    ASSERT_GT(notify.fill(), 0u);
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM1")) << daemon.all_lines();
    DdeClient client;
    ASSERT_EQ(client.connect(dde.path().string(), "VT310", "Ciśnienie#4242"), DdeClientResult::OK);
    sim.set_pressure(9876);
    std::string reading;
    for (const auto due = TestClock::now() + 20s; reading.rfind("987.6", 0) != 0 && TestClock::now() < due;) {
        ASSERT_EQ(client.request("Wynik", CF_TEXT, reading), DdeClientResult::OK);
        reading = windows1250_to_utf8(reading.c_str());
        if (reading.rfind("987.6", 0) != 0) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(reading.substr(0, 5), "987.6");
    client.disconnect();
    const auto signalled = TestClock::now();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(5s), 0) << daemon.all_lines();
    EXPECT_LT(TestClock::now() - signalled, 2s);
    EXPECT_EQ(daemon.lines_with("vt310d: stopped"), 1u) << daemon.all_lines();
}

// With neither a data folder nor a home there is no place for the archive: the logger says
// why at the start, and polls and publishes without it.
TEST_F(DaemonTest, WithoutAFolderForTheArchiveItSaysWhyAndPollsOn) {
    ScopedVariable no_home("HOME", nullptr);
    ScopedVariable no_data("XDG_DATA_HOME", nullptr);
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM1")) << daemon.all_lines();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(5s), 0) << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with(
                  "not archiving: no folder for the archive (neither XDG_DATA_HOME, an absolute path, nor HOME is set)"),
              1u)
        << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("archiving to"), 0u) << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("archive:"), 0u) << daemon.all_lines();
}

// The stored settings choose the port; a log file that cannot be opened ends nothing. Its
// errors go to the journal's stream here: each line with the journal's priority in front and
// without the program's name, which the journal stamps itself.
TEST_F(DaemonTest, RunsFromTheStoredSettingsWithoutALogItCannotOpen) {
    AppState settings;
    set_defaults(settings);
    settings.port_number = 2;
    settings.log_enabled = true;
    set_log_file_name(settings, files.file("no such folder/log.txt"));
    ASSERT_TRUE(save_settings(settings, SETTINGS_ALL));
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    ASSERT_TRUE(sim.start(ports.file("COM2")));

    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({}, true));
    ASSERT_TRUE(daemon.wait_for_line("cannot be opened: No such file or directory; going on without it"))
        << daemon.all_lines();
    const auto ready = notify.wait_for("READY=1");
    ASSERT_TRUE(ready);
    EXPECT_NE(ready->text.find("STATUS=waiting for the instrument on COM2"), std::string::npos) << ready->text;
    EXPECT_NE(ready->text.find("not logging"), std::string::npos) << ready->text;
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM2")) << daemon.all_lines();
    sim.hang_up();
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 lost on COM2")) << daemon.all_lines();
    daemon.signal(SIGINT);
    EXPECT_EQ(daemon.exit_code(5s), 0);
    EXPECT_EQ(daemon.lines_with("<3>the log file " + files.file("no such folder/log.txt") + " cannot be opened"), 1u)
        << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("<6>VT-310 4242 identified on COM2"), 1u) << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("<4>VT-310 4242 lost on COM2"), 1u) << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("<4>status: Brak łączności z przyrządem"), 1u) << daemon.all_lines();
    EXPECT_EQ(daemon.lines_with("vt310d:"), 0u) << daemon.all_lines();
}

// Where the journal takes entries, each line is one with its priority and the instrument's
// fields, so that `journalctl VT310_SERIAL=4242` finds them; a status line's priority is its
// status word's.
TEST_F(DaemonTest, JournalEntriesCarryTheInstrumentAndTheStatusWord) {
    NotifySocket journal(runtime.file("journal"));
    ASSERT_TRUE(journal.ok());
    setenv("VT310_JOURNAL_SOCKET", journal.path().c_str(), 1);
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    sim.set_status(STATUS_RTC_NOT_SET);
    ASSERT_TRUE(sim.start(ports.file("COM2")));

    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "2", "--no-log"}, true));
    const auto identified = journal.wait_for("MESSAGE=VT-310 4242 identified on COM2 (");
    ASSERT_TRUE(identified);
    EXPECT_NE(identified->text.find("PRIORITY=6\n"), std::string::npos) << identified->text;
    EXPECT_NE(identified->text.find("VT310_SERIAL=4242\n"), std::string::npos) << identified->text;
    EXPECT_NE(identified->text.find("SYSLOG_IDENTIFIER=vt310d\n"), std::string::npos) << identified->text;
    const auto status = journal.wait_for("MESSAGE=status: Zegar czasu rzeczywistego nieustawiony\n");
    ASSERT_TRUE(status);
    for (const char* field : {"PRIORITY=4\n", "VT310_SERIAL=4242\n", "VT310_STATUS=2\n"})
        EXPECT_NE(status->text.find(field), std::string::npos) << field << " in " << status->text;
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(5s), 0);
    EXPECT_EQ(daemon.lines_with("status:"), 0u) << "said once, in the journal: " << daemon.all_lines();
}

// A link thread that never ends its cycle (an instrument that answers a byte at a time, each
// just within the read limit, for as long as an answer may be) stops the watchdog's pings,
// so the service manager restarts the logger.
TEST_F(DaemonTest, ALinkThreadStuckInAReadStopsThePings) {
    PtyPeer peer;
    fs::create_symlink(peer.device(), ports.path() / "COM1");
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--no-log"}));
    const auto ready = notify.wait_for("READY=1");
    ASSERT_TRUE(ready) << daemon.all_lines();
    ASSERT_EQ(peer.receive_line(20s), "erd 0\r");
    // The answer never ends: one byte every 0.4 s, each within the 1 s a read waits.
    // The last ping may leave up to a second after the start; a busy machine may read it later still.
    const auto quiet_from = ready->when + 2000ms, quiet_until = ready->when + 5000ms;
    std::optional<NotifySocket::Datagram> late_ping;
    while (TestClock::now() < quiet_until) {
        peer.send("0");
        for (auto next = TestClock::now() + 400ms; auto datagram = notify.next(next);)
            if (datagram->text == "WATCHDOG=1" && datagram->when >= quiet_from) late_ping = datagram;
    }
    EXPECT_FALSE(late_ping) << "pinged while the link thread was stuck";
    std::size_t pings = 0;
    for (const auto& datagram : notify.seen)
        pings += datagram.text == "WATCHDOG=1";
    EXPECT_GE(pings, 1u) << "no ping even before it stuck";
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(5s), 0);
}

// What the process has open, by kind: the port's terminal and the publishing service's
// socket are new after every cable, the archive's files open once its first minute ends.
std::multiset<std::string> open_descriptors(pid_t pid) {
    std::multiset<std::string> open;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        const std::string name = fs::read_symlink(entry.path(), ignored).string();
        if (name.find("archive.sqlite") != std::string::npos) continue;
        open.insert(name.rfind("/dev/pts/", 0) == 0 ? "terminal" : name.rfind("socket:", 0) == 0 ? "socket" : name);
    }
    return open;
}

// Memory of its own (not the libraries' pages it has touched so far), in kB.
std::size_t anonymous_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) return std::stoul(line.substr(8));
    return 0;
}

// A cable pulled and plugged again, many times: every loss one line, every reconnection within
// a second of the plug, and nothing that grows (descriptors, memory) from one to the next.
TEST_F(DaemonTest, ReconnectsAfterEveryPulledCableWithoutGrowing) {
    // No manager here: without its socket the logger notifies nothing.
    unsetenv("NOTIFY_SOCKET");
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM1")) << daemon.all_lines();
    constexpr int CABLES = 100, WARM_UP = 5;
    std::multiset<std::string> descriptors;
    [[maybe_unused]] std::size_t resident = 0;
    auto slowest = TestClock::duration::zero();
    for (int cable = 0; cable < CABLES; ++cable) {
        if (cable == WARM_UP) {
            descriptors = open_descriptors(daemon.pid());
            resident = anonymous_kb(daemon.pid());
        }
        sim.hang_up();
        // What the logger said names the cause of a reconnection that does not come (a
        // sanitizer's report ends it there too).
        ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 lost on COM1")) << "cable " << cable << "\n" << daemon.all_lines();
        const auto plugged = TestClock::now();
        ASSERT_TRUE(sim.plug_in());
        ASSERT_TRUE(daemon.wait_for_line("VT-310 4242 identified on COM1"))
            << "cable " << cable << "\n" << daemon.all_lines();
        slowest = std::max(slowest, TestClock::now() - plugged);
    }
    EXPECT_LT(slowest, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
    EXPECT_EQ(open_descriptors(daemon.pid()), descriptors);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer holds freed memory back for a while; its leak check at the exit tells instead.
    EXPECT_LT(anonymous_kb(daemon.pid()), resident + 512) << "from " << resident << " kB";
#endif
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(5s), 0);
    EXPECT_EQ(daemon.lines_with("lost on COM1"), static_cast<std::size_t>(CABLES));
}

// The UTC minute of every sound record in the simulator's memory (its clock the computer's).
std::set<std::int64_t> record_minutes(const sim::Simulator& instrument) {
    const auto words = instrument.memory_words();
    const bool wrapped = (instrument.state_word() & 0x4000) != 0;
    const int count = wrapped ? 4096 : instrument.write_position();
    const int first = wrapped ? instrument.write_position() : 0;
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    std::set<std::int64_t> minutes;
    for (int i = 0; i < count; ++i) {
        const std::size_t p = static_cast<std::size_t>((first + i) % 4096) * 3;
        std::uint8_t bytes[6];
        for (std::size_t w = 0; w < 3; ++w) {
            bytes[2 * w] = static_cast<std::uint8_t>(words[p + w] & 0xFF);
            bytes[2 * w + 1] = static_cast<std::uint8_t>(words[p + w] >> 8);
        }
        const MemoryRow row = decode_record(bytes);
        if (!row.valid) continue;
        std::tm tm{};
        tm.tm_year = today.tm_year;  // a few hours back: New Year is far from the tests' runs
        tm.tm_mon = row.time.month - 1;
        tm.tm_mday = row.time.day;
        tm.tm_hour = row.time.hour;
        tm.tm_min = row.time.minute;
        tm.tm_isdst = -1;
        minutes.insert(static_cast<std::int64_t>(std::mktime(&tm)) / 60);
    }
    return minutes;
}

// A back-fill at the line's pace ended mid-way by the end of the program, orderly and by a
// kill, leaves its floor in the archive: the next run fills every record the archive lacks,
// not only those above what the first run filled.
TEST_F(DaemonTest, ABackfillCutShortByTheEndOfTheProgramIsFinishedByTheNextRun) {
    unsetenv("NOTIFY_SOCKET");
    sim::Options options;
    options.serial_number = SERIAL;
    options.baud = 9600;
    sim::Simulator sim(options);
    // 300 records, one a minute, up to now; the archive holds every minute before them.
    constexpr int RECORDS = 300;
    sim.set_recording(1, 3);
    sim.set_clock_offset(-std::chrono::seconds(RECORDS * 60));
    sim.advance_time(std::chrono::seconds(RECORDS * 60));
    const std::string path = files.file("data/vt310/archive.sqlite");
    {
        std::string problem, moved;
        auto db = ArchiveDatabase::open(path, problem, moved);
        ASSERT_TRUE(db) << problem;
        const std::int64_t now_minute = std::time(nullptr) / 60;
        std::vector<ArchivedRow> rows;
        for (std::int64_t m = now_minute - RECORDS - 600; m < now_minute - RECORDS; ++m)
            rows.push_back({SERIAL, {m, 9000, 9000, 9000, 1, RowSource::LIVE}});
        ASSERT_EQ(db->write(rows), ArchiveWrite::WRITTEN);
    }
    const auto memory_rows = [&] {
        std::size_t n = 0;
        for (const MinuteRow& row : open_archive_reader(path)->rows(SERIAL, 0, INT64_MAX / 2))
            n += row.source == RowSource::MEMORY;
        return n;
    };
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    for (const int ending : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(ending);
        const std::size_t before = memory_rows();
        DaemonProcess daemon;
        ASSERT_TRUE(daemon.start({"--port", "1", "--no-log"}));
        ASSERT_TRUE(daemon.wait_for_line("archive: Uzupełnianie archiwum z pamięci przyrządu")) << daemon.all_lines();
        // A page or two more in the archive, then the end.
        const auto due = TestClock::now() + 60s;
        while (memory_rows() < before + 40 && TestClock::now() < due)
            daemon.wait_for_line("\n never", 100ms);
        ASSERT_GE(memory_rows(), before + 40) << daemon.all_lines();
        daemon.signal(ending);
        ASSERT_TRUE(daemon.exit_code(10s)) << daemon.all_lines();
    }
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--no-log"}));
    ASSERT_TRUE(daemon.wait_for_line("archive: Archiwum uzupełnione z pamięci przyrządu", 90s)) << daemon.all_lines();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(10s), 0) << daemon.all_lines();

    std::set<std::int64_t> held;
    for (const MinuteRow& row : open_archive_reader(path)->rows(SERIAL, 0, INT64_MAX / 2)) held.insert(row.minute);
    std::size_t missing = 0;
    // The minute being polled at the end is the live row's as it ends.
    const std::int64_t now_minute = std::time(nullptr) / 60;
    for (const std::int64_t minute : record_minutes(sim)) missing += minute < now_minute - 1 && held.count(minute) == 0;
    EXPECT_EQ(missing, 0u) << record_minutes(sim).size() << " records";
}

// 7 hPa down in the archive's last three hours, and the instrument at the end of the fall: the
// storm is a journal entry at the critical priority with its fields, and the command given
// runs with the alarm in its environment.
TEST_F(DaemonTest, AStormIsACriticalJournalEntryAndRunsTheAlarmCommand) {
    NotifySocket journal(runtime.file("journal"));
    ASSERT_TRUE(journal.ok());
    setenv("VT310_JOURNAL_SOCKET", journal.path().c_str(), 1);
    ASSERT_EQ(write_falling_minutes(files.file("data/vt310/archive.sqlite"), SERIAL, 10132, 70), "");
    const std::string said = files.file("alarm.env");
    const std::string command = files.file("on-alarm");
    std::ofstream(command) << "#!/bin/sh\nenv | grep '^VT310_' > " << said << ".part && mv " << said << ".part " << said
                           << "\n";
    fs::permissions(command, fs::perms::owner_all);
    sim::Simulator sim;
    sim.set_serial_number(SERIAL);
    ASSERT_TRUE(sim.start(ports.file("COM1")));

    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1", "--no-log", "--on-alarm", command}, true));
    const auto entry = journal.wait_for("VT310_ALARM_LEVEL=critical\n", 150s);
    ASSERT_TRUE(entry) << daemon.all_lines();
    for (const char* field : {"PRIORITY=2\n", "VT310_ALARM=storm\n", "VT310_SERIAL=4242\n", "MESSAGE=alarm storm ",
                              "VT310_ALARM_ONSET=", "VT310_ALARM_FIGURE=-"})
        EXPECT_NE(entry->text.find(field), std::string::npos) << field << " in " << entry->text;
    const auto due = TestClock::now() + 20s;
    while (!fs::exists(said) && TestClock::now() < due) journal.next(TestClock::now() + 50ms);
    const std::string environment = file_bytes(said);
    for (const char* line : {"VT310_ALARM=storm\n", "VT310_SERIAL=4242\n", "VT310_ALARM_SUMMARY="})
        EXPECT_NE(environment.find(line), std::string::npos) << line << " in " << environment;
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.exit_code(5s), 0) << daemon.all_lines();
}

TEST_F(DaemonTest, BadOptionsEndWithTwoAndAPortInUseWithOne) {
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"--bogus"}, {"--port", "0"}, {"--format", "csv"}, {"--alarm-storm=6,3"}}) {
        DaemonProcess daemon;
        ASSERT_TRUE(daemon.start(line));
        EXPECT_EQ(daemon.exit_code(), 2) << line[0];
        EXPECT_EQ(daemon.lines_with("vt310d --help tells the options"), 1u) << daemon.all_lines();
    }

    // Another program holds the port: the start fails with the reason, and says nothing of ready.
    sim::Simulator sim;
    ASSERT_TRUE(sim.start(ports.file("COM1")));
    const int held = ::open(sim.device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    DaemonProcess daemon;
    ASSERT_TRUE(daemon.start({"--port", "1"}));
    EXPECT_EQ(daemon.exit_code(), 1);
    EXPECT_EQ(daemon.lines_with("COM1 (" + ports.file("COM1") + ") cannot be opened: held by"), 1u)
        << daemon.all_lines();
    EXPECT_FALSE(notify.wait_for("READY=1", 0ms));
    ::close(held);

    // No port chosen anywhere.
    DaemonProcess unchosen;
    ASSERT_TRUE(unchosen.start({}));
    EXPECT_EQ(unchosen.exit_code(), 1);
    EXPECT_EQ(unchosen.lines_with("no serial port is chosen"), 1u) << unchosen.all_lines();
    EXPECT_FALSE(settings_stored());
}

}  // namespace
