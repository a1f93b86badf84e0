/*
 * Serves one client socket of a server instance. serve_conversation reads what the socket holds,
 * splits it into frames and dispatches each by type. The handlers turn frames into XTYP_ callbacks
 * on the instance and answer with frames of their own. All output goes through send_frame, which
 * queues what the socket does not take at once and turns on write interest until flush empties the
 * queue. A malformed body, an unknown frame or a socket error drops the conversation, and c.dead
 * is checked after steps that may have dropped it.
 */
#include "ipc/dde_conversation.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ipc/dde_strings.h"
#include "ipc/dde_wire.h"

namespace dde_detail {
namespace {
// Bytes a client may leave unread beyond what its socket holds; past it the client is dropped,
// so one that never reads cannot make the program hold ever more.
constexpr std::size_t MAX_QUEUED = 256 * 1024;
// One recv per call reads at most this many bytes; the rest stays in the socket for a later call.
constexpr std::size_t READ_CHUNK = 16384;

// Writes directly only when nothing is queued, so frames keep their order; the part of a partial
// send that is left over is queued. With 200 KiB queued, a 60 KiB frame passes MAX_QUEUED and
// drops the client.
void send_frame(Conversation& c, std::string frame) {
    if (c.dead || frame.empty()) return;
    if (c.output.empty()) {
        const ssize_t sent = send(c.fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return drop(c);
        frame.erase(0, sent < 0 ? 0 : static_cast<std::size_t>(sent));
        if (frame.empty()) return;
    }
    if (c.output.size() + frame.size() > MAX_QUEUED) return drop(c);
    c.output += frame;
    c.watch->want_write(true);
}

// Runs when the socket is writable and sends as much of the queue as it takes. Write interest is
// turned off once the queue is empty, so the watch does not fire again.
void flush(Conversation& c) {
    const ssize_t sent = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) drop(c);
        return;
    }
    c.output.erase(0, static_cast<std::size_t>(sent));
    if (c.output.empty()) c.watch->want_write(false);
}

// The body is the single byte that DdeClient::acknowledged reads: 1 for done, 0 for refused.
void send_ack(Conversation& c, bool done) { send_frame(c, DdeFrameWriter(DDE_FRAME_ACK).u8(done ? 1 : 0).frame()); }

// Without a callback the result is 0, which every handler reads as refusal or no data.
DdeData call(Instance& instance, std::uint32_t type, std::uint32_t format, DdeConversation conversation,
             DdeString hsz1, DdeString hsz2, DdeData data = 0, std::uintptr_t data1 = 0) {
    return instance.callback ? instance.callback(type, format, conversation, hsz1, hsz2, data, data1, 0) : 0;
}

// A second connect on the same socket, or a malformed body, drops the client. A service mismatch
// answers NO_SERVICE and keeps the socket open. The callback gets the topic first, then the
// service, as handles held only for the call.
void connect(Instance& instance, Conversation& c, DdeFrameReader& body) {
    const std::string service = body.name();
    const std::string topic = body.name();
    if (!body.complete() || c.connected) return drop(c);
    if (!instance.service || !same_name(service, instance.service)) {
        send_frame(c, DdeFrameWriter(DDE_FRAME_CONNECT_REPLY).u8(DDE_CONNECT_NO_SERVICE).frame());
        return;
    }
    HeldName topic_name(topic), service_name(service);
    const bool accepted = call(instance, XTYP_CONNECT, 0, 0, topic_name.handle(), service_name.handle()) != 0;
    // An accepted connect on a conversation the callback has dropped sets nothing, and send_frame
    // then sends nothing.
    if (accepted && !c.dead) {
        c.connected = true;
        c.topic = hold_atom(topic);
    }
    send_frame(c, DdeFrameWriter(DDE_FRAME_CONNECT_REPLY).u8(accepted ? DDE_CONNECT_ACCEPTED : DDE_CONNECT_REFUSED).frame());
}

// An empty service matches any. The callback's block is read as DdeStringPair entries up to a pair
// of two zero handles, and pairs whose handles do not resolve are skipped: 3 entries, the last one
// zero, give 2 pairs. A reply is always sent, with a count of 0 when nothing matched.
void wild_connect(Instance& instance, Conversation& c, DdeFrameReader& body) {
    const std::string service = body.name();
    const std::string topic = body.name();
    const std::uint16_t format = body.u16();
    if (!body.complete()) return drop(c);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (instance.service && (service.empty() || same_name(service, instance.service))) {
        HeldName topic_name(topic), service_name(service);
        std::string bytes;
        std::uint32_t block_format = 0;
        const DdeData data =
            call(instance, XTYP_WILDCONNECT, format, 0, topic_name.handle(), service_name.handle());
        if (take_block(data, bytes, block_format)) {
            for (std::size_t at = 0; at + sizeof(DdeStringPair) <= bytes.size(); at += sizeof(DdeStringPair)) {
                DdeStringPair pair{};
                std::memcpy(&pair, bytes.data() + at, sizeof pair);
                if (pair.service == 0 && pair.topic == 0) break;
                const Atom* s = atom(pair.service);
                const Atom* t = atom(pair.topic);
                if (s && t) pairs.emplace_back(s->text, t->text);
            }
        }
    }
    DdeFrameWriter reply(DDE_FRAME_PAIRS);
    reply.u16(static_cast<std::uint16_t>(pairs.size()));
    for (const auto& [s, t] : pairs) reply.name(s).name(t);
    send_frame(c, reply.frame());
}

// block_format starts as the requested format, and take_block may replace it with the block's own.
// When there is no block, a negative ACK is sent, which the client reports as REFUSED.
void request(Instance& instance, DdeConversation id, Conversation& c, DdeFrameReader& body) {
    const std::string item = body.name();
    const std::uint16_t format = body.u16();
    if (!body.complete()) return drop(c);
    HeldName item_name(item);
    std::string bytes;
    std::uint32_t block_format = format;
    const DdeData data = call(instance, XTYP_REQUEST, format, id, c.topic, item_name.handle());
    if (take_block(data, bytes, block_format))
        send_frame(c, DdeFrameWriter(DDE_FRAME_DATA).name(item).u16(static_cast<std::uint16_t>(block_format)).data(bytes).frame());
    else
        send_ack(c, false);
}

// The format must match exactly; the item matches without regard to case.
auto find_link(Conversation& c, std::string_view item, std::uint32_t format) {
    return std::find_if(c.links.begin(), c.links.end(),
                        [&](const Link& l) { return l.format == format && same_name(item, l.item); });
}

// The link is pushed before the callback, so it exists unconfirmed while the callback runs, and
// dde_post_advise skips it. It is looked up again afterwards because an iterator taken before the
// call would not outlast a change to c.links during it.
void advise_start(Instance& instance, DdeConversation id, Conversation& c, DdeFrameReader& body) {
    const std::string item = body.name();
    const std::uint16_t format = body.u16();
    if (!body.complete()) return drop(c);
    if (find_link(c, item, format) != c.links.end()) return send_ack(c, true);  // already running
    const DdeString handle = hold_atom(item);
    c.links.push_back(Link{handle, item, format});
    const bool accepted = call(instance, XTYP_ADVSTART, format, id, c.topic, handle) != 0;
    auto link = find_link(c, item, format);
    if (!accepted) {
        release_atom(link->item);
        c.links.erase(link);
        return send_ack(c, false);
    }
    link->confirmed = true;
    send_ack(c, true);
    // The new link's first value, to this link alone: a post would send it to every link of
    // the item, and a client starting and stopping links would flood all the others.
    if (!c.dead) send_update(instance, id, c, *link, 0);
}

// The link is removed before the ADVSTOP callback, so a post made during that callback no longer
// reaches it. Its atom is released only afterwards because the callback is handed that handle.
void advise_stop(Instance& instance, DdeConversation id, Conversation& c, DdeFrameReader& body) {
    const std::string item = body.name();
    const std::uint16_t format = body.u16();
    if (!body.complete()) return drop(c);
    auto link = find_link(c, item, format);
    if (link == c.links.end()) return send_ack(c, false);
    const DdeString handle = link->item;
    c.links.erase(link);
    call(instance, XTYP_ADVSTOP, format, id, c.topic, handle);
    release_atom(handle);
    send_ack(c, true);
}

// Pokes and executes: refused here when the instance said so, otherwise as its callback says.
void poke_or_execute(Instance& instance, DdeConversation id, Conversation& c, std::uint8_t type, DdeFrameReader& body) {
    const bool poke = type == DDE_FRAME_POKE;
    const std::string item = poke ? body.name() : std::string();
    const std::uint16_t format = poke ? body.u16() : 0;
    const std::string bytes = body.data();
    if (!body.complete()) return drop(c);
    if (instance.flags & (poke ? CBF_FAIL_POKES : CBF_FAIL_EXECUTES)) return send_ack(c, false);
    HeldName item_name(item);
    const DdeData handle = new_block_handle();
    blocks[handle] = DataBlock{0, bytes, format, false};  // lives for the callback only
    const DdeData result =
        call(instance, poke ? XTYP_POKE : XTYP_EXECUTE, format, id, c.topic, item_name.handle(), handle);
    blocks.erase(handle);
    send_ack(c, result == DDE_FACK);
}

// Connect and wildconnect are served before a conversation exists; every other frame type needs
// c.connected.
void serve_frame(Instance& instance, DdeConversation id, Conversation& c, const DdeFrame& frame) {
    DdeFrameReader body(frame.body);
    switch (frame.type) {
    case DDE_FRAME_CONNECT: return connect(instance, c, body);
    case DDE_FRAME_WILDCONNECT: return wild_connect(instance, c, body);
    }
    // Everything else belongs to a conversation on a topic.
    if (!c.connected) return drop(c);
    switch (frame.type) {
    case DDE_FRAME_REQUEST: return request(instance, id, c, body);
    case DDE_FRAME_ADVSTART: return advise_start(instance, id, c, body);
    case DDE_FRAME_ADVSTOP: return advise_stop(instance, id, c, body);
    case DDE_FRAME_POKE:
    case DDE_FRAME_EXECUTE: return poke_or_execute(instance, id, c, frame.type, body);
    default: return drop(c);  // unknown frames leave nothing to trust in what follows
    }
}
}  // namespace

