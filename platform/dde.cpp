/*
 * Serves a DDE-style server over local sockets. Instances register a service name, accept clients
 * of the same user, read framed requests and answer them through the instance's callback. String
 * handles are reference-counted atoms in one process-wide table, compared by case-folded text, and
 * data handles are numbered byte blocks in another table. Each accepted socket becomes a
 * conversation on the descriptor watcher; it must connect to a topic within a window or the
 * instance's timerfd closes it, and output it cannot send at once is queued. Conversations dropped
 * while handlers run are only marked dead, and are erased when the Busy depth returns to zero.
 */
#include "platform/dde.h"

#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/dde_places.h"
#include "platform/dde_wire.h"
#include "platform/descriptor_watch.h"

namespace {
// Bytes a client may leave unread beyond what its socket holds; past it the client is dropped,
// so one that never reads cannot make the program hold ever more.
constexpr std::size_t MAX_QUEUED = 256 * 1024;
// The most live conversations one instance keeps. A newcomer beyond it takes an unconnected
// socket's place, or is refused.
constexpr std::size_t MAX_CONVERSATIONS = 256;
// A client connects to a topic at once; a socket that has not within this time only holds a
// place that a real client may need.
constexpr std::chrono::milliseconds CONNECT_WINDOW = std::chrono::seconds(3);
// One recv per readable event takes at most this many bytes.
constexpr std::size_t READ_CHUNK = 16384;
constexpr DdeData FIRST_DATA_HANDLE = 0x10000;  // far from TRUE, FALSE and DDE_FACK

// ---- string handles: one process-wide table, as names are atoms shared by every instance
struct Atom {
    // text keeps the spelling first given, folded is the form every comparison uses, and uses
    // counts the holders.
    std::string text;
    std::string folded;
    int uses = 0;
};
std::map<DdeString, Atom> atoms;
// Handles only count up from 1, so 0 is left to mean no string.
DdeString next_atom = 1;

// Case-folds through ICU, so names that differ only in case match, non-ASCII ones too.
std::string fold(std::string_view text) {
    std::string folded;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .foldCase()
        .toUTF8String(folded);
    return folded;
}

const Atom* atom(DdeString handle) {
    auto it = atoms.find(handle);
    return it == atoms.end() ? nullptr : &it->second;
}

// Scans for an atom with the same folded text and adds a use. For example, "Excel" then "EXCEL"
// share one handle that keeps the spelling "Excel". Only when no atom matches is a new one made,
// with one use.
DdeString hold_atom(std::string_view text) {
    std::string folded = fold(text);
    for (auto& [handle, a] : atoms)
        if (a.folded == folded) {
            ++a.uses;
            return handle;
        }
    const DdeString handle = next_atom++;
    atoms[handle] = Atom{std::string(text), std::move(folded), 1};
    return handle;
}

// Removes the atom when its last use is released; an unknown handle is ignored.
void release_atom(DdeString handle) {
    auto it = atoms.find(handle);
    if (it != atoms.end() && --it->second.uses <= 0) atoms.erase(it);
}

// A name held for the length of one transaction.
class HeldName {
public:
    // An empty name holds nothing and gives handle 0.
    explicit HeldName(std::string_view text) : handle_(text.empty() ? 0 : hold_atom(text)) {}
    ~HeldName() {
        if (handle_) release_atom(handle_);
    }
    HeldName(const HeldName&) = delete;
    HeldName& operator=(const HeldName&) = delete;
    DdeString handle() const { return handle_; }

private:
    DdeString handle_;
};

// ---- data handles
struct DataBlock {
    // instance 0 marks a block made for one callback only. app_owned blocks survive take_block and
    // last until dde_free_data_handle or dde_uninitialize of their instance.
    DdeInstance instance;
    std::string bytes;
    std::uint32_t format;
    bool app_owned;
};
std::map<DdeData, DataBlock> blocks;
DdeData next_block = FIRST_DATA_HANDLE;

// The bytes of a handle that a callback returned, freeing it unless its owner keeps it.
bool take_block(DdeData data, std::string& bytes, std::uint32_t& format) {
    auto it = blocks.find(data);
    if (it == blocks.end()) return false;
    bytes = it->second.bytes;
    format = it->second.format;
    if (!it->second.app_owned) blocks.erase(it);
    return true;
}

// ---- instances and conversations
struct Link {
    DdeString item;         // held
    std::string item_name;  // as the client spelled it, for the frames it receives
    std::uint32_t format;
    bool confirmed = false;  // the callback accepted the link
};

struct Conversation {
    int fd = -1;
    std::unique_ptr<DescriptorWatch> watch;
    DdeFrameBuffer input;
    std::string output;
    bool dead = false;
    bool connected = false;
    std::chrono::steady_clock::time_point connect_by;  // closed when not connected by then
    DdeString topic = 0;  // held while connected
    std::vector<Link> links;
};

struct Instance {
    DdeCallback callback;
    std::uint32_t flags = 0;
    DdeString service = 0;  // held while registered
    ServicePlace place;
    std::string failure;  // why the last registration failed
    std::unique_ptr<DescriptorWatch> listener_watch;
    int connect_timer = -1;  // timerfd: the earliest time a socket must have connected by
    std::unique_ptr<DescriptorWatch> connect_timer_watch;
    std::map<DdeConversation, Conversation> conversations;  // in the order they came
    int depth = 0;  // callbacks and handlers under way; conversations are removed only at 0
};

std::map<DdeInstance, Instance> instances;
DdeInstance next_instance = 1;
// Conversation ids are shared by all instances, so an id names one conversation process-wide.
DdeConversation next_conversation = 1;

Instance* find_instance(DdeInstance id) {
    auto it = instances.find(id);
    return it == instances.end() ? nullptr : &it->second;
}

// Stops the watch and closes the socket once, marking the conversation dead. The entry stays in
// the map until reap, because callers up the stack may still hold a reference to it.
void drop(Conversation& c) {
    if (c.dead) return;
    c.dead = true;
    c.watch.reset();
    close(c.fd);
    c.fd = -1;
}

// Releases the atoms a conversation holds: its topic and each link's item.
void forget(const Conversation& c) {
    if (c.topic) release_atom(c.topic);
    for (const Link& l : c.links) release_atom(l.item);
}

// Erases dead conversations and releases their atoms; it runs through Busy only when the depth
// falls back to 0.
void reap(Instance& instance) {
    std::erase_if(instance.conversations, [](auto& entry) {
        if (!entry.second.dead) return false;
        forget(entry.second);
        return true;
    });
}

// Marks a stretch in which conversations must stay in place; the last one out removes the
// dropped ones.
class Busy {
public:
    explicit Busy(Instance& instance) : instance_(instance) { ++instance_.depth; }
    ~Busy() {
        if (--instance_.depth == 0) reap(instance_);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Instance& instance_;
};

// Sends directly only when nothing is queued, so frames keep their order. The unsent rest is
// queued and a write watch is asked for. A hard send error drops the conversation, and so does a
// queue that would pass MAX_QUEUED. Example: a 1000-byte frame of which 600 bytes go out leaves
// 400 queued.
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

// Runs when the socket is writable. It sends as much of the queue as the socket takes and stops
// watching for writability once the queue is empty.
void flush(Conversation& c) {
    const ssize_t sent = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) drop(c);
        return;
    }
    c.output.erase(0, static_cast<std::size_t>(sent));
    if (c.output.empty()) c.watch->want_write(false);
}

