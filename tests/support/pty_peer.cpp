/*
 * Opens a pseudo-terminal master and keeps its own raw-mode descriptor to the slave, so the
 * program under test can open and close device() without the terminal vanishing. send() writes the
 * whole string to the master. receive_line() buffers what it reads in pending_ and hands back one
 * line at a time. hang_up() closes both descriptors, after which receive_line() returns empty.
 */
#include "tests/support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

PtyPeer::PtyPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    device_ = ptsname(master_);
    slave_keep_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(slave_keep_, &tio);
    // Raw mode keeps echo and line-feed translation from altering the bytes.
    cfmakeraw(&tio);
    tcsetattr(slave_keep_, TCSANOW, &tio);
}

PtyPeer::~PtyPeer() { hang_up(); }

void PtyPeer::send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // A failed or zero write drops the rest silently.
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string PtyPeer::receive_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto lf = pending_.find('\n'); lf != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || master_ < 0) return {};
        pollfd p{master_, POLLIN, 0};
        // A timeout or interrupted poll loops back to recompute the time left.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return {};
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void PtyPeer::hang_up() {
    if (master_ >= 0) ::close(master_);
    if (slave_keep_ >= 0) ::close(slave_keep_);
    master_ = slave_keep_ = -1;
}
