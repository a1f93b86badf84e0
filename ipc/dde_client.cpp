/*
 * Connects to a server's Unix stream socket, as listed by service_sockets(folder), and runs one
 * conversation over it. Each transaction sends one frame built with DdeFrameWriter, then
 * read_answer waits for the next frame that is not an advise. Advise frames that arrive in the
 * meantime are queued in updates_, and next_update hands them out before it reads the socket
 * again. disconnect clears the socket, the buffered input and the queued updates, so every connect
 * starts with nothing left over. dde_wild_connect uses its friend access to fd_ to give each
 * socket a short-lived client of its own.
 */
#include "ipc/dde_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ipc/dde_places.h"

namespace {
// The copy includes the terminating zero, so a path as long as sun_path is refused as well.
int connect_to(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);  // a stale socket: its server is gone
        return -1;
    }
    return fd;
}

// ADVISE and DATA frames share this layout: item name, u16 format, data. ok is true only when the
// reader reports the body complete.
DdeUpdate read_update(const DdeFrame& frame, bool& ok) {
    DdeFrameReader body(frame.body);
    DdeUpdate update;
    update.item = body.name();
    update.format = body.u16();
    update.data = body.data();
    ok = body.complete();
    return update;
}
}  // namespace

// Loops until every byte is out and retries after EINTR. MSG_NOSIGNAL turns a peer that has gone
// away into an error rather than SIGPIPE. A send of zero bytes counts as failure.
bool DdeClient::send_bytes(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Frames already buffered are returned without polling. The wait is the time left until the
// deadline, clamped to 0, so a deadline already passed polls once without blocking. A recv of 0
// bytes means the server closed the socket, which gives ENDED.
DdeClientResult DdeClient::read_frame(DdeFrame& frame, Deadline deadline) {
    for (;;) {
        switch (input_.next(frame)) {
        case DdeFrameBuffer::FRAME: return DdeClientResult::OK;
        case DdeFrameBuffer::MALFORMED: return DdeClientResult::FAILED;
        case DdeFrameBuffer::NEED_MORE: break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return DdeClientResult::TIMED_OUT;
        char bytes[16384];
        const ssize_t count = recv(fd_, bytes, sizeof bytes, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return DdeClientResult::ENDED;
        input_.append(bytes, static_cast<std::size_t>(count));
    }
}

// The deadline is fixed once per transaction, so advise frames that arrive first do not lengthen
// the wait. A malformed advise frame fails the whole transaction.
DdeClientResult DdeClient::read_answer(DdeFrame& frame) {
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        const DdeClientResult result = read_frame(frame, deadline);
        if (result != DdeClientResult::OK || frame.type != DDE_FRAME_ADVISE) return result;
        bool ok = false;
        updates_.push_back(read_update(frame, ok));
        if (!ok) return DdeClientResult::FAILED;
    }
}

// Sockets are tried in turn; every outcome other than acceptance closes that socket. Once a server
// has refused, the result stays REFUSED: if the second of three refuses and the third is of
// another service, the call returns REFUSED.
DdeClientResult DdeClient::connect(const std::string& folder, std::string_view service, std::string_view topic) {
    disconnect();
    const std::string frame = DdeFrameWriter(DDE_FRAME_CONNECT).name(service).name(topic).frame();
    DdeClientResult result = DdeClientResult::NO_SERVICE;
    for (const std::string& path : service_sockets(folder)) {
        fd_ = connect_to(path);
        if (fd_ < 0) continue;
        DdeFrame reply;
        if (send_bytes(frame) && read_answer(reply) == DdeClientResult::OK && reply.type == DDE_FRAME_CONNECT_REPLY) {
            DdeFrameReader body(reply.body);
            const std::uint8_t answer = body.u8();
            if (body.complete() && answer == DDE_CONNECT_ACCEPTED) return DdeClientResult::OK;
            // The refusal is noted even when the body was not complete.
            if (answer == DDE_CONNECT_REFUSED) result = DdeClientResult::REFUSED;
        }
        disconnect();
    }
    return result;
}

// Can be called repeatedly. Clearing input_ and updates_ keeps an old conversation's bytes and
// updates from reaching the next one.
void DdeClient::disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    input_ = {};
    updates_.clear();
}

// The ACK body is a single byte: nonzero gives OK, zero gives REFUSED. A frame of any other type,
// or extra bytes, gives FAILED.
DdeClientResult DdeClient::acknowledged(const std::string& frame) {
    if (fd_ < 0) return DdeClientResult::FAILED;
    if (!send_bytes(frame)) return DdeClientResult::ENDED;
    DdeFrame reply;
    const DdeClientResult result = read_answer(reply);
    if (result != DdeClientResult::OK) return result;
    DdeFrameReader body(reply.body);
    const std::uint8_t done = body.u8();
    if (reply.type != DDE_FRAME_ACK || !body.complete()) return DdeClientResult::FAILED;
    return done ? DdeClientResult::OK : DdeClientResult::REFUSED;
}

// The server answers a request it cannot serve with an ACK in place of DATA, which is reported as
// REFUSED. `data` is written only on a DATA reply.
DdeClientResult DdeClient::request(std::string_view item, std::uint16_t format, std::string& data) {
    if (fd_ < 0) return DdeClientResult::FAILED;
    if (!send_bytes(DdeFrameWriter(DDE_FRAME_REQUEST).name(item).u16(format).frame())) return DdeClientResult::ENDED;
    DdeFrame reply;
    const DdeClientResult result = read_answer(reply);
    if (result != DdeClientResult::OK) return result;
    if (reply.type == DDE_FRAME_ACK) return DdeClientResult::REFUSED;
    if (reply.type != DDE_FRAME_DATA) return DdeClientResult::FAILED;
    bool ok = false;
    data = read_update(reply, ok).data;
    return ok ? DdeClientResult::OK : DdeClientResult::FAILED;
}

DdeClientResult DdeClient::advise_start(std::string_view item, std::uint16_t format) {
    return acknowledged(DdeFrameWriter(DDE_FRAME_ADVSTART).name(item).u16(format).frame());
}

DdeClientResult DdeClient::advise_stop(std::string_view item, std::uint16_t format) {
    return acknowledged(DdeFrameWriter(DDE_FRAME_ADVSTOP).name(item).u16(format).frame());
}

DdeClientResult DdeClient::poke(std::string_view item, std::uint16_t format, std::string_view data) {
    return acknowledged(DdeFrameWriter(DDE_FRAME_POKE).name(item).u16(format).data(data).frame());
}

DdeClientResult DdeClient::execute(std::string_view command) {
    return acknowledged(DdeFrameWriter(DDE_FRAME_EXECUTE).data(command).frame());
}

// Queued updates come first. Otherwise the call waits up to `wait` for one frame, and any frame
// that is not an advise, such as a stray ACK, gives FAILED.
DdeClientResult DdeClient::next_update(DdeUpdate& update, std::chrono::milliseconds wait) {
    if (!updates_.empty()) {
        update = std::move(updates_.front());
        updates_.pop_front();
        return DdeClientResult::OK;
    }
    if (fd_ < 0) return DdeClientResult::FAILED;
    DdeFrame frame;
    const DdeClientResult result = read_frame(frame, std::chrono::steady_clock::now() + wait);
    if (result != DdeClientResult::OK) return result;
    bool ok = false;
    update = read_update(frame, ok);
    return ok && frame.type == DDE_FRAME_ADVISE ? DdeClientResult::OK : DdeClientResult::FAILED;
}

// Each socket gets its own client, closed by its destructor at the end of the pass. Servers that
// fail, time out or answer with another frame type are skipped. A reply whose body is not complete
// adds none of its pairs.
std::vector<DdeServicePair> dde_wild_connect(const std::string& folder, std::string_view service,
                                             std::string_view topic, std::uint16_t format,
                                             std::chrono::milliseconds timeout) {
    std::vector<DdeServicePair> pairs;
    const std::string frame = DdeFrameWriter(DDE_FRAME_WILDCONNECT).name(service).name(topic).u16(format).frame();
    for (const std::string& path : service_sockets(folder)) {
        DdeClient client(timeout);
        client.fd_ = connect_to(path);
        if (client.fd_ < 0 || !client.send_bytes(frame)) continue;
        DdeFrame reply;
        if (client.read_answer(reply) != DdeClientResult::OK || reply.type != DDE_FRAME_PAIRS) continue;
        DdeFrameReader body(reply.body);
        std::vector<DdeServicePair> found(body.u16());
        for (auto& pair : found) {
            pair.service = body.name();
            pair.topic = body.name();
        }
        if (body.complete()) pairs.insert(pairs.end(), found.begin(), found.end());
    }
    return pairs;
}