void send_ack(Conversation& c, bool done) { send_frame(c, DdeFrameWriter(DDE_FRAME_ACK).u8(done ? 1 : 0).frame()); }

// An unknown handle never matches.
bool same_name(std::string_view text, DdeString handle) {
    const Atom* a = atom(handle);
    return a && a->folded == fold(text);
}

// The last callback argument is always 0. Without a callback every transaction gets 0, which the
// handlers read as refused or no data.
DdeData call(Instance& instance, std::uint32_t type, std::uint32_t format, DdeConversation conversation,
             DdeString hsz1, DdeString hsz2, DdeData data = 0, std::uintptr_t data1 = 0) {
    return instance.callback ? instance.callback(type, format, conversation, hsz1, hsz2, data, data1, 0) : 0;
}

// Asks the callback for the link's current value with XTYP_ADVREQ, passing in data1 how many links
// follow this one. When no known data handle comes back, nothing is sent. The frame carries the
// client's spelling of the item and the format the block carries.
void send_update(Instance& instance, DdeConversation id, Conversation& c, const Link& link, std::uintptr_t left) {
    std::string bytes;
    std::uint32_t format = link.format;
    const DdeData data = call(instance, XTYP_ADVREQ, link.format, id, c.topic, link.item, 0, left);
    if (!take_block(data, bytes, format)) return;
    send_frame(c, DdeFrameWriter(DDE_FRAME_ADVISE).name(link.item_name).u16(static_cast<std::uint16_t>(format)).data(bytes).frame());
}

