#pragma once
// The program's end of the simulator's terminal, as a test drives it: raw mode, whole
// commands out, answers in with generous time limits.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim_test {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Long enough for a loaded machine under the sanitizers; only a failing test waits it out.
constexpr auto ANSWER_LIMIT = 5s;

class TerminalClient {
public:
    explicit TerminalClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~TerminalClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    TerminalClient(const TerminalClient&) = delete;
    TerminalClient& operator=(const TerminalClient&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Up to and including the next line feed; what arrived before the limit otherwise.
    std::string read_line(std::chrono::milliseconds limit = ANSWER_LIMIT) {
        const auto deadline = SteadyClock::now() + limit;
        for (;;) {
            if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end + 1);
                pending_.erase(0, end + 1);
                return line;
            }
            if (!fill(deadline)) return std::exchange(pending_, {});
        }
    }

    // Exactly `count` bytes, or fewer when the limit passes first.
    std::string read_bytes(std::size_t count, std::chrono::milliseconds limit = ANSWER_LIMIT) {
        const auto deadline = SteadyClock::now() + limit;
        while (pending_.size() < count)
            if (!fill(deadline)) break;
        std::string out = pending_.substr(0, count);
        pending_.erase(0, out.size());
        return out;
    }

    std::string ask(std::string_view command) {
        send(std::string(command) + "\r\n");
        return read_line();
    }

private:
    bool fill(SteadyClock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0 || !(p.revents & POLLIN)) return false;
        char buffer[1024];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string pending_;
};

// A fresh folder for links, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vt310-sim-test-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The answer's words, parsed from "mem:p XXXX XXXX ..."; empty when a field is malformed.
inline std::vector<std::uint16_t> page_fields(const std::string& answer) {
    std::vector<std::uint16_t> words;
    const std::size_t first = answer.find(' ');
    if (first == std::string::npos) return words;
    const std::string body = answer.substr(first, answer.size() - 2 - first);
    if (body.size() % 5 != 0) return {};
    for (std::size_t at = 0; at < body.size(); at += 5) {
        if (body[at] != ' ') return {};
        std::uint16_t word = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
            const char c = body[at + i];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return {};
            word = static_cast<std::uint16_t>(word << 4 | digit);
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace sim_test
