#pragma once
// A process started under a chosen name, for tests that need a stranger on a port: a login
// prompt, ModemManager, another program. The kernel names a process after the path it was
// started by, so a link named "agetty" to sleep runs as agetty. The process runs in a group of
// its own, and the group is killed at the end: a program that starts one of its own (flock
// starts its command) leaves nothing behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class NamedProcess {
public:
    // `program` linked as `name` in `folder`, started with `args`, `stdin_path` its standard
    // input (read and write, as a terminal program holds its port; /dev/null when empty).
    NamedProcess(const std::filesystem::path& folder, const std::string& name, const std::string& program,
                 std::vector<std::string> args, const std::string& stdin_path = {})
        : name_(name) {
        const std::string path = (folder / name).string();
        std::filesystem::create_symlink(program, path);
        args.insert(args.begin(), path);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(),
                                         O_RDWR | O_NOCTTY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
    }
    ~NamedProcess() { stop(); }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True once the process runs under its name: until it has started the program, it is still
    // the test that spawned it as far as any reader of the process table can tell.
    bool wait_named() const {
        using namespace std::chrono_literals;
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(10ms)) {
            std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name_) return true;
        }
        return false;
    }
    void stop() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    std::string name_;
    pid_t pid_ = -1;
};
