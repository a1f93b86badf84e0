#pragma once
// vt310-web as a user starts it, its own process, its output in a file the test reads; and a
// client that speaks HTTP byte for byte over a socket, so that a test sends exactly the bad
// request it means.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

using WebClock = std::chrono::steady_clock;

class WebProcess : public ToolProcess {
public:
    explicit WebProcess(std::string output_file) : ToolProcess(VT310_WEB_TOOL, std::move(output_file)) {}
    // The port it said it listens on for IPv4 loopback (asked with --listen 127.0.0.1:0).
    int port() {
        if (!wait_for("listening on http://127.0.0.1:")) return -1;
        std::smatch found;
        const std::string text = output();
        if (!std::regex_search(text, found, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/"))) return -1;
        return std::stoi(found[1]);
    }
};

// A TCP connection to 127.0.0.1:port.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    RawClient(RawClient&& other) noexcept : fd_(other.fd_), received_(std::move(other.received_)) { other.fd_ = -1; }

    bool ok() const { return fd_ >= 0; }
    bool send(const std::string& bytes) {
        return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until `done(received)` or the server closes or `wait` passes; what came so far.
    template <typename Done>
    const std::string& read_until(Done done, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        const auto deadline = WebClock::now() + wait;
        while (!done(received_) && !closed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WebClock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            // At least one look, however short the wait.
            if (poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) {
                if (left <= 0) break;
                continue;
            }
            char buffer[8192];
            const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) closed_ = true;
            else received_.append(buffer, static_cast<std::size_t>(got));
        }
        return received_;
    }
    // Reads until the server closes the connection.
    const std::string& read_all(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        return read_until([](const std::string&) { return false; }, wait);
    }
    // Reads until `text` has come.
    bool read_for(const std::string& text, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        read_until([&](const std::string& got) { return got.find(text) != std::string::npos; }, wait);
        return received_.find(text) != std::string::npos;
    }
    bool closed() const { return closed_; }
    const std::string& received() const { return received_; }
    void forget() { received_.clear(); }

private:
    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

// One request on a connection of its own, closed after: the status, the headers and the body.
struct HttpAnswer {
    int status = 0;
    std::string head;  // the status line and the headers
    std::string body;
    std::string header(const std::string& name) const {
        std::string lower_head = head, lower_name = name + ":";
        for (auto& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : lower_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower_head.find("\r\n" + lower_name);
        if (at == std::string::npos) return {};
        const auto start = head.find_first_not_of(' ', at + 2 + lower_name.size());
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

inline HttpAnswer parse_answer(const std::string& got) {
    HttpAnswer answer;
    const auto end = got.find("\r\n\r\n");
    answer.head = got.substr(0, end);
    if (end != std::string::npos) answer.body = got.substr(end + 4);
    if (got.rfind("HTTP/1.", 0) == 0 && got.size() > 12) answer.status = std::atoi(got.c_str() + 9);
    return answer;
}

inline HttpAnswer raw_request(int port, const std::string& bytes) {
    RawClient client(port);
    client.send(bytes);
    return parse_answer(client.read_all());
}

inline HttpAnswer get(int port, const std::string& target, const std::string& method = "GET") {
    return raw_request(port, method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}