// A short frame, or a second CONNECT on a connected conversation, drops it. An unknown service is
// answered without calling back; otherwise the callback decides, and an accepted topic stays held
// for the conversation's life.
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
    // The callback may have led to this conversation being dropped. In that case the topic is not
    // held, and send_frame ignores the reply.
    if (accepted && !c.dead) {
        c.connected = true;
        c.topic = hold_atom(topic);
    }
    send_frame(c, DdeFrameWriter(DDE_FRAME_CONNECT_REPLY).u8(accepted ? DDE_CONNECT_ACCEPTED : DDE_CONNECT_REFUSED).frame());
}

// Answers a wildcard connect with the service/topic pairs the callback returns, an array of
// DdeStringPair ended by a zero pair. An empty service matches this instance. When the service
// does not match, or none is registered, the reply lists no pairs. The conversation stays
// unconnected either way.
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
            // Only whole pairs are read, so trailing bytes shorter than a pair are ignored; pairs
            // naming unknown handles are skipped.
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

// Replies with the callback's data under the format its block carries, or with a negative ack when
// no known handle comes back.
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

auto find_link(Conversation& c, std::string_view item, std::uint32_t format) {
    return std::find_if(c.links.begin(), c.links.end(),
                        [&](const Link& l) { return l.format == format && same_name(item, l.item); });
}

void advise_start(Instance& instance, DdeConversation id, Conversation& c, DdeFrameReader& body) {
    const std::string item = body.name();
    const std::uint16_t format = body.u16();
    if (!body.complete()) return drop(c);
    if (find_link(c, item, format) != c.links.end()) return send_ack(c, true);  // already running
    // The link is pushed unconfirmed before the callback. A dde_post_advise made during the
    // callback therefore skips it, and its first value comes after the positive ack.
    const DdeString handle = hold_atom(item);
    c.links.push_back(Link{handle, item, format});
    const bool accepted = call(instance, XTYP_ADVSTART, format, id, c.topic, handle) != 0;
    // Looked up again by item and format rather than reusing a position taken before the callback.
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

// The handle is copied and the link erased before the callback, but the atom is released only
// after it, so the handle passed with XTYP_ADVSTOP still names the item.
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
    // A poke carries an item, a format and data, while an execute carries data alone.
    const bool poke = type == DDE_FRAME_POKE;
    const std::string item = poke ? body.name() : std::string();
    const std::uint16_t format = poke ? body.u16() : 0;
    const std::string bytes = body.data();
    if (!body.complete()) return drop(c);
    if (instance.flags & (poke ? CBF_FAIL_POKES : CBF_FAIL_EXECUTES)) return send_ack(c, false);
    HeldName item_name(item);
    // The bytes are wrapped in a temporary instance-0 data handle that the callback can read
    // through dde_get_data; it is erased as soon as the callback returns. Only DDE_FACK counts as
    // done.
    const DdeData handle = next_block++;
    blocks[handle] = DataBlock{0, bytes, format, false};  // lives for the callback only
    const DdeData result =
        call(instance, poke ? XTYP_POKE : XTYP_EXECUTE, format, id, c.topic, item_name.handle(), handle);
    blocks.erase(handle);
    send_ack(c, result == DDE_FACK);
}

// CONNECT and WILDCONNECT are served in any state; every other frame needs a connected
// conversation.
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

// Handles one readiness event. Queued output is flushed first, then at most READ_CHUNK bytes are
// read and every complete frame is served in order. An orderly close, a hard error or a malformed
// frame drops the conversation. Busy keeps c in the map even when a frame or callback drops it.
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
    // Stops as soon as a frame drops the conversation, leaving the bytes after it unserved.
    while (!c.dead) {
        const DdeFrameBuffer::Result result = c.input.next(frame);
        if (result == DdeFrameBuffer::NEED_MORE) break;
        if (result == DdeFrameBuffer::MALFORMED) return drop(c);
        serve_frame(*instance, id, c, frame);
    }
}

// Admits only peers running as this process's effective user; a failed credential query refuses.
bool same_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid();
}

