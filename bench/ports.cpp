// The port doctor over 64 ports, without --probe: 64 port links to pseudo-terminals (half of
// them held by a second process, so the slow path of naming holders runs too), the tool run
// 20 times as a user runs it; wall time per run, from start to exit. The goal is under 200 ms.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {
constexpr int PORTS = 64;
constexpr int RUNS = 20;

pid_t start(std::vector<std::string> args, const char* input) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, input, O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}
}  // namespace

int main() {
    char pattern[] = "/tmp/vt310-bench-ports-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string folder = pattern;
    setenv("VT310_PORTS", folder.c_str(), 1);
    std::vector<int> masters;
    std::vector<pid_t> holders;
    for (int n = 1; n <= PORTS; ++n) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
        masters.push_back(master);
        const std::string device = ptsname(master);
        std::filesystem::create_symlink(device, folder + "/COM" + std::to_string(n));
        if (n % 2 == 0) holders.push_back(start({"/usr/bin/sleep", "600"}, device.c_str()));
    }
    std::vector<double> times;
    int code = 0;
    for (int run = 0; run < RUNS; ++run) {
        const auto begin = std::chrono::steady_clock::now();
        const pid_t tool = start({VT310_PORTS_PATH}, "/dev/null");
        int status = 0;
        waitpid(tool, &status, 0);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    for (const pid_t pid : holders) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
    std::sort(times.begin(), times.end());
    std::printf("vt310-ports over %d ports (%zu held), %d runs: median %.1f ms, slowest %.1f ms (exit code %d)\n",
                PORTS, holders.size(), RUNS, times[times.size() / 2], times.back(), code);
    return times[times.size() / 2] < 200.0 ? 0 : 1;
}
