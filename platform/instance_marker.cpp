#include "platform/instance_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/program_places.h"
#include "platform/user_folders.h"

namespace {
// A folder (not a link to one) that the user owns and no one else may write in.
bool is_private_folder(const std::string& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

InstanceMarker::~InstanceMarker() { close(); }

std::string InstanceMarker::marker_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/" + program_places().instance_marker + "-" + std::to_string(getuid()) + ".lock";
    // Not a shared folder such as /tmp, where any user could make the marker first. A folder
    // that proves not private is refused by create(), which checks the folder it is given.
    const std::string folder = private_program_folder();
    std::string refused;
    make_private_folder(folder, refused);
    return folder + "/" + program_places().instance_marker + ".lock";
}

// Every running instance holds a shared lock on the file. An exclusive lock can be had only
// when nobody else holds one, which is how an instance learns that it is the first.
InstanceMarker::Result InstanceMarker::create(const std::string& path) {
    close();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || !is_private_folder(slash == 0 ? "/" : path.substr(0, slash)))
        return Result::FAILED;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return Result::FAILED;
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        if (flock(fd_, LOCK_SH) == 0) return Result::FIRST_INSTANCE;
    } else if (errno == EWOULDBLOCK) {
        // Another instance may hold the exclusive lock for the moment of its own test;
        // a blocking shared lock waits out that moment.
        if (flock(fd_, LOCK_SH) == 0) return Result::ANOTHER_RUNS;
    }
    close();
    return Result::FAILED;
}

void InstanceMarker::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
