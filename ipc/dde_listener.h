#pragma once
// The service's listening socket and who it admits: only the same user's processes, at most
// a fixed number of conversations, and a socket that has not connected to a topic within a
// few seconds is closed; when every place is held, the one that has waited longest without
// connecting makes room.

#include <string>

#include "ipc/dde.h"
#include "ipc/dde_instances.h"

namespace dde_detail {

// The instance's timer of sockets that must connect; false when it cannot be made.
bool open_connect_timer(DdeInstance id, Instance& instance);
void close_connect_timer(Instance& instance);

// Claims the service's place in dde_folder() and starts admitting clients there; false (with
// the reason in instance.failure) when the place cannot be had.
bool start_listening(DdeInstance id, Instance& instance, const std::string& service);
// Stops listening and releases the service's name, leaving running conversations alone.
void stop_listening(Instance& instance);

}  // namespace dde_detail
