/*
 * Keeps the process-wide tables of data blocks and instances, and the teardown of conversations. A
 * dropped conversation only closes its socket and is marked dead. Busy raises the instance's depth
 * for each handler under way, and only the outermost Busy's destructor erases the dead records and
 * releases their names. This keeps a Conversation reference that a handler holds valid until every
 * handler has returned.
 */
#include "ipc/dde_instances.h"

#include <unistd.h>

#include "ipc/dde_strings.h"

namespace dde_detail {
namespace {
constexpr DdeData FIRST_DATA_HANDLE = 0x10000;  // far from TRUE, FALSE and DDE_FACK
DdeData next_block = FIRST_DATA_HANDLE;

void reap(Instance& instance) {
    std::erase_if(instance.conversations, [](auto& entry) {
        if (!entry.second.dead) return false;
        forget(entry.second);
        return true;
    });
}
}  // namespace

std::map<DdeData, DataBlock> blocks;
std::map<DdeInstance, Instance> instances;

DdeData new_block_handle() { return next_block++; }

// Copies the block's bytes and format out, then erases the block unless the application owns it,
// so an owned handle can be returned again.
bool take_block(DdeData data, std::string& bytes, std::uint32_t& format) {
    auto it = blocks.find(data);
    if (it == blocks.end()) return false;
    bytes = it->second.bytes;
    format = it->second.format;
    if (!it->second.app_owned) blocks.erase(it);
    return true;
}

Instance* find_instance(DdeInstance id) {
    auto it = instances.find(id);
    return it == instances.end() ? nullptr : &it->second;
}

void drop(Conversation& c) {
    // The dead flag makes a second drop do nothing, so the descriptor is closed only once.
    if (c.dead) return;
    c.dead = true;
    c.watch.reset();
    close(c.fd);
    c.fd = -1;
}

void forget(const Conversation& c) {
    if (c.topic) release_atom(c.topic);
    for (const Link& l : c.links) release_atom(l.item);
}

Busy::Busy(Instance& instance) : instance_(instance) { ++instance_.depth; }

Busy::~Busy() {
    // With nested handlers, depth goes from 2 to 1 without reaping; only the return to 0 removes
    // the dead conversations.
    if (--instance_.depth == 0) reap(instance_);
}

}  // namespace dde_detail
