#pragma once
// vt310d as a service manager starts it: its own process, its errors read line by line from a
// pipe, and the manager's notification socket held by the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

using TestClock = std::chrono::steady_clock;

// Waits for `fd` to become readable until `deadline`.
inline bool readable_before(int fd, TestClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now());
    pollfd p{fd, POLLIN, 0};
    return left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0;
}

// The datagram socket NOTIFY_SOCKET names; the test reads what the service says on it.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NotifySocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    struct Datagram {
        TestClock::time_point when;
        std::string text;
    };
    // The next datagram, or nothing once `deadline` passed.
    std::optional<Datagram> next(TestClock::time_point deadline) {
        if (!readable_before(fd_, deadline)) return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        Datagram datagram{TestClock::now(), std::string(buffer, static_cast<std::size_t>(n))};
        seen.push_back(datagram);
        return datagram;
    }
    // Reads until a datagram contains `text`; that datagram, or nothing after `wait`.
    std::optional<Datagram> wait_for(const std::string& text,
                                     std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto deadline = TestClock::now() + wait;
        while (auto datagram = next(deadline))
            if (datagram->text.find(text) != std::string::npos) return datagram;
        return std::nullopt;
    }

    // Fills the socket's queue as a manager that stopped reading would leave it; how many
    // datagrams it took.
    std::size_t fill() {
        const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        std::size_t sent = 0;
        while (::sendto(sender, "X=1", 3, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 3)
            ++sent;
        ::close(sender);
        return sent;
    }

    std::vector<Datagram> seen;

private:
    std::string path_;
    int fd_ = -1;
};

class DaemonProcess {
public:
    DaemonProcess() = default;
    ~DaemonProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) ::close(err_);
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // `journal`: its errors' pipe is named in JOURNAL_STREAM, as the service manager names the
    // journal's stream it connects.
    bool start(std::vector<std::string> args, bool journal = false) {
        args.insert(args.begin(), VT310D_PROGRAM);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return false;
        std::vector<std::string> environment;
        for (char** name = environ; *name; ++name)
            if (std::strncmp(*name, "JOURNAL_STREAM=", 15) != 0) environment.emplace_back(*name);
        struct stat stream {};
        if (journal && ::fstat(pipe_ends[1], &stream) == 0)
            environment.push_back("JOURNAL_STREAM=" + std::to_string(stream.st_dev) + ":" + std::to_string(stream.st_ino));
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, pipe_ends[1], 2);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        ::close(pipe_ends[1]);
        err_ = pipe_ends[0];
        return pid_ > 0;
    }

    // Reads its errors until a line contains `text`; false after `wait` or at its end.
    bool wait_for_line(const std::string& text, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto deadline = TestClock::now() + wait;
        for (;;) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                lines.push_back(line);
                if (line.find(text) != std::string::npos) return true;
            }
            if (!read_some(deadline)) return false;
        }
    }
    // Its exit code once it ended by itself within `wait` (its errors all read); nothing else.
    std::optional<int> exit_code(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto deadline = TestClock::now() + wait;
        while (!ended_reading_ && read_some(deadline)) {
        }
        wait_for_line("\n", std::chrono::milliseconds(0));  // the last lines into `lines`
        if (!ended_reading_) return std::nullopt;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int number) { ::kill(pid_, number); }
    pid_t pid() const { return pid_; }
    // How many of its lines so far contain `text`.
    std::size_t lines_with(const std::string& text) const {
        std::size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }
    std::string all_lines() const {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    std::vector<std::string> lines;

private:
    bool read_some(TestClock::time_point deadline) {
        if (ended_reading_ || !readable_before(err_, deadline)) return false;
        char buffer[1024];
        const ssize_t n = ::read(err_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_reading_ = true;
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int err_ = -1;
    std::string pending_;
    bool ended_reading_ = false;
};
