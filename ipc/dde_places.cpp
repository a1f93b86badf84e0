/*
 * Finds the user's socket folder, claims a numbered place for a service, and lists the sockets
 * there for clients. A place is "service", then "service-2" and so on up to DDE_MAX_PLACES. Each
 * place is guarded by an flock on a hidden lock file. The lock that is won stays open in
 * ServicePlace for as long as the service listens. Releasing a place unlinks the socket before
 * closing the lock.
 */
#include "ipc/dde_places.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/program_places.h"
#include "platform/user_folders.h"

namespace {
// A path may fill every byte of sun_path except the last, which holds the terminator.
constexpr std::size_t SOCKET_PATH_MAX = sizeof(sockaddr_un::sun_path) - 1;  // and its NUL
constexpr std::string_view PLACE_SUFFIX = "-16";                               // the longest

bool valid_service_name(const std::string& service) {
    // For example, "Tempo" passes because 5 plus 3 is at most 32, but a 30-character name fails
    // because "-16" would make it 33. A leading dot is refused as well, since it could clash with
    // the hidden lock files.
    return !service.empty() && service.size() + PLACE_SUFFIX.size() <= DDE_SOCKET_NAME_MAX && service[0] != '.' &&
           service.find('/') == std::string::npos && service.find('\0') == std::string::npos;
}

int listen_at(const std::string& path) {
    sockaddr_un address{};
    // A path as long as sun_path would leave no room for the terminating NUL copied below.
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
        // errno is saved across close so that claim_service_place can still report why bind or
        // listen failed.
        const int why = errno;
        close(fd);
        errno = why;
        return -1;
    }
    return fd;
}
}  // namespace

std::string dde_folder() {
    const ProgramPlaces& places = program_places();
    // A set variable is returned as it stands, without the length check the other choices get.
    if (const char* dir = program_variable(places.sockets_variable)) return dir;
    // Room in the address for the folder, a slash and the longest socket name.
    const std::size_t folder_max = SOCKET_PATH_MAX - 1 - DDE_SOCKET_NAME_MAX;
    // With Linux's 108-byte sun_path, folder_max is 107 - 1 - 32 = 74.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && !places.sockets_folder.empty()) {
        const std::string folder = std::string(runtime) + "/" + places.sockets_folder;
        if (folder.size() <= folder_max) return folder;
    }
    const std::string_view under = "/dde";
    // The private folder is asked for a path short enough to leave room for "/dde".
    return private_program_folder(folder_max - under.size()) + std::string(under);
}

bool prepare_dde_folder(const std::string& folder, std::string& error) { return make_private_folder(folder, error); }

bool claim_service_place(const std::string& folder, const std::string& service, ServicePlace& place,
                         std::string& error) {
    if (!valid_service_name(service)) {
        error = "\"" + service + "\" cannot name a socket";
        return false;
    }
    if (!prepare_dde_folder(folder, error)) return false;
    for (int n = 1; n <= DDE_MAX_PLACES; ++n) {
        const std::string name = n == 1 ? service : service + "-" + std::to_string(n);
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW refuses a lock file that is a symbolic link; a lock that cannot be opened
        // just moves on to the next place.
        const int lock = open((folder + "/." + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) continue;
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {  // a live server holds this place
            close(lock);
            continue;
        }
        // Whatever socket is here was left by a server that died without removing it.
        struct stat info {};
        // Anything at the path that is not a socket, or a socket that cannot be removed, is left
        // alone, and the next place is tried.
        if (lstat(path.c_str(), &info) == 0 && (!S_ISSOCK(info.st_mode) || unlink(path.c_str()) != 0)) {
            close(lock);
            continue;
        }
        // A listen failure ends the search instead of trying further places, and the lock is given
        // back.
        const int listener = listen_at(path);
        if (listener < 0) {
            error = path + (path.size() > SOCKET_PATH_MAX ? ": too long for a socket's address" : ": " + std::string(std::strerror(errno)));
            close(lock);
            return false;
        }
        place = {listener, lock, path};
        return true;
    }
    error = folder + ": every place of " + service + " is taken";
    return false;
}

void release_service_place(ServicePlace& place) {
    if (place.listener >= 0) {
        unlink(place.path.c_str());  // before the lock goes, so no newcomer's socket is removed
        close(place.listener);
    }
    if (place.lock >= 0) close(place.lock);
    place = {};
}

std::vector<std::string> service_sockets(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_socket(ec)) paths.push_back(entry.path().string());
    // In name order the bare name comes before its numbered places, though "Tempo-10" sorts before
    // "Tempo-2".
    std::sort(paths.begin(), paths.end());
    return paths;
}
