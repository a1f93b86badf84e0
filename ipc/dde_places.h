#pragma once
// Where services of the local publishing service live: one folder, private to the user, with
// one listening socket per registered service. The folder is
// ${VT310_DDE_DIR:-${XDG_RUNTIME_DIR:-/tmp}/vt310-dde}.
//
// A service's socket is named after it. A lock file beside it, held while the service runs,
// tells a live server from the socket file a killed one left behind: a stale socket is
// replaced, a live one is never taken over. A second server of the same service name (a
// second program with another instrument) takes the next free place, "<service>-2" and so on,
// since clients ask every socket of the folder, as a Windows client's initiate reaches every
// server.

#include <string>
#include <vector>

std::string dde_folder();

// Creates the folder with mode 0700 when it is missing; a folder of ours with a wider mode is
// made private again. False (with the reason in `error`) for anything that is not a folder of
// this user: another owner, a symbolic link, a file.
bool prepare_dde_folder(const std::string& folder, std::string& error);

constexpr int DDE_MAX_PLACES = 16;

struct ServicePlace {
    int listener = -1;  // listening socket, non-blocking
    int lock = -1;      // held lock file
    std::string path;   // the socket's path
};

// Claims the first free place for `service` in `folder` and listens there. False when the
// name cannot be a file name, the folder is not private, or every place is taken.
bool claim_service_place(const std::string& folder, const std::string& service, ServicePlace& place);
// Closes the socket and removes its file; the place is free again.
void release_service_place(ServicePlace& place);

// The paths of the sockets in `folder`, in name order.
std::vector<std::string> service_sockets(const std::string& folder);