// Sets the timer to the earliest time by which a socket must have connected; off when every
// socket has.
void arm_connect_timer(Instance& instance) {
    // An all-zero itimerspec disarms the timer. The delay is kept at least 1 ns because a zero
    // it_value would disarm it instead of firing at once.
    itimerspec when{};
    auto earliest = std::chrono::steady_clock::time_point::max();
    for (const auto& [id, c] : instance.conversations)
        if (!c.dead && !c.connected) earliest = std::min(earliest, c.connect_by);
    if (earliest != std::chrono::steady_clock::time_point::max()) {
        const auto left = std::max<std::chrono::nanoseconds>(earliest - std::chrono::steady_clock::now(), std::chrono::nanoseconds(1));
        // Example: 2.5 s left gives tv_sec 2 and tv_nsec 500000000.
        when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    timerfd_settime(instance.connect_timer, 0, &when, nullptr);
}

void close_unconnected(DdeInstance instance_id) {
    Instance* instance = find_instance(instance_id);
    if (!instance) return;
    std::uint64_t expirations = 0;
    // Reading the count clears the timer's readiness; the count itself is not needed.
    [[maybe_unused]] const ssize_t ignored = read(instance->connect_timer, &expirations, sizeof expirations);
    Busy busy(*instance);
    const auto now = std::chrono::steady_clock::now();
    // Ids are collected first because serving may drop conversations. Busy keeps the dropped ones
    // in the map until this function ends.
    std::vector<DdeConversation> overdue;
    for (const auto& [id, c] : instance->conversations)
        if (!c.dead && !c.connected && c.connect_by <= now) overdue.push_back(id);
    for (const DdeConversation id : overdue) {
        // A connect that waited in the socket while the loop was busy elsewhere still counts.
        serve_conversation(instance_id, id, true, false);
        auto it = instance->conversations.find(id);
        if (it != instance->conversations.end() && !it->second.connected) drop(it->second);
    }
    arm_connect_timer(*instance);
}

// Makes room for a newcomer when every place is held: the socket that has waited longest
// without connecting gives its place up. False when every place holds a conversation.
bool room_for_one_more(Instance& instance) {
    // Counts live conversations and remembers the first unconnected one. The map is ordered by id,
    // and ids rise with arrival, so that one has waited longest.
    std::size_t live = 0;
    Conversation* idle = nullptr;
    for (auto& [id, c] : instance.conversations) {
        if (c.dead) continue;
        ++live;
        if (!c.connected && !idle) idle = &c;
    }
    if (live < MAX_CONVERSATIONS) return true;
    if (!idle) return false;
    drop(*idle);
    return true;
}

void accept_clients(DdeInstance instance_id) {
    Instance* instance = find_instance(instance_id);
    if (!instance) return;
    Busy busy(*instance);
    for (;;) {
        // Accepts until the listener has nothing pending. A socket from another user, or one with
        // no room, is closed at once.
        const int fd = accept4(instance->place.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!same_user(fd) || !room_for_one_more(*instance)) {
            close(fd);
            continue;
        }
        const DdeConversation id = next_conversation++;
        Conversation& c = instance->conversations[id];
        c.fd = fd;
        c.connect_by = std::chrono::steady_clock::now() + CONNECT_WINDOW;
        // The watch captures ids rather than references, so an event after the conversation or
        // instance is gone finds nothing and returns.
        c.watch = descriptor_watcher()->watch(
            fd, [instance_id, id](bool readable, bool writable) { serve_conversation(instance_id, id, readable, writable); });
    }
    // Re-armed so that the newly accepted sockets' deadlines are covered.
    arm_connect_timer(*instance);
}

void unregister(Instance& instance) {
    instance.listener_watch.reset();
    release_service_place(instance.place);
    if (instance.service) release_atom(instance.service);
    instance.service = 0;
}
}  // namespace

// instance must be 0 on entry and receives the new id. It fails without a descriptor watcher, or
// when no timerfd can be made.
std::uint32_t dde_initialize(DdeInstance& instance, DdeCallback callback, std::uint32_t flags) {
    if (instance != 0) return DMLERR_INVALIDPARAMETER;
    if (!descriptor_watcher()) return DMLERR_SYS_ERROR;
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) return DMLERR_SYS_ERROR;
    instance = next_instance++;
    Instance& created = instances[instance];
    created.callback = std::move(callback);
    created.flags = flags;
    created.connect_timer = timer;
    created.connect_timer_watch = descriptor_watcher()->watch(timer, [id = instance](bool readable, bool) {
        if (readable) close_unconnected(id);
    });
    return DMLERR_NO_ERROR;
}

bool dde_uninitialize(DdeInstance id) {
    Instance* instance = find_instance(id);
    // Refused while any callback or handler of this instance is under way, since they still use
    // its Instance. Otherwise it closes every conversation and releases their atoms. It also frees
    // every data block made by this instance, app-owned ones included.
    if (!instance || instance->depth > 0) return false;
    unregister(*instance);
    for (auto& [conversation, c] : instance->conversations) {
        drop(c);
        forget(c);
    }
    instance->connect_timer_watch.reset();
    close(instance->connect_timer);
    std::erase_if(blocks, [id](const auto& entry) { return entry.second.instance == id; });
    instances.erase(id);
    return true;
}

