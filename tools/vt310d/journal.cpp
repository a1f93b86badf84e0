/*
 * Builds a journal datagram from name and value pairs and sends it over a Unix datagram socket
 * without waiting. journal_entry writes each field as NAME=value and a line feed; a value holding
 * a line feed is written as NAME, a line feed, its length as eight bytes and then the value.
 * JournalSocket opens the socket once when constructed, and send addresses every datagram to the
 * path it stored then.
 */
#include "tools/vt310d/journal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

std::string journal_entry(const JournalFields& fields) {
    std::string entry;
    for (const auto& [name, value] : fields) {
        entry += name;
        if (value.find('\n') == std::string::npos) {
            entry += '=';
        } else {
            entry += '\n';
            std::uint64_t size = value.size();
            // The length goes lowest byte first: a value of 3 bytes gives 03 followed by seven
            // zero bytes.
            for (int byte = 0; byte < 8; ++byte, size >>= 8) entry += static_cast<char>(size & 0xFF);
        }
        entry += value;
        entry += '\n';
    }
    return entry;
}

JournalSocket::JournalSocket() {
    const char* path = std::getenv("VT310_JOURNAL_SOCKET");
    path_ = path && *path ? path : "/run/systemd/journal/socket";
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

JournalSocket::~JournalSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool JournalSocket::send(const JournalFields& fields) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Fails at once if the socket could not be opened, or if the path and its terminating NUL
    // would not fit in sun_path.
    if (fd_ < 0 || path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    const std::string entry = journal_entry(fields);
    const ssize_t sent = ::sendto(fd_, entry.data(), entry.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                                  sizeof address);
    // A partial send counts as a failure, and so does EAGAIN from the nonblocking socket when the
    // queue is full.
    return sent == static_cast<ssize_t>(entry.size());
}
