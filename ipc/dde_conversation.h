#pragma once
// One client's conversation: its frames read, each dispatched to the transaction it asks for
// (connect, wildcard connect, request, advise start and stop, poke, execute), the callback
// asked, and the answer queued for a client that reads slowly.

#include <cstdint>

#include "ipc/dde.h"
#include "ipc/dde_instances.h"

namespace dde_detail {

// Serves the conversation's socket: writes what waits for it, reads and answers whole frames.
// Does nothing for an instance or conversation that has gone.
void serve_conversation(DdeInstance instance_id, DdeConversation id, bool readable, bool writable);

// Asks the callback for the link's value and sends it to the client; `left` is the number of
// links of the conversation still to be updated in this post.
void send_update(Instance& instance, DdeConversation id, Conversation& c, const Link& link, std::uintptr_t left);

}  // namespace dde_detail
