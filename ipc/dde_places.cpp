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

namespace {
bool valid_service_name(const std::string& service) {
    return !service.empty() && service.size() <= 100 && service[0] != '.' &&
           service.find('/') == std::string::npos && service.find('\0') == std::string::npos;
}

int listen_at(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

std::string dde_folder() {
    if (const char* dir = std::getenv("VT310_DDE_DIR"); dir && *dir) return dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime && *runtime ? runtime : "/tmp") + "/vt310-dde";
}

bool prepare_dde_folder(const std::string& folder, std::string& error) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = folder + ": not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        error = folder + ": belongs to another user";
        return false;
    }
    if ((info.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool claim_service_place(const std::string& folder, const std::string& service, ServicePlace& place) {
    std::string error;
    if (!valid_service_name(service) || !prepare_dde_folder(folder, error)) return false;
    for (int n = 1; n <= DDE_MAX_PLACES; ++n) {
        const std::string name = n == 1 ? service : service + "-" + std::to_string(n);
        const std::string path = folder + "/" + name;
        const int lock = open((folder + "/." + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) continue;
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {  // a live server holds this place
            close(lock);
            continue;
        }
        // Whatever socket is here was left by a server that died without removing it.
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && (!S_ISSOCK(info.st_mode) || unlink(path.c_str()) != 0)) {
            close(lock);
            continue;
        }
        const int listener = listen_at(path);
        if (listener < 0) {
            close(lock);
            return false;
        }
        place = {listener, lock, path};
        return true;
    }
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
    std::sort(paths.begin(), paths.end());
    return paths;
}
