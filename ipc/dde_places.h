#pragma once
// Where services of the local publishing service live: one folder, private to the user, with
// one listening socket per registered service. Servers and clients find it by dde_folder().
//
// A service's socket is named after it. A lock file beside it, held while the service runs,
// tells a live server from the socket file a killed one left behind: a stale socket is
// replaced, a live one is never taken over. A second server of the same service name (a
// second program with another instrument) takes the next free place, "<service>-2" and so on,
// since clients ask every socket of the folder, as a Windows client's initiate reaches every
// server.

#include <cstddef>
#include <string>
#include <vector>

constexpr int DDE_MAX_PLACES = 16;
// The longest name of a service's socket ("<service>-16" included): the folder is chosen so
// that a name this long still fits in a socket's address.
constexpr std::size_t DDE_SOCKET_NAME_MAX = 32;

// The folder the program's places name (program_places: sockets_variable when set, else
// sockets_folder in $XDG_RUNTIME_DIR when that is an absolute path short enough for a socket's
// address); else "dde" in the program's private folder (private_program_folder, or its
// fallback in /tmp where that is too long or there is no home). The path only, the same for every server and client of the user.
std::string dde_folder();

// Makes the folder (and its missing parents) with mode 0700 when it is missing. A folder
// that exists is used only when it is already private: a folder of this user that no one
// else may enter. Its mode is never changed, so a folder open to others (a shared 1777
// folder, a home at 0755) is refused, as is a symbolic link, a file or another user's
// folder. False with the reason in `error`.
bool prepare_dde_folder(const std::string& folder, std::string& error);

struct ServicePlace {
    int listener = -1;  // listening socket, non-blocking
    int lock = -1;      // held lock file
    std::string path;   // the socket's path
};

// Claims the first free place for `service` in `folder` and listens there. False, with the
// reason in `error`, when the name cannot be a socket's name, the folder is not private, or
// every place is taken.
bool claim_service_place(const std::string& folder, const std::string& service, ServicePlace& place,
                         std::string& error);
// Closes the socket and removes its file; the place is free again.
void release_service_place(ServicePlace& place);

// The paths of the sockets in `folder`, in name order.
std::vector<std::string> service_sockets(const std::string& folder);
