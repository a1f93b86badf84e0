// The API of the publishing service, over its parts: the string handles (dde_strings), the
// instances and data handles they share (dde_instances), each client's conversation and its
// frames (dde_conversation), and the listening socket with its admission (dde_listener).
#include "ipc/dde.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ipc/dde_conversation.h"
#include "ipc/dde_instances.h"
#include "ipc/dde_listener.h"
#include "ipc/dde_strings.h"
#include "ipc/descriptor_watch.h"

using namespace dde_detail;

namespace {
// Ids start at 1, so 0 can mean "no instance", which dde_initialize demands of its argument. The
// counter moves on only after a successful initialize, so a failed attempt's id is given to the
// next one.
DdeInstance next_instance = 1;
}  // namespace

// The map entry is created first because open_connect_timer is handed it. It is erased again when
// the timer cannot be opened, so a failure leaves no instance behind and `instance` stays 0.
std::uint32_t dde_initialize(DdeInstance& instance, DdeCallback callback, std::uint32_t flags) {
    if (instance != 0) return DMLERR_INVALIDPARAMETER;
    if (!descriptor_watcher()) return DMLERR_SYS_ERROR;
    const DdeInstance id = next_instance;
    Instance& created = instances[id];
    if (!open_connect_timer(id, created)) {
        instances.erase(id);
        return DMLERR_SYS_ERROR;
    }
    created.callback = std::move(callback);
    created.flags = flags;
    instance = id;
    ++next_instance;
    return DMLERR_NO_ERROR;
}

// Refused while the instance's depth is above zero. Otherwise the order is: stop listening, drop
// and forget every conversation, close the timer, remove the data blocks made for this id, and
// only then erase the entry.
bool dde_uninitialize(DdeInstance id) {
    Instance* instance = find_instance(id);
    if (!instance || instance->depth > 0) return false;
    stop_listening(*instance);
    for (auto& [conversation, c] : instance->conversations) {
        drop(c);
        forget(c);
    }
    close_connect_timer(*instance);
    // Poke and execute blocks carry instance 0 and are erased by their own handler, so this sweep
    // only meets blocks created through dde_create_data_handle with this id.
    std::erase_if(blocks, [id](const auto& entry) { return entry.second.instance == id; });
    instances.erase(id);
    return true;
}

// An unknown instance or empty text gives handle 0. Each successful call holds the atom once more,
// to be given back through dde_free_string_handle.
DdeString dde_create_string_handle(DdeInstance instance, std::string_view text) {
    if (!find_instance(instance) || text.empty()) return 0;
    return hold_atom(text);
}

bool dde_free_string_handle(DdeInstance instance, DdeString handle) {
    if (!find_instance(instance) || !atom(handle)) return false;
    release_atom(handle);
    return true;
}

// Compares the folded text, so handles of "Data" and "DATA" compare equal. When only one handle
// resolves, the known one sorts after: atom(first) null and second known gives -1. Two unknown but
// different handles also give -1.
int dde_cmp_string_handles(DdeString first, DdeString second) {
    if (first == second) return 0;
    const Atom* a = atom(first);
    const Atom* b = atom(second);
    if (!a || !b) return a ? 1 : -1;
    const int order = a->folded.compare(b->folded);
    return order == 0 ? 0 : order < 0 ? -1 : 1;
}

std::string dde_query_string(DdeInstance instance, DdeString handle) {
    const Atom* a = find_instance(instance) ? atom(handle) : nullptr;
    return a ? a->text : std::string();
}

// Success is 1 and failure 0, returned as a DdeData. Unregister with service 0 stops whatever is
// registered; with a handle, that handle must compare equal to the registered name. Register needs
// a resolvable name and no current registration.
DdeData dde_name_service(DdeInstance id, DdeString service, std::uint32_t command) {
    Instance* instance = find_instance(id);
    if (!instance) return 0;
    if (command == DNS_UNREGISTER) {
        if (!instance->service || (service && dde_cmp_string_handles(service, instance->service) != 0)) return 0;
        stop_listening(*instance);
        return 1;
    }
    const Atom* name = atom(service);
    if (command != DNS_REGISTER || instance->service || !name) return 0;
    return start_listening(id, *instance, name->text) ? 1 : 0;
}

// Only live, connected conversations on the topic are reached, and in them only confirmed links
// whose item compares equal, in every format. The last argument counts all links after this one:
// with 3 links, the one at index 0 passes 2.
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

// The block holds offset + size bytes, zeros before offset. For example, offset 4 and size 3 give
// 7 bytes, with the data at 4 to 6. With no bytes or size 0, only zeros remain. The name handle is
// not used.
DdeData dde_create_data_handle(DdeInstance instance, const void* bytes, std::size_t size, std::size_t offset,
                               DdeString, std::uint32_t format, std::uint32_t flags) {
    if (!find_instance(instance)) return 0;
    DataBlock block{instance, std::string(offset + size, '\0'), format, (flags & HDATA_APPOWNED) != 0};
    if (bytes && size) std::memcpy(block.bytes.data() + offset, bytes, size);
    const DdeData handle = new_block_handle();
    blocks[handle] = std::move(block);
    return handle;
}

// A null destination asks for the byte count from offset on. For a 10-byte block, offset 4 and max
// 3 copy 3 bytes and return 3. An offset past the end returns 0.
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

// Empty for an unknown id as well as for an instance that has stored no failure.
std::string dde_registration_failure(DdeInstance id) {
    const Instance* instance = find_instance(id);
    return instance ? instance->failure : std::string();
}
