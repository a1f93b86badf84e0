#include "ipc/dde_listener.h"

#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "ipc/dde_conversation.h"
#include "ipc/dde_places.h"
#include "ipc/dde_strings.h"
#include "ipc/descriptor_watch.h"

namespace dde_detail {
namespace {
constexpr std::size_t MAX_CONVERSATIONS = 256;
// A client connects to a topic at once; a socket that has not within this time only holds a
// place that a real client may need.
constexpr std::chrono::milliseconds CONNECT_WINDOW = std::chrono::seconds(3);

DdeConversation next_conversation = 1;

bool same_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid();
}

// Sets the timer to the earliest time by which a socket must have connected; off when every
// socket has.
void arm_connect_timer(Instance& instance) {
    itimerspec when{};
    auto earliest = std::chrono::steady_clock::time_point::max();
    for (const auto& [id, c] : instance.conversations)
        if (!c.dead && !c.connected) earliest = std::min(earliest, c.connect_by);
    if (earliest != std::chrono::steady_clock::time_point::max()) {
        const auto left = std::max<std::chrono::nanoseconds>(earliest - std::chrono::steady_clock::now(), std::chrono::nanoseconds(1));
        when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
    }
    timerfd_settime(instance.connect_timer, 0, &when, nullptr);
}

void close_unconnected(DdeInstance instance_id) {
    Instance* instance = find_instance(instance_id);
    if (!instance) return;
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t ignored = read(instance->connect_timer, &expirations, sizeof expirations);
    Busy busy(*instance);
    const auto now = std::chrono::steady_clock::now();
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
        c.watch = descriptor_watcher()->watch(
            fd, [instance_id, id](bool readable, bool writable) { serve_conversation(instance_id, id, readable, writable); });
    }
    arm_connect_timer(*instance);
}
}  // namespace

bool open_connect_timer(DdeInstance id, Instance& instance) {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) return false;
    instance.connect_timer = timer;
    instance.connect_timer_watch = descriptor_watcher()->watch(timer, [id](bool readable, bool) {
        if (readable) close_unconnected(id);
    });
    return true;
}

void close_connect_timer(Instance& instance) {
    instance.connect_timer_watch.reset();
    close(instance.connect_timer);
    instance.connect_timer = -1;
}

bool start_listening(DdeInstance id, Instance& instance, const std::string& service) {
    if (!claim_service_place(dde_folder(), service, instance.place, instance.failure)) return false;
    instance.failure.clear();
    instance.service = hold_atom(service);
    instance.listener_watch = descriptor_watcher()->watch(instance.place.listener, [id](bool readable, bool) {
        if (readable) accept_clients(id);
    });
    return true;
}

void stop_listening(Instance& instance) {
    instance.listener_watch.reset();
    release_service_place(instance.place);
    if (instance.service) release_atom(instance.service);
    instance.service = 0;
}

}  // namespace dde_detail
