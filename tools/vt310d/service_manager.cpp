#include "tools/vt310d/service_manager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

ServiceManager::ServiceManager() {
    std::uint64_t usec = 0;
    // Only the watched process itself is asked to ping: WATCHDOG_PID, when set, must be ours.
    if (sd_watchdog_enabled(0, &usec) > 0) watchdog_interval_ = std::chrono::microseconds(usec);
    // sd_notify sends on a blocking socket, which waits for room in the manager's queue: the
    // loop sends on a socket of its own that never waits.
    const char* address = std::getenv("NOTIFY_SOCKET");
    if (address == nullptr || (address[0] != '/' && address[0] != '@') || std::strlen(address) < 2 ||
        std::strlen(address) >= sizeof(sockaddr_un::sun_path))
        return;
    address_ = address;
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

ServiceManager::~ServiceManager() {
    if (socket_ >= 0) ::close(socket_);
}

bool ServiceManager::send(const std::string& message) {
    if (socket_ < 0) return false;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address_.data(), address_.size());
    if (to.sun_path[0] == '@') to.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
    // EAGAIN (the queue is full), or a manager gone: this notification is lost, nothing else.
    return ::sendto(socket_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&to), length) == static_cast<ssize_t>(message.size());
}

// A lost READY=1 would leave the manager waiting for the start until its timeout: it goes
// again with the next notification until one leaves.
void ServiceManager::ready(const std::string& status) {
    status_ = status;
    ready_said_ = send("READY=1\nSTATUS=" + status);
}

void ServiceManager::status(const std::string& status) {
    if (status == status_ && ready_said_) return;
    status_ = status;
    if (!ready_said_) ready_said_ = send("READY=1\nSTATUS=" + status);
    else send("STATUS=" + status);
}

void ServiceManager::alive() {
    if (!ready_said_) ready_said_ = send("READY=1\nSTATUS=" + status_ + "\nWATCHDOG=1");
    else send("WATCHDOG=1");
}

void ServiceManager::stopping() { send("STOPPING=1\nSTATUS=stopping"); }
