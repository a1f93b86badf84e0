// --on-alarm's command: the alarm in its environment, started without a shell and with no
// signal of the logger's blocked or ignored, and never waited for.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/temp_folder.h"
#include "tools/vt310d/alarm_command.h"

namespace {
using namespace std::chrono_literals;

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for a file a command writes last.
bool appears(const std::string& path, std::chrono::seconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::ifstream(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string script(const TempFolder& folder, const std::string& name, const std::string& body) {
    const std::string path = folder.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

AlarmEvent storm_event() {
    AlarmEvent event;
    event.change = AlarmEvent::Change::RAISED;
    event.episode.serial = 4242;
    event.episode.kind = AlarmKind::STORM;
    event.episode.level = AlarmLevel::CRITICAL;
    event.episode.onset = 29'432'165;  // 2025-12-17T00:05:00Z
    event.episode.figure = -64;
    return event;
}

TEST(AlarmCommandTest, GetsTheAlarmAndTheWordsAsGivenWithTheLoggersSignalsUndone) {
    TempFolder folder;
    const std::string out = folder.file("out");
    // The masks are read by grep, which has the command's own: the shell itself blocks every
    // signal for a moment whenever it forks.
    const std::string command = script(folder, "record",
                                       "{ echo \"args=$#:$1:$2\"; env | grep '^VT310_' | sort;"
                                       " grep -E '^Sig(Blk|Ign)' /proc/self/status; } > " + out + ".part\n"
                                       "mv " + out + ".part " + out + "\n");
    // The logger's own state: its closing signals blocked, SIGPIPE ignored.
    sigset_t closing, before;
    sigemptyset(&closing);
    sigaddset(&closing, SIGTERM);
    sigaddset(&closing, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &closing, &before);
    const auto old_pipe = signal(SIGPIPE, SIG_IGN);
    setenv("VT310_ALARM_LEVEL", "stale", 1);  // what the logger inherited is not the alarm's

    AlarmCommand runner({command, "a;b", "$HOME"});
    EXPECT_EQ(runner.run(alarm_variables(storm_event())), "");
    // A program run directly tells its mask as it was given (a shell may clear its own): its
    // output goes where the logger's does, here a file for the moment.
    const std::string status_file = folder.file("status");
    const int saved_out = ::dup(1);
    const int status_out = ::open(status_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(status_out, 1);
    AlarmCommand cat({"cat", "/proc/self/status"});
    EXPECT_EQ(cat.run({}), "");
    ::dup2(saved_out, 1);
    ::close(saved_out);
    ::close(status_out);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    signal(SIGPIPE, old_pipe);
    unsetenv("VT310_ALARM_LEVEL");

    ASSERT_TRUE(appears(out));
    const std::string text = file_text(out);
    // No shell between: the words reach it as they stand.
    EXPECT_NE(text.find("args=2:a;b:$HOME\n"), std::string::npos) << text;
    for (const char* line :
         {"VT310_ALARM=storm\n", "VT310_ALARM_EVENT=raised\n", "VT310_ALARM_LEVEL=critical\n", "VT310_ALARM_FIGURE=-6.4\n",
          "VT310_SERIAL=4242\n", "VT310_ALARM_ONSET=2025-12-17T00:05:00Z\n", "VT310_ALARM_SUMMARY=", "SigBlk:\t0000000000000000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(text.find("VT310_ALARM_END="), std::string::npos) << text;
    EXPECT_EQ(text.find("stale"), std::string::npos) << text;
    const auto ignored = text.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos);
    EXPECT_EQ(std::stoull(text.substr(ignored + 8, 16), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << text;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while ((runner.reap() > 0 || cat.reap() > 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(runner.reap(), 0u) << "an ended command not collected";
    EXPECT_EQ(cat.reap(), 0u);
    const std::string status = file_text(status_file);
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
}

TEST(AlarmCommandTest, AHangingCommandIsNotWaitedForAndAMissingOneIsSaid) {
    TempFolder folder;
    const std::string pid_file = folder.file("pid");
    const std::string command = script(folder, "hang", "echo $$ > " + pid_file + ".part; mv " + pid_file + ".part " +
                                                           pid_file + "; exec sleep 60\n");
    AlarmCommand runner({command});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runner.run(alarm_variables(storm_event())), "");
    ASSERT_TRUE(appears(pid_file));
    EXPECT_EQ(runner.reap(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ::kill(std::stoi(file_text(pid_file)), SIGKILL);

    AlarmCommand missing({folder.file("no such program")});
    EXPECT_NE(missing.run(alarm_variables(storm_event())), "");
    EXPECT_EQ(missing.reap(), 0u);
}

}  // namespace