// Each call adds a use to the shared atom, so every handle returned needs its own free.
DdeString dde_create_string_handle(DdeInstance instance, std::string_view text) {
    if (!find_instance(instance) || text.empty()) return 0;
    return hold_atom(text);
}

// Fails on an unknown handle. Any instance may free any atom, because the table is shared.
bool dde_free_string_handle(DdeInstance instance, DdeString handle) {
    if (!find_instance(instance) || !atom(handle)) return false;
    release_atom(handle);
    return true;
}

// Orders by folded text. An unknown handle sorts before a known one, and two different unknown
// handles give -1.
int dde_cmp_string_handles(DdeString first, DdeString second) {
    if (first == second) return 0;
    const Atom* a = atom(first);
    const Atom* b = atom(second);
    if (!a || !b) return a ? 1 : -1;
    const int order = a->folded.compare(b->folded);
    return order == 0 ? 0 : order < 0 ? -1 : 1;
}

// Gives the spelling the atom was first made with, which may differ in case from this handle's
// creator's.
std::string dde_query_string(DdeInstance instance, DdeString handle) {
    const Atom* a = find_instance(instance) ? atom(handle) : nullptr;
    return a ? a->text : std::string();
}

DdeData dde_name_service(DdeInstance id, DdeString service, std::uint32_t command) {
    Instance* instance = find_instance(id);
    if (!instance) return 0;
    // A null service unregisters whatever is registered; otherwise it must name the registered
    // service.
    if (command == DNS_UNREGISTER) {
        if (!instance->service || (service && dde_cmp_string_handles(service, instance->service) != 0)) return 0;
        unregister(*instance);
        return 1;
    }
    const Atom* name = atom(service);
    // Registering needs a known handle and no service yet. A failure to claim the place keeps its
    // reason for dde_registration_failure. The instance holds its own use of the atom, so the
    // caller may free its handle.
    if (command != DNS_REGISTER || instance->service || !name) return 0;
    if (!claim_service_place(dde_folder(), name->text, instance->place, instance->failure)) return 0;
    instance->failure.clear();
    instance->service = hold_atom(name->text);
    instance->listener_watch =
        descriptor_watcher()->watch(instance->place.listener, [id](bool readable, bool) {
            if (readable) accept_clients(id);
        });
    return 1;
}

// Sends each confirmed link on this topic and item a fresh value. The last argument counts the
// links after it in the same conversation, so with three matching links the first gets 2, then 1,
// then 0.
bool dde_post_advise(DdeInstance id, DdeString topic, DdeString item) {
    Instance* instance = find_instance(id);
    if (!instance) return false;
    Busy busy(*instance);
    for (auto& [conversation, c] : instance->conversations) {
        if (c.dead || !c.connected || dde_cmp_string_handles(c.topic, topic) != 0) continue;
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            Link& link = c.links[i];
            if (dde_cmp_string_handles(link.item, item) != 0) continue;
            // A link still being decided gets its first value once accepted.
            if (link.confirmed) send_update(*instance, conversation, c, link, c.links.size() - i - 1);
        }
    }
    return true;
}

DdeData dde_create_data_handle(DdeInstance instance, const void* bytes, std::size_t size, std::size_t offset,
                               DdeString, std::uint32_t format, std::uint32_t flags) {
    if (!find_instance(instance)) return 0;
    // The block is offset + size bytes long with its first offset bytes zeroed. Example: offset 4
    // and size 10 give 14 bytes, with the data at 4.
    DataBlock block{instance, std::string(offset + size, '\0'), format, (flags & HDATA_APPOWNED) != 0};
    if (bytes && size) std::memcpy(block.bytes.data() + offset, bytes, size);
    const DdeData handle = next_block++;
    blocks[handle] = std::move(block);
    return handle;
}

// A null destination asks how many bytes lie from offset on; otherwise at most max are copied. An
// offset past the end gives 0.
std::size_t dde_get_data(DdeData data, void* destination, std::size_t max, std::size_t offset) {
    auto it = blocks.find(data);
    if (it == blocks.end() || offset > it->second.bytes.size()) return 0;
    const std::size_t available = it->second.bytes.size() - offset;
    if (!destination) return available;
    const std::size_t count = std::min(max, available);
    std::memcpy(destination, it->second.bytes.data() + offset, count);
    return count;
}

bool dde_free_data_handle(DdeData data) { return blocks.erase(data) > 0; }

std::string dde_registration_failure(DdeInstance id) {
    const Instance* instance = find_instance(id);
    return instance ? instance->failure : std::string();
}
