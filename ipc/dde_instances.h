#pragma once
// What the parts of the publishing service share: the instances, their conversations and
// advise links, and the data handles. Everything here lives on the descriptor watcher's
// thread, as every call of ipc/dde.h is made there.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipc/dde.h"
#include "ipc/dde_places.h"
#include "ipc/dde_wire.h"
#include "ipc/descriptor_watch.h"

namespace dde_detail {

// ---- data handles
struct DataBlock {
    DdeInstance instance;
    std::string bytes;
    std::uint32_t format;
    bool app_owned;
};
extern std::map<DdeData, DataBlock> blocks;
DdeData new_block_handle();
// The bytes of a handle that a callback returned, freeing it unless its owner keeps it.
bool take_block(DdeData data, std::string& bytes, std::uint32_t& format);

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

extern std::map<DdeInstance, Instance> instances;

Instance* find_instance(DdeInstance id);

// Closes the conversation's socket; the record stays until no handler is under way.
void drop(Conversation& c);
// Releases the names a conversation holds.
void forget(const Conversation& c);

// Marks a stretch in which conversations must stay in place; the last one out removes the
// dropped ones.
class Busy {
public:
    explicit Busy(Instance& instance);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Instance& instance_;
};

}  // namespace dde_detail