// `left` reaches the XTYP_ADVREQ callback as data1: 0 for a new link's first value, and from
// dde_post_advise the number of links after this one. The frame names the item by link.item_name,
// the text the client sent; when there is no block, nothing is sent.
void send_update(Instance& instance, DdeConversation id, Conversation& c, const Link& link, std::uintptr_t left) {
    std::string bytes;
    std::uint32_t format = link.format;
    const DdeData data = call(instance, XTYP_ADVREQ, link.format, id, c.topic, link.item, 0, left);
    if (!take_block(data, bytes, format)) return;
    send_frame(c, DdeFrameWriter(DDE_FRAME_ADVISE).name(link.item_name).u16(static_cast<std::uint16_t>(format)).data(bytes).frame());
}

// Queued output is flushed before reading. EAGAIN and EINTR leave the read for a later call, while
// 0 bytes or any other error drop the client. Frames are served until more bytes are needed or the
// conversation is dead.
void serve_conversation(DdeInstance instance_id, DdeConversation id, bool readable, bool writable) {
    Instance* instance = find_instance(instance_id);
    if (!instance) return;
    auto it = instance->conversations.find(id);
    if (it == instance->conversations.end()) return;
    Busy busy(*instance);
    Conversation& c = it->second;
    if (writable && !c.dead) flush(c);
    if (!readable || c.dead) return;
    char bytes[READ_CHUNK];
    const ssize_t count = recv(c.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (count <= 0) {
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) drop(c);
        return;
    }
    c.input.append(bytes, static_cast<std::size_t>(count));
    DdeFrame frame;
    while (!c.dead) {
        const DdeFrameBuffer::Result result = c.input.next(frame);
        if (result == DdeFrameBuffer::NEED_MORE) break;
        if (result == DdeFrameBuffer::MALFORMED) return drop(c);
        serve_frame(*instance, id, c, frame);
    }
}

}  // namespace dde_detail
