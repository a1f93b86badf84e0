// The barograph beside another process that polls: the desktop program or the logger without
// windows runs as a process of its own against the simulator, and the window here follows its
// reading through the publishing service, notices the program closing, and reads the archive
// it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "barograph/barograph_archive.h"
#include "barograph/barograph_window.h"
#include "barograph/live_follower.h"
#include "settings/registry_settings.h"
#include "tests/daemon/daemon_process.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/temp_folder.h"

namespace {
bool serve_until(const std::function<bool()>& done, int limit_ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
}  // namespace

TEST(LiveFollower, FollowsTheProgramThatPollsAndNoticesItClosing) {
    const char* program = VT310_PROGRAM_PATH;
    const char* simulator = VT310_SIM_PATH;
    TempFolder ports, store, runtime, services, data;
    ScopedVariable ports_variable("VT310_PORTS", ports.path().c_str());
    ScopedVariable store_variable("VT310_REGISTRY", store.path().c_str());
    ScopedVariable runtime_variable("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedVariable services_variable("VT310_DDE_DIR", services.path().c_str());
    ScopedVariable data_variable("XDG_DATA_HOME", data.path().c_str());
    ScopedLocale locale("C");
    AppState settings;
    set_defaults(settings);
    settings.port_number = 1;
    settings.log_enabled = false;
    ASSERT_TRUE(save_settings(settings, SETTINGS_ALL));

    const pid_t sim = spawn_process({simulator, "--port", "1"}, data.file("sim.txt"));
    ASSERT_GT(sim, 0);
    ASSERT_TRUE(serve_until([&] { return std::filesystem::exists(ports.path() / "COM1"); }));
    const pid_t polling = spawn_process({program}, data.file("vt310.txt"));
    ASSERT_GT(polling, 0);

    BarographWindow window([] { return std::unique_ptr<ArchiveRows>(); });
    LiveFollower follower(window, services.path(), std::nullopt);
    const bool followed = serve_until([&] { return window.instrument() == 12345678u && window.picture().live_minute; });
    EXPECT_TRUE(followed);
    EXPECT_EQ(window.pressure_text(), "1013.2 hPa");
    EXPECT_EQ(window.state_text().find("Brak przyrządu"), std::string::npos);

    kill(polling, SIGTERM);
    int status = 0;
    waitpid(polling, &status, 0);
    EXPECT_TRUE(serve_until([&] { return window.state_text().find("Brak przyrządu") != std::string::npos; }));
    EXPECT_FALSE(follower.following());
    EXPECT_FALSE(window.picture().rows.empty()) << "the minutes heard stay drawn";
    kill(sim, SIGTERM);
    waitpid(sim, &status, 0);
}

// vt310d as the owner of the port, as a service manager runs it: the window follows it as it
// follows the desktop program, draws the minutes it archived, and follows it again once it is
// started anew.
TEST(LiveFollower, FollowsTheLoggerWithoutWindowsAcrossARestartAndReadsItsArchive) {
    TempFolder ports, store, runtime, services, data;
    ScopedVariable ports_variable("VT310_PORTS", ports.path().c_str());
    ScopedVariable store_variable("VT310_REGISTRY", store.path().c_str());
    ScopedVariable runtime_variable("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedVariable services_variable("VT310_DDE_DIR", services.path().c_str());
    ScopedVariable data_variable("XDG_DATA_HOME", data.path().c_str());
    ScopedVariable no_manager("NOTIFY_SOCKET", nullptr);
    ScopedLocale locale("C");
    struct Simulator {
        pid_t pid;
        ~Simulator() {
            if (pid <= 0) return;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } sim{spawn_process({VT310_SIM_PATH, "--port", "1"}, data.file("sim.txt"))};
    ASSERT_GT(sim.pid, 0);
    ASSERT_TRUE(serve_until([&] { return std::filesystem::exists(ports.path() / "COM1"); }));

    auto logger = std::make_unique<DaemonProcess>();
    ASSERT_TRUE(logger->start({"--port", "1", "--no-log"}));
    const std::string archive = data.file("vt310/archive.sqlite");
    BarographWindow window([archive] { return open_existing_archive(archive); });
    LiveFollower follower(window, services.path(), std::nullopt);
    const auto live = [&] {
        return follower.following() && window.instrument() == 12345678u && window.picture().live_minute &&
               window.pressure_text() == "1013.2 hPa";
    };
    EXPECT_TRUE(serve_until(live)) << window.pressure_text() << "\n" << window.state_text();
    EXPECT_EQ(window.state_text().find("Brak przyrządu"), std::string::npos) << window.state_text();

    logger->signal(SIGTERM);
    ASSERT_EQ(logger->exit_code(std::chrono::seconds(5)), 0) << logger->all_lines();
    EXPECT_TRUE(serve_until([&] { return window.state_text().find("Brak przyrządu") != std::string::npos; }));
    EXPECT_FALSE(follower.following());

    // A barograph opened now finds the instrument's minutes in the archive the logger wrote
    // as it stopped.
    {
        BarographWindow later([archive] { return open_existing_archive(archive); });
        later.wait_for_archive();
        EXPECT_EQ(later.instrument(), 12345678u) << later.state_text();
        ASSERT_FALSE(later.picture().rows.empty()) << later.state_text();
        EXPECT_EQ(later.picture().rows.back().mean, 10132);
        EXPECT_FALSE(later.picture().live_minute);
    }

    // The logger started anew, as its service manager restarts it: followed again.
    logger = std::make_unique<DaemonProcess>();
    ASSERT_TRUE(logger->start({"--port", "1", "--no-log"}));
    EXPECT_TRUE(serve_until(live)) << window.pressure_text() << "\n" << window.state_text();
    logger->signal(SIGTERM);
    EXPECT_EQ(logger->exit_code(std::chrono::seconds(5)), 0) << logger->all_lines();
}
